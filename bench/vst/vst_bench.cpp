// The plug-in's process call beside the host side it wraps (HostRender::render called directly
// on the same sound): host buffers of 32 to 4096 frames, 0, 8 and 32 notes held, one layer and
// four, with an all-notes-off point every second. Prints the mean and the worst call of each, in
// microseconds, and the wrapper's share of the mean.
// Then the chord run, for the piano at final quality (the empty state) and the Horn Section:
// four fresh keys every quarter second, paced as a host's audio thread calls (real-time class,
// above the plug-in's own threads, where the system allows it), at 128 and 512 frames: the worst
// call and the calls longer than a buffer lasts. And the same notes unpaced, the process calls'
// time per audio second beside an offline render of the preset's own record.
// "offline" instead compares the process calls' CPU time per audio second with the offline render
// of the same chords, for the winds and the piano.
// Usage: bench_vst [SECONDS per case, 2; 0 for the chord run alone] [SECONDS of the chord run, 20]
//        bench_vst offline [SECONDS of chords, 20] [winds|piano]
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/vst/host_call.hpp"
#include "bench/vst/offline_ratio.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline/live/hosted.hpp"
#include "tessaline/presets/preset_json.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;
namespace midi = tessaline_core::midi;
using Clock = std::chrono::steady_clock;

struct Figures {
  double mean_us = 0.0, worst_us = 0.0;
};

// The default state with `layers` copies of its layer, slots A to D.
std::string state_with(const std::string& base, int layers) {
  nlohmann::json doc = nlohmann::json::parse(base);
  nlohmann::json one = doc["layers"][0];
  doc["layers"] = nlohmann::json::array();
  for (int i = 0; i < layers; ++i) {
    one["slot"] = std::string(1, static_cast<char>('A' + i));
    doc["layers"].push_back(one);
  }
  return doc.dump();
}

std::int16_t key_of(int i) { return static_cast<std::int16_t>(36 + (i * 7) % 60); }

template <class Call>
Figures measure(std::size_t calls, Call&& call) {
  Figures f;
  double total = 0.0;
  for (std::size_t i = 0; i < calls; ++i) {
    const auto t0 = Clock::now();
    call(i);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    total += us;
    f.worst_us = std::max(f.worst_us, us);
  }
  f.mean_us = total / static_cast<double>(calls);
  return f;
}

Figures through_plugin(Module& module, const std::string& state, int voices, std::int32_t block, double seconds) {
  const auto p = sorvane_bench::playing(module, state, block);
  Events notes;
  for (int v = 0; v < voices; ++v) notes.note_on(0, key_of(v), 0.8f, 0);
  (void)p->process(block, &notes);
  const std::size_t per_second = static_cast<std::size_t>(48000 / block) + 1;
  const auto calls = static_cast<std::size_t>(seconds * 48000.0 / block);
  Queue off(8);
  off.points = {{0, 1.0}};
  Changes silence;
  silence.queues = {&off};
  sorvane_bench::StereoCall call(block);
  vst::ProcessData& d = call.data;
  return measure(calls, [&](std::size_t i) {
    // The silencer closes each second; the notes are struck again in the call after it.
    d.inputParameterChanges = i % per_second == per_second - 1 ? &silence : nullptr;
    d.inputEvents = i > 0 && i % per_second == 0 ? &notes : nullptr;
    p->processor->process(&d);
  });
}

Figures direct(const std::string& state, int voices, std::size_t block, double seconds) {
  auto made = tessaline::live::hosted::Hosted::create(48000, state, std::filesystem::temp_directory_path());
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    std::exit(2);
  }
  tessaline::player::HostRender& h = made->second;
  const auto strike = [&] {
    for (int v = 0; v < voices; ++v) h.event(0, 0, midi::NoteOn{static_cast<std::uint8_t>(key_of(v)), 102});
  };
  std::vector<float> l(block), r(block);
  strike();
  h.render(l, r);
  const std::size_t per_second = 48000 / block + 1;
  const auto calls = static_cast<std::size_t>(seconds * 48000.0 / static_cast<double>(block));
  return measure(calls, [&](std::size_t i) {
    if (i % per_second == per_second - 1) {
      for (std::uint8_t c = 0; c < 16; ++c)
        for (std::uint8_t k = 21; k <= 108; ++k) h.event(0, c, midi::NoteOff{k});
    }
    if (i > 0 && i % per_second == 0) strike();
    h.render(l, r);
  });
}

