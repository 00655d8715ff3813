#pragma once
// A disk cache of rendered mode sets, so that a large set is rendered once per machine and user.
// Files live in $XDG_CACHE_HOME/sorvane/tessaline_ir_cache (private to the user), one per mode
// set, holding the n samples as little-endian 64-bit floats and nothing else. Offline work, any
// thread but the sound thread; setting TESSALINE_NO_CACHE (to anything) turns the cache off.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "tessaline-core/model/partial.hpp"

namespace tessaline_core::dsp {

// The samples of modal_ir for these arguments. A cache file is used only when it holds exactly
// length samples, all finite; anything else there (missing, another size, non-finite values, a
// link or other non-file) is rendered anew and replaced. Failing to write the cache is not an
// error: the rendered samples are returned in every case.
std::vector<double> modal_ir_cached(std::span<const model::Partial> modes, std::size_t length,
                                    double sample_rate);

// The cache file's name: the 64-bit FNV-1a hash of the length (u64), the sample rate's bits and
// each mode's freq, amp, decay and phase bits (damp is not rendered and not hashed), little-endian,
// as 16 lower-case hexadecimal digits, then ".bin".
std::string modal_ir_cache_name(std::span<const model::Partial> modes, std::size_t length, double sample_rate);

}  // namespace tessaline_core::dsp
