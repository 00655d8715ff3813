// Slider labels: the fixed table, the generic rule, and a first letter whose upper case is longer.
#include <gtest/gtest.h>

#include "tessaline/knobs/label.hpp"

namespace {

TEST(Label, FixedRuleAndUnicode) {
  const std::pair<const char*, const char*> cases[] = {
      {"eq_63", "EQ 63 Hz"},
      {"eq_8k", "EQ 8 kHz"},
      {"character", "Strength"},
      {"wind_ensemble", "Section"},
      {"reverb_predelay", "Reverb pre-delay"},
      {"reverb_amount", "Reverb amount"},
      {"wind_vibrato_rate", "Vibrato rate"},
      {"dynamic_range", "Dynamic range"},
      {"wind_", ""},
      {"_x", " x"},
      {"", ""},
      {"\xC3\x9F" "a", "SSa"},          // U+00DF upper-cases to two letters
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // only the first character changes
      {"\xFF" "ab", "\xFF" "ab"},       // a stray byte is left alone
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(tessaline::knobs::label(name), want) << name;
}

}  // namespace
