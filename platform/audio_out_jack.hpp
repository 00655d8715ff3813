#pragma once
// Inside the platform layer only: the sound card through a JACK client of our own rather than
// RtAudio's, which closes its stream from a thread of its own when the server goes (racing our
// close), prints to the terminal, and folds every xrun between two callbacks into one flag. Here
// each xrun the server reports is counted, and its shutdown is kept as a text.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <jack/types.h>

#include "platform/audio_out.hpp"


namespace platform::audio::detail {

class JackOut {
 public:
  // Registers `spec.channels` output ports "outport 0", ... under the client name `spec.name`,
  // connects them to the inputs of the client `spec.device_name` ("system"), and starts, giving
  // silence until start_calling. Errors: a text for the user.
  static std::expected<std::unique_ptr<JackOut>, std::string> open(const Stream::Spec& spec, Callback callback,
                                                                  void* user);
  ~JackOut();
  JackOut(const JackOut&) = delete;
  JackOut& operator=(const JackOut&) = delete;

  // From now on the server's cycles call `callback`. Any thread.
  void start_calling() noexcept { calling_.store(true, std::memory_order_release); }
  // From the return on, `callback` is not called (one under way is waited for): for a close
  // that may not finish. Any thread but the server's.
  void stop_calling() noexcept;
  unsigned frames() const noexcept { return frames_; }
  std::uint64_t xruns() const noexcept { return xruns_.load(std::memory_order_relaxed); }
  // The server shut this client out (it stopped, or dropped us as too slow).
  bool gone() const noexcept { return gone_.load(std::memory_order_acquire); }
  // Why, once gone: the server's own words.
  std::string why() const;

 private:
  JackOut() = default;
  static int process(std::uint32_t frames, void* self) noexcept;
  static int xrun(void* self) noexcept;
  static void shutdown(jack_status_t code, const char* reason, void* self) noexcept;

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::vector<float> interleaved_;  // sized at open for the largest period JACK allows
  Callback callback_ = nullptr;
  void* user_ = nullptr;
  unsigned frames_ = 0;
  std::atomic<std::uint64_t> xruns_{0};
  std::atomic<bool> gone_{false};
  std::atomic<bool> calling_{false};
  std::atomic<int> in_call_{0};  // the server's thread is inside `callback_`
  std::array<char, 256> why_{};  // written once before gone_ is set
};

}  // namespace platform::audio::detail
