/*
 * Turns a choice of reverb into a WAV file of its impulse responses. The options are declared,
 * then read into a RoomArgs record, and write_room does the work in layers: a starting set of
 * parameters, the named type's six values over it, and the key=value overrides last. The finished
 * parameters become a reverb spec, the spec with the rate and seed becomes the responses, and
 * these go out as one channel each. An error at any step returns its text before the file is
 * written.
 */
#include "tessaline/cli/room.hpp"

#include <fmt/format.h>
#include <variant>

#include "tessaline-core/dsp/reverb_ir.hpp"
#include "tessaline-core/dsp/reverb_spec.hpp"
#include "tessaline-core/params/params.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline/audio_out/wav_writer.hpp"
#include "tessaline/args/readers.hpp"

namespace tessaline::cli {
namespace {

// The order matters: write_room pairs entry i with values[i] of a reverb type, so a reordered or
// inserted name would put a type's numbers on the wrong knobs. The loop there counts to 6 as well.
constexpr std::string_view kReverbKnobs[6] = {"reverb_amount",   "reverb_decay",      "reverb_size",
                                              "reverb_predelay", "reverb_brightness", "reverb_character"};

}  // namespace

void add_room_args(std::vector<args::Arg>& args) {
  args.push_back({.id = "kind",
                  .long_name = "type",
                  .value_name = "KIND",
                  .help = "Reverb type by name (a name it does not know is answered with the list of names); the "
                          "default preset's reverb knobs otherwise",
                  .text = true});
  args.push_back({.id = "sets",
                  .long_name = "set",
                  .value_name = "KEY=VALUE",
                  .help = "Override a reverb knob (key=value); repeatable",
                  .repeatable = true,
                  .text = true});
  args.push_back({.id = "output",
                  .long_name = "output",
                  .short_name = 'o',
                  .value_name = "OUTPUT",
                  .help = "Output WAV: four channels for a room (the piano's left side at the left and right "
                          "microphone, then its right side at the two), two for the first generator",
                  .required = true});
  // The reader takes the full 32-bit range although the command accepts less. A rate of 4000
  // therefore passes here and is refused by write_room, whose message names the accepted limits.
  args.push_back({.id = "rate",
                  .long_name = "rate",
                  .value_name = "RATE",
                  .default_value = "48000",
                  .reader = args::whole_reader(0, UINT32_MAX)});
  args.push_back({.id = "seed",
                  .long_name = "seed",
                  .value_name = "SEED",
                  .default_value = "1",
                  .reader = args::whole_reader(0, UINT64_MAX)});
}

std::expected<RoomArgs, std::string> read_room_args(const args::Matches& m) {
  RoomArgs r;
  if (const std::string* k = m.one("kind")) r.kind = *k;
  for (const auto& s : m.all("sets")) r.sets.push_back(s);
  const auto out = m.need("output");
  if (!out) return std::unexpected(out.error());
  const auto rate = m.need("rate");
  if (!rate) return std::unexpected(rate.error());
  const auto seed = m.need("seed");
  if (!seed) return std::unexpected(seed.error());
  r.output = *out;
  // The ranges repeat those given to the readers in add_room_args, and the results are
  // dereferenced without a check, so a range must be changed in both places together.
  r.rate = static_cast<std::uint32_t>(*args::read_whole(*rate, 0, UINT32_MAX));
  r.seed = *args::read_whole(*seed, 0, UINT64_MAX);
  return r;
}

std::expected<void, std::string> write_room(RoomArgs args) {
  // Below 8 kHz the bands the responses are built from lie above Nyquist; far above 384 kHz a
  // long room takes gigabytes. Refused before any work, like the render command's rate check.
  if (args.rate < kRoomRateMin || args.rate > kRoomRateMax)
    return std::unexpected(fmt::format("unsupported sample rate {} (use {} to {})", args.rate, kRoomRateMin, kRoomRateMax));

  // Without a type, the amount of 0.3 makes sure there is a reverb to write. A named type
  // overwrites it, since reverb_amount is among the six knobs.
  tessaline_core::params::Params p;
  if (auto r = p.set("reverb_amount", 0.3); !r) return std::unexpected(r.error());
  if (args.kind) {
    const auto types = tessaline_core::dsp::reverb_types();
    const tessaline_core::dsp::ReverbType* found = nullptr;
    for (const auto& t : types)
      if (tessaline_core::util::ascii_iequals(t.name, *args.kind)) {
        found = &t;
        break;
      }
    // The error lists the names from the same table that was searched, so a new type shows up in
    // it without a change here.
    if (!found) {
      std::string names;
      for (const auto& t : types) names += (names.empty() ? "" : ", ") + std::string(t.name);
      return std::unexpected(fmt::format("unknown reverb type '{}' (one of: {})", *args.kind, names));
    }
    for (std::size_t i = 0; i < 6; ++i)
      if (auto r = p.set(kReverbKnobs[i], found->values[i]); !r) return std::unexpected(r.error());
  }
  // Applied after the type, in command-line order, so an override wins over the type's own value.
  for (const auto& s : args.sets) {
    // Split at the first equals sign: for "reverb_size=0.7" eq is 11, the key is the first 11
    // characters and the number is read from position 12. Any later equals sign stays in the
    // value's text.
    const auto eq = s.find('=');
    if (eq == std::string::npos) return std::unexpected(fmt::format("expected key=value, got '{}'", s));
    const std::string_view key = std::string_view(s).substr(0, eq);
    const auto v = tessaline_core::util::parse_number(std::string_view(s).substr(eq + 1));
    if (!v) return std::unexpected(fmt::format("{}: {}", key, v.error()));
    if (auto r = p.set(key, *v); !r) return std::unexpected(r.error());
  }
  // An override such as reverb_amount=0 can still switch the reverb off, which leaves no response
  // to write.
  const auto spec = tessaline_core::dsp::ReverbSpec::from_params(p);
  if (!spec) return std::unexpected("the reverb is off (reverb_amount 0)");
  const auto irs = tessaline_core::dsp::irs(*spec, static_cast<double>(args.rate), args.seed);

  // The spans only view the samples held by irs, so irs has to stay alive until write_wav has
  // returned.
  std::vector<std::span<const float>> channels;
  if (const auto* four = std::get_if<tessaline_core::dsp::IrFour>(irs.get())) {
    for (const auto& r : four->responses) channels.emplace_back(r);
  } else {
    const auto& pair = std::get<tessaline_core::dsp::IrPair>(*irs);
    channels.emplace_back(pair.left);
    channels.emplace_back(pair.right);
  }
  // The channel count follows from which alternative was built, so the header cannot disagree with
  // the spans passed beside it.
  const audio_out::WavSpec wav{static_cast<std::uint16_t>(channels.size()), args.rate,
                               audio_out::WavSamples::Float32};
  return audio_out::write_wav(args.output, wav, channels);
}

}  // namespace tessaline::cli
