// Parse speed of the MIDI file reader, in bytes per second. With SORVANE_MIDI_BENCH_FILES set to a
// colon-separated list of files, each file is measured (bench/midi/run does this, beside mido);
// otherwise a take of 300000 events written by to_smf is.
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/midi/smf_reader.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline-core/util/random.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mid = tessaline_core::midi;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed seed makes the same take on every run. Channel and key are drawn for each event, even
// for pedal and bend events that ignore the key, so adding or removing a draw changes everything
// after it.
Bytes generated_file() {
  tessaline_core::util::SplitMix64 rng(103);
  std::vector<mid::TakeEvent> take;
  double t = 0;
  for (int i = 0; i < 300000; ++i) {
    t += rng.uniform() * 0.01;
    const auto ch = static_cast<std::uint8_t>(rng.next() % 4);
    // 21 + (0 to 87) covers the piano's keys, MIDI 21 to 108. Note-offs draw their own key, so
    // they are not paired with the note-ons.
    const auto key = static_cast<std::uint8_t>(21 + rng.next() % 88);
    switch (rng.next() % 4) {
      case 0: take.push_back({t, ch, mid::NoteOn{key, 80}}); break;
      case 1: take.push_back({t, ch, mid::NoteOff{key}}); break;
      case 2: take.push_back({t, ch, mid::Sustain{static_cast<std::uint8_t>(rng.next() % 128)}}); break;
      default: take.push_back({t, ch, mid::PitchBend{static_cast<std::int16_t>(rng.next() % 8192)}}); break;
    }
  }
  return mid::to_smf(take);
}

// An unreadable file ends the program with status 2. Files are read while benchmarks are being
// registered, so this happens before anything is measured.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "midi_bench: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void register_file(const std::string& name, Bytes bytes) {
  // The benchmarks run only later, from main, after this function has returned. Each lambda holds
  // a shared pointer, which keeps the single copy of the bytes alive for both.
  auto shared = std::make_shared<Bytes>(std::move(bytes));
  benchmark::RegisterBenchmark(("parse/" + name).c_str(), [shared](benchmark::State& state) {
    for (auto _ : state) {
      auto p = mid::parse(*shared);
      if (!p) state.SkipWithError(p.error().c_str());
      benchmark::DoNotOptimize(p);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shared->size()));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("read_smf/" + name).c_str(), [shared](benchmark::State& state) {
    for (auto _ : state) {
      auto f = mid::read_smf(*shared);
      if (!f) state.SkipWithError(f.error().c_str());
      benchmark::DoNotOptimize(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * shared->size()));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // A variable that is set but empty counts as unset and falls back to the generated take.
  if (const char* list = std::getenv("SORVANE_MIDI_BENCH_FILES"); list && *list) {
    std::string all(list);
    for (std::size_t start = 0; start <= all.size();) {
      // The last entry has no colon after it: find returns npos and min turns that into the list's
      // length. Empty entries are passed over: in "a::b" the second search gives start = end = 2,
      // and the next begins at 3.
      const std::size_t end = std::min(all.find(':', start), all.size());
      if (end > start) {
        const std::string path = all.substr(start, end - start);
        // Only the file name goes into the benchmark's name. With no slash, npos + 1 wraps to 0
        // and the whole path is kept.
        register_file(path.substr(path.find_last_of('/') + 1), read_file(path));
      }
      start = end + 1;
    }
  } else {
    register_file("generated", generated_file());
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever remains is an unknown
  // argument and stops the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
