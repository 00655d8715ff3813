/*
 * Turns the words of a request into typed choices, or into the message that refuses one.
 * choices_sent() starts from a default Choices and overwrites what was sent; it returns at the
 * first refusal, so a half-filled record never leaves it. The words for folders and switches have
 * their own functions, which a caller runs separately.
 */
#include "tessaline/video_ask/request.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/video_ask/places.hpp"

namespace tessaline::video_ask {
namespace {

using tessaline_core::util::ascii_iequals;
using tessaline_core::util::ascii_lower;

// An empty string counts as left out, so it is not refused as a bad value.
bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

std::expected<std::optional<VideoFolder>, std::string> folder_sent(const std::optional<std::string>& word) {
  // Only an absent word means no folder; an empty one goes on to be refused.
  if (!word) return std::optional<VideoFolder>{};
  const std::string w = ascii_lower(*word);
  if (w == "sorvane" || w == "tessaline") return std::optional(VideoFolder::Own);
  if (w == "brindlewick") return std::optional(VideoFolder::Companion);
  return std::unexpected(fmt::format("The video's folder must be brindlewick or sorvane, not \u201C{}\u201D.", w));
}

std::expected<bool, std::string> on_off(std::string_view word) {
  const std::string w = ascii_lower(word);
  if (w == "1" || w == "on" || w == "yes" || w == "true") return true;
  if (w == "0" || w == "off" || w == "no" || w == "false") return false;
  return std::unexpected(
      fmt::format("The video's --tag, --end-card and --progress-bar take on or off, not \u201C{}\u201D.", word));
}

std::expected<Choices, std::string> choices_sent(const Sent& sent) {
  Choices c;
  if (given(sent.picture)) {
    const std::filesystem::path picture(*sent.picture);
    // The file is looked at now and may change later; VideoBox::make() runs the same check again
    // on the choices it gets.
    if (auto refused = allowed(picture)) return std::unexpected(*refused);
    c.picture = picture;
  }
  // The note colour is checked even when no picture was sent, so a bad value is refused either
  // way; it is stored further down only with a picture.
  NoteColour note{Way::Theme, {0, 0, 0}};
  if (given(sent.note) && !ascii_iequals(*sent.note, "colors")) {
    const auto rgb = hex_colour(*sent.note);
    if (!rgb)
      return std::unexpected(fmt::format("The video's note color must be colors or #RRGGBB, not \u201C{}\u201D.", *sent.note));
    note = NoteColour{Way::Picker, *rgb};
  }
  if (given(sent.colours)) {
    const std::string& w = *sent.colours;
    if (ascii_iequals(w, "ondra") || ascii_iequals(w, "dark")) c.theme = ThemeName::Ondra;
    else if (ascii_iequals(w, "warm")) c.theme = ThemeName::Warm;
    else if (ascii_iequals(w, "light")) c.theme = ThemeName::Light;
    else return std::unexpected(fmt::format("The video's colors must be Ondra, Warm or Light, not \u201C{}\u201D.", w));
  }
  // "vertical" leaves the default shape as it is. The shape has to be settled before the position
  // is stored.
  if (given(sent.shape)) {
    const std::string w = ascii_lower(*sent.shape);
    if (w == "landscape") c.landscape = true;
    else if (w != "vertical")
      return std::unexpected(fmt::format("The video's shape must be vertical or landscape, not \u201C{}\u201D.", w));
  }
  // A second line that is too long is cut, not refused.
  c.second = std::string(text::first_characters(sent.second.value_or(""), kLongestTitle));
  c.tag = sent.tag.value_or(true);
  c.card = sent.card.value_or(true);
  c.bar = sent.bar.value_or(true);
  if (c.picture) c.note = note;
  // A position out of range is pulled in, 1500 to 1000 and -5 to 0. Only the field of the chosen
  // shape is set; the other keeps its default.
  const std::int64_t position = sent.position ? std::clamp<std::int64_t>(*sent.position, 0, 1000) : kMiddle;
  (c.landscape ? c.position_wide : c.position_tall) = position;
  return c;
}

}  // namespace tessaline::video_ask
