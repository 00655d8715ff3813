#pragma once
// A message as liblo writes it: its oscsend into a file, for the tests that send what another
// implementation of OSC makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/processes.hpp"

namespace sorvane_test {

// Address, type letters, values; the file and oscsend's log go into `folder`.
inline std::vector<std::uint8_t> liblo_bytes(const std::filesystem::path& folder, const std::string& address,
                                             const std::string& types, const std::vector<std::string>& values) {
  const auto file = folder / "message.osc";
  std::filesystem::remove(file);
  std::vector<std::string> argv{"oscsend", "file://" + file.string(), address, types};
  argv.insert(argv.end(), values.begin(), values.end());
  Child c(argv, {}, folder / "oscsend.log");
  EXPECT_EQ(c.wait(), 0) << address;
  std::ifstream f(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace sorvane_test
