/*
 * Serves OSC requests on a loopback UDP socket with two threads. The listening thread takes one
 * datagram at a time, fixes the play position and wall clock of its arrival, and has each decoded
 * message turned into player events or live MIDI, queued for the application, or answered
 * directly. The reporting thread sends limiter readings to the one subscribed address. listen
 * starts both threads; the destructor of OscIn sets their shared stop flag, wakes them and joins
 * them.
 */
#include "tessaline/osc/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <optional>
#include <vector>

#include "platform/thread_priority.hpp"
#include "tessaline/osc/picture_colours.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/midi_input.hpp"
#include "tessaline/player/player.hpp"

namespace tessaline::osc {

namespace midi = tessaline_core::midi;
namespace util = tessaline_core::util;
using platform::net::Address;

// What both server threads share besides the socket.
struct OscIn::Shared {
  std::mutex subscriber_lock;
  std::optional<Address> subscriber;
  std::mutex stop_lock;  // with `stopping`: wakes the report thread at once on shutdown
  std::condition_variable stopping;
  // Held during the call of on_request as well, so once OscIn::on_request has returned, the
  // function it replaced is no longer running.
  std::mutex wake_lock;
  std::function<void()> on_request;
};

namespace {

// 70 years with 17 leap days: 25567 days of 86400 seconds.
constexpr std::uint64_t kSeconds1900To1970 = 2208988800ull;

// The answer to a request that finds its queue full, given at once: the companion waits for one.
constexpr std::string_view kQueueFull = "Sorvane has too many requests waiting; ask again once they are answered.";

std::string too_large(std::size_t bytes) {
  return fmt::format("Sorvane answers no request with a text over {} bytes; this one has {}.", kLongestRepeated, bytes);
}

// One moment on both clocks: the steady one (the play position's) and OSC time, seconds since
// 1900 (the stamps'). The wall clock is read between two steady readings, again while a pause
// (the thread preempted) parts them, so that a stamp is measured from the same moment as the play
// position it is added to.
struct Moment {
  std::chrono::steady_clock::time_point steady;
  double osc = 0.0;
};
// The first reading is always kept, since the widest gap starts at the maximum. After that only a
// tighter pair replaces it: with gaps of 300 and then 5 microseconds the second is kept and the
// loop ends, being under 20. After 16 tries the best so far is used.
Moment moment_now() {
  constexpr auto kTight = std::chrono::microseconds(20);
  Moment best;
  auto widest = std::chrono::steady_clock::duration::max();
  for (int tries = 0; tries < 16 && widest > kTight; ++tries) {
    const auto a = std::chrono::steady_clock::now();
    const auto wall = std::chrono::system_clock::now();
    const auto b = std::chrono::steady_clock::now();
    if (b - a >= widest) continue;
    widest = b - a;
    const double unix_s = std::max(0.0, std::chrono::duration<double>(wall.time_since_epoch()).count());
    best = {a + (b - a) / 2, unix_s + static_cast<double>(kSeconds1900To1970)};
  }
  return best;
}

// The high 32 bits are whole seconds and the low 32 a binary fraction: 0x80000000 in the low half
// gives 0.5. With seconds above 2^31 a double still resolves about half a microsecond.
double tag_seconds(std::uint64_t tag) {
  return static_cast<double>(tag >> 32) + static_cast<double>(tag & 0xFFFFFFFFu) * 0x1p-32;
}

// Leading numbers: Int as it is, finite Float rounded half away from zero; up to the first
// argument that is neither.
struct Numbers {
  std::array<std::int64_t, 3> n{};
  std::size_t k = 0;
};
std::optional<std::int64_t> number_of(const Arg& a) {
  if (const auto* i = std::get_if<std::int32_t>(&a)) return *i;
  if (const auto* f = std::get_if<float>(&a); f && std::isfinite(*f)) return util::round_cast<std::int64_t>(double{*f});
  return std::nullopt;
}
std::optional<double> raw_number(const Arg& a) {
  if (const auto* i = std::get_if<std::int32_t>(&a)) return *i;
  if (const auto* f = std::get_if<float>(&a); f && std::isfinite(*f)) return *f;
  return std::nullopt;
}
// Arguments 60, 100, text, 4 give k = 2: the 4 behind the text is not seen, so an optional number
// there counts as absent.
Numbers leading(std::span<const Arg> args) {
  Numbers out;
  std::size_t count = 0;
  for (const Arg& a : args) {
    const auto v = number_of(a);
    if (!v) break;
    if (count < out.n.size()) out.n[count] = *v;
    ++count;
  }
  out.k = count;
  return out;
}
// Channels arrive as 1 to 16 and leave as 0 to 15, so 10 gives 9, while 0 and 20 are pulled to the
// nearest end. A channel not given means the first. The index must be below 3, as k may be larger
// than the array.
std::uint8_t nibble(const Numbers& n, std::size_t i) {
  return n.k > i ? static_cast<std::uint8_t>(std::clamp<std::int64_t>(n.n[i], 1, 16) - 1) : 0;
}
std::uint8_t byte7(std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 127)); }
bool is_text(std::span<const Arg> args, std::size_t i) {
  return args.size() > i && std::holds_alternative<std::string>(args[i]);
}

