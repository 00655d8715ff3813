// Any bytes, as a WAV and as a FLAC file: each reader either refuses them with a one-line reason
// or delivers stereo frames after one start; no input aborts or reads outside its buffer. What
// is delivered, measured piece by piece as it came, gives the whole-signal loudness figures bit
// for bit. Anything else, or a sanitizer report, is a crash.
#include "tessaline-core/audio/byte_source.hpp"
#include "tessaline-core/audio/flac.hpp"
#include "tessaline-core/audio/wav.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline-core/loudness/meters.hpp"
#include "tests/fuzz/require.hpp"

#include <bit>
#include <span>
#include <string>
#include <vector>

namespace audio = tessaline_core::audio;
namespace loud = tessaline_core::loudness;

namespace {

void require(bool ok, const char* what) { fuzz::require(ok, "fuzz_audio", what); }

// Frames kept for the loudness check; a small file may stand for hours of audio, which is
// counted but not kept.
constexpr std::size_t kKept = std::size_t{1} << 18;

class Checking final : public audio::StereoSink {
 public:
  void start(std::uint32_t file_rate) override {
    require(!started, "started twice");
    require(file_rate > 0, "a rate of 0");
    started = true;
    rate = file_rate;
  }
  void take(std::span<const float> frames) override {
    require(started, "samples before the start");
    require(!frames.empty() && frames.size() % 2 == 0, "not whole stereo frames");
    frames_seen += frames.size() / 2;
    if (frames_seen > kKept) return;
    pieces.push_back(frames.size());
    kept.insert(kept.end(), frames.begin(), frames.end());
  }
  bool started = false;
  std::uint32_t rate = 0;
  std::size_t frames_seen = 0;
  std::vector<std::size_t> pieces;
  std::vector<float> kept;
};

void check_meters(const Checking& s) {
  if (!s.started || s.frames_seen > kKept) return;
  std::vector<float> left, right;
  for (std::size_t i = 0; i + 1 < s.kept.size(); i += 2) {
    left.push_back(s.kept[i]);
    right.push_back(s.kept[i + 1]);
  }
  loud::IntegratedMeter lufs(s.rate);
  loud::TruePeakMeter peak;
  bool first = true;
  do {
    std::size_t at = 0;
    for (std::size_t n : s.pieces) {
      const auto l = std::span<const float>(left).subspan(at, n / 2);
      const auto r = std::span<const float>(right).subspan(at, n / 2);
      if (first) lufs.add(l, r);
      peak.add(l, r);
      at += n / 2;
    }
    first = false;
  } while (peak.another_pass());
  const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
  require(same(lufs.loudness(), loud::integrated(left, right, s.rate)), "metered loudness differs");
  require(same(peak.db(), loud::true_peak_db(left, right)), "metered true peak differs");
}

void check(const std::expected<void, std::string>& r, const Checking& s) {
  if (!r) {
    require(!r.error().empty() && r.error().find('\n') == std::string::npos, "a reason not on one line");
    return;
  }
  require(s.started, "read without a start");
  check_meters(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  {
    Checking sink;
    audio::ByteSource src = audio::ByteSource::of(bytes);
    check(audio::read_wav(src, sink), sink);
  }
  {
    Checking sink;
    const auto open = [&]() -> std::expected<audio::ByteSource, std::string> { return audio::ByteSource::of(bytes); };
    check(audio::read_flac(open, sink), sink);
  }
  return 0;
}
