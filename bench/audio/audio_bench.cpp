// Reading renders back and the ear model. The FLAC reader races libFLAC's own file decoder
// producing bare int32 samples (the decoding work alone, with no scaling or channel mapping);
// the WAV reader and the ear model are timed on their own.
#include <benchmark/benchmark.h>

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/music.hpp"
#include "tessaline-core/audio/audio_file.hpp"
#include "tessaline-core/ear/bands.hpp"
#include "tessaline-core/ear/loudness.hpp"
#include "tessaline/flac/write_flac.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kSeconds = 30;

tessaline_core::render::Rendered music(std::size_t seconds, double level) {
  return sorvane_bench::music(kRate, seconds, level);
}

// Constructing it makes both inputs. The WAV is converted from the FLAC, so the two readers work
// on the same render. A failed step aborts, as there would be nothing to time.
struct Files {
  std::filesystem::path dir, flac, wav;
  Files() {
    // mkdtemp replaces the X's in place, so it needs a writable string, and dir can be set only
    // after it returns.
    std::string templ = (std::filesystem::temp_directory_path() / "sorvane-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    flac = dir / "render.flac";
    wav = dir / "render.wav";
    if (!tessaline::write_flac(flac, music(kSeconds, 1.0))) std::abort();
    const std::string cmd = "sox '" + flac.string() + "' '" + wav.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  ~Files() {
    // With an error_code, a failed removal is reported through ec instead of thrown out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Files& files() {
  // Built on the first call and reused afterwards; its destructor removes the folder at normal
  // exit.
  static const Files f;
  return f;
}

void BM_read_flac(benchmark::State& state) {
  const auto& path = files().flac;  // made before the clock starts
  for (auto _ : state) {
    auto r = tessaline_core::audio::read_audio_file(path);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

struct Bare {
  std::vector<std::int32_t> samples;
};

FLAC__StreamDecoderWriteStatus bare_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
  auto& b = *static_cast<Bare*>(data);
  // libFLAC hands over one array per channel. Looping over channels inside samples interleaves
  // them, so stereo comes out as L0, R0, L1, R1.
  for (unsigned i = 0; i < frame->header.blocksize; ++i)
    for (unsigned c = 0; c < frame->header.channels; ++c) b.samples.push_back(buffer[c][i]);
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
// libFLAC refuses to initialise a decoder without an error callback, so an empty one is passed.
void bare_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void BM_reference_libflac_file_decoder(benchmark::State& state) {
  for (auto _ : state) {
    Bare b;
    // 48000 * 30 * 2 = 2,880,000 samples, the whole stereo render, so push_back need not
    // reallocate while decoding.
    b.samples.reserve(kRate * kSeconds * 2);
    FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
    // &b comes back as bare_write's data argument, so b must outlive the decoding. The null is the
    // optional metadata callback.
    FLAC__stream_decoder_init_file(d, files().flac.c_str(), bare_write, nullptr, bare_error, &b);
    FLAC__stream_decoder_process_until_end_of_stream(d);
    FLAC__stream_decoder_delete(d);
    benchmark::DoNotOptimize(b.samples.data());
  }
}

void BM_read_wav(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tessaline_core::audio::read_audio_file(files().wav);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}

// The render command's use: 10 s clips cut into band frames and matched.
void BM_ear_bands_10s(benchmark::State& state) {
  const auto clip = music(10, 1.0);
  for (auto _ : state) benchmark::DoNotOptimize(tessaline_core::ear::bands(clip.left, clip.right));
}

void BM_ear_gain_to_match_10s(benchmark::State& state) {
  // The noise seed is fixed, so b is the same clip at half amplitude, about 6 dB quieter.
  const auto a = music(10, 1.0), b = music(10, 0.5);
  // Bands are made outside the loop, so only the matching is timed.
  const auto fa = tessaline_core::ear::bands(a.left, a.right), fb = tessaline_core::ear::bands(b.left, b.right);
  for (auto _ : state) benchmark::DoNotOptimize(tessaline_core::ear::gain_to_match_exact(fa, fb));
}

BENCHMARK(BM_read_flac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_reference_libflac_file_decoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_wav)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ear_bands_10s)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ear_gain_to_match_10s)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
