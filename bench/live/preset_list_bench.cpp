// The Preset list and the previous/next order over a presets folder of 1000 saved presets of
// about 3 KB each, a third of them layered: the list reads and parses every file once for its
// layer count; the order (the tick's once-a-second check) only lists the folder. Target for the
// list: 150 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_list.hpp"
#include "tessaline/presets/builtin.hpp"

namespace {

namespace fs = std::filesystem;

// A home folder whose presets are the built-in texts (about 3 KB each) under 1000 names; every
// third is wrapped as a layered file of one layer padded with its own text's size again.
class SavedPresets {
 public:
  SavedPresets() {
    std::string templ = (fs::temp_directory_path() / "sorvane-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    home_ = templ;
    const fs::path folder = tessaline::live::presets_folder(home_);
    fs::create_directories(folder);
    const auto list = tessaline::built_ins();
    for (int i = 0; i < 1000; ++i) {
      const std::string_view text = list[static_cast<std::size_t>(i) % list.size()].text;
      std::ofstream out(folder / ("Saved preset " + std::to_string(i) + ".json"), std::ios::binary);
      if (i % 3 == 0) out << R"({"base": "default", "layers": [)" << text << "], \"room\": \"A\"}";
      else out << text;
    }
  }
  ~SavedPresets() {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  const fs::path& home() const { return home_; }

 private:
  fs::path home_;
};

void PresetListOf1000Saved(benchmark::State& state) {
  const SavedPresets saved;
  for (auto _ : state) benchmark::DoNotOptimize(tessaline::live::preset_rows(saved.home()));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(PresetListOf1000Saved)->Unit(benchmark::kMillisecond);

void PresetOrderOf1000Saved(benchmark::State& state) {
  const SavedPresets saved;
  for (auto _ : state) benchmark::DoNotOptimize(tessaline::live::preset_entries(saved.home()));
}
BENCHMARK(PresetOrderOf1000Saved)->Unit(benchmark::kMillisecond);

void LayerCountOfOneFile(benchmark::State& state) {
  const SavedPresets saved;
  const fs::path one = tessaline::live::presets_folder(saved.home()) / "Saved preset 1.json";
  for (auto _ : state) benchmark::DoNotOptimize(tessaline::live::layers_in(one));
}
BENCHMARK(LayerCountOfOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace
