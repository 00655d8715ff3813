/*
 * Serves modal responses from per-user files and falls back to rendering them with modal_ir.
 * modal_ir_cached turns its arguments into a file name, reads that file if a folder is available,
 * and otherwise renders the samples and tries to store them. No state is kept in memory between
 * calls: the name alone links a request to its file.
 */
#include "tessaline-core/dsp/body_cache.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "platform/private_file.hpp"
#include "tessaline-core/dsp/body_response.hpp"
#include "tessaline-core/util/fnv1a.hpp"
#include "tessaline-core/util/kept_values.hpp"

namespace tessaline_core::dsp {
namespace {

constexpr std::string_view kSubfolder = "tessaline_ir_cache";

using util::Fnv1a64;

bool all_finite(std::span<const double> samples) {
  for (double v : samples) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

std::string modal_ir_cache_name(std::span<const model::Partial> modes, std::size_t length, double sample_rate) {
  // Only the inputs are hashed, so a change to what modal_ir computes needs a change of name too,
  // or files already kept would still match.
  Fnv1a64 h;
  h.add(static_cast<std::uint64_t>(length));
  h.add(sample_rate);
  for (const model::Partial& m : modes) {
    h.add(m.freq);
    h.add(m.amp);
    h.add(m.decay);
    h.add(m.phase);
  }
  return fmt::format("{:016x}.bin", h.value());
}

std::vector<double> modal_ir_cached(std::span<const model::Partial> modes, std::size_t length,
                                    double sample_rate) {
  // Above this length the byte count length * 8 would wrap around, and read_exact would be asked
  // for the wrong size.
  if (std::getenv("TESSALINE_NO_CACHE") != nullptr || length > std::numeric_limits<std::size_t>::max() / 8) {
    return modal_ir(modes, length, sample_rate);
  }
  const std::string name = modal_ir_cache_name(modes, length, sample_rate);
  const auto folder = platform::user_cache_folder(kSubfolder);
  if (folder) {
    if (auto bytes = platform::read_exact(*folder, name, length * 8)) {
      if (auto samples = util::finite_f64_le(*bytes)) return std::move(*samples);
    }
  }
  std::vector<double> samples = modal_ir(modes, length, sample_rate);
  // A response that is not finite could never be read back; keeping it would only cost a write.
  if (folder && all_finite(samples)) {
    std::vector<std::byte> bytes;
    bytes.reserve(samples.size() * 8);
    util::append_f64_le(bytes, samples);
    platform::replace_whole(*folder, name, bytes);
  }
  return samples;
}

}  // namespace tessaline_core::dsp
