#pragma once
// The play command run as a real process, with songs written for it and its sound captured.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <thread>

#include "tessaline-core/midi/to_smf.hpp"
#include "tests/cli/cli_run.hpp"
#include "tests/support/processes.hpp"

namespace live_test {

namespace midi = tessaline_core::midi;

// How a program ended: its status (none when it had not within the time given, 10 s unless
// told; it was then killed), how long after it was watched from, and its standard error.
struct Ending {
  std::optional<int> status;
  double took = 0;
  std::string err;
};

class LiveTest : public cli_test::CliTest {
 protected:
  std::string song(const std::string& name, const std::vector<midi::TakeEvent>& events) const {
    const auto bytes = midi::to_smf(events);
    std::ofstream(root() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return name;
  }
  // Short notes of one key at these times (seconds).
  std::string taps(const std::string& name, const std::vector<double>& times, double length = 0.1) const {
    std::vector<midi::TakeEvent> ev;
    for (double t : times) {
      ev.push_back({t, 0, midi::NoteOn{64, 110}});
      ev.push_back({t + length, 0, midi::NoteOff{64}});
    }
    return song(name, ev);
  }
  // Frames where the sound rises past `threshold` after at least `gap` quiet frames.
  static std::vector<std::size_t> onsets(const std::vector<float>& x, float threshold = 0.02f, std::size_t gap = 4800) {
    std::vector<std::size_t> out;
    std::size_t quiet = gap;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (std::fabs(x[i]) >= threshold) {
        if (quiet >= gap) out.push_back(i);
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    return out;
  }
  // Waits until the named JACK port exists (jack_lsp lists it). Long: a server without real-time
  // priority on a heavily loaded machine has taken over 10 s to let a client in; only a failing
  // test waits it out.
  static constexpr double kPortWait = 60.0;
  bool port_appears(const sorvane_test::JackServer& jack, const std::string& port, double seconds = kPortWait) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (shell(jack_env(jack) + " " + std::string(sorvane_test::kToolDeadline) + "jack_lsp").find(port) !=
          std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Whether play's own line has said, within `seconds`, that its JACK output is open (its ports
  // exist by then). Read from its standard error rather than polled with jack_lsp: on a loaded
  // machine a synchronous server busy letting a jack_lsp in and out every 50 ms has kept the
  // program's own client waiting past its deadline.
  bool output_opened(double seconds = kPortWait) const {
    const auto opened = [&] {
      return cli_test::slurp(root() / ".stderr").find("; output system (JACK) at ") != std::string::npos;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!opened() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return opened();
  }
  // Runs the program on `jack`, captures its left output port with jack_rec for `seconds` once
  // the output is open, and gives the capture's onsets and the program's outcome.
  cli_test::Outcome captured(const sorvane_test::JackServer& jack, const std::vector<std::string>& args, int seconds,
                             std::vector<std::size_t>& found) const {
    const pid_t pid = spawn(args);
    if (!output_opened()) {
      // Killed: a client stuck inside the JACK library holds the library's locks, which every
      // later client of this machine would wait on.
      ::kill(pid, SIGKILL);
      auto r = finish(pid);
      r.err = "no JACK output opened within " + std::to_string(static_cast<int>(kPortWait)) + " s: " + r.err;
      return r;
    }
    sorvane_test::Child rec({"jack_rec", "-f", (root() / "out.wav").string(), "-d", std::to_string(seconds), "-b", "32", "-B", "262144",
                             "tessaline:outport 0"},
                            jack.env(), root() / "jack_rec.log");
    rec.wait();
    found = onsets(sox_f32("out.wav"));
    auto r = finish(pid);
    // jack_rec drops whole periods when its disk thread falls behind, and says so.
    if (cli_test::slurp(root() / "jack_rec.log").find("overrun") != std::string::npos) r.err += "\ncapture overruns\n";
    return r;
  }
  // Waits up to `seconds` for the program to end; its status, or none (then it is still running).
  static std::optional<int> ended_within(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
      int ws = 0;
      if (::waitpid(pid, &ws, WNOHANG) == pid) return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }
  // `play` of a long song on `jack`, once its status line shows it playing; none (it is then
  // ended) when it never did within 20 s of its port appearing.
  std::optional<pid_t> playing_long_song(const sorvane_test::JackServer& jack, const std::vector<std::string>& options) {
    extra_env = jack.env();
    extra_env.push_back("TESSALINE_NO_REALTIME=1");
    std::vector<std::string> args = {"play", taps("long.mid", {0.0, 10.0, 30.0}), "--osc-in", "0"};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = spawn(args);
    const auto err = [&] { return cli_test::slurp(root() / ".stderr"); };
    // Play's own lines tell that its JACK output is open and sounding; a jack_lsp polled beside it
    // would be one more client for a late server to stall over.
    const auto playing = [&] {
      const std::string e = err();
      return e.find("; output system (JACK) at ") != std::string::npos && e.find("underruns") != std::string::npos;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!playing() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (playing()) return pid;
    ::kill(pid, SIGKILL);
    (void)finish(pid);
    return std::nullopt;
  }
  // How `pid` ended, timed from `since`, waited for up to `seconds` (it is then killed).
  Ending ending(pid_t pid, std::chrono::steady_clock::time_point since, double seconds = 10.0) const {
    Ending e;
    e.status = ended_within(pid, seconds);
    e.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    if (!e.status) {
      ::kill(pid, SIGKILL);
      (void)finish(pid);
    }
    e.err = cli_test::slurp(root() / ".stderr");
    return e;
  }
  static std::string jack_env(const sorvane_test::JackServer& jack) {
    std::string s;
    for (const auto& e : jack.env()) s += e + " ";
    return s;
  }
};

}  // namespace live_test
