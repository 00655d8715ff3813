#pragma once
// Small table texts made in the tests: a valid table of each kind that a case then breaks.
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace piano_test {

using Json = nlohmann::json;

// 88 rows of `row`.
inline Json rows88(const Json& row) {
  Json out = Json::array();
  for (int k = 0; k < 88; ++k) out.push_back(row);
  return out;
}

inline Json regulation_json(const Json& velocities = {35, 61}, const Json& row = {1.0, 2.0}) {
  return {{"velocities", velocities}, {"db", rows88(row)}};
}

// Two keys (60 and 63), two layers (35 and 61), two partials.
inline Json voicing_json() {
  const Json decay = {{"sigma_after", 0.5}, {"prompt_ratio", 4.0}, {"after_db", -20.0}};
  const Json note = {{"freq", {261.0, 523.0}},
                     {"amp_db", {{-10.0, -20.0}, {-5.0, -15.0}}},
                     {"decay", {{decay, decay}, {decay, decay}}}};
  return {{"source", "test"}, {"velocities", {35, 61}}, {"notes", {{"60", note}, {"63", note}}}};
}

inline Json tone_json() {
  return {{"keys", {21, 24}},
          {"velocities", {35, 61}},
          {"ratios", {1, 2, 3}},
          {"db", {{{0, 1, 2}, {3, 4, 5}}, {{6, 7, 8}, {9, 10, 11}}}},
          {"level", {{1, 2}, {3, 4}}}};
}

inline Json ping_json() {
  return {{"velocities", {35, 61}},
          {"bands", {{1500, 2500}, {2500, 4000}}},
          {"notes", {{"60", {{{-20, 1.0}, nullptr}, {{-10, 2.0}, {-30, 0.5}}}}}}};
}

inline Json ring_json() {
  return {{"velocities", {50, 91}}, {"late", rows88({{-6.0, nullptr}, {-12.0, -3.0}})}, {"after", rows88({4.0, 8.0})}};
}

// Bands with FFT bins at 44.1 and 48 kHz: 8 (317 to 400 Hz) and 9 (400 to 518 Hz), both below
// 500 Hz in the middle; 10 (518 to 670 Hz) above.
constexpr int kBandA = 8, kBandB = 9, kBandHigh = 10;

// Key 60 with band A at both layers; band B only in layer 1.
inline Json residual_json() {
  Json edges = Json::array();
  for (int i = 0; i <= 24; ++i) edges.push_back(40.0 * std::pow(500.0, i / 24.0));
  Json layer0 = Json::array(), layer1 = Json::array();
  for (int b = 0; b < 24; ++b) {
    layer0.push_back(b == kBandA ? Json{-20.0, 0.01, -100.0, -30.0} : Json(nullptr));
    layer1.push_back(b == kBandA || b == kBandB ? Json{-10.0, 0.02, -200.0, -60.0} : Json(nullptr));
  }
  return {{"band_edges_hz", edges}, {"velocities", {40, 91}}, {"notes", {{"60", {layer0, layer1}}}}};
}

}  // namespace piano_test
