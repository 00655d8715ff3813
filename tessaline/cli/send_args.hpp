#pragma once
// The send command's options and their record.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"

namespace tessaline::cli {

struct SendArgs {
  std::filesystem::path input;
  std::string port = "Midi Through";
  std::string from = "0";  // read by parse_time when the command runs
  bool list = false;
};

void add_send_args(std::vector<args::Arg>& args);
std::expected<SendArgs, std::string> read_send_args(const args::Matches& m);

}  // namespace tessaline::cli
