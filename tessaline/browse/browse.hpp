#pragma once
// The system's file and colour dialogs (zenity), each on a short thread of its own and answering
// through its Chooser, polled by the caller once a frame.
#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessaline/browse/chooser.hpp"

namespace tessaline::browse {

// A chooser's identity: the folder it opened last is remembered under it, so each chooser keeps
// its own.
struct Id {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  auto operator<=>(const Id&) const = default;
};

// A file dialog's request.
struct Kind {
  std::optional<std::filesystem::path> folder;  // none: the one this chooser opened last
  Id id;
  std::vector<std::pair<std::string, std::string>> filters;  // (name, "*.mid;*.midi"); the first is chosen
  std::string title;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The window the dialogs are put above (its X window), asked on the caller's thread when a
// dialog opens; set by the window's program. Empty, or none: the dialogs have no owner.
void set_owner(std::function<std::optional<unsigned long>()> window);

// Opens the file dialog; returns at once.
Chooser<std::filesystem::path> open_box(const Kind& kind);
// Opens the colour dialog with `initial` chosen; returns at once.
Chooser<Rgb> colour(Rgb initial);

// zenity's words for a request (after the program's name). Patterns are offered in both letter
// cases ("*.mid" also as "*.MID"), since the dialog tells them apart; "*.*" is every file.
std::vector<std::string> file_words(const Kind& kind, std::optional<unsigned long> owner);
std::vector<std::string> colour_words(Rgb initial, std::optional<unsigned long> owner);
// The colour zenity wrote ("rgb(255,128,0)", "rgba(…)", "#ff8000"), or none.
std::optional<Rgb> read_colour(std::string_view text);

// What a zenity run ended with: the text it wrote, nothing on a cancel, or why it could not
// show itself (a missing display says so on the error output, though the status is a cancel's).
Answer<std::string> zenity_answer(const platform::Output& output);

// The MIDI file chooser: the request for `remembered` (the "midi_folder" setting) and the open
// file, with the song archive at `documents` (the companion's, Brindlewick/midi_archive).
Kind midi_request(const std::optional<std::filesystem::path>& remembered,
                  const std::optional<std::filesystem::path>& current,
                  const std::optional<std::filesystem::path>& documents);
// midi_request with the user's documents folder, then open_box.
Chooser<std::filesystem::path> midi_file(const std::optional<std::filesystem::path>& remembered,
                                         const std::optional<std::filesystem::path>& current);

// The newest numbered folder inside `folder` (names that are whole numbers of 32 bits, "+"
// allowed; the last listed among equal numbers), or none.
std::optional<std::filesystem::path> newest_songs(const std::filesystem::path& folder);

}  // namespace tessaline::browse
