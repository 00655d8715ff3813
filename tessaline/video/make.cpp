/*
 * Makes a video in a fixed order: read and check the song, prepare the folder, reserve names,
 * render the whole sound, encode frames with their slices of sound, move the index, then rename
 * into place. The sound must be complete before encoding starts, because each frame takes its
 * samples from that one buffer. Painting runs on a second thread that shares three frame slots
 * with the encoding loop. Work happens in part files that are deleted on the way out, so the final
 * name appears only once the video is complete. Progress and cancel pass through one shared record
 * of atomics: rendering fills the first quarter, encoding the rest.
 */
#include "tessaline/text/path_text.hpp"
#include "tessaline/video/make.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/file_io.hpp"
#include "tessaline-core/loudness/file_level.hpp"
#include "tessaline-core/midi/parse.hpp"
#include "tessaline-core/stream/offline.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/text/utf8_text.hpp"
#include "tessaline/player/file_events.hpp"
#include "tessaline/video/backdrop.hpp"
#include "tessaline/video/ff_writer.hpp"
#include "tessaline/video/mp4.hpp"
#include "tessaline/video/nv12.hpp"
#include "tessaline/video/text.hpp"

namespace tessaline::video::make {
namespace {

using tessaline_core::util::sat_cast;

constexpr double kRate = ff::kSoundRate;
constexpr std::size_t kNameBytes = 200;  // leaves room for the date, a counter and ".mp4.part2" in 255

std::string system_text(int e) { return std::strerror(e); }

// The title as a file name part.
std::string name_part(std::string_view title) {
  // Characters that are neither letters, digits, spaces, "-" nor "_" are dropped, so "Für Elise
  // (live)" becomes "Für_Elise_live". Dots and slashes go too, which keeps the result one path
  // component with no extension of its own.
  std::string out;
  for (char32_t c : text::code_points(title)) {
    const std::size_t before = out.size();
    if (c == U' ') out.push_back('_');
    else if (c == U'-' || c == U'_') out.push_back(static_cast<char>(c));
    else if (c != 0xFFFD && u_isalnum(static_cast<UChar32>(c))) text::append_utf8(out, c);
    // The limit counts UTF-8 bytes, not characters: at 199 bytes, a two-byte letter would make
    // 201, so the name goes back to 199 and ends there.
    if (out.size() > kNameBytes) {
      out.resize(before);  // never half a character
      break;
    }
  }
  return out.empty() ? "video" : out;
}

// Swaps the last extension only: "Waltz.mp4" with ".mp4.part" becomes "Waltz.mp4.part". The new
// extension therefore has to repeat ".mp4".
std::filesystem::path with_extension(const std::filesystem::path& p, std::string_view ext) {
  std::filesystem::path q = p;
  q.replace_extension(ext);
  return q;
}

// lstat looks at a link itself, so a dangling link also counts as taken. Only ENOENT makes a name
// free; any other error counts as occupied.
bool exists_at(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

std::string encoder_message() {
  return no_encoder_text(ff::missing_encoder().value_or("libx264"));
}

}  // namespace

// After a successful run the second part file has already been renamed away, so the unlink finds
// nothing there and its failure doesn't matter.
Unfinished::~Unfinished() { ::unlink(path_.c_str()); }

// Works out to 2,457,600 bytes for each second, so a 60-second video asks for 147,456,000. The
// cast saturates instead of overflowing on a huge length.
std::uint64_t bytes_needed(double length) {
  const double bytes = length * 8192000.0 * 0.125 * 2.4;
  return sat_cast<std::uint64_t>(bytes);
}

std::string no_encoder_text(std::string_view missing) {
  // Any name other than "aac" gets the H.264 text.
  if (missing == "aac")
    return "This system's FFmpeg has no AAC sound encoder (aac), which a video needs. Install Debian's FFmpeg "
           "libraries (libavcodec59), then try again.";
  return "This system's FFmpeg has no H.264 video encoder (libx264), which a video needs. Install Debian's FFmpeg "
         "libraries (libavcodec59, which includes libx264), then try again.";
}

std::string local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Only looks; nothing is reserved. Another program can take the name right after the return, so
// callers must still create or rename in a way that refuses an existing file.
std::filesystem::path unused(const std::filesystem::path& folder, std::string_view title, std::string_view date,
                             unsigned from) {
  const std::string name = name_part(title);
  // Number 1 is the plain name without a counter, and a `from` of 0 is treated as 1. Starting at 2
  // skips the plain name.
  for (unsigned n = std::max(from, 1u);; ++n) {
    const std::string file =
        n == 1 ? fmt::format("{}_{}.mp4", name, date) : fmt::format("{}_{}_{}.mp4", name, date, n);
    const std::filesystem::path p = folder / file;
    if (!exists_at(p) && !exists_at(with_extension(p, ".mp4.part")) && !exists_at(with_extension(p, ".mp4.part2")))
      return p;
  }
}

std::optional<std::uint64_t> free_space(const std::filesystem::path& path) {
  struct statvfs fs {};
  if (::statvfs(path.empty() ? "." : path.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail leaves out the blocks kept for privileged users, and it is counted in units of
  // f_frsize, not f_bsize.
  return std::uint64_t{fs.f_bavail} * fs.f_frsize;
}

// Clears leftovers of runs that ended without their destructors. It is best effort: a folder that
// can't be listed ends the sweep silently, and a file that can't be deleted stays.
void sweep(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) return;
  const std::time_t now = std::time(nullptr);
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!tessaline::text::valid_utf8(name) || !(name.ends_with(".mp4.part") || name.ends_with(".mp4.part2"))) continue;
    struct stat st {};
    // lstat again, so a link with a matching name is passed over rather than judged by its target.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::time_t written = st.st_mtim.tv_sec;
    // A recent write may mean another run is still busy with the file: one written 100 seconds ago
    // stays, one written 121 seconds ago goes. A time in the future says nothing about age, so
    // that file stays as well.
    if (written > now || now - written < 121) continue;
    ::unlink(it->path().c_str());
  }
}

// Parses the MIDI bytes itself, because the events are changed here. The result holds exactly
// round(length * 48000) stereo samples, whatever length the renderer returns.
std::expected<VideoSound, std::string> sound(EngineMaker engine_maker, std::span<const std::uint8_t> midi,
                                             const std::optional<touch::Touch>& touch, double length,
                                             Progress& progress) {
  auto song = tessaline_core::midi::parse(midi);
  if (!song) return std::unexpected(song.error());
  if (touch) {
    // A note-on with velocity 0 means note-off in MIDI, so it must keep its 0 and is left out of
    // the touch change.
    for (auto& e : song->events)
      if (auto* on = std::get_if<tessaline_core::midi::NoteOn>(&e.kind); on && on->velocity > 0)
        on->velocity = touch->velocity(on->velocity);
  }
  auto engine = engine_maker(kRate);
  if (!engine) return std::unexpected(engine.error());
  player::route_file_events(song->events, **engine);
  const double last = song->events.empty() ? 0.0 : song->events.back().time;
  // Rendering runs past the last event to cover the video's length: with the last event at 10 s
  // and a length of 13 s, the tail is 3.1 s. The extra 0.1 s gives some margin; the copy below
  // cuts any surplus.
  auto rendered = tessaline_core::stream::render_offline_watched(
      **engine, song->events, kRate, std::max(length - last, 0.0) + 0.1, nullptr, [&](double share) {
        // Rendering owns the range 0 to 250, so half rendered shows 125. Relaxed order is enough,
        // since no other data is published through these atomics.
        progress.per_mille.store(sat_cast<std::uint32_t>(std::max(0.0, share * 0.25 * 1000.0)),
                                 std::memory_order_relaxed);
        return !progress.cancel.load(std::memory_order_relaxed);
      });
  if (!rendered) return std::unexpected(rendered.error());
  // Looks at the flag again, so a cancel during rendering ends as kCancelled even if the renderer
  // came back with samples.
  if (progress.cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string(kCancelled));

  const std::size_t n = sat_cast<std::size_t>(std::round(length * kRate));
  // Starting from zeros means a render that is too short ends in silence.
  std::vector<float> left(n, 0.0f), right(n, 0.0f);
  for (std::size_t i = 0; i < std::min(n, rendered->left.size()); ++i) left[i] = static_cast<float>(rendered->left[i]);
  for (std::size_t i = 0; i < std::min(n, rendered->right.size()); ++i)
    right[i] = static_cast<float>(rendered->right[i]);
  // Frees the rendered buffers before the 16-bit copy is allocated; for a long song each of these
  // is large.
  rendered->left = {};
  rendered->right = {};
  // Fades out over the last 57600 samples, 1.2 s at 48 kHz, or over the whole sound when it is
  // shorter. The gain runs from 1 down to 1/m. With n at 0 the loop doesn't run, so nothing is
  // divided by zero.
  const std::size_t m = std::min<std::size_t>(n, 57600);
  for (std::size_t j = 0; j < m; ++j) {
    const float g = static_cast<float>(static_cast<double>(m - j) / static_cast<double>(m));
    left[n - m + j] *= g;
    right[n - m + j] *= g;
  }
  VideoSound out;
  // Levelling comes after the fade, so it works on the sound as it will be heard, and before the
  // dither, which has to be the last step ahead of rounding.
  out.level_note = tessaline_core::loudness::FileLevel::lufs(-14.0).apply(left, right, kRate);
  out.samples.resize(2 * n);
  // Xorshift generator for the dither. The seed must not be 0, since the shifts would then yield 0
  // for ever. Being fixed, it gives the same noise on every run.
  std::uint32_t x = 625341585u;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<double>(x);
  };
  // Clamping after rounding keeps loud samples at the limit: 1.2 times full scale becomes 32767
  // instead of wrapping to a negative value.
  const auto quantise = [](double v) {
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
  };
  for (std::size_t i = 0; i < n; ++i) {
    // Four draws per sample give left and right separate noise. The difference of two draws, times
    // 2^-32, lies between -1 and 1 output steps, peaks at 0 and averages 0: triangular dither.
    const double a = next(), b = next(), c = next(), d = next();
    out.samples[2 * i] = quantise(static_cast<double>(left[i]) * 32767.0 + (a - b) * 0x1p-32);
    out.samples[2 * i + 1] = quantise(static_cast<double>(right[i]) * 32767.0 + (c - d) * 0x1p-32);
  }
  return out;
}

