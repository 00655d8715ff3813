// Listing the built-in presets' display members from their first lines, against a full JSON
// parse of every text (nlohmann-json, the reference), and reading one built-in into a record.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "tessaline/presets/builtin.hpp"
#include "tessaline/presets/builtin_texts.hpp"
#include "tessaline/presets/preset_layers.hpp"

namespace {

void ListFromFirstLines(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& e : tessaline::detail::builtin_texts())
      benchmark::DoNotOptimize(tessaline::built_in_from(e.text));
  }
  state.SetItemsProcessed(state.iterations() * 39);
}
BENCHMARK(ListFromFirstLines);

void ListByFullParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& e : tessaline::detail::builtin_texts()) {
      const auto v = nlohmann::json::parse(e.text);
      benchmark::DoNotOptimize(v.at("name").get_ref<const std::string&>().size() +
                               v.at("description").get_ref<const std::string&>().size() +
                               v.at("family").get_ref<const std::string&>().size());
    }
  }
  state.SetItemsProcessed(state.iterations() * 39);
}
BENCHMARK(ListByFullParse);

void ReadOneBuiltInIntoLayers(benchmark::State& state) {
  const auto text = tessaline::detail::builtin_texts()[0].text;
  for (auto _ : state) benchmark::DoNotOptimize(tessaline::preset_layers(text, "Horn Section", "default"));
}
BENCHMARK(ReadOneBuiltInIntoLayers);

}  // namespace
BENCHMARK_MAIN();
