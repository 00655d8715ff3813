// The video command end to end: the real program makes MP4 files that ffprobe and ffmpeg read
// back; its refusals come before any work; failures leave no part file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <map>
#include <cctype>
#include <ctime>
#include <fstream>

#include "tests/cli/cli_run.hpp"
#include "tests/video/midi_files.hpp"
#include "tests/video/pictures.hpp"

namespace {

using cli_test::Outcome;
using video_test::off;
using video_test::on;
using video_test::smf;

// Runs the real program on small MIDI files in a temporary folder and judges it by its exit
// status, its two output streams and the files it leaves. Finished videos are read back with
// ffprobe and ffmpeg, whose text or raw output the tests parse; the order of the MP4 boxes is read
// from the bytes directly. The fixture supplies the song, the default videos folder and the search
// for leftover part files. Tests pass this preset by name so that they all play the same sound.
constexpr const char* kPreset = "Trumpet";

// `name` is <head><yyyy-mm-dd><tail>.
bool dated(const std::string& name, const std::string& head, const std::string& tail) {
  // The length check comes before substr and leaves exactly ten characters between head and tail.
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() != head.size() + 10 + tail.size()) return false;
  const std::string date = name.substr(head.size(), 10);
  // Checks the form only, not that the date is today's, so a run across midnight still passes.
  for (std::size_t i = 0; i < 10; ++i)
    if (i == 4 || i == 7 ? date[i] != '-' : !std::isdigit(static_cast<unsigned char>(date[i]))) return false;
  return true;
}

class VideoCommand : public cli_test::CliTest {
 protected:
  // Short notes at 0.5 s, 1.0 s and 1.5 s (480 ticks a quarter at 120 bpm: 240 ticks = 0.25 s).
  void short_song(const std::string& name = "song.mid") const {
    put(name, smf({{{480, on(60)}, {600, off(60)}, {960, on(72)}, {1080, off(72)}, {1440, on(67)}, {1560, off(67)}}}));
  }
  // Where a video goes when no -o is given.
  std::filesystem::path videos() const { return root() / "data" / "sorvane" / "videos"; }

