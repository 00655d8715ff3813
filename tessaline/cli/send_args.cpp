/*
 * Declares the send command's options and copies the parsed matches into a SendArgs record. The
 * ids are the only link between the two functions, so a renamed id must change in both. The start
 * time stays text here, and reading stops at the first error.
 */
#include "tessaline/cli/send_args.hpp"

namespace tessaline::cli {

void add_send_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "input", .value_name = "INPUT", .help = "MIDI file", .required = true});
  args.push_back({.id = "port",
                  .long_name = "port",
                  .value_name = "PORT",
                  .help = "MIDI output port (part of its name)",
                  .default_value = "Midi Through"});
  args.push_back({.id = "from",
                  .long_name = "from",
                  .value_name = "FROM",
                  .help = "Start at this time (seconds, or minutes:seconds such as 0:35.8)",
                  .default_value = "0"});
  args.push_back({.id = "list", .long_name = "list", .help = "List the MIDI output ports and exit"});
}

std::expected<SendArgs, std::string> read_send_args(const args::Matches& m) {
  SendArgs a;
  for (const auto& [id, field] : {std::pair{"port", &a.port}, {"from", &a.from}}) {
    auto v = m.need(id);
    if (!v) return std::unexpected(v.error());
    *field = *v;
  }
  auto input = m.need("input");
  if (!input) return std::unexpected(input.error());
  a.input = *input;
  auto list = m.need("list");
  if (!list) return std::unexpected(list.error());
  // An option without a value still comes back as text, so the flag is set by comparing it with
  // "true".
  a.list = *list == "true";
  return a;
}

}  // namespace tessaline::cli
