// Any bytes: the reader either refuses them with its error prefix or gives a performance that is
// in time order, on channels 0 to 15, and that survives a write and a second read unchanged in
// kind, channel and order. Anything else, or a sanitizer report, is a crash.
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tests/fuzz/require.hpp"

#include <cmath>
#include <span>
#include <string_view>
#include <vector>

namespace mid = tessaline_core::midi;

namespace {

void require(bool ok, const char* what) { fuzz::require(ok, "fuzz_smf", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto p = mid::parse(bytes);
  if (!p) {
    require(std::string_view(p.error()).starts_with("invalid MIDI file: "), "error without its prefix");
    return 0;
  }
  double last = 0.0;
  for (const auto& e : p->events) {
    require(std::isfinite(e.time) && e.time >= last, "times not finite and in order");
    require(e.channel < 16, "channel above 15");
    last = e.time;
  }

  const std::uint8_t channel = size > 0 ? data[size - 1] & 0x0F : 0;
  const auto one = mid::parse(bytes, channel);
  require(one.has_value(), "a channel filter refused a readable file");
  std::size_t on_channel = 0;
  for (const auto& e : p->events) on_channel += e.channel == channel;
  require(one->events.size() == on_channel, "the channel filter kept a different set");

  std::vector<mid::TakeEvent> take;
  take.reserve(p->events.size());
  for (const auto& e : p->events) take.push_back({e.time, e.channel, e.kind});
  const auto again = mid::parse(mid::to_smf(take));
  require(again.has_value(), "a written file does not read back");
  require(again->events.size() == p->events.size(), "events lost in a write and read");
  for (std::size_t i = 0; i < take.size(); ++i) {
    require(again->events[i].kind == p->events[i].kind && again->events[i].channel == p->events[i].channel,
            "an event changed in a write and read");
  }
  return 0;
}
