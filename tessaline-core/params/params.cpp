/*
 * Resolves knob names to catalogue rows, and reads, checks, stores and combines the values kept
 * under them. Name lookups go through Params::index, which yields the slot in `values` and also
 * the key under which a curve is filed. The text forms are only split and parsed here; set and
 * set_curve then decide what is acceptable, and refuse before changing anything. on_key folds the
 * curves into the values for one key, and resolved works the two macro knobs into the knobs they
 * drive; both return altered copies and leave the record as it was.
 */
#include "tessaline-core/params/params.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace tessaline_core::params {
namespace {

using util::num_text;

// Names the record has always answered to; older preset files and options still use them.
std::string_view unalias(std::string_view name) {
  if (name == "room" || name == "reverb_mix") return "reverb_amount";
  if (name == "room_size") return "reverb_size";
  return name;
}

// In the order the refusal message lists them.
constexpr std::array<std::string_view, 7> kCurveParams{
    "hardness", "strike", "aftersound", "sustain", "damper", "velocity_brightness", "knock"};

// One key per bar, in ascending order; on_key uses the count of anchors at or below a key as an
// index, which depends on that order.
constexpr std::array<int, 8> kAnchorKeys{24, 36, 48, 60, 72, 84, 96, 108};

// The explicit length in the format matters because a string_view need not end in a zero byte.
[[noreturn]] void unknown_param(std::string_view name) {
  std::fprintf(stderr, "unknown param %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

std::size_t index_or_stop(std::string_view name) {
  if (auto i = Params::index(name)) return *i;
  unknown_param(name);
}

// The index must be a catalogue row: only `values` is allowed to be short, and the fallback reads
// the catalogue unchecked.
double value_at(std::span<const double> values, std::size_t i) {
  return i < values.size() ? values[i] : catalogue()[i].default_value;
}

// A record whose values were cut short (the field is public) is filled up with defaults rather
// than written past its end.
void store(std::vector<double>& values, std::size_t i, double v) {
  // With three values held and i = 5, the loop appends the defaults of rows 3, 4 and 5, then row 5
  // is overwritten. The index must lie inside the catalogue, since the loop reads its rows up to
  // i.
  const auto cat = catalogue();
  while (values.size() <= i) values.push_back(cat[values.size()].default_value);
  values[i] = v;
}

double clamp_to_row(std::size_t i, double v) {
  const auto& row = catalogue()[i];
  return util::clamp(v, row.min, row.max);
}

// Length of a white-space code point (Unicode White_Space, UTF-8) starting at s[pos], or 0.
std::size_t space_len(std::string_view s, std::size_t pos) {
  // Reads without a bounds check, so pos must be inside the text and each longer pattern tests
  // `left` before looking further.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[pos + k]); };
  const std::size_t left = s.size() - pos;
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0.
  if (left >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left >= 3 && c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (left >= 3 && c == 0xE2 && b(1) == 0x80 &&
      ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))  // U+2000-200A, 2028/9, 202F
    return 3;
  if (left >= 3 && c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (left >= 3 && c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The result is a view into the caller's text and stays valid only as long as that text does.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const auto n = space_len(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Find the start of the last code point: step back over continuation bytes.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto n = space_len(s, start);
    // The code point must reach exactly to the end. For a space followed by a stray continuation
    // byte, start lands on the space with n = 1, one byte short, so the text is left alone.
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

Params::Params() {
  values.reserve(kParamCount);
  for (const auto& row : catalogue()) values.push_back(row.default_value);
}

std::optional<std::size_t> Params::index(std::string_view name) {
  name = unalias(name);
  const auto cat = catalogue();
  for (std::size_t i = 0; i < cat.size(); ++i)
    if (cat[i].name == name) return i;
  return std::nullopt;
}

double Params::get(std::string_view name) const { return value_at(values, index_or_stop(name)); }

double Params::get_from(std::span<const double> values, std::string_view name) {
  return value_at(values, index_or_stop(name));
}

std::expected<void, std::string> Params::set(std::string_view name, double value) {
  // "pattern" was a knob once; old preset files still carry it, so it is taken and ignored.
  if (name == "pattern") return {};
  const auto i = index(name);
  // The message shows the name as the caller wrote it, alias included, because index resolves its
  // own copy.
  if (!i) return std::unexpected("unknown parameter " + quoted(name) + " (see `sorvane-cli params`)");
  const auto& row = catalogue()[*i];
  // NaN compares false with both limits, so without the isfinite test it would pass as in range.
  if (!std::isfinite(value) || value < row.min || value > row.max)
    return std::unexpected("parameter " + quoted(name) + " = " + num_text(value) + " out of range [" +
                           num_text(row.min) + ", " + num_text(row.max) + "]");
  store(values, *i, value);
  return {};
}

std::vector<std::pair<std::string_view, double>> Params::iter() const {
  const auto cat = catalogue();
  const std::size_t n = std::min(cat.size(), values.size());
  std::vector<std::pair<std::string_view, double>> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(cat[i].name, values[i]);
  return out;
}

// An unknown name and a knob without a curve both give nullopt.
std::optional<Bars> Params::curve(std::string_view name) const {
  const auto i = index(name);
  if (!i) return std::nullopt;
  for (const auto& [idx, bars] : curves)
    if (idx == *i) return bars;
  return std::nullopt;
}

bool takes_curve(std::string_view name) {
  return std::find(kCurveParams.begin(), kCurveParams.end(), name) != kCurveParams.end();
}

std::expected<void, std::string> Params::set_curve(std::string_view name, const Bars& bars) {
  // Exact names only: the aliases name reverb knobs, none of which take a curve.
  if (!takes_curve(name))
    return std::unexpected(quoted(name) +
                           " takes no curve (those that do: hardness, strike, aftersound, sustain, "
                           "damper, velocity_brightness, knock)");
  // Dereferenced unchecked: this relies on every name in kCurveParams being a catalogue row.
  const std::size_t i = *index(name);
  const auto& row = catalogue()[i];
  // A bar is an offset, not a value, so its limit is the row's width: a row from 0 to 1 takes bars
  // from -1 to 1. The small margin absorbs rounding.
  const double span = row.max - row.min;
  for (const double bar : bars)
    if (!std::isfinite(bar) || std::fabs(bar) > span + 1e-9)
      return std::unexpected("curve of " + quoted(name) + ": a bar beyond the slider's range of " +
                             num_text(span));
  // Removing the old entry first keeps one curve per knob, and is all that happens when the new
  // bars are all zero.
  std::erase_if(curves, [i](const auto& entry) { return entry.first == i; });
  if (std::any_of(bars.begin(), bars.end(), [](double b) { return b != 0.0; })) {
    curves.emplace_back(i, bars);
    // Keeping the order by index makes records compare equal whatever order their curves were set
    // in.
    std::stable_sort(curves.begin(), curves.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return {};
}

std::expected<void, std::string> Params::apply_override(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return std::unexpected("expected key=value, got " + quoted(text));
  const auto name = trim(text.substr(0, eq));
  // The number is parsed before the name is checked, so even the ignored "pattern" needs a valid
  // number.
  const auto value = util::parse_number(trim(text.substr(eq + 1)));
  if (!value) return std::unexpected("invalid number in " + quoted(text));
  return set(name, *value);
}

std::expected<void, std::string> Params::apply_curve(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos)
    return std::unexpected("expected knob=b1,...,b8, got " + quoted(text));
  const auto name = trim(text.substr(0, eq));
  std::string_view rest = text.substr(eq + 1);
  Bars bars{};
  std::size_t count = 0;
  while (true) {
    const auto comma = rest.find(',');
    const auto piece = trim(rest.substr(0, comma));
    const auto v = util::parse_number(piece);
    if (!v) return std::unexpected("invalid number in " + quoted(text));
    // Extra pieces are counted but not stored, so a ninth bar is refused below instead of being
    // written past the array.
    if (count < bars.size()) bars[count] = *v;
    ++count;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (count != bars.size()) return std::unexpected("a curve has 8 bars (C1 to C8): " + quoted(text));
  return set_curve(name, bars);
}

Params Params::on_key(std::uint8_t key) const {
  Params out;
  out.values = values;
  out.curves.clear();
  const int k = key;
  for (const auto& [i, bars] : curves) {
    if (i >= kParamCount) continue;  // not a catalogue row: nothing to fold into
    // n is the index of the first anchor above the key. Key 54 has 24, 36 and 48 at or below it,
    // so n = 3, lo = 48, hi = 60 and t = 0.5; damper bars of -0.25 and -0.3 there give an offset
    // of -0.275.
    const auto n = static_cast<std::size_t>(
        std::count_if(kAnchorKeys.begin(), kAnchorKeys.end(), [k](int a) { return a <= k; }));
    double offset;
    if (n == 0) {
      offset = bars[0];
    } else if (n == kAnchorKeys.size()) {
      // Key 108 itself counts all eight anchors and must end here, as there is no anchor above it
      // to interpolate towards.
      offset = bars[7];
    } else {
      const int lo = kAnchorKeys[n - 1];
      const int hi = kAnchorKeys[n];
      const double t = static_cast<double>(k - lo) / static_cast<double>(hi - lo);
      offset = (1.0 - t) * bars[n - 1] + t * bars[n];
    }
    store(out.values, i, clamp_to_row(i, value_at(out.values, i) + offset));
  }
  return out;
}

// The result still carries tone and resonance_mix, so resolving it again would apply them a second
// time.
Params Params::resolved() const {
  Params out = *this;
  const auto nudge = [&out](std::string_view name, double delta) {
    const auto i = index_or_stop(name);
    store(out.values, i, clamp_to_row(i, value_at(out.values, i) + delta));
  };
  // Tone 0.5 is neutral and skips the block. Tone 0.8 gives b = 0.6: hardness rises by 0.15,
  // treble_taper falls by 0.21 and hf_sustain is multiplied by 2^0.78, about 1.72.
  const double b = (get("tone") - 0.5) * 2.0;
  if (b != 0.0) {
    nudge("hardness", 0.25 * b);
    nudge("transient", 0.3 * b);
    nudge("string_ring", 0.3 * b);
    nudge("aftersound", 4.0 * b);
    nudge("treble_taper", -0.35 * b);
    nudge("hammer_noise", 0.15 * b);
    const auto hf = index_or_stop("hf_sustain");
    store(out.values, hf, util::clamp(value_at(out.values, hf) * std::pow(2.0, 1.3 * b), 0.25, 4.0));
  }
  // Comes after the tone step because string_ring is in both: it is shifted first and the shifted
  // value is then scaled.
  const double m = get("resonance_mix");
  if (m != 1.0) {
    for (const auto name : {"body", "soundboard", "resonance", "string_ring"}) {
      const auto i = index_or_stop(name);
      store(out.values, i, clamp_to_row(i, value_at(out.values, i) * m));
    }
  }
  return out;
}

// Adding decibels multiplies the gains; render turns the sum into one factor.
double Params::output_gain_db() const {
  return get("gain") + get("piano_level") + get("style_level") + get("space_level");
}

// Prints `values` in full, even past the catalogue's end, where iter would stop.
std::string Params::debug() const {
  std::string out = "Params { values: [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += util::debug_num(values[i]);
  }
  out += "], curves: [";
  for (std::size_t c = 0; c < curves.size(); ++c) {
    if (c) out += ", ";
    out += "(" + std::to_string(curves[c].first) + ", [";
    for (std::size_t j = 0; j < curves[c].second.size(); ++j) {
      if (j) out += ", ";
      out += util::debug_num(curves[c].second[j]);
    }
    out += "])";
  }
  out += "] }";
  return out;
}

}  // namespace tessaline_core::params
