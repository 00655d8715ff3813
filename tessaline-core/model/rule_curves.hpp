#pragma once
// Key curves shared by the per-key rules and the note model.
#include <array>

#include "tessaline-core/model/key_curve.hpp"

namespace tessaline_core::model {

// Ring time of a low partial along the keyboard, s (interpolated geometrically).
inline constexpr std::array<CurvePoint, 5> kRingTime{{{0, 27}, {24, 40}, {48, 20}, {66, 11}, {87, 4}}};
// How much of the high-frequency loss a key's register takes.
inline constexpr std::array<CurvePoint, 4> kHighRegister{{{0, 0.3}, {45, 0.5}, {72, 1.0}, {87, 1.0}}};

inline constexpr double kT60ToRate = 6.9078;  // ln(1000): the amplitude rate of a 60 dB fall in 1 s

}  // namespace tessaline_core::model
