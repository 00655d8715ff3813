/*
 * Turns a parameter name into the text on screen. The table of fixed labels is searched first and
 * wins; only a name without an entry is rewritten by rule. The rule edits single bytes until the
 * first character, which is measured as UTF-8 and passed to ICU for upper case.
 */
#include "tessaline/knobs/label.hpp"

#include <array>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <utility>

namespace tessaline::knobs {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kLabels{{
    {"eq_63", "EQ 63 Hz"},
    {"eq_125", "EQ 125 Hz"},
    {"eq_250", "EQ 250 Hz"},
    {"eq_500", "EQ 500 Hz"},
    {"eq_1k", "EQ 1 kHz"},
    {"eq_2k", "EQ 2 kHz"},
    {"eq_4k", "EQ 4 kHz"},
    {"eq_8k", "EQ 8 kHz"},
    {"character", "Strength"},
    {"wind_inst", "Instrument"},
    {"hf_ceiling", "HF ceiling"},
    {"hf_sustain", "HF sustain"},
    {"hf_register", "HF register"},
    {"wind_bright", "Brightness"},
    {"wind_breath", "Breath noise"},
    {"wind_legato", "Joined notes"},
    {"wind_ensemble", "Section"},
    {"velocity_curve", "Velocity response"},
    {"reverb_predelay", "Reverb pre-delay"},
}};

// Bytes of the UTF-8 sequence that starts `s`, or 0 when it is not one.
std::size_t first_char_len(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  const std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // Reads s[0] above, so `s` must not be empty. A stray continuation byte such as 0xA9 gives 0, as
  // does a sequence cut short by the end of the text.
  if (n == 0 || n > s.size()) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

std::string label(std::string_view name) {
  for (const auto& [n, l] : kLabels)
    if (n == name) return std::string(l);
  // "wind_swell" ends as "Swell" and "mic_inside" as "Mic inside".
  std::string text(name.starts_with("wind_") ? name.substr(5) : name);
  for (char& c : text)
    if (c == '_') c = ' ';
  if (text.empty()) return text;
  const std::size_t n = first_char_len(text);
  if (n == 0) return text;  // not text: nothing to put in upper case
  icu::UnicodeString first = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(n)));
  // The root locale keeps "i" becoming "I" whatever the system language; under Turkish rules it
  // would gain a dot.
  first.toUpper(icu::Locale::getRoot());
  std::string upper;
  first.toUTF8String(upper);
  return upper + text.substr(n);
}

}  // namespace tessaline::knobs
