// The video module as the real program meets it: the program links no video library and opens
// sorvane-video.so, beside its own file (else in lib/sorvane/ of its install), only for a video
// or a picture's colour; a module that is missing or cannot be loaded is named in the error,
// with what it lacks.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "platform/udp.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/video/hand.hpp"
#include "tessaline/video_ask/module_table.hpp"
#include "tests/cli/cli_run.hpp"
#include "tests/video/midi_files.hpp"
#include "tests/support/picture_colour_cases.hpp"
#include "tests/video/pictures.hpp"

namespace {

using cli_test::Outcome;
using video_test::off;
using video_test::on;
using video_test::smf;

const std::filesystem::path kBuilt = SORVANE_CLI_PATH;
const std::filesystem::path kModule = kBuilt.parent_path() / tessaline::video_ask::kModuleFile;

class VideoModule : public cli_test::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    put("song.mid", smf({{{480, on(60)}, {600, off(60)}}}));
  }

  // The built program in `folder` (a hard link where the file system allows one, else a copy),
  // to be run from there.
  std::filesystem::path program_in(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto to = folder / "sorvane-cli";
    std::error_code ec;
    std::filesystem::create_hard_link(kBuilt, to, ec);
    if (ec) std::filesystem::copy_file(kBuilt, to);
    program = to.string();
    return to;
  }

  // A copy of the built module at `to` with every `from` in its bytes replaced by `by` (as long).
  static void patched_module(const std::filesystem::path& to, std::string_view from, std::string_view by) {
    std::string bytes = cli_test::slurp(kModule);
    std::size_t count = 0;
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++count)
      bytes.replace(at, from.size(), by);
    ASSERT_GT(count, 0u) << from;
    std::ofstream(to, std::ios::binary) << bytes;
  }

  static std::string ldd(const std::filesystem::path& file) {
    std::string out;
    if (FILE* p = ::popen(("ldd '" + file.string() + "'").c_str(), "r")) {
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
};

TEST_F(VideoModule, TheProgramLinksNoVideoLibraryAndOpensTheModuleOnlyForAVideo) {
  const std::string linked = ldd(kBuilt), module_linked = ldd(kModule);
  ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
  for (const char* library : {"libavformat", "libavcodec", "libavutil", "libx264", "libfreetype", "libpng", "libjpeg"}) {
    EXPECT_EQ(linked.find(library), std::string::npos) << library << " in\n" << linked;
    EXPECT_NE(module_linked.find(library), std::string::npos) << library << " not in\n" << module_linked;
  }
  // The dynamic loader names every object it maps: the module only for the video command (here
  // refused at once by the module's own check).
  extra_env = {"LD_DEBUG=files"};
  const Outcome render = run({"render", "song.mid", "-o", "song.wav", "-p", "Trumpet", "--max-tail", "1"});
  ASSERT_EQ(render.status, 0) << render.err.substr(render.err.size() > 4000 ? render.err.size() - 4000 : 0);
  EXPECT_EQ(render.err.find(tessaline::video_ask::kModuleFile), std::string::npos);
  const Outcome video = run({"video", "song.mid", "--theme", "blue"});
  EXPECT_EQ(video.status, 2);
  EXPECT_NE(video.err.find("file=" + kModule.string()), std::string::npos) << video.err.substr(0, 4000);
  EXPECT_NE(video.err.find("error: no theme \"blue\": ondra, warm or light\n"), std::string::npos);
}

TEST_F(VideoModule, TheModuleIsFoundBesideTheProgramsOwnFileWhereverItIsRun) {
  // A link to the program in another folder (the module is beside the file it names), and the
  // program and its module copied together; each run from a working folder without either.
  std::filesystem::create_directories(root() / "links");
  std::filesystem::create_symlink(kBuilt, root() / "links" / "sorvane");
  program_in(root() / "copy");
  std::filesystem::copy_file(kModule, root() / "copy" / tessaline::video_ask::kModuleFile);
  for (const auto& at : {root() / "links" / "sorvane", root() / "copy" / "sorvane-cli"}) {
    program = at.string();
    const Outcome r = run({"video", "song.mid", "-p", "Trumpet", "-o", "clip.mp4", "--no-end-card", "--software"});
    EXPECT_EQ(r.status, 0) << at << ": " << r.err;
    EXPECT_TRUE(r.out.starts_with("clip.mp4 (2.6 s, made in ")) << at << ": " << r.out;
    std::filesystem::remove(root() / "clip.mp4");
  }
}

TEST_F(VideoModule, AModuleThatCannotBeOpenedIsNamedWithWhatItLacks) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& module)> lay;  // puts (or not) a module there
    std::vector<std::string> says;                                  // what the one error line holds
  };
  const Case cases[] = {
      {"missing", [](const std::filesystem::path&) {},
       {"which is missing: it is built beside the program", "and installed as ", "/lib/sorvane/sorvane-video.so"}},
      {"not-a-library", [](const std::filesystem::path& m) { std::ofstream(m) << std::string(256, 'x'); },
       {"cannot be loaded: ", "invalid ELF header"}},
      // The module's own FFmpeg library absent: the loader's text names it.
      {"lacking-a-library", [](const std::filesystem::path& m) { patched_module(m, "libavcodec.so.", "libavcodeQ.so."); },
       {"cannot be loaded: libavcodeQ.so.", "cannot open shared object file"}},
      {"no-entry", [](const std::filesystem::path& m) { patched_module(m, "sorvane_video_module", "sorvane_video_modulQ"); },
       {"is not Sorvane's video module (it has no sorvane_video_module)"}},
  };
  for (const auto& c : cases) {
    const auto folder = root() / "bin" / c.name;
    program_in(folder);
    const auto module = folder / tessaline::video_ask::kModuleFile;
    c.lay(module);
    const Outcome r = run({"video", "song.mid", "-p", "Trumpet"});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_TRUE(r.err.starts_with("error: ") && r.err.ends_with("\n") && r.err.find('\n') == r.err.size() - 1)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(module.string()), std::string::npos) << c.name << ": " << r.err;
    for (const auto& words : c.says) EXPECT_NE(r.err.find(words), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(root() / "data" / "sorvane" / "videos"));
  // The other commands never look for it.
  const Outcome render = run({"render", "song.mid", "-o", "song.wav", "-p", "Trumpet", "--max-tail", "1"});
  EXPECT_EQ(render.status, 0) << render.err;
}