// Everything the listening thread works with. The members from scheduled_ on are touched by that
// thread alone once it runs and need no lock; the shared pointers lead to state that OscIn or the
// report thread also holds.
class Listener {
 public:
  Listener(platform::net::UdpSocket socket, PlayerLinks links, std::shared_ptr<OscIn::Counts> counts,
           std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<LiveOut> live, std::shared_ptr<Requests5> requests,
           std::shared_ptr<OscIn::Shared> shared, std::string name, PictureReader pictures)
      : socket_(std::move(socket)),
        links_(std::move(links)),
        counts_(std::move(counts)),
        stop_(std::move(stop)),
        live_(std::move(live)),
        requests_(std::move(requests)),
        shared_(std::move(shared)),
        name_(std::move(name)),
        pictures_(std::move(pictures)) {}

  void run() {
    platform::raise_to_high();
    std::vector<std::uint8_t> buffer(65536);
    std::vector<Message> messages;
    messages.reserve(64);
    scheduled_.reserve(kScheduledCapacity);
    while (!stop_->load(std::memory_order_acquire)) {
      Address from;
      auto got = socket_.receive(buffer, from);
      // Tested again after the wait, because the destructor ends a blocked receive by shutting the
      // socket down and by sending a datagram, which must not be handled as a request.
      if (stop_->load(std::memory_order_acquire)) break;
      if (!got) continue;
      source_ = from.port != 0 ? ReturnAddress(from) : std::nullopt;
      // The play position and the wall clock of one instant, so that messages stamped alike
      // land on the same frame however long the datagram takes to handle, and a stamp lands on
      // its frame however long the thread waited between the readings.
      const Moment now = moment_now();
      receipt_ = links_.clock->position_at(now.steady);
      received_at_ = now.osc;
      received_steady_ = now.steady;
      messages.clear();
      element(std::span(buffer).first(*got), Now{receipt_}, messages);
      for (Message& m : messages) handle(m);
    }
  }

 private:
  void ignore() { counts_->ignored.fetch_add(1, std::memory_order_relaxed); }
  void handled() { counts_->handled.fetch_add(1, std::memory_order_relaxed); }

  // Room for `n` more events in the player's future; what has come due is let go first.
  bool room_for(std::size_t n) {
    const std::uint64_t now = links_.clock->position();
    while (!scheduled_.empty() && scheduled_.front() <= now) {
      std::pop_heap(scheduled_.begin(), scheduled_.end(), std::greater<>{});
      scheduled_.pop_back();
    }
    return scheduled_.size() + n <= kScheduledCapacity;
  }
  bool schedule(std::uint64_t frame, std::uint8_t channel, const midi::EventKind& kind) {
    // Recorded only once the player has taken the event, so a refused one uses up no room. Callers
    // ask room_for first, which keeps the heap within its reserved capacity.
    if (links_.events->send({frame, channel, kind}) != player::Sent::Ok) return false;
    scheduled_.push_back(frame);
    std::push_heap(scheduled_.begin(), scheduled_.end(), std::greater<>{});
    return true;
  }

