#include "tessaline-core/render/exact_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <utility>
#include <vector>

#include "tessaline-core/dsp/body_cache.hpp"
#include "tessaline-core/dsp/body_response.hpp"
#include "tessaline-core/dsp/fft_convolve.hpp"
#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/eq/eq.hpp"
#include "tessaline-core/model/body_constants.hpp"
#include "tessaline-core/model/model.hpp"
#include "tessaline-core/model/note_seed.hpp"
#include "tessaline-core/model/rule_curves.hpp"
#include "tessaline-core/model/soundboard_constants.hpp"
#include "tessaline-core/render/score.hpp"
#include "tessaline-core/render/voice_render.hpp"
#include "tessaline-core/stream/synth/sympathetic.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline-core/util/overload.hpp"
#include "tessaline-core/util/parallel_for.hpp"
#include "tessaline-core/util/pi.hpp"
#include "tessaline-core/util/random.hpp"

namespace tessaline_core::render {
namespace {

// Notes rendered before they are mixed: bounds the finished voices held at once.
constexpr std::size_t kChunk = 64;
constexpr double kMaxVoiceSeconds = 60.0;
namespace body_k = model::body_constants;
namespace board_k = model::soundboard_constants;

// Whole-song 64-bit buffers, all of one length.
struct Buffers {
  explicit Buffers(std::size_t n) : left(n, 0.0), right(n, 0.0), dry(n, 0.0), knock(n, 0.0), strings(n, 0.0) {}
  std::vector<double> left, right, dry, knock, strings;
};

// What is read once and shared, read-only, by every worker.
struct Setting {
  const model::Model& model;
  const Score& score;
  const std::optional<sympathetic::StringTable>& table;
  model::NoteOptions options;
  double rate = 0.0;
  double seconds = 0.0;  // last event plus tail
  std::uint64_t seed = 0;
  double resonance = 0.0, string_ring = 0.0;
};

struct NoteResult {
  model::NoteSpec spec;
  std::vector<float> voice;
  std::vector<float> strings;  // the sympathetic strings it set ringing; may be empty
};

std::vector<float> only_partials(std::vector<model::Partial> partials, std::span<const Segment> segments,
                                 double rate, std::uint64_t seed) {
  model::NoteSpec spec;
  spec.partials = std::move(partials);
  return render_voice(spec, segments, rate, seed);
}

// The strings a note excites: those the sustain pedal frees, then those that always ring.
std::vector<float> sympathetic_voice(const Setting& s, const Note& note, const model::NoteSpec& spec, double span,
                                     std::uint64_t seed) {
  std::vector<std::array<double, 2>> pairs;
  pairs.reserve(spec.partials.size());
  for (const model::Partial& p : spec.partials) pairs.push_back({p.freq, p.amp});
  const std::size_t key = note.key - model::kLowestNote;
  sympathetic::Excited ex = s.table->excite(key, pairs, s.resonance, s.string_ring);
  std::vector<float> out;
  if (!ex.low.empty())
    out = only_partials(std::move(ex.low), sympathetic::pedal_segments(s.score.pedal, note.time, span), s.rate, seed);
  if (!ex.high.empty()) {
    const Segment free[] = {{0.0, span, false}};
    const std::vector<float> top = only_partials(std::move(ex.high), free, s.rate, seed);
    if (top.size() > out.size()) out.resize(top.size(), 0.0f);
    for (std::size_t i = 0; i < top.size(); ++i) out[i] += top[i];
  }
  return out;
}

double span_of(const Setting& s, const Note& note) {
  return std::fmin(kMaxVoiceSeconds, std::fmax(0.0, s.seconds - note.time));
}

void render_note(const Setting& s, std::size_t index, NoteResult& r) {
  const Note& note = s.score.notes[index];
  const std::uint64_t seed = model::note_seed(s.seed, index);
  const double span = span_of(s, note);
  const std::vector<Segment> segments =
      key_segments(s.score.dampers[note.key - model::kLowestNote], note.time, span);
  r.voice = render_voice(r.spec, segments, s.rate, seed);
  if (s.table) r.strings = sympathetic_voice(s, note, r.spec, span, seed);
}

// Samples of the buffers mixed by one worker at a time.
constexpr std::size_t kMixWindow = std::size_t{1} << 15;

// The buffer positions [first, last) at which a stretch of `length` placed at `at` meets the
// window [lo, hi).
std::pair<std::size_t, std::size_t> overlap(std::size_t at, std::size_t length, std::size_t lo, std::size_t hi) {
  const std::size_t first = std::max(at, lo);
  const std::size_t last = length > hi - std::min(hi, at) ? hi : at + length;
  return {first, std::max(first, last)};
}

std::size_t onset_of(const Note& note, double rate) { return util::round_cast<std::size_t>(note.time * rate); }

std::size_t knock_length(const NoteResult& r, double rate) {
  return std::max<std::size_t>(2, util::round_cast<std::size_t>(r.spec.thump_len * rate));
}

// One note's voice, strings and knock, within the window [lo, hi) of the buffers.
void mix_note(const NoteResult& r, std::size_t o, double rate, Buffers& b, std::size_t lo, std::size_t hi) {
  const auto [s0, s1] = overlap(o, r.strings.size(), lo, hi);
  for (std::size_t t = s0; t < s1; ++t) b.strings[t] += static_cast<double>(r.strings[t - o]);
  const double theta = (r.spec.stereo_pos + 0.5) * util::kPi / 2.0;
  const double to_left = std::sqrt(2.0) * std::cos(theta), to_right = std::sqrt(2.0) * std::sin(theta);
  // One pass over the voice for its three destinations (distinct buffers).
  double* __restrict left = b.left.data();
  double* __restrict right = b.right.data();
  double* __restrict dry = b.dry.data();
  const auto [v0, v1] = overlap(o, r.voice.size(), lo, hi);
  for (std::size_t t = v0; t < v1; ++t) {
    const double v = static_cast<double>(r.voice[t - o]);
    left[t] += to_left * v;
    right[t] += to_right * v;
    dry[t] += v;
  }
  const std::size_t c = knock_length(r, rate);
  const auto [k0, k1] = overlap(o, c, lo, hi);
  for (std::size_t t = k0; t < k1; ++t)
    b.knock[t] += r.spec.thump_amp * std::sin(util::kPi * static_cast<double>(t - o) / static_cast<double>(c));
}

// A chunk's results into the buffers. Windows of samples go to the workers, and each adds the
// notes in note order, so every sample's sum is the one that mixing on one thread gives.
void mix_chunk(std::span<const NoteResult> results, std::span<const Note> notes, double rate, Buffers& b) {
  const std::size_t size = b.left.size();
  std::size_t lo = size, hi = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t o = onset_of(notes[i], rate);
    const std::size_t longest =
        std::max({results[i].voice.size(), results[i].strings.size(), knock_length(results[i], rate)});
    lo = std::min(lo, o);
    hi = std::max(hi, longest > size - std::min(size, o) ? size : o + longest);
  }
  if (lo >= hi) return;
  const std::size_t windows = (hi - lo + kMixWindow - 1) / kMixWindow;
  util::parallel_for(windows, [&](std::size_t w) {
    const std::size_t from = lo + w * kMixWindow, to = std::min(hi, from + kMixWindow);
    for (std::size_t i = 0; i < results.size(); ++i) mix_note(results[i], onset_of(notes[i], rate), rate, b, from, to);
  });
}

// Every note, in chunks mapped on the pool and mixed in note order. Returns the partial total.
std::size_t render_notes(const Setting& s, Buffers& b, const std::function<void(std::size_t, std::size_t)>& progress) {
  std::size_t partials = 0;
  const std::size_t count = s.score.notes.size();
  std::vector<NoteResult> results;
  for (std::size_t first = 0; first < count; first += kChunk) {
    const std::size_t n = std::min(kChunk, count - first);
    results.assign(n, NoteResult{});
    util::parallel_for(n, [&](std::size_t i) {
      const Note& note = s.score.notes[first + i];
      results[i].spec =
          s.model.note(note.key, note.velocity, note.soft, s.options, model::note_seed(s.seed, first + i));
    });
    // The costliest voices first, so that no long one starts last; the order of the work changes
    // nothing in the results, each of which lands in its own slot.
    std::vector<std::size_t> order(n);
    std::vector<double> cost(n);
    for (std::size_t i = 0; i < n; ++i) {
      order[i] = i;
      cost[i] = std::fmax(0.0, static_cast<double>(results[i].spec.partials.size()) *
                                   span_of(s, s.score.notes[first + i]));  // never NaN in the sort
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t c) { return cost[a] > cost[c]; });
    util::parallel_for(n, [&](std::size_t i) { render_note(s, first + order[i], results[order[i]]); });
    mix_chunk(results, std::span(s.score.notes).subspan(first, n), s.rate, b);
    for (NoteResult& r : results) partials += r.spec.partials.size();
    results.clear();  // dropped before the next chunk
    if (progress) progress(first + n, count);
  }
  return partials;
}

