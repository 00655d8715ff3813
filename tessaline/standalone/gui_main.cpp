/*
 * Runs the window program from its command line to its exit code. The words are parsed first, then
 * the signal handling, the app and the window are set up in that order, and the call stays in the
 * window's run until it ends. Failures are shown through say() and give 2; an exception that gets
 * this far gives 101.
 */
#include "tessaline/standalone/gui_main.hpp"

#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>


#include "platform/fault.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/window/window.hpp"
#include "tessaline/standalone/end_signals.hpp"
#include "tessaline/standalone/geometry.hpp"
#include "tessaline/standalone/home.hpp"
#include "tessaline/standalone/say.hpp"
#include "tessaline/standalone/window_hooks.hpp"
#include "tessaline/standalone/window_cli.hpp"

namespace tessaline {
namespace {

constexpr const char* kCaption = "Sorvane";

// Rounds the placement to whole numbers, so a width of 1096.8 becomes 1097. Without a position the
// option is left unset.
live::gui::WindowOptions window_options() {
  const Placement p = placement(monitor_work_area());
  live::gui::WindowOptions options;
  options.width = static_cast<int>(std::lround(p.width));
  options.height = static_cast<int>(std::lround(p.height));
  if (p.position)
    options.position = std::pair(static_cast<int>(std::lround(p.position->first)),
                                 static_cast<int>(std::lround(p.position->second)));
  options.title = "Sorvane";
  // The icon carried inside the program; the system's own when it does not decode.
  (void)live::gui::with_program_icon(options);
  return options;
}

int start(std::span<char* const> argv, std::string_view build) {
  const std::optional<std::filesystem::path> home_folder = home();
  std::vector<std::string> words;
  // Skips the program's name and stops at a null entry, so a span that includes argv's closing
  // null is fine.
  for (std::size_t i = 1; i < argv.size() && argv[i] != nullptr; ++i) words.emplace_back(argv[i]);
  // Only a start without arguments moves to the home folder; with arguments the working directory
  // stays, so relative paths mean what they meant where they were typed. A failed change is
  // ignored and the program goes on where it is.
  if (home_folder && words.empty()) {
    std::error_code ignored;
    std::filesystem::current_path(*home_folder, ignored);
  }
  const args::CommandDef command = window_command();
  // The name as called, without its folders, for the messages of the parser; the caption stands in
  // when there is none.
  const std::string bin = argv.empty() || argv[0] == nullptr ? std::string(kCaption)
                                                              : std::filesystem::path(argv[0]).filename().string();
  const auto parsed = args::parse(command, words, bin);
  if (!parsed) {
    say(kCaption, parsed.error().text);
    return 2;
  }
  auto cli = read_window_cli(*parsed);
  if (!cli) {
    say(kCaption, args::usage_error(command, {}, bin, cli.error()).text);
    return 2;
  }
  // Before the App: a signal while it starts ends the program through the window all the same.
  EndSignals signals;
  // The live part of the options is moved from here, so `cli` must not be read for it afterwards.
  // Without a home folder the configuration gets an empty path.
  auto app = live::App::create(app_config(std::move(cli->live), home_folder.value_or(std::filesystem::path())));
  if (!app) {
    say(kCaption, app.error());
    return 2;
  }
  (*app)->session().set_version(fmt::format("1.0.0 (build {})", build));
  set_desktop_hooks();
  // Has to come before run(), which takes the app away. If a signal came while the app was being
  // made, this wakes the window at once.
  signals.wake_with((*app)->session().window_wake());
  live::gui::WindowOptions options = window_options();
  // Asks the static count, so the callback holds no reference to `signals`.
  options.ending = [] { return EndSignals::seen(); };
  if (auto ran = live::gui::run(std::move(*app), options); !ran) {
    say(kCaption, fmt::format("the window: {}", ran.error()));
    return 2;
  }
  return 0;
}

}  // namespace

int gui_main(std::span<char* const> argv, std::string_view build) {
  // Called outside the try block, ahead of everything that can report through say().
  windowed();
  // Locals of start() are destroyed before the message is shown, so the earlier signal handlers
  // are back by then.
  try {
    return start(argv, build);
  } catch (const std::exception& e) {
    say("Sorvane stopped", platform::fault_text(std::source_location::current(), e.what()));
  }
  return 101;
}

}  // namespace tessaline
