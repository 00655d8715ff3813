/*
 * Turns one list of chords, timed in frames, into two CPU costs: process calls in host buffers and
 * a single offline render. For each sound the offline render runs first and serves as the
 * reference for both buffer sizes. Either path reads the CPU clock just around its rendering, so
 * setting up instances and events is left out. Both costs are divided by the same audio length,
 * which makes their ratio comparable. A negative time from the offline path signals failure and
 * ends the run with 2.
 */
#include "bench/vst/offline_ratio.hpp"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaline/live/hosted.hpp"
#include "tessaline/live/renders.hpp"
#include "bench/vst/host_call.hpp"
#include "tests/vst/instance.hpp"

namespace sorvane_bench {
namespace {

using namespace sorvane_test::vsthost;
namespace midi = tessaline_core::midi;

// Process CPU time, which a loaded machine disturbs less than wall time; the piano's note workers
// count as well.
double cpu_seconds() {
  timespec t{};
  // This clock adds up all threads of the process: two threads busy for one second advance it by
  // two. Only differences between readings are used.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

constexpr double kRate = 48000.0;
constexpr float kVelocity = 0.8f;

struct Note {
  std::size_t on, off;  // frames
  std::uint8_t key;
};

// A three-note chord every half second, each held 0.4 s, over `seconds`.
std::vector<Note> chords(double seconds) {
  std::vector<Note> notes;
  const std::uint8_t shape[3] = {0, 4, 7};
  // A chord is added only if its whole half second fits: 20 s give 40 chords, or 120 notes, and
  // 1.4 s give two chords.
  for (int c = 0; 0.5 * (c + 1) <= seconds; ++c) {
    const auto on = static_cast<std::size_t>(0.5 * c * kRate);
    // The roots step by 5 within 48 to 71 (48, 53, 58, 63, 68, 49 and so on) and visit all 24
    // before repeating. The highest key is 71 + 7 = 78.
    const auto root = static_cast<std::uint8_t>(48 + (c * 5) % 24);
    for (const std::uint8_t s : shape)
      notes.push_back({on, on + static_cast<std::size_t>(0.4 * kRate), static_cast<std::uint8_t>(root + s)});
  }
  return notes;
}

// Seconds spent in process calls for the notes played in host buffers of `block` frames.
double through_plugin(Module& module, const std::string& state, const std::vector<Note>& notes, std::int32_t block,
                      std::size_t frames) {
  const auto p = playing(module, state, block, kRate);
  StereoCall call(block);
  vst::ProcessData& d = call.data;
  Events events;
  events.list.reserve(64);
  d.inputEvents = &events;
  double spent = 0.0;
  // The last buffer may run past the end: one second in buffers of 512 takes 94 calls, or 48,128
  // frames.
  for (std::size_t at = 0; at < frames; at += static_cast<std::size_t>(block)) {
    const std::size_t end = at + static_cast<std::size_t>(block);
    events.list.clear();
    for (const Note& n : notes) {
      // The half-open range puts each event in exactly one buffer, at an offset from its start. A
      // note at frame 24000 with buffers of 512 falls in the one starting at 23552, at offset 448.
      if (n.on >= at && n.on < end) events.note_on(static_cast<std::int32_t>(n.on - at), n.key, kVelocity);
      if (n.off >= at && n.off < end) events.note_off(static_cast<std::int32_t>(n.off - at), n.key);
    }
    const double t0 = cpu_seconds();
    p->processor->process(&d);
    spent += cpu_seconds() - t0;
  }
  return spent;
}

// Seconds the application's offline render of the same notes takes, and the audio seconds it
// gave.
std::pair<double, double> offline(const std::string& state, const std::vector<Note>& notes, double seconds) {
  auto made = tessaline::live::hosted::Hosted::create(static_cast<std::uint32_t>(kRate), state,
                                                      std::filesystem::temp_directory_path());
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().c_str());
    return {-1.0, 0.0};
  }
  std::vector<midi::Event> events;
  for (const Note& n : notes) {
    // The offline path takes MIDI velocities, so 0.8 becomes 0.8 * 127 + 0.5 = 102.1, cut to 102.
    events.push_back({midi::NoteOn{n.key, static_cast<std::uint8_t>(kVelocity * 127.0f + 0.5f)},
                      static_cast<double>(n.on) / kRate, 0});
    events.push_back({midi::NoteOff{n.key}, static_cast<double>(n.off) / kRate, 0});
  }
  // Each note pushed its on and off together, so the times run 0, 0.4, 0, 0.4 until sorted. The
  // stable sort keeps a chord's notes in their order.
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  // For 20 s the last release is at 19.9 s, which leaves a tail of 0.1 s up to the length asked
  // for.
  const double tail = std::max(0.0, seconds - events.back().time);
  const auto sound = tessaline::live::sound_heard(made->first->app(), kRate);
  const double t0 = cpu_seconds();
  auto out = tessaline::live::render_heard(sound, events, tail, [](double) { return true; });
  const double took = cpu_seconds() - t0;
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().c_str());
    return {-1.0, 0.0};
  }
  return {took, seconds};
}

}  // namespace

int offline_ratio(Module& module, double seconds, const std::string& only) {
  std::string winds;
  {
    Instance p(module);
    winds = p.state();
  }
  const std::vector<Note> notes = chords(seconds);
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::printf("%-6s %-6s | %14s %14s | %6s\n", "sound", "frames", "process ms/s", "offline ms/s", "ratio");
  for (const auto& [name, state] : {std::pair<const char*, std::string>{"winds", winds}, {"piano", "{}"}}) {
    // A name that matches neither sound skips both, leaving only the table's heading and a return
    // of 0.
    if (!only.empty() && only != name) continue;
    const auto [off_s, off_audio] = offline(state, notes, seconds);
    if (off_s < 0.0) return 2;
    // CPU milliseconds per audio second: 0.2 s spent on 20 s of sound is 10 ms/s, and a plug-in
    // figure of 15 ms/s beside it prints as 1.50x.
    const double off_ms = 1000.0 * off_s / off_audio;
    for (const std::int32_t block : {128, 512}) {
      const double ms = 1000.0 * through_plugin(module, state, notes, block, frames) / seconds;
      std::printf("%-6s %-6d | %14.2f %14.2f | %5.2fx\n", name, block, ms, off_ms, ms / off_ms);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace sorvane_bench
