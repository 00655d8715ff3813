/*
 * Reads the system's display name out of os-release text and the kernel's release from uname.
 * system_pretty_name passes the bytes of the first file it can read to os_release_pretty_name,
 * which goes through them line by line and has unquoted strip the value. A failed read or an empty
 * value ends as nullopt, never as an empty string.
 */
#include "platform/system_name.hpp"

#include <sys/utsname.h>

#include "platform/file_io.hpp"

namespace platform {

namespace {

// The value after '=' as the shell would read it in the forms os-release allows.
std::string unquoted(std::string_view v) {
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') return std::string(v.substr(1, v.size() - 2));
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
  v = v.substr(1, v.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A backslash is dropped only before a double quote, a backslash, a dollar sign or a
    // backquote: a\$b gives a$b, but a\nb keeps its backslash.
    const bool escape = v[i] == '\\' && i + 1 < v.size() && std::string_view("\"\\$`").find(v[i + 1]) != std::string_view::npos;
    if (escape) ++i;
    out += v[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> os_release_pretty_name(std::string_view text) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    constexpr std::string_view kKey = "PRETTY_NAME=";
    // A later assignment wins, as it would in the shell.
    if (line.starts_with(kKey)) found = unquoted(line.substr(kKey.size()));
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::optional<std::string> system_pretty_name(std::initializer_list<std::filesystem::path> files) {
  for (const auto& f : files) {
    const auto bytes = read_regular(f, 64 * 1024);
    if (!bytes) continue;
    // The first readable file settles the answer, even when it holds no name; later ones are not
    // tried.
    return os_release_pretty_name(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  }
  return std::nullopt;
}

std::optional<std::string> kernel_release() {
  utsname u{};
  if (::uname(&u) != 0 || u.release[0] == '\0') return std::nullopt;
  return std::string(u.release);
}

}  // namespace platform
