// The video command end to end: the real program makes MP4 files that ffprobe and ffmpeg read
// back; its refusals come before any work; failures leave no part file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <map>
#include <regex>

#include "tests/cli/cli_run.hpp"
#include "tests/video/midi_files.hpp"
#include "tests/video/pictures.hpp"

namespace {

using cli_test::Outcome;
using video_test::off;
using video_test::on;
using video_test::smf;

constexpr const char* kPreset = "Trumpet";

class VideoCommand : public cli_test::CliTest {
 protected:
  // Short notes at 0.5 s, 1.0 s and 1.5 s (480 ticks a quarter at 120 bpm: 240 ticks = 0.25 s).
  void short_song(const std::string& name = "song.mid") const {
    put(name, smf({{{480, on(60)}, {600, off(60)}, {960, on(72)}, {1080, off(72)}, {1440, on(67)}, {1560, off(67)}}}));
  }
  std::filesystem::path videos() const { return root() / "data" / "sorvane" / "videos"; }

  std::map<std::string, std::string> probe(const std::string& file, const char* stream, const char* entries) const {
    std::map<std::string, std::string> out;
    const std::string text = shell(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries stream=" +
                                   entries + " -of default=noprint_wrappers=1 '" + file + "'");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (const auto eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
  }

  // The top-level boxes in file order.
  static std::vector<std::string> top_boxes(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
      std::uint64_t size = 0;
      for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
      out.push_back(bytes.substr(at + 4, 4));
      if (size < 8) break;
      at += size;
    }
    return out;
  }

