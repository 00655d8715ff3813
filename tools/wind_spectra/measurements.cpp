/*
 * Converts measured rows to tab-separated text and back. The writer and the parser share one
 * layout, five leading fields and then the levels, so a change to either needs the same change in
 * the other. Reading stops at the first bad line, and its message gains the line number in
 * parse_measurements and the path in read_measurements.
 */
#include "measurements.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"

namespace wind_spectra {

namespace {

// Empty fields are kept, so a missing value still counts as a field and the later ones don't
// shift: two tabs in a row yield an empty view between them. The views point into `line`.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

std::expected<std::uint8_t, std::string> small_int(std::string_view t, int max, std::string_view what) {
  const auto v = tessaline_core::util::parse_number(t);
  // The test against floor refuses fractions, and NaN too, since NaN differs from itself. `max`
  // must not exceed 255 for the result to fit.
  if (!v || *v != std::floor(*v) || *v < 0 || *v > max) return std::unexpected(fmt::format("bad {} '{}'", what, t));
  return tessaline_core::util::sat_cast<std::uint8_t>(*v);
}

}  // namespace

std::string measurements_text(std::string_view comments, const std::vector<MeasuredRow>& rows) {
  std::string out;
  for (std::size_t at = 0; at < comments.size();) {
    // Without a further newline the rest of the text is the last line, and `at` then passes the
    // end and stops the loop. An empty line becomes a bare "#".
    const std::size_t nl = std::min(comments.find('\n', at), comments.size());
    out += fmt::format("#{}{}\n", nl > at ? " " : "", comments.substr(at, nl - at));
    at = nl + 1;
  }
  out += "# record\tsource\tkey\tlayer\tvelocity\th1..h32 (dB below the strongest harmonic)\n";
  for (const MeasuredRow& r : rows) {
    out += fmt::format("{}\t{}\t{}\t{}\t{}", r.record, r.source, r.key, r.layer, r.velocity);
    // The one-decimal text is what the stored spectra are built from, so it is the measurement.
    for (double v : r.levels) out += std::isnan(v) ? std::string("\t-") : fmt::format("\t{:.1f}", v == 0 ? 0.0 : v);
    out += '\n';
  }
  return out;
}

std::expected<std::vector<MeasuredRow>, std::string> parse_measurements(std::string_view text) {
  std::vector<MeasuredRow> rows;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    // Comments and blank lines are counted too, so the number matches what an editor shows.
    ++number;
    if (line.empty() || line.front() == '#') continue;
    const auto f = split_tabs(line);
    auto fail = [&](const std::string& why) { return std::unexpected(fmt::format("line {}: {}", number, why)); };
    // 5 leading fields and 32 harmonics; the fixed count is what makes the indexing of `f` below
    // valid.
    if (f.size() != 37) return fail(fmt::format("{} fields, not 37", f.size()));
    MeasuredRow r;
    // Copied into the row's own string, so the rows outlive `text`.
    r.record = f[0];
    r.source = f[1];
    const auto key = small_int(f[2], 127, "key"), layer = small_int(f[3], 2, "layer"), vel = small_int(f[4], 127, "velocity");
    if (!key) return fail(key.error());
    if (!layer) return fail(layer.error());
    if (!vel) return fail(vel.error());
    r.key = *key;
    r.layer = *layer;
    r.velocity = *vel;
    for (std::size_t h = 0; h < r.levels.size(); ++h) {
      if (f[5 + h] == "-") {
        r.levels[h] = std::numeric_limits<double>::quiet_NaN();
        continue;
      }
      const auto v = tessaline_core::util::parse_number(f[5 + h]);
      // Levels are relative to the strongest harmonic, so none may lie above 0.
      if (!v || !std::isfinite(*v) || *v > 0) return fail(fmt::format("bad level '{}' of harmonic {}", f[5 + h], h + 1));
      r.levels[h] = *v;
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

std::expected<std::vector<MeasuredRow>, std::string> read_measurements(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("{}: cannot be read", path.string()));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto rows = parse_measurements(text);
  if (!rows) return std::unexpected(fmt::format("{}: {}", path.string(), rows.error()));
  return rows;
}

}  // namespace wind_spectra