// The chord run's notes: four keys of 36..96 with velocities of 0.3..1 every quarter second, at
// a few frames apart, each held until the next chord.
struct Chord {
  double time;
  std::array<std::int16_t, 4> keys;
  std::array<float, 4> velocities;
};
std::vector<Chord> chords(double seconds) {
  std::vector<Chord> out;
  std::uint32_t seed = 7;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  for (double t = 0.0; t < seconds; t += 0.25) {
    Chord c{t, {}, {}};
    for (std::size_t k = 0; k < 4; ++k) {
      c.keys[k] = static_cast<std::int16_t>(36 + next(61));
      c.velocities[k] = 0.3f + 0.1f * static_cast<float>(next(8));
    }
    out.push_back(c);
  }
  return out;
}

struct ChordFigures {
  double worst_ms = 0.0;
  std::size_t over = 0, calls = 0;
  double busy_s = 0.0, audio_s = 0.0;
};

// The chord run through the plug-in; paced: each call waits for its buffer's time.
ChordFigures chord_run(Module& module, const std::string& state, std::int32_t block, double seconds, bool paced) {
  const auto p = sorvane_bench::playing(module, state, block);
  sorvane_bench::StereoCall call(block);
  vst::ProcessData& d = call.data;
  // A second to settle, as a host plays silence before the song.
  for (std::int32_t i = 0; i < 48000 / block; ++i) p->processor->process(&d);
  const std::vector<Chord> run = chords(seconds);
  const double block_s = static_cast<double>(block) / 48000.0;
  const auto calls = static_cast<std::size_t>(seconds / block_s);
  ChordFigures f;
  f.calls = calls;
  f.audio_s = static_cast<double>(calls) * block_s;
  Events events;
  events.list.reserve(8);
  std::size_t next = 0;
  const Chord* held = nullptr;
  auto due = Clock::now();
  for (std::size_t i = 0; i < calls; ++i) {
    events.list.clear();
    const double end = static_cast<double>(i + 1) * block_s;
    if (next < run.size() && run[next].time < end) {
      const Chord& c = run[next++];
      if (held)
        for (const std::int16_t k : held->keys) events.note_off(0, k);
      const auto at = static_cast<std::int32_t>((c.time - static_cast<double>(i) * block_s) * 48000.0);
      for (std::size_t k = 0; k < 4; ++k)
        events.note_on(std::min(at + static_cast<std::int32_t>(k) * 7, block - 1), c.keys[k], c.velocities[k]);
      held = &c;
    }
    d.inputEvents = events.list.empty() ? nullptr : &events;
    const auto t0 = Clock::now();
    p->processor->process(&d);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    f.busy_s += s;
    f.worst_ms = std::max(f.worst_ms, s * 1e3);
    if (s > block_s) ++f.over;
    if (paced) {
      due += std::chrono::nanoseconds(static_cast<std::int64_t>(block_s * 1e9));
      std::this_thread::sleep_until(due);
    }
  }
  return f;
}

// The same chords rendered offline from the record of a state's first layer, at the state's
// dynamics: seconds of computing per audio second.
double offline_run(const std::string& state, double seconds) {
  const nlohmann::json doc = nlohmann::json::parse(state);
  auto params = tessaline::preset_from_json(doc["layers"][0], "default");
  if (!params) {
    std::fprintf(stderr, "%s\n", params.error().c_str());
    std::exit(2);
  }
  tessaline::EngineSpec spec;
  spec.dynamics = doc.value("dynamics", 0.0);
  auto engine = spec.build(*params, 48000.0);
  if (!engine) {
    std::fprintf(stderr, "%s\n", engine.error().c_str());
    std::exit(2);
  }
  std::vector<midi::Event> events;
  const std::vector<Chord> run = chords(seconds);
  for (std::size_t c = 0; c < run.size(); ++c) {
    if (c > 0)
      for (const std::int16_t k : run[c - 1].keys)
        events.push_back({midi::NoteOff{static_cast<std::uint8_t>(k)}, run[c].time, 0});
    for (std::size_t k = 0; k < 4; ++k)
      events.push_back({midi::NoteOn{static_cast<std::uint8_t>(run[c].keys[k]),
                                     static_cast<std::uint8_t>(std::lround(run[c].velocities[k] * 127.0f))},
                        run[c].time + static_cast<double>(k) * 7.0 / 48000.0, 0});
  }
  const auto t0 = Clock::now();
  auto rendered = tessaline_core::stream::render_offline_timed(**engine, events, 48000.0, 0.0, nullptr);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!rendered) {
    std::fprintf(stderr, "%s\n", rendered.error().c_str());
    std::exit(2);
  }
  return s / static_cast<double>(rendered->left.size()) * 48000.0;
}

