// Seeded byte mutations and truncations of real files: whatever the bytes, the readers give
// samples or a reason, within the buffers they were handed (run under the sanitizers).
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tessaline-core/audio/flac.hpp"
#include "tessaline-core/audio/wav.hpp"
#include "tessaline-core/util/random.hpp"
#include "tests/audio/audio_files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace audio_test;
namespace audio = tessaline_core::audio;

class MutatedInput : public sorvane_test::TempHome {};

template <typename Reader>
void mutate_and_read(const Bytes& original, Reader read, std::uint64_t seed) {
  SCOPED_TRACE(seed);
  tessaline_core::util::SplitMix64 rng(seed);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng.next() % n); };
  std::size_t ok = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<std::byte> b(original.size());
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::byte{original[i]};
    // Flips in the header region most of the time, where they change the most.
    const std::size_t flips = 1 + below(4);
    for (std::size_t f = 0; f < flips; ++f) {
      const std::size_t at = below(4) == 0 ? below(b.size()) : below(std::min<std::size_t>(b.size(), 96));
      b[at] = std::byte{static_cast<unsigned char>(rng.next())};
    }
    if (below(3) == 0) b.resize(below(b.size() + 1));
    auto r = read(std::span<const std::byte>(b));
    if (r) {
      ++ok;
      EXPECT_EQ(r->samples.size() % 2, 0u);
    } else {
      EXPECT_FALSE(r.error().empty());
    }
  }
  // Some of the mutations leave a readable file.
  EXPECT_GT(ok, 0u);
}

TEST_F(MutatedInput, WavReaderStaysWithinItsInput) {
  run("sox -n -r 48000 -c 3 -b 24 " + q(root() / "t.wav") + " synth 0.02 sine 440 vol 0.5");
  mutate_and_read(read_bytes(root() / "t.wav"), [](auto b) { return audio::wav(b); }, 11);
  Fmt f{.tag = 0xFFFE, .bits = 32, .size = 40, .sub = 3};
  mutate_and_read(riff({{"LIST", text_bytes("abc")}, {"fmt ", fmt_body(f)}, {"data", Bytes(64, 0x3F)}}),
                  [](auto b) { return audio::wav(b); }, 12);
}

TEST_F(MutatedInput, FlacReaderStaysWithinItsInput) {
  run("sox -n -r 44100 -c 2 -b 16 " + q(root() / "t.wav") + " synth 0.2 sine 440 vol 0.5");
  run("flac -s -f --blocksize=576 " + q(root() / "t.wav") + " -o " + q(root() / "t.flac"));
  mutate_and_read(read_bytes(root() / "t.flac"), [](auto b) { return audio::flac(b); }, 21);
}

}  // namespace
