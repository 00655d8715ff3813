// The loudness command on real files: its line layout, the levelling line, JSON, and how a file
// it cannot read ends it. Expected figures come from the loudness measures run on the same
// samples that were written.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tessaline-core/loudness/levelling.hpp"
#include "tessaline-core/loudness/measures.hpp"
#include "tessaline/audio_out/wav_writer.hpp"
#include "tests/cli/cli_run.hpp"

namespace cli_test {
namespace {

using nlohmann::json;

// One stereo signal with each channel in its own vector. Every signal built here has the same
// number of samples in both, and all are read as 48 kHz.
struct Signal {
  std::vector<float> left, right;
};

// A seeded decaying tone pair, different per channel; `gain` scales it.
Signal tone(double hz, double seconds, float gain) {
  Signal s;
  // The count is cut to whole samples, so 3 seconds gives exactly 144000, which the JSON test
  // reads back as 3.0 seconds.
  const std::size_t n = static_cast<std::size_t>(seconds * 48000);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 48000;
    // Left fades with exp(-t), to about 5% after 3 seconds. Right holds a steady half amplitude at
    // 1.5 times the pitch, so tone(440, 3, 0.5f) has 660 Hz at 0.25 there.
    s.left.push_back(gain * static_cast<float>(std::sin(2 * M_PI * hz * t) * std::exp(-t)));
    s.right.push_back(gain * static_cast<float>(0.5 * std::sin(2 * M_PI * hz * 1.5 * t)));
  }
  return s;
}

class Loudness : public CliTest {
 protected:
  // The samples go out as 32-bit floats, so they reach the file without rounding and the exact
  // comparisons in JsonDocument can hold. A failed assertion leaves only this helper: the test is
  // marked as failed, but its body goes on.
  void write(const std::string& name, const Signal& s) {
    const std::span<const float> chans[] = {s.left, s.right};
    ASSERT_TRUE(tessaline::audio_out::write_wav(root() / name, {2, 48000, tessaline::audio_out::WavSamples::Float32},
                                                chans));
  }
  // Rebuilds the line the command should print, newline included, so that expected outputs can be
  // joined with +. The width of 44 pads short names but never cuts long ones. The last figure is
  // subtracted before rounding, so it can differ by 0.1 from the difference of the two printed
  // figures.
  static std::string line(const std::string& name, const Signal& s) {
    const double lufs = tessaline_core::loudness::integrated(s.left, s.right, 48000);
    const double tp = tessaline_core::loudness::true_peak_db(s.left, s.right);
    return fmt::format("{:<44} {:>6.1f} LUFS   true peak {:>+5.1f} dB   peak over loudness {:>4.1f} dB\n", name, lufs,
                       tp, tp - lufs);
  }
  // Takes the signal by value, so whatever the levelling does to the channels stays in this copy
  // and the caller can still pass its own to line(). The expected text and figures match only
  // while the command levels with the same last two arguments.
  static tessaline_core::loudness::Levelled levelled(Signal s, double to) {
    return tessaline_core::loudness::level_to_at_most(s.left, s.right, 48000, to, -1.0, 12.0);
  }
};

TEST_F(Loudness, OneLinePerFileAndTheLevellingLine) {
  const Signal a = tone(440, 3, 0.5f), b = tone(110, 2, 0.05f);
  const Signal silent{std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)};
  // With ".wav" this makes 54 characters, ten more than the name column, so the figures after it
  // shift right and the name must still appear whole.
  const std::string long_name(50, 'n');
  write("a.wav", a);
  write("b.wav", b);
  write("quiet.wav", silent);
  write(long_name + ".wav", a);

