/*
 * Drains a ring of float samples into a WAV file from a background thread. start opens the file
 * and writes a header for zero frames, so a failure of either reaches the caller before a thread
 * exists; the thread then owns the FILE and closes it. The stop flag is shared by the caller, the
 * thread and the TapThread, whose destructor sets it and joins.
 */
#include "tessaline/player/tap.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline/audio_out/wav_writer.hpp"

namespace tessaline::player {

namespace {

namespace au = tessaline::audio_out;

// The 68-byte header the WAV writer makes; 8 bytes per stereo float frame.
constexpr std::uint64_t kHeader = 68;
// WAV sizes are 32-bit: (4294967295 - 68) / 8 gives 536870903 whole frames.
constexpr std::uint64_t kLimitFrames = (0xFFFFFFFFull - kHeader) / 8;

// Seeks back to the end even after a failed write, so that the next samples are appended rather
// than laid over the start.
bool write_header(std::FILE* f, const au::WavSpec& spec, std::uint64_t frames) {
  const auto h = au::wav_header(spec, frames);
  if (!h) return false;
  bool ok = std::fflush(f) == 0 && std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h->data(), 1, h->size(), f) == h->size();
  ok = std::fflush(f) == 0 && ok;
  // The samples go on at the end (the file only grows there).
  return std::fseek(f, 0, SEEK_END) == 0 && ok;
}

}  // namespace

std::expected<std::unique_ptr<TapThread>, std::string> TapThread::start(const std::string& path, double rate,
                                                                         std::shared_ptr<SampleRing> ring,
                                                                         std::shared_ptr<std::atomic<bool>> stop) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  std::setvbuf(f, nullptr, _IOFBF, 8192);
  // Clamped before the cast, which is undefined for a double outside the range; 44100.9 becomes
  // 44100.
  const au::WavSpec spec{2, static_cast<std::uint32_t>(std::clamp(std::trunc(rate), 0.0, 4294967295.0)),
                         au::WavSamples::Float32};
  if (!write_header(f, spec, 0)) {
    std::fclose(f);
    return std::unexpected(std::string("cannot write the WAV header"));
  }
  std::unique_ptr<TapThread> t(new TapThread());
  // Copied here because the thread's capture moves `stop` away.
  t->stop_ = stop;
  t->thread_ = std::thread([f, spec, ring = std::move(ring), stop = std::move(stop), path] {
    std::uint64_t frames = 0;
    bool full = false;
    auto last = std::chrono::steady_clock::now();
    std::array<float, 4096> chunk;
    for (;;) {
      const std::size_t n = ring->read(chunk) & ~std::size_t{1};
      if (n > 0) {
        std::size_t take = n / 2;
        // With 100 frames left, a chunk of 2048 is cut to 100; later chunks give 0, yet the ring
        // is still drained until the stop.
        if (frames + take > kLimitFrames) {
          take = static_cast<std::size_t>(kLimitFrames - frames);
          if (!full) std::fprintf(stderr, "the tap %s: stopped at 4 GiB, the most a WAV file holds\n", path.c_str());
          full = true;
        }
        const std::size_t written = std::fwrite(chunk.data(), sizeof(float) * 2, take, f);
        frames += written;
      } else if (stop->load(std::memory_order_acquire)) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const auto now = std::chrono::steady_clock::now();
      if (now - last >= std::chrono::seconds(1)) {
        (void)write_header(f, spec, frames);
        last = now;
      }
    }
    (void)write_header(f, spec, frames);
    std::fclose(f);
  });
  return t;
}

TapThread::~TapThread() {
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace tessaline::player
