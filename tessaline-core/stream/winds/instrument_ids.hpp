#pragma once
// Instrument numbers (rows of instrument_table.cpp, the values of `wind_inst`) that the engine
// treats apart: the flutes' chiff, the clarinets' closed pipe, the accordions' reeds and the
// bagpipes' fixed pressure and drones.
#include <cstddef>

namespace tessaline_core::stream::winds {

inline constexpr std::size_t kFlute = 9, kPiccolo = 10, kAltoFlute = 11, kBassFlute = 12;
inline constexpr std::size_t kClarinet = 13, kBassClarinet = 14, kEbClarinet = 15;
inline constexpr std::size_t kAccordion = 25, kMusette = 26;
inline constexpr std::size_t kBagpipes = 28, kBagpipeDrones = 29;

inline constexpr bool flute_family(std::size_t inst) noexcept { return inst >= kFlute && inst <= kBassFlute; }
inline constexpr bool clarinet_family(std::size_t inst) noexcept { return inst >= kClarinet && inst <= kEbClarinet; }
inline constexpr bool accordion_family(std::size_t inst) noexcept { return inst == kAccordion || inst == kMusette; }
inline constexpr bool bagpipe_family(std::size_t inst) noexcept { return inst == kBagpipes || inst == kBagpipeDrones; }

}  // namespace tessaline_core::stream::winds
