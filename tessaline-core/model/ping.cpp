/*
 * Reads a table of short high-frequency components from JSON and interpolates it for a key and
 * velocity. parse checks the shape of each note and sorts the notes, which lets the lookup index
 * layers and bands directly and bracket the key. The lookup then mixes the four surrounding
 * measurements band by band, adding powers and averaging times in the logarithm.
 */
#include "tessaline-core/model/ping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "tessaline-core/model/bracket.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/json_error.hpp"

namespace tessaline_core::ping {
namespace {

using namespace model::table_io;

// A missing pair is an error here, since a band needs both limits; element_of turns the same case
// into an empty Element.
Read<std::array<double, 2>> pair_of(const Json& v) {
  auto p = optional_f64_array(v, 2);
  if (!p) return std::unexpected(std::move(p.error()));
  if (!*p) return std::unexpected(invalid_type(v, "an array of length 2"));
  return std::array<double, 2>{(**p)[0], (**p)[1]};
}

Read<Element> element_of(const Json& v) {
  auto p = optional_f64_array(v, 2);
  if (!p) return std::unexpected(std::move(p.error()));
  if (!*p) return Element();
  return Element(std::array<double, 2>{(**p)[0], (**p)[1]});
}

}  // namespace

std::expected<Ping, std::string> Ping::parse(std::string_view text) {
  auto json = util::parse_json(text);
  if (!json) return std::unexpected(std::move(json.error()));
  static constexpr Field fields[] = {{"velocities"}, {"bands"}, {"notes"}};
  auto m = record(*json, "Table", fields);
  if (!m) return std::unexpected(std::move(m.error()));
  Ping t;
  auto v = f64_seq(*(*m)[0]);
  if (!v) return std::unexpected(std::move(v.error()));
  auto bands = seq<std::array<double, 2>>(*(*m)[1], pair_of);
  if (!bands) return std::unexpected(std::move(bands.error()));
  auto notes = members(*(*m)[2]);
  if (!notes) return std::unexpected(std::move(notes.error()));
  // Stored before the notes are read, because the shape check below compares against these two
  // sizes.
  t.velocities = std::move(*v);
  t.bands = std::move(*bands);
  for (const auto& [name, value] : *notes) {
    auto layers = seq<std::vector<Element>>(*value, [](const Json& layer) { return seq<Element>(layer, element_of); });
    if (!layers) return std::unexpected(std::move(layers.error()));
    // One layer per velocity and one element per band: the lookup uses velocity and band positions
    // as indices into these vectors.
    const bool shaped = layers->size() == t.velocities.size() &&
                        std::all_of(layers->begin(), layers->end(), [&](const auto& l) { return l.size() == t.bands.size(); });
    if (!shaped)
      return std::unexpected(fmt::format("ping table: key {} does not have {} layers of {} bands", name,
                                         t.velocities.size(), t.bands.size()));
    auto key = note_key(name);
    if (!key) return std::unexpected(std::move(key.error()));
    t.notes.emplace_back(*key, std::move(*layers));
  }
  // Bracketing a key needs ascending notes. The stable sort keeps entries with the same key in the
  // order they were read.
  std::stable_sort(t.notes.begin(), t.notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (t.notes.empty() || t.velocities.empty()) return std::unexpected(std::string("ping table: no notes"));
  return t;
}

const Ping* Ping::c5() {
  static const auto t = load<Ping>("TESSALINE_PING", "ping_c5.json", parse);
  return present(t);
}

std::vector<Band> Ping::at(const Ping& table, std::uint8_t k, double x) {
  std::vector<Band> out;
  if (table.bands.empty() || table.notes.empty()) return out;
  const model::Bracket kb = model::key_bracket(std::span(table.notes), static_cast<double>(k));
  const model::Bracket vb = model::bracket(table.velocities, x);
  const auto& lower = table.notes[kb.lo].second;
  const auto& upper = table.notes[kb.hi].second;
  struct Corner {
    const std::vector<std::vector<Element>>* layers;
    std::size_t layer;
    double weight;
  };
  const double f = kb.t, l = vb.t;
  // The weights are products of the two positions and add up to 1: f = 0.25 and l = 0.5 give
  // 0.375, 0.375, 0.125 and 0.125.
  const Corner corners[] = {{&lower, vb.lo, (1 - f) * (1 - l)},
                            {&lower, vb.hi, (1 - f) * l},
                            {&upper, vb.lo, f * (1 - l)},
                            {&upper, vb.hi, f * l}};
  for (std::size_t b = 0; b < table.bands.size(); ++b) {
    double power = 0.0, log_time = 0.0;
    for (const Corner& c : corners) {
      if (!(c.weight > 0.0)) continue;
      const Element& e = c.layers->at(c.layer).at(b);
      // The other weights are not raised to make up for an empty element, so a gap lowers the
      // band's power.
      if (!e) continue;
      const double w = c.weight * std::pow(10.0, (*e)[0] / 10.0);
      power += w;
      // Louder corners count for more in the time: equal weighted powers at 0.1 s and 0.4 s give
      // 0.2 s. The floor of 0.001 s keeps the logarithm finite.
      log_time += w * std::log(std::max((*e)[1], 0.001));
    }
    // Leaves out bands with practically no power, which also keeps the division away from zero.
    if (power > 1e-12) out.push_back({table.bands[b][0], table.bands[b][1], power, std::exp(log_time / power)});
  }
  return out;
}

}  // namespace tessaline_core::ping
