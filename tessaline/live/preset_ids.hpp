#pragma once
// Preset identifiers: the one text that names a preset everywhere in the application (the
// Preset list, the settings file, the companion program's answers, previous and next).
//   "set:<index>"    a built-in preset by its place in built_ins()
//   "file:<path>"    a preset file
//   "builtin:<name>" an engine preset (player_preset); "builtin:default" is the default sound
//   anything else    a file path, as if "file:" stood before it
// The kept form, written to the settings file, names a built-in by its name ("set:Trumpet") so
// that a kept choice survives a change of the built-in order. Free functions without state of
// their own; any thread. The built-in list is a parameter only so that a change of its order can
// be shown; callers take the default.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaline/presets/builtin.hpp"

namespace tessaline::live {

inline constexpr std::string_view kDefaultSoundId = "builtin:default";

// The text after "set:" read as an unsigned machine-word number (one leading "+" allowed, nothing
// else), when it is below the number of built-ins.
std::optional<std::size_t> built_in_index(std::string_view rest, std::span<const BuiltIn> list = built_ins());

// The path a file identifier names: `id` without a leading "file:".
std::string_view preset_path_of(std::string_view id);

// `id` with a valid "set:" index as "set:" + that built-in's name; any other text unchanged.
std::string kept_preset_id(std::string_view id, std::span<const BuiltIn> list = built_ins());

// The identifier a kept one stands for now, or none when its preset is gone: "builtin:" kept
// ones are never listed, "set:" + name finds the first built-in of exactly that name (byte for
// byte, unlike built_in_named's loose match), a file counts while its path names a regular file.
std::optional<std::string> list_preset_id(std::string_view kept, std::span<const BuiltIn> list = built_ins());

// The display name, without opening anything: the built-in's name for a valid "set:" index (the
// text after "set:" otherwise), the engine preset's name for "builtin:" (kDefaultAlias for the
// default sound), a file's stem for the rest.
std::string preset_name_of(std::string_view id, std::span<const BuiltIn> list = built_ins());

}  // namespace tessaline::live
