/*
 * Prints one block of text per piece: collect() turns the arguments into files, group() sorts them
 * into pieces, and measure() supplies the length and the level changes. The first piece that
 * cannot be measured ends the listing, with the earlier blocks already written.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/compare/listing.hpp"

#include <fmt/format.h>

#include "tessaline/compare/measure.hpp"
#include "tessaline/compare/time_text.hpp"

namespace tessaline::compare {

std::expected<void, std::string> list(const tessaline::compare::CompareArgs& args, double rate, std::FILE* out) {
  auto files = collect(args.paths);
  if (!files) return std::unexpected(files.error());
  for (const Set& set : group(*files)) {
    // Measured as each file is decoded: memory does not follow the versions' lengths.
    auto measured = measure(set, rate, !args.no_match);
    if (!measured) return std::unexpected(measured.error());
    std::string text = fmt::format("{}  ({})\n", set.name, time_text(measured->length, rate));
    // group() leaves Set::midi empty, so measure() skips no version here and both lists share one
    // index.
    for (std::size_t i = 0; i < set.versions.size() && i < measured->offsets_db.size(); ++i) {
      text += fmt::format("  {}  {:<24} {:+5.1f} dB  {}\n", i + 1, set.versions[i].label, measured->offsets_db[i],
                          tessaline::text::path_text(set.versions[i].path));
    }
    std::fwrite(text.data(), 1, text.size(), out);
    // Flushed per piece, so that each block shows before the next piece is decoded.
    std::fflush(out);
  }
  return {};
}

}  // namespace tessaline::compare
