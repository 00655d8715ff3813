/*
 * Puts the live options under the program's own name, description and version, and reads them back
 * from the matches. add_window_args is separate from window_command, so it can also fill a command
 * made elsewhere.
 */
#include "tessaline/standalone/window_cli.hpp"

namespace tessaline {

void add_window_args(args::CommandDef& command) {
  add_live_args(command.args);
  command.about = kWindowAbout;
  command.version = kWindowVersion;
}

args::CommandDef window_command() {
  args::CommandDef command{.name = "Sorvane"};
  add_window_args(command);
  return command;
}

std::expected<WindowCli, std::string> read_window_cli(const args::Matches& matches) {
  auto live = read_live_args(matches);
  if (!live) return std::unexpected(live.error());
  return WindowCli{.live = std::move(*live)};
}

}  // namespace tessaline