  std::uint8_t shaped(std::uint8_t v) {
    return links_.touch->on.load(std::memory_order_relaxed) ? links_.touch->apply(v) : v;
  }

  // A MIDI message from OSC: to the live output when it is on, else the player's events.
  bool midi_message(MidiBytes m, std::uint64_t frame, Deadline deadline) {
    if (live_->on()) {
      // Velocity 0 in a note-on means a release in MIDI, so it bypasses the touch curve, which
      // might otherwise make it sound.
      if ((m[0] & 0xF0) == 0x90 && m[2] > 0) m[2] = shaped(m[2]);
      return live_->send(deadline, m);
    }
    const player::ParsedMidi parsed = player::parse_midi(m);
    if (!room_for(parsed.count)) return false;
    bool all = true;
    for (midi::EventKind k : parsed.view()) {
      if (auto* on = std::get_if<midi::NoteOn>(&k); on && on->velocity > 0) on->velocity = shaped(on->velocity);
      // schedule stands before && so that the remaining events are still sent after one has
      // failed; the other order would skip them.
      all = schedule(frame, m[0] & 0x0F, k) && all;
    }
    return all;
  }

  // Out of line: inlined into `handle`, g++ 12 takes the command's variant for uninitialised.
  [[gnu::noinline]] bool panic() { return links_.commands->send(player::Panic{}) == player::Sent::Ok; }

  // Queued for the application, whose window is woken; a full queue has `busy` answer at once.
  template <class T, class Busy>
  bool request(Requests<T>& queue, T&& value, const Busy& busy) {
    if (!queue.push(std::move(value))) {
      busy(value);  // a failed push leaves the value as it was
      return false;
    }
    std::lock_guard g(shared_->wake_lock);
    if (shared_->on_request) shared_->on_request();
    return true;
  }

  static void preset_busy(const PresetAsk& p) {
    const Arg busy[] = {p.preset.value_or(std::string()), std::string(kQueueFull)};
    reply(p.to, "/tl/preset_error", busy);
  }
  // The news of a video as the application sends it: kind, percent, text.
  static void video_news(const ReturnAddress& to, std::string_view kind, std::string text) {
    const Arg news[] = {std::string(kind), std::int32_t{0}, std::move(text)};
    reply(to, "/tl/video", news);
  }

  // Refuses a request whose text its answer would repeat past what an answer holds.
  static bool oversized(std::string_view text) { return text.size() > kLongestRepeated; }

