#pragma once
// The file transport: the open MIDI file (its loudness outline for the window, its messages for
// MIDI out and the sender playing them there, the transport that plays it into the sound or
// holds it, the start point), and the MIDI file chooser while it is asked.
//
// Thread: the window's; the transport's and the sender's threads hold copies of what they use.
// Without a file open the queries answer as for an empty one (no path, length 0, at 0).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaline-core/midi/performance.hpp"
#include "tessaline/browse/chooser.hpp"
#include "tessaline/live/file_play.hpp"
#include "tessaline/midiout/follower.hpp"
#include "tessaline/midiout/song.hpp"
#include "tessaline/player/transport.hpp"

namespace tessaline::player {
class Player;
}

namespace tessaline::live {

class App;

class FileTransport {
 public:
  bool is_open() const { return file_.has_value(); }
  // Open and its transport running: not held, stopped, nor played to its end.
  bool playing() const { return file_ && !file_->transport.done(); }
  // Open and not running.
  bool stopped() const { return file_ && file_->transport.done(); }
  const std::filesystem::path& path() const;
  // Seconds: the last event's time, 0 without any.
  double length() const { return file_ ? file_->length : 0.0; }
  const Outline& outline() const;
  // Seconds from the file's beginning.
  double position() const { return file_ ? file_->transport.position() : 0.0; }
  // Seconds; where Play starts again.
  std::optional<double> start_point() const { return file_ ? file_->start_point : std::nullopt; }
  // Opened to play, not only opened: its end is told once it comes.
  bool played() const { return file_ && file_->played; }
  // Opened to play and played to its end; stopped before it is not finished.
  bool finished() const;
  // The file's messages for MIDI out, in the file's order.
  const midiout::Song& messages() const;
  // The handle the sound and the MIDI out sender follow; none without a file.
  const player::Transport* transport() const { return file_ ? &file_->transport : nullptr; }
  // The MIDI out sender playing the file and its port's name as opened; none while it has none.
  const midiout::Sender* sender() const { return file_ && file_->midi ? file_->midi->first.get() : nullptr; }
  std::optional<std::string_view> sender_port() const;

  // The transport stopped where it is; the file stays open.
  void stop();
  // The position moved to `seconds`, kept within 0 and the file's length (NaN gives 0).
  void seek(double seconds);
  // The position moved by `seconds`, within the file.
  void jump(double seconds);
  // The start point set (within the file) and moved to, or cleared.
  void set_start_point(bool on, double seconds);
  // Moves to the start point, when there is one.
  void to_start_point();
  // The transport heard in the sound (true) or silent while MIDI out plays the file.
  void set_audible(bool on);
  // `sender` playing the file on the port named `port`; the old sender goes once it is in place.
  void keep_sender(std::unique_ptr<midiout::Sender> sender, std::string port);
  void drop_sender();

  // The MIDI file chooser asked and not yet answered.
  bool choosing() const { return chooser_.has_value(); }
  void choose(browse::Chooser<std::filesystem::path> chooser) { chooser_ = std::move(chooser); }
  // The chooser's answer once it has one, which ends the asking; nothing before.
  std::optional<browse::Answer<std::filesystem::path>> take_choice();

 private:
  // Opened and closed by App alone (load_file, stop_file), which also sets the player and the
  // status line.
  friend class App;
  // Opens `song` read from `path` in place of the open file, held at its beginning on `player`'s
  // clock, or playing into `player` from now with `play`. Allocates.
  void open(std::filesystem::path path, tessaline_core::midi::Performance song, const player::Player& player, bool play);
  // Closes the open file: its transport's thread ends and its MIDI out sender goes, silencing
  // its port. Stop it first to end its sound.
  void close() { file_.reset(); }

  struct FilePlay {
    std::optional<double> start_point;
    std::filesystem::path path;
    Outline outline{};
    midiout::Song messages;
    std::optional<std::pair<std::unique_ptr<midiout::Sender>, std::string>> midi;
    player::Transport transport;
    double length = 0.0;
    bool played = false;
  };
  std::optional<FilePlay> file_;
  std::optional<browse::Chooser<std::filesystem::path>> chooser_;
};

}  // namespace tessaline::live