// Two convolutions side by side on the pool; results in the order of the responses.
std::array<std::vector<double>, 2> convolve_pair(std::span<const double> signal,
                                                 const std::array<std::vector<double>, 2>& responses) {
  std::array<std::vector<double>, 2> out;
  util::parallel_for(2, [&](std::size_t i) { out[i] = dsp::fft_convolve(signal, responses[i]); });
  return out;
}

// The body's two responses to the dry sum and the knock; then the strings, which skip the body.
// Returns the body's input, which the soundboard hears too.
std::vector<double> add_body(const Setting& s, const params::Params& p, QualityLevel q, Buffers& b) {
  std::vector<double> input(b.dry.size());
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = body_k::kDryShare * b.dry[i] + b.knock[i];
  b.dry = {};
  const std::size_t modes = body_k::modes(q == QualityLevel::Final);
  const double size = std::fmin(p.get("size"), 1.0), ring = p.get("body_ring"), tone = p.get("tone_match");
  const std::array<std::vector<double>, 2> irs = {
      dsp::body_ir(s.rate, modes, size, ring, tone, s.seed ^ body_k::kSeedLeft),
      dsp::body_ir(s.rate, modes, size, ring, tone, s.seed ^ body_k::kSeedRight)};
  const auto body = convolve_pair(input, irs);
  const double level = body_k::kLevel * p.get("body");
  for (std::size_t i = 0; i < b.left.size(); ++i) {
    b.left[i] += body_k::kKnockDirect * b.knock[i] + level * body[0][i];
    b.right[i] += body_k::kKnockDirect * b.knock[i] + level * body[1][i];
  }
  b.knock = {};
  for (std::size_t i = 0; i < b.left.size(); ++i) {
    b.left[i] += b.strings[i];
    b.right[i] += b.strings[i];
  }
  b.strings = {};
  return input;
}