  void handle(Message& m) {
    double d = 0.0;
    if (const At* at = std::get_if<At>(&m.when)) {
      // Seconds from arrival to the stamp: negative for one already past, which then gets no delay
      // instead of being dropped. The tag 1, OSC's mark for "immediately", falls there too.
      d = tag_seconds(at->tag) - received_at_;
      if (d > kFurthestAhead) return ignore();
      if (!(d >= 0.0)) d = 0.0;
    }
    // The one delay is applied on two clocks: in frames from the play position and in time from
    // the steady reading. With 0.25 s at a rate of 48000 that is 12000 frames beyond receipt and
    // lead, and a deadline 250 ms after arrival; the lead goes only into the frame.
    const std::uint64_t delay = util::sat_cast<std::uint64_t>(d * links_.clock->rate);
    const std::uint64_t frame = util::sat_add(util::sat_add(receipt_, links_.lead), delay);
    const Deadline deadline =
        received_steady_ + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(d));
    const std::string& a = m.address;
    const std::span<const Arg> args = m.args;
    const Numbers n = leading(args);
    bool ok = true;
    if (a == "/tl/note_on") {
      if (n.k < 2) return ignore();
      // The status byte carries the channel in its low half: key 60, velocity 100, channel 10
      // gives 0x99, 60, 100.
      ok = midi_message({static_cast<std::uint8_t>(0x90 | nibble(n, 2)), byte7(n.n[0]), byte7(n.n[1])}, frame, deadline);
    } else if (a == "/tl/note_off") {
      if (n.k < 1) return ignore();
      ok = midi_message({static_cast<std::uint8_t>(0x80 | nibble(n, 1)), byte7(n.n[0]), 0}, frame, deadline);
    } else if (a == "/tl/cc") {
      if (n.k < 2) return ignore();
      ok = midi_message({static_cast<std::uint8_t>(0xB0 | nibble(n, 2)), byte7(n.n[0]), byte7(n.n[1])}, frame, deadline);
    } else if (a == "/tl/bend") {
      if (n.k < 1) return ignore();
      // The bend arrives centred on 0 and is sent as 14 bits centred on 8192, low seven bits
      // first. 0 gives the bytes 0 and 64, -8192 gives 0 and 0, 8191 gives 127 and 127. Masking
      // the signed value works because adding 8192 does not change its low seven bits.
      const std::int64_t v = std::clamp<std::int64_t>(n.n[0], -8192, 8191);
      ok = midi_message({static_cast<std::uint8_t>(0xE0 | nibble(n, 1)), static_cast<std::uint8_t>(v & 0x7F),
                         static_cast<std::uint8_t>((v + 8192) / 128)},
                        frame, deadline);
    } else if (a == "/tl/all_notes_off") {
      if (live_->on()) {
        // Controller 123 is All Notes Off and acts on one channel, hence one message for each of
        // the 16. Sending before && ok lets the later channels have theirs even if one fails.
        for (std::uint8_t c = 0; c < 16; ++c) ok = live_->send(deadline, {static_cast<std::uint8_t>(0xB0 | c), 123, 0}) && ok;
      } else {
        ok = panic();
      }
    } else if (a == "/tl/level") {
      if (n.k < 2) return ignore();
      const float db = static_cast<float>(util::clamp(*raw_number(args[0]), -60.0, 12.0));
      ok = room_for(1) && schedule(frame, nibble(n, 1), midi::Level{db});
    } else if (a == "/tl/ping") {
      // The sender's own arguments come back after the first two, so it can match the answer to
      // its ping. A ping leaves without touching either counter.
      std::vector<Arg> pong{std::int32_t{11}, name_};
      pong.insert(pong.end(), args.begin(), args.end());
      if (source_) (void)socket_.send_to(encode("/tl/pong", pong), *source_);
      return;
    } else if (a == "/tl/limiting") {
      if (n.k < 1) return ignore();
      std::lock_guard g(shared_->subscriber_lock);
      shared_->subscriber = n.n[0] != 0 ? source_ : std::nullopt;
    } else if (a == "/tl/preset") {
      if (!is_text(args, 0)) return ignore();
      const Numbers rest = leading(args.subspan(1));
      const std::string& id = std::get<std::string>(args[0]);
      if (oversized(id)) {
        const Arg refused[] = {id, too_large(id.size())};
        reply(source_, "/tl/preset_error", refused);
        return ignore();
      }
      PresetAsk ask{id, 0, false, source_};
      if (rest.k >= 1) ask.channel = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rest.n[0], 0, 16));
      ask.force = rest.k >= 2 && rest.n[1] == 1;
      ok = request(requests_->presets, std::move(ask), preset_busy);
    } else if (a == "/tl/presets") {
      const auto channel = static_cast<std::uint8_t>(n.k > 0 ? std::clamp<std::int64_t>(n.n[0], 0, 16) : 0);
      ok = request(requests_->presets, PresetAsk{std::nullopt, channel, false, source_}, preset_busy);
    } else if (a == "/tl/channels") {
      ChannelsAsk ask{{}, source_};
      for (const Arg& x : args) {
        // Arguments that are not numbers are passed over here rather than ending the list: 1,
        // text, 5 gives 1 and 5.
        if (const auto v = number_of(x)) ask.channels.push_back(*v);
      }
      ok = request(requests_->channels, std::move(ask), [](const ChannelsAsk& c) {
        const Arg busy[] = {fmt::format("Nothing changed: {}", kQueueFull)};
        reply(c.to, "/tl/channels_set", busy);
      });
    } else if (a == "/tl/space") {
      if (!is_text(args, 0)) return ignore();
      const std::string& room = std::get<std::string>(args[0]);
      if (oversized(room)) {
        const Arg refused[] = {room, too_large(room.size())};
        reply(source_, "/tl/space_error", refused);
        return ignore();
      }
      ok = request(requests_->spaces, SpaceAsk{room, source_}, [](const SpaceAsk& s) {
        const Arg busy[] = {s.room, std::string(kQueueFull)};
        reply(s.to, "/tl/space_error", busy);
      });
    } else if (a == "/tl/render") {
      if (!is_text(args, 0) || !is_text(args, 1)) return ignore();
      RenderAsk ask;
      ask.midi = std::get<std::string>(args[0]);
      ask.output = std::get<std::string>(args[1]);
      ask.to = source_;
      if (args.size() > 2) {
        // Taken before any refusal, since the answer carries it; the clamp keeps a rounded float
        // within 32 bits.
        if (const auto v = number_of(args[2])) ask.id = static_cast<std::int32_t>(std::clamp<std::int64_t>(*v, INT32_MIN, INT32_MAX));
      }
      if (args.size() > 3) {
        if (const auto v = raw_number(args[3]); v && *v >= 8000.0 && *v <= 192000.0) ask.rate = *v;
      }
      if (args.size() > 4) {
        if (const auto v = raw_number(args[4])) ask.level_db = static_cast<float>(util::clamp(*v, -60.0, 12.0));
      }
      if (oversized(ask.midi) || oversized(ask.output)) {
        ask.answer("error", too_large(std::max(ask.midi.size(), ask.output.size())));
        return ignore();
      }
      ok = request(requests_->renders, std::move(ask), [](const RenderAsk& r) { r.answer("busy", kQueueFull); });
    } else if (a == "/tl/make_video") {
      if (!is_text(args, 0)) return ignore();
      if (const std::string& midi = std::get<std::string>(args[0]); oversized(midi)) {
        video_news(source_, "failed", too_large(midi.size()));
        return ignore();
      }
      ok = request(requests_->videos, VideoAsk{std::move(m.args), source_, false},
                   [](const VideoAsk& v) { video_news(v.to, "busy", ""); });
    } else if (a == "/tl/cancel_video") {
      // A cancel has no answer of its own.
      ok = request(requests_->videos, VideoAsk{{}, source_, true}, [](const VideoAsk&) {});
    } else if (a == "/tl/picture_color") {
      if (!is_text(args, 0)) return ignore();
      ok = pictures_.ask(std::get<std::string>(args[0]), source_);
    } else {
      return ignore();
    }
    if (!ok) return ignore();
    handled();
  }

  platform::net::UdpSocket socket_;
  PlayerLinks links_;
  std::shared_ptr<OscIn::Counts> counts_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<LiveOut> live_;
  std::shared_ptr<Requests5> requests_;
  std::shared_ptr<OscIn::Shared> shared_;
  std::string name_;
  PictureColours pictures_;
  std::vector<std::uint64_t> scheduled_;  // frames of the events sent into the future, a min-heap
  ReturnAddress source_;
  std::uint64_t receipt_ = 0;
  double received_at_ = 0.0;  // OSC time
  Deadline received_steady_{};
};

