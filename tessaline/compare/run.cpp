/*
 * Runs the compare command, either as a listing or as an interactive session. For a session it
 * gathers the pieces, looks for their MIDI files, loads the first piece, starts the player and
 * fills the App before it opens the terminal. loop() then draws, lets the App load what is pending
 * and passes on keys and mouse events until the user quits or a signal arrives. PlayerOut and
 * start_sender() are how the App reaches the player and the MIDI output.
 */
#include "tessaline/compare/run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/terminal.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/compare/app.hpp"
#include "tessaline/compare/listing.hpp"
#include "tessaline/midiout/follower.hpp"
#include "tessaline/midiout/parse_time.hpp"
#include "tessaline/midiout/ports.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::compare {
namespace {

namespace fs = std::filesystem;
namespace pl = tessaline::player;
namespace midiout = tessaline::midiout;
using tessaline_core::util::ascii_iequals;
using tessaline_core::util::ascii_lower;

constexpr double kLatency = 0.1;
// The longest wait for an event in one round, so that the screen is redrawn and a signal noticed
// without any input.
constexpr int kPollMs = 50;

// The output the command plays to: the shared device, or with TESSALINE_OUTPUT=silent a clock
// that plays nothing (for tests and machines without sound).
std::uint32_t output_kind() {
  // Unset or any other value selects the shared device.
  const char* v = std::getenv("TESSALINE_OUTPUT");
  return v != nullptr && ascii_iequals(v, "silent") ? static_cast<std::uint32_t>(pl::OutputKind::Silent)
                                                     : static_cast<std::uint32_t>(pl::OutputKind::Shared);
}

class PlayerOut final : public SoundOut {
 public:
  explicit PlayerOut(std::unique_ptr<pl::Player> player) : player_(std::move(player)) {}
  // What the engine has rendered beyond what the output has played (the render-ahead).
  std::uint64_t backlog() const override {
    const std::uint64_t rendered = player_->stats()->rendered.load(std::memory_order_relaxed);
    const std::uint64_t played = player_->clock()->position();
    // The two counters are read one after the other, so `played` can come out ahead. Unsigned
    // subtraction would then wrap to a huge backlog; this gives 0.
    return rendered > played ? rendered - played : 0;
  }
  void replace(std::unique_ptr<tessaline_core::stream::Engine> engine) override { player_->engine(std::move(engine)); }
  void tidy() override { player_->collect(); }

