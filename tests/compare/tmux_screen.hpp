#pragma once
// The compare command run for real in a tmux pane of its own server (a private socket per
// test), driven with send-keys and read back with capture-pane. The pane's shell waits after the
// program ends, so its exit status and the terminal it left can still be read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace compare_test {

class TmuxScreen {
 public:
  // Starts `argv` (run in `dir` with `env`, sanitizer settings passed on) in a pane of
  // `columns` × `rows` cells.
  TmuxScreen(const std::filesystem::path& dir, const std::vector<std::string>& argv,
             const std::vector<std::string>& env, int columns = 100, int rows = 32) {
    static int count = 0;
    socket_ = "sorvane-compare-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    const auto script = dir / ("tmux-run-" + std::to_string(count) + ".sh");
    const auto conf = dir / "tmux.conf";
    status_ = dir / ("tmux-status-" + std::to_string(count));
    std::ofstream(conf) << "set -g status off\n";
    std::string line = "#!/bin/sh\ncd '" + dir.string() + "' || exit 127\nenv -i TERM=\"$TERM\"";
    for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* v = std::getenv(pass)) line += std::string(" ") + pass + "='" + v + "'";
    for (const auto& e : env) line += " '" + e + "'";
    for (const auto& a : argv) line += " '" + a + "'";
    std::ofstream(script) << line << "\necho $? > '" << status_.string() << "'\nexec sleep 600\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    tmux("-f '" + conf.string() + "' new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " '" + script.string() + "'");
  }
  ~TmuxScreen() { tmux("kill-server"); }
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  std::string screen() const { return tmux("capture-pane -p"); }
  // A tmux format of the pane, such as "#{alternate_on}".
  std::string format(const std::string& f) const {
    std::string s = tmux("display-message -p '" + f + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void keys(const std::string& names) const { tmux("send-keys " + names); }
  // Bytes as the terminal would send them (mouse reports).
  void bytes(const std::string& raw) const { tmux("send-keys -l '" + raw + "'"); }

  // Waits up to `seconds` for the screen to hold `text`; the screen last seen.
  std::string wait_for(const std::string& text, double seconds = 20.0) const {
    return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; }, seconds);
  }
  std::string wait_until(const std::function<bool(const std::string&)>& ok, double seconds = 20.0) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string s;
    do {
      s = screen();
      if (ok(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return s;
  }
  // Waits for the program to end; its exit status (128 + signal after a signal), or -1.
  int wait_exit(double seconds = 20.0) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream f(status_);
      int status = -1;
      if (f >> status) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  bool ended() const { return std::filesystem::exists(status_); }
  // The program's process id: the pane shell's child.
  int pid() const {
    const std::string shell = format("#{pane_pid}");
    std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
    int pid = -1;
    children >> pid;
    return pid;
  }

 private:
  std::string tmux(const std::string& args) const {
    std::string out;
    const std::string command = "tmux -L '" + socket_ + "' " + args + " 2>/dev/null";
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  std::string socket_;
  std::filesystem::path status_;
};

}  // namespace compare_test
