// The details report: what the program runs on and how the sound is going, for a musician to
// paste into a message when asking for help. Reads; changes nothing.
#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <string>
#include <vector>

#include "tessaline/live/app.hpp"
#include "tessaline/osc/server.hpp"

namespace tessaline::live {

namespace {

// The output kind's word with a capital: "Shared", "Exclusive", "Silent", "Host".
std::string kind_word(OutputKind kind) {
  std::string w(output_word(kind));
  // Works only for a word that starts with a lower-case ASCII letter, and the word must not be
  // empty: 's' becomes 'S'.
  w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Frames as milliseconds: 480 frames at 48000 Hz are 10 ms. A rate of 0, as when there is no
// player, gives 0 instead of a division by zero.
double ms(double frames, double rate) { return rate > 0.0 ? frames / rate * 1000.0 : 0.0; }

}  // namespace

std::string system_line(const std::optional<std::string>& pretty_name, const std::optional<std::string>& kernel) {
  // A missing name and an empty one are treated alike, and so is the kernel below.
  std::string line = pretty_name && !pretty_name->empty() ? *pretty_name : std::string("Linux");
  if (kernel && !kernel->empty()) line += ", kernel " + *kernel;
  return line;
}

std::string App::details() const {
  std::vector<std::string> lines;
  lines.push_back("Sorvane " + session_.version());
  lines.push_back(services_.system_text());
  // The report can be made without a player; the rate and the counts then read 0 and the player's
  // name is blank.
  const double rate = player() ? player()->rate() : 0.0;
  // Under a host the lines on output, delay, MIDI input and OSC are left out.
  if (session_.capabilities().host_named) {
    lines.push_back(
        fmt::format("Plugin (VST3) in {}", session_.host_name() && !session_.host_name()->empty()
                                               ? *session_.host_name()
                                               : fmt::format("a host that did not give its name, {:.0f} Hz", rate)));
  } else {
    lines.emplace_back("Standalone");
    lines.push_back(fmt::format("Output: {}, {}, {:.0f} Hz", kind_word(output_.kind()),
                                player() ? player()->name() : std::string(), rate));
    const auto period = player() ? player()->device_period() : std::nullopt;
    // The longer line needs both a raised lead and a known device period. With 20 ms asked and a
    // lead of 1920 frames at 48000 Hz it says 20 ms, played at 40 ms.
    if (player() && player()->lead_raised() && period) {
      lines.push_back(fmt::format("Delay: {:.0f} ms, played at {:.0f} ms (the sound device takes {:.0f} ms at a go)",
                                  output_.delay() * 1000.0, ms(static_cast<double>(player()->lead()), rate),
                                  ms(static_cast<double>(*period), rate)));
    } else {
      lines.push_back(fmt::format("Delay: {:.0f} ms", output_.delay() * 1000.0));
    }
    const player::MidiConnection* in = midi_ports_.input();
    lines.push_back(fmt::format("MIDI in: {}", in ? in->name() : std::string("none")));
    const osc::OscIn* server = osc_listener_.server();
    // A server on port 0 is reported as off, the same as no server.
    lines.push_back(
        fmt::format("OSC: {}", server && server->port() != 0 ? fmt::format("port {}", server->port()) : "off"));
  }
  lines.push_back(fmt::format("Preset: {}{}", sound_.preset_name(), unsaved() ? " *" : ""));
  lines.push_back(fmt::format("Layers on: {} of 4", layers_.used_count()));
  lines.push_back(fmt::format("Dynamic range: {}", dynamics_said()));
  const std::uint64_t dropouts = player() ? player()->stats()->dropouts() : 0;
  const std::uint64_t late = player() ? player()->stats()->late.load() : 0;
  lines.push_back(fmt::format("Since start: {} dropouts, {} late notes", dropouts, late));
  // The player's own count runs on through a reset, so the count noted at that moment is
  // subtracted: 12 now and 9 then give 3. The values are unsigned, so a total at or below the
  // noted one gives 0 instead of wrapping round to a huge number.
  if (const std::uint64_t at_reset = meters_.dropouts_at_reset(); at_reset != 0) {
    lines.push_back(fmt::format("Since the count was set back to 0: {} dropouts", dropouts > at_reset ? dropouts - at_reset : 0));
  }
  std::vector<std::string_view> switches;
  for (const char* name : {"TESSALINE_TEST_NO_KEYS", "TESSALINE_TEST_NO_REDRAW"}) {
    const auto v = services_.env(name);
    // Only the exact value "1" counts as on; a switch set to anything else is not listed.
    if (v && *v == "1") switches.emplace_back(name);
  }
  if (!switches.empty()) lines.push_back(fmt::format("Test switches on: {}", fmt::join(switches, ", ")));
  if (const auto& kept = diagnostics_.lines(); !kept.empty()) {
    // The number of kept lines serves as the number of seconds, which holds as long as diagnostics
    // keeps one line for each second.
    lines.push_back(fmt::format("The last {} seconds, second by second (the sound's time; each part's share of a core):",
                                kept.size()));
    lines.insert(lines.end(), kept.begin(), kept.end());
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace tessaline::live