 private:
  std::unique_ptr<pl::Player> player_;
};

// The piece's MIDI file beside its first version: the one named like the piece (ASCII case
// ignored), else the folder's only MIDI file. Entries are taken in sorted order.
std::optional<fs::path> midi_beside(const Set& set) {
  if (set.versions.empty()) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(folder_of(set.versions.front().path), ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> midis;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // A separate error code, so that a failed check on one entry does not end the walk.
    std::error_code de;
    if (fs::is_directory(it->path(), de)) continue;
    const std::string ext = ascii_lower(it->path().extension().native());
    if (ext == ".mid" || ext == ".midi") midis.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the choice repeatable when several names match,
  // such as "waltz.MID" and "waltz.mid".
  std::ranges::sort(midis);
  for (const fs::path& m : midis)
    if (ascii_iequals(file_stem_text(m), set.name)) return m;
  if (midis.size() == 1) return midis.front();
  return std::nullopt;
}

// The follower of the "MIDI out" version: a sender thread that stops and silences when dropped.
class SenderFollower final : public Follower {
 public:
  explicit SenderFollower(std::unique_ptr<midiout::Sender> sender) : sender_(std::move(sender)) {}

 private:
  std::unique_ptr<midiout::Sender> sender_;
};

std::expected<StartedFollower, std::string> start_sender(const fs::path& midi, const std::string& port,
                                                         FollowSource source) {
  // The song is read before the port is connected, so an unreadable file never opens a port.
  auto song = midiout::Song::load(midi);
  if (!song) return std::unexpected(song.error());
  auto connection = midiout::connect(port);
  if (!connection) return std::unexpected(connection.error());
  // The callback owns its FollowSource, since the sender goes on asking for the position after
  // this function has returned.
  auto sender = midiout::Sender::start(std::move(*song), std::move(connection->port),
                                       [source = std::move(source)] { return follow_position(source); });
  return StartedFollower{std::make_unique<SenderFollower>(std::move(sender)), std::move(connection->name)};
}

// Keeps a rule that measure() and load() rely on: when it returns, a piece with `midi` set also
// has that path as its last version. Both recognise the MIDI version by comparing paths.
void find_midi(std::vector<Set>& sets, const tessaline::compare::CompareArgs& args, std::string& message) {
  if (args.no_midi) return;
  bool any = false;
  for (Set& s : sets) {
    s.midi = midi_beside(s);
    any = any || s.midi.has_value();
  }
  const std::vector<std::string> ports = midiout::ports();
  if (!midiout::choose(ports, args.midi_out)) {
    // The missing port is reported only if some piece had a MIDI file to play.
    if (any) {
      std::string names;
      for (const std::string& p : ports) names += (names.empty() ? "" : ", ") + p;
      message = fmt::format("no MIDI out: there is no MIDI output port matching '{}' ({})", args.midi_out, names);
    }
    // Without a port no MIDI version is added, so the paths found above are cleared again.
    for (Set& s : sets) s.midi.reset();
    return;
  }
  for (Set& s : sets) {
    if (!s.midi) continue;
    // Numbered after the audio versions: a piece with three gets "4 MIDI out".
    s.versions.push_back({fmt::format("{} MIDI out", s.versions.size() + 1), *s.midi});
  }
}

std::expected<void, std::string> loop(platform::Terminal& term, App& app) {
  for (;;) {
    if (app.quit || platform::Terminal::signalled()) return {};
    const auto [width, height] = term.size();
    const Drawing d = app.draw(width);
    // Drawn before load_pending(), so the screen already shows the current state while a load
    // holds up this thread.
    if (auto drawn = term.draw(lay_out(d, width, height)); !drawn) return drawn;
    app.load_pending();
    if (app.sound) app.sound->tidy();
    auto event = term.poll(kPollMs);
    if (!event) return std::unexpected(event.error());
    if (*event) {
      // Whatever is not a key press is taken as a mouse event; a further kind of event in the
      // variant would make std::get throw.
      if (const auto* k = std::get_if<platform::KeyPress>(&**event)) app.key(*k);
      else app.mouse(std::get<platform::Mouse>(**event));
    }
  }
}

}  // namespace

std::expected<void, std::string> command(tessaline::compare::CompareArgs args) {
  const std::uint32_t kind = output_kind();
  if (args.list) {
    const auto rate = pl::output_rate(kind, 0);
    // The listing plays nothing, so it falls back to 48000 Hz when no output rate can be had. The
    // session below fails in that case.
    return list(args, rate ? *rate : 48000.0, stdout);
  }
  // A bad origin ends the command before any device is opened or the terminal touched.
  std::optional<double> origin_seconds;
  if (args.origin) {
    origin_seconds = midiout::parse_time(*args.origin);
    if (!origin_seconds) return std::unexpected(fmt::format("--origin: cannot read '{}' as a time", *args.origin));
  }
  std::fputs("loading ...\n", stderr);
  std::fflush(stderr);
  auto files = collect(args.paths);
  if (!files) return std::unexpected(files.error());
  App app;
  app.sets = group(*files);
  find_midi(app.sets, args, app.message);

  auto rate = pl::output_rate(kind, 0);
  if (!rate) return std::unexpected(rate.error());
  // front() is valid: collect() returns at least two files, and group() makes at least one piece
  // of them.
  auto first = load(app.sets.front(), *rate, !args.no_match);
  if (!first) return std::unexpected(first.error());
  auto player = pl::Player::start(std::move(first->engine), kLatency, kind, 0);
  if (!player) return std::unexpected(player.error());
  // Name and rate are read before the player moves into PlayerOut, which does not pass them on.
  app.description = (*player)->name();
  app.playback_rate = (*player)->rate();
  app.sound = std::make_unique<PlayerOut>(std::move(*player));
  app.overviews = std::move(first->overviews);
  app.offsets_db = std::move(first->offsets_db);
  app.control = first->control;
  if (!args.no_midi) app.port = args.midi_out;
  app.start_follower = &start_sender;
  app.matched = !args.no_match;
  // Called once the port, the starter and the control are in place.
  app.start_midi();

  if (origin_seconds) {
    if (app.control.length > 0) {
      // A time beyond the end lands on the last frame: with 480000 frames at 48000 Hz, 20 s
      // becomes 479999. The length check above keeps length - 1 from wrapping.
      const std::uint64_t frame = std::min(
          app.control.length - 1, tessaline_core::util::sat_cast<std::uint64_t>(*origin_seconds * app.playback_rate));
      app.control.set_origin(frame);
      // Playback starts at the origin as well: the seek is stored in the cells that load() gave to
      // the engine.
      app.control.cells->seek.store(frame);
    } else {
      app.control.set_origin(std::nullopt);
    }
  }

  // Opened last, so that errors from loading or from the player are returned with the terminal
  // untouched.
  auto term = platform::Terminal::open();
  if (!term) return std::unexpected(term.error());
  // The result is held while the terminal is restored, so the caller reports an error on a normal
  // screen.
  auto result = loop(**term, app);
  (void)(*term)->restore();
  return result;
}

}  // namespace tessaline::compare
