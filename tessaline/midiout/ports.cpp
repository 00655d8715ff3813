/*
 * Finds a MIDI output by name and wraps the platform's output as a `player::Port`. `connect` reads
 * the port list once, lets `choose` pick an index in it, and uses that same index both to open the
 * port and to name it in the result or the error.
 */
#include "tessaline/midiout/ports.hpp"

#include <fmt/format.h>

#include "platform/midi_out.hpp"
#include "tessaline-core/util/ascii.hpp"

namespace tessaline::midiout {

namespace {

class OutputPort final : public player::Port {
 public:
  explicit OutputPort(std::unique_ptr<platform::midi::Output> out) : out_(std::move(out)) {}
  bool send_raw(std::span<const std::uint8_t> bytes) override { return out_->send(bytes); }

 private:
  std::unique_ptr<platform::midi::Output> out_;
};

}  // namespace

std::vector<std::string> ports() { return platform::midi::output_ports(); }

std::optional<std::size_t> choose(std::span<const std::string> names, std::string_view text) {
  const std::string wanted = tessaline_core::util::ascii_lower(text);
  // The whole list is tried for an equal name before a partial match counts. With "Synth 10" and
  // "Synth 1", the text "synth 1" picks index 1, although the first name contains it too.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (tessaline_core::util::ascii_lower(names[i]) == wanted) return i;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (tessaline_core::util::ascii_lower(names[i]).find(wanted) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::expected<Connection, std::string> connect(std::string_view text) {
  const auto names = ports();
  const auto i = choose(names, text);
  if (!i) {
    if (names.empty()) return std::unexpected(fmt::format("no MIDI output port matching '{}' (this machine has none)", text));
    return std::unexpected(fmt::format("no MIDI output port matching '{}' (there are: {})", text, fmt::join(names, ", ")));
  }
  // The index is a place in `names`, so the list must stay in the system's order: sorting or
  // filtering it would open another port.
  auto out = platform::midi::Output::open(static_cast<unsigned>(*i), "tessaline-out");
  if (!out) return std::unexpected(fmt::format("cannot open MIDI output '{}': {}", names[*i], out.error()));
  return Connection{std::make_unique<OutputPort>(std::move(*out)), names[*i]};
}

}  // namespace tessaline::midiout
