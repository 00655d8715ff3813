#pragma once
// The user's documents folder as the desktop names it (XDG user directories). Any thread.
#include <filesystem>
#include <optional>

namespace platform {

// XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), with
// "$HOME" expanded. Nothing when the file or the entry is missing, the value is neither absolute
// nor "$HOME/…", or it names the home folder itself (the desktop's way of saying "none").
std::optional<std::filesystem::path> documents_folder();

// $XDG_DATA_HOME when absolute, else $HOME/.local/share; nothing when neither gives a path.
std::optional<std::filesystem::path> data_home();

}  // namespace platform
