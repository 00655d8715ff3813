/*
 * Finds the preset files under a home folder and either turns one into layers or only counts its
 * layers. Both readers go through preset_bytes, so the size limit holds for each, and as_text then
 * views the bytes without copying them. Failures come back as values: a text for the caller that
 * wants layers, nullopt for the one that wants the count.
 */
#include "tessaline/live/preset_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/file_io.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {
namespace {

namespace fs = std::filesystem;

std::expected<std::vector<std::byte>, std::string> preset_bytes(const fs::path& path) {
  const auto bytes = platform::read_regular(path, kPresetFileLimit);
  if (bytes) return *bytes;
  return std::unexpected(platform::regular_read_text(bytes.error(), errno, kPresetFileLimit));
}

// The view borrows the vector's memory, so the bytes must outlive it.
std::string_view as_text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

fs::path presets_folder(const fs::path& home) { return home / "presets"; }

fs::path deleted_presets_folder(const fs::path& home) { return presets_folder(home) / "deleted"; }

std::vector<fs::path> preset_files(const fs::path& home) {
  // (file name, path): one folder, so the file names decide, byte for byte. Taken once for the
  // sort, which would otherwise split two paths at every comparison.
  std::vector<std::pair<std::string, fs::path>> named;
  std::error_code ec;
  fs::directory_iterator it(presets_folder(home), ec);
  // A failed increment sets ec and ends the walk; the names gathered before it are still returned.
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    fs::path name = it->path().filename();
    // The extension is the text after the last dot; ".json" alone has none.
    if (name.extension() != ".json") continue;
    // An error code of its own: an entry whose type cannot be read is skipped without setting ec,
    // which would end the loop.
    std::error_code type_ec;
    if (it->is_directory(type_ec) || type_ec) continue;
    named.emplace_back(std::move(name).native(), it->path());
  }
  std::ranges::sort(named, {}, &std::pair<std::string, fs::path>::first);
  std::vector<fs::path> files;
  files.reserve(named.size());
  for (auto& n : named) files.push_back(std::move(n.second));
  return files;
}

std::expected<PresetLayers, std::string> read_preset_file(const fs::path& path) {
  const auto bytes = preset_bytes(path);
  if (!bytes) return std::unexpected(fmt::format("cannot read preset file {}: {}", text::path_text(path), bytes.error()));
  return preset_layers(as_text(*bytes), fmt::format("preset file {}", text::path_text(path)), "default");
}

std::optional<std::size_t> layers_in(const fs::path& path) {
  const auto bytes = preset_bytes(path);
  if (!bytes) return std::nullopt;
  // With exceptions off, broken JSON gives a discarded value, which is no object and so leaves by
  // the next test.
  const auto value = nlohmann::json::parse(as_text(*bytes), nullptr, false);
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("layers");
  if (it == value.end() || !it->is_array()) return std::nullopt;
  return it->size();
}

}  // namespace tessaline::live
