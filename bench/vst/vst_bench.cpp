// The plug-in's process call beside the host side it wraps (HostRender::render called directly
// on the same sound): host buffers of 32 to 4096 frames, 0, 8 and 32 notes held, one layer and
// four, with an all-notes-off point every second. Prints the mean and the worst call of each, in
// microseconds, and the wrapper's share of the mean. "offline" instead compares the process calls
// per audio second with the offline render of the same chords, for the winds and the piano.
// Usage: bench_vst [SECONDS per case, 2] | bench_vst offline [SECONDS of chords, 20 [winds|piano]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/vst/offline_ratio.hpp"
#include "tessaline/live/hosted.hpp"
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
  Instance p(module);
  p.setup(48000, block);
  p.load(state);
  p.component->setActive(1);
  Events notes;
  for (int v = 0; v < voices; ++v) notes.note_on(0, key_of(v), 0.8f, 0);
  (void)p.process(block, &notes);
  const std::size_t per_second = static_cast<std::size_t>(48000 / block) + 1;
  const auto calls = static_cast<std::size_t>(seconds * 48000.0 / block);
  std::vector<float> l(static_cast<std::size_t>(block)), r(l.size());
  float* ptrs[2] = {l.data(), r.data()};
  vst::AudioBusBuffers bus{};
  bus.numChannels = 2;
  bus.channelBuffers32 = ptrs;
  Queue off(8);
  off.points = {{0, 1.0}};
  Changes silence;
  silence.queues = {&off};
  vst::ProcessData d{};
  d.numSamples = block;
  d.numOutputs = 1;
  d.outputs = &bus;
  return measure(calls, [&](std::size_t i) {
    // The silencer closes each second; the notes are struck again in the call after it.
    d.inputParameterChanges = i % per_second == per_second - 1 ? &silence : nullptr;
    d.inputEvents = i > 0 && i % per_second == 0 ? &notes : nullptr;
    p.processor->process(&d);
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

}  // namespace

int main(int argc, char** argv) {
  const bool against_offline = argc > 1 && std::string(argv[1]) == "offline";
  if (against_offline) {
    --argc;
    ++argv;
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : against_offline ? 20.0 : 2.0;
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
  for (const int layers : {1, 4}) {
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
  return 0;
}
