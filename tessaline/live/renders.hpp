#pragma once
// The renders the application runs on threads of their own: the open MIDI file to FLAC in the
// recordings folder, and a part to the WAV file the companion program names. Both render the
// sound heard now from copies of it; what they share is here. The render threads.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-core/midi/event.hpp"
#include "tessaline-core/render/rendered.hpp"
#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline/live/slots.hpp"
#include "tessaline/osc/requests.hpp"
#include "tessaline/sound/engine_spec.hpp"
#include "tessaline/touch/touch.hpp"

namespace tessaline::live {

using BuildEngine = std::function<std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string>(
    const EngineSpec&, const tessaline_core::params::Params&, double rate)>;

// The sound a render plays, copied from the App when it starts.
struct RenderSound {
  HeardLayers heard;
  touch::Touch touch;
  EngineSpec spec;
  BuildEngine build;
  double rate = 48000.0;
  std::optional<std::uint64_t> memory;  // the machine's physical memory, bytes
};

class App;

// The sound heard in `app` now, copied for a render at `rate`. The window's thread.
RenderSound sound_heard(const App& app, double rate);

// The samples a render of `seconds` (the last event plus the tail) holds, 8 bytes a stereo
// frame; an error for the user when that is more than half of `memory`.
std::expected<void, std::string> check_render_memory(double seconds, double rate, std::optional<std::uint64_t> memory);

// The heard layers built into a layer mix with their room choice, at the sound's rate; the first
// build error is the message. Any thread but the window's.
std::expected<std::unique_ptr<tessaline_core::stream::layers::LayerMix>, std::string> heard_mix(const RenderSound& sound);

// The events through the touch curve when it is for all notes, the heard layers built into a
// layer mix with their room choice, and the whole played with `tail` seconds after the last
// event. The watcher gets the fraction done and answers whether to go on. Errors are the user's.
std::expected<tessaline_core::render::Rendered, std::string> render_heard(
    const RenderSound& sound, std::vector<tessaline_core::midi::Event> events, double tail,
    const std::function<bool(double)>& watcher);

// A path the companion program may have a part written to: absolute, its name ending in ".wav"
// in any case, and, when something is there already, a regular file that begins as a RIFF/WAVE
// file. Never blocks on what it finds. The error is the answer's text.
std::expected<void, std::string> check_part_target(std::string_view output);

// The part render's thread: renders, levels and writes the WAV, clears `busy` and answers the
// request with "done" or "error", or "cancelled" when `stop` ended it first (nothing written).
void render_part_in_background(osc::RenderAsk ask, RenderSound sound, std::shared_ptr<std::atomic<bool>> busy,
                               std::shared_ptr<const std::atomic<bool>> stop);

}  // namespace tessaline::live
