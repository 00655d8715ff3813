#pragma once
// Measuring the recordings: each recorded instrument's notes across its record's keys, at a soft,
// a middle and a loud velocity, rendered by FluidSynth (reverb and chorus off) and analysed over
// the steady part of each note.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "measurements.hpp"

namespace wind_spectra {

// The note plan the recordings and our engine's renders share: one note every kNoteEvery
// seconds, held kHold seconds, measured from kSteadyFrom to kSteadyTo seconds after its start.
inline constexpr double kRate = 48000.0;
inline constexpr double kNoteEvery = 2.0, kHold = 1.6, kSteadyFrom = 0.35, kSteadyTo = 1.55;
// Velocities of the soft, middle and loud layers: where the engine plays exactly that layer.
inline constexpr std::array<std::uint8_t, 3> kLayerVelocity = {40, 80, 120};
// Harmonics are measured up to here.
inline constexpr double kTopHz = 20000.0;

struct Recording {
  std::string_view record;  // the spectrum record it measures
  int program;              // General MIDI program, bank 0
  std::string_view preset;  // the preset's name in the SoundFont
};

// The records the SoundFont has recordings for. The others (bass trombone, alto and bass flute,
// E-flat and bass clarinet, contrabassoon, straight-muted trumpet, bagpipe drones) it has not.
inline constexpr Recording kRecordings[] = {
    {"trumpet", 56, "Trumpet"},         {"trombone", 57, "Trombone"},       {"tuba", 58, "Tuba"},
    {"trumpet_harmon", 59, "Harmon Mute Trumpet"}, {"horn", 60, "French Horns"}, {"soprano_sax", 64, "Soprano Sax"},
    {"alto_sax", 65, "Alto Sax"},       {"tenor_sax", 66, "Tenor Sax"},     {"bari_sax", 67, "Baritone Sax"},
    {"oboe", 68, "Oboe"},               {"english_horn", 69, "English Horn"}, {"bassoon", 70, "Bassoon"},
    {"clarinet", 71, "Clarinet"},       {"piccolo", 72, "Piccolo"},         {"flute", 73, "Flute"},
    {"accordion", 21, "Accordion"},     {"harmonica", 22, "Harmonica"},     {"bagpipe", 109, "Bagpipe"},
};

// A key counts as recorded within this many semitones of a sample's own pitch; beyond the
// outermost samples a SoundFont only transposes them.
inline constexpr int kRecordedReach = 3;

// Renders and measures every recording of `soundfont` in `work` (a folder it may fill), telling
// progress on stderr. Needs the fluidsynth program on the PATH.
std::expected<std::vector<MeasuredRow>, std::string> measure_recordings(const std::filesystem::path& soundfont,
                                                                        const std::filesystem::path& work);

// The notes of a plan as (key, velocity) in playing order: every key low..high, each at the
// three layer velocities.
std::vector<std::pair<std::uint8_t, std::uint8_t>> note_plan(int low, int high);

// The nominal pitch of a key, Hz.
double key_hz(int key);

}  // namespace wind_spectra
