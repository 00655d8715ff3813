#pragma once
// The play command run as a real process, with songs written for it and its sound captured.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "tessaline-core/midi/to_smf.hpp"
#include "tests/cli/cli_run.hpp"
#include "tests/support/processes.hpp"

namespace live_test {

namespace midi = tessaline_core::midi;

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
      if (shell(jack_env(jack) + " jack_lsp").find(port) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Runs the program on `jack`, captures its left output port with jack_rec for `seconds` once
  // the port exists, and gives the capture's onsets and the program's outcome.
  cli_test::Outcome captured(const sorvane_test::JackServer& jack, const std::vector<std::string>& args, int seconds,
                             std::vector<std::size_t>& found) const {
    const pid_t pid = spawn(args);
    if (!port_appears(jack, "tessaline:outport 1")) {
      ::kill(pid, SIGTERM);
      auto r = finish(pid);
      r.err = "no output port appeared: " + r.err;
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
  static std::string jack_env(const sorvane_test::JackServer& jack) {
    std::string s;
    for (const auto& e : jack.env()) s += e + " ";
    return s;
  }
};

}  // namespace live_test
