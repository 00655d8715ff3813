#pragma once
// Per-user folders (XDG base and user directories). Any thread; these touch the filesystem.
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

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), with
// "$HOME" expanded. Nothing when the file or the entry is missing, the value is neither absolute
// nor "$HOME/…", or it names the home folder itself (the desktop's way of saying "none").
std::optional<std::filesystem::path> documents_folder();

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; nothing when neither gives a path.
std::optional<std::filesystem::path> data_home();

// $XDG_CONFIG_HOME when absolute, else $HOME/.config; nothing when neither gives a path.
std::optional<std::filesystem::path> config_folder();

}  // namespace platform
