/*
 * Draws three bars and turns pointer input on them into pedal values that go out as timed events.
 * The level painted is read back from the player's key state at the clock's position, so a pedal
 * moved elsewhere shows here too, and a value just sent shows once that state has it. The
 * pointer's share of the bar becomes a value, and sending records it before choosing between MIDI
 * out and the sound.
 */
#include "tessaline/live/gui/pedals.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "tessaline/live/gui/body_input.hpp"
#include "tessaline/live/gui/screen_colours.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/player/keys.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::live::gui {

namespace {

namespace midi = tessaline_core::midi;

constexpr std::array<std::string_view, 3> kLabels{"Sustain", "Sostenuto", "Soft"};
constexpr std::array<std::string_view, 3> kHelp{
    "Sustain pedal: while it is down, the notes you let go of go on sounding until it comes up. Click or drag along "
    "the bar to set it, and it stays; your keyboard's pedal moves it too.",
    "Sostenuto pedal: a piano's; the winds take no notice of it. Click to put it down or let it up.",
    "Soft pedal: a piano's; the winds take no notice of it. Click to put it down or let it up."};
// The standard MIDI controller numbers for sustain, sostenuto and soft, in the same order as the
// labels, since the pedal number indexes each table.
constexpr std::array<std::uint8_t, 3> kControllers{64, 66, 67};

midi::EventKind pedal_event(int pedal, std::uint8_t v) {
  if (pedal == kSustain) return midi::Sustain{v};
  if (pedal == kSostenuto) return midi::Sostenuto{v};
  return midi::Soft{v};
}

// The pedals as the sound thread has them (all up while the key state is off).
std::array<std::uint8_t, 3> pedals_heard(App& app) {
  if (!app.player() || no_keys_switch().load(std::memory_order_relaxed)) return {};
  return app.player()->keys()->at(app.player()->clock()->position()).pedals;
}

// The last value the screen sent for each pedal, kept in ImGui's storage under the bar's id:
// the App keeps no record of it.
int& sent_value(ImGuiID id) { return *ImGui::GetStateStorage()->GetIntRef(id, -1); }

}  // namespace

// A number out of range takes the nearest pedal: -1 reads as Sustain, 7 as Soft.
std::string_view pedal_label(int pedal) { return kLabels[static_cast<std::size_t>(std::clamp(pedal, 0, 2))]; }
std::string_view pedal_help(int pedal) { return kHelp[static_cast<std::size_t>(std::clamp(pedal, 0, 2))]; }

std::optional<std::uint8_t> sustain_value(double share) {
  // Infinities are refused along with NaN, which the clamp below would let through to the
  // rounding.
  if (!std::isfinite(share)) return std::nullopt;
  const double f = std::clamp(share, 0.0, 1.0);
  // A share of 0.04 gives 0, 0.05 gives 6 (6.35 rounded) and 0.5 gives 64, so 1 to 5 never come
  // out.
  return f < 0.05 ? std::uint8_t{0} : static_cast<std::uint8_t>(std::lround(f * 127));
}

std::uint8_t pedal_channel(const App& app) {
  return app.layers().current() >= kSlotCount ? std::uint8_t{0} : app.keyboard_channel();
}

void send_pedal(App& app, int pedal, std::uint8_t value) {
  if (!app.player()) return;
  // One time, ahead of the clock by the player's lead, stamps both the take and the sound, so the
  // two agree.
  const std::uint64_t t = app.player()->clock()->position() + app.player()->lead();
  const midi::EventKind kind = pedal_event(pedal, value);
  app.player()->key_take()->played(t, kind);
  // A control change on the first channel, whatever pedal_channel says. The table is indexed
  // unclamped, so `pedal` must be 0 to 2. A MIDI data byte ends at 127.
  const std::array<std::uint8_t, 3> cc{0xB0, kControllers[static_cast<std::size_t>(pedal)],
                                       std::min<std::uint8_t>(value, 127)};
  if (MidiPorts::thru_send(*app.midi_ports().thru(), cc)) return;
  (void)app.player()->events()->send({t, pedal_channel(app), kind});
}

std::optional<int> pedal_bar(Gui& gui, float left, float top) {
  App& app = *gui.app;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto heard = pedals_heard(app);
  std::optional<int> hot;
  for (int k = 0; k < 3; ++k) {
    const float y = top + 28.0f * static_cast<float>(k);
    const ImGuiID id = id_of("pedal", static_cast<std::size_t>(k));
    const Sense s = sense(id, {left, y, left + 112, y + 28});
    if (s.hovered || s.held) hot = k;
    const std::uint8_t now = heard[static_cast<std::size_t>(k)];
    if (k == kSustain && s.held && pointer_known()) {
      const auto v = sustain_value((pointer().x - left) / 112.0);
      const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
      // A press sends even an unchanged value, because the pedal may have moved elsewhere since;
      // after that, holding still sends nothing more. The stored value starts at -1, which no
      // pedal value equals.
      if (v && (pressed || sent_value(id) != *v)) {
        sent_value(id) = *v;
        send_pedal(app, k, *v);
      }
    } else if (k != kSustain && s.clicked) {
      // Toggles from what is heard, not from what was last sent: 63 goes to 127, 64 goes to 0.
      const std::uint8_t v = now < 64 ? 127 : 0;
      sent_value(id) = v;
      send_pedal(app, k, v);
    }
    // Sustain fills in proportion, the other two wholly or not at all, with the same threshold of
    // 64 as the click.
    const float d = k == kSustain ? static_cast<float>(now) / 127.0f : now >= 64 ? 1.0f : 0.0f;
    text_at(dl, left, y + 7.5f, Anchor::LeftCentre, pedal_label(k), proportional(13.0f),
            d > 0 ? palette::text : palette::dim);
    dl->AddRectFilled({left, y + 16}, {left + 112, y + 27}, paint(colours::slot_fill), 2.0f);
    if (d > 0) dl->AddRectFilled({left, y + 16}, {left + d * 112, y + 27}, paint(colours::pedal_red), 2.0f);
    dl->AddRect({left, y + 16}, {left + 112, y + 27}, paint(hot == k ? palette::dim : palette::line), 2.0f, 0, 1.0f);
  }
  return hot;
}

}  // namespace tessaline::live::gui
