#pragma once
// A song video asked for, from the window (the box opens with the stored choices), the companion
// program over OSC or the command line (made at once): the song, the title, where it goes, the
// choices or the message that refused one, and where its news go. The checks that turn a
// request's words into choices, with the messages that say what was wrong. Any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/udp.hpp"
#include "tessaline/video_ask/choices.hpp"

namespace tessaline::video_ask {

// The program's own videos folder, or the companion program's.
enum class VideoFolder : std::uint8_t { Own, Companion };

// The request brings no choices: the box opens with the stored ones.
struct Ask {
  bool operator==(const Ask&) const = default;
};

struct Request {
  std::filesystem::path midi;
  std::string title;  // at most 200 characters
  // Only its presence matters: the "Made with" line then names both programs.
  std::optional<std::string> companion_text;
  // Nothing: the own folder; a message: the folder word was refused.
  std::expected<std::optional<VideoFolder>, std::string> folder = std::optional<VideoFolder>{};
  // The choices, the message that refused a value, or Ask.
  std::variant<Choices, std::string, Ask> choices = Ask{};
  std::optional<platform::net::Address> reply;  // none from the window
  // The preset the sound is made with, in place of the sound heard (a video made at start).
  std::optional<std::string> preset;
};

inline constexpr std::size_t kLongestTitle = 200;  // characters; the line under the title too

// The folder word: none for nothing, "sorvane" or "tessaline" the own folder, "brindlewick" the
// companion's (ASCII case ignored).
std::expected<std::optional<VideoFolder>, std::string> folder_sent(const std::optional<std::string>& word);

// "1", "on", "yes", "true" and "0", "off", "no", "false" (ASCII case ignored).
std::expected<bool, std::string> on_off(std::string_view word);

// The values of a request without a box, checked in this order: the picture, the note colour,
// the colours, the shape; the first refused one is the message. Left out, each takes the box's
// first setting.
struct Sent {
  std::optional<std::string> second{};
  std::optional<std::string> colours{};
  std::optional<std::string> shape{};
  std::optional<bool> tag{};
  std::optional<bool> card{};
  std::optional<bool> bar{};
  std::optional<std::string> picture{};
  std::optional<std::string> note{};
  std::optional<std::int64_t> position{};
};
std::expected<Choices, std::string> choices_sent(const Sent& sent);

}  // namespace tessaline::video_ask
