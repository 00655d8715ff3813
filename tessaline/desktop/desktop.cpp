/*
 * Reaches the desktop through command line tools, and the clipboard through a function that a
 * window registers. show_in_folder() and open() return without waiting for the tool to finish; the
 * Later they give is the receiving end of a channel that gets a message only on failure. copy()
 * works once set_clipboard() has stored a function, the one piece of state shared here, guarded by
 * a mutex.
 */
#include "tessaline/desktop/desktop.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "platform/folders.hpp"
#include "platform/spawn.hpp"

namespace tessaline::desktop {
namespace {

namespace util = tessaline_core::util;

std::mutex clipboard_lock;
Clipboard& clipboard() {
  static Clipboard held;
  return held;
}

// The last line a tool wrote to its error output, or how it ended.
std::string tool_reason(const platform::Output& o) {
  // Trailing line ends go first, or the last line would be empty: "a\nb\n" gives "b". The signal
  // or exit status is used only when nothing was written.
  std::string err = o.err;
  while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
  if (const auto cut = err.rfind('\n'); cut != std::string::npos) err.erase(0, cut + 1);
  if (!err.empty()) return err;
  if (o.ended.signal != 0) return fmt::format("ended by signal {}", o.ended.signal);
  return fmt::format("ended with status {}", o.ended.status);
}

// Runs a tool to its end; nothing when it did what it was asked, else the reason.
std::optional<std::string> run_tool(const std::vector<std::string>& argv) {
  // Blocks until the tool ends, which is why show_in_background() runs on its own thread.
  auto child = platform::start(argv, true);
  if (!child) return child.error();
  const auto out = (*child)->wait();
  if (!out) return argv[0] + ": " + out.error();
  if (out->ended.ok()) return std::nullopt;
  return argv[0] + ": " + tool_reason(*out);
}

void show_in_background(util::Sender<std::string> later, std::filesystem::path path) {
  // --print-reply makes dbus-send wait for the answer, here up to 10 seconds, so that a refused
  // call shows in its exit status and the fallback can run.
  const std::vector<std::string> bus = {"dbus-send", "--session", "--print-reply", "--reply-timeout=10000",
                                        "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1.ShowItems", "array:string:" + file_uri(path),
                                        "string:"};
  const auto shown = run_tool(bus);
  if (!shown) return;
  std::fprintf(stderr, "Show in folder: %s; with xdg-open of the folder instead\n", shown->c_str());
  // The folder is passed, not the file, which xdg-open would open in an application.
  const auto opened = run_tool({"xdg-open", path.parent_path().string()});
  if (!opened) return;
  // Reached only when both tools failed, so the message carries both reasons.
  later.send(fmt::format("{} could not be shown in the file manager: {}; {}", path.string(), *shown, *opened));
}

}  // namespace

std::optional<std::filesystem::path> known_folder(bool documents) {
  return documents ? platform::documents_folder() : platform::config_folder();
}

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as absent.
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file://";
  for (const char c : path.native()) {
    // A plain char may be negative; as an unsigned byte, 0xE9 becomes "%E9".
    const auto b = static_cast<unsigned char>(c);
    // The slash stays, as it separates the parts of the path. A space becomes "%20" and a percent
    // sign "%25".
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || b == '/';
    if (plain) {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", b);
    }
  }
  return uri;
}

std::expected<Later, std::string> show_in_folder(std::string_view text) {
  const std::filesystem::path given{std::string(text)};
  std::error_code ec;
  // A file URI needs an absolute path, and the file manager may have another working folder.
  const std::filesystem::path path = std::filesystem::absolute(given, ec);
  // An empty text is refused even if absolute() reports no error, and then gets "invalid argument"
  // as its reason.
  if (ec || text.empty()) {
    const std::string why = ec ? ec.message() : std::make_error_code(std::errc::invalid_argument).message();
    return std::unexpected(fmt::format("{}: {}", text, why));
  }
  if (!std::filesystem::exists(path, ec)) return std::unexpected(fmt::format("{} isn't there any more.", path.string()));
  auto [sender, receiver] = util::channel<std::string>();
  // The detached thread outlives this call, so it owns the sender and a copy of the path.
  std::thread(platform::guarded([sender = std::move(sender), path]() mutable {
    show_in_background(std::move(sender), path);
  })).detach();
  // A structured binding is not moved implicitly on return, hence the std::move.
  return std::move(receiver);
}

std::expected<Later, std::string> open(std::string_view target) {
  auto [sender, receiver] = util::channel<std::string>();
  const std::vector<std::string> argv = {"xdg-open", std::string(target)};
  // Copies of the callback share one sender, and a callback that isn't mutable can still send
  // through the pointer.
  auto shared = std::make_shared<util::Sender<std::string>>(std::move(sender));
  // This can run after open() has returned, when the text behind `target` may be gone, so it holds
  // a string of its own.
  auto started = platform::start_detached(argv, [shared, what = std::string(target)](const platform::Ended& e) {
    if (!e.ok()) shared->send(fmt::format("the desktop could not open {}", what));
  });
  if (!started) return std::unexpected(fmt::format("the desktop could not open {}: {}", target, started.error()));
  return std::move(receiver);
}

std::expected<void, std::string> copy(std::string_view text) {
  Clipboard held;
  {
    std::lock_guard g(clipboard_lock);
    // Copied under the lock but called after its release, so a slow clipboard does not block
    // set_clipboard(), and a function that calls set_clipboard() itself does not deadlock. A
    // function just replaced may still be called once.
    held = clipboard();
  }
  if (!held) return std::unexpected("the clipboard: no window is open to hold it");
  if (auto done = held(std::string(text)); !done) return std::unexpected("the clipboard: " + done.error());
  return {};
}

void set_clipboard(Clipboard c) {
  std::lock_guard g(clipboard_lock);
  // Storing an empty function withdraws the clipboard, and copy() then reports that no window is
  // open.
  clipboard() = std::move(c);
}

}  // namespace tessaline::desktop
