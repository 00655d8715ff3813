#pragma once
// Screenshots for a look: printed where they are, and copied into the folder SORVANE_GUI_SHOTS
// names when it is set (the test's own folder goes with the test).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sorvane_test {

inline void keep_shot(const std::filesystem::path& png, const std::string& name) {
  std::printf("screenshot %s\n", png.c_str());
  const char* keep = std::getenv("SORVANE_GUI_SHOTS");
  if (!keep || !*keep) return;
  std::error_code ec;
  std::filesystem::create_directories(keep, ec);
  std::filesystem::copy_file(png, std::filesystem::path(keep) / name, std::filesystem::copy_options::overwrite_existing,
                             ec);
}

}  // namespace sorvane_test
