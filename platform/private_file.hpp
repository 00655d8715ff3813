#pragma once
// Whole-file reads and replacing writes inside a private folder, safe against planted files:
// symbolic links are never followed, a reader never sees a half-written file. Any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// The content of the regular file `name` in `folder` when it holds exactly `size` bytes; nothing
// when it is missing, a symbolic link, not a regular file, of another size, or unreadable.
std::optional<std::vector<std::byte>> read_exact(const std::filesystem::path& folder,
                                                 std::string_view name, std::size_t size);

// The same for a file of at most `limit` bytes, whatever its size below that.
std::optional<std::vector<std::byte>> read_at_most(const std::filesystem::path& folder,
                                                   std::string_view name, std::size_t limit);

// Writes `bytes` to a fresh temporary file (created exclusively, mode 0600, never through a link)
// and renames it to `name`, replacing what was there (a link at `name` is replaced, its target is
// left alone). False on any failure; the temporary file is removed then.
bool replace_whole(const std::filesystem::path& folder, std::string_view name,
                   std::span<const std::byte> bytes);

}  // namespace platform
