#pragma once
// The video box's record: the request it was opened for, the title and choices being edited, and
// its stage (choosing, making, finished, failed). The window draws it; the application acts on
// its answers. The window's thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "tessaline/video_ask/choices.hpp"
#include "tessaline/video_ask/request.hpp"
#include "tessaline/video_ask/thumb.hpp"

namespace tessaline::video_ask {

struct Choosing {
  bool operator==(const Choosing&) const = default;
};
struct Making {
  std::uint32_t percent = 0;
  std::string left;  // "3:07 left", or empty while unknown
  bool operator==(const Making&) const = default;
};
struct Finished {
  std::filesystem::path path;
  std::string message;
  bool operator==(const Finished&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
using Stage = std::variant<Choosing, Making, Finished, Failed>;

// What the box's buttons and keys answer in a frame.
enum class BoxAnswer : std::uint8_t { Make = 0, Cancel = 1, CancelVideo = 2, Close = 3, Open = 4, ShowInFolder = 5,
                                      None = 255 };

struct VideoBox {
  std::optional<double> song_seconds;  // when the song could be read
  Request request;
  std::string title;
  Choices choices;
  std::optional<std::string> picture_error;
  Stage stage = Choosing{};
  std::optional<Thumb> preview;  // made by thumb()

  // The preview of the chosen picture for the current shape and scheme, made with `maker` when
  // there is none for them yet; none without a picture. A picture whose preview cannot be made
  // is taken out with its message. Without a note colour, the one kept for the picture or the
  // one the picture suggests (not kept until the user changes it).
  const Thumb* thumb(const ThumbMaker& maker);

  // The box for `request`: the song's length read (a regular file of at most 64 MiB, opened
  // without blocking), the request's own choices or the stored ones, a picture that is no longer
  // allowed taken out with its message. Never fails.
  static VideoBox make(Request request);
};

}  // namespace tessaline::video_ask
