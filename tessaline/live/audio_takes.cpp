// The audio take on the App's side: the recorder's messages collected every frame, the finished
// take handed to a writer thread (or written at once when the program goes), and the writers'
// results shown.
#include <algorithm>
#include <exception>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/takes.hpp"

namespace tessaline::live {

namespace util = tessaline_core::util;

namespace {

// An hour, the recorder's longest take, and its second before the first note.
constexpr double kLongestTake = 3601.0;

using WriteResult = std::expected<std::string, std::string>;

void write_body(util::Sender<WriteResult> sender, Take take, std::uint64_t cut, double rate,
                std::filesystem::path folder, tessaline_core::loudness::FileLevel level) {
  try {
    sender.send(save_take(std::move(take), cut, rate, folder, level));
  } catch (const std::exception& e) {
    sender.send(std::unexpected(std::string(e.what())));
  } catch (...) {
    sender.send(std::unexpected(std::string("the take's writer stopped on an unknown error")));
  }
}

}  // namespace

void Take::reserve_longest(double rate) {
  const auto frames = util::sat_cast<std::size_t>(kLongestTake * rate);
  try {
    left.reserve(frames);
    right.reserve(frames);
  } catch (const std::exception&) {
    // Without the room the lists grow as usual (and move while they do).
  }
}

void Take::append(std::span<const float> interleaved) {
  for (std::size_t j = 0; j + 1 < interleaved.size(); j += 2) {
    left.push_back(interleaved[j]);
    right.push_back(interleaved[j + 1]);
  }
}

void App::collect_takes(bool now) {
  if (player()) {
    player::TakeChannel& recorder = *player()->takes();
    player::Rec m;
    while (recorder.ring.pop(m)) {
      switch (m.kind) {
        case player::Rec::Kind::Start:
          takes_.begin_audio(player()->rate());
          status_.tell("Recording. It ends by itself when the sound has died; Record ends it now.");
          break;
        case player::Rec::Kind::Preroll:
        case player::Rec::Kind::Audio: {
          const std::size_t n = std::min<std::size_t>(m.frames, player::TakeBlocks::kFrames);
          takes_.add_audio(recorder.pool.samples(m.block).first(2 * n));
          recorder.pool.give_back(m.block);
          break;
        }
        case player::Rec::Kind::Event: takes_.add_event({m.time, m.channel, m.event}); break;
        case player::Rec::Kind::End: finish_take(m.time, now); break;
      }
    }
  }
  if (now) finish_take(0, true);
}

void App::finish_take(std::uint64_t cut, bool now) {
  std::optional<Take> ended = takes_.end_audio();
  if (!ended) return;
  Take take = std::move(*ended);
  const double rate = player() ? player()->rate() : 48000.0;
  if (now) {
    auto saved = save_take(std::move(take), cut, rate, session_.recordings_folder(), output_.file_level());
    status_.tell(saved ? std::move(*saved)
                       : "The take could not be saved: " + without_full_stops(std::move(saved.error())) + ".");
    return;
  }
  auto [sender, receiver] = util::channel<WriteResult>();
  // Kept with the other threads, so that dropping the App waits for the whole take to be written.
  background_jobs_.start(write_body, std::move(sender), std::move(take), cut, rate, session_.recordings_folder(),
                         output_.file_level());
  background_jobs_.add_write(std::move(receiver));
  status_.tell("Writing the take.");
}

void App::take_background_writes() {
  // The last result of this frame is the one shown.
  if (auto r = background_jobs_.take_written()) status_.tell(*r ? std::move(**r) : "record: " + r->error());
}

}  // namespace tessaline::live
