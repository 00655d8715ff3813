#pragma once
// Runs the built sorvane-cli in a child process with HOME and XDG_* in the fixture's temporary
// folder (TempHome), collecting its exit status and both output streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_home.hpp"

namespace cli_test {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class CliTest : public sorvane_test::TempHome {
 protected:
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(root() / name, std::ios::binary) << bytes;
  }

  // Names below root(), relative and sorted, besides the runner's own, the program's cache
  // folder and `besides`.
  std::vector<std::string> files_besides(const std::vector<std::string>& besides = {}) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root())) {
      const std::string name = e.path().lexically_relative(root()).string();
      if (name == ".stdout" || name == ".stderr" || name == "home" || name == "cache" || name.starts_with("cache/") ||
          std::ranges::find(besides, name) != besides.end())
        continue;
      out.push_back(name);
    }
    std::ranges::sort(out);
    return out;
  }

  // `args` without the program name; the child's working folder is root(). `fsize` limits the
  // size of files the child may write (bytes), `address_space` the memory it may map (bytes; not
  // under the sanitizers, which map far more).
  Outcome run(const std::vector<std::string>& args, std::optional<rlim_t> fsize = std::nullopt,
              std::optional<rlim_t> address_space = std::nullopt) const {
    return finish(spawn(args, fsize, address_space));
  }

  // Starts the program without waiting for it (see `finish`); -1 when it could not be started.
  pid_t spawn(const std::vector<std::string>& args, std::optional<rlim_t> fsize = std::nullopt,
              std::optional<rlim_t> address_space = std::nullopt) const {
    const std::filesystem::path& dir = root();
    const auto out_path = dir / ".stdout";
    const auto err_path = stderr_to.empty() ? dir / ".stderr" : stderr_to;
    std::vector<std::string> env_text = {
        "HOME=" + (dir / "home").string(),          "XDG_CACHE_HOME=" + (dir / "cache").string(),
        "XDG_CONFIG_HOME=" + (dir / "config").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
        "XDG_STATE_HOME=" + (dir / "state").string(),   "XDG_RUNTIME_DIR=" + (dir / "run").string(),
        "PATH=/usr/bin:/bin",
    };
    // A sanitizer build's settings reach the program too (its leak suppressions).
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env_text.push_back(std::string(name) + "=" + v);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
      ::dup2(o, 1);
      ::dup2(e, 2);
      if (fsize) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        const rlimit lim{*fsize, *fsize};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }
      if (address_space) {
        const rlimit lim{*address_space, *address_space};
        ::setrlimit(RLIMIT_AS, &lim);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits for a program `spawn` started and collects what it wrote; `usage` gets what it used
  // (its peak resident memory).
  Outcome finish(pid_t pid, rusage* usage = nullptr) const {
    Outcome r;
    int ws = 0;
    rusage used{};
    if (pid < 0 || ::wait4(pid, &ws, 0, &used) != pid) return r;
    if (usage) *usage = used;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    r.out = slurp(root() / ".stdout");
    r.err = slurp(root() / ".stderr");
    return r;
  }

  // Where the program's standard error goes in place of the collected file (a terminal's device);
  // `finish` then collects nothing from it.
  std::filesystem::path stderr_to;

  // "NAME=value" entries added to the program's environment (JACK_DEFAULT_SERVER, PULSE_SERVER).
  std::vector<std::string> extra_env;
  // The program run: the built one, or a copy of it elsewhere.
  std::string program = SORVANE_CLI_PATH;

  // A shell command's standard output (for sox's soxi), run in root().
  std::string shell(const std::string& command) const {
    const std::string full = "cd '" + root().string() + "' && " + command + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(full.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }

  // Any file sox reads, named from root(), as its interleaved 32-bit float samples.
  std::vector<float> sox_f32(const std::string& file) const {
    const std::string raw = file + ".f32";
    shell("sox '" + file + "' -t f32 '" + raw + "'");
    const std::string bytes = slurp(root() / raw);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
};

}  // namespace cli_test
