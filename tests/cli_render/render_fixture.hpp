/*
 * Writes lists of timed MIDI events as files under root(), builds the arguments to render them,
 * and reads the results back. song() does the writing: tune() makes up its events and hands them
 * to it. tune_args() calls tune() in turn, so asking for arguments already puts the input in
 * place. After a run, decode() gives the sound and parts_left() any temporary files still there.
 */
#pragma once
// Small songs written as MIDI files for the render command, and the rendered files read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tessaline-core/midi/to_smf.hpp"
#include "tests/cli/cli_run.hpp"

namespace cli_render_test {

namespace midi = tessaline_core::midi;

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

class RenderTest : public cli_test::CliTest {
 protected:
  std::filesystem::path song(const std::string& name, const std::vector<midi::TakeEvent>& events) const {
    const auto bytes = midi::to_smf(events);
    const auto path = root() / name;
    // The stream is a temporary, so it is closed at the end of this statement and the file is
    // complete before a caller renders it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A few seconds of chords and a tune on two channels, loud enough to level.
  std::filesystem::path tune(const std::string& name = "tune.mid") const {
    std::vector<midi::TakeEvent> ev;
    const std::uint8_t chords[3][3] = {{53, 57, 60}, {55, 58, 62}, {53, 57, 60}};
    for (int c = 0; c < 3; ++c) {
      for (std::uint8_t k : chords[c]) {
        ev.push_back({1.0 * c, 1, midi::NoteOn{k, 80}});
        ev.push_back({1.0 * c + 0.95, 1, midi::NoteOff{k}});
      }
    }
    const std::uint8_t line[6] = {72, 74, 76, 77, 76, 72};
    // The last note runs from 2.5 s to 2.95 s and ends with the third chord.
    for (int i = 0; i < 6; ++i) {
      ev.push_back({0.5 * i, 0, midi::NoteOn{line[i], 100}});
      ev.push_back({0.5 * i + 0.45, 0, midi::NoteOff{line[i]}});
    }
    return song(name, ev);
  }

  std::vector<std::string> tune_args(const std::string& out, std::vector<std::string> extra = {}) const {
    std::vector<std::string> a = {"render", tune().string(), "-o", out, "-p", "Big Band", "--max-tail", "2"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }

  // Any file sox reads, as 32-bit floats.
  Stereo decode(const std::string& file) const {
    const std::vector<float> frames = sox_f32(file);
    Stereo s;
    // Left and right alternate. Comparing i + 2 with the size drops an odd last sample and also
    // holds for an empty file, where size() - 2 would wrap.
    for (std::size_t i = 0; i + 2 <= frames.size(); i += 2) {
      s.left.push_back(frames[i]);
      s.right.push_back(frames[i + 1]);
    }
    return s;
  }

  std::vector<std::string> parts_left() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root()))
      if (e.path().extension() == ".part") out.push_back(e.path().string());
    return out;
  }
};

}  // namespace cli_render_test
