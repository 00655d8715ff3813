/*
 * Writes short synthetic takes through the application's FLAC writer and compares the results with
 * what independent readers find. render makes the input, write_flac puts it into a temporary home,
 * and decode runs libFLAC over the file; some tests also run the flac command line tool, which
 * must be on the PATH. Sample conversion is pinned on its own first, because the decoding test
 * takes flac_samples as its expected output. The last test covers refused and interrupted writes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "tessaline/flac/write_flac.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline_core::render::Rendered;

// What a reference decoder sees in a file: the stream header, each frame's size, every sample.
struct Decoded {
  unsigned rate = 0, channels = 0, bits = 0, min_block = 0, max_block = 0;
  std::uint64_t total = 0;
  std::vector<unsigned> frames;
  std::vector<std::int32_t> interleaved;
};

// libFLAC hands its findings to callbacks, and those that store something reach d through the
// client pointer given at init. The checks are EXPECT rather than ASSERT because a fatal assertion
// can't be used in a function that returns a value; the decoder is therefore finished and deleted
// even after a failed check.
Decoded decode(const fs::path& path) {
  Decoded d;
  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  auto on_frame = [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const buf[],
                     void* data) {
    auto& out = *static_cast<Decoded*>(data);
    out.frames.push_back(f->header.blocksize);
    // buf holds one array per channel, while flac_samples returns them interleaved, so the outer
    // loop runs over time: left 0, right 0, left 1, right 1.
    for (unsigned i = 0; i < f->header.blocksize; ++i)
      for (unsigned c = 0; c < f->header.channels; ++c) out.interleaved.push_back(buf[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  };
  auto on_meta = [](const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
    if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    auto& out = *static_cast<Decoded*>(data);
    const auto& si = m->data.stream_info;
    out.rate = si.sample_rate;
    out.channels = si.channels;
    out.bits = si.bits_per_sample;
    out.min_block = si.min_blocksize;
    out.max_block = si.max_blocksize;
    out.total = si.total_samples;
  };
  auto on_error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) { ADD_FAILURE() << "decode error"; };
  EXPECT_EQ(FLAC__stream_decoder_init_file(dec, path.c_str(), on_frame, on_meta, on_error, &d),
            FLAC__STREAM_DECODER_INIT_STATUS_OK);
  EXPECT_TRUE(FLAC__stream_decoder_process_until_end_of_stream(dec));
  FLAC__stream_decoder_finish(dec);
  FLAC__stream_decoder_delete(dec);
  return d;
}

// Separate lengths let a test build channels that don't match. The amplitudes of 0.8 and 0.5 stay
// below full scale, so nothing is clipped, and two different waves make swapped channels show up
// in a comparison.
Rendered render(std::size_t left, std::size_t right, std::uint32_t rate = 48000) {
  Rendered r;
  r.rate = rate;
  for (std::size_t i = 0; i < left; ++i) r.left.push_back(0.8f * std::sin(0.01f * static_cast<float>(i)));
  for (std::size_t i = 0; i < right; ++i) r.right.push_back(0.5f * std::cos(0.013f * static_cast<float>(i)));
  return r;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FlacSamples, FullScaleIsSymmetricAndRoundsHalfAway) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> in = {1.0f, -1.0f, 1.5f, -2.0f, 0.5f, nan, -0.5f, 0.0f};
  const std::vector<std::int32_t> expected = {8388607, -8388607, 8388607, -8388607, 4194304, 0, -4194304, 0};
  const auto out = tessaline::flac_samples(in, in);
  ASSERT_EQ(out.size(), 2 * in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[2 * i], expected[i]) << "sample " << in[i];
    EXPECT_EQ(out[2 * i + 1], expected[i]) << "sample " << in[i];
  }
}

class FlacFiles : public sorvane_test::TempHome {};

TEST_F(FlacFiles, FileHasFixedBlocksTheRendersRateAndDecodesToTheSamples) {
  const fs::path path = root() / "take.flac";
  const Rendered r = render(10000, 10000, 44100);
  ASSERT_TRUE(tessaline::write_flac(path, r).has_value());
  ASSERT_EQ(std::system(("flac -s -t '" + path.string() + "'").c_str()), 0);

  const Decoded d = decode(path);
  EXPECT_EQ(d.rate, 44100u);
  EXPECT_EQ(d.channels, 2u);
  EXPECT_EQ(d.bits, 24u);
  // STREAMINFO's minimum block size leaves out the last block, so both bounds read 4096 although
  // the file ends in a short frame: 10000 - 2 * 4096 = 1808.
  EXPECT_EQ(d.min_block, 4096u);
  EXPECT_EQ(d.max_block, 4096u);
  EXPECT_EQ(d.total, 10000u);
  EXPECT_EQ(d.frames, (std::vector<unsigned>{4096, 4096, 1808}));
  EXPECT_EQ(d.interleaved, tessaline::flac_samples(r.left, r.right));
}

TEST_F(FlacFiles, TheFileWrittenAsItIsEncodedHoldsTheStreamEncodedWhole) {
  // Streamed into the file, STREAMINFO rewritten in place at the end: byte for byte the stream
  // that is built in memory, at both depths, for empty, one-block and several-block renders.
  for (unsigned bits : {16u, 24u}) {
    // 4096 fills one block exactly, while 30001 is seven blocks plus 1329 samples and so ends in a
    // partial one.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{30001}}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(n) + " frames");
      const fs::path path = root() / "streamed.flac";
      const Rendered r = render(n, n, 48000);
      ASSERT_TRUE(tessaline::write_flac(path, r, bits).has_value());
      const auto whole = tessaline::encode_flac(r, bits);
      ASSERT_TRUE(whole.has_value());
      const std::string file = read(path);
      // Fatal on purpose: the memcmp below reads file.size() bytes from both buffers.
      ASSERT_EQ(file.size(), whole->size());
      EXPECT_EQ(std::memcmp(file.data(), whole->data(), file.size()), 0);
      EXPECT_EQ(std::system(("flac -s -t '" + path.string() + "' 2>/dev/null").c_str()), 0);
    }
  }
}

TEST_F(FlacFiles, TheShorterChannelSetsTheLength) {
  const fs::path path = root() / "uneven.flac";
  ASSERT_TRUE(tessaline::write_flac(path, render(10000, 9000)).has_value());
  EXPECT_EQ(decode(path).total, 9000u);
}

TEST_F(FlacFiles, FailuresSayWhyAndKeepTheOldFile) {
  // A folder that does not exist: the system's message alone.
  const auto missing = tessaline::write_flac(root() / "no" / "such" / "x.flac", render(100, 100));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory");

  const fs::path path = root() / "keep.flac";
  std::ofstream(path) << "old take";

  // A rate the format cannot carry is refused before anything is written.
  const auto bad_rate = tessaline::write_flac(path, render(100, 100, 0));
  ASSERT_FALSE(bad_rate.has_value());
  EXPECT_TRUE(bad_rate.error().starts_with("FLAC encoding failed: ")) << bad_rate.error();
  EXPECT_EQ(read(path), "old take");

  // A write that fails part-way (file-size limit) leaves the old file whole and no temporary.
  const auto too_big = [&] {
    // The limit lives just as long as the lambda, so the later reads and the directory scan run
    // after it is destroyed.
    sorvane_test::FileSizeLimit limit(1000);
    return tessaline::write_flac(path, render(48000, 48000));
  }();
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error(), "File too large");
  EXPECT_EQ(read(path), "old take");
  for (const auto& e : fs::directory_iterator(root())) EXPECT_NE(e.path().extension(), ".part") << e.path();
}

}  // namespace
