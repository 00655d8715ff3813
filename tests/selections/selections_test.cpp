/*
 * Checks the lists of named choices that set groups of parameters: looking a choice up by a
 * loosely typed name, applying it, and recognising it again from the parameter values. Lookup
 * compares names reduced to lower-case letters and digits. Applying a choice overwrites the knobs
 * of its list, and recognition compares them within a tolerance, leaving out those that do not
 * matter. A faulty table entry ends the program with a message that names the choice.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/plain.hpp"
#include "tessaline-core/selections/selector.hpp"

namespace sel = tessaline_core::selections;
using tessaline_core::params::Params;

namespace {

// Gives a missing choice a printable name, so a null result can be compared and shown like any
// other.
std::string_view name_of(const sel::Choice* c) { return c ? c->name : "<none>"; }

}  // namespace

TEST(Plain, KeepsUnicodeLettersAndDigitsLowerCased) {
  struct Case {
    std::string_view in, out;
  };
  // In the ill-formed case \xc3 would begin a two-byte character, but z cannot continue it. Only
  // the bad bytes go, and the z is kept.
  for (const Case c : {
           Case{"Concert-Hall 2", "concerthall2"}, Case{"  Honky-tonk! ", "honkytonk"}, Case{"Ärger_Über", "ärgerüber"},
           Case{"ΣΑΛΑ", "σαλα"},                                                // no final-sigma context rule
           Case{"\u0130stanbul", "i\u0307stanbul"},                             // one code point lowers to two
           Case{"Straße", "straße"}, Case{"½ \u216B \u0663", "½\u217B\u0663"},  // numerics of categories No, Nl, Nd
           Case{"a\xff\xc3z", "az"},                                            // ill-formed bytes are dropped
           Case{"\u2014\u00a0\U0001F3B9", ""},                                  // dash, no-break space, emoji
       }) {
    EXPECT_EQ(sel::plain(c.in), c.out) << c.in;
  }
}

// Case, spaces and hyphens make no difference, as "CONCERTHALL" and "Concert Hall" both reduce to
// "concerthall". The whole name has to match: "Hall" finds nothing, nor does an empty name or one
// from another list.
TEST(SelectorFind, MatchesPlainNamesOnly) {
  struct Case {
    const sel::Selector& list;
    std::string_view asked, found;
  };
  for (const Case c : {
           Case{sel::space(), "concert hall", "Concert Hall"},
           Case{sel::space(), "Concert-Hall", "Concert Hall"},
           Case{sel::space(), "CONCERTHALL", "Concert Hall"},
           Case{sel::style(), "Honkytonk", "Honky-tonk"},
           Case{sel::piano(), "small upright", "Small Upright"},
           Case{sel::space(), "Hall", "<none>"},
           Case{sel::space(), "", "<none>"},
           Case{sel::piano(), "Concert Hall", "<none>"},
       }) {
    EXPECT_EQ(name_of(c.list.find(c.asked)), c.found) << c.list.name << " / " << c.asked;
  }
}

TEST(SelectorApply, AChoiceSetsEveryKnobOfItsList) {
  Params p;
  const sel::Selector& piano = sel::piano();
  // find gives null for a name that is not listed, so these dereferences rely on the names being
  // in the tables.
  piano.apply(*piano.find("Small Upright"), p);
  EXPECT_EQ(p.get("size"), 0.45);
  EXPECT_EQ(p.get("piano_level"), 1.4);
  // Applied on top of Small Upright without a reset between. Grand must write its knobs even where
  // they equal the defaults, or size would stay at 0.45 and piano_level at 1.4.
  piano.apply(*piano.find("Grand"), p);
  EXPECT_EQ(p.get("size"), 1.0);
  EXPECT_EQ(p.get("strike_position"), 0.12);
  EXPECT_EQ(p.get("hammer_weight"), 1.0);
  EXPECT_EQ(p.get("piano_level"), 0.0);
  EXPECT_EQ(p, Params{});

  // The reverb type's values first, then the choice's own pair for the amount wins.
  const sel::Selector& space = sel::space();
  space.apply(*space.find("Cavern"), p);
  EXPECT_EQ(p.get("reverb_amount"), 0.5);
  EXPECT_EQ(p.get("reverb_decay"), 7.0);
  EXPECT_EQ(p.get("reverb_predelay"), 50.0);
  EXPECT_EQ(p.get("reverb_character"), 28.0);
  EXPECT_EQ(p.get("mic_ambient"), 0.9);
  EXPECT_EQ(p.get("space_level"), -4.5);
  // Dry has to undo all that Cavern set, the microphone and level values included, to get back to
  // the defaults.
  space.apply(*space.find("Dry"), p);
  EXPECT_EQ(p, Params{});
}

TEST(SelectorCurrent, FindsTheChoiceTheKnobsMatch) {
  const Params defaults;
  EXPECT_EQ(name_of(sel::piano().current(defaults)), "Grand");
  EXPECT_EQ(name_of(sel::style().current(defaults)), "Natural");
  EXPECT_EQ(name_of(sel::space().current(defaults)), "Dry");

  // Every choice, once applied, is recognised again: the lists hold no two equal settings.
  for (const sel::Selector& list : sel::selectors()) {
    for (const sel::Choice& c : list.choices) {
      // Starts from fresh parameters, so nothing from the choice before can help or spoil the
      // match.
      Params p;
      list.apply(c, p);
      EXPECT_EQ(name_of(list.current(p)), c.name) << list.name;
    }
  }

  // A value that fits no choice gives null rather than the nearest choice.
  Params by_hand;
  ASSERT_TRUE(by_hand.set("size", 0.9));
  EXPECT_EQ(sel::piano().current(by_hand), nullptr);
  ASSERT_TRUE(by_hand.set("size", 1.0 + 5e-10));  // within the tolerance
  EXPECT_EQ(name_of(sel::piano().current(by_hand)), "Grand");

  Params louder;
  sel::space().apply(*sel::space().find("Studio"), louder);
  ASSERT_TRUE(louder.set("space_level", 3));  // the level knob is not compared
  EXPECT_EQ(name_of(sel::space().current(louder)), "Studio");
  ASSERT_TRUE(louder.set("reverb_decay", 3));  // the reverb is on: its decay counts
  EXPECT_EQ(sel::space().current(louder), nullptr);

  // The same kind of decay change that lost Studio above makes no difference here, because the
  // amount is zero.
  Params off;
  ASSERT_TRUE(off.set("reverb_decay", 5));  // reverb off in both: its other knobs are not heard
  ASSERT_TRUE(off.set("reverb_character", 40));
  EXPECT_EQ(name_of(sel::space().current(off)), "Dry");
}

TEST(SelectorTableFaults, StopTheProgramNamingTheChoice) {
  // In this style the test program is started anew for each death check and runs the test again up
  // to that statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static constexpr std::string_view knobs[] = {"space_level", "mic_side", "presence"};
  // The choices refer to these arrays, and a constexpr object can hold only addresses of static
  // storage, so the tables have to be static.
  static constexpr sel::Setting outside[] = {{"size", 1.2}};
  static constexpr sel::Setting refused[] = {{"mic_side", 7}};
  static constexpr sel::Choice choices[] = {
      {"Lost", "", {}, "Nowhere", 0},
      {"Stray", "", outside, {}, 0},
      {"Loud", "", refused, {}, 0},
  };
  // size is missing from the knobs of this list, which makes Stray faulty. mic_side is among them,
  // so Loud fails only for its value.
  const sel::Selector broken{"Broken", "b", {}, "space_level", knobs, choices};
  Params p;
  EXPECT_DEATH(broken.values(choices[0]), "Lost: no reverb type Nowhere");
  EXPECT_DEATH(broken.values(choices[1]), "Stray: size is not a knob of Broken");
  // The range is checked when the value is set, so this one goes through apply, while the first
  // two already stop in values.
  EXPECT_DEATH(broken.apply(choices[2], p), "Loud: parameter 'mic_side' = 7 out of range");
}