void report_limiting(platform::net::UdpSocket socket, std::shared_ptr<std::atomic<bool>> stop,
                     std::shared_ptr<player::Stats> stats, std::shared_ptr<OscIn::Shared> shared, std::string name) {
  bool previous = false;
  for (;;) {
    {
      std::unique_lock g(shared->stop_lock);
      if (shared->stopping.wait_for(g, std::chrono::milliseconds(100), [&] { return stop->load(); })) return;
    }
    // Read and reset in one step, even with no subscriber, so a new one does not get a reading
    // from long before.
    const float value = stats->reduction_b.exchange(0.0f, std::memory_order_relaxed);
    std::optional<Address> to;
    {
      std::lock_guard g(shared->subscriber_lock);
      to = shared->subscriber;
    }
    if (!to) {
      previous = false;
      continue;
    }
    const float r = std::round(value * 10.0f) / 10.0f;
    const bool acting = r >= 0.1f;
    // Sent while the rounded value is at least 0.1 and once more after it falls, so the receiver
    // sees the 0 that ends it. 3.26 is sent as 3.3; 0.04 rounds to 0 and is silent unless the
    // previous reading was acting.
    if (acting || previous) {
      const Arg args[] = {r, name};
      (void)socket.send_to(encode("/tl/limiting_db", args), *to);
    }
    previous = acting;
  }
}

}  // namespace

