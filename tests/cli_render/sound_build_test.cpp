// The sound options made into a parameter record and an engine, in the order the options apply.
#include <gtest/gtest.h>

#include "tessaline-core/params/params.hpp"
#include "tessaline/sound/sound_build.hpp"
#include "tessaline/presets/engine_presets.hpp"
#include "tessaline/sound/sound_options.hpp"

namespace {

using tessaline::SoundArgs;

TEST(SoundBuild, EnginePresetsAndBuiltInsGiveTheirRecordsThePlayerOnlyDiffersForEnginePresets) {
  SoundArgs grand;
  grand.preset = "warm_grand";
  EXPECT_EQ(*tessaline::sound_params(grand), *tessaline_core::params::preset("warm_grand"));

  SoundArgs dflt;  // "default": the player starts it in the Studio space
  EXPECT_EQ(*tessaline::sound_params(dflt), *tessaline_core::params::preset("default"));
  EXPECT_EQ(*tessaline::player_params(dflt), *tessaline::player_preset("default"));
  EXPECT_NE(*tessaline::sound_params(dflt), *tessaline::player_params(dflt));

  // Unlike the default above, a built-in starts the player from the very record the sound options
  // give, so the two calls have to agree.
  SoundArgs band;
  band.preset = "big band";  // built-ins are named loosely
  EXPECT_EQ(*tessaline::sound_params(band), *tessaline::player_params(band));
  EXPECT_DOUBLE_EQ(tessaline::sound_params(band)->get("engine"), 1.0);

  SoundArgs none;
  none.preset = "nothing like it";
  EXPECT_EQ(tessaline::sound_params(none).error(), "unknown preset 'nothing like it' (see `sorvane-cli presets`)");
}

TEST(SoundBuild, LaterSettingsWinAndTheFirstBadOneEndsIt) {
  SoundArgs a;
  a.preset = "Big Band";
  // Both entries set the same knob. They apply from front to back and replace rather than add, so
  // gain reads 2, not 1 or 3.
  a.sets = {"gain=1", "gain=2"};
  EXPECT_DOUBLE_EQ(tessaline::sound_params(a)->get("gain"), 2.0);
  a.sets.push_back("no_such_knob=1");
  EXPECT_FALSE(tessaline::sound_params(a).has_value());
  // The bad knob has to go before the space is tried: left in the list, it would still make the
  // call fail, and its error could hide the one about the space.
  a.sets.pop_back();
  a.space = "Moon";
  EXPECT_EQ(tessaline::sound_params(a).error(), "no space called 'Moon' (see `sorvane-cli selections`)");
}

TEST(SoundBuild, WindPresetsAndThePianoBothBuildAnEngine) {
  SoundArgs band;
  band.preset = "Trumpet";
  const auto p = tessaline::sound_params(band);
  // The fatal check ends the test here, because *p below may not be read from a result that holds
  // an error.
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(tessaline::sound_engine(band, *tessaline::chosen(band), *p, 48000.0).has_value());

  SoundArgs piano;
  piano.quality = tessaline_core::render::QualityLevel::Draft;
  const auto q = tessaline::sound_params(piano);
  ASSERT_TRUE(q.has_value());
  const auto e = tessaline::sound_engine(piano, *tessaline::chosen(piano), *q, 48000.0);
  ASSERT_TRUE(e.has_value()) << e.error();
  // A result that holds a value can still hold a null pointer, so the engine itself is checked as
  // well.
  EXPECT_NE(*e, nullptr);
}

}  // namespace
