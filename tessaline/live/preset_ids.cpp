/*
 * Translates between the forms of a preset identifier by testing its prefix. kept_preset_id turns
 * an index into a name for storing, and list_preset_id turns that name back into the index it has
 * now; the others pick an identifier apart. Only list_preset_id asks the file system.
 */
#include "tessaline/live/preset_ids.hpp"

#include <filesystem>
#include <system_error>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {
namespace {

constexpr std::string_view kSet = "set:";
constexpr std::string_view kFile = "file:";
constexpr std::string_view kBuiltin = "builtin:";

}  // namespace

std::optional<std::size_t> built_in_index(std::string_view rest, std::span<const BuiltIn> list) {
  const auto index = tessaline_core::util::parse_unsigned<std::size_t>(rest);
  // With 3 built-ins, 2 passes and 3 does not; an empty list refuses every number.
  if (!index || *index >= list.size()) return std::nullopt;
  return index;
}

std::string_view preset_path_of(std::string_view id) {
  if (id.starts_with(kFile)) id.remove_prefix(kFile.size());
  return id;
}

std::string kept_preset_id(std::string_view id, std::span<const BuiltIn> list) {
  if (id.starts_with(kSet))
    if (const auto i = built_in_index(id.substr(kSet.size()), list)) return std::string(kSet) + list[*i].name;
  return std::string(id);
}

std::optional<std::string> list_preset_id(std::string_view kept, std::span<const BuiltIn> list) {
  if (kept.starts_with(kBuiltin)) return std::nullopt;
  // Only names are compared, never an index: if Trumpet now stands fifth, "set:Trumpet" becomes
  // "set:4".
  if (kept.starts_with(kSet)) {
    const std::string_view name = kept.substr(kSet.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].name == name) return std::string(kSet) + std::to_string(i);
    return std::nullopt;
  }
  std::error_code ec;
  // With ec, a failed lookup reads as no regular file instead of throwing.
  if (!std::filesystem::is_regular_file(std::filesystem::path(preset_path_of(kept)), ec)) return std::nullopt;
  return std::string(kept);
}

std::string preset_name_of(std::string_view id, std::span<const BuiltIn> list) {
  // Must come before the general "builtin:" test, which matches this identifier too.
  if (id == kDefaultSoundId) return std::string(kDefaultAlias);
  if (id.starts_with(kBuiltin)) return std::string(id.substr(kBuiltin.size()));
  if (id.starts_with(kSet)) {
    const std::string_view rest = id.substr(kSet.size());
    if (const auto i = built_in_index(rest, list)) return list[*i].name;
    return std::string(rest);
  }
  return text::file_stem_text(std::filesystem::path(preset_path_of(id)));
}

}  // namespace tessaline::live