TEST_F(VideoModule, ThePlayersOscServerReadsPictureColoursThroughTheModule) {
  const auto picture = root() / "backdrop.png";
  video_test::write_png(picture, 64, 48, [](unsigned x, unsigned) {
    return x < 40 ? tessaline::video_ask::Rgb{230, 120, 20} : tessaline::video_ask::Rgb{20, 60, 200};
  });
  const auto colour = tessaline::video::hand::picture_colour(picture);
  ASSERT_TRUE(colour) << colour.error();
  const auto missing = tessaline::video::hand::picture_colour(root() / "gone.png");
  ASSERT_FALSE(missing);

  const pid_t pid = spawn({"play", "--osc-in", "0", "--silent", "--duration", "60", "-p", "Trumpet"});
  ASSERT_GT(pid, 0);
  std::uint16_t port = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (port == 0 && std::chrono::steady_clock::now() < deadline) {
    const std::string err = cli_test::slurp(root() / ".stderr");
    const auto at = err.find("listening for OSC on 127.0.0.1:");
    if (at != std::string::npos && err.find('\n', at) != std::string::npos)
      port = static_cast<std::uint16_t>(std::stoi(err.substr(at + 31)));
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto socket = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(socket);
  namespace osc = tessaline::osc;
  const auto cases = sorvane_test::picture_colour_cases(tessaline::video::hand::picture_colour, picture, root() / "gone.png");
  ASSERT_EQ(cases.size(), 2u);
  for (const auto& c : cases) {
    if (port == 0) break;
    ASSERT_TRUE(socket->send_to(osc::encode("/tl/picture_color", std::vector<osc::Arg>{c.path.string()}),
                                {platform::net::kLoopback, port}));
    std::vector<std::uint8_t> buffer(65536);
    platform::net::Address from;
    const auto n = socket->receive_within(buffer, from, 20000);
    ASSERT_TRUE(n) << "no answer for " << c.path;
    std::vector<osc::Message> got;
    osc::element(std::span(buffer.data(), *n), osc::Now{}, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, "/tl/picture_color");
    EXPECT_EQ(got[0].args, c.answer) << c.path;
  }
  ::kill(pid, SIGINT);
  const Outcome r = finish(pid);
  ASSERT_NE(port, 0) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
