// The piano's sympathetic strings and note prefetch at final quality, on the 60 s pedalled
// performance of perf_song.py (the same notes, built here): the prefetch wait per note-on with
// every note announced 100 ms ahead, the resonance bank's time per block with and without the
// sustain pedal, and the real-time factor with the bank beside the same render without it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/stream/engine.hpp"
#include "tessaline-core/stream/synth/synth_engine.hpp"

namespace {

namespace ss = tessaline_core::stream::synth;
namespace ts = tessaline_core::stream;
namespace midi = tessaline_core::midi;
using tessaline_core::render::QualityLevel;

constexpr double kRate = 48000.0;

struct Timed {
  double t;
  midi::EventKind kind;
};

// perf_song.py's performance: 30 bars of 2 s, broken chords under a melody, the pedal changed
// every bar.
std::vector<Timed> performance(bool pedal) {
  const int chords[4][4] = {{48, 52, 55, 60}, {45, 48, 52, 57}, {41, 45, 48, 53}, {43, 47, 50, 55}};
  std::vector<Timed> ev;
  for (int bar = 0; bar < 30; ++bar) {
    const double t0 = bar * 2.0;
    if (pedal) {
      ev.push_back({t0, midi::Sustain{0}});
      ev.push_back({t0 + 10.0 / 960.0, midi::Sustain{127}});
    }
    for (int i = 0; i < 8; ++i) {
      const double t = t0 + i * 0.25;
      const auto note = static_cast<std::uint8_t>(chords[bar % 4][i % 4] + (i >= 4 ? 12 : 0));
      ev.push_back({t, midi::NoteOn{note, static_cast<std::uint8_t>(60 + (i * 7) % 40)}});
      ev.push_back({t + 0.25, midi::NoteOff{note}});
    }
    for (int i = 0; i < 8; ++i) {
      const double t = t0 + i * 0.25 + 0.125;
      const auto note = static_cast<std::uint8_t>(72 + (bar * 3 + i * 2) % 12);
      ev.push_back({t, midi::NoteOn{note, static_cast<std::uint8_t>(80 + i * 4)}});
      ev.push_back({t + 160.0 / 960.0, midi::NoteOff{note}});
    }
  }
  if (pedal) ev.push_back({60.0, midi::Sustain{0}});
  std::stable_sort(ev.begin(), ev.end(), [](const Timed& a, const Timed& b) { return a.t < b.t; });
  return ev;
}

struct Run {
  std::vector<double> wait_us;  // per note-on (a block's wait shared among its note-ons)
  std::vector<double> bank_us;  // per block
  double seconds = 0;           // wall time of the blocks
  double audio = 0;             // seconds rendered
  std::uint64_t rings = 0, hits = 0, note_ons = 0;
};

Run play(const tessaline_core::params::Params& p, bool pedal, bool ahead) {
  ss::SynthEngine e(p, kRate, QualityLevel::Final, 1, ahead ? ss::Prefetch::On : ss::Prefetch::Off);
  const auto ev = performance(pedal);
  std::vector<float> l(1024), r(1024);
  Run out;
  std::size_t next = 0, announced = 0;
  const std::size_t blocks = static_cast<std::size_t>(std::ceil(62.0 * kRate / 1024.0));
  ts::set_measuring(true);
  for (std::size_t b = 0; b < blocks; ++b) {
    const double start = static_cast<double>(b) * 1024.0 / kRate, end = start + 1024.0 / kRate;
    const auto t0 = std::chrono::steady_clock::now();
    for (; ahead && announced < ev.size() && ev[announced].t < end + 0.1; ++announced) {
      if (const auto* n = std::get_if<midi::NoteOn>(&ev[announced].kind)) e.prefetch(n->key, n->velocity);
    }
    for (; next < ev.size() && ev[next].t < end; ++next) {
      e.event(static_cast<std::size_t>(std::max(0.0, std::round((ev[next].t - start) * kRate))), ev[next].kind);
    }
    e.process(l, r);
    out.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const ts::Parts last = e.last_piece();
    for (std::uint64_t i = 0; i < last.note_ons; ++i) {
      out.wait_us.push_back(static_cast<double>(last.wait_ns) / 1000.0 / static_cast<double>(last.note_ons));
    }
    out.bank_us.push_back(static_cast<double>(last.segment_ns) / 1000.0);
    out.rings = std::max(out.rings, last.bank_rings);
    out.note_ons += last.note_ons;
  }
  ts::set_measuring(false);
  out.audio = static_cast<double>(blocks) * 1024.0 / kRate;
  out.hits = e.notes_ahead();
  return out;
}

double pct(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

tessaline_core::params::Params piano(bool bank) {
  auto p = *tessaline_core::params::preset("default");
  if (!bank) {
    (void)p.set("resonance", 0.0);
    (void)p.set("string_ring", 0.0);
  }
  return p;
}

void BM_prefetch_wait_final(benchmark::State& state) {
  Run r;
  for (auto _ : state) r = play(piano(true), true, true);
  state.counters["wait_p50_us"] = pct(r.wait_us, 0.5);
  state.counters["wait_p99_us"] = pct(r.wait_us, 0.99);
  state.counters["wait_max_us"] = pct(r.wait_us, 1.0);
  state.counters["note_ons"] = static_cast<double>(r.note_ons);
  state.counters["hits"] = static_cast<double>(r.hits);
}
BENCHMARK(BM_prefetch_wait_final)->Iterations(1)->Unit(benchmark::kMillisecond);

void bank_cost(benchmark::State& state, bool pedal) {
  Run r;
  for (auto _ : state) r = play(piano(true), pedal, true);
  double sum = 0;
  for (double v : r.bank_us) sum += v;
  state.counters["bank_mean_us"] = sum / static_cast<double>(r.bank_us.size());
  state.counters["bank_p99_us"] = pct(r.bank_us, 0.99);
  state.counters["bank_max_us"] = pct(r.bank_us, 1.0);
  state.counters["bank_rings"] = static_cast<double>(r.rings);
  state.counters["rtf"] = r.audio / r.seconds;
}
void BM_bank_final_pedal(benchmark::State& s) { bank_cost(s, true); }
void BM_bank_final_no_pedal(benchmark::State& s) { bank_cost(s, false); }
BENCHMARK(BM_bank_final_pedal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bank_final_no_pedal)->Iterations(1)->Unit(benchmark::kMillisecond);

// The real-time factor (audio seconds per second of rendering, one thread, no prefetch) with the
// bank, and the reference: the same performance without it.
void rtf(benchmark::State& state, bool bank) {
  Run r;
  for (auto _ : state) r = play(piano(bank), true, false);
  state.counters["rtf"] = r.audio / r.seconds;
  state.counters["bank_rings"] = static_cast<double>(r.rings);
}
void BM_rtf_final_bank(benchmark::State& s) { rtf(s, true); }
void BM_rtf_final_no_bank(benchmark::State& s) { rtf(s, false); }
BENCHMARK(BM_rtf_final_bank)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rtf_final_no_bank)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
