#include "tessaline/live/desktop_calls.hpp"

#include <fmt/format.h>

#include "tessaline/live/settings.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {

void browse_midi_file(App& app) {
  if (!app.midi_browse) {
    std::optional<std::filesystem::path> remembered;
    if (app.settings) {
      if (auto folder = setting(*app.settings, "midi_folder"); folder && !folder->empty()) remembered = *folder;
    }
    std::optional<std::filesystem::path> current;
    if (app.file) current = app.file->path;
    app.midi_browse = app.services.browse_midi(remembered, current);
  }
  app.status = "Choose a MIDI file in the window that opened.";
}

void take_midi_browse(App& app) {
  if (!app.midi_browse) return;
  auto answer = app.midi_browse->poll();
  if (!answer) return;
  app.midi_browse.reset();
  if (!*answer) {
    app.status = answer->error();
    return;
  }
  if (!**answer) {
    app.status = "No file chosen.";
    return;
  }
  const std::filesystem::path chosen = ***answer;
  std::optional<KeptNote> note;
  if (chosen.has_parent_path() && app.settings)
    note = keep_setting(*app.settings, "midi_folder", text::path_text(chosen.parent_path()));
  app.load_file(chosen, false);
  if (note) app.say(note->text);
}

void copy_details(App& app) {
  if (auto copied = app.services.copy(app.details()); !copied) {
    app.status = fmt::format("The details could not be copied: {}.", without_full_stops(copied.error()));
    return;
  }
  bool window_flag = false;
  if (app.dialog) {
    if (const auto* about = std::get_if<AboutBox>(&*app.dialog)) window_flag = about->window_flag;
  }
  app.dialog = AboutBox{.copied = true, .window_flag = window_flag};
}

namespace {

std::expected<void, std::string> keep_later(App& app, std::expected<desktop::Later, std::string> started) {
  if (!started) return std::unexpected(std::move(started.error()));
  app.desktop_later.push_back(std::move(*started));
  return {};
}

}  // namespace

std::expected<void, std::string> show_in_folder(App& app, std::string_view path) {
  return keep_later(app, app.services.show_in_folder(path));
}

std::expected<void, std::string> open_with_desktop(App& app, std::string_view target) {
  return keep_later(app, app.services.open(target));
}

void take_desktop_later(App& app) {
  std::vector<desktop::Later> waiting;
  for (auto& later : app.desktop_later) {
    auto got = later.try_recv();
    if (std::holds_alternative<tessaline_core::util::ChannelEmpty>(got)) {
      waiting.push_back(std::move(later));
    } else if (auto* text = std::get_if<std::string>(&got)) {
      app.status = std::move(*text);
    }
  }
  app.desktop_later = std::move(waiting);
}

}  // namespace tessaline::live
