// The two sound-card outputs. Shared: JACK when a server runs, else PulseAudio, else ALSA's
// default device. Exclusive: ALSA on the first hw: device, held for this program alone, in the
// finest format it takes. Both run a keep thread that watches the stream and, after an error or
// a second without callbacks, drains the fill callback into a discard buffer (so the clock and
// the ring keep moving), says why the output is lost until it is back, and reopens the device
// every half second. It also carries the stream's xruns (the system's own reports of falling
// behind) into the statistics.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/audio_out.hpp"
#include "platform/jack_server.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/player/output.hpp"
#include "tessaline/player/sample_format.hpp"

namespace tessaline::player {

namespace audio = platform::audio;
using tessaline_core::util::sat_cast;

namespace {

using Clock = std::chrono::steady_clock;

struct Choice {
  audio::Api api;
  audio::Device device;
};

std::expected<Choice, std::string> shared_device() {
  const platform::JackAnswer jack = platform::jack_probe();
  if (jack == platform::JackAnswer::Running) {
    // The sound card's ports ("system"), not another program that happens to have outputs. A
    // server that answered the probe and then stops answering is the user's to mend: nothing
    // else is tried behind its back.
    auto devices = audio::outputs(audio::Api::Jack);
    if (!devices) return std::unexpected(devices.error());
    for (auto& d : *devices) {
      if (d.name == "system") return Choice{audio::Api::Jack, d};
    }
    if (!devices->empty()) return Choice{audio::Api::Jack, devices->front()};
  }
  if (audio::pulse_running()) {
    auto devices = audio::outputs(audio::Api::Pulse);
    if (!devices) return std::unexpected(devices.error());
    if (!devices->empty()) return Choice{audio::Api::Pulse, devices->front()};
  }
  auto devices = audio::outputs(audio::Api::Alsa);
  if (!devices) return std::unexpected(devices.error());
  for (auto& d : *devices) {
    if (d.is_default) return Choice{audio::Api::Alsa, d};
  }
  if (!devices->empty()) return Choice{audio::Api::Alsa, devices->front()};
  if (jack == platform::JackAnswer::Silent) {
    return std::unexpected(std::string("no audio output device (a JACK server takes connections but does not answer)"));
  }
  return std::unexpected(std::string("no audio output device"));
}

std::expected<audio::Device, std::string> exclusive_device() {
  auto devices = audio::outputs(audio::Api::Alsa);
  if (!devices) return std::unexpected(devices.error());
  for (auto& d : *devices) {
    if (d.name.starts_with("hw:")) return d;
  }
  return std::unexpected(std::string("no audio output device for exclusive use (no ALSA hw: device)"));
}

bool takes_rate(const audio::Device& d, unsigned rate) {
  return std::find(d.rates.begin(), d.rates.end(), rate) != d.rates.end();
}

struct Keep;
struct Built {
  std::unique_ptr<audio::Stream> stream;
  std::string name;
};
using Builder = std::function<std::expected<Built, std::string>(Keep&)>;

struct Keep {
  std::shared_ptr<Fill> fill;
  std::shared_ptr<Stats> stats;
  Builder build;
  std::mutex fill_lock;  // the device callback only tries it: the keep thread drains only without a stream
  double rate = 0;
  unsigned channels = 2;
  // Exclusive: the fill goes to `staging`, then is converted into the device's format.
  bool convert = false;
  audio::Format format = audio::Format::Float32;
  std::vector<float> staging;
  Dither dither;
  Clock::time_point t0 = Clock::now();
  std::atomic<std::uint64_t> heartbeat{0};
  std::atomic<std::uint64_t> restarts{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> lost{false};
  // While a failed stream is being closed: its last callbacks do not say the output is back.
  std::atomic<bool> closing{false};
  mutable std::mutex cause_lock;
  std::string cause;  // why the output is lost, while `lost`
  std::mutex end_lock;
  std::condition_variable end_seen;
  bool ended = false;  // the keep thread has left its loop

  std::uint64_t ms_now() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
  }
};

void device_callback(void* user, void* buffer, unsigned frames, bool) {
  auto* k = static_cast<Keep*>(user);
  k->heartbeat.store(k->ms_now(), std::memory_order_relaxed);
  // A reopened stream is back only once it calls: opening alone says little (a PulseAudio null
  // sink has been seen to take a stream and then not ask for a second).
  if (k->lost.load(std::memory_order_acquire) && !k->closing.load(std::memory_order_relaxed)) {
    k->lost.store(false, std::memory_order_release);
  }
  const std::size_t n = static_cast<std::size_t>(frames) * k->channels;
  std::unique_lock lock(k->fill_lock, std::try_to_lock);
  if (!k->convert) {
    const std::span<float> out(static_cast<float*>(buffer), n);
    if (lock.owns_lock()) {
      (*k->fill)(out, k->channels);
    } else {
      std::fill(out.begin(), out.end(), 0.0f);
    }
    return;
  }
  const std::span<float> staging = std::span(k->staging).first(std::min(n, k->staging.size()));
  if (lock.owns_lock()) {
    (*k->fill)(staging, k->channels);
  } else {
    std::fill(staging.begin(), staging.end(), 0.0f);
  }
  // No endpoint volume to follow here: the software gain stays at 1.
  convert(staging, k->channels, 1.0f, 1.0f, k->format, buffer, k->dither);
}

std::expected<Built, std::string> build_shared(Keep& k) {
  auto choice = shared_device();
  if (!choice) return std::unexpected(choice.error());
  const audio::Device& d = choice->device;
  if (d.rate != 0 && static_cast<double>(d.rate) != k.rate) {
    return std::unexpected(fmt::format("{} plays at {} Hz, not {}", d.name, d.rate, tessaline_core::util::num_text(k.rate)));
  }
  k.channels = std::max(1u, d.channels);
  audio::Stream::Spec spec;
  spec.api = choice->api;
  spec.device = d.id;
  spec.device_name = d.name;
  spec.channels = k.channels;
  spec.rate = sat_cast<unsigned>(k.rate);
  spec.frames = choice->api == audio::Api::Jack ? 0 : 512;
  // PulseAudio otherwise buffers two seconds and asks for them in bursts longer than the lead.
  spec.buffers = choice->api == audio::Api::Pulse ? 4 : 0;
  auto stream = audio::Stream::open(spec, &device_callback, &k);
  if (!stream) return std::unexpected(stream.error());
  const char* system = choice->api == audio::Api::Jack ? "JACK" : choice->api == audio::Api::Pulse ? "PulseAudio" : "ALSA";
  return Built{std::move(*stream), fmt::format("{} ({})", d.name, system)};
}

std::expected<Built, std::string> build_exclusive(Keep& k) {
  auto d = exclusive_device();
  if (!d) return std::unexpected(d.error());
  const auto rate = sat_cast<unsigned>(k.rate);
  const LadderStep* step = nullptr;
  for (const auto& s : kLadder) {
    if (d->takes(s.format) && takes_rate(*d, rate)) {
      step = &s;
      break;
    }
  }
  if (!step) return std::unexpected(fmt::format("{}: does not take {} Hz in exclusive mode", d->name, rate));
  k.channels = std::min(2u, std::max(1u, d->channels));  // a mono device gets left and right mixed
  k.format = step->format;
  k.convert = true;
  audio::Stream::Spec spec;
  spec.api = audio::Api::Alsa;
  spec.device = d->id;
  spec.channels = k.channels;
  spec.rate = rate;
  spec.format = step->format;
  spec.frames = 128;
  spec.hog = true;
  // Room for any period the device may choose, before the stream starts calling.
  k.staging.assign(static_cast<std::size_t>(8192) * k.channels, 0.0f);
  auto stream = audio::Stream::open(spec, &device_callback, &k);
  if (!stream) {
    const std::string& why = stream.error();
    if (why.find("busy") != std::string::npos) {
      return std::unexpected(fmt::format("{}: in use by another program", d->name));
    }
    return std::unexpected(fmt::format("{}: exclusive mode failed ({})", d->name, why));
  }
  const unsigned frames = (*stream)->frames();
  const auto ms = static_cast<long long>(std::nearbyint(static_cast<double>(frames) * 1000.0 / k.rate));
  return Built{std::move(*stream), fmt::format("{} (exclusive: {} ms at a time, {})", d->name, ms, step->name)};
}

class KeptOutput final : public Output {
 public:
  KeptOutput(std::shared_ptr<Keep> keep, std::unique_ptr<audio::Stream> stream) : keep_(std::move(keep)) {
    thread_ = std::thread([k = keep_, s = std::move(stream)]() mutable { run(*k, std::move(s)); });
  }
  // A working stream is closed before this returns (a client that vanishes half closed has held
  // a JACK server for seconds). A lost one is not waited for long: closing it, or reopening,
  // on a server that is dying or slow under load has taken seconds. That thread is left to
  // finish on its own; it owns everything it uses.
  ~KeptOutput() override {
    keep_->stop.store(true);
    if (!keep_->lost.load(std::memory_order_acquire)) {
      thread_.join();
      return;
    }
    std::unique_lock hold(keep_->end_lock);
    if (keep_->end_seen.wait_for(hold, kEndPatience, [&] { return keep_->ended; })) {
      hold.unlock();
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  std::optional<std::string> lost() const override {
    if (!keep_->lost.load(std::memory_order_acquire)) return std::nullopt;
    const std::lock_guard hold(keep_->cause_lock);
    return keep_->cause;
  }

 private:
  // The stream's xruns since `seen`, once the sound has started (a client joining a server is
  // often late, and says nothing about playing).
  static void carry_xruns(Keep& k, const audio::Stream& stream, std::uint64_t& seen) {
    const std::uint64_t now = stream.xruns();
    if (now > seen && k.stats->started.load(std::memory_order_relaxed)) k.stats->xruns.fetch_add(now - seen);
    seen = now;
  }
  static void set_lost(Keep& k, std::string why) {
    {
      const std::lock_guard hold(k.cause_lock);
      k.cause = std::move(why);
    }
    k.lost.store(true, std::memory_order_release);
  }

  static constexpr auto kEndPatience = std::chrono::milliseconds(300);

  static void run(Keep& k, std::unique_ptr<audio::Stream> stream) {
    keep_running(k, std::move(stream));
    const std::lock_guard hold(k.end_lock);
    k.ended = true;
    k.end_seen.notify_all();
  }

  static void keep_running(Keep& k, std::unique_ptr<audio::Stream> stream) {
    k.heartbeat.store(k.ms_now());
    auto last_try = Clock::now();
    std::uint64_t xruns = 0;
    std::vector<float> discard(2 * sat_cast<std::size_t>(k.rate / 100.0), 0.0f);
    while (!k.stop.load()) {
      if (stream) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        carry_xruns(k, *stream, xruns);
        const std::uint64_t now = k.ms_now(), beat = k.heartbeat.load();
        const bool quiet = now > beat && now - beat > 1000;
        if (stream->failed() || quiet) {
          // Lost before the close, which may take seconds on a dying server.
          k.closing.store(true);
          set_lost(k, stream->failed() ? stream->failure() : "the sound device stopped asking for sound");
          stream.reset();
          // Again: a callback may have read `closing` just before it was set.
          k.lost.store(true, std::memory_order_release);
          k.closing.store(false);
          last_try = Clock::now();
        }
        continue;
      }
      {
        std::lock_guard lock(k.fill_lock);
        (*k.fill)(discard, 2);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (Clock::now() - last_try >= std::chrono::milliseconds(500)) {
        last_try = Clock::now();
        if (auto again = k.build(k)) {
          k.heartbeat.store(k.ms_now());
          k.restarts.fetch_add(1);
          stream = std::move(again->stream);
          xruns = stream->xruns();
        }
      }
    }
  }

  std::shared_ptr<Keep> keep_;
  std::thread thread_;
};

std::expected<OpenOutput, std::string> keep(std::shared_ptr<Fill> fill, double rate, std::shared_ptr<Stats> stats,
                                            Builder build) {
  auto k = std::make_shared<Keep>();
  k->fill = std::move(fill);
  k->stats = std::move(stats);
  k->rate = rate;
  k->build = std::move(build);
  auto built = k->build(*k);
  if (!built) return std::unexpected(built.error());
  return OpenOutput{std::make_unique<KeptOutput>(k, std::move(built->stream)), std::move(built->name)};
}

std::expected<double, std::string> exclusive_rate() {
  auto d = exclusive_device();
  if (!d) return std::unexpected(d.error());
  for (unsigned rate : {d->rate, 48000u, 44100u, 96000u}) {
    if (rate == 0 || !takes_rate(*d, rate)) continue;
    for (const auto& s : kLadder) {
      if (d->takes(s.format)) return static_cast<double>(rate);
    }
  }
  return std::unexpected(fmt::format("{}: no stereo format taken in exclusive mode", d->name));
}

}  // namespace

std::expected<OpenOutput, std::string> keep_shared(std::shared_ptr<Fill> fill, double rate,
                                                  std::shared_ptr<Stats> stats) {
  return keep(std::move(fill), rate, std::move(stats), &build_shared);
}

std::expected<OpenOutput, std::string> start_exclusive(std::shared_ptr<Fill> fill, double rate,
                                                       std::shared_ptr<Stats> stats) {
  return keep(std::move(fill), rate, std::move(stats), &build_exclusive);
}

std::expected<double, std::string> output_rate(std::uint32_t kind, std::uint32_t host_rate) {
  switch (kind) {
    case 2: return 48000.0;
    case 3: return static_cast<double>(host_rate);
    case 1: return exclusive_rate();
    default: break;
  }
  auto choice = shared_device();
  if (!choice) return std::unexpected(choice.error());
  return choice->device.rate != 0 ? static_cast<double>(choice->device.rate) : 48000.0;
}

}  // namespace tessaline::player
