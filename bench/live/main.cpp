// The one main of the application state's benchmarks (the tick, the preset list, takes, statistics).
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
