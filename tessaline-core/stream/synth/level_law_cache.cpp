#include "tessaline-core/stream/synth/level_law_cache.hpp"

#include <xmmintrin.h>

#include <fmt/format.h>

#include "tessaline-core/model/movement.hpp"
#include "tessaline-core/model/table_io.hpp"
#include "tessaline-core/util/fnv1a.hpp"
#include "tessaline-core/util/number_text.hpp"

namespace tessaline_core::stream::synth {

namespace {

constexpr std::string_view kSubfolder = "piano_level_law";
constexpr std::size_t kValues = model::kKeys * kLawVelocities.size();

// A changed level would still be a plausible number: the file's last value checks the others,
// the low 52 bits of their FNV-1a hash as a whole number (exact, and finite as a double).
double check_of(std::span<const double> values) {
  util::Fnv1a64 h;
  for (double v : values) h.add(v);
  return static_cast<double>(h.value() & ((std::uint64_t{1} << 52) - 1));
}

// The vector paths the hammer and FFTW choose at run time, and flush-to-zero and
// denormals-are-zero, which the measuring threads take from the constructing one.
std::string machine_text() {
  return fmt::format("avx2 {} fma {} avx512f {} mxcsr {:x}", __builtin_cpu_supports("avx2") ? 1 : 0,
                     __builtin_cpu_supports("fma") ? 1 : 0, __builtin_cpu_supports("avx512f") ? 1 : 0,
                     _mm_getcsr() & 0x8040u);
}

std::string movement_text() {
  std::string out;
  for (const model::MovementRow& row : model::movement_table()) {
    out += util::num_text(row.key);
    for (double s : row.shares) out += "," + util::num_text(s);
    out += ";";
  }
  return out;
}

}  // namespace

std::string measurement_context(double apart) {
  return "apart " + util::num_text(apart) + "|movement " + movement_text() + "|tables " +
         model::table_io::overrides_key() + "|" + machine_text();
}

std::string level_law_key(const model::Model& model, render::QualityLevel quality, double apart) {
  return "level law|" + model.params.debug() + "|" + util::num_text(model.rate) + "|" +
         std::string(render::name(quality)) + "|" + std::to_string(model.seed) + "|" + measurement_context(apart);
}

std::optional<util::KeptFile> level_law_file(const std::string& key) {
  return util::kept_file(kSubfolder, key, ".law");
}

std::optional<std::vector<LevelRow>> read_level_law(const std::string& key) {
  const auto file = level_law_file(key);
  const auto values = file ? util::read_kept_values(*file, key, kValues + 1) : std::nullopt;
  if (!values || (*values)[kValues] != check_of(std::span(*values).first(kValues))) return std::nullopt;
  std::vector<LevelRow> law(model::kKeys);
  for (std::size_t i = 0; i < kValues; ++i) law[i / kLawVelocities.size()][i % kLawVelocities.size()] = (*values)[i];
  return law;
}

bool write_level_law(const std::string& key, const std::vector<LevelRow>& law) {
  const auto file = level_law_file(key);
  if (!file || law.size() != model::kKeys) return false;
  std::vector<double> values;
  values.reserve(kValues + 1);
  for (const LevelRow& row : law) values.insert(values.end(), row.begin(), row.end());
  values.push_back(check_of(values));
  return util::write_kept_values(*file, key, values);
}

std::vector<LevelRow> kept_level_law(const LawView& view, const std::string& key) {
  if (auto law = read_level_law(key)) return std::move(*law);
  std::vector<LevelRow> law = level_law(view);
  (void)write_level_law(key, law);  // a failure only costs the next run a measurement
  return law;
}

}  // namespace tessaline_core::stream::synth
