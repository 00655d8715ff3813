#pragma once
// The few places where the program reaches into the desktop: the user's folders, showing a file
// in the file manager, the clipboard, and opening a file or an address with its usual program.
// Plain calls; every failure comes back as a message for the user. Programs are started from an
// argument array, never through a shell, and waited for on threads of their own.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tessaline-core/util/channel.hpp"

namespace tessaline::desktop {

// What a call that goes on in the background says later: one message when it failed in the
// end, nothing (the channel closes) when it went well. The caller may drop it.
using Later = tessaline_core::util::Receiver<std::string>;

// The user's documents folder (true) or the folder for the program's settings (false).
std::optional<std::filesystem::path> known_folder(bool documents);

// Shows the file or folder at `path` (relative ones against the working folder) in the file
// manager: through the desktop's FileManager1 service on the session bus (dbus-send), else by
// opening the folder it is in with xdg-open. Returns at once; the first failures, an empty path
// or one that is not there, come back now, and the message of the later steps through `Later`.
std::expected<Later, std::string> show_in_folder(std::string_view path);

// Opens a file, a folder or an address with the program the desktop chose for it (xdg-open).
std::expected<Later, std::string> open(std::string_view target);

// Puts the text on the clipboard through the window that holds the clipboard (set_clipboard);
// the window's thread only, as that window's calls are.
std::expected<void, std::string> copy(std::string_view text);

// The clipboard of the window that is open: GLFW's in the stand-alone window, the plug-in's
// editor's own there. Empty: no window, and copy says so.
using Clipboard = std::function<std::expected<void, std::string>(const std::string& text)>;
void set_clipboard(Clipboard clipboard);

// A display is named (DISPLAY or WAYLAND_DISPLAY set and not empty): dialogs can be shown.
bool has_display();

// A path as a file:// address, every byte but letters, digits, "-._~/" written as %XX.
std::string file_uri(const std::filesystem::path& path);

}  // namespace tessaline::desktop
