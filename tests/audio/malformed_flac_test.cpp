// Damaged FLAC streams: every fault is an error; one after the first sample says how much of the
// stream could be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaline-core/audio/audio_file.hpp"
#include "tests/audio/audio_files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace audio_test;
namespace audio = tessaline_core::audio;

constexpr std::size_t kBlock = 1152;
constexpr std::size_t kBlocks = 4;

// Four frames of a constant stereo signal: every frame is a few bytes of constant subframes, so
// no 0xFFF8 sync pattern appears inside one and frames are found by their sync codes.
class MalformedFlac : public sorvane_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    std::vector<std::int64_t> v;
    for (std::size_t i = 0; i < kBlock * kBlocks; ++i) {
      v.push_back(1000);
      v.push_back(-2000);
    }
    write_bytes(root() / "in.raw", raw_ints(v, 2));
    run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=48000 "
        "--blocksize=1152 --no-padding " + q(root() / "in.raw") + " -o " + q(root() / "good.flac"));
    good_ = read_bytes(root() / "good.flac");
    frames_ = frame_starts(good_);
    ASSERT_EQ(frames_.size(), kBlocks);
  }

  static std::vector<std::size_t> frame_starts(const Bytes& b) {
    // Metadata blocks: a flag-and-type byte and a 24-bit length each, the last one flagged.
    std::size_t p = 4;
    for (bool last = false; !last;) {
      last = (b[p] & 0x80) != 0;
      p += 4 + (std::size_t{b[p + 1]} << 16 | std::size_t{b[p + 2]} << 8 | b[p + 3]);
    }
    std::vector<std::size_t> starts;
    for (; p + 1 < b.size(); ++p)
      if (b[p] == 0xFF && b[p + 1] == 0xF8) starts.push_back(p);
    return starts;
  }

  // The stream with its frame i replaced by frame i of the same signal encoded as mono: a valid
  // frame (its own CRCs hold) whose channel count disagrees with STREAMINFO.
  Bytes with_mono_frame(std::size_t i) {
    std::vector<std::int64_t> v(kBlock * kBlocks, 1000);
    write_bytes(root() / "mono.raw", raw_ints(v, 2));
    run("flac -s -f --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 --sample-rate=48000 "
        "--blocksize=1152 --no-padding " + q(root() / "mono.raw") + " -o " + q(root() / "mono.flac"));
    const Bytes mono = read_bytes(root() / "mono.flac");
    const auto m = frame_starts(mono);
    EXPECT_EQ(m.size(), kBlocks);
    auto end = [](const std::vector<std::size_t>& f, const Bytes& b, std::size_t k) {
      return k + 1 < f.size() ? f[k + 1] : b.size();
    };
    Bytes out(good_.begin(), good_.begin() + static_cast<std::ptrdiff_t>(frames_[i]));
    out.insert(out.end(), mono.begin() + static_cast<std::ptrdiff_t>(m[i]),
               mono.begin() + static_cast<std::ptrdiff_t>(end(m, mono, i)));
    out.insert(out.end(), good_.begin() + static_cast<std::ptrdiff_t>(end(frames_, good_, i)), good_.end());
    return out;
  }

  // The last byte of frame i (its CRC-16).
  std::size_t crc_of(std::size_t i) const { return (i + 1 < frames_.size() ? frames_[i + 1] : good_.size()) - 1; }

  std::expected<audio::FileAudio, std::string> read(const Bytes& b) {
    write_bytes(root() / "case.flac", b);
    return audio::read_audio_file(root() / "case.flac");
  }
  std::string reason(const std::string& r) const { return (root() / "case.flac").string() + ": " + r; }

  Bytes good_;
  std::vector<std::size_t> frames_;
};