  std::vector<std::string> part_files(const std::filesystem::path& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
      if (e.path().filename().string().find(".part") != std::string::npos) out.push_back(e.path().filename());
    return out;
  }
};

TEST_F(VideoCommand, MakesAnMp4ReadyToUpload) {
  short_song();
  const Outcome r = run({"video", "song.mid", "-p", kPreset, "--title", "Probe"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The song's last event is at 1.625 s; with the end card the video is 5.125 s: 154 frames.
  const std::regex line("(.*/videos/Probe_\\d{4}-\\d{2}-\\d{2}\\.mp4) \\(5\\.1 s, made in \\d+\\.\\d s\\): -14\\.0 LUFS.*\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
  const std::string file = m[1];
  EXPECT_EQ(std::filesystem::path(file).parent_path(), videos());
  EXPECT_TRUE(part_files(videos()).empty());

  const auto v = probe(file, "v", "codec_name,profile,pix_fmt,color_range,color_space,color_primaries,color_transfer,"
                                  "r_frame_rate,nb_frames,width,height");
  const std::map<std::string, std::string> want_v = {
      {"codec_name", "h264"},    {"profile", "High"},        {"pix_fmt", "yuv420p"},       {"color_range", "tv"},
      {"color_space", "bt709"},  {"color_primaries", "bt709"}, {"color_transfer", "bt709"}, {"r_frame_rate", "30/1"},
      {"nb_frames", "154"},      {"width", "1080"},          {"height", "1920"}};
  EXPECT_EQ(v, want_v);
  const auto a = probe(file, "a", "codec_name,profile,sample_rate,channels");
  const std::map<std::string, std::string> want_a = {
      {"codec_name", "aac"}, {"profile", "LC"}, {"sample_rate", "48000"}, {"channels", "2"}};
  EXPECT_EQ(a, want_a);

  // A key frame exactly every 60 frames.
  const std::string flags =
      shell("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + file + "'");
  std::istringstream packets(flags);
  std::size_t i = 0;
  for (std::string f; std::getline(packets, f); ++i) EXPECT_EQ(f.starts_with("K"), i % 60 == 0) << "frame " << i;
  EXPECT_EQ(i, 154u);

  const std::string bytes = cli_test::slurp(file);
  const auto boxes = top_boxes(bytes);
  const auto moov = std::ranges::find(boxes, "moov"), mdat = std::ranges::find(boxes, "mdat");
  ASSERT_NE(moov, boxes.end());
  EXPECT_LT(moov, mdat);
  EXPECT_EQ(bytes.find("edts"), std::string::npos);
  EXPECT_EQ(bytes.find("elst"), std::string::npos);

  shell("(ffmpeg -hide_banner -nostats -i '" + file + "' -vn -af ebur128 -f null - 2>loud.txt)");
  const std::string loud = cli_test::slurp(root() / "loud.txt");
  const std::regex integrated("I:\\s+(-?[0-9.]+) LUFS");
  std::smatch lm;
  const auto at = loud.rfind("Integrated loudness");
  ASSERT_NE(at, std::string::npos) << loud;
  const std::string summary = loud.substr(at);
  ASSERT_TRUE(std::regex_search(summary, lm, integrated)) << summary;
  EXPECT_NEAR(std::stod(lm[1]), -14.0, 0.5);
}

TEST_F(VideoCommand, EachNoteSoundsWithinOneFrameOfReachingTheKeyboard) {
  // Short notes 0.75 s apart, so that each has faded before the next begins.
  put("song.mid", smf({{{480, on(60)}, {600, off(60)}, {1200, on(72)}, {1320, off(72)}, {1920, on(67)}, {2040, off(67)}}}));
  const Outcome r =
      run({"video", "song.mid", "-p", kPreset, "-o", "clip.mp4", "--no-end-card", "--no-tag", "--software"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Where the three notes' keys lie on the keyboard: white keys of 1080 / 52 pixels from A0.
  const auto white_index = [](int key) {
    int n = 0;
    for (int k = 21; k < key; ++k) {
      const int m = k % 12;
      n += (m == 1 || m == 3 || m == 6 || m == 8 || m == 10) ? 0 : 1;
    }
    return n;
  };
  const double w = 1080.0 / 52;
  // Round(4.125 s x 30) frames: the song's last event at 2.125 s and 2 s to close.
  constexpr std::size_t kFrames = 124;
  shell("ffmpeg -v error -i clip.mp4 -vn -f s16le -ac 2 -ar 48000 sound.raw");
  const std::string pcm = cli_test::slurp(root() / "sound.raw");
  std::vector<double> level(pcm.size() / 4);
  double peak = 0;
  for (std::size_t i = 0; i < level.size(); ++i) {
    std::int16_t l, rr;
    std::memcpy(&l, pcm.data() + i * 4, 2);
    std::memcpy(&rr, pcm.data() + i * 4 + 2, 2);
    level[i] = std::max(std::abs(static_cast<double>(l)), std::abs(static_cast<double>(rr)));
    peak = std::max(peak, level[i]);
  }
  ASSERT_GT(peak, 1000.0);
  const int keys[] = {60, 72, 67};
  const double starts[] = {0.5, 1.25, 2.0};
  for (int n = 0; n < 3; ++n) {
    const int x = static_cast<int>((white_index(keys[n]) + 0.5) * w) - 2;
    shell("ffmpeg -v error -y -i clip.mp4 -vf crop=4:4:" + std::to_string(x) + ":1590 -f rawvideo -pix_fmt rgb24 key.raw");
    const std::string raw = cli_test::slurp(root() / "key.raw");
    ASSERT_EQ(raw.size(), kFrames * 48) << keys[n];
    std::size_t lit = kFrames;
    for (std::size_t f = 0; f < kFrames; ++f)
      if (static_cast<unsigned char>(raw[f * 48 + 21]) < 150) {  // the red of the pixel in the patch's middle
        lit = f;
        break;
      }
    EXPECT_EQ(lit, static_cast<std::size_t>(std::ceil(starts[n] * 30))) << keys[n];
    // The sound's onset: the first sample above a fifth of the peak, from 0.25 s before the note.
    const auto from = static_cast<std::size_t>((starts[n] - 0.25) * 48000);
    ASSERT_LT(level[from], peak * 0.2) << "the note before still sounds";
    std::size_t onset = from;
    while (onset < level.size() && level[onset] < peak * 0.2) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 48000, static_cast<double>(lit) / 30, 1.0 / 30) << keys[n];
  }
}

}  // namespace
