#pragma once
// The compare command's options, read into the comparison's record.
#include <expected>
#include <string>
#include <vector>

#include "tessaline/args/parser.hpp"
#include "tessaline/compare/compare_args.hpp"

namespace tessaline::cli {

void add_compare_args(std::vector<args::Arg>& args);
std::expected<compare::CompareArgs, std::string> read_compare_args(const args::Matches& m);

}  // namespace tessaline::cli
