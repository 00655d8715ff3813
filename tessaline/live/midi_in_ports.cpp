// The MIDI input: opening a port by part of its name, waiting for a kept one, and the
// once-a-second look at the ports that notices a port unplugged or plugged in again.
#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "tessaline-core/util/ascii.hpp"
#include "tessaline/live/app.hpp"

namespace tessaline::live {

namespace util = tessaline_core::util;

namespace {

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::ranges::any_of(names, [&](const std::string& n) { return util::ascii_iequals(n, name); });
}

// The helper thread's body: each list it was asked for. A listing that throws counts as none
// listed, as the MIDI system says when it does not answer.
void list_ports(util::Sender<PortLists> sender, std::function<std::vector<std::string>()> inputs,
                std::function<std::vector<std::string>()> outputs) {
  const auto safely = [](const std::function<std::vector<std::string>()>& list) {
    try {
      return list();
    } catch (...) {
      return std::vector<std::string>();
    }
  };
  PortLists lists;
  if (inputs) lists.inputs = safely(inputs);
  if (outputs) lists.outputs = safely(outputs);
  sender.send(std::move(lists));
}

}  // namespace

void App::connect_midi(std::string_view name) {
  midi_ports_.close_input();
  auto opened = player::connect_midi_thru(*player(), name, midi_ports_.thru());
  if (!opened) {
    status_.tell(std::move(opened.error()));
    return;
  }
  const std::string port = (*opened)->name();
  status_.tell(fmt::format("Listening to {}.", port));
  load_touch(port);
  midi_ports_.listen(std::move(*opened));
}

void App::reconnect_midi(std::string_view wanted, std::span<const std::string> ports) {
  if (listed(ports, wanted)) {
    connect_midi(wanted);
    return;
  }
  midi_ports_.wait_for(std::string(wanted));
  say(fmt::format("The MIDI port “{}” isn't connected. Sorvane listens to it as soon as it's there, or choose another.",
                  wanted));
}

void App::midi_in_at_start(const std::optional<std::string>& asked, const std::optional<std::string>& kept) {
  std::string before = status_.take();
  if (asked) {
    connect_midi(*asked);
  } else if (kept && kept->find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
    reconnect_midi(*kept, services_.midi_in_ports());
  }
  std::string said = status_.take();
  status_.tell(std::move(before));
  if (!said.empty()) say(said);
}

void App::check_ports(Instant now) {
  const auto inputs_open = [this] { return midi_ports_.input() || midi_ports_.input_wanted(); };
  if (midi_ports_.listing_under_way()) {
    MidiPorts::Landed landed = midi_ports_.take_listing();
    if (landed.waiting) return;
    if (const auto& lists = landed.lists) {
      // What changed while the lists were read decides: an input closed meanwhile is not looked for.
      if (lists->inputs && inputs_open()) check_inputs(*lists->inputs);
      if (lists->outputs && midi_ports_.out_on()) check_midi_out(*lists->outputs);
    }
  }
  const bool inputs = inputs_open();
  const bool outputs = midi_ports_.out_on();
  if (!inputs && !outputs) return;
  if (!midi_ports_.port_check_due(now)) return;
  auto [sender, receiver] = util::channel<PortLists>();
  background_jobs_.start(list_ports, std::move(sender),
                         inputs ? services_.midi_in_ports : std::function<std::vector<std::string>()>(),
                         outputs ? services_.midi_out_ports : std::function<std::vector<std::string>()>());
  midi_ports_.start_listing(std::move(receiver));
}

void App::check_inputs(std::span<const std::string> inputs) {
  if (const player::MidiConnection* in = midi_ports_.input(); in && !listed(inputs, in->name())) {
    const std::string gone = midi_ports_.input_lost();
    status_.tell(
        fmt::format("The MIDI port “{}” is disconnected. Sorvane listens to it again as soon as it's back.", gone));
  }
  if (const auto& wanted = midi_ports_.input_wanted(); wanted && listed(inputs, *wanted)) {
    const std::string port = *wanted;
    connect_midi(port);
    if (midi_ports_.input()) status_.tell(fmt::format("Listening to {} again.", port));
  }
}

}  // namespace tessaline::live