std::vector<double> board_response(const Setting& s, std::uint64_t state) {
  util::SplitMix64 gen(state);
  std::vector<model::Partial> modes;
  modes.reserve(s.model.soundboard.modes.size());
  for (const model::BoardMode& m : s.model.soundboard.modes) {
    const double u1 = gen.uniform(), u2 = gen.uniform();
    modes.push_back({m.freq * (1.0 + (u1 - 0.5) * board_k::kDetune), m.gain, model::kT60ToRate / m.t60, 0.0,
                     2.0 * util::kPi * u2});
  }
  std::vector<double> ir = dsp::modal_ir_cached(modes, util::sat_cast<std::size_t>(board_k::kSeconds * s.rate), s.rate);
  dsp::unit_energy(ir);
  return ir;
}

void add_soundboard(const Setting& s, double amount, std::span<const double> input, Buffers& b) {
  const std::array<std::vector<double>, 2> irs = {board_response(s, s.seed ^ board_k::kSeedLeft),
                                                  board_response(s, s.seed ^ board_k::kSeedRight)};
  const auto board = convolve_pair(input, irs);
  const double level = board_k::kLevel * amount;
  for (std::size_t c = 0; c < 2; ++c) {
    std::vector<double>& out = c == 0 ? b.left : b.right;
    const std::size_t n = std::min(out.size(), board[c].size());
    for (std::size_t i = 0; i < n; ++i) out[i] += level * board[c][i];
  }
}

// Each section over the whole channel in turn, transposed direct form II.
void equalise(const eq::Eq& eq, std::vector<double>& channel) {
  for (const eq::Section& q : eq.sections()) {
    double z1 = 0.0, z2 = 0.0;
    for (double& x : channel) {
      const double y = q.b0 * x + z1;
      z1 = q.b1 * x - q.a1 * y + z2;
      z2 = q.b2 * x - q.a2 * y;
      x = y;
    }
  }
}

std::vector<double> widened(const std::vector<float>& ir) { return {ir.begin(), ir.end()}; }

