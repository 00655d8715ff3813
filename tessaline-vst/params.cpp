// The parameter methods of the edit controller and the MIDI controller mapping.
#include "tessaline-vst/params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline-vst/plugin.hpp"
#include "tessaline-vst/support.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline_vst {

namespace midi = tessaline_core::midi;

namespace {

// Halves away from zero.
std::uint8_t to_127(double v) noexcept { return static_cast<std::uint8_t>(std::round(unit_value(v) * 127.0)); }

// `s` without the Unicode white space at either end: a host's text field may hold a no-break or
// an ideographic space beside the number.
std::string trimmed(std::string_view s) {
  // Working on code points lets a space of several bytes, such as U+3000, be matched and dropped
  // whole.
  const std::vector<char32_t> points = tessaline::text::code_points(s);
  const auto first = std::find_if_not(points.begin(), points.end(), tessaline::text::white_space);
  // The backward search ends at `first`, so a text of nothing but white space gives last == first
  // and an empty result.
  const auto last = std::find_if_not(points.rbegin(), std::make_reverse_iterator(first), tessaline::text::white_space).base();
  std::string out;
  for (auto c = first; c != last; ++c) tessaline::text::append_utf8(out, *c);
  return out;
}

}  // namespace

// The cases follow the row order of kParameters; an id above 5 falls to the bend, so callers check
// it against kPedalCount first.
midi::EventKind pedal_event(std::size_t id, double v) noexcept {
  switch (id) {
    case 0: return midi::Sustain{to_127(v)};
    case 1: return midi::Sostenuto{to_127(v)};
    case 2: return midi::Soft{to_127(v)};
    case 3: return midi::Controller{1, to_127(v)};
    case 4: return midi::Controller{2, to_127(v)};
    case 5: return midi::Controller{11, to_127(v)};
    // The subtraction comes after the rounding, which puts the centre on exactly 0: 0.5 gives
    // 8191.5, rounded to 8192, less 8192. The ends 0 and 1 give -8192 and 8191, so the result fits
    // 14 bits.
    default: return midi::PitchBend{static_cast<std::int16_t>(std::round(unit_value(v) * 16383.0) - 8192.0)};
  }
}

vst::tresult Plugin::getParameterInfo(std::int32_t index, vst::ParameterInfo* info) {
  if (!info || index < 0 || index >= kParameterCount) return vst::kInvalidArgument;
  const ParameterRow& row = kParameters[static_cast<std::size_t>(index)];
  *info = vst::ParameterInfo{};
  // A parameter's id is its row in the table; values_ and pedal_event are indexed by the same
  // number.
  info->id = static_cast<vst::ParamID>(index);
  copy_utf16(row.title, info->title, 128);
  copy_utf16(row.title, info->shortTitle, 128);
  info->stepCount = row.steps;
  info->defaultNormalizedValue = row.default_value;
  info->unitId = 0;
  info->flags = row.flags;
  return vst::kResultOk;
}

vst::tresult Plugin::getParamStringByValue(vst::ParamID id, vst::ParamValue v, vst::String128 text) {
  // The bend is shown on the 0 to 127 scale too, so its centre 0.5 (63.5) reads "64".
  if (id >= kPedalCount || !text) return vst::kInvalidArgument;
  // No decimals, a half going to the even neighbour.
  const double whole = std::nearbyint(unit_value(v) * 127.0);
  copy_utf16(std::to_string(static_cast<int>(whole)), text, 128);
  return vst::kResultOk;
}

vst::tresult Plugin::getParamValueByString(vst::ParamID id, vst::char16* text, vst::ParamValue* v) {
  if (id >= kPedalCount || !text || !v) return vst::kInvalidArgument;
  const std::string s = trimmed(from_utf16(text, 4096));
  const char* first = s.data();
  const char* end = s.data() + s.size();
  // from_chars takes a leading minus but no plus, so a plus is stepped over here.
  if (first < end && *first == '+') ++first;
  double number = 0.0;
  const auto [at, ec] = std::from_chars(first, end, number);
  // The number must use up the whole text: "64 x" stops short of the end and is refused, as are an
  // empty text and a lone "+". Numbers out of range pass and are clamped, so "200" gives 1 and
  // "-5" gives 0.
  if (ec != std::errc{} || at != end || first == end) return vst::kInvalidArgument;
  *v = unit_value(number / 127.0);
  return vst::kResultOk;
}

vst::ParamValue Plugin::getParamNormalized(vst::ParamID id) {
  if (id < kPedalCount) return values_[id].load();
  // This flag lives in the cell shared with the editor, hence the lock; the pedals are atomics and
  // need none.
  if (id == kPianoEdited) {
    std::lock_guard g(host_->lock);
    return host_->edited;
  }
  return 0.0;
}

vst::tresult Plugin::setParamNormalized(vst::ParamID id, vst::ParamValue v) {
  if (id < kPedalCount) {
    // Stored unclamped, so the host reads back what it wrote; pedal_event clamps when the value
    // becomes an event.
    values_[id].store(number_or_zero(v));
    return vst::kResultOk;
  }
  // One-shots hold no value: the write is accepted and dropped, and getParamNormalized gives 0 for
  // them.
  if (id == kAllSoundOff || id == kAllNotesOff) return vst::kResultOk;
  if (id == kPianoEdited) {
    std::lock_guard g(host_->lock);
    host_->edited = unit_value(v);
    return vst::kResultOk;
  }
  return vst::kInvalidArgument;
}

vst::tresult Plugin::getMidiControllerAssignment(std::int32_t bus, std::int16_t, std::int16_t controller,
                                                 vst::ParamID* id) {
  // The channel is ignored, so a controller maps to the same parameter on all channels.
  if (bus != 0 || !id) return vst::kResultFalse;
  for (std::size_t i = 0; i < kParameters.size(); ++i) {
    // The first test keeps the row marked -1 from matching a controller number of -1. Controller
    // 64, for one, finds row 0, the sustain pedal.
    if (kParameters[i].controller >= 0 && kParameters[i].controller == controller) {
      *id = static_cast<vst::ParamID>(i);
      return vst::kResultOk;
    }
  }
  return vst::kResultFalse;
}

}  // namespace tessaline_vst
