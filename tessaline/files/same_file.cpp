#include "tessaline/files/same_file.hpp"

#include <sys/stat.h>

namespace tessaline {

bool is_same_file(const std::filesystem::path& input, const std::filesystem::path& output) {
  struct stat in {}, out {};
  return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev &&
         out.st_ino == in.st_ino;
}

bool same_place(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Absolute first: a relative path with no existing part would stay relative.
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  return !ea && !eb && ca == cb;
}

}  // namespace tessaline
