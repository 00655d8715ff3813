// The boxes' desktop calls, through the App's desktop services: a failure that comes later reaches
// the status line in the box's own words (the file named), through the App's background results,
// forwarded by a thread that only waits on the desktop's answer.
#include "tessaline/live/gui/desktop_calls.hpp"

#include <thread>

#include "platform/fault.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live::gui {
namespace {

namespace util = tessaline_core::util;
using Said = std::expected<std::string, std::string>;

bool answered(App& app, std::expected<desktop::Later, std::string> started, const Wording& say) {
  if (!started) {
    app.status = say(started.error());
    return true;
  }
  auto [sender, receiver] = util::channel<Said>();
  app.background_jobs.push_back(std::move(receiver));
  // Detached: the desktop's helper may wait on the opened program for as long as it runs, and
  // the program's end must not wait for it. It holds only the two channels.
  std::thread(platform::guarded([later = std::move(*started), sender = std::move(sender), say]() mutable {
    if (auto failed = later.recv()) sender.send(Said(say(*failed)));
  })).detach();
  return false;
}

}  // namespace

bool open_target(App& app, std::string_view target, const Wording& say) {
  if (!app.services.open) return answered(app, std::unexpected(std::string("no desktop to open it with")), say);
  return answered(app, app.services.open(target), say);
}

bool show_target(App& app, const std::filesystem::path& path, const Wording& say) {
  if (!app.services.show_in_folder)
    return answered(app, std::unexpected(std::string("no file manager to show it in")), say);
  return answered(app, app.services.show_in_folder(text::path_text(path)), say);
}

std::string copy_text(App& app, std::string_view text) {
  if (!app.services.copy) return "the clipboard: no window is open to hold it";
  auto done = app.services.copy(text);
  return done ? std::string() : done.error();
}

}  // namespace tessaline::live::gui