TEST_F(MalformedFlac, FaultsBeforeTheFirstSampleAreErrors) {
  struct Case {
    const char* name;
    Bytes file;
    std::string reason;
  };
  Bytes first_crc = good_;
  first_crc[crc_of(0)] ^= 0x55;
  Bytes cut_first = good_;
  cut_first.resize(frames_[0] + 6);
  Bytes cut_info = good_;
  cut_info.resize(20);
  Bytes no_info = good_;
  no_info[4] = (no_info[4] & 0x80) | 1;  // STREAMINFO turned into PADDING
  Bytes zero_rate = good_;
  zero_rate[18] = 0;  // 20-bit rate from byte 18 on
  zero_rate[19] = 0;
  zero_rate[20] &= 0x0F;
  // Differing minimum and maximum block sizes make the reader try again with the minimum set to
  // the maximum; the stream is still broken, and the first attempt's fault is the one told.
  Bytes retried = first_crc;
  retried[8] = 0;
  retried[9] = 16;
  // The marker and an application block that states a length of 0, less than its own identifier.
  const Bytes zero_length = {'f', 'L', 'a', 'C', 0x82, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd'};
  const std::vector<Case> cases = {
      {"application block of length 0", zero_length,
       "Ill-formed FLAC stream: a metadata block could not be read (damaged, or too large to hold)"},
      {"CRC of the first frame", first_crc, "Ill-formed FLAC stream: frame CRC mismatch"},
      {"ends inside the first frame", cut_first, "the file ends before the first FLAC frame is complete"},
      {"ends inside STREAMINFO", cut_info, "the file ends inside the FLAC metadata"},
      {"no STREAMINFO", no_info, "Ill-formed FLAC stream: streaminfo block missing"},
      {"rate 0", zero_rate, "Ill-formed FLAC stream: sample rate is 0"},
      {"retried and still broken", retried, "Ill-formed FLAC stream: frame CRC mismatch"},
      // Samples are placed by STREAMINFO's channel count; a frame with fewer channels cannot be.
      {"first frame mono", with_mono_frame(0), "Ill-formed FLAC stream: frame header disagrees with streaminfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.file);
    ASSERT_FALSE(r) << "read " << r->left.size() << " frames";
    EXPECT_EQ(r.error(), reason(c.reason));
  }
}

TEST_F(MalformedFlac, FaultsAfterTheFirstSampleAreDamage) {
  struct Case {
    const char* name;
    Bytes file;
    std::string why;
    const char* seconds;  // 1152 frames at 48 kHz are 0.024 s
  };
  Bytes third_crc = good_;
  third_crc[crc_of(2)] ^= 0x55;
  Bytes cut_third = good_;
  cut_third.resize(frames_[2] + 7);
  Bytes after_second = good_;
  after_second.resize(frames_[2]);
  // A total of 2^36 - 1 samples in a file of a few hundred bytes: nothing is sized from it.
  Bytes huge_total = good_;
  huge_total[21] |= 0x0F;
  std::fill(huge_total.begin() + 22, huge_total.begin() + 26, 0xFF);
  // Without a stated total, a cut inside a frame shows as bytes left over.
  Bytes unstated_cut = good_;
  unstated_cut.resize(frames_[2] + 2);
  unstated_cut[21] &= 0xF0;
  std::fill(unstated_cut.begin() + 22, unstated_cut.begin() + 26, 0);
  const std::vector<Case> cases = {
      {"total not stated, ends inside the third frame", unstated_cut, "2 bytes after the last whole frame", "0.048"},
      {"CRC of the third frame", third_crc, "frame CRC mismatch", "0.048"},
      {"ends inside the third frame", cut_third, "it ends inside a frame", "0.048"},
      {"ends after the second frame", after_second, "it ends after 2304 of the 4608 samples it states", "0.048"},
      {"huge stated total", huge_total, "it ends after 4608 of the 68719476735 samples it states", "0.096"},
      {"third frame mono", with_mono_frame(2), "frame header disagrees with streaminfo", "0.048"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.file);
    ASSERT_FALSE(r) << "read " << r->left.size() << " frames";
    EXPECT_EQ(r.error(), reason("damaged FLAC stream (" + c.why + "): only the first " + c.seconds +
                                " seconds could be read"));
  }
}

TEST_F(MalformedFlac, UnusualButWholeStreamsGiveEverySample) {
  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes unstated_total = good_;
  unstated_total[21] &= 0xF0;
  std::fill(unstated_total.begin() + 22, unstated_total.begin() + 26, 0);
  Bytes differing_sizes = good_;
  differing_sizes[8] = 0;
  differing_sizes[9] = 16;
  // Bytes after the last stated sample (a tag another program appended) are not damage.
  Bytes tagged = good_;
  for (char c : std::string("TAG") + std::string(125, 'x')) tagged.push_back(static_cast<unsigned char>(c));
  const std::vector<Case> cases = {
      {"good", good_},
      {"total not stated", unstated_total},
      {"differing block sizes", differing_sizes},
      {"tag after the last frame", tagged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.file);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->rate, 48000.0);
    ASSERT_EQ(r->left.size(), kBlock * kBlocks);
    ASSERT_EQ(r->right.size(), kBlock * kBlocks);
    EXPECT_EQ(r->left.back(), 1000.0f / 32768.0f);
    EXPECT_EQ(r->right.back(), -2000.0f / 32768.0f);
  }
}

}  // namespace