void add_in_place(std::vector<double>& to, const std::vector<double>& from) {
  const std::size_t n = std::min(to.size(), from.size());
  for (std::size_t i = 0; i < n; ++i) to[i] += from[i];
}

// The room's (or the generic pair's) responses, one convolution after the other.
void add_reverb(const dsp::ReverbSpec& spec, const Setting& s, Buffers& b) {
  const std::shared_ptr<const dsp::Irs> irs = dsp::irs(spec, s.rate, s.seed);
  std::vector<double> wet_left, wet_right;
  std::visit(util::Overload{
                 [&](const dsp::IrFour& four) {
                   const auto& r = four.responses;
                   wet_left = dsp::fft_convolve(b.left, widened(r[0]));
                   add_in_place(wet_left, dsp::fft_convolve(b.right, widened(r[2])));
                   wet_right = dsp::fft_convolve(b.left, widened(r[1]));
                   add_in_place(wet_right, dsp::fft_convolve(b.right, widened(r[3])));
                 },
                 [&](const dsp::IrPair& pair) {
                   wet_left = dsp::fft_convolve(b.left, widened(pair.left));
                   wet_right = dsp::fft_convolve(b.right, widened(pair.right));
                 },
             },
             *irs);
  const double level = 0.8 * spec.amount;
  for (std::size_t c = 0; c < 2; ++c) {
    std::vector<double>& out = c == 0 ? b.left : b.right;
    const std::vector<double>& wet = c == 0 ? wet_left : wet_right;
    const std::size_t n = std::min(out.size(), wet.size());
    for (std::size_t i = 0; i < n; ++i) out[i] += wet[i] * level;
  }
}

}  // namespace

Rendered render(const midi::Performance& performance, const params::Params& params, const RenderOptions& options) {
  const params::Params resolved = params.resolved();
  const double rate = static_cast<double>(options.sample_rate);
  const model::Model model(resolved, rate, options.seed);
  const Score score = score_of(performance.events);

  const double seconds = options.tail + score.end;
  const std::size_t n = util::sat_cast<std::size_t>(std::ceil(seconds * rate));
  Buffers b(n == SIZE_MAX ? n : n + 1);

  const double resonance = resolved.get("resonance"), string_ring = resolved.get("string_ring");
  std::optional<sympathetic::StringTable> table;
  if (options.quality == QualityLevel::Final && (resonance > 0.0 || string_ring > 0.0)) table.emplace(model);

  const Setting s{.model = model,
                  .score = score,
                  .table = table,
                  .options = model::NoteOptions::of(options.quality),
                  .rate = rate,
                  .seconds = seconds,
                  .seed = options.seed,
                  .resonance = resonance,
                  .string_ring = string_ring};
  const std::size_t partials = render_notes(s, b, options.progress);

  const std::vector<double> body_input = add_body(s, resolved, options.quality, b);
  if (const double board = resolved.get("soundboard"); board > 0.0) add_soundboard(s, board, body_input, b);
  if (const auto eq = eq::Eq::create(resolved, rate)) {
    equalise(*eq, b.left);
    equalise(*eq, b.right);
  }
  if (const auto reverb = dsp::ReverbSpec::from_params(resolved)) add_reverb(*reverb, s, b);

  const double gain = std::pow(10.0, resolved.output_gain_db() / 20.0) * 0.08;
  const std::size_t length = b.left.size();
  return finish(std::move(b.left), std::move(b.right), gain, score.end, length, score.notes.size(), partials,
                options.sample_rate);
}

double working_set_bytes(double seconds, std::uint32_t sample_rate, std::size_t threads) noexcept {
  const double rate = static_cast<double>(sample_rate);
  const double song = std::fmax(seconds, 0.0) * rate + 1.0;
  const double voice = std::fmin(std::fmax(seconds, 0.0), kMaxVoiceSeconds) * rate + 1.0;
  // Seven whole-song f64 buffers at the body stage (two channels, the knock, the strings, the
  // body input and the two convolution results); a chunk's finished voices and strings as f32;
  // each worker's f64 voice buffer.
  return 7.0 * 8.0 * song + static_cast<double>(kChunk) * 2.0 * 4.0 * voice +
         static_cast<double>(std::max<std::size_t>(threads, 1)) * 8.0 * voice;
}

}  // namespace tessaline_core::render
