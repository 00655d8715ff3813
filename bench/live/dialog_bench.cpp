// The "Open MIDI file" box over 10,000 MIDI files under its three folders: a test folder of
// 1000, a listening set of 4000 in nested folders and an archive of 5000 of which the 12 newest
// are taken. Every file's time is read from the listing walk. Target: 100 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/live/bench_app.hpp"

namespace {

namespace fs = std::filesystem;

class MidiFolders {
 public:
  MidiFolders() {
    std::string templ = (fs::temp_directory_path() / "sorvane-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root_ = templ;
    const auto fill = [](const fs::path& folder, int count, int per_folder) {
      for (int i = 0; i < count; ++i) {
        const fs::path sub = per_folder ? folder / ("set " + std::to_string(i / per_folder)) / "inner" : folder;
        fs::create_directories(sub);
        std::ofstream(sub / ("piece " + std::to_string(i) + ".mid")) << "MThd";
      }
    };
    fill(home() / "tests" / "listen", 1000, 0);
    fill(root_ / "docs" / "brindlewick" / "listening_set", 4000, 100);
    fill(root_ / "docs" / "brindlewick" / "midi_archive", 5000, 250);
  }
  ~MidiFolders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path home() const { return root_ / "docs" / "Sorvane"; }

 private:
  fs::path root_;
};

void OpenMidiFileOf10000(benchmark::State& state) {
  const MidiFolders folders;
  bench_live::BenchApp b(0, folders.home());
  if (!b.app) {
    state.SkipWithError(b.error.c_str());
    return;
  }
  for (auto _ : state) {
    b.app->open_dialog(tessaline::live::ActionKind::OpenMidiFile, 0);
    benchmark::DoNotOptimize(b.app->view().dialog());
  }
  const auto& box = std::get<tessaline::live::ListBox>(*b.app->view().dialog());
  state.counters["rows"] = static_cast<double>(box.items.size());
}
BENCHMARK(OpenMidiFileOf10000)->Unit(benchmark::kMillisecond);

}  // namespace
