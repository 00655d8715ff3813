/*
 * Plays a song in real time by giving a sender a clock and then waiting on the main thread. The
 * clock is one lambda over a steady start time, shared by the sender, which asks it for the song
 * position, and by the waiting loop, which compares it with the song's end. Everything that can
 * fail on bad input is done before the sender starts. At the end the terminal is restored, the
 * sender stopped and its counts printed, in that order.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/cli/send_command.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tessaline/cli/loudness_command.hpp"
#include "tessaline/cli/stop_signals.hpp"
#include "tessaline/midiout/follower.hpp"
#include "tessaline/midiout/parse_time.hpp"
#include "tessaline/midiout/ports.hpp"

namespace tessaline::cli {

namespace {

// Keys one by one without echo while it lives, when standard input is a terminal.
class RawKeys {
 public:
  static std::expected<RawKeys, std::string> start() {
    RawKeys k;
    if (!::isatty(STDIN_FILENO)) return k;
    if (::tcgetattr(STDIN_FILENO, &k.saved_) != 0) return std::unexpected(std::string(std::strerror(errno)));
    termios raw = k.saved_;
    // Only line buffering and echo are switched off. ISIG is left as it was, so Ctrl-C still
    // raises SIGINT and reaches StopSignals.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // With both at zero a read returns at once, even with nothing to read; the waiting is done by
    // poll in pressed().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return std::unexpected(std::string(std::strerror(errno)));
    k.on_ = true;
    return k;
  }
  // Takes over the duty to restore: the source's on_ becomes false, so only the last holder resets
  // the terminal.
  RawKeys(RawKeys&& o) noexcept : saved_(o.saved_), on_(std::exchange(o.on_, false)) {}
  ~RawKeys() {
    if (on_) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  // Waits up to `ms` for a key; true when one was pressed. Errors count as no key.
  bool pressed(int ms) const {
    // Without a terminal this is a plain sleep, which keeps the caller's loop from spinning.
    if (!on_) {
      ::poll(nullptr, 0, ms);
      return false;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    char c = 0;
    return ::read(STDIN_FILENO, &c, 1) == 1;
  }

 private:
  RawKeys() = default;
  termios saved_{};
  bool on_ = false;
};

}  // namespace

std::expected<void, std::string> send(SendArgs args) {
  if (args.list) {
    std::string out;
    for (const auto& name : midiout::ports()) out += name + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return {};
  }
  const std::optional<double> from = midiout::parse_time(args.from);
  if (!from) return std::unexpected(fmt::format("--from: cannot read '{}' as a time", args.from));
  auto song = midiout::Song::load(args.input);
  if (!song) return std::unexpected(song.error());
  // Installed before the port is opened, so a signal during connecting is remembered and ends the
  // loop at its first check.
  const StopSignals signals;
  auto port = midiout::connect(args.port);
  if (!port) return std::unexpected(port.error());
  // Both are read now because the song is moved into the sender below.
  const double last = song->last_time();
  const std::size_t dropped = song->dropped_notes();
  const std::string line = fmt::format("sending {} to {} from {:.1f} s ({:.0f} s long); any key stops\n",
                                       text::path_text(args.input), port->name, *from, last);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);

  const auto start = std::chrono::steady_clock::now();
  // The clock starts 0.2 s early: from 35.8 it begins at 35.6 and reaches the chosen start 0.2 s
  // later.
  const auto position = [start, s = *from] {
    const double elapsed = std::max(0.0, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return elapsed + s - 0.2;
  };
  auto sender = midiout::Sender::start(std::move(*song), std::move(port->port),
                                       [position]() -> std::optional<double> { return position(); });
  auto keys = RawKeys::start();
  if (!keys) {
    sender.reset();
    return std::unexpected(keys.error());
  }
  // Runs 0.5 s past the song's last time; a 60 s song from 0 ends about 60.7 s after the start.
  // The 50 ms wait bounds how late a signal is noticed.
  while (position() < last + 0.5 && !StopSignals::seen()) {
    if (keys->pressed(50)) break;
  }
  // The terminal back first, then the sender: its stop sends the final silence and waits for it.
  { auto done = std::move(*keys); }
  sender->stop();
  std::string summary = fmt::format("done: {} messages sent, {} lost\n", sender->sent(), sender->lost());
  if (dropped > 0) summary += fmt::format("\twarning: {} notes outside A0-C8 were dropped\n", dropped);
  sender.reset();
  std::fwrite(summary.data(), 1, summary.size(), stderr);
  std::fflush(stderr);
  return {};
}

}  // namespace tessaline::cli
