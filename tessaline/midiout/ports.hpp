#pragma once
// MIDI output ports: their names, and opening one by (part of) its name under the connection
// name "tessaline-out". The open port is a `player::Port`, as MIDI through and key takes use it.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/player/port.hpp"

namespace tessaline::midiout {

// The names of the output ports, in the system's order. Opens none. Allocates.
std::vector<std::string> ports();

struct Connection {
  std::unique_ptr<player::Port> port;
  std::string name;  // the port's full name
};

// The port whose name equals `text` ignoring case, else the first whose name contains it.
// Errors: "no MIDI output port matching '{text}' (there are: {names})" or "... (this machine has
// none)", "cannot open MIDI output '{name}': {reason}". The caller's thread; allocates.
std::expected<Connection, std::string> connect(std::string_view text);
// The same choice over a given list of names: the index, or none.
std::optional<std::size_t> choose(std::span<const std::string> names, std::string_view text);

}  // namespace tessaline::midiout
