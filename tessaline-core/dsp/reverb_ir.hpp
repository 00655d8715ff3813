#pragma once
// Reverb impulse responses for a ReverbSpec: the generic pair, or for a named type a modelled
// shoebox room (two sources, two cardioid microphones): image-method early reflections up to
// third order with a scattered tail behind each, and a late tail of decaying octave-band noise
// whose coherence between the microphones falls with frequency. The last six results are kept.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::dsp {

// Room values of the named types. length, width and height are proportions; bass and treble
// shape the reverberation time over frequency; scatter is the share of each reflection's energy
// that is scattered; distance is the microphones' distance from the sources in critical
// distances; low_cut is the final high-pass corner in Hz; volume multiplies the room volume.
struct ReverbRoom {
  double length, width, height;
  double bass, treble;
  double scatter;
  double distance;
  double low_cut;
  double volume;
  bool plate;  // no room reflections; the low bands of the tail start later
  bool open;   // no ceiling
};

// The room of a reverb type by its character (1 to 28), or none.
const ReverbRoom* reverb_room(std::uint64_t character) noexcept;

inline constexpr std::size_t kReverbBands = 9;
// Octave band centres, Hz.
inline constexpr std::array<double, kReverbBands> kReverbBandHz{63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// Left and right responses: the generic case.
struct IrPair {
  std::vector<float> left, right;
};
// Source A (left of the centre line) to left and right microphone, then source B to both.
// Feeding one signal to both sources, the left output is responses 0 + 2, the right 1 + 3.
struct IrFour {
  std::array<std::vector<float>, 4> responses;
};
// Every response of one Irs has the same length.
using Irs = std::variant<IrPair, IrFour>;

// The responses of a spec at rate fs (Hz) and seed, made anew. Allocates; seconds of work for
// long rooms.
Irs synthesise_irs(const ReverbSpec& spec, double fs, std::uint64_t seed);

// The responses of a spec at rate fs (Hz) and seed, shared with a process-wide cache of the last
// six (behind it, the disk cache of reverb_cache.hpp) (keyed bit for bit by decay, size, predelay, brightness, character, rate and seed; amount
// is not part of the key). Any thread; the cache lock is held only to search and insert, so two
// threads asking for the same new key both compute it. Allocates; seconds of work for long rooms.
std::shared_ptr<const Irs> irs(const ReverbSpec& spec, double fs, std::uint64_t seed);

// Reverberation times (s) of the nine bands for a room, a decay and a brightness.
std::array<double, kReverbBands> band_rt(const ReverbRoom& room, double decay, double brightness);

// n samples of Gaussian noise confined to band k (triangular weights over log frequency, so that
// neighbouring bands sum to one). Draws eight outputs per bin of the band from `rng`. Any thread;
// the inverse FFT plan of each length is made once per thread and kept.
std::vector<double> band_noise(util::SplitMix64& rng, std::size_t n, double fs, std::size_t k);

}  // namespace tessaline_core::dsp