  // "./b.wav" is expected back as "b.wav": the leading "./" is not printed.
  const Outcome plain = run({"loudness", "a.wav", "./b.wav", "quiet.wav", long_name + ".wav"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  // Silence has no loudness and no peak: its peak over loudness is not a number, written as such.
  const std::string quiet =
      fmt::format("{:<44}   -inf LUFS   true peak  -inf dB   peak over loudness  NaN dB\n", "quiet.wav");
  // The whole output is compared, which also fixes the order of the lines to that of the
  // arguments.
  EXPECT_EQ(plain.out, line("a.wav", a) + line("b.wav", b) + quiet + line(long_name + ".wav", a));

  // The name column of 44 plus the space after it, so the levelling text starts where the loudness
  // figure's column does.
  const std::string pad(45, ' ');
  const Outcome to = run({"loudness", "--to", "-14", "a.wav", "quiet.wav", "b.wav"});
  ASSERT_EQ(to.status, 0) << to.err;
  // The silent file sits between the other two to show that it gets no levelling line and does not
  // stop the files after it.
  EXPECT_EQ(to.out, line("a.wav", a) + pad + levelled(a, -14).says() + "\n" + quiet + line("b.wav", b) + pad +
                        levelled(b, -14).says() + "\n");

  const Outcome none = run({"loudness"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

TEST_F(Loudness, JsonDocument) {
  const Signal a = tone(440, 3, 0.5f);
  const Signal silent{std::vector<float>(24000, 0.0f), std::vector<float>(24000, 0.0f)};
  write("a.wav", a);
  write("quiet.wav", silent);

  const Outcome bare = run({"loudness", "a.wav", "quiet.wav", "--json"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  const json doc = json::parse(bare.out);
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["file"], "a.wav");
  // Compared for exact equality, so the document must carry enough digits to give the same double
  // back. Rounding to the text line's one decimal would fail here.
  EXPECT_EQ(doc[0]["lufs"].get<double>(), tessaline_core::loudness::integrated(a.left, a.right, 48000));
  EXPECT_EQ(doc[0]["true_peak"].get<double>(), tessaline_core::loudness::true_peak_db(a.left, a.right));
  EXPECT_EQ(doc[0]["seconds"].get<double>(), 3.0);
  EXPECT_TRUE(doc[0]["levelled"].is_null());
  // JSON has no infinity, so the values that the text line shows as -inf become null.
  EXPECT_TRUE(doc[1]["lufs"].is_null());
  EXPECT_TRUE(doc[1]["true_peak"].is_null());
  EXPECT_EQ(doc[1]["seconds"].get<double>(), 0.5);
  // Checked on the raw text, because the indentation is lost once it is parsed.
  EXPECT_TRUE(bare.out.starts_with("[\n  {\n    \"file\": \"a.wav\",\n    \"levelled\": null,\n    \"lufs\": "))
      << bare.out;

  const Outcome to = run({"loudness", "--to", "-14.5", "quiet.wav", "a.wav", "--json"});
  ASSERT_EQ(to.status, 0) << to.err;
  const json d2 = json::parse(to.out);
  ASSERT_EQ(d2.size(), 2u);
  EXPECT_EQ(d2[0]["file"], "quiet.wav");
  EXPECT_TRUE(d2[0]["levelled"].is_null());  // nothing to level
  const auto l = levelled(a, -14.5);
  // A braced list of pairs that each begin with a string becomes a JSON object. The comparison
  // covers the whole object, so an extra or absent key fails too.
  const json want = {{"lufs", l.after}, {"true_peak", l.peak}, {"gain", l.gain}, {"limited", l.most},
                     {"limited_share", l.busy}};
  EXPECT_EQ(d2[1]["levelled"], want);
  EXPECT_EQ(run({"loudness", "--json"}).out, "[]\n");
}

TEST_F(Loudness, AFileItCannotReadEndsItWithStatusOne) {
  write("a.wav", tone(440, 1, 0.5f));
  std::ofstream(root() / "text.wav") << "not audio at all";

  // The missing file stands in the middle: the first line has already gone out, and the third file
  // must not be measured after the failure.
  const Outcome text = run({"loudness", "a.wav", "missing.wav", "a.wav"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 1);  // the first file's line stays
  EXPECT_TRUE(text.err.starts_with("error: missing.wav: ")) << text.err;
  EXPECT_EQ(std::count(text.err.begin(), text.err.end(), '\n'), 1);
  // "error: " is 7 characters long, so the path begins at index 7. Searching from 8 skips that
  // mention and finds only a second one.
  EXPECT_EQ(text.err.find("missing.wav", 8), std::string::npos) << "path named once: " << text.err;

  // The readable file comes first, yet its result must not appear, since half an array would not
  // parse.
  const Outcome json_run = run({"loudness", "--json", "a.wav", "text.wav"});
  EXPECT_EQ(json_run.status, 1);
  EXPECT_EQ(json_run.out, "");
  EXPECT_TRUE(json_run.err.starts_with("error: text.wav: ")) << json_run.err;
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

TEST_F(Loudness, FlacFilesAndNamesThatAreNotText) {
  ASSERT_EQ(shell("sox -n -r 44100 -b 24 tone.flac synth 2 sine 440 vol 0.3 && echo ok"), "ok\n");
  // The byte 0xFF never occurs in valid UTF-8, so this is a file name the system can hold but that
  // cannot be printed as text unchanged.
  const std::string odd = "b\xff.flac";
  std::filesystem::copy_file(root() / "tone.flac", root() / odd);
  const Outcome r = run({"loudness", "tone.flac", odd});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto second = r.out.find('\n') + 1;
  EXPECT_TRUE(r.out.starts_with("tone.flac ")) << r.out;
  // Ten bytes: "b", three for U+FFFD, five for ".flac" and the space that follows.
  EXPECT_EQ(r.out.substr(second, 10), "b\xEF\xBF\xBD.flac ");  // the invalid byte shown as U+FFFD
  EXPECT_NE(r.out.find(" LUFS   true peak "), std::string::npos);

  // The name column counts characters, whatever their width on a screen or their bytes.
  const std::string wide = "\xE6\x97\xA5\xE6\x9C\xAC.flac";  // two CJK letters
  std::filesystem::copy_file(root() / "tone.flac", root() / wide);
  const Outcome w = run({"loudness", wide, odd});
  ASSERT_EQ(w.status, 0) << w.err;
  // Two letters and ".flac" are 7 characters though 11 bytes, so 37 spaces fill the column and one
  // more separates it. The name with the replaced byte also counts as 7.
  EXPECT_TRUE(w.out.starts_with(wide + std::string(44 - 7, ' ') + " ")) << w.out;
  const std::string replaced = "b\xEF\xBF\xBD.flac" + std::string(44 - 7, ' ') + " ";
  EXPECT_EQ(w.out.substr(w.out.find('\n') + 1, replaced.size()), replaced);

  const Outcome j = run({"loudness", "--json", odd});
  ASSERT_EQ(j.status, 0) << j.err;
  const auto doc = nlohmann::json::parse(j.out);
  // The replacement is needed here too: the parser rejects strings that are not valid UTF-8.
  EXPECT_EQ(doc[0]["file"], "b\xEF\xBF\xBD.flac");
  EXPECT_EQ(doc[0]["seconds"].get<double>(), 2.0);
}

}  // namespace
}  // namespace cli_test

#include "tests/audio/audio_files.hpp"

namespace cli_test {
namespace {

TEST_F(Loudness, ExtensibleWavWithFewerValidBitsReadsTheHighOrderBits) {
  using namespace audio_test;
  // A -6 dBFS 1 kHz sine in both channels: -6.0 LUFS. The 24 valid bits sit in the high-order
  // bytes of 4-byte containers; read from the low bytes it would measure far too loud.
  std::vector<std::int64_t> v;
  for (int i = 0; i < 3 * 48000; ++i) {
    // Scaled to the largest 24-bit value, 2^23 - 1, and pushed twice below because the samples are
    // interleaved, left then right.
    const auto s = std::llround(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0) * 8388607);
    v.push_back(s);
    v.push_back(s);
  }
  Bytes high;
  // Multiplying by 256 moves the 24 bits up one byte and leaves the lowest byte zero. A sample of
  // -1 becomes -256, which is 0xFFFFFF00 in the 4 bytes kept.
  for (auto s : v) put_le(high, static_cast<std::uint64_t>(s * 256), 4);
  write_bytes(root() / "ext.wav",
              riff({{"fmt ", fmt_body({.tag = 0xFFFE, .bits = 32, .size = 40, .valid_bits = 24})}, {"data", high}}));
  // The same integers in plain 3-byte samples, so both files must give identical figures, not
  // merely close ones.
  write_bytes(root() / "pcm24.wav", riff({{"fmt ", fmt_body({.bits = 24})}, {"data", raw_ints(v, 3)}}));
  const Outcome r = run({"loudness", "--json", "ext.wav", "pcm24.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  // Each sine has a mean square of 0.125, together 0.25 or -6.02 dB. The K-weighting gain at 1 kHz
  // roughly cancels the fixed offset in the loudness formula.
  EXPECT_NEAR(doc[0]["lufs"].get<double>(), -6.0, 0.05);
  EXPECT_EQ(doc[0]["lufs"], doc[1]["lufs"]);
  EXPECT_EQ(doc[0]["true_peak"], doc[1]["true_peak"]);
}

}  // namespace
}  // namespace cli_test
