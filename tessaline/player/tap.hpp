#pragma once
// The audio tap: everything the fill callback hands to the device, written to a 32-bit float
// stereo WAV file whose header is rewritten about once a second, so that the file stays readable
// while the player runs. The file stops growing, with a message, before its sizes would pass the
// format's 4 GiB limit.
//
// The tap thread runs at normal priority and may block on the disk; the fill callback never
// waits for it (it drops what does not fit the ring).
#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "tessaline/player/fill.hpp"

namespace tessaline::player {

class TapThread {
 public:
  // Creates (truncates) the file and starts the thread over the ring's reading end. It ends once
  // `stop` is set and the ring is empty. Errors: the system's text.
  static std::expected<std::unique_ptr<TapThread>, std::string> start(const std::string& path, double rate,
                                                                      std::shared_ptr<SampleRing> ring,
                                                                      std::shared_ptr<std::atomic<bool>> stop);
  ~TapThread();

 private:
  TapThread() = default;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace tessaline::player
