#pragma once
// The command line of sorvane-cli: its ten commands with their options, and the record that a
// parsed command line becomes.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tessaline/cli/compare_args.hpp"
#include "tessaline/cli/listings.hpp"
#include "tessaline/args/parser.hpp"
#include "tessaline/cli/play_args.hpp"
#include "tessaline/cli/render_args.hpp"
#include "tessaline/cli/room.hpp"
#include "tessaline/cli/send_args.hpp"
#include "tessaline/cli/video_args.hpp"

namespace tessaline::cli {

struct LoudnessArgs {
  std::vector<std::filesystem::path> files;
  std::optional<double> to;  // LUFS
  bool json = false;
};

// One alternative per command, in the order of the help's list.
using Command = std::variant<RenderArgs, video_ask::VideoArgs, PlayArgs, compare::CompareArgs, SendArgs, RoomArgs,
                             PresetsArgs, ParamsArgs, LoudnessArgs, SelectionsArgs>;

struct Cli {
  Command command;
};

inline constexpr std::string_view kProgramName = "sorvane-cli";
inline constexpr std::string_view kAbout = "Piano renderer: MIDI in, audio out (offline render or live streaming)";

// `version` is the whole version text, "1.0.0 (build <hash>)".
args::CommandDef cli_definition(std::string_view version);

// The parsed words as a command record; the error is a message for the parser's error form.
std::expected<Cli, std::string> to_cli(const args::Matches& m);

}  // namespace tessaline::cli
