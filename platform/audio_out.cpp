#include "platform/audio_out.hpp"

#include "platform/audio_out_jack.hpp"
#include "platform/jack_server.hpp"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdio>

namespace platform::audio {

namespace {

// RtAudio's error callback carries no stream: errors are counted process-wide and a stream
// compares with the count it opened at.
std::atomic<std::uint64_t> g_errors{0};

void on_error(RtAudioError::Type type, const std::string& text) {
  if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
  std::fprintf(stderr, "audio error: %s\n", text.c_str());
  g_errors.fetch_add(1, std::memory_order_relaxed);
}

RtAudio::Api rt_api(Api api) {
  switch (api) {
    case Api::Jack: return RtAudio::UNIX_JACK;
    case Api::Pulse: return RtAudio::LINUX_PULSE;
    case Api::Alsa: break;
  }
  return RtAudio::LINUX_ALSA;
}

RtAudioFormat rt_format(Format f) {
  switch (f) {
    case Format::Int32: return RTAUDIO_SINT32;
    case Format::Int24: return RTAUDIO_SINT24;
    case Format::Int16: return RTAUDIO_SINT16;
    case Format::Float32: break;
  }
  return RTAUDIO_FLOAT32;
}

}  // namespace

struct Stream::Impl {
  std::unique_ptr<RtAudio> audio;
  std::shared_ptr<detail::JackOut> jack;
  Callback callback = nullptr;
  void* user = nullptr;
  std::atomic<std::uint64_t> underflows{0};
};

namespace {
int rt_callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus status, void* user) {
  auto* impl = static_cast<Stream::Impl*>(user);
  const bool late = (status & RTAUDIO_OUTPUT_UNDERFLOW) != 0;
  if (late) impl->underflows.fetch_add(1, std::memory_order_relaxed);
  impl->callback(impl->user, out, frames, late);
  return 0;
}
}  // namespace

bool pulse_running() {
  return answer_within(
      [] {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_simple* s = pa_simple_new(nullptr, "tessaline-probe", PA_STREAM_PLAYBACK, nullptr, "probe", &spec,
                                     nullptr, nullptr, nullptr);
        if (!s) return false;
        pa_simple_free(s);
        return true;
      },
      kProbeDeadline)
      .value_or(false);
}

