#pragma once
// What the machine runs, for a report a user pastes into a message: the system's name from
// os-release and the kernel's release. Any thread.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// PRETTY_NAME of an os-release text (one KEY=value a line, the value bare or in single or double
// quotes, with backslash escapes inside double quotes); none when it is missing or empty.
std::optional<std::string> os_release_pretty_name(std::string_view text);

// PRETTY_NAME of the first of `files` that can be read (at most 64 KiB, regular files only).
// The standard places: /etc/os-release, then /usr/lib/os-release.
std::optional<std::string> system_pretty_name(
    std::initializer_list<std::filesystem::path> files = {"/etc/os-release", "/usr/lib/os-release"});

// The kernel's release as uname gives it ("6.1.0-18-amd64"), or none.
std::optional<std::string> kernel_release();

}  // namespace platform
