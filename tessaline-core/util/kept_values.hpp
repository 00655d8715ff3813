#pragma once
// Measured tables of 64-bit floats kept between runs in the user's cache folder
// ($XDG_CACHE_HOME/sorvane/<subfolder>, private to the user), one file per key text, named by a
// hash of the key and the program's build id. A file holds the key text, a line feed and the
// values (little-endian) and nothing else; it is used only when its key text is the caller's and
// it holds exactly the values asked, all finite, so a name collision, a damaged or a planted file
// only costs a new measurement. Files are written under a fresh name (created exclusively, never
// through a link) and renamed into place. Any thread but the sound thread; setting
// TESSALINE_NO_CACHE (to anything) turns every such cache off.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline_core::util {

struct KeptFile {
  std::filesystem::path folder;
  std::string name;
};

// The file of a key text: 16 lower-case hexadecimal digits of the FNV-1a hash of the key, the
// `unstored` part of the key (what the file's content leaves out) and the build id, then
// `extension` (".levels"). Nothing when the cache is off, the program has no build id or there
// is no cache folder.
std::optional<KeptFile> kept_file(std::string_view subfolder, std::string_view key, std::string_view extension,
                                  std::string_view unstored = {});

// The `count` values of the file when it is whole and valid for `key`.
std::optional<std::vector<double>> read_kept_values(const KeptFile& file, std::string_view key, std::size_t count);

// Writes the key and the values; false on failure (non-finite values are never written).
bool write_kept_values(const KeptFile& file, std::string_view key, std::span<const double> values);

// The caches' way of keeping doubles: 8 little-endian bytes each, appended to `out`.
void append_f64_le(std::vector<std::byte>& out, std::span<const double> values);
// The doubles of `bytes` (its size a multiple of 8) when every one is finite; nothing else (a
// damaged or planted file) is trusted.
std::optional<std::vector<double>> finite_f64_le(std::span<const std::byte> bytes);

}  // namespace tessaline_core::util
