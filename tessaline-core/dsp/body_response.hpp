#pragma once
// Body impulse responses by modal synthesis: random resonant modes rendered as a sum of decaying
// sinusoids. Offline work (engine construction): these allocate and spread rendering over worker
// threads; never call them on the sound thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tessaline-core/model/partial.hpp"

namespace tessaline_core::dsp {

// `count` modes between max(45 + 60 (1 - lowness), 28) Hz and 6000 Hz, uniform on a log scale;
// ring times from `ring_time` s at the bottom to a tenth of it at 6 kHz (+-30 %), a gentle fall in
// level with frequency and a roll-off below about 100 Hz set by `rolloff`. Modes carry damp 0.
std::vector<model::Partial> body_modes(std::size_t count, double lowness, double ring_time, double rolloff,
                                       std::uint64_t seed);

// `length` samples of the sum over the modes of amp e^(-decay t) sin(2 pi freq t + phase); damp is
// not read. A mode stops once it has fallen 100 dB (tested every 512 samples). The sum is taken in
// groups of 32 modes, added in group order, so the samples do not depend on the thread count.
std::vector<double> modal_ir(std::span<const model::Partial> modes, std::size_t length, double sample_rate);

// Divides the samples by the square root of their energy; leaves a silent response as it is.
void unit_energy(std::vector<double>& ir);
// The body response: body_modes rendered over max(2 ring_time, 0.6) s, scaled to unit energy
// (left as it is when silent).
std::vector<double> body_ir(double sample_rate, std::size_t count, double lowness, double ring_time,
                            double rolloff, std::uint64_t seed);

// The response of the other channel: for side 0 or a spread not above 0 exactly body_ir; else the
// same modes with seeded phase and level changes that grow with `spread` (fully from 290 Hz up,
// 35 % of it below 110 Hz), rendered and scaled as body_ir does.
std::vector<double> body_ir_side(double sample_rate, std::size_t count, double lowness, double ring_time,
                                 double rolloff, std::uint64_t seed, std::size_t side, double spread);

}  // namespace tessaline_core::dsp