namespace {

// Paints and converts frames on a thread of its own, a few frames ahead of the encoder, so that
// painting overlaps encoding. Frame i lands in slot i % kSlots.
class FramePainter {
 public:
  // Also the most frames the painter can be ahead of the encoder. More slots cost one whole NV12
  // frame each.
  static constexpr std::uint64_t kSlots = 3;

  FramePainter(const draw::Painter& painter, std::uint64_t frames) : painter_(painter), frames_(frames) {
    const draw::FrameLayout& L = painter.layout();
    // NV12 takes 12 bits a pixel: full luma plus chroma at half size both ways. A 1920 x 1080
    // frame needs 3,110,400 bytes.
    for (auto& s : slots_) s.resize(std::size_t{L.width} * L.height * 3 / 2);
    // Started last, when the slots have their size, because run() may write to them at once.
    thread_ = std::thread([this] { run(); });
  }
  // Encoding can return early on an error or a cancel while the painter waits for a free slot. The
  // flag and the wake-up let it leave; if it is in the middle of a frame, join() waits for that
  // frame.
  ~FramePainter() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // The thread holds this object's address, so it can't be copied.
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  // Frame i's NV12 bytes, waiting until they are painted; empty when painting failed.
  std::span<const std::uint8_t> get(std::uint64_t i) {
    std::unique_lock lock(mutex_);
    // Frames painted before a failure are still delivered; only a frame that will never come gives
    // the empty span. The bytes stay valid after the lock is released, until done(i) lets the
    // painter reuse the slot. Calls must go in frame order, each followed by its done().
    changed_.wait(lock, [&] { return painted_ > i || failed_; });
    if (painted_ <= i) return {};
    return slots_[i % kSlots];
  }
  // Frame i has been handed on: its slot may be painted again.
  void done(std::uint64_t i) {
    {
      const std::lock_guard lock(mutex_);
      taken_ = i + 1;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    try {
      const draw::FrameLayout& L = painter_.layout();
      draw::Picture frame = draw::Picture::make(L.width, L.height, {0, 0, 0});
      std::optional<draw::Picture> frozen;  // the last picture, under the end card as it fades in
      const double freeze = painter_.duration() + 0.6;
      for (std::uint64_t i = 0; i < frames_; ++i) {
        {
          std::unique_lock lock(mutex_);
          // Frame i reuses the slot of frame i - 3, so that frame must have been taken. With
          // taken_ at 5, frames 5, 6 and 7 may be painted, while frame 8 waits because it shares
          // slot 2 with frame 5.
          changed_.wait(lock, [&] { return stop_ || i < taken_ + kSlots; });
          if (stop_) return;
        }
        const double t = static_cast<double>(i) / ff::kFrameRate;
        // Without an end card the scene is painted to the end. With one, it goes on for 0.6 s
        // after the song and then stands still under the fade.
        if (!painter_.look().card || t < freeze) {
          painter_.scene(t, frame);
        } else {
          // The still picture is painted once and kept, so later card frames need only the blend.
          if (!frozen) {
            frozen = draw::Picture::make(L.width, L.height, {0, 0, 0});
            painter_.scene(freeze, *frozen);
          }
          // For a song of 10 s the fade starts at 10.6, is half done at 10.9 and is complete from
          // 11.2 on, where f stays at 1.
          const double f = std::min((t - freeze) / 0.6, 1.0);
          const auto& card = painter_.card().pixels;
          for (std::size_t b = 0; b < frame.pixels.size(); ++b) {
            const double p = frozen->pixels[b];
            // Moves each byte from the still picture towards the card: 100 towards 200 at f = 0.5
            // gives 150. The card must have at least as many bytes as the frame.
            frame.pixels[b] = static_cast<std::uint8_t>(std::clamp(std::round(p + (card[b] - p) * f), 0.0, 255.0));
          }
        }
        // Written without the lock: get() doesn't hand out this slot until painted_ passes i,
        // which happens under the lock just below.
        rgb_to_nv12(frame.pixels, L.width, L.height, slots_[i % kSlots]);
        {
          const std::lock_guard lock(mutex_);
          painted_ = i + 1;
        }
        changed_.notify_all();
      }
    } catch (...) {
      // An exception that left the thread function would end the whole program. It becomes a flag
      // instead, and get() wakes to report it as an empty span.
      const std::lock_guard lock(mutex_);
      failed_ = true;
      changed_.notify_all();
    }
  }

  // Held by reference and used from the thread, so the painter must outlive this object.
  const draw::Painter& painter_;
  const std::uint64_t frames_;
  std::array<std::vector<std::uint8_t>, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Counts of frames, not indices, guarded by mutex_ like the two flags. They keep taken_ <=
  // painted_ <= taken_ + kSlots.
  std::uint64_t painted_ = 0, taken_ = 0;
  bool stop_ = false, failed_ = false;
  std::thread thread_;
};

}  // namespace

std::expected<Encoded, std::string> encode(const draw::Painter& painter, std::span<const std::int16_t> samples,
                                           const std::filesystem::path& path, bool hardware,
                                           std::optional<std::uint64_t> test_stop_frame, Progress& progress) {
  // A missing encoder is an outcome rather than an error, so the caller doesn't answer it with a
  // second, software attempt.
  if (!ff::encoders_present()) return Encoded::NoEncoder;
  const draw::FrameLayout& L = painter.layout();
  auto writer = ff::Writer::open(path, L.width, L.height, hardware);
  if (!writer) return std::unexpected(writer.error());

  const double length = painter.duration() + closing_seconds(painter.look().card);
  // Rounds to whole frames: 10.02 s at 30 a second is 300.6, so 301 frames.
  const auto frames = sat_cast<std::uint64_t>(std::round(length * ff::kFrameRate));
  const auto start = std::chrono::steady_clock::now();
  // Declared after the writer, so on any return the painting thread is joined before the writer
  // goes.
  FramePainter pictures(painter, frames);
  for (std::uint64_t i = 0; i < frames; ++i) {
    if (progress.cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string(kCancelled));
    if (hardware && test_stop_frame && *test_stop_frame == i)
      return std::unexpected(std::string("the graphics hardware's encoder stopped (a test)"));
    const std::span<const std::uint8_t> nv12 = pictures.get(i);
    if (nv12.empty()) return std::unexpected(std::string("the pictures could not be painted (out of memory)"));
    auto written = writer->picture(nv12);
    // Releases the slot only once picture() has returned, and before the error check, so the
    // painter can go on while the sound is written.
    pictures.done(i);
    if (!written) return std::unexpected(written.error());
    // One frame lasts 1600 samples at 48 kHz, which is 3200 interleaved values. Frame 10 takes
    // 32000 up to 35200. The last slice may be shorter, and once the samples run out only pictures
    // are written.
    const std::size_t from = sat_cast<std::size_t>(static_cast<double>(i) * 3200.0);
    const std::size_t to = std::min(from + 3200, samples.size());
    if (from < to)
      if (auto r = writer->sound(samples.subspan(from, to - from)); !r) return std::unexpected(r.error());
    // Encoding owns the range 250 to 1000: after 450 of 900 frames it shows 625.
    progress.per_mille.store(
        sat_cast<std::uint32_t>(std::max(0.0, ((i + 1.0) / static_cast<double>(frames) * 0.75 + 0.25) * 1000.0)),
        std::memory_order_relaxed);
    // Renews the estimate once per second of video, from the mean time per frame so far. At i = 30
    // of 900 frames after 3.1 s, 869 frames remain at 0.1 s each, so 87 s.
    if (i > 0 && i % 30 == 0) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      progress.seconds_left.store(
          sat_cast<std::uint32_t>(std::ceil(static_cast<double>(frames - i - 1) * elapsed / (i + 1.0))),
          std::memory_order_relaxed);
    }
  }
  // The early returns above skip this and leave an unusable file, which the caller must delete.
  if (auto r = writer->finish(); !r) return std::unexpected(r.error());
  return Encoded::Done;
}

