#pragma once
// The three listings of built-in data: presets, sound parameters, selection lists. Each writes
// to standard output only; text for people, JSON (sorted keys, two-blank indent) for tools.
#include <expected>
#include <string>

namespace tessaline::cli {

struct PresetsArgs {
  bool json = false;
  bool list_json = false;
};
struct ParamsArgs {
  bool json = false;
};
struct SelectionsArgs {
  bool json = false;
};

// The texts the commands print, built whole so that a failure prints nothing.
std::string presets_listing(const PresetsArgs& args);
std::expected<std::string, std::string> params_listing(const ParamsArgs& args);
std::string selections_listing(const SelectionsArgs& args);

}  // namespace tessaline::cli
