#pragma once
// A disk cache of reverb impulse responses, so that a room is synthesised once per machine and
// user rather than on every start. Files live in $XDG_CACHE_HOME/sorvane/room_responses (private
// to the user), one per (reverb fields, rate, seed, program build). Offline work, any thread but
// the sound thread; setting TESSALINE_NO_CACHE (to anything) turns the cache off.
#include <cstdint>
#include <optional>
#include <string>

#include "tessaline-core/dsp/reverb_ir.hpp"

namespace tessaline_core::dsp {

// The responses of `spec` at fs and seed, exactly as synthesise_irs gives them: read from the
// cache when a whole, valid file is there; else synthesised and written. A file is used only
// when its header matches, its size is the header's, and every sample is finite; anything else
// (damaged, planted, a link or other non-file) is synthesised anew and replaced. Failing to
// write is not an error.
Irs cached_irs(const ReverbSpec& spec, double fs, std::uint64_t seed);

// The cache file's name: 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash of the
// response's key (decay, size, predelay, brightness, character, rate and seed by bit pattern,
// then the build id), then ".irs". Nothing when the program has no build id (no cache then).
std::optional<std::string> reverb_cache_name(const ReverbSpec& spec, double fs, std::uint64_t seed);

}  // namespace tessaline_core::dsp
