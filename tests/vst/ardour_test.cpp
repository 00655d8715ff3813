// A real host: Ardour 7 lists Sorvane with its class information; headless, a session with a
// MIDI track and Sorvane renders a MIDI region through it with each note where it belongs once
// the latency the plug-in reports is made up for, and the state kept in the saved session comes
// back byte for byte when the session is opened and saved again. Ardour's scanner and export exit
// 0 whether or not they did anything: their output and their files are what is read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "tessaline-core/audio/audio_file.hpp"
#include "tests/support/processes.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/vst/test_host.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";
constexpr const char* kLua = "/usr/bin/ardour7-lua";
constexpr const char* kExport = "/usr/bin/ardour7-export";
constexpr double kSuperclocks = 282240000.0;  // Ardour's audio time units a second
constexpr int kTicks = 1920;                   // Ardour's MIDI ticks a beat; 120 beats a minute

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_all(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string base64(const std::string& in, bool decode) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  if (decode) {
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
      const auto at = abc.find(c);
      if (at == std::string::npos) continue;
      acc = (acc << 6) | static_cast<std::uint32_t>(at);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<char>((acc >> bits) & 0xFF));
      }
    }
    return out;
  }
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<std::uint8_t>(in[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

// Ardour keeps a VST3 plug-in's state as a preset: a header, the component's bytes (the state
// text), the controller's (none) and a list of the two.
std::string state_of_chunk(const std::string& chunk) {
  const std::string b = base64(chunk, true);
  const std::size_t list = b.find("List");
  if (b.size() < 48 || list == std::string::npos) return {};
  std::int64_t offset = 0, size = 0;
  std::memcpy(&offset, b.data() + list + 12, 8);
  std::memcpy(&size, b.data() + list + 20, 8);
  return b.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}
std::string chunk_of_state(const std::string& text) {
  std::string b = "VST3";
  const std::int32_t version = 1;
  b.append(reinterpret_cast<const char*>(&version), 4);
  b += "1629CBF515F35446BCB0E6A99B86BEFD";
  const std::int64_t list = 48 + static_cast<std::int64_t>(text.size()), at = 48, size = static_cast<std::int64_t>(text.size()),
                     none = 0;
  b.append(reinterpret_cast<const char*>(&list), 8);
  b += text;
  b += "List";
  const std::int32_t two = 2;
  b.append(reinterpret_cast<const char*>(&two), 4);
  b += "Comp";
  b.append(reinterpret_cast<const char*>(&at), 8);
  b.append(reinterpret_cast<const char*>(&size), 8);
  b += "Cont";
  b.append(reinterpret_cast<const char*>(&list), 8);
  b.append(reinterpret_cast<const char*>(&none), 8);
  return base64(b, false);
}

// Where the text of the session's <chunk> element lies: (start, length).
std::optional<std::pair<std::size_t, std::size_t>> chunk_in(const std::string& xml) {
  const auto open = xml.find("<chunk>");
  const auto close = xml.find("</chunk>", open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  return std::pair{open + 7, close - open - 7};
}

// A Standard MIDI File of one track at Ardour's tick rate: key 60 at each beat time, `ticks` long.
std::string smf(const std::vector<int>& at, int ticks) {
  std::vector<std::pair<int, std::string>> events;
  for (int t : at) {
    events.emplace_back(t, std::string("\x90\x3c\x64", 3));
    events.emplace_back(t + ticks, std::string("\x80\x3c\x00", 3));
  }
  std::sort(events.begin(), events.end());
  const auto vlq = [](int n) {
    std::string out(1, static_cast<char>(n & 0x7F));
    while (n >>= 7) out.insert(out.begin(), static_cast<char>((n & 0x7F) | 0x80));
    return out;
  };
  std::string track;
  int last = 0;
  for (const auto& [t, m] : events) {
    track += vlq(t - last) + m;
    last = t;
  }
  track += std::string("\x00\xff\x2f\x00", 4);
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  return "MThd" + be32(6) + std::string("\x00\x00\x00\x01", 4) + std::string{static_cast<char>(kTicks >> 8), static_cast<char>(kTicks & 0xFF)} +
         "MTrk" + be32(static_cast<std::uint32_t>(track.size())) + track;
}

class Ardour : public sorvane_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (!fs::exists(kScanner) || !fs::exists(kLua) || !fs::exists(kExport)) GTEST_SKIP() << "no Ardour 7 here";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "Ardour cannot load a module built with the address sanitizer";
#endif
    // A copy of the bundle whose file is older than the cache the scan writes: a cache entry
    // counts only when it is newer than the module in whole seconds.
    bundle = root() / "vst3" / "Sorvane.vst3";
    fs::create_directories(bundle.parent_path());
    fs::copy(SORVANE_VST_BUNDLE, bundle, fs::copy_options::recursive);
    fs::last_write_time(bundle / "Contents" / "x86_64-linux" / "Sorvane.so",
                        fs::file_time_type::clock::now() - std::chrono::seconds(10));
  }
  // Runs `argv` with Ardour's folders of this test (and a deadline); its output. `must_end_well`:
  // its exit status must be 0.
  std::string run(std::vector<std::string> argv, const std::string& log_name, bool must_end_well = true) {
    argv.insert(argv.begin(), {"timeout", "-k", "5", "180"});
    const fs::path log = root() / log_name;
    sorvane_test::Child child(argv,
                              {"XDG_CONFIG_HOME=" + (root() / "ardour-config").string(),
                               "XDG_CACHE_HOME=" + (root() / "ardour-cache").string(),
                               "VST3_PATH=" + bundle.parent_path().string(), "LD_LIBRARY_PATH=/usr/lib/ardour7"},
                              log);
    EXPECT_TRUE(child.started());
    const int status = child.wait();
    if (must_end_well) {
      EXPECT_EQ(status, 0) << read_all(log);
    }
    return read_all(log);
  }
  std::string scan() { return run({kScanner, "-f", "-v", bundle.string()}, "scan.log"); }
  std::string lua(const std::string& script, const std::string& name) {
    write_all(root() / (name + ".lua"), "AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n" + script);
    return run({kLua, (root() / (name + ".lua")).string()}, name + ".log");
  }
  fs::path bundle;
};

TEST_F(Ardour, TheScannerListsSorvaneWithItsClassInformation) {
  const std::string out = scan();
  EXPECT_NE(out.find("Found Plugin: Sorvane"), std::string::npos) << out;
  for (const char* part : {R"(uid="1629CBF515F35446BCB0E6A99B86BEFD")", R"(name="Sorvane")", R"(vendor="Quillmere")",
                           R"(category="Instrument")", R"(version="1.0.0")", R"(sdk-version="VST 3.8.0")",
                           R"(n_inputs="0")", R"(n_outputs="2")", R"(n_midi_inputs="1")"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << " in\n" << out;
  }
  bool cached = false;
  for (const auto& e : fs::recursive_directory_iterator(root() / "ardour-cache")) cached = cached || e.path().extension() == ".v3i";
  EXPECT_TRUE(cached) << "the scan's cache entry, which Ardour's sessions read";
}

TEST_F(Ardour, AMidiRegionRendersThroughSorvaneOnTimeAndItsStateComesBackFromTheSavedSession) {
  scan();
  const fs::path dir = root() / "song";
  const std::string made = lua(
      "local s = create_session(\"" + dir.string() + "\", \"song\", 48000)\n"
      "local tl = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType(\"midi\"), 1), "
      "ARDOUR.ChanCount(ARDOUR.DataType(\"audio\"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, \"Piano\", "
      "ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)\n"
      "local p = ARDOUR.LuaAPI.new_plugin(s, \"Sorvane\", ARDOUR.PluginType.VST3, \"\")\n"
      "assert(not p:isnil(), \"no Sorvane\")\n"
      "tl:front():add_processor_by_index(p, 0, nil, true)\n"
      // The instrument gives the track its audio outputs, which Ardour connects to the master bus
      // from a thread of its own: on a loaded machine the save came first and the session kept
      // a track that reaches nothing. Connected here, before the save.
      "local out = tl:front():output()\n"
      "local to = 0\n"
      "for i = 0, out:n_ports():n_total() - 1 do\n"
      "  local port = out:nth(i)\n"
      "  if string.find(port:name(), \"audio_out\", 1, true) then\n"
      "    to = to + 1\n"
      "    local master = \"Master/audio_in \" .. to\n"
      "    if not port:connected_to(master) then out:connect(port, master, nil) end\n"
      "    assert(port:connected_to(master), port:name() .. \" does not reach \" .. master)\n"
      "  end\n"
      "end\n"
      "assert(to == 2, \"the track has \" .. to .. \" audio outputs\")\n"
      "s:save_state(\"\", false, false, false, false, false)\n"
      "close_session()\n",
      "make");
  const fs::path file = dir / "song.ardour";
  std::string xml = read_all(file);
  const auto chunk = chunk_in(xml);
  ASSERT_TRUE(chunk) << "no state of Sorvane in the session:\n" << made;
  for (const char* port : {"Piano/audio_out 1", "Piano/audio_out 2"}) {
    const auto at = xml.find("name=\"" + std::string(port) + "\"");
    ASSERT_NE(at, std::string::npos) << port << " is not in the session:\n" << made;
    const auto end = xml.find('>', at);
    const bool connected = xml[end - 1] != '/' && xml.substr(end, xml.find("</Port>", end) - end).find("<Connection ") != std::string::npos;
    EXPECT_TRUE(connected) << port << " reaches nothing in the saved session, which would export silence:\n" << made;
  }

  // The state the session is to keep, and the region: three notes 1.5 s apart, each 0.1 s.
  nlohmann::json state = nlohmann::json::parse(state_of_chunk(xml.substr(chunk->first, chunk->second)));
  state["volume"] = -2.0;
  state["touch"] = "light 0.250 1 127 0.1250 0.2500 0.3750 0.5000 0.6250 0.7500 0.8750 1.0000";
  const std::string kept = state.dump();
  xml.replace(chunk->first, chunk->second, chunk_of_state(kept));
  const std::vector<double> seconds{0.5, 2.0, 3.5};
  std::vector<int> ticks;
  for (double s : seconds) ticks.push_back(static_cast<int>(s * 2 * kTicks));
  fs::create_directories(dir / "interchange" / "song" / "midifiles");
  write_all(dir / "interchange" / "song" / "midifiles" / "Piano-1.mid", smf(ticks, kTicks / 5));
  const std::string length = "b" + std::to_string(10 * kTicks) + "@b0";
  const auto region = [&](int id, int whole) {
    return "<Region name=\"Piano-1\" muted=\"0\" opaque=\"1\" locked=\"0\" video-locked=\"0\" automatic=\"0\" whole-file=\"" +
           std::to_string(whole) +
           "\" import=\"0\" external=\"0\" sync-marked=\"0\" left-of-split=\"0\" right-of-split=\"0\" hidden=\"0\" "
           "position-locked=\"0\" valid-transients=\"0\" start=\"b0\" length=\"" + length +
           "\" position=\"b0\" sync-position=\"b0\" ancestral-start=\"b0\" ancestral-length=\"b0@b0\" stretch=\"1\" "
           "shift=\"1\" layering-index=\"0\" tags=\"\" reg-group=\"0\" contents=\"1\" id=\"" + std::to_string(id) +
           "\" type=\"midi\" first-edit=\"nothing\" source-0=\"900\" master-source-0=\"900\"/>";
  };
  const auto put = [&](const std::string& from, const std::string& to) {
    const auto at = xml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
  };
  put("<Sources/>", "<Sources><Source name=\"Piano-1.mid\" type=\"midi\" flags=\"\" id=\"900\" captured-for=\"Piano\" origin=\"\"/></Sources>");
  put("<Regions/>", "<Regions>" + region(901, 1) + "</Regions>");
  const auto track = xml.find("name=\"Piano\" type=\"midi\"", xml.find("<Playlists>"));
  ASSERT_NE(track, std::string::npos);
  const auto closing = xml.find("/>", track);
  xml.replace(closing, 2, ">" + region(902, 0) + "</Playlist>");
  const auto end = static_cast<long long>(5.0 * kSuperclocks);
  put("<Locations/>", "<Locations><Location id=\"903\" name=\"session\" start=\"a0\" end=\"a" + std::to_string(end) +
                          "\" flags=\"IsSessionRange\" locked=\"0\" timestamp=\"0\" cue=\"0\"/></Locations>");
  write_all(file, xml);

  const fs::path wav = root() / "song.wav";
  // ardour7-export 7.3 now and then aborts in freeing its own export channels after the file is
  // written whole (glibc's "double free or corruption"; under valgrind the same export shows no
  // invalid access): the file, all of it, is what counts.
  run({kExport, "-b", "float", "-o", wav.string(), dir.string(), "song"}, "export.log", false);
  auto audio = tessaline_core::audio::read_audio_file(wav);
  ASSERT_TRUE(audio) << audio.error() << "\n" << read_all(root() / "export.log");
  ASSERT_EQ(audio->rate, 48000.0);
  ASSERT_EQ(audio->left.size(), 5u * 48000u) << "the whole session range\n" << read_all(root() / "export.log");
  // Each note's first sound: the first frame above -80 dB after at least 0.3 s below it.
  std::vector<double> onsets;
  std::size_t quiet_since = 0;
  for (std::size_t i = 0; i < audio->left.size(); ++i) {
    if (std::abs(audio->left[i]) <= 1e-4f) continue;
    if (i - quiet_since > 14400 || onsets.empty()) onsets.push_back(static_cast<double>(i) / 48000.0);
    quiet_since = i;
  }
  ASSERT_EQ(onsets.size(), seconds.size()) << testing::PrintToString(onsets) << "\n" << read_all(root() / "export.log")
                                             << read_all(root() / "make.log");
  for (std::size_t n = 0; n < seconds.size(); ++n)
    EXPECT_NEAR(onsets[n], seconds[n], 0.001) << "note " << n << ", with the latency made up for";

  // Opened and saved again, the session gives back the state text it was given.
  lua("local s = load_session(\"" + dir.string() + "\", \"song\")\nassert(s)\n"
      "s:save_state(\"\", false, false, false, false, false)\nclose_session()\n",
      "reopen");
  const std::string saved = read_all(file);
  const auto again = chunk_in(saved);
  ASSERT_TRUE(again);
  EXPECT_EQ(state_of_chunk(saved.substr(again->first, again->second)), kept);
}

}  // namespace
