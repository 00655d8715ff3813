#pragma once
// Small helpers for the piano model's tests: records with a few knobs changed, and a comparison
// of two models field by field.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "tessaline-core/model/model.hpp"
#include "tessaline-core/params/params.hpp"

namespace model_test {

namespace tm = tessaline_core::model;
using tessaline_core::params::Params;

inline constexpr double kRate = 48000.0;

// A fresh record with the named knobs set; the values must be valid.
inline Params with(std::initializer_list<std::pair<std::string_view, double>> knobs) {
  Params p;
  for (const auto& [name, v] : knobs) {
    const auto ok = p.set(name, v);
    EXPECT_TRUE(ok.has_value()) << name << ": " << (ok ? "" : ok.error());
  }
  return p;
}

inline std::unique_ptr<tm::Model> build(const Params& p, std::uint64_t seed = 0, double rate = kRate) {
  return std::make_unique<tm::Model>(p, rate, seed);
}

// Every field but the strike cache (which starts empty in both).
inline void expect_same_model(const tm::Model& a, const tm::Model& b) {
  EXPECT_EQ(a.strands, b.strands);
  EXPECT_EQ(a.params, b.params);
  EXPECT_EQ(a.key_params, b.key_params);
  EXPECT_EQ(a.soundboard, b.soundboard);
  EXPECT_EQ(a.unison, b.unison);
  EXPECT_EQ(a.key_gain, b.key_gain);
  EXPECT_EQ(a.tuning, b.tuning);
  EXPECT_EQ(a.voice, b.voice);
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.seed, b.seed);
  EXPECT_EQ(a.strike_cache.size(), b.strike_cache.size());
}

}  // namespace model_test
