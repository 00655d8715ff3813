#pragma once
// The rules that turn names into the names of written files: a preset's file stem, one safe word
// of a take's or render's file name, and the next free number in a folder. Any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessaline::live {

// The stem (no ".json") a preset of this name is saved under: control characters and
// \ / : * ? " < > | dropped, trailing dots and blanks removed, white space trimmed, and a device
// name Windows reserves (CON, PRN, AUX, NUL, COM0-9, LPT0-9, any case) given " preset" so that
// the file also opens where such names cannot be files. Empty only for a name without letters
// or digits, which the Save box does not pass.
std::string preset_file_name(std::string_view name);

// `name` as one word: blanks become "_", letters and digits of any script, "-" and "_" stay,
// everything else goes; "untitled" when nothing is left.
std::string file_word(std::string_view name);

// One more than the largest n among the entries of `folder` whose file stem (the name without
// its last extension) is `prefix` followed by n, an unsigned 32-bit decimal (one leading "+"
// allowed); 1 when there is none or the folder cannot be listed. The largest number stays itself
// rather than wrap to 0.
std::uint32_t numbered(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace tessaline::live
