// The window's benchmarks: whole frames on llvmpipe beside Dear ImGui's demo window, the first
// frame, the font bakes and the idle window's processor time. LP_NUM_THREADS is 8 unless set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  ::setenv("LP_NUM_THREADS", "8", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
