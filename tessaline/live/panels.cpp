/*
 * Turns slider settings, knob values and panel names into the words and lists to show. Nothing is
 * kept between calls; the constant tables are the only data held here. For a knob's value,
 * knob_text first asks choice_names for a table of words and falls back on fmt_knob when there is
 * none.
 */
#include "tessaline/live/panels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/live/knob_steps.hpp"

namespace tessaline::live {
namespace {

// A name's position is the knob value that selects it, so reordering or inserting changes what
// existing values show.
constexpr std::array<std::string_view, 30> kInstruments{
    "Trumpet", "Trombone", "Tenor Sax", "Alto Sax", "Baritone Sax",
    "Soprano Sax", "French Horn", "Tuba", "Bass Trombone", "Flute",
    "Piccolo", "Alto Flute", "Bass Flute", "Clarinet", "Bass Clarinet",
    "Eb Clarinet", "Oboe", "English Horn", "Bassoon", "Contrabassoon",
    "Flugelhorn", "Cornet", "Euphonium", "Harmon Mute Trumpet", "Straight Mute Trumpet",
    "Accordion", "Musette Accordion", "Harmonica", "Bagpipes", "Bagpipe Drones"};
constexpr std::array<std::string_view, 9> kEnsembles{"One instrument", "Horn section", "Saxophones",
                                                     "Brass",          "Woodwinds",    "Big band",
                                                     "Soul horns",     "Latin brass",  "Dixieland"};
constexpr std::array<std::string_view, 2> kLegato{"Tongued", "Slurred"};

// Compared exactly with the names of the knob groups: a group renamed there but not here drops out
// of the mix set.
constexpr std::array<std::string_view, 4> kBottomRow{"Mics", "Reverb & output", "EQ", "Touch & pedals"};

std::size_t decimals_of(std::string_view text) {
  const auto dot = text.find('.');
  return dot == std::string_view::npos ? 0 : text.size() - dot - 1;
}

}  // namespace

std::string_view slider_set_text(std::uint8_t set) {
  if (set <= kSlidersHidden) return "hidden";
  if (set == kSlidersMix) return "mix & touch (the bottom row)";
  return "all";
}

std::vector<std::string_view> visible_knobs(std::uint8_t set, bool winds) {
  std::vector<std::string_view> out;
  if (set <= kSlidersHidden) return out;
  for (const knobs::KnobGroup& g : knobs::groups(winds)) {
    if (set == kSlidersMix && std::ranges::find(kBottomRow, g.name) == kBottomRow.end()) continue;
    out.insert(out.end(), g.knobs.begin(), g.knobs.end());
  }
  return out;
}

// An empty span means the knob has no words and is shown as a number.
std::span<const std::string_view> choice_names(std::string_view name) {
  if (name == "wind_inst") return kInstruments;
  if (name == "wind_ensemble") return kEnsembles;
  if (name == "wind_legato") return kLegato;
  return {};
}

std::string fmt_knob(double value, const tessaline_core::params::ParamSpec& spec) {
  // Decimals the finest step needs: an exponent of -3 gives 3, and zero or above gives none.
  const auto decimals = static_cast<std::size_t>(std::max(0, -fine_exponent(spec)));
  const double size = std::abs(value);
  std::string text;
  if (size >= 100 || (size >= 10 && value == std::trunc(value))) {
    text = tessaline_core::util::num_text(value);
  } else {
    // Fewer decimals as the size grows, sign ignored: 3.14159 gives "3.14" and -12.5 gives
    // "-12.5".
    text = fmt::format("{:.{}f}", value, size >= 10 ? 1 : 2);
  }
  // Text too short to show the finest step is formatted again from the value, not padded: 3.14159
  // with three decimals needed becomes "3.142".
  if (decimals_of(text) >= decimals) return text;
  return fmt::format("{:.{}f}", value, decimals);
}

std::string knob_text(double value, const tessaline_core::params::ParamSpec& spec) {
  const auto names = choice_names(spec.name);
  if (names.empty()) return fmt_knob(value, spec);
  const auto last = static_cast<long long>(names.size()) - 1;
  // Rounded, then held inside the table so that the index is valid: 40 among the 30 instruments
  // gives 29, "Bagpipe Drones".
  const long long i = std::clamp(tessaline_core::util::round_cast<long long>(value), 0LL, last);
  return std::string(names[static_cast<std::size_t>(i)]);
}

std::vector<std::string_view> list_panels(std::span<const std::string_view> panels, bool winds) {
  std::vector<std::string_view> out;
  for (std::string_view p : panels) {
    const auto own = knobs::groups(true);
    // Without winds each panel stays; with winds only those named like a wind knob group do, in
    // the order given.
    if (!winds || std::ranges::any_of(own, [&](const knobs::KnobGroup& g) { return g.name == p; })) out.push_back(p);
  }
  return out;
}

std::size_t byte_at(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte tells the length of a UTF-8 character, so `pos` has to stand on a character's
    // start: in "aéb", n = 2 steps 1 and then 2 bytes, to offset 3.
    pos += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // A character cut off at the end of the text would carry `pos` past it.
  return std::min(pos, text.size());
}

}  // namespace tessaline::live
