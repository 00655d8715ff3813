// An audio take saved: cut, faded, levelled, written as FLAC under a name of its own with its
// MIDI file beside it; and the minutes-and-seconds text of its length.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "platform/fd.hpp"
#include "platform/file_io.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline-core/render/rendered.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/files/part_file.hpp"
#include "tessaline/flac/write_flac.hpp"
#include "tessaline/live/takes.hpp"

namespace tessaline::live {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
namespace util = tessaline_core::util;

namespace {

// Tries of "_2", "_3", ... before giving up on a folder that answers every name as taken.
constexpr std::uint32_t kMostNames = 100000;

// Something of any kind has the name (a dangling link too).
bool taken(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

std::string stamp(std::time_t when) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::vector<midi::TakeEvent> midi_events(const Take& take, std::uint64_t keep, double rate) {
  std::vector<midi::TakeEvent> out;
  for (const player::TimedEvent& e : take.events) {
    if (e.time < keep) out.push_back({static_cast<double>(e.time) / rate, static_cast<std::uint8_t>(e.channel & 0x0F), e.kind});
  }
  return out;
}

// The FLAC moved to the first free "<base>[_n].flac" whose ".mid" is free too, that MIDI name
// created empty for the caller to fill: two writers choosing together never share a name, and
// nothing in the folder is replaced. Gives the FLAC's path and the MIDI file's descriptor (-1
// with `midi_error` when the MIDI name could not be created), or the error.
struct Named {
  fs::path flac;
  fs::path mid;
  int midi_fd = -1;
  int midi_error = 0;
};
std::expected<Named, std::string> claim_names(PartFile& flac, const fs::path& folder, const std::string& base) {
  for (std::uint32_t n = 1; n <= kMostNames; ++n) {
    const std::string name = n == 1 ? base : fmt::format("{}_{}", base, n);
    Named got{folder / (name + ".flac"), folder / (name + ".mid")};
    if (taken(got.flac) || taken(got.mid)) continue;
    got.midi_fd = ::open(got.mid.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (got.midi_fd < 0 && errno == EEXIST) continue;
    if (got.midi_fd < 0) got.midi_error = errno;
    auto placed = flac.commit_new(got.flac);
    if (!placed) {
      if (got.midi_fd >= 0) {
        ::close(got.midi_fd);
        ::unlink(got.mid.c_str());
      }
      if (placed.error() == EEXIST) continue;
      return std::unexpected(std::string(std::strerror(placed.error())));
    }
    return got;
  }
  return std::unexpected(fmt::format("no free name for {} in the recordings folder", base));
}

// The MIDI bytes into the created name; a file that cannot be written whole is removed.
std::expected<void, std::string> write_midi(const Named& named, std::span<const std::uint8_t> bytes) {
  if (named.midi_fd < 0) return std::unexpected(std::string(std::strerror(named.midi_error)));
  platform::Fd fd(named.midi_fd);
  if (!platform::write_all(fd.get(), std::as_bytes(bytes)) || !fd.close()) {
    const int err = errno;
    ::unlink(named.mid.c_str());
    return std::unexpected(std::string(std::strerror(err)));
  }
  return {};
}

}  // namespace

std::string mmss(double seconds) {
  const double s = std::fmax(seconds, 0.0);  // NaN too
  auto minutes = util::sat_cast<std::uint64_t>(std::floor(s / 60.0));
  std::string rest = fmt::format("{:04.1f}", s - 60.0 * static_cast<double>(minutes));
  // 59.96 s rounds up to a whole minute: "1:00.0", not "0:60.0".
  if (rest == "60.0") {
    ++minutes;
    rest = "00.0";
  }
  return fmt::format("{}:{}", minutes, rest);
}

std::expected<std::string, std::string> save_take(Take take, std::uint64_t cut, double rate, const fs::path& folder,
                                                  const tessaline_core::loudness::FileLevel& level, std::time_t when) {
  const std::size_t frames = std::min(take.left.size(), take.right.size());
  const std::size_t keep = cut < frames ? frames - static_cast<std::size_t>(cut) : 0;
  take.left.resize(keep);
  take.right.resize(keep);
  const bool faded = tessaline_core::loudness::fade_out_if_sounding(take.left, take.right, rate, 4.0);
  const std::string levelled = level.apply(take.left, take.right, rate);
  float peak = 0.0f;
  for (std::size_t i = 0; i < keep; ++i) peak = util::nan_max(peak, std::max(std::fabs(take.left[i]), std::fabs(take.right[i])));
  const auto notes = static_cast<std::size_t>(std::ranges::count_if(take.events, [](const player::TimedEvent& e) {
    const auto* on = std::get_if<midi::NoteOn>(&e.kind);
    return on && on->velocity > 0;
  }));

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("the recordings folder could not be made: " + ec.message());
  const std::string base = fmt::format("{}_{}_notes", stamp(when), notes);

  const double seconds = static_cast<double>(keep) / rate;
  const std::vector<std::uint8_t> smf = midi::to_smf(midi_events(take, keep, rate));
  tessaline_core::render::Rendered rendered{std::move(take.left), std::move(take.right), notes, 0, seconds,
                                            peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -INFINITY,
                                            util::sat_cast<std::uint32_t>(rate)};
  // Filled under a name no other writer of this process uses, then given its final name.
  static std::atomic<std::uint64_t> serial{0};
  auto part = PartFile::create_file(folder / fmt::format("{}.flac.{}", base, serial.fetch_add(1)));
  if (!part) return std::unexpected(part_error_text(part.error()));
  if (auto w = write_flac_into(*part, rendered); !w) return std::unexpected(w.error());
  if (auto f = part->finish(); !f) return std::unexpected(std::string(std::strerror(f.error())));
  // The samples are in the file: let them go before the names are sought.
  rendered = {};
  auto named = claim_names(*part, folder, base);
  if (!named) return std::unexpected(named.error());
  if (auto m = write_midi(*named, smf); !m) return std::unexpected("its MIDI file could not be written: " + m.error());

  return fmt::format("Recorded {} and its MIDI file in the recordings folder ({}, {} note{}{}). {}.",
                     named->flac.filename().string(), mmss(seconds), notes, notes == 1 ? "" : "s",
                     faded ? ", faded out" : "", levelled);
}

}  // namespace tessaline::live
