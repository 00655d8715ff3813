// The companion program's video requests: "/tl/make_video" read into a request by its argument
// positions, "/tl/cancel_video" passed to the video being made.
#include <cmath>
#include <variant>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/video_asks.hpp"
#include "tessaline/osc/server.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video_ask/song.hpp"

namespace tessaline::live {


// A missing argument and one of another type both give none, so callers need no length or type
// check of their own.
std::optional<std::string> arg_text(std::span<const osc::Arg> args, std::size_t n) {
  if (n >= args.size()) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(&args[n])) return *s;
  return std::nullopt;
}

// Integers and floats both serve: 0 and 0.0 are off, anything else is on, a NaN included. A text
// gives none, not off.
std::optional<bool> arg_switch(std::span<const osc::Arg> args, std::size_t n) {
  if (n >= args.size()) return std::nullopt;
  if (const auto* i = std::get_if<std::int32_t>(&args[n])) return *i != 0;
  if (const auto* f = std::get_if<float>(&args[n])) return *f != 0.0f;
  return std::nullopt;
}

// A float is rounded half away from zero, so 2.5 gives 3 and -2.5 gives -3, and the cast saturates
// where a plain one would be undefined for a value out of range.
std::optional<std::int64_t> arg_number(std::span<const osc::Arg> args, std::size_t n) {
  if (n >= args.size()) return std::nullopt;
  if (const auto* i = std::get_if<std::int32_t>(&args[n])) return *i;
  if (const auto* f = std::get_if<float>(&args[n]))
    return tessaline_core::util::sat_cast<std::int64_t>(std::round(static_cast<double>(*f)));
  return std::nullopt;
}

video_ask::Request video_request_from(std::span<const osc::Arg> args, std::optional<platform::net::Address> reply) {
  video_ask::Request r;
  r.midi = std::filesystem::path(arg_text(args, 0).value_or(""));
  // Kept as a named string because `title` is only a view and must not outlive its text.
  const std::string asked = arg_text(args, 1).value_or("");
  const std::string_view title = text::trim_blank(asked);
  // A blank title falls back to one made from the MIDI path, so r.midi has to be set before this.
  // The length limit applies to both.
  r.title = std::string(text::first_characters(title.empty() ? video_ask::title_of(r.midi) : std::string(title),
                                               video_ask::kLongestTitle));
  if (auto extra = arg_text(args, 2); extra && !extra->empty()) r.companion_text = std::move(*extra);
  r.folder = video_ask::folder_sent(arg_text(args, 8));
  // The fields stand in the order the struct declares them, as designated initializers must, so
  // the argument positions do not ascend: 11 comes before 9 and 10. Each position is the sender's
  // and has to stay as it is.
  auto choices = video_ask::choices_sent(video_ask::Sent{.second = arg_text(args, 3),
                                               .colours = arg_text(args, 4),
                                               .shape = arg_text(args, 5),
                                               .tag = arg_switch(args, 6),
                                               .card = arg_switch(args, 7),
                                               .bar = arg_switch(args, 11),
                                               .picture = arg_text(args, 9),
                                               .note = arg_text(args, 10),
                                               .position = arg_number(args, 12)});
  // Refused choices do not stop the request: the error is stored in their place and travels on
  // with the reply address.
  if (choices) r.choices = std::move(*choices);
  else r.choices = choices.error();
  r.reply = reply;
  return r;
}

void App::serve_video_ask() {
  if (!osc_listener_.server()) return;
  // All that wait, in order: the first starts a video, the others find it running.
  for (osc::VideoAsk ask; osc_listener_.server() && osc_listener_.server()->requests().videos.pop(ask);) {
    // A cancel is served in its turn, so it reaches only what earlier asks began; a video asked
    // for after it still goes to open_video.
    if (ask.cancel) {
      videos_.cancel();
      continue;
    }
    open_video(video_request_from(ask.args, ask.to));
  }
}

}  // namespace tessaline::live
