// Restarting the player on another output kind, rate or delay; whether leaving now would lose
// edits, and the question before quitting over them.
#include <utility>
#include <vector>

#include "tessaline-core/stream/layers/layer_mix.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/osc/server.hpp"

namespace tessaline::live {

namespace {

namespace util = tessaline_core::util;
using Started = std::expected<std::unique_ptr<player::Player>, std::string>;

// An output to start on: the rate counts only for the host's kind.
struct Choice {
  OutputKind kind = OutputKind::Shared;
  std::uint32_t rate = 0;
  bool operator==(const Choice& o) const { return kind == o.kind && (kind != OutputKind::Host || rate == o.rate); }
};

// A player on an empty mix for `c`, at the device's rate, the delay at least the kind's floor.
Started start_on(const Services& services, double delay, Choice c) {
  auto rate = services.output_rate(c.kind, c.rate);
  if (!rate) return std::unexpected(rate.error());
  auto mix = std::make_unique<tessaline_core::stream::layers::LayerMix>(*rate);
  return services.start_player(std::move(mix), util::nan_max(delay, delay_floor(c.kind)), c.kind,
                               util::sat_cast<std::uint32_t>(*rate));
}

// The start asked for and, when the device was let go for it, the kind in use and then shared.
// The first start's error is the note of a start that fell back.
std::expected<std::pair<std::unique_ptr<player::Player>, Choice>, std::string> start_any(const Services& services,
                                                                                        double delay, Choice asked,
                                                                                        Choice in_use, bool let_go,
                                                                                        std::optional<std::string>& note) {
  auto started = start_on(services, delay, asked);
  if (started) return std::pair(std::move(*started), asked);
  if (!let_go) return std::unexpected(started.error());
  note = started.error();
  std::vector<Choice> others;
  if (in_use != asked) others.push_back(in_use);
  // Shared already tried (asked, or the kind in use) is not tried twice.
  const Choice shared{OutputKind::Shared, 0};
  if (asked != shared && in_use != shared) others.push_back(shared);
  for (const Choice c : others) {
    started = start_on(services, delay, c);
    if (started) return std::pair(std::move(*started), c);
  }
  return std::unexpected(*note);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> App::restart(double asked_delay, OutputKind kind,
                                                                    std::uint32_t rate) {
  // A card taken for one program alone opens only once: the old player lets it go first.
  // Otherwise the old player sounds on until the new one is there.
  const bool let_go = kind == OutputKind::Exclusive || output_.kind() == OutputKind::Exclusive;
  if (let_go && player()) player()->let_device_go();
  // The new player on the asked output; after a card was let go, the old kind or shared.
  std::optional<std::string> note;
  auto started =
      start_any(services_, asked_delay, Choice{kind, rate}, Choice{output_.kind(), output_.host_rate()}, let_go, note);
  if (!started) return std::unexpected(started.error());
  auto [next, used] = std::move(*started);

  // What holds the old player's channels goes.
  std::optional<std::string> midi_name;
  if (const player::MidiConnection* in = midi_ports_.input()) midi_name = in->name();
  midi_ports_.close_input();
  osc_listener_.stop();
  stop_file();

  // A take in progress ends at once; the sound thread takes the commands between blocks, and the
  // old player's drop would not wait for it.
  if (player()) (void)player()->end_take_at_once(std::chrono::milliseconds(500));
  // Collected now, so that the take just ended is saved whole.
  if (player()) collect_takes(false);

  // The new player in place of the old one, whose threads end; the host's side replaced under the
  // lock the host takes.
  output_.replace_player(std::move(next), used.kind, used.rate);

  // The new player's velocity table, output, mute and volume.
  fill_velocity_table();
  player()->stats()->mute.store(output_.muted(), std::memory_order_relaxed);
  player()->stats()->gain_db.store(output_.volume_db(), std::memory_order_relaxed);

  // Builds under way were for the old mix: their results are not wanted.
  layers_.drop_builds();
  // Every slot in use built again for the new mix.
  for (std::size_t s = 0; s < kSlotCount; ++s) {
    if (layers_.used(s)) start_build_slot(s);
  }
  if (sound_.compare()) start_build_slot(kCompareLayer);
  status_.keep_through_builds();

  // MIDI input and OSC open again.
  if (midi_name) connect_midi(*midi_name);
  listen_osc();

  // The delay asked of a device that made the player raise it stays the one asked.
  const double frames = static_cast<double>(player()->lead_raised() ? player()->base_lead() : player()->lead());
  output_.use_delay(frames / player()->rate());
  return note;
}

bool App::unsaved() const {
  if (changed()) return true;
  for (std::size_t s = 0; s < kSlotCount; ++s) {
    if (s != layers_.current() && layers_.used(s) && slot_changed(s)) return true;
  }
  return false;
}

void App::ask_quit() {
  view_.open(QuestionBox{.title = "Discard and exit",
                         .question = "There are unsaved changes. Exit without saving?",
                         .then = ThenQuit{}});
}

}  // namespace tessaline::live