std::expected<Made, std::string> make(Job job, Progress& progress) {
  const auto started = std::chrono::steady_clock::now();
  // Opened without blocking and judged by its descriptor: a FIFO named like a song (a request
  // names any path) is refused instead of stalling the run, and its cancel, for ever.
  auto bytes = platform::read_regular(job.midi, tessaline_core::midi::kFileLimit);
  if (!bytes)
    return std::unexpected(fmt::format("The MIDI file couldn't be read ({}).",
                                       platform::regular_read_text(bytes.error(), errno, tessaline_core::midi::kFileLimit)));
  // A view into `bytes`, so that buffer has to stay until the sound has been rendered.
  const std::span<const std::uint8_t> midi(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto song = video_ask::Song::read(midi);
  if (!song) return std::unexpected(song.error());
  if (song->notes.empty())
    return std::unexpected(std::string("This MIDI file has no notes, so there's nothing to make a video of."));
  // The sound is held whole in memory, so the length is bounded before anything is rendered.
  if (const double length = song->duration + closing_seconds(job.look.card); !(length <= kLongest))
    return std::unexpected(fmt::format(
        "This song would make a video of {} minutes; a video can be at most 30 minutes long.",
        sat_cast<std::uint64_t>(std::ceil(length / 60.0))));
  if (job.test_no_encoder) return std::unexpected(no_encoder_text("libx264"));
  if (!ff::encoders_present()) return std::unexpected(encoder_message());

  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(job.folder, ec);
  // If the absolute path can't be worked out, the folder is used as given.
  if (ec) folder = job.folder;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return std::unexpected(
        fmt::format("The videos folder {} couldn't be made ({}).", tessaline::text::path_text(folder), ec.message()));
  // Sweeps before the space check, so room freed from old part files counts.
  sweep(folder);

  // The song is moved away here; from now on its length comes from the painter.
  auto painter = draw::Painter::make(std::move(*song), job.look);
  if (!painter) return std::unexpected(painter.error());
  const double length = painter->duration() + closing_seconds(job.look.card);
  if (auto free = free_space(folder)) {
    // A video of 180 s needs 442,368,000 bytes plus the fixed 50 MB, shown as 492 MB.
    const std::uint64_t needed = bytes_needed(length) + 50'000'000;
    if (*free < needed)
      return std::unexpected(
          fmt::format("There isn't enough free space on the drive for this video: it needs about {} MB, and {} MB is free.",
                      needed / 1'000'000, *free / 1'000'000));
  }

  const std::string date = local_date();
  std::filesystem::path final_path = unused(folder, job.look.title, date);
  // Both guards last until the function returns, so a failure or cancel further down also removes
  // the part files.
  const Unfinished part(with_extension(final_path, ".mp4.part"));
  const Unfinished part2(with_extension(final_path, ".mp4.part2"));
  // The paths are handed over before this run creates either file.
  if (job.guard_part) {
    job.guard_part(part.path());
    job.guard_part(part2.path());
  }
  // Made afresh, never through a link nor over a file that is there.
  const auto create_part = [&]() -> std::expected<void, std::string> {
    const int fd = ::open(part.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
      return std::unexpected(
          fmt::format("The video can't be saved in {} ({}).", tessaline::text::path_text(folder), system_text(errno)));
    ::close(fd);
    // Only the empty file is needed here; the writer opens it by its path.
    return {};
  };
  if (auto r = create_part(); !r) return std::unexpected(r.error());

  auto track = sound(std::move(job.engine), midi, job.touch, length, progress);
  if (!track) return std::unexpected(track.error());
  // The MIDI bytes have been used for the last time, so their memory goes before encoding. `midi`
  // must not be read after this.
  bytes->clear();
  bytes->shrink_to_fit();

  bool fallback = false;
  auto done = encode(*painter, track->samples, part.path(), job.hardware_first, job.test_stop_frame, progress);
  // Any hardware failure but a cancel leads to one full software run. It starts again at frame 0
  // in a fresh file and reuses the rendered sound, so progress drops back to a quarter.
  if (!done && done.error() != kCancelled && job.hardware_first) {
    ::unlink(part.path().c_str());
    if (auto r = create_part(); !r) return std::unexpected(r.error());
    done = encode(*painter, track->samples, part.path(), false, std::nullopt, progress);
    if (!done && done.error() != kCancelled)
      return std::unexpected(fmt::format("The video couldn't be made: {}.", done.error()));
    fallback = done.has_value();
  }
  // Passed on without the wrapping sentence, so the text still equals kCancelled for whoever
  // compares it.
  if (!done && done.error() == kCancelled) return std::unexpected(done.error());
  if (!done) return std::unexpected(fmt::format("The video couldn't be made: {}.", done.error()));
  if (*done == Encoded::NoEncoder) return std::unexpected(encoder_message());

  // Reads the first part file and leaves the finished video in the second, which is the one
  // renamed below.
  if (auto r = mp4::index_first(part.path(), part2.path()); !r)
    return std::unexpected(fmt::format("The video couldn't be finished ({}).", r.error()));
  // Never over a file that appeared meanwhile: the next free name instead.
  for (unsigned n = 2;; ++n) {
    // RENAME_NOREPLACE makes the check and the rename one step in the kernel, so no file can slip
    // in between.
    if (::renameat2(AT_FDCWD, part2.path().c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST)
      return std::unexpected(fmt::format("The video couldn't be saved ({}).", system_text(errno)));
    // Starts the search at n, which grows each round, so a name that was just lost isn't tried
    // again.
    final_path = unused(folder, job.look.title, date, n);
  }
  // Set only after the rename, when the file can be found under its final name.
  progress.per_mille.store(1000, std::memory_order_relaxed);
  Made made;
  made.path = final_path;
  made.level_note = std::move(track->level_note);
  made.length = length;
  made.made_in = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  made.fallback = fallback;
  return made;
}

}  // namespace tessaline::video::make
