// Damaged, unusual and unsupported WAV files: each refused with its reason, or read as far as
// its samples go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessaline-core/audio/audio_file.hpp"
#include "tests/audio/audio_files.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using namespace audio_test;
namespace audio = tessaline_core::audio;

class MalformedWav : public sorvane_test::TempHome {};

Bytes pcm16(std::initializer_list<std::int64_t> v) { return raw_ints(v, 2); }

Bytes with_fmt(Fmt f, Bytes data = pcm16({1, 2})) { return riff({{"fmt ", fmt_body(f)}, {"data", std::move(data)}}); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Refused {
  const char* name;
  Bytes file;
  std::string reason;
};

TEST_F(MalformedWav, EachFaultIsRefusedWithItsReason) {
  const std::string bad = "Ill-formed WAVE file: ";
  Bytes id3 = text("ID3\x04");
  id3.resize(64);
  const Bytes id3_flac = [&] {
    Bytes b = id3;
    for (char c : std::string("fLaC")) b.push_back(static_cast<unsigned char>(c));
    return b;
  }();
  const std::vector<Refused> cases = {
      {"empty", {}, "neither a FLAC nor a WAV file"},
      {"three bytes", text("RIF"), "neither a FLAC nor a WAV file"},
      {"ID3 tag before FLAC", id3_flac, "neither a FLAC nor a WAV file"},
      {"ends after RIFF", text("RIFF\x10\0\0"), "Failed to read enough bytes."},
      {"not WAVE", riff({}, "AVI "), bad + "no WAVE tag found"},
      {"no data chunk", riff({{"fmt ", fmt_body({})}}), "Failed to read enough bytes."},
      {"fmt of 14 bytes", riff({{"fmt ", Bytes(14, 0)}, {"data", {}}}), bad + "invalid fmt chunk size"},
      {"zero channels", with_fmt({.channels = 0, .block_align = 4}), bad + "file contains zero channels"},
      {"bits beyond the sample", with_fmt({.channels = 1, .bits = 24, .block_align = 2}),
       bad + "sample bits exceeds size of sample"},
      {"sample of 8192 bytes", with_fmt({.channels = 1, .bits = 16, .block_align = 8192}),
       bad + "sample bits exceeds size of sample"},
      {"byte rate", with_fmt({.byte_rate = 1000}), bad + "inconsistent fmt chunk"},
      {"byte rate product past 32 bits",
       with_fmt({.channels = 8, .rate = 0xFFFFFFFF, .block_align = 65528,
                 .byte_rate = static_cast<std::uint32_t>(65528ull * 0xFFFFFFFFull)}),
       bad + "inconsistent fmt chunk"},
      {"12 bits", with_fmt({.bits = 12, .block_align = 4}), bad + "bits per sample is not a multiple of 8"},
      {"0 bits", with_fmt({.bits = 0, .block_align = 4}), bad + "bits per sample is 0"},
      {"PCM fmt of 20 bytes", with_fmt({.size = 20}), bad + "unexpected fmt chunk size"},
      {"PCM 18-byte fmt with 32 bits", with_fmt({.bits = 32, .size = 18}), bad + "bits per sample is not 8 or 16"},
      {"float cbSize 2", with_fmt({.tag = 3, .bits = 32, .size = 18, .ext_size = 2}), bad + "unexpected WAVEFORMATEX size"},
      {"float fmt of 40 bytes", with_fmt({.tag = 3, .bits = 32, .size = 40}), bad + "unexpected fmt chunk size"},
      {"16-bit float", with_fmt({.tag = 3, .bits = 16}), bad + "bits per sample is not 32"},
      {"extensible fmt of 36 bytes", with_fmt({.tag = 0xFFFE, .size = 36}), bad + "unexpected fmt chunk size"},
      {"extensible cbSize 20", with_fmt({.tag = 0xFFFE, .size = 40, .ext_size = 20}),
       bad + "unexpected WAVEFORMATEXTENSIBLE size"},
      {"ADPCM", with_fmt({.tag = 2}), "The wave format of the file is not supported."},
      {"extensible ADPCM", with_fmt({.tag = 0xFFFE, .size = 40, .sub = 2}), "The wave format of the file is not supported."},
      {"data before fmt", riff({{"data", pcm16({1, 2})}, {"fmt ", fmt_body({})}}), bad + "missing fmt chunk"},
      {"data of 3 bytes", with_fmt({}, Bytes(3, 0)), bad + "data chunk length is not a multiple of sample size"},
      {"data of 3 samples in stereo", with_fmt({}, pcm16({1, 2, 3})), bad + "invalid data chunk length"},
      // A rate of 0 gives no meaning to the samples and no bound to resampling.
      {"rate 0", with_fmt({.rate = 0}), bad + "sample rate is 0"},
      // Layouts that pass the header checks but that no sample reader exists for are said to be
      // unsupported, not read as silence.
      {"16 bits in 4 bytes", with_fmt({.channels = 1, .bits = 16, .block_align = 4}, Bytes(8, 0)),
       "unsupported sample layout: 16-bit integer, 4 bytes per sample"},
      {"extensible 64-bit float", with_fmt({.tag = 0xFFFE, .channels = 1, .bits = 64, .size = 40, .sub = 3}, Bytes(8, 0)),
       "unsupported sample layout: 64-bit float, 8 bytes per sample"},
      {"extensible valid bits beyond the container",
       with_fmt({.tag = 0xFFFE, .channels = 1, .bits = 24, .size = 40, .valid_bits = 32}, Bytes(3, 0)),
       "unsupported sample layout: 32-bit integer, 3 bytes per sample"},
      // Chunks that claim more than the file holds are refused before anything is taken from them.
      {"LIST past the end", riff({{"fmt ", fmt_body({})}, {"LIST", Bytes(10, 0), 1000}}),
       bad + "chunk 'LIST' states 1000 bytes, but only 10 remain in the file"},
      {"fmt past the end", riff({{"fmt ", fmt_body({}), 0xFFFFFFF0}}),
       bad + "chunk 'fmt ' states 4294967280 bytes, but only 16 remain in the file"},
      {"unprintable id past the end", riff({{std::string("\x01\xFFxy", 4), Bytes(2, 0), 3}}),
       bad + "chunk '\\x01\\xFFxy' states 3 bytes, but only 2 remain in the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = root() / "case.wav";
    write_bytes(path, c.file);
    auto r = audio::read_audio_file(path);
    ASSERT_FALSE(r) << "read " << r->left.size() << " frames";
    EXPECT_EQ(r.error(), path.string() + ": " + c.reason);
  }
}

TEST_F(MalformedWav, TheReasonFollowsThePathAsGiven) {
  std::filesystem::create_directories(root() / "sub");
  write_bytes(root() / "sub" / "x.wav", text("nope"));
  // Relative paths, as a user types them: from inside the temporary folder, back out after.
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root());
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{before};
  auto r = audio::read_audio_file("sub/../sub/x.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sub/../sub/x.wav: neither a FLAC nor a WAV file");

  r = audio::read_audio_file("sub/missing.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sub/missing.wav: No such file or directory");
  r = audio::read_audio_file("sub");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sub: Is a directory");
  // A path below a regular file.
  r = audio::read_audio_file("sub/x.wav/y.wav");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sub/x.wav/y.wav: Not a directory");
}

struct Read {
  const char* name;
  Bytes file;
  std::vector<float> left, right;
};

TEST_F(MalformedWav, UnusualButReadableFilesGiveTheirSamples) {
  const float s = 1.0f / 32768.0f;
  // Odd chunks carry a pad byte that their length leaves out.
  const Bytes odd_first = riff({{"LIST", text("abc")}, {"fmt ", fmt_body({})}, {"junk", text("x")}, {"data", pcm16({1, 2})}});
  // A data chunk longer than the file (a render cut short, or a writer that never filled in the
  // length) gives the whole samples present; a half sample at the end is dropped.
  Bytes cut = with_fmt({}, pcm16({1, 2, 3, 4}));
  cut.resize(cut.size() - 3);
  const Bytes unknown_length = riff({{"fmt ", fmt_body({})}, {"data", pcm16({5, 6, 7, 8}), 0xFFFFFFFC}});
  Bytes quarter = raw_ints({0x7F000001, static_cast<std::int64_t>(0x80FFFFFFu), 0x00800000, 0x12000001}, 4);
  const std::vector<Read> cases = {
      {"odd chunks before and between", odd_first, {1 * s}, {2 * s}},
      {"fact of 8 bytes", riff({{"fmt ", fmt_body({})}, {"fact", Bytes(8, 0xFF)}, {"data", pcm16({3, 4})}}), {3 * s}, {4 * s}},
      {"data cut short", cut, {1 * s}, {2 * s}},
      {"data of unknown length", unknown_length, {5 * s, 7 * s}, {6 * s, 8 * s}},
      {"PCM 40-byte fmt", with_fmt({.size = 40}), {1 * s}, {2 * s}},
      {"extensible with a longer fmt", with_fmt({.tag = 0xFFFE, .size = 44}), {1 * s}, {2 * s}},
      {"extensible valid bits 16 in 16", with_fmt({.tag = 0xFFFE, .size = 40, .valid_bits = 16}), {1 * s}, {2 * s}},
      // 24 bits in 4-byte containers: the low three bytes, sign from bit 23, the top byte ignored.
      {"24 bits in 4 bytes", with_fmt({.channels = 1, .bits = 24, .block_align = 4}, quarter),
       {1.0f / 8388608.0f, -1.0f / 8388608.0f, -1.0f, 1.0f / 8388608.0f},
       {1.0f / 8388608.0f, -1.0f / 8388608.0f, -1.0f, 1.0f / 8388608.0f}},
      // Extensible files with fewer valid bits than their container keep them in its high-order
      // bits: the low bits (here 0xFF) are padding.
      {"extensible 24 valid bits in 4 bytes",
       with_fmt({.tag = 0xFFFE, .channels = 1, .bits = 32, .size = 40, .valid_bits = 24},
                raw_ints({0x7F0000FF, static_cast<std::int64_t>(0x80FFFFFFu), 0x00800000, 0x12000001}, 4)),
       {0.9921875f, -8323073.0f / 8388608.0f, 1.0f / 256.0f, 0.140625f},
       {0.9921875f, -8323073.0f / 8388608.0f, 1.0f / 256.0f, 0.140625f}},
      // 0xABCDEF: its top 20 bits 0xABCDE are -344866 in two's complement.
      {"extensible 20 valid bits in 3 bytes",
       with_fmt({.tag = 0xFFFE, .channels = 1, .bits = 24, .size = 40, .valid_bits = 20}, raw_ints({0xABCDEF}, 3)),
       {-344866.0f / 524288.0f}, {-344866.0f / 524288.0f}},
      {"no samples", with_fmt({}, {}), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = root() / "case.wav";
    write_bytes(path, c.file);
    auto r = audio::read_audio_file(path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->left, c.left);
    EXPECT_EQ(r->right, c.right);
    EXPECT_EQ(r->rate, 48000.0);
  }
}

}  // namespace
