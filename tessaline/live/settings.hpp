#pragma once
// The settings file: the musician's kept choices, one JSON object of string members (and the
// number "version"), read and written one key at a time. Any thread: each write reads the whole
// file again, the writes of every process go one at a time, and the rename of write_whole keeps
// the file whole for every reader.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::live {

// Settings files larger than this are not read, and never overwritten.
inline constexpr std::size_t kSettingsLimit = std::size_t{1} << 20;

// The settings file to use: `given` (the --settings option) when there is one, else
// $XDG_CONFIG_HOME/sorvane/settings.json (else ~/.config/sorvane/settings.json); none when no
// configuration folder is known.
std::optional<std::filesystem::path> settings_path(const std::optional<std::filesystem::path>& given);

// The string value of `key`: none when the file is missing or unreadable, is not a JSON object,
// or the member is absent, not a string, or empty.
std::optional<std::string> setting(const std::filesystem::path& path, std::string_view key);

// Stores `value` as the string of `key`, keeping every other member as it was, with "version" 1
// unless it holds a positive whole number. Members are written in byte order of their names, two
// blanks of indent, no line feed at the end. A file that exists but cannot be read (not a regular
// file, larger than kSettingsLimit, a read error) is left alone; one that reads but is not UTF-8,
// JSON or an object has its bytes copied to "<path>.bak" (replaced only when it is a plain file)
// first and is then replaced by a fresh object. Only a regular file that is not read-only is
// replaced; a link is written through. Failures print "settings {path}: {reason}" on standard
// error and change nothing. The read, change and rename are ordered against other processes by
// a lock on the file's folder. Gives the status line's sentence when the file was started
// afresh or the value could not be kept.
struct KeptNote {
  enum class Kind { reset, not_kept };
  Kind kind = Kind::not_kept;
  std::string text;
};
std::optional<KeptNote> keep_setting(const std::filesystem::path& path, std::string_view key, std::string_view value);

}  // namespace tessaline::live
