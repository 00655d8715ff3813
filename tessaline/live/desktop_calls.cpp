/*
 * Passes the App's requests to the desktop services and puts their outcome on the status line.
 * Work that finishes later comes in two halves: browse_midi_file leaves the chooser with the file
 * transport and take_midi_browse collects its answer, while desktop_call leaves a started call
 * with the background jobs and take_desktop_later collects its failure. The collecting halves do
 * nothing until something has arrived.
 */
#include "tessaline/live/desktop_calls.hpp"

#include <fmt/format.h>

#include "tessaline/live/settings.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {

void browse_midi_file(App& app) {
  if (!app.file_transport().choosing()) {
    std::optional<std::filesystem::path> remembered;
    if (app.session().settings_file()) {
      if (auto folder = setting(*app.session().settings_file(), "midi_folder"); folder && !folder->empty())
        remembered = *folder;
    }
    std::optional<std::filesystem::path> current;
    if (app.file_transport().is_open()) current = app.file_transport().path();
    app.file_transport().choose(app.services().browse_midi(remembered, current));
  }
  app.status_line().tell("Choose a MIDI file in the window that opened.");
}

void take_midi_browse(App& app) {
  auto answer = app.file_transport().take_choice();
  if (!answer) return;
  // The answer is nested: nothing yet, then an error, then an empty choice for a cancel, and only
  // then a path.
  if (!*answer) {
    app.status_line().tell(answer->error());
    return;
  }
  if (!**answer) {
    app.status_line().tell("No file chosen.");
    return;
  }
  const std::filesystem::path chosen = ***answer;
  std::optional<KeptNote> note;
  if (chosen.has_parent_path() && app.session().settings_file())
    note = keep_setting(*app.session().settings_file(), "midi_folder", text::path_text(chosen.parent_path()));
  app.load_file(chosen, false);
  // Said after the load, so that what loading reports does not come after the note about the
  // setting.
  if (note) app.say(note->text);
}

void copy_details(App& app) {
  if (auto copied = app.services().copy(app.details()); !copied) {
    app.status_line().tell(fmt::format("The details could not be copied: {}.", without_full_stops(copied.error())));
    return;
  }
  // Read from the open About box before a new one replaces it; false when no About box is open.
  bool window_flag = false;
  if (const auto* about = app.view().box_as<AboutBox>()) window_flag = about->window_flag;
  app.view().open(AboutBox{.copied = true, .window_flag = window_flag});
}

bool desktop_call(App& app, DesktopAsk ask, std::string_view target, const DesktopWording& now,
                  DesktopWording later) {
  // An empty service becomes an immediate failure, so it is told through `now` like one from the
  // desktop.
  const auto& call = ask == DesktopAsk::Open ? app.services().open : app.services().show_in_folder;
  auto started = call ? call(target)
                      : std::unexpected(std::string(ask == DesktopAsk::Open ? "no desktop to open it with"
                                                                            : "no file manager to show it in"));
  if (!started) {
    app.status_line().tell(now(started.error()));
    return true;
  }
  app.background_jobs().add_desktop_call(DesktopLater{std::move(*started), std::move(later)});
  return false;
}

void take_desktop_later(App& app) {
  if (auto said = app.background_jobs().take_desktop_failure()) app.status_line().tell(std::move(*said));
}

std::string copy_text(App& app, std::string_view text) {
  if (!app.services().copy) return "the clipboard: no window is open to hold it";
  auto done = app.services().copy(text);
  return done ? std::string() : done.error();
}

}  // namespace tessaline::live
