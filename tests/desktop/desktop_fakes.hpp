#pragma once
// Stand-ins for the desktop's programs: shell scripts put first on PATH in a scratch folder that
// note the words they were given and answer as told, and a FileManager1 service on a private
// session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/spawn.hpp"
#include "tests/support/temp_home.hpp"

namespace sorvane_test {

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A display no X server holds: far above the numbers the tests' own servers take, and with no
// lock or socket of a server left there. For a program that only needs DISPLAY set, so that
// nothing it starts can reach another test's server.
inline std::string display_with_no_server() {
  for (int n = 900;; ++n) {
    const std::string number = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X" + number + "-lock") &&
        !std::filesystem::exists("/tmp/.X11-unix/X" + number)) {
      return ":" + number;
    }
  }
}

// Waits until `done` holds, up to `seconds`; whether it did.
template <class F>
bool eventually(F done, double seconds = 30.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class DesktopFakes : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    bin_ = root() / "bin";
    std::filesystem::create_directories(bin_);
    for (const char* name : {"PATH", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE"}) {
      const char* v = std::getenv(name);
      saved_env_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin_.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
  }
  void TearDown() override {
    for (const auto& [name, v] : saved_env_) {
      if (v) ::setenv(name.c_str(), v->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    TempHome::TearDown();
  }

  // A program `name` on PATH: it notes its words, one a line, in <root>/<name>.args (and its
  // process id in <name>.pid), writes <root>/<name>.answer to its output when there is one,
  // runs `then` (shell words) and ends with the status in <root>/<name>.status (else 0).
  void fake(const std::string& name, const std::string& then = "") {
    const std::string base = (root() / name).string();
    write_text(bin_ / name, "#!/bin/sh\n"
                            "echo $$ > '" + base + ".pid.part' && mv '" + base + ".pid.part' '" + base + ".pid'\n"
                            "printf '%s\\n' \"$@\" > '" + base + ".args.part'\n"
                            "mv '" + base + ".args.part' '" + base + ".args'\n"
                            "[ -f '" + base + ".answer' ] && cat '" + base + ".answer'\n" + then + "\n"
                            "[ -f '" + base + ".status' ] && exit $(cat '" + base + ".status')\n"
                            "exit 0\n");
    std::filesystem::permissions(bin_ / name, std::filesystem::perms::owner_all);
  }
  void answer(const std::string& name, const std::string& text, int status = 0) {
    write_text(root() / (name + ".answer"), text);
    write_text(root() / (name + ".status"), std::to_string(status));
  }
  std::filesystem::path args_of(const std::string& name) const { return root() / (name + ".args"); }
  bool ran(const std::string& name) const { return std::filesystem::exists(args_of(name)); }

  std::filesystem::path bin_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// A private session bus (dbus-run-session) with a FileManager1 on it when `claim`: each
// ShowItems call's addresses are written, one a line, to `calls`. The bus's address is put into
// DBUS_SESSION_BUS_ADDRESS while it runs.
class PrivateBus {
 public:
  PrivateBus(const std::filesystem::path& folder, bool claim) : folder_(folder) {
    const std::vector<std::string> argv = {"dbus-run-session", "--", "/usr/bin/python3",
                                           std::string(SORVANE_SOURCE_DIR) + "/tests/desktop/file_manager_fake.py",
                                           calls().string(), address_file().string(), claim ? "claim" : "none"};
    auto started = platform::start(argv, true);
    if (!started) {
      error_ = started.error();
      return;
    }
    child_ = std::move(*started);
    if (!eventually([&] { return std::filesystem::exists(address_file()); }, 60.0)) {
      error_ = "the private bus gave no address within 60 s";
      return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", read_text(address_file()).c_str(), 1);
  }
  ~PrivateBus() {
    if (!child_) return;
    write_text(folder_ / "bus.stop", "");
    (void)child_->wait();
  }
  const std::string& error() const { return error_; }
  std::filesystem::path calls() const { return folder_ / "show_items"; }

 private:
  std::filesystem::path address_file() const { return folder_ / "bus.address"; }
  std::filesystem::path folder_;
  std::unique_ptr<platform::Child> child_;
  std::string error_;
};

}  // namespace sorvane_test
