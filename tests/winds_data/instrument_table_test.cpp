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
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->name == in.spectrum || s->name == in.fallback);
    EXPECT_LE(in.low, in.high);
  }
  // No record of their own: flugelhorn, cornet, euphonium.
  EXPECT_EQ(spectrum_for(inst(20).spectrum, inst(20).fallback)->name, "trumpet");
  EXPECT_EQ(spectrum_for(inst(21).spectrum, inst(21).fallback)->name, "trumpet");
  EXPECT_EQ(spectrum_for(inst(22).spectrum, inst(22).fallback)->name, "trombone");
  EXPECT_EQ(inst(26).spectrum, inst(25).spectrum);
}

TEST(InstrumentTable, FreeReedsDronesAndClosedPipes) {
  ASSERT_EQ(inst(25).reeds.size(), 2u);
  EXPECT_EQ(inst(25).reeds[0], -4.0f);
  ASSERT_EQ(inst(26).reeds.size(), 3u);
  EXPECT_EQ(inst(26).reeds[2], 16.0f);
  ASSERT_EQ(inst(28).drone_keys.size(), 3u);
  EXPECT_EQ(inst(28).drone_keys[0], 45);
  EXPECT_EQ(inst(28).drone_inst, 29u);
  for (std::size_t i = 0; i < kInstCount; ++i) {
    const Inst& in = inst(i);
    SCOPED_TRACE(std::string(in.label));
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
    EXPECT_LE(in.release_s, drones.release_s);
    EXPECT_LE(in.attack_soft_s, 0.14f);
  }
}

TEST(InstrumentTableDeath, IndexAbove29StopsTheProgram) {
  EXPECT_DEATH(inst(30), "wind instrument 30 out of range");
}

}  // namespace
