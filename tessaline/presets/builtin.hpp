#pragma once
// The built-in presets: preset file texts carried inside the program, listed with their display
// members and found by a name typed loosely.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaline-core/selections/plain.hpp"

namespace tessaline {

struct BuiltIn {
  std::string name;         // the file's "name"
  std::string description;  // the file's "description"
  std::string family;       // the file's "family"
  std::string_view text;    // the whole file, static
};

// The 39 built-ins in list order. Built once on first use (any thread; later callers wait for
// the first), read-only afterwards.
std::span<const BuiltIn> built_ins();

// A preset text's display members: read from its first lines when they are laid out as the
// built-ins are, else from a full parse (a member missing or not a string gives "").
BuiltIn built_in_from(std::string_view text);

// The string value of a top-level member `key`, read from the text's first 12 lines without
// parsing it: the first line (trimmed) that begins with "key": decides. Absent when no line
// does, or when that line's value is no plain string on the line (a backslash counts as not
// plain).
std::optional<std::string> fast_json_str(std::string_view text, std::string_view key);

// Names are compared in their plain form: alphanumerics only, lower-cased.
using tessaline_core::selections::plain;

// The first built-in whose plain name equals plain(name); null when none.
const BuiltIn* built_in_named(std::string_view name);

}  // namespace tessaline
