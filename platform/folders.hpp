#pragma once
// Per-user folders of the program (XDG base directories). Any thread; these touch the filesystem.
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The program's cache folder $XDG_CACHE_HOME/sorvane (XDG_CACHE_HOME counts only when absolute,
// as the XDG rules say), else $HOME/.cache/sorvane, or the folder `subfolder` inside it when one
// is named (a plain name, no "/"). Missing folders are created with mode 0700. Nothing when
// neither variable gives an absolute path, a folder cannot be made, or the program's folder or
// the subfolder is a symbolic link or not a directory of this user. Both are set to mode 0700 when
// others could read or write them: a cache that others can plant files in would be read back.
std::optional<std::filesystem::path> user_cache_folder(std::string_view subfolder = {});

}  // namespace platform
