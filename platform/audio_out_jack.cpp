/*
 * Plays audio as a JACK client: open() registers one port per channel, hands JACK the three static
 * callbacks with the object's own address, activates the client and connects it. From then on
 * process() runs for each server cycle, has the user's callback fill one interleaved buffer and
 * spreads that over the ports. An early error return in open() destroys the half-built object, and
 * the destructor closes whatever client it had.
 */
#include "platform/audio_out_jack.hpp"

#include <jack/jack.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace platform::audio::detail {

namespace {
// JACK's largest period.
constexpr std::size_t kMaxFrames = 8192;
}  // namespace

std::expected<std::unique_ptr<JackOut>, std::string> JackOut::open(const Stream::Spec& spec, Callback callback,
                                                                  void* user) {
  std::unique_ptr<JackOut> j(new JackOut());
  j->callback_ = callback;
  j->user_ = user;
  jack_status_t status{};
  j->client_ = jack_client_open(spec.name.c_str(), JackNoStartServer, &status);
  if (!j->client_) return std::unexpected(std::string("no JACK server answers"));
  const unsigned rate = jack_get_sample_rate(j->client_);
  // A JACK client runs at the server's rate and nothing here resamples, so 44100 asked of a 48000
  // Hz server is refused.
  if (rate != spec.rate) return std::unexpected("the JACK server plays at " + std::to_string(rate) + " Hz");
  const unsigned channels = std::max(1u, spec.channels);
  j->interleaved_.assign(kMaxFrames * channels, 0.0f);
  for (unsigned c = 0; c < channels; ++c) {
    const std::string name = "outport " + std::to_string(c);
    jack_port_t* p = jack_port_register(j->client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (!p) return std::unexpected("JACK refused the port " + name);
    j->ports_.push_back(p);
  }
  j->frames_ = jack_get_buffer_size(j->client_);
  // Callbacks are set before jack_activate because JACK takes them only from an inactive client;
  // the connections come after it because they need an active one.
  jack_set_process_callback(j->client_, &JackOut::process, j.get());
  jack_set_xrun_callback(j->client_, &JackOut::xrun, j.get());
  jack_on_info_shutdown(j->client_, &JackOut::shutdown, j.get());
  if (jack_activate(j->client_) != 0) return std::unexpected(std::string("the JACK server did not start our client"));
  const std::string pattern = "^" + (spec.device_name.empty() ? std::string("system") : spec.device_name) + ":";
  // The list ends in a null pointer: with 4 ports and 2 inputs only the first two are connected.
  // No match gives null, and the stream runs unconnected.
  if (const char** inputs = jack_get_ports(j->client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput)) {
    for (std::size_t c = 0; c < j->ports_.size() && inputs[c]; ++c) {
      (void)jack_connect(j->client_, jack_port_name(j->ports_[c]), inputs[c]);
    }
    jack_free(inputs);
  }
  return j;
}

JackOut::~JackOut() {
  if (!client_) return;
  // A client the server shut out only needs its memory freed.
  if (!gone()) (void)jack_deactivate(client_);
  (void)jack_client_close(client_);
}

std::string JackOut::why() const {
  if (!gone()) return {};
  return std::string(why_.data());
}

void JackOut::stop_calling() noexcept {
  calling_.store(false);
  while (in_call_.load() != 0) std::this_thread::yield();
}

int JackOut::process(std::uint32_t frames, void* self) noexcept {
  auto* j = static_cast<JackOut*>(self);
  const std::size_t channels = j->ports_.size();
  // Marked inside before `calling_` is read (both sequentially consistent), so stop_calling
  // either sees this call or this call sees it stopped.
  j->in_call_.fetch_add(1);
  if (frames > kMaxFrames || !j->calling_.load()) {
    j->in_call_.fetch_sub(1);
    // JACK does not clear output buffers, so silence has to be written.
    for (jack_port_t* p : j->ports_) std::memset(jack_port_get_buffer(p, frames), 0, sizeof(float) * frames);
    return 0;
  }
  float* buffer = j->interleaved_.data();
  j->callback_(j->user_, buffer, frames, false);
  j->in_call_.fetch_sub(1);
  for (std::size_t c = 0; c < channels; ++c) {
    auto* out = static_cast<float*>(jack_port_get_buffer(j->ports_[c], frames));
    // With 2 channels, frame 3 of channel 1 is sample 3 * 2 + 1 = 7.
    for (std::uint32_t i = 0; i < frames; ++i) out[i] = buffer[i * channels + c];
  }
  return 0;
}

int JackOut::xrun(void* self) noexcept {
  static_cast<JackOut*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

void JackOut::shutdown(jack_status_t, const char* reason, void* self) noexcept {
  auto* j = static_cast<JackOut*>(self);
  if (j->gone_.load(std::memory_order_relaxed)) return;
  // At most 255 characters are copied, so the last byte of the zeroed array stays as terminator.
  std::strncpy(j->why_.data(), reason ? reason : "", j->why_.size() - 1);
  j->gone_.store(true, std::memory_order_release);
}

}  // namespace platform::audio::detail
