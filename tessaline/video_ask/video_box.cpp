#include "tessaline/video_ask/video_box.hpp"

#include "platform/file_io.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline/video_ask/places.hpp"
#include "tessaline/video_ask/song.hpp"

namespace tessaline::video_ask {

VideoBox VideoBox::make(Request request) {
  VideoBox box;
  // Read on the window's thread: a FIFO or device named like a song is refused, never waited on.
  if (auto bytes = platform::read_regular(request.midi, tessaline_core::midi::kFileLimit)) {
    const std::span midi(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    if (auto song = Song::read(midi)) box.song_seconds = song->duration;
  }
  if (const auto* own = std::get_if<Choices>(&request.choices)) box.choices = *own;
  else box.choices = Choices::load();
  if (box.choices.picture) {
    if (auto refused = allowed(*box.choices.picture)) {
      box.choices.picture.reset();
      box.picture_error = std::move(*refused);
    }
  }
  box.title = request.title;
  box.request = std::move(request);
  return box;
}

}  // namespace tessaline::video_ask