void chord_table(Module& module, const std::string& horn, double seconds) {
  // A host's audio thread runs in the real-time class, above the plug-in's workers.
  sched_param sp{};
  sp.sched_priority = 80;
  const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
  std::printf("\nchord run, %.0f s, four keys every 0.25 s%s\n", seconds,
              realtime ? "" : " (the calling thread could not be made real-time)");
  std::printf("%-14s %-6s | %10s %8s %8s\n", "sound", "frames", "worst", "over", "calls");
  const struct {
    const char* name;
    std::string state;
  } sounds[] = {{"piano (final)", "{}"}, {"Horn Section", horn}};
  for (const auto& s : sounds) {
    for (const std::int32_t block : {128, 512}) {
      const ChordFigures f = chord_run(module, s.state, block, seconds, true);
      std::printf("%-14s %-6d | %8.2fms %8zu %8zu\n", s.name, block, f.worst_ms, f.over, f.calls);
      std::fflush(stdout);
    }
  }
  std::printf("\nprocess per audio second, unpaced, against the offline render of the same notes\n");
  std::printf("%-14s %-6s | %12s %12s %8s\n", "sound", "frames", "process", "offline", "ratio");
  for (const auto& s : sounds) {
    Instance p(module);
    p.load(s.state);
    const double offline = offline_run(p.state(), seconds);
    for (const std::int32_t block : {128, 512}) {
      const ChordFigures f = chord_run(module, s.state, block, seconds, false);
      const double per = f.busy_s / f.audio_s;
      std::printf("%-14s %-6d | %10.1fms %10.1fms %7.2fx\n", s.name, block, per * 1e3, offline * 1e3, per / offline);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool against_offline = argc > 1 && std::string(argv[1]) == "offline";
  if (against_offline) {
    --argc;
    ++argv;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : against_offline ? 20.0 : 2.0;
  const double chord_seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  Module module;
  if (!module) {
    std::fprintf(stderr, "%s\n", module.error.c_str());
    return 2;
  }
  if (against_offline) return sorvane_bench::offline_ratio(module, seconds, argc > 2 ? argv[2] : "");
  std::string base;
  {
    Instance p(module);
    base = p.state();
  }
  std::printf("%-6s %-6s %-6s | %12s %12s | %12s %12s | %8s\n", "frames", "voices", "layers", "plugin mean",
              "plugin worst", "direct mean", "direct worst", "wrapper");
  // No seconds per case: the chord run alone.
  for (const int layers : {1, 4}) {
    if (seconds <= 0.0) break;
    const std::string state = state_with(base, layers);
    for (const int voices : {0, 8, 32}) {
      for (const std::int32_t block : {32, 128, 512, 1024, 4096}) {
        const Figures pf = through_plugin(module, state, voices, block, seconds);
        const Figures df = direct(state, voices, static_cast<std::size_t>(block), seconds);
        std::printf("%-6d %-6d %-6d | %10.1fus %10.1fus | %10.1fus %10.1fus | %+7.1f%%\n", block, voices, layers,
                    pf.mean_us, pf.worst_us, df.mean_us, df.worst_us, 100.0 * (pf.mean_us - df.mean_us) / df.mean_us);
        std::fflush(stdout);
      }
    }
  }
  chord_table(module, base, chord_seconds);
  return 0;
}
