/*
 * Everything about the open file lives in one optional value, so opening replaces it whole and
 * closing drops it whole. The queries and controls test that value first and do nothing, or answer
 * as for an empty file, without one. Every move of the position goes through seek, which keeps it
 * within the file.
 */
#include "tessaline/live/file_transport.hpp"

#include <utility>
#include <vector>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live {

namespace util = tessaline_core::util;

const std::filesystem::path& FileTransport::path() const {
  // A static empty path, because the function returns a reference and needs an object that
  // outlives the call.
  static const std::filesystem::path none;
  return file_ ? file_->path : none;
}

const Outline& FileTransport::outline() const {
  static const Outline none{};
  return file_ ? file_->outline : none;
}

const midiout::Song& FileTransport::messages() const {
  static const midiout::Song none;
  return file_ ? file_->messages : none;
}

// The view points into the stored port name, so it must not be kept past a change of sender or the
// closing of the file.
std::optional<std::string_view> FileTransport::sender_port() const {
  if (!file_ || !file_->midi) return std::nullopt;
  return file_->midi->second;
}

bool FileTransport::finished() const {
  return file_ && file_->played && file_->transport.done() && file_->transport.position() >= file_->length;
}

void FileTransport::open(std::filesystem::path path, tessaline_core::midi::Performance song, const player::Player& player,
                         bool play) {
  std::vector<tessaline_core::midi::Event>& events = song.events;
  // The last event's time stands for the length, which relies on the events being in time order.
  const double length = events.empty() ? 0.0 : util::nan_max(events.back().time, 0.0);
  FilePlay f;
  f.path = std::move(path);
  f.outline = file_outline(events, length);
  f.messages = midiout::Song(events, song.dropped_notes);
  f.length = length;
  f.played = play;
  // This comes after the outline and the messages because playing moves the events away. A held
  // transport gets only the clock and the length.
  f.transport = play ? player::Transport::play(player, std::move(events), length)
                     : player::Transport::held(player.clock(), length);
  file_ = std::move(f);
}

void FileTransport::stop() {
  if (file_) file_->transport.stop();
}

void FileTransport::seek(double seconds) {
  // In a file of 120 s, -5 becomes 0 and 130 becomes 120.
  if (file_) file_->transport.seek(util::nan_min(util::nan_max(seconds, 0.0), file_->length));
}

void FileTransport::jump(double seconds) {
  if (file_) seek(file_->transport.position() + seconds);
}

void FileTransport::set_start_point(bool on, double seconds) {
  if (!file_) return;
  if (!on) {
    file_->start_point.reset();
    return;
  }
  // Limited before it is stored, so that start_point() also reports a time within the file.
  file_->start_point = util::nan_min(util::nan_max(seconds, 0.0), file_->length);
  seek(*file_->start_point);
}

void FileTransport::to_start_point() {
  if (file_ && file_->start_point) seek(*file_->start_point);
}

void FileTransport::set_audible(bool on) {
  if (file_) file_->transport.set_audible(on);
}

void FileTransport::keep_sender(std::unique_ptr<midiout::Sender> sender, std::string port) {
  if (!file_) return;
  // The new pair is in place before the old sender is destroyed at the end of the function.
  auto old = std::exchange(file_->midi, std::pair(std::move(sender), std::move(port)));
}

void FileTransport::drop_sender() {
  if (file_) file_->midi.reset();
}

std::optional<browse::Answer<std::filesystem::path>> FileTransport::take_choice() {
  if (!chooser_) return std::nullopt;
  auto answer = chooser_->poll();
  // The chooser goes only once its answer has been taken out; until then each call polls it again.
  if (answer) chooser_.reset();
  return answer;
}

}  // namespace tessaline::live