  // Returns the chosen stream's entries by name, split at the first "=". The map sorts them, so
  // the order in which ffprobe prints them does not matter.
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
      // A box starts with its size, four bytes with the highest first and counting the header
      // itself, then its four-letter type.
      for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
      out.push_back(bytes.substr(at + 4, 4));
      // A size below 8 is no plain length: in MP4, 0 means up to the end of the file and 1 a
      // 64-bit size elsewhere. The walk stops here, since a size of 0 would never move it on.
      if (size < 8) break;
      at += size;
    }
    return out;
  }

  std::vector<std::string> part_files(const std::filesystem::path& folder) const {
    std::vector<std::string> out;
    // With an error code a missing folder gives an empty list instead of an exception.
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
  // "<videos>/Probe_<yyyy-mm-dd>.mp4 (5.1 s, made in <t> s): -14.0 LUFS…"
  const auto space = r.out.find(" (");
  ASSERT_NE(space, std::string::npos) << r.out;
  // The program prints the path first, so everything before " (" is the file.
  const std::string file = r.out.substr(0, space);
  EXPECT_TRUE(dated(std::filesystem::path(file).filename(), "Probe_", ".mp4")) << r.out;
  EXPECT_TRUE(r.out.substr(space).starts_with(" (5.1 s, made in ")) << r.out;
  EXPECT_NE(r.out.find(" s): -14.0 LUFS"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
  EXPECT_EQ(std::filesystem::path(file).parent_path(), videos());
  EXPECT_TRUE(part_files(videos()).empty());

  const auto v = probe(file, "v", "codec_name,profile,pix_fmt,color_range,color_space,color_primaries,color_transfer,"
                                  "r_frame_rate,nb_frames,width,height");
  const std::map<std::string, std::string> want_v = {
      {"codec_name", "h264"},    {"profile", "High"},        {"pix_fmt", "yuv420p"},       {"color_range", "tv"},
      {"color_space", "bt709"},  {"color_primaries", "bt709"}, {"color_transfer", "bt709"}, {"r_frame_rate", "30/1"},
      {"nb_frames", "154"},      {"width", "1080"},          {"height", "1920"}};
  // Comparing whole maps also catches an entry that is missing. The 154 frames are 5.125 * 30 =
  // 153.75, rounded.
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
  // Key frames are expected at frames 0, 60 and 120, two seconds apart at 30 frames a second, and
  // nowhere else.
  for (std::string f; std::getline(packets, f); ++i) EXPECT_EQ(f.starts_with("K"), i % 60 == 0) << "frame " << i;
  // Also fails when ffprobe printed nothing, in which case the loop above checked no frame.
  EXPECT_EQ(i, 154u);

  const std::string bytes = cli_test::slurp(file);
  const auto boxes = top_boxes(bytes);
  const auto moov = std::ranges::find(boxes, "moov"), mdat = std::ranges::find(boxes, "mdat");
  ASSERT_NE(moov, boxes.end());
  // With the index (moov) ahead of the media data, a player can start before it has the whole
  // file.
  EXPECT_LT(moov, mdat);
  // An edit list could shift or trim a track's start, so neither of its box names may appear.
  EXPECT_EQ(bytes.find("edts"), std::string::npos);
  EXPECT_EQ(bytes.find("elst"), std::string::npos);

  shell("(ffmpeg -hide_banner -nostats -i '" + file + "' -vn -af ebur128 -f null - 2>loud.txt)");
  const std::string loud = cli_test::slurp(root() / "loud.txt");
  // The filter also prints running values; the summary comes last, hence the search from the end.
  // The "I:" after it is the integrated loudness.
  const auto at = loud.rfind("Integrated loudness");
  ASSERT_NE(at, std::string::npos) << loud;
  const auto i_at = loud.find("I:", at);
  ASSERT_NE(i_at, std::string::npos) << loud.substr(at);
  // std::stod skips the spaces after "I:" and stops at the unit.
  EXPECT_NEAR(std::stod(loud.substr(i_at + 2)), -14.0, 0.5);
}

TEST_F(VideoCommand, EachNoteSoundsWithinOneFrameOfReachingTheKeyboard) {
  // Short notes 0.75 s apart, so that each has faded before the next begins.
  put("song.mid", smf({{{480, on(60)}, {600, off(60)}, {1200, on(72)}, {1320, off(72)}, {1920, on(67)}, {2040, off(67)}}}));
  const Outcome r =
      run({"video", "song.mid", "-p", kPreset, "-o", "clip.mp4", "--no-end-card", "--no-tag", "--software"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Where the three notes' keys lie on the keyboard: white keys of 1080 / 52 pixels from A0.
  const auto white_index = [](int key) {
    // Counts the white keys below this one from key 21: two before the first C, then seven an
    // octave. Key 60 gives 2 + 21 = 23, key 67 gives 27 and key 72 gives 30.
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
  // Four bytes make one stereo sample pair, so an index divided by 48000 is a time in seconds.
  std::vector<double> level(pcm.size() / 4);
  double peak = 0;
  for (std::size_t i = 0; i < level.size(); ++i) {
    std::int16_t l, rr;
    std::memcpy(&l, pcm.data() + i * 4, 2);
    std::memcpy(&rr, pcm.data() + i * 4 + 2, 2);
    // Takes the louder channel, so a note panned to one side still counts.
    level[i] = std::max(std::abs(static_cast<double>(l)), std::abs(static_cast<double>(rr)));
    peak = std::max(peak, level[i]);
  }
  // Rules out a silent or nearly silent track, for which a threshold taken from the peak would
  // mean nothing.
  ASSERT_GT(peak, 1000.0);
  const int keys[] = {60, 72, 67};
  const double starts[] = {0.5, 1.25, 2.0};
  for (int n = 0; n < 3; ++n) {
    // The patch is 4 pixels wide, so 2 are taken off the key's middle to centre it. For key 60:
    // 23.5 * 20.77 = 488, and the patch starts at 486.
    const int x = static_cast<int>((white_index(keys[n]) + 0.5) * w) - 2;
    shell("ffmpeg -v error -y -i clip.mp4 -vf crop=4:4:" + std::to_string(x) + ":1590 -f rawvideo -pix_fmt rgb24 key.raw");
    const std::string raw = cli_test::slurp(root() / "key.raw");
    // 4 x 4 pixels of 3 bytes are 48 bytes a frame; the exact size proves that every frame was
    // decoded.
    ASSERT_EQ(raw.size(), kFrames * 48) << keys[n];
    // kFrames stands for "never lit" and fails the comparison below.
    std::size_t lit = kFrames;
    for (std::size_t f = 0; f < kFrames; ++f)
      if (static_cast<unsigned char>(raw[f * 48 + 21]) < 150) {  // the red of the pixel in the patch's middle
        lit = f;
        break;
      }
    // Frame f shows the time f / 30, so the key lights on the first frame at or after the note's
    // start: 0.5 s is frame 15, 1.25 s is 37.5 and so frame 38, 2.0 s is frame 60.
    EXPECT_EQ(lit, static_cast<std::size_t>(std::ceil(starts[n] * 30))) << keys[n];
    // The sound's onset: the first sample above a fifth of the peak, from 0.25 s before the note.
    const auto from = static_cast<std::size_t>((starts[n] - 0.25) * 48000);
    // If the note before were still this loud, the search would stop at its first sample and
    // report a false onset.
    ASSERT_LT(level[from], peak * 0.2) << "the note before still sounds";
    std::size_t onset = from;
    while (onset < level.size() && level[onset] < peak * 0.2) ++onset;
    // The sound is compared with the frame that was really lit, not with the song's time. If no
    // sample is loud enough, onset ends at the end of the track and fails here.
    EXPECT_NEAR(static_cast<double>(onset) / 48000, static_cast<double>(lit) / 30, 1.0 / 30) << keys[n];
  }
}

TEST_F(VideoCommand, RefusalsComeBeforeAnyWork) {
  short_song();
  // A control change and a program change: a valid file with events but no notes.
  put("empty.mid", smf({{{0, {0xB0, 64, 127}}, {480, {0xC0, 5}}}}));
  // At 120 bpm 480 * 3600 ticks are exactly 1800 s, so one tick more passes the limit. The message
  // rounds up to 31 minutes.
  put("long.mid", smf({{{0, on(60)}, {480 * 3600 + 1, off(60)}}}));  // 30 min and a little
  put("song.mid.txt", "x");
  put("not.mid", "not a MIDI file");
  video_test::write_png(root() / "pic.png", 8, 8, [](unsigned, unsigned) { return tessaline::video_ask::Rgb{200, 40, 40}; });
  put("pic.gif", "GIF89a");
  std::filesystem::create_directory(root() / "folder.mp4");
  const std::string here = root().string();
  // Some cases hold two faults or an odd spelling on purpose. The unknown theme is reported before
  // the missing file, and "WARM" is accepted, so that case fails on its input.
  const struct {
    std::vector<std::string> args;
    std::string err;  // what standard error starts with
  } cases[] = {
      {{"--theme", "blue", "gone.mid"}, "error: no theme \"blue\": ondra, warm or light\n"},
      {{"song.mid.txt"}, "error: That isn't a MIDI file Sorvane can open: " + here + "/song.mid.txt.\n"},
      {{"gone.mid"}, "error: That isn't a MIDI file Sorvane can open: " + here + "/gone.mid.\n"},
      {{"folder.mp4", "--theme", "WARM"}, "error: That isn't a MIDI file Sorvane can open: " + here + "/folder.mp4.\n"},
      {{"song.mid", "-o", "song.mid"}, "error: the output song.mid is the input file " + here + "/song.mid"},
      {{"song.mid", "-o", "folder.mp4"}, "error: the output folder.mp4 is a folder"},
      {{"song.mid", "-o", "/dev/null"}, "error: the output /dev/null is not a plain file"},
      {{"song.mid", "--picture", "pic.png", "-o", "pic.png"}, "error: the output pic.png is the input file"},
      {{"song.mid", "--picture", "pic.png", "--picture-look", "grey"},
       "error: no picture look \"grey\": as-is, dimmed or blurred\n"},
      {{"song.mid", "--picture", "pic.png", "--note-color", "#12345"},
       "error: The video's note color must be colors or #RRGGBB, not \u201C#12345\u201D.\n"},
      {{"song.mid", "--picture", "pic.gif"},
       "error: The background picture pic.gif couldn't be read. Choose a JPEG or PNG photo.\n"},
      {{"song.mid", "--note-color", "#112233"}, "error: the following required arguments were not provided"},
      {{"song.mid", "--picture-look", "dim"}, "error: the following required arguments were not provided"},
      {{"song.mid", "--picture-position", "1.5"}, "error: invalid value '1.5' for '--picture-position <0..1000>'"},
      {{"not.mid"}, "error: This isn't a MIDI file that can be read ("},
      {{"empty.mid"}, "error: This MIDI file has no notes, so there's nothing to make a video of.\n"},
      {{"long.mid"}, "error: This song would make a video of 31 minutes; a video can be at most 30 minutes long.\n"},
      {{"song.mid", "-p", "no such preset"}, "error: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"video", "-p", kPreset};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 2) << c.err;
    // Only the start is compared, because some messages go on with text that the test does not
    // fix.
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Checked after all the cases, since any one of them could have made the folder.
  EXPECT_FALSE(std::filesystem::exists(videos())) << "a refusal made the videos folder";
}

TEST_F(VideoCommand, InjectedFailuresLeaveNoPartFileAndTheSweepSparesOthersFiles) {
  short_song();
  const auto folder = root() / "out";
  std::filesystem::create_directory(folder);
  // Makes a file that was last changed the given number of seconds ago; a negative number puts it
  // in the future. The temporary stream has closed before utime runs, so writing the content
  // cannot reset the time.
  const auto aged = [&](const std::string& name, int seconds_ago) {
    const auto p = folder / name;
    std::ofstream(p) << "x";
    const utimbuf t{std::time(nullptr) - seconds_ago, std::time(nullptr) - seconds_ago};
    ::utime(p.c_str(), &t);
  };
  // Only this file and x.mp4.part2 are to be swept: their names have .mp4.part in them and they
  // are old enough. New.mp4.part has the right name but is just 60 s old, so it may belong to a
  // video still being made.
  aged("Old.mp4.part", 180);
  aged("x.mp4.part2", 3600);
  aged("New.mp4.part", 60);
  aged("x.PART", 3600);
  aged("x.partial", 3600);
  aged("take.flac.4242.part", 3600);  // a render's part file
  aged("y.part", 3600);               // not one of ours
  aged("future.mp4.part", -3600);
  // The encoder's writes pass the file size limit: the video cannot be made.
  const Outcome r = run({"video", "song.mid", "-p", kPreset, "-o", "out/clip.mp4", "--software"}, 300'000);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(r.err.starts_with("error: The video couldn't be made: ")) << r.err;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename());
  // A folder lists its files in no fixed order. The sort goes by byte, so capitals come before
  // small letters.
  std::ranges::sort(left);
  // The list is complete, so it also shows that neither clip.mp4 nor its part file was left.
  EXPECT_EQ(left, (std::vector<std::string>{"New.mp4.part", "future.mp4.part", "take.flac.4242.part", "x.PART",
                                             "x.partial", "y.part"}));
}

TEST_F(VideoCommand, OutputIntoAMissingFolderReplacingNothingElse) {
  short_song("my_song__take 2.mid");
  const Outcome r = run({"video", "my_song__take 2.mid", "-p", kPreset, "-o", "new/dir/clip.mp4", "--landscape",
                         "--no-end-card", "--no-progress-bar", "--theme", "light"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The path is printed as it was typed. The length is the last event at 1.625 s plus 2 s to
  // close.
  EXPECT_TRUE(r.out.starts_with("new/dir/clip.mp4 (3.6 s, made in ")) << r.out;
  EXPECT_EQ(part_files(root() / "new" / "dir"), std::vector<std::string>{});
  const auto v = probe("new/dir/clip.mp4", "v", "width,height,nb_frames");
  EXPECT_EQ(v.at("width"), "1920");
  // 3.625 * 30 = 108.75, rounded to 109 frames.
  EXPECT_EQ(v.at("nb_frames"), "109");
  // An explicit -o replaces its file, as a render does.
  const Outcome again = run({"video", "my_song__take 2.mid", "-p", kPreset, "-o", "new/dir/clip.mp4", "--no-end-card"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The second run leaves out --landscape, so a width of 1080 proves that the file was replaced.
  EXPECT_EQ(probe("new/dir/clip.mp4", "v", "width").at("width"), "1080");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root() / "new" / "dir")) names.push_back(e.path().filename());
  // Nothing else may lie in the folder, neither a numbered second file nor a leftover.
  EXPECT_EQ(names, std::vector<std::string>{"clip.mp4"});
}

TEST_F(VideoCommand, AutomaticNamesNeverReplaceAFile) {
  short_song();
  std::filesystem::create_directories(videos());
  // The title has no character that the file name keeps, so the name falls back to "video".
  const Outcome first = run({"video", "song.mid", "-p", kPreset, "--title", "?!", "--no-end-card"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Outcome second = run({"video", "song.mid", "-p", kPreset, "--title", "?!", "--no-end-card"});
  ASSERT_EQ(second.status, 0) << second.err;
  const auto name_of = [](const std::string& out) {
    return std::filesystem::path(out.substr(0, out.find(" ("))).filename().string();
  };
  EXPECT_TRUE(dated(name_of(first.out), "video_", ".mp4")) << first.out;
  // The same title on the same day meets the first file and gets _2 instead of replacing it.
  EXPECT_TRUE(dated(name_of(second.out), "video_", "_2.mp4")) << second.out;
}

TEST_F(VideoCommand, APictureBehindTheNotes) {
  short_song();
  // Orange on the left and blue on the right, so a colour tells which side of the photo it came
  // from.
  video_test::write_jpeg(root() / "photo.jpg", 64, 48, [](unsigned x, unsigned) {
    return x < 32 ? tessaline::video_ask::Rgb{230, 120, 20} : tessaline::video_ask::Rgb{20, 60, 200};
  });
  // The look is given in words and capitals, and the position lies below 0; both must be accepted.
  const Outcome r = run({"video", "song.mid", "-p", kPreset, "-o", "pic.mp4", "--picture", "photo.jpg",
                         "--picture-look", "Blurred and Dimmed", "--picture-position", "-40", "--no-end-card"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A frame from the middle of the lane shows the photo's colours, not the plain background.
  shell("ffmpeg -v error -y -ss 0.1 -i pic.mp4 -frames:v 1 -vf crop=8:8:100:900 -f rawvideo -pix_fmt rgb24 left.raw");
  const std::string px = cli_test::slurp(root() / "left.raw");
  // 8 x 8 pixels of 3 bytes: exactly one frame was written.
  ASSERT_EQ(px.size(), 192u);
  // Byte 96 is the red of pixel 32, the first of the fifth row. The photo's blue half has a red of
  // only 20 and the plain background 15, so a value above 60 points to the orange half.
  EXPECT_GT(static_cast<unsigned char>(px[96]), 60);  // orange, dimmed toward the background
}

}  // namespace
