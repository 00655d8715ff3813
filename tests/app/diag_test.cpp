// The statistics line and log row made from the sound thread's reports, the tick's step that
// takes each report once, and the details report.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "platform/system_name.hpp"
#include "tessaline/live/diag.hpp"
#include "tests/app/app_fixture.hpp"

namespace {

using sorvane_test::AppTest;
using tessaline::live::App;
using tessaline::live::DiagFigures;
using tessaline::live::diag_line;
using tessaline::live::diag_row;

// For a non-empty string the result has one more field than there are separators, empty ones
// included, so a field's index is its column number. An empty string gives an empty vector.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  // std::getline yields no last empty item when the text ends in the separator, so it is added by
  // hand: "a\tb\t" gives "a", "b" and "". Without it a row whose last column is empty would count
  // one field short.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// A measured second: every piece a different number of milliseconds so that a piece in the
// wrong place shows.
DiagFigures measured() {
  // With `seconds` at 1.0, 10'000'000 ns is 1.00 % of a core, while the same unit in `worst_parts`
  // is printed as plain milliseconds, 1'000'000 ns giving 1.00. A change to `seconds` would shift
  // every share expected below.
  DiagFigures f;
  auto& r = f.report;
  r.measured = true;
  r.seconds = 1.0;
  r.load = 123;  // 12.3 %
  r.worst_load = 0.456;
  // 1.25, like 37.25 and 65.25 further down, is exact in binary and lies halfway between two
  // one-decimal values. The expected texts 1.2, 37.2 and 65.2 therefore also pin rounding of ties
  // to the even digit.
  r.reduction_max = 1.25f;
  r.limiter_ns = 2'000'000;
  r.engines = 3;
  auto& p = r.parts;
  p.other_ns = 10'000'000;
  p.segment_ns = 20'000'000;
  p.body_ns = 30'000'000;
  p.mix_ns = 40'000'000;
  p.eq_ns = 50'000'000;
  p.room_ns = 60'000'000;
  p.note_on_ns = 70'000'000;
  p.ahead_ns = 80'000'000;
  p.wait_ns = 90'000'000;
  p.note_ns = 100'000'000;
  p.start_ns = 110'000'000;
  p.voices = 12;
  p.oscillators = 340;
  p.bank_rings = 56;
  p.note_ons = 7;
  p.misses = 1;
  p.sounding = 1;
  p.room_busy = 1;
  r.worst_frames = 256;
  auto& w = r.worst_parts;
  w.segments = 3;
  w.note_ons = 2;
  w.voices = 9;
  w.oscillators = 200;
  w.bank_rings = 40;
  // These times are a tenth of those in `parts`, yet both print as 1.00 to 11.00 in the line
  // because the units differ. The row tells them apart by decimals: 1.00 for the share, 1.000 for
  // the milliseconds.
  w.other_ns = 1'000'000;
  w.segment_ns = 2'000'000;
  w.body_ns = 3'000'000;
  w.mix_ns = 4'000'000;
  w.eq_ns = 5'000'000;
  w.room_ns = 6'000'000;
  w.note_on_ns = 7'000'000;
  w.ahead_ns = 8'000'000;
  w.wait_ns = 9'000'000;
  w.note_ns = 10'000'000;
  w.start_ns = 11'000'000;
  f.sound_seconds = 65.25;
  f.dropouts_ms = {1500.4, 2750.6};
  f.dropouts = 4;
  f.late = 2;
  f.drawings_per_second = 59.6;
  f.cpu_percent = 37.25;
  f.slots_on = 1;
  return f;
}

TEST(DiagLine, AMeasuredReportNamesEveryPieceInOrderWithTheBusiestBlockAndTheDropouts) {
  // The list for the busiest piece goes from note starts 7.00 straight to waiting 9.00: the
  // helpers' 8 ms is left out there, though their share of the whole second, 8.00, is printed. The
  // limiter comes last among the shares here but before the note starts in the log row.
  EXPECT_EQ(diag_line(measured()),
            "   65.2 s  load 12.3%, busiest piece 46% of its time, limiting 1.2 dB | strings 1.00, sympathetic 2.00, "
            "body 3.00, mics 4.00, eq 5.00, room 6.00, note starts 7.00, helpers 8.00, starts: waiting 9.00, starts: "
            "worked out here 10.00, starts: ringing strings 11.00, limiter 0.20 (% of a core) | voices 12, partials 340, "
            "sympathetic 56, engines 3, notes started 7 (1 not ready ahead) | tails: body, room | busiest piece (256 "
            "frames): 3 segments, 2 note starts, 9 voices, 200 partials, 40 sympathetic; strings 1.00, sympathetic "
            "2.00, body 3.00, mics 4.00, eq 5.00, room 6.00, note starts 7.00, starts: waiting 9.00, starts: worked out "
            "here 10.00, starts: ringing strings 11.00 (ms) | window 60 drawings a second, Sorvane 37.2% of a core | "
            "dropouts at 1500, 2751 ms");
}

// Leaving `measured` false replaces the shares, counts, tails and busiest-piece details with one
// phrase, while load and window figures stay. The dropouts clause follows the list of times and
// not the count: `dropouts` is still 4 here, yet the clause is gone.
TEST(DiagLine, UnmeasuredQuietAndUnbusiedReportsSayLess) {
  DiagFigures f = measured();
  f.report.measured = false;
  f.dropouts_ms.clear();
  EXPECT_EQ(diag_line(f),
            "   65.2 s  load 12.3%, busiest piece 46% of its time, limiting 1.2 dB | parts not measured | window 60 "
            "drawings a second, Sorvane 37.2% of a core");
  f = measured();
  f.report.parts.sounding = f.report.parts.room_busy = 0;
  f.report.worst_frames = 0;
  const std::string line = diag_line(f);
  EXPECT_NE(line.find("| tails: none | window 60"), std::string::npos) << line;
  // The opening bracket matters: "busiest piece 46% of its time" near the start of the line
  // remains, and only the detailed clause goes when `worst_frames` is 0.
  EXPECT_EQ(line.find("busiest piece ("), std::string::npos) << line;
}

// Columns are found by position, so a new one in the middle moves the indices that other tests
// use: 8 for engines fading out, 9 for drawings a second, 22 for tails.
TEST(DiagRow, HoldsTheThirtySixColumnsInTheHeadersOrder) {
  const auto v = split(diag_row(measured()), '\t');
  ASSERT_EQ(v.size(), 36u);
  const std::vector<std::string> want = {
      "65.250", "12.3",  "45.6", "12",    "4",     "1500.4;2750.6", "2",     "1.2",    "2",     "60",    "37.2",  "1.00",
      "2.00",   "3.00",  "4.00", "5.00",  "6.00",  "0.20",          "7.00",  "8.00",   "340",   "56",    "body,room",
      "256",    "3",     "2",    "1.000", "2.000", "3.000",         "4.000", "5.000",  "6.000", "7.000", "9.000",
      "10.000", "11.000"};
  EXPECT_EQ(v, want);
}

TEST(DiagRow, EdgeCases) {
  // The expected figure is engines minus the slots on, counting at least one slot, and never below
  // 0. Thus 0 on with 3 engines gives 3 - 1 = 2, and 2 on with 5 gives 3. The count is unsigned,
  // so 2 on with 1 engine also guards against a wrapped subtraction.
  struct Case {
    std::size_t slots_on;
    std::uint64_t engines;
    std::string retired;
  };
  // With no slot on one engine still plays silence; more than the slots on are fading out.
  for (const Case& c : {Case{0, 1, "0"}, Case{0, 0, "0"}, Case{0, 3, "2"}, Case{2, 1, "0"}, Case{2, 5, "3"}}) {
    DiagFigures f = measured();
    f.slots_on = c.slots_on;
    f.report.engines = c.engines;
    EXPECT_EQ(split(diag_row(f), '\t')[8], c.retired) << c.slots_on << " on, " << c.engines << " engines";
  }
  DiagFigures f = measured();
  f.dropouts_ms.clear();
  f.report.parts.sounding = f.report.parts.room_busy = 0;
  const std::string row = diag_row(f);
  // The two tabs in a row hold the place of the dropout times between the dropout count 4 and the
  // late count 2, so later columns do not move.
  EXPECT_NE(row.find("\t4\t\t2\t"), std::string::npos) << "no dropouts: an empty field; " << row;
  EXPECT_EQ(split(row, '\t')[22], "none");
}

// Publishes `r` as the sound thread does, marked as new.
void publish(App& a, const tessaline::player::Report& r) {
  auto& stats = *a.player()->stats();
  // The report and its flag change under one lock, so a reader holding the same lock cannot see
  // the flag set beside a half-written report. A report still waiting is overwritten, not queued.
  std::lock_guard g(stats.report_lock);
  stats.report = r;
  stats.report_fresh = true;
}

TEST_F(AppTest, EachReportMakesOneLineAndOneRowAndTheLastLinesAreKept) {
  const auto log = root() / "stats.tsv";
  // The variable has to be in the fake environment before start(), since the header is expected in
  // the file before the first tick.
  world->env["TESSALINE_STATS_LOG"] = log.string();
  App& a = start();
  const auto text = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string header = text();
  ASSERT_EQ(std::count(header.begin(), header.end(), '\n'), 1) << "only the header before any sound: " << header;
  // The player publishes its own report every second too: either way each tick after a publish
  // takes exactly one, and a tick with none waiting makes nothing.
  for (int i = 1; i <= 241; ++i) {
    // Round i counts i drawings over one second of the test's clock, so each line carries its own
    // round number as its rate. The second diag_tick() finds nothing waiting; were it to make a
    // line, the counts checked after the loop would be wrong.
    publish(a, measured().report);
    world->advance(std::chrono::seconds(1));
    for (int n = 0; n < i; ++n) a.diagnostics().count_frame();
    a.diag_tick();
    a.diag_tick();
  }
  // Bound by reference because the check at the end of the test reads a newer line through it. 241
  // lines were made and 240 are kept, so the first is gone and the oldest shows 2.
  const auto& kept = a.diagnostics().lines();
  ASSERT_EQ(kept.size(), 240u);
  EXPECT_NE(kept.front().find("| window 2 drawings a second"), std::string::npos) << kept.front();
  EXPECT_NE(kept.back().find("| window 241 drawings a second"), std::string::npos) << kept.back();
  const auto rows = split(text(), '\n');
  // The file ends in a line feed, so split() adds an empty last field: 1 + 241 + 1 = 243.
  ASSERT_EQ(rows.size(), 1u + 241u + 1u) << "the header, a row a report, the last line feed";
  EXPECT_EQ(rows[0] + "\n", header);
  EXPECT_EQ(split(rows[241], '\t').size(), 36u) << rows[241];
  EXPECT_EQ(split(rows[241], '\t')[9], "241");

  // Two reports within the same millisecond still give finite rates.
  publish(a, measured().report);
  // The clock has not moved since the last tick, so the time passed is taken as one millisecond: 5
  // drawings / 0.001 s = 5000.
  for (int n = 0; n < 5; ++n) a.diagnostics().count_frame();
  a.diag_tick();
  EXPECT_NE(kept.back().find("| window 5000 drawings a second"), std::string::npos) << kept.back();
}

TEST_F(AppTest, TheSoundThreadsOwnReportsReachTheLog) {
  const auto log = root() / "stats.tsv";
  // A file that already has content must be added to: its text stays first and the next line is a
  // row, with no header between.
  std::ofstream(log) << "kept\n";
  world->env["TESSALINE_STATS_LOG"] = log.string();
  App& a = start();
  // Nothing is published by hand here, so the line has to come from the player itself, and the
  // test ticks until one arrives.
  ASSERT_TRUE(tick_until([&] { return !a.diagnostics().lines().empty(); })) << "no report from the silent player in 30 s";
  std::ifstream in(log);
  std::string first, row;
  std::getline(in, first);
  std::getline(in, row);
  EXPECT_EQ(first, "kept");
  EXPECT_EQ(split(row, '\t').size(), 36u) << row;
  EXPECT_NE(a.diagnostics().lines().back().find("engines 1,"), std::string::npos) << a.diagnostics().lines().back();
}

TEST(SystemName, OsReleaseFormsAndTheSystemLine) {
  // `name` is empty where no usable name is found, which covers a missing key, a commented one and
  // an empty value alike. When the key is repeated the last one counts, and a carriage return
  // before the line feed is not part of the name.
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
      {"PRETTY_NAME=Bare\r\n", "Bare"},
      {"PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"", "A \"quoted\" $name"},
      {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"\n", "second"},
      {"# PRETTY_NAME=\"commented\"\nNAME=x\n", std::nullopt},
      {"PRETTY_NAME=\"\"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::os_release_pretty_name(c.text), c.name) << c.text;
  EXPECT_EQ(tessaline::live::system_line("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64");
  EXPECT_EQ(tessaline::live::system_line(std::nullopt, std::nullopt), "Linux");
  // An empty name is treated like a missing one and falls back to "Linux"; the kernel part is
  // added only when a release is given.
  EXPECT_EQ(tessaline::live::system_line(std::string(), "6.1"), "Linux, kernel 6.1");
}

TEST_F(AppTest, TheSystemNameComesFromTheFirstOsReleaseThatReads) {
  const auto etc = root() / "os-release";
  const auto lib = root() / "lib-os-release";
  std::ofstream(lib) << "PRETTY_NAME=\"From lib\"\n";
  EXPECT_EQ(platform::system_pretty_name({etc, lib}), "From lib") << "a missing first file is passed over";
  // Made after the first check, which needs the path to be missing. A folder can exist and even
  // open as a stream on Linux, so the reader has to go by whether text was read.
  std::filesystem::create_directory(etc);
  EXPECT_EQ(platform::system_pretty_name({etc, lib}), "From lib") << "so is a folder";
  EXPECT_EQ(platform::system_pretty_name({root() / "none"}), std::nullopt);
}

TEST_F(AppTest, TheDetailsReportOfTheStandaloneProgram) {
  world->env["TESSALINE_TEST_NO_REDRAW"] = "1";
  world->env["TESSALINE_TEST_NO_KEYS"] = "1 ";
  // The app is built by hand instead of through start() because `system_text` must be replaced
  // before creation; the report then does not depend on the machine running the test. Moving the
  // result into `app` leaves the fixture as its owner.
  auto services = sorvane_test::fake_services(world);
  services.system_text = [] { return std::string("Debian GNU/Linux 12 (bookworm), kernel 6.1.0"); };
  auto made = App::create({}, services);
  ASSERT_TRUE(made) << made.error();
  app = std::move(*made);
  App& a = *app;
  a.session().set_version("1.0.0 (build abc1234)");
  a.sound().keep_as_preset("Warm");
  const auto lines = split(a.details(), '\n');
  ASSERT_GE(lines.size(), 12u) << a.details();
  EXPECT_EQ(lines[0], "Sorvane 1.0.0 (build abc1234)");
  EXPECT_EQ(lines[1], "Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
  EXPECT_EQ(lines[2], "Standalone");
  EXPECT_EQ(lines[3], fmt::format("Output: Shared, {}, 48000 Hz", a.player()->name()));
  EXPECT_EQ(lines[4], fmt::format("Delay: {:.0f} ms", a.output().delay() * 1000.0));
  EXPECT_EQ(lines[5], "MIDI in: none");
  EXPECT_EQ(lines[6].substr(0, 5), "OSC: ");
  EXPECT_EQ(lines[7], "Preset: Warm");
  EXPECT_EQ(lines[8], "Layers on: 1 of 4");
  EXPECT_EQ(lines[9], "Dynamic range: " + a.dynamics_said());
  EXPECT_EQ(lines[10], "Since start: 0 dropouts, 0 late notes");
  EXPECT_EQ(lines[11], "Test switches on: TESSALINE_TEST_NO_REDRAW") << "only a value of exactly 1 counts";
  EXPECT_EQ(lines.size(), 12u) << a.details();

  // Any change to a parameter after the preset was kept marks its name with a star.
  a.sound().set_param("gain", a.sound().params().get("gain") + 1.0);
  // The argument is the total at which the count was set back. Underruns and xruns add up to 5 + 2
  // = 7 since the start, leaving 7 - 3 = 4 since then. The extra line takes index 11 and pushes
  // the test switches down.
  a.meters().reset_dropouts(3);
  a.player()->stats()->underruns = 5;
  a.player()->stats()->xruns = 2;
  for (int i = 0; i < 2; ++i) {
    publish(a, measured().report);
    a.diag_tick();
  }
  const std::vector<std::string> kept(a.diagnostics().lines().begin(), a.diagnostics().lines().end());
  ASSERT_EQ(kept.size(), 2u);
  const auto more = split(a.details(), '\n');
  EXPECT_EQ(more[7], "Preset: Warm *");
  EXPECT_EQ(more[10], "Since start: 7 dropouts, 0 late notes");
  EXPECT_EQ(more[11], "Since the count was set back to 0: 4 dropouts");
  // A mark of 9 lies above the total of 7, and the report must show 0 and not a negative or
  // wrapped number.
  a.meters().reset_dropouts(9);
  EXPECT_EQ(split(a.details(), '\n')[11], "Since the count was set back to 0: 0 dropouts");
  const auto tail = split(a.details(), '\n');
  ASSERT_GE(tail.size(), 3u);
  // The report ends with the kept lines, oldest first, under a heading that gives their number.
  EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
            (std::vector<std::string>{
                "The last 2 seconds, second by second (the sound's time; each part's share of a core):", kept[0],
                kept[1]}));
}

// In a host the output, delay, MIDI and OSC lines are left out, so the preset follows the program
// line directly at index 3.
TEST_F(AppTest, TheDetailsReportInAHostEndsItsProgramLinesAtTheHost) {
  tessaline::live::AppConfig args;
  args.output = tessaline::live::OutputKind::Host;
  args.capabilities = tessaline::live::kInHost;
  args.host_rate = 44100;
  App& a = start(args);
  a.sound().set_preset_name("Warm");
  auto lines = split(a.details(), '\n');
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Plugin (VST3) in a host that did not give its name, 44100 Hz");
  EXPECT_EQ(lines[3].substr(0, 8), "Preset: ");
  a.session().host_said("Ardour");
  lines = split(a.details(), '\n');
  EXPECT_EQ(lines[2], "Plugin (VST3) in Ardour");
  EXPECT_EQ(lines[3].substr(0, 8), "Preset: ");
}

// The two cases cross the settings: one has `host_named` set with no output chosen, the other a
// host output with a default record. The program line must follow the record in both.
TEST_F(AppTest, TheDetailsNameTheHostWhenTheFrontEndsRecordSaysSoWhateverTheOutput) {
  using tessaline::live::Capabilities;
  using tessaline::live::OutputKind;
  const struct {
    const char* what;
    std::optional<OutputKind> output;
    Capabilities capabilities;
    std::string program_line;
  } cases[] = {
      {"shared, host named", std::nullopt, Capabilities{.host_named = true},
       "Plugin (VST3) in a host that did not give its name"},
      {"host output, stand-alone record", OutputKind::Host, Capabilities{}, "Standalone"},
  };
  for (const auto& c : cases) {
    tessaline::live::AppConfig args;
    args.output = c.output;
    args.host_rate = 44100;
    args.capabilities = c.capabilities;
    App& a = start(args);
    const auto lines = split(a.details(), '\n');
    ASSERT_GE(lines.size(), 3u) << c.what;
    // Only the beginning is compared, since the line may go on with the output's details, such as
    // a rate.
    EXPECT_EQ(lines[2].substr(0, c.program_line.size()), c.program_line) << c.what << ": " << lines[2];
  }
}

}  // namespace
