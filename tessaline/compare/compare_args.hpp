#pragma once
// What a comparison of renders is asked for: the renders to compare and how to play them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::compare {

inline constexpr const char* kDefaultMidiOut = "Midi Through";

struct CompareArgs {
  std::vector<std::filesystem::path> paths;  // files and folders, at least one
  bool no_match = false;                     // play every file at its own level
  bool list = false;                         // print the pieces and versions, no screen
  std::optional<std::string> origin;         // a time, read when the screen starts
  std::string midi_out = kDefaultMidiOut;    // part of a MIDI output port's name
  bool no_midi = false;                      // no "MIDI out" version
};

}  // namespace tessaline::compare
