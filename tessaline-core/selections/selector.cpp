/*
 * Expands a choice into a complete list of knob settings, then either writes that list to a
 * parameter record or compares a record with it. Both apply() and current() go through values(),
 * so what is recognised later is what was applied. Lookups hand out pointers into the constant
 * choice tables, or null when nothing matches. A bad table entry ends the process when its choice
 * is expanded or applied, not at start-up.
 */
#include "tessaline-core/selections/selector.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/selections/plain.hpp"

namespace tessaline_core::selections {

namespace {

// The order must follow ReverbType::values, because values() pairs the two by index. reverb_amount
// must stay first, since current() reads entry 0 as the amount.
constexpr std::array<std::string_view, 6> kReverbKnobs{
    "reverb_amount", "reverb_decay", "reverb_size", "reverb_predelay", "reverb_brightness", "reverb_character",
};

constexpr double kMatchTolerance = 1e-9;

// The tables are built in; a fault in them is a defect of the program, not of its input.
[[noreturn]] void table_fault(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

double catalogue_default(std::string_view name) {
  const auto index = params::Params::index(name);
  if (!index) table_fault(fmt::format("unknown param {}", name));
  return params::catalogue()[*index].default_value;
}

bool is_reverb_knob(std::string_view name) {
  return std::find(kReverbKnobs.begin(), kReverbKnobs.end(), name) != kReverbKnobs.end();
}

}  // namespace

const Choice* Selector::find(std::string_view wanted) const {
  // "baby-grand" and "Baby Grand" both reduce to "babygrand", so either spelling finds the same
  // choice.
  const std::string key = plain(wanted);
  for (const Choice& c : choices)
    if (plain(c.name) == key) return &c;
  return nullptr;
}

std::vector<Setting> Selector::values(const Choice& choice) const {
  std::vector<Setting> out;
  out.reserve(knobs.size());
  for (std::string_view knob : knobs) out.emplace_back(knob, catalogue_default(knob));

  auto put = [&](std::string_view knob, double value) {
    auto it = std::find_if(out.begin(), out.end(), [&](const Setting& s) { return s.first == knob; });
    if (it == out.end()) table_fault(fmt::format("{}: {} is not a knob of {}", choice.name, knob, name));
    it->second = value;
  };

  if (choice.reverb) {
    const auto types = dsp::reverb_types();
    auto t =
        std::find_if(types.begin(), types.end(), [&](const dsp::ReverbType& r) { return r.name == *choice.reverb; });
    if (t == types.end()) table_fault(fmt::format("{}: no reverb type {}", choice.name, *choice.reverb));
    for (std::size_t i = 0; i < kReverbKnobs.size(); ++i) put(kReverbKnobs[i], t->values[i]);
  }
  for (const auto& [knob, value] : choice.values) put(knob, value);
  put(level, choice.level);
  return out;
}

void Selector::apply(const Choice& choice, params::Params& p) const {
  for (const auto& [knob, value] : values(choice)) {
    if (auto done = p.set(knob, value); !done) table_fault(fmt::format("{}: {}", choice.name, done.error()));
  }
}

const Choice* Selector::current(const params::Params& p) const {
  const bool governs_reverb = std::find(knobs.begin(), knobs.end(), kReverbKnobs[0]) != knobs.end();
  for (const Choice& c : choices) {
    const std::vector<Setting> want = values(c);
    bool reverb_off = false;
    if (governs_reverb) {
      // This search cannot come up empty: values() returns a pair for every knob, and
      // governs_reverb has shown that reverb_amount is one of them.
      auto amount = std::find_if(want.begin(), want.end(), [](const Setting& s) { return s.first == kReverbKnobs[0]; });
      reverb_off = amount->second == 0.0 && p.get(kReverbKnobs[0]) == 0.0;
    }
    const bool matches = std::all_of(want.begin(), want.end(), [&](const Setting& s) {
      if (s.first == level) return true;
      if (reverb_off && is_reverb_knob(s.first)) return true;
      return std::abs(p.get(s.first) - s.second) < kMatchTolerance;
    });
    if (matches) return &c;
  }
  return nullptr;
}

std::span<const Selector> selectors() {
  // The array holds copies made on the first call, but their spans view the same tables, so a
  // Choice pointer is the same whichever Selector it came from.
  static const std::array<Selector, 3> all{piano(), style(), space()};
  return all;
}

}  // namespace tessaline_core::selections
