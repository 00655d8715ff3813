// The live player on the shared output (run by bench/player/run against a JACK dummy server):
// a dense stream of notes from a file for a while, with an engine swap, a panic and a take; or,
// with `chords`, ten-note chords every 0.75 s at the given piano quality and nothing else. It
// prints the engine load, the worst block and its percentiles against half a period, the
// allocations and frees seen on the real-time threads, underruns and late events, and for chords
// where the worst block's time went.
// Usage: bench_player PRESET SECONDS [chords draft|regular|final]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/thread_priority.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/player/play_file.hpp"
#include "tessaline/player/player.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tests/support/alloc_counter.hpp"

namespace {

namespace pl = tessaline::player;
namespace midi = tessaline_core::midi;

// A failure at either stage prints its message and exits the process with status 2, so callers use
// the result without an error check.
std::unique_ptr<tessaline_core::stream::Engine> engine(const std::string& preset, double rate,
                                                      tessaline_core::render::QualityLevel quality) {
  tessaline::SoundArgs args;
  args.preset = preset;
  args.quality = quality;
  auto layers = tessaline::chosen(args);
  // If the layers failed, their error is carried into `params`, so the one check below covers both
  // stages and `*layers` is dereferenced only when it holds a value.
  auto params = layers ? tessaline::sound_params(args, *layers) : std::unexpected(layers.error());
  if (!params) {
    std::fprintf(stderr, "%s\n", params.error().c_str());
    std::exit(2);
  }
  auto e = tessaline::sound_engine(args, *layers, *params, rate, tessaline::EngineUse::Live);
  if (!e) {
    std::fprintf(stderr, "%s\n", e.error().c_str());
    std::exit(2);
  }
  return std::move(*e);
}

// Eight notes a second in three-note chords over two octaves, each held 0.4 s.
std::vector<midi::Event> dense(double seconds) {
  std::vector<midi::Event> out;
  for (double t = 0.1; t < seconds; t += 0.125) {
    // Starting at 0.1 keeps `t * 8` near 0.8, 1.8, 2.8 and so on, well clear of whole numbers, so
    // rounding in the running sum can't repeat or skip a step.
    const int step = static_cast<int>(t * 8);
    for (int n = 0; n < 3; ++n) {
      // Keys stay in 50 to 73: step 1 gives 55, 59, 63, and step 4 wraps to 70, 50, 54. A chord
      // outlasts the next three strikes, so up to twelve keys are down at once, yet no key is
      // struck again while held: steps up to three apart shift the pattern by 5, 10 or 15, never a
      // multiple of 4.
      const auto key = static_cast<std::uint8_t>(50 + (step * 5 + n * 4) % 24);
      out.push_back({midi::NoteOn{key, static_cast<std::uint8_t>(70 + (step * 13) % 50)}, t, 0});
      out.push_back({midi::NoteOff{key}, t + 0.4, 0});
    }
  }
  // Each note-off was pushed ahead of later note-ons, so the list is out of time order until here.
  // The stable sort keeps events with equal times in the order they were pushed.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return out;
}

// Ten-note chords (both hands, two octaves apart) every 0.75 s, each held 0.6 s, moving about.
std::vector<midi::Event> chords(double seconds) {
  static constexpr int kShape[10] = {0, 7, 12, 16, 19, 24, 28, 31, 36, 40};
  std::vector<midi::Event> out;
  int n = 0;
  for (double t = 0.1; t < seconds; t += 0.75, ++n) {
    // The root moves 33, 38, 43, 36 and so on through twelve values before it repeats, so keys lie
    // between 33 and 84.
    const int root = 33 + (n * 5) % 12;
    for (int k : kShape) {
      const auto key = static_cast<std::uint8_t>(root + k);
      out.push_back({midi::NoteOn{key, static_cast<std::uint8_t>(70 + (n * 7 + k) % 40)}, t, 0});
      out.push_back({midi::NoteOff{key}, t + 0.6, 0});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return out;
}

// Walks the histogram until the running count reaches the share `q`, then gives that bin's upper
// edge in microseconds. With 1000 blocks and q = 0.99 it is the bin holding the 990th. Being
// rounded up to a bin edge, the result can exceed the exact worst block printed beside it.
double percentile(const pl::Stats& s, double q) {
  std::uint64_t total = 0;
  for (const auto& b : s.block_histogram) total += b.load();
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i < s.block_histogram.size(); ++i) {
    seen += s.block_histogram[i].load();
    if (static_cast<double>(seen) >= q * static_cast<double>(total)) return static_cast<double>((i + 1) * pl::Stats::kHistogramStepNs) / 1000.0;
  }
  return 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_player PRESET SECONDS [chords draft|regular|final]\n");
    return 2;
  }
  const std::string preset = argv[1];
  const double seconds = std::atof(argv[2]);
  // Both the word and a quality are needed; `chords` alone runs the dense stream at final quality.
  const bool chord_mode = argc >= 5 && std::string(argv[3]) == "chords";
  using tessaline_core::render::QualityLevel;
  const std::string q = chord_mode ? argv[4] : "final";
  const QualityLevel quality = q == "draft"     ? QualityLevel::Draft
                               : q == "regular" ? QualityLevel::Regular
                                                : QualityLevel::Final;
  // The engines' threads are watched, and take the places the player's own hook gives them.
  tessaline_core::stream::on_sound_thread_start([] {
    // The hook is registered before the first engine is built, so that threads started from then
    // on run it.
    sorvane_test::mark_realtime_thread();
    (void)platform::raise_to_realtime(platform::render_priority());
  });
  auto rate = pl::output_rate(0, 0);
  if (!rate) {
    std::fprintf(stderr, "%s\n", rate.error().c_str());
    return 2;
  }
  if (chord_mode) tessaline_core::stream::set_measuring(true);
  auto started = pl::Player::start(engine(preset, *rate, quality), 0.0, 0, 0);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 2;
  }
  pl::Player& p = **started;
  // Built before the timed loop so that its construction cost stays out of the run. In chord mode
  // it is null, which also disables the swap below.
  auto spare = chord_mode ? nullptr : engine(preset, *rate, quality);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Lets start-up settle before the watch is created and the notes begin.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  sorvane_test::RealtimeWatch watch;
  pl::play_file(p, chord_mode ? chords(seconds) : dense(seconds), stop, done);
  p.record(std::nullopt, true);
  const auto t0 = std::chrono::steady_clock::now();
  std::uint64_t load_sum = 0, load_n = 0, load_max = 0;
  bool swapped = false, panicked = false;
  pl::Report worst;  // the report period with the worst block
  std::uint64_t misses = 0, note_ons = 0, waited_ns = 0;
  while (std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pl::Rec m;
    // The take started above keeps filling this ring, and nothing is written to disk here. Audio
    // and preroll records carry a block of the pool, which must be given back or the pool would
    // drain; other kinds are just discarded.
    while (p.takes()->ring.pop(m)) {
      if (m.kind == pl::Rec::Kind::Audio || m.kind == pl::Rec::Kind::Preroll) p.takes()->pool.give_back(m.block);
    }
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!swapped && spare && at > seconds / 3) {
      p.engine(std::move(spare));
      swapped = true;
    }
    if (!panicked && !chord_mode && at > 2 * seconds / 3) {
      p.panic();
      panicked = true;
    }
    if (chord_mode) {
      std::unique_lock lock(p.stats()->report_lock);
      pl::Report& r = p.stats()->report;
      // Clearing the report under the lock makes each period count once; zero seconds means
      // nothing new has come since. The whole report is kept for the worst period, so its load and
      // its parts stay matched.
      if (r.seconds > 0) {
        if (r.worst_load > worst.worst_load) worst = r;
        misses += r.parts.misses;
        note_ons += r.parts.note_ons;
        waited_ns += r.parts.wait_ns;
        r = {};
      }
    }
    static double last_load_at = 0;
    // One sample a second, the first after 1.5 s to leave out the start. A shorter run takes none,
    // and the table then prints 0.0.
    if (at - last_load_at >= 1.0 && at > 1.5) {
      last_load_at = at;
      const std::uint64_t l = p.stats()->load.load();
      load_sum += l;
      ++load_n;
      load_max = std::max(load_max, l);
    }
  }
  const pl::Stats& s = *p.stats();
  // The period of 128 frames is fixed here, not read from the server; at 48000 Hz half of it is
  // about 1333 µs.
  const double half = 0.5 * 128.0 / *rate * 1e6;
  std::printf("%-14s %8s %8s %9s %9s %9s %9s %7s %7s %9s %6s %5s\n", "preset", "load‰", "max‰", "worst µs", "p99 µs",
              "p99.9 µs", "half µs", "allocs", "frees", "underruns", "late", "drop");
  std::printf("%-14s %8.1f %8llu %9.0f %9.0f %9.0f %9.0f %7zu %7zu %9llu %6llu %5llu\n", preset.c_str(),
              load_n ? static_cast<double>(load_sum) / static_cast<double>(load_n) : 0.0,
              static_cast<unsigned long long>(load_max), static_cast<double>(s.worst_block_ns.load()) / 1000.0,
              percentile(s, 0.99), percentile(s, 0.999), half, watch.allocations(), watch.frees(),
              static_cast<unsigned long long>(s.underruns.load()), static_cast<unsigned long long>(s.late.load()),
              static_cast<unsigned long long>(s.dropped.load()));
  if (chord_mode) {
    // These are the parts of the single worst block, while the totals in the last line are summed
    // over all the reports read.
    const auto& w = worst.worst_parts;
    auto us = [](std::uint64_t ns) { return static_cast<double>(ns) / 1000.0; };
    std::printf("worst block (%llu frames, load %.2f of its time): segments %.0f µs, body %.0f, mix %.0f, eq %.0f, "
                "room %.0f, note-ons %.0f (waited %.0f, models in line %.0f, strings %.0f), other %.0f; %llu note-ons, "
                "%llu voices, %llu oscillators\n",
                static_cast<unsigned long long>(worst.worst_frames), worst.worst_load, us(w.segment_ns), us(w.body_ns),
                us(w.mix_ns), us(w.eq_ns), us(w.room_ns), us(w.note_on_ns), us(w.wait_ns), us(w.note_ns),
                us(w.start_ns), us(w.other_ns), static_cast<unsigned long long>(w.note_ons), static_cast<unsigned long long>(w.voices),
                static_cast<unsigned long long>(w.oscillators));
    std::printf("note-ons %llu, computed in line %llu, waited for ahead %.0f µs in all\n",
                static_cast<unsigned long long>(note_ons), static_cast<unsigned long long>(misses), us(waited_ns));
  }
  // Playback is stopped only after the figures are printed, so the shutdown doesn't show in them.
  stop->store(true);
  return 0;
}