namespace {
// ALSA's library prints its own complaints (a machine without a card has many); ours say enough.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

namespace {
Device device_of(unsigned id, const RtAudio::DeviceInfo& info) {
  Device d{id, info.name, info.outputChannels, info.preferredSampleRate, info.sampleRates, 0, info.isDefaultOutput};
  if (info.nativeFormats & RTAUDIO_FLOAT32) d.formats |= 1u << static_cast<unsigned>(Format::Float32);
  if (info.nativeFormats & RTAUDIO_SINT32) d.formats |= 1u << static_cast<unsigned>(Format::Int32);
  if (info.nativeFormats & RTAUDIO_SINT24) d.formats |= 1u << static_cast<unsigned>(Format::Int24);
  if (info.nativeFormats & RTAUDIO_SINT16) d.formats |= 1u << static_cast<unsigned>(Format::Int16);
  if (d.rate == 0 && !d.rates.empty()) d.rate = d.rates.back();
  return d;
}

std::vector<Device> list_outputs(Api api) {
  std::vector<Device> out;
  if (api == Api::Alsa) snd_lib_error_set_handler(&alsa_quiet);
  if (api == Api::Jack) {
    // No server is no devices: the JACK library need not say so on the terminal.
    silence_jack_messages();
  }
  try {
    RtAudio audio(rt_api(api));
    audio.showWarnings(false);
    const unsigned n = audio.getDeviceCount();
    for (unsigned i = 0; i < n; ++i) {
      const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
      if (info.probed && info.outputChannels > 0) out.push_back(device_of(i, info));
    }
  } catch (const RtAudioError&) {
  }
  return out;
}

std::string silent_text(Api api) {
  switch (api) {
    case Api::Jack: return jack_silent_text();
    case Api::Pulse: return "the PulseAudio server did not answer within " + std::to_string(kProbeDeadline.count() / 1000) + " s";
    case Api::Alsa: break;
  }
  return "ALSA did not list its devices within " + std::to_string(kProbeDeadline.count() / 1000) + " s";
}
}  // namespace

// Listed on a thread of its own: RtAudio's JACK listing opens and closes clients of its own, and
// closing one on a server that has stopped answering waits for good.
std::expected<std::vector<Device>, std::string> outputs(Api api) {
  auto listed = within<std::vector<Device>>([api] { return list_outputs(api); }, kProbeDeadline);
  if (!listed) return std::unexpected(silent_text(api));
  return std::move(*listed);
}

std::expected<std::unique_ptr<Stream>, std::string> Stream::open(const Spec& spec, Callback callback, void* user) {
  std::unique_ptr<Stream> s(new Stream());
  s->impl_ = std::make_unique<Impl>();
  s->impl_->callback = callback;
  s->impl_->user = user;
  if (spec.api == Api::Jack) {
    // On a thread of its own, like the listing: every step asks the server. A client opened too
    // late is closed on that thread, and never calls `callback`: only one handed over in time
    // is told to start.
    struct Opened {
      std::shared_ptr<detail::JackOut> out;
      std::string error;
    };
    auto jack = within<Opened>(
        [spec, callback, user] {
          auto opened = detail::JackOut::open(spec, callback, user);
          return opened ? Opened{std::move(*opened), {}} : Opened{nullptr, std::move(opened.error())};
        },
        kProbeDeadline);
    if (!jack) return std::unexpected(jack_silent_text());
    if (!jack->out) return std::unexpected(jack->error);
    s->frames_ = jack->out->frames();
    s->impl_->jack = std::move(jack->out);
    s->impl_->jack->start_calling();
    return s;
  }
  try {
    s->impl_->audio = std::make_unique<RtAudio>(rt_api(spec.api));
    RtAudio& audio = *s->impl_->audio;
    audio.showWarnings(false);
    unsigned device = spec.device;
    if (!spec.device_name.empty()) {
      const unsigned n = audio.getDeviceCount();
      for (unsigned i = 0; i < n; ++i) {
        if (audio.getDeviceInfo(i).name == spec.device_name) {
          device = i;
          break;
        }
      }
    }
    RtAudio::StreamParameters out{device, spec.channels, 0};
    RtAudio::StreamOptions options;
    options.streamName = spec.name;
    options.numberOfBuffers = spec.buffers;
    if (spec.hog) options.flags |= RTAUDIO_HOG_DEVICE | RTAUDIO_MINIMIZE_LATENCY;
    unsigned frames = spec.frames == 0 ? 256 : spec.frames;
    s->errors_at_open_ = g_errors.load();
    audio.openStream(&out, nullptr, rt_format(spec.format), spec.rate, &frames, &rt_callback, s->impl_.get(), &options,
                     &on_error);
    s->frames_ = frames;
    audio.startStream();
  } catch (const RtAudioError& e) {
    return std::unexpected(e.getMessage());
  }
  return s;
}

Stream::~Stream() {
  if (!impl_) return;
  if (impl_->jack) {
    // Closing asks the server too: one that stopped answering is left to the closing thread,
    // which owns the client from here on and calls back no more.
    impl_->jack->stop_calling();
    (void)within<bool>(
        [jack = std::move(impl_->jack)]() mutable {
          jack.reset();
          return true;
        },
        kProbeDeadline);
  }
  if (!impl_->audio) return;
  try {
    // Not stopStream: it waits for a drain, which hangs on JACK under ThreadSanitizer.
    if (impl_->audio->isStreamRunning()) impl_->audio->abortStream();
    if (impl_->audio->isStreamOpen()) impl_->audio->closeStream();
  } catch (const RtAudioError&) {
  }
}

bool Stream::failed() const noexcept {
  if (impl_->jack) return impl_->jack->gone();
  return g_errors.load(std::memory_order_relaxed) != errors_at_open_;
}

std::string Stream::failure() const {
  if (impl_->jack) return impl_->jack->gone() ? "the JACK server stopped (" + impl_->jack->why() + ")" : std::string();
  return failed() ? std::string("the audio system reported an error") : std::string();
}

std::uint64_t Stream::xruns() const noexcept {
  return impl_->jack ? impl_->jack->xruns() : impl_->underflows.load(std::memory_order_relaxed);
}

}  // namespace platform::audio
