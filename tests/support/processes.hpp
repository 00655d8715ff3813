#pragma once
// Real sound servers and their tools for the live tests: a JACK server on the dummy driver (each
// with a name of its own, so that tests can run side by side), a headless PulseAudio with a null
// sink, and helper programs (jack_midiseq, jack_rec, ...) run in the background. Each is stopped
// by its own process id when its object goes.
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorvane_test {

// A program started in the background with extra environment entries; stopped (SIGTERM, then
// SIGKILL) and reaped when dropped, or waited for with `wait`.
class Child {
 public:
  // With `ends_with_test` the program is killed when the thread that started it ends, so a test
  // that crashes or is killed for its time leaves no server behind. Only for programs started on
  // a thread that lives as long as they do.
  Child(std::vector<std::string> argv, const std::vector<std::string>& env, const std::filesystem::path& log,
        bool ends_with_test = false) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (ends_with_test && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(127);
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void signal(int sig) const {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Whether it has ended by itself (then it is reaped).
  bool ended() {
    if (pid_ <= 0) return true;
    int ws = 0;
    if (::waitpid(pid_, &ws, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  // Waits for the program to end by itself; its exit status, or -1.
  int wait() {
    if (pid_ <= 0) return -1;
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
    pid_ = -1;
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  void stop() { stop_with(SIGTERM); }
  // Sends `sig`, then SIGKILL after `patience`, and reaps it.
  void stop_with(int sig, std::chrono::milliseconds patience = std::chrono::seconds(2)) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    for (long i = 0; i < patience.count() / 10; ++i) {
      int ws = 0;
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

inline std::string unique_name(const char* what) {
  static std::atomic<int> n{0};
  return std::string(what) + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

// A JACK tool's command line with a deadline of its own, and the same as the start of a shell
// line: jack_wait's own limit and jack_lsp have both hung for minutes on a server that stopped
// answering (a killed run's orphan), holding every other JACK test's turn meanwhile. Generous:
// a slow server has taken over 10 s to let a client in, and a client killed half-way in can
// leave a synchronous server waiting on it until its driver stops.
inline std::vector<std::string> with_deadline(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"timeout", "-k", "5", "60"});
  return argv;
}
inline constexpr std::string_view kToolDeadline = "timeout -k 5 60 ";

// Held for the life of a JACK test: JACK clients name their sockets without the server's name, so
// same-named clients (jack_wait, jack_lsp, our own) on two servers at once break each other. The
// descriptor is not inherited: a server or program outliving its test would hold the turn forever.
class JackTurn {
 public:
  // Not inherited by the programs a test starts, and not waited for forever: a holder that hangs
  // (another checkout's run) costs eight minutes, then the test goes on at its own risk. Less
  // than that is not enough: a parallel run queues every JACK test of the run behind the turn,
  // and one that went on early met a server of its name still running.
  JackTurn() : fd_(::open("/tmp/sorvane-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    for (int i = 0; fd_ >= 0 && i < 4800; ++i) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~JackTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  JackTurn(const JackTurn&) = delete;
  JackTurn& operator=(const JackTurn&) = delete;

 private:
  int fd_;
};

// jackd --no-realtime -d dummy -r 48000 -p <period>, under a name of its own, one at a time.
// Synchronous (-S) unless asked otherwise: such a server waits for a late client instead of
// dropping its cycle (and the MIDI written in it), which a server without real-time priority on a
// loaded machine otherwise does. A test that checks every event, or their times at a port, reads
// the server's xruns over its check through an XrunSpan (xrun_span.hpp).
class JackServer {
 public:
  enum class Mode { Synchronous, Asynchronous };
  explicit JackServer(const std::filesystem::path& dir, unsigned period = 128, Mode mode = Mode::Synchronous)
      : dir_(dir), period_(period), mode_(mode) {
    // A few names, each taken again by the next test: a server that died without a clean stop
    // keeps its place in JACK's machine-wide table of eight servers, and only a server of the
    // same name frees it. The turn makes one test at a time the rule; a name still held by a
    // live server (a test that overran its turn, an orphan) is passed over.
    for (int k = 0; k < 4 && !ready_; ++k) {
      name_ = "sorvane-test-" + std::to_string(k);
      env_ = {"JACK_DEFAULT_SERVER=" + name_, "JACK_NO_AUDIO_RESERVATION=1"};
      std::filesystem::remove(log_path());
      server_ = std::make_unique<Child>(arguments(name_, period, mode), env_, log_path());
      ready_ = answers();
      // A server of that name that another test still runs answers too, while ours gives up.
      if (ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ready_ = ready_ && !server_->ended();
      if (!ready_ && log().find("Too many servers") != std::string::npos) break;
    }
  }
  // Stopped cleanly, however long a loaded machine takes: a server killed for being slow keeps
  // its place in JACK's table (see `kill`).
  ~JackServer() {
    if (killed_) (void)revive();
    if (server_) server_->stop_with(SIGTERM, std::chrono::seconds(20));
  }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;
  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  std::string log() const {
    std::ifstream f(log_path());
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // How often the server has found a client late for its cycle so far (its log's XRun lines).
  std::size_t xruns() const {
    const std::string text = log();
    std::size_t n = 0;
    for (auto at = text.find("XRun"); at != std::string::npos; at = text.find("XRun", at + 1)) ++n;
    return n;
  }
  // Ends the server at once, as a crash would. A server killed so keeps its place in JACK's
  // machine-wide table of eight servers, which only a server of the same name frees: unless the
  // test revives it, one is started and stopped cleanly when this object goes, so that later
  // tests can still start theirs. Not at once: the clients of the dead server would meet it.
  void kill() {
    server_->stop_with(SIGKILL);
    killed_ = true;
  }
  // Stops the server where it is (SIGSTOP): it still takes connections and answers nothing.
  void freeze() { server_->signal(SIGSTOP); }
  void thaw() { server_->signal(SIGCONT); }
  // A server of the same name started again after `kill` (its log goes on in the same file);
  // whether it answers.
  bool revive() {
    killed_ = false;
    server_ = std::make_unique<Child>(arguments(name_, period_, mode_), env_, dir_ / ("jackd-again-" + name_ + ".log"));
    return answers();
  }
  // The environment entries that point JACK clients at this server.
  const std::vector<std::string>& env() const { return env_; }
  // Points the JACK clients this process opens from now on at this server (without real-time
  // priority); forget_in_this_process undoes it.
  void use_in_this_process() const {
    for (const auto& e : env_) {
      const auto eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    ::setenv("TESSALINE_NO_REALTIME", "1", 1);
  }
  static void forget_in_this_process() {
    for (const char* name : {"JACK_DEFAULT_SERVER", "JACK_NO_AUDIO_RESERVATION", "TESSALINE_NO_REALTIME"}) ::unsetenv(name);
  }
  // The ports of the clients other than the server's own, as jack_lsp lists them now.
  std::vector<std::string> client_ports() const {
    const auto log = dir_ / ("jack_lsp-" + name_ + ".log");
    Child lsp(with_deadline({"jack_lsp"}), env_, log);
    (void)lsp.wait();
    std::ifstream f(log);
    std::vector<std::string> ports;
    for (std::string line; std::getline(f, line);) {
      if (!line.starts_with("system:") && line.find(':') != std::string::npos) ports.push_back(line);
    }
    return ports;
  }

 private:
  std::filesystem::path log_path() const { return dir_ / ("jackd-" + name_ + ".log"); }
  // jack_wait gives up at once while the server is still coming up: ask again for a while (not
  // once the server has given up).
  bool answers() const {
    for (int i = 0; i < 20 && !server_->ended(); ++i) {
      Child wait(with_deadline({"jack_wait", "-w", "-t", "1"}), env_, dir_ / ("jack_wait-" + name_ + ".log"));
      if (wait.wait() == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }
  static std::vector<std::string> arguments(const std::string& name, unsigned period, Mode mode) {
    std::vector<std::string> a = {"jackd", "--no-realtime", "-t", "10000", "-n", name};
    if (mode == Mode::Synchronous) a.push_back("-S");
    for (const char* d : {"-d", "dummy", "-r", "48000", "-p"}) a.emplace_back(d);
    a.push_back(std::to_string(period));
    return a;
  }
  JackTurn turn_;  // first: released last, after the server has stopped
  std::filesystem::path dir_;
  unsigned period_;
  Mode mode_;
  std::string name_;
  std::vector<std::string> env_;
  std::unique_ptr<Child> server_;
  bool ready_ = false;
  bool killed_ = false;  // by `kill`, and not revived since
};

// A headless PulseAudio server with a null sink at 48 kHz, on a socket of its own in `dir`.
class PulseServer {
 public:
  explicit PulseServer(const std::filesystem::path& dir)
      : socket_(dir / "pulse-native"),
        env_{"PULSE_SERVER=unix:" + socket_.string()},
        server_({"pulseaudio", "--exit-idle-time=-1", "-n", "--daemonize=no", "--use-pid-file=no",
                 "--load=module-null-sink sink_name=test rate=48000",
                 "--load=module-native-protocol-unix socket=" + socket_.string()},
                {"HOME=" + (dir / "home").string(), "XDG_RUNTIME_DIR=" + dir.string()}, dir / "pulseaudio.log") {
    for (int i = 0; i < 500 && !std::filesystem::exists(socket_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready_ = std::filesystem::exists(socket_);
  }
  bool ready() const { return ready_; }
  // The environment entry that points clients at this server.
  const std::vector<std::string>& env() const { return env_; }

 private:
  std::filesystem::path socket_;
  std::vector<std::string> env_;
  Child server_;
  bool ready_ = false;
};

}  // namespace sorvane_test
