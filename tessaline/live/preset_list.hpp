#pragma once
// The rows of the Preset list, the flat order that previous and next walk, the step itself and
// the jump to a row by its first letter. Built from the built-in list and the presets folder at
// every call: presets saved, deleted or changed outside the program show at the next one.
// Window's thread (they read the file system). The built-in list is a parameter only so that other
// families can be shown; callers take the default.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline/presets/builtin.hpp"

namespace tessaline::live {

// (identifier, label). A heading's identifier begins with "heading:" and is never chosen; a
// label's text before its first tab is the preset's name, the rest its explanation.
using PresetRow = std::pair<std::string, std::string>;
// (identifier, name), the same identifiers without headings.
using PresetEntry = std::pair<std::string, std::string>;

inline constexpr std::string_view kHeadingPrefix = "heading:";

// A heading for each change of family among the built-ins (none before a first built-in without
// one), then "Your presets" and the saved presets when there are any, each labelled with its
// layer count when it is layered. Each saved file is read and parsed once.
std::vector<PresetRow> preset_rows(const std::filesystem::path& home, std::span<const BuiltIn> list = built_ins());

// Every built-in as ("set:<index>", name), then every saved preset as ("file:<path>", stem).
std::vector<PresetEntry> preset_entries(const std::filesystem::path& home, std::span<const BuiltIn> list = built_ins());

// The preset one step from the current one, none past either end (no wrap). The current one is
// found by `last` (the identifier and name last opened or saved) while its name is still the one
// shown, else by the name shown; when neither finds it, forward gives the first and backward the
// last entry.
std::optional<std::string> preset_step(std::span<const PresetEntry> order, bool forward,
                                       const std::optional<std::pair<std::string, std::string>>& last,
                                       std::string_view shown_name);

// The row a typed letter jumps to: the next row after `selected`, wrapping round and the selected
// row last, that is no heading and whose label, without leading "(•) " and "( )" marks, begins
// with the letter in either case. None when no row does.
std::optional<std::size_t> row_by_letter(std::span<const PresetRow> rows, std::size_t selected, char32_t letter);

}  // namespace tessaline::live
