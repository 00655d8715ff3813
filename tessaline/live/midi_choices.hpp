#pragma once
// The search for the MIDI files the "Open MIDI file" box lists. Any thread; it reads the file
// system.
#include <filesystem>
#include <utility>
#include <vector>

namespace tessaline::live::midi_choices {

using Found = std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>>;

// Appends (last change, path) of every file whose extension is exactly "mid" in `folder` and, up
// to three levels below it, its sub-folders; links to folders are not followed. A folder or entry
// that cannot be read adds nothing (an entry whose time cannot be read gets the oldest time).
// `depth` is 0 for the folder itself.
void walk(const std::filesystem::path& folder, Found& found, int depth = 0);

}  // namespace tessaline::live::midi_choices
