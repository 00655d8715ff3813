#pragma once
// Sound-card output behind our own interface (RtAudio underneath, and a JACK client of our own
// for JACK): which devices an audio system offers, and a stream that calls us for each buffer on
// the system's audio thread. Every system is chosen by name, never by the library's default
// order.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

enum class Api : unsigned char { Jack, Pulse, Alsa };

// The sample layout in the callback's buffer, interleaved.
enum class Format : unsigned char { Float32, Int32, Int24, Int16 };

struct Device {
  unsigned id = 0;
  std::string name;
  unsigned channels = 0;  // output channels
  unsigned rate = 0;      // the rate the system prefers for it
  std::vector<unsigned> rates;
  bool takes(Format f) const noexcept { return (formats >> static_cast<unsigned>(f)) & 1; }
  unsigned formats = 0;  // bit per Format
  bool is_default = false;
};

// The output devices of `api`; empty when the system is not there (no JACK server, ...).
// Errors: the system took the request and did not answer within kProbeDeadline (a wedged
// JACK server), in words for the user. Any thread but an audio thread; allocates.
std::expected<std::vector<Device>, std::string> outputs(Api api);
// A PulseAudio server answers (PULSE_SERVER, or the user's); none is started.
bool pulse_running();

// Called on the audio thread with `frames` interleaved frames to fill; `late` when the system
// reports that the previous buffer came too late. Must not block.
using Callback = void (*)(void* user, void* buffer, unsigned frames, bool late);

class Stream {
 public:
  struct Spec {
    Api api = Api::Alsa;
    unsigned device = 0;
    std::string device_name;  // when given, the device is found again by name at open (JACK's list changes)
    unsigned channels = 2;
    unsigned rate = 48000;
    Format format = Format::Float32;
    unsigned frames = 0;   // per callback; 0 lets the system choose
    unsigned buffers = 0;  // how many callbacks' worth the system may hold; 0 its default
    bool hog = false;      // the device for this program alone
    std::string name = "tessaline";  // the client's name where the system shows one (JACK)
  };
  // Opens and starts the stream. Errors: the system's text; for JACK also a server that took
  // the connection and did not answer within kProbeDeadline.
  static std::expected<std::unique_ptr<Stream>, std::string> open(const Spec& spec, Callback callback, void* user);
  // Stops at once (never waits for a drain) and closes.
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  unsigned frames() const noexcept { return frames_; }
  // The system reported an error on this stream since it opened (RtAudio's text went to
  // standard error as "audio error: ..."), or the JACK server shut the stream out.
  bool failed() const noexcept;
  // What failed, in words for the user, once failed(); empty when the system gave none.
  std::string failure() const;
  // How often the system said the output fell behind since it opened: each xrun the JACK
  // server reports, or each callback RtAudio flags as following an underflow. Any thread.
  std::uint64_t xruns() const noexcept;

  struct Impl;

 private:
  Stream() = default;
  std::unique_ptr<Impl> impl_;
  unsigned frames_ = 0;
  std::uint64_t errors_at_open_ = 0;
};

}  // namespace platform::audio