void OscIn::on_request(std::function<void()> wake) {
  std::lock_guard g(shared_->wake_lock);
  shared_->on_request = std::move(wake);
}

OscIn::~OscIn() {
  live_->route(nullptr);
  stop_->store(true, std::memory_order_release);
  {
    // Taken and released empty: the report thread tests the flag under this lock, so it has either
    // seen the stop or is already waiting when the notify comes. Without it the notify could fall
    // between test and wait.
    std::lock_guard g(shared_->stop_lock);
  }
  shared_->stopping.notify_all();
  if (wake_) wake_->shutdown_read();
  // The datagram as well, for a receive that the shutdown would not end.
  platform::net::send_once(encode("/tl/stop", {}), {platform::net::kLoopback, port_});
  // The listener is destroyed at the end of its thread, so this join also covers the wait of
  // PictureColours for its workers.
  if (listening_.joinable()) listening_.join();
  if (reporting_.joinable()) reporting_.join();
}

std::expected<std::unique_ptr<OscIn>, std::string> listen(PlayerLinks links, std::uint16_t port, std::string name,
                                                          PictureReader pictures) {
  auto socket = platform::net::UdpSocket::bind_loopback(port);
  if (!socket) {
    if (socket.error().in_use) return std::unexpected(fmt::format("port {} is in use by another program", port));
    return std::unexpected(fmt::format("port {} cannot be opened ({})", port, socket.error().text));
  }
  // The port is asked back from the socket rather than taken from the argument, as port 0 lets the
  // system choose one; the destructor needs the real number to reach the listener.
  auto bound = socket->local_port();
  if (!bound) return std::unexpected(bound.error());
  auto second = socket->duplicate();
  if (!second) return std::unexpected(second.error());
  auto third = socket->duplicate();
  if (!third) return std::unexpected(third.error());

  std::unique_ptr<OscIn> in(new OscIn());
  in->counts_ = std::make_shared<OscIn::Counts>();
  in->stop_ = std::make_shared<std::atomic<bool>>(false);
  in->live_ = std::make_shared<LiveOut>();
  in->requests_ = std::make_shared<Requests5>();
  in->shared_ = std::make_shared<OscIn::Shared>();
  in->port_ = *bound;
  in->wake_ = std::make_unique<platform::net::UdpSocket>(std::move(*third));
  // Takes copies of stats and name, since links and name are moved into the listener below.
  in->reporting_ = std::thread([s = std::move(*second), stop = in->stop_, stats = links.stats, shared = in->shared_,
                                name]() mutable {
    // An exception leaving a thread function would end the whole program; caught here, it ends
    // only this thread.
    try {
      report_limiting(std::move(s), std::move(stop), std::move(stats), std::move(shared), std::move(name));
    } catch (...) {
    }
  });
  // Held by a shared pointer because its PictureColours member can be neither copied nor moved
  // into the thread.
  auto listener = std::make_shared<Listener>(std::move(*socket), std::move(links), in->counts_, in->stop_, in->live_,
                                             in->requests_, in->shared_, std::move(name), std::move(pictures));
  in->listening_ = std::thread([listener] {
    try {
      listener->run();
    } catch (...) {
    }
  });
  return in;
}

std::expected<std::unique_ptr<OscIn>, std::string> listen(const player::Player& player, std::uint16_t port,
                                                          std::string name, PictureReader pictures) {
  return listen(PlayerLinks{player.events(), player.commands(), player.clock(), player.touch(), player.stats(), player.lead()},
                port, std::move(name), std::move(pictures));
}

}  // namespace tessaline::osc
