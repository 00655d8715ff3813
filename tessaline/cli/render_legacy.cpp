/*
 * Decides whether the exact renderer can take a sound and a song, and runs it. check_legacy_sound
 * is a test of the sound alone and can be made before any file is opened; render_legacy then tests
 * length and memory before it starts the render. The memory estimate uses the current worker
 * count, so the pool must be sized before the call. Progress goes to standard error through a
 * callback that is empty when there is no terminal.
 */
#include "tessaline/cli/render_legacy.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/memory.hpp"
#include "tessaline-core/render/exact_render.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/util/parallel_for.hpp"

namespace tessaline::cli {
namespace {

// Decimal gigabytes, used only for the figures in the refusal: 8,000,000,000 bytes read as 8.0 GB.
constexpr double kGigabyte = 1e9;

// A long song with the pedal held takes minutes: on a terminal, standard error shows how many
// notes are done, rewritten in place at each whole percent and ended with a new line. Piped or
// redirected, it says nothing.
std::function<void(std::size_t, std::size_t)> progress_line() {
  if (::isatty(STDERR_FILENO) != 1) return {};
  // Starts at 101, which no percentage reaches, so the first call prints even at 0%. The lambda is
  // mutable because it keeps the last percentage shown between calls.
  return [shown = std::size_t{101}](std::size_t done, std::size_t notes) mutable {
    // No notes counts as done, which also avoids dividing by zero. The division rounds down: 199
    // of 200 is 99%, so 100% first appears when done equals notes, and the line that carries the
    // closing new line is not skipped as a repeat.
    const std::size_t percent = notes == 0 ? 100 : done * 100 / notes;
    if (percent == shown) return;
    shown = percent;
    const std::string line = fmt::format("\rexact render: {} of {} notes ({}%){}", done, notes, percent,
                                         done == notes ? "\n" : "");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
}

bool plain_layer(const LayerPreset& l) {
  // Exact comparisons on purpose of the check: the smallest change in level or delay would be lost
  // in this render, so it makes the layer not plain.
  return l.level == 0.0f && l.delay == 0.0f && l.channels == 0xFFFF && l.octave == 0;
}

}  // namespace

std::expected<void, std::string> check_legacy_sound(const ChosenLayers& layers,
                                                    const tessaline_core::params::Params& params) {
  // The count is tested first, so that front() below is reached only with exactly one layer; an
  // empty list is refused here too.
  if (layers && layers->layered && layers->layers.size() != 1)
    return std::unexpected(fmt::format(
        "--legacy renders a single piano layer, and this sound has {} layers: render it without --legacy",
        layers->layers.size()));
  if (layers && layers->layered && !plain_layer(layers->layers.front()))
    return std::unexpected(
        "--legacy renders a single piano layer as it is, and this layer's level, delay, channels or octave would "
        "be lost: render it without --legacy");
  // The parameter is a number used as a switch: 0 passes, 1 is refused, and 0.5 divides them.
  if (params.get("engine") >= 0.5)
    return std::unexpected("--legacy renders only the piano, and this sound is a wind instrument: render it "
                           "without --legacy");
  return {};
}

std::expected<tessaline_core::render::Rendered, std::string> render_legacy(
    const tessaline_core::midi::Performance& song, const tessaline_core::params::Params& params,
    const SoundArgs& sound, double tail, std::uint32_t rate) {
  // An empty song has no last event to ask, so its length is the tail alone.
  const double last = song.events.empty() ? 0.0 : song.events.back().time;
  if (auto ok = tessaline_core::stream::check_offline_length(last, tail); !ok) return std::unexpected(ok.error());
  // Its buffers are whole-song 64-bit: a long song at a high rate could take the machine down.
  const double need =
      tessaline_core::render::working_set_bytes(last + tail, rate, tessaline_core::util::worker_threads());
  // When the system does not tell its memory, the check is skipped and the render goes ahead. With
  // 16 GB, a need of 8 GB passes and 8.1 GB is refused.
  if (const auto memory = platform::physical_memory_bytes(); memory && need > static_cast<double>(*memory) / 2.0)
    return std::unexpected(fmt::format(
        "--legacy would need about {:.1f} GB of memory for this song, more than half of this machine's {:.1f} GB: "
        "shorten the MIDI file or the tail, lower the rate, or render without --legacy",
        need / kGigabyte, static_cast<double>(*memory) / kGigabyte));
  const tessaline_core::render::RenderOptions options{.tail = tail,
                                                      .seed = sound.seed,
                                                      .sample_rate = rate,
                                                      .quality = sound.quality,
                                                      .progress = progress_line()};
  return tessaline_core::render::render(song, params, options);
}

}  // namespace tessaline::cli
