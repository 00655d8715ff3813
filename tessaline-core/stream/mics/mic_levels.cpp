/*
 * Fills a MicLevels from a preset by finding each setting's exact name in the parameter catalogue
 * and taking the value at the same index.
 */
#include "tessaline-core/stream/mics/mic_levels.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tessaline_core::stream::mics {
namespace {

double exact(const params::Params& params, std::string_view name) {
  const auto table = params::catalogue();
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The index test covers a preset with fewer values than the catalogue has rows: that name also
    // ends in the abort below.
    if (table[i].name == name && i < params.values.size()) return params.values[i];
  }
  std::fprintf(stderr, "unknown param %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

MicLevels MicLevels::from_params(const params::Params& params) {
  return MicLevels{.inside = exact(params, "mic_inside"),
                   .player = exact(params, "mic_player"),
                   .side = exact(params, "mic_side"),
                   .ambient = exact(params, "mic_ambient"),
                   .width = exact(params, "mic_width"),
                   .presence = exact(params, "presence")};
}

}  // namespace tessaline_core::stream::mics
