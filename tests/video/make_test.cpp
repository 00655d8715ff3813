// The making's own steps: file names, the free-space arithmetic, the fall-back from a failing
// hardware encoder, cancelling, and the part files on every way out.
#include <gtest/gtest.h>

#include <fstream>

#include "tessaline/sound/sound_build.hpp"
#include "tessaline/sound/sound_options.hpp"
#include "tessaline/video/ff_writer.hpp"
#include "tessaline/video/make.hpp"

extern "C" {
#include <libavutil/error.h>
}
#include "tests/support/temp_home.hpp"
#include "tests/video/midi_files.hpp"

namespace {

using namespace tessaline::video;
using namespace video_test;

TEST(MakeArithmetic, FreeSpaceAndLengths) {
  // The need grows by 2,457,600 bytes a second: 63.5 s takes 156,057,600. The 50,000,000 is added
  // by the test and isn't part of the function's result.
  EXPECT_EQ(make::bytes_needed(63.5) + 50'000'000, 206'057'600u);
  EXPECT_EQ(make::bytes_needed(62.0) + 50'000'000, 202'371'200u);
  EXPECT_EQ(make::bytes_needed(183.5) + 50'000'000, 500'969'600u);
  // A negative length has to stop at 0; the result is unsigned and would otherwise wrap to a huge
  // need.
  EXPECT_EQ(make::bytes_needed(-1.0), 0u);
  EXPECT_EQ(make::closing_seconds(true), 3.5);
  EXPECT_EQ(make::closing_seconds(false), 2.0);
}

TEST(FfmpegFailures, APhraseAndTheLibrarysWords) {
  // AVERROR(ENOENT) is a negated system error, while AVERROR_EOF is FFmpeg's own code; both have
  // to come out as words.
  EXPECT_EQ(ff::failed("the sound's format", AVERROR(ENOENT)), "the sound's format: No such file or directory");
  EXPECT_EQ(ff::failed("the encoder failed", AVERROR_EOF), "the encoder failed: End of file");
}

class Make : public sorvane_test::TempHome {
 protected:
  // The song is one note of 240 ticks at 480 to the quarter. With no tempo event MIDI's default of
  // 500,000 microseconds applies, so it lasts 0.25 s. The engine is a callback given the sample
  // rate, which lets a test put a failing one in its place.
  make::Job job() const {
    const std::string song = smf({{{0, on(60)}, {240, off(60)}}});
    std::ofstream(root() / "song.mid", std::ios::binary) << song;
    make::Job j;
    j.midi = root() / "song.mid";
    j.folder = root() / "videos";
    j.look.title = "Make test";
    j.look.tag_line = "Made with Sorvane";
    j.look.card = false;
    j.engine = [](double rate) {
      tessaline::SoundArgs sound;
      sound.preset = "Trumpet";
      auto layers = tessaline::chosen(sound);
      auto params = tessaline::player_params(sound);
      return tessaline::sound_engine(sound, *layers, *params, rate);
    };
    return j;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    // With an error code, a missing folder gives an empty list instead of an exception, so a
    // making that stops before creating the folder can be checked too.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root() / "videos", ec)) out.push_back(e.path().filename());
    return out;
  }
};

TEST_F(Make, UnusedNamesFromTheTitle) {
  const auto f = root();
  // Spaces become underscores and punctuation is dropped, the en dash included, while accented
  // letters stay. A title with nothing left becomes "video".
  EXPECT_EQ(make::unused(f, "My song: take 2!", "2026-12-25"), f / "My_song_take_2_2026-12-25.mp4");
  EXPECT_EQ(make::unused(f, "?!", "2026-12-25"), f / "video_2026-12-25.mp4");
  EXPECT_EQ(make::unused(f, "Café–Nº 5", "2026-12-25"), f / "CaféNº_5_2026-12-25.mp4");
  std::ofstream(f / "video_2026-12-25.mp4") << "x";
  // A part file reserves its name: the plain name is taken by a video and _2 by this file, so the
  // next free one is _3.
  std::ofstream(f / "video_2026-12-25_2.mp4.part2") << "x";  // another making's part file
  EXPECT_EQ(make::unused(f, "", "2026-12-25"), f / "video_2026-12-25_3.mp4");
  const auto longest = make::unused(f, std::string(400, 'x'), "2026-12-25", 99999);
  // The limit is in bytes and must leave room for the part file's longer name, not just for the
  // video's.
  EXPECT_LE(longest.filename().string().size() + std::string_view(".part2").size(), 255u);
}

TEST_F(Make, AFailingHardwareEncoderFallsBackToLibx264) {
  make::Job j = job();
  j.hardware_first = true;
  // Makes the first attempt fail partway. The making must still succeed, with progress at 1000 and
  // the finished video alone in the folder, so the failed attempt's part file has to be gone.
  j.test_stop_frame = 10;
  make::Progress progress;
  auto made = make::make(std::move(j), progress);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(made->fallback);
  EXPECT_DOUBLE_EQ(made->length, 2.25);  // the song's 0.25 s and 2 s to close
  EXPECT_EQ(progress.per_mille.load(), 1000u);
  EXPECT_EQ(files(), std::vector<std::string>{made->path.filename()});
}

TEST_F(Make, CancelAndNoEncoderLeaveNothingBehind) {
  {
    make::Progress progress;
    // Set before the making starts, so the request must be noticed without any progress. Each
    // block has its own Progress; sharing this one would cancel the later makings too.
    progress.cancel = true;
    auto made = make::make(job(), progress);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), make::kCancelled);
    EXPECT_EQ(files(), std::vector<std::string>{});
  }
  {
    make::Job j = job();
    j.test_no_encoder = true;
    make::Progress progress;
    auto made = make::make(std::move(j), progress);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), make::no_encoder_text("libx264"));
  }
  {
    make::Job j = job();
    j.engine = [](double) -> std::expected<std::unique_ptr<tessaline_core::stream::Engine>, std::string> {
      return std::unexpected(std::string("no engine today"));
    };
    make::Progress progress;
    auto made = make::make(std::move(j), progress);
    ASSERT_FALSE(made);
    // The engine's own message has to reach the caller unchanged.
    EXPECT_EQ(made.error(), "no engine today");
    EXPECT_EQ(files(), std::vector<std::string>{});
  }
}

}  // namespace
