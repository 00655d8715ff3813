// The instrument table against the spectra it names and the properties other code relies on.
#include "tessaline-core/stream/winds/instrument_table.hpp"
#include "tessaline-core/stream/winds/spectra.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tessaline_core::stream::winds;

TEST(InstrumentTable, EveryInstrumentFindsASpectrumCoveringNearItsRange) {
  for (std::size_t i = 0; i < kInstCount; ++i) {
    const Inst& in = inst(i);
    SCOPED_TRACE(std::string(in.label));
    const WindSpectrum* s = spectrum_for(in.spectrum, in.fallback);
    // A fatal check, because the name is read through the pointer next. It also ends the test
    // before the direct dereferences after the loop.
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->name == in.spectrum || s->name == in.fallback);
    EXPECT_LE(in.low, in.high);
  }
  // No record of their own: flugelhorn, cornet, euphonium.
  EXPECT_EQ(spectrum_for(inst(20).spectrum, inst(20).fallback)->name, "trumpet");
  EXPECT_EQ(spectrum_for(inst(21).spectrum, inst(21).fallback)->name, "trumpet");
  EXPECT_EQ(spectrum_for(inst(22).spectrum, inst(22).fallback)->name, "trombone");
  // Instruments 25 and 26 share one spectrum; their reed lists, with two and three entries, tell
  // them apart.
  EXPECT_EQ(inst(26).spectrum, inst(25).spectrum);
}

TEST(InstrumentTable, FreeReedsDronesAndClosedPipes) {
  // The sizes are fatal checks so that the indexing after them stays in bounds.
  ASSERT_EQ(inst(25).reeds.size(), 2u);
  EXPECT_EQ(inst(25).reeds[0], -4.0f);
  ASSERT_EQ(inst(26).reeds.size(), 3u);
  EXPECT_EQ(inst(26).reeds[2], 16.0f);
  ASSERT_EQ(inst(28).drone_keys.size(), 3u);
  EXPECT_EQ(inst(28).drone_keys[0], 45);
  // The drone is itself an entry of this table: instrument 28 refers to 29, whose values are
  // checked below.
  EXPECT_EQ(inst(28).drone_inst, 29u);
  for (std::size_t i = 0; i < kInstCount; ++i) {
    const Inst& in = inst(i);
    SCOPED_TRACE(std::string(in.label));
    // Comparing two booleans tests both directions: instruments 13 to 15 must be closed, and no
    // other may be. The reed, drone and attack checks below work the same way.
    EXPECT_EQ(in.closed, i >= 13 && i <= 15);
    EXPECT_EQ(in.reeds.empty(), i != 25 && i != 26);
    EXPECT_EQ(in.drone_keys.empty(), i != 28);
    // A negative attack_db is a start cut: the clarinets, accordions and bagpipes only.
    const bool cut = (i >= 13 && i <= 15) || i == 25 || i == 26 || i == 28 || i == 29;
    EXPECT_EQ(in.attack_db < 0.0f, cut);
  }
  // The drones: longest attack and release, starting sharp.
  const Inst& drones = inst(29);
  EXPECT_EQ(drones.release_s, 0.25f);
  EXPECT_EQ(drones.attack_loud_s, 0.12f);
  EXPECT_EQ(drones.onset_mean, -35.0f);
  EXPECT_EQ(drones.tilt_db, 0.6f);
  for (const Inst& in : insts()) {
    // Instrument 29 holds the maximum, so no release in the table may exceed 0.25 s. Raising
    // another instrument's release above that fails here.
    EXPECT_LE(in.release_s, drones.release_s);
    EXPECT_LE(in.attack_soft_s, 0.14f);
  }
}

TEST(InstrumentTable, SpotValuesAcrossTheColumns) {
  struct Spot {
    std::size_t i;
    // A pointer to member lets one loop check many columns, but only those of type float. Labels,
    // spectrum names and key limits have other types and are compared one by one after the loop.
    float Inst::*field;
    float value;
  };
  const Spot spots[] = {
      {0, &Inst::h1_db, 1.8f},           {6, &Inst::fund_floor_db, -11.0f}, {20, &Inst::rolloff_db_oct, 12.0f},
      {9, &Inst::formant_hz, 1800.0f},   {19, &Inst::formant_oct, 0.7f},    {9, &Inst::chiff_db, 7.0f},
      {14, &Inst::attack_loud_s, 0.085f}, {7, &Inst::attack_soft_s, 0.14f}, {28, &Inst::onset_mean, -20.0f},
      {2, &Inst::attack_vel, 0.8f},      {13, &Inst::noise_hz, 3000.0f},    {16, &Inst::vib_cents, 10.71f},
      {27, &Inst::vib_amp, 2.6f},        {2, &Inst::vib_phase_deg, 166.0f}, {18, &Inst::noise_loud_db, 53.0f},
      {28, &Inst::range_db, 6.0f},       {7, &Inst::seat, -0.55f},          {8, &Inst::glide_s, 0.04f},
      {20, &Inst::spread_loud, 0.15f},   {29, &Inst::drone_level, 0.85f},   {29, &Inst::colour_wander, 0.3f},
  };
  // Exact equality works here because both sides are stored floats, with no arithmetic in between.
  // The label in the message shows which row differs.
  for (const Spot& s : spots) EXPECT_EQ(inst(s.i).*s.field, s.value) << inst(s.i).label;
  EXPECT_EQ(inst(10).label, "Piccolo");
  EXPECT_EQ(inst(23).label, "Trumpet (Harmon Mute)");
  EXPECT_EQ(inst(29).fallback, "bass_clarinet");
  EXPECT_EQ(inst(19).low, 22);
  EXPECT_EQ(inst(10).high, 108);
}

TEST(InstrumentTableDeath, IndexAbove29StopsTheProgram) {
  // 30 is the first index past the end. The call runs in a child process, which must die with this
  // text on its error output.
  EXPECT_DEATH(inst(30), "wind instrument 30 out of range");
}

}  // namespace
