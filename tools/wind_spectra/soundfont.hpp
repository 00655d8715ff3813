#pragma once
// What a SoundFont 2 (or 3) file says about one preset's recordings: the keys at which its
// samples were recorded. Only the preset and instrument header chunks are read, never the audio.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace wind_spectra {

// The root keys (the recorded pitches) of every sample the preset bank:program plays, sorted and
// without repeats. Errors name the file and what is wrong with it.
std::expected<std::vector<int>, std::string> sample_roots(const std::filesystem::path& file, int bank, int program);

}  // namespace wind_spectra
