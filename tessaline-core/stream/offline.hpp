#pragma once
// Offline rendering: a whole performance played into an engine, block by block, on the calling
// thread (which owns the engine for the duration).
#include <cstddef>
#include <expected>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/stream/engine.hpp"

namespace tessaline_core::stream {

struct OfflineRender {
  std::vector<double> left;
  std::vector<double> right;
  bool at_limit = false;  // ran to its full length (last event plus tail) without falling idle
};

// The same render kept at the engine's own 32-bit samples: half the memory, the same values.
struct OfflineRenderF32 {
  std::vector<float> left;
  std::vector<float> right;
  bool at_limit = false;
};

// Longest performance (last event plus tail) an offline render takes on.
inline constexpr double kOfflineLimitSeconds = 7200.0;

// Refuses, with a message for the user, a performance whose last event plus tail is longer than
// kOfflineLimitSeconds or not a number.
std::expected<void, std::string> check_offline_length(double last_event, double tail);

// Renders `events` (time order, seconds) and `tail` seconds after the last one. Stops early once
// every event is delivered and the engine is idle; a watcher that answers false cancels it
// where it stands, keeping what was rendered. The result holds at most ceil((T + tail) x rate)
// + 1 samples per channel. A performance longer than kOfflineLimitSeconds, or whose length is
// not a number, is refused with a message for the user.
std::expected<OfflineRender, std::string> render_offline_watched(Engine& engine, std::span<const midi::Event> events,
                                                                 double sample_rate, double tail,
                                                                 std::vector<BlockCost>* costs,
                                                                 const std::function<bool(double)>& watcher);

// As render_offline_watched, kept at 32-bit samples and reserved to the last event at once
// (pages are only taken as they are written), so that its channels never grow by copying: 8
// bytes a stereo frame at the most. For renders that hold a whole song.
std::expected<OfflineRenderF32, std::string> render_offline_watched_f32(Engine& engine,
                                                                         std::span<const midi::Event> events,
                                                                         double sample_rate, double tail,
                                                                         const std::function<bool(double)>& watcher);

std::expected<OfflineRender, std::string> render_offline_timed(Engine& engine, std::span<const midi::Event> events,
                                                               double sample_rate, double tail,
                                                               std::vector<BlockCost>* costs);

std::expected<OfflineRenderF32, std::string> render_offline_timed_f32(Engine& engine,
                                                                       std::span<const midi::Event> events,
                                                                       double sample_rate, double tail,
                                                                       std::vector<BlockCost>* costs);

// The two channels as a finished record: gain 1, trimmed of silent tail but no shorter than
// `min_seconds`; `notes` is carried through.
render::Rendered package(std::vector<double> left, std::vector<double> right, double min_seconds, std::size_t notes,
                         std::uint32_t rate);

// As package, trimming the channels where they lie instead of copying them.
render::Rendered package_f32(std::vector<float> left, std::vector<float> right, double min_seconds, std::size_t notes,
                             std::uint32_t rate);

}  // namespace tessaline_core::stream
