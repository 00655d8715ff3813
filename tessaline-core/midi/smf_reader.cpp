/*
 * Turns the bytes of a Standard MIDI File into one flat list of events with absolute ticks.
 * `read_smf` checks the header, then walks the chunks and gives each track's byte range to a
 * `TrackReader`, which appends to the shared list; the list's size after each track is recorded as
 * that track's end. The first error abandons the whole read, so the caller gets a complete file or
 * a reason. Length checks compare with the bytes that remain, since a position added to a stated
 * length could wrap where `std::size_t` is narrow.
 */
#include "tessaline-core/midi/smf_reader.hpp"

#include <fmt/format.h>

#include <cstring>
#include <utility>

namespace tessaline_core::midi {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// One track chunk, bytes [pos, end) of the file; offsets in messages are from the file's start.
class TrackReader {
 public:
  TrackReader(std::span<const std::uint8_t> file, std::size_t begin, std::size_t end, std::size_t number)
      : file_(file), pos_(begin), end_(end), number_(number) {}

  // Appends this track's events to `out`, with ticks counted from 0 again; events read before a
  // failure stay in `out`.
  std::expected<void, std::string> read_into(std::vector<SmfEvent>& out) {
    std::uint64_t tick = 0;
    // 0 can stand for no running status because every real one has its top bit set.
    std::uint8_t running = 0;
    while (pos_ < end_) {
      auto delta = vlq();
      if (!delta) return std::unexpected(std::move(delta.error()));
      tick += *delta;  // at most 2^28 per byte pair of the file: no overflow
      if (pos_ >= end_) return fail(fmt::format("ends after a delta time, before its event, at byte {}", pos_));

      const std::size_t at = pos_;
      std::uint8_t status = file_[pos_];
      if (status & 0x80) {
        ++pos_;
      } else if (running != 0) {
        // The byte at `pos_` is already the first data byte and stays unread here: after 90 3C 40,
        // the bytes 3E 40 following the next delta are another 0x90 message.
        status = running;
      } else {
        return fail(fmt::format("data byte 0x{:02X} at byte {} without a running status", status, at));
      }

      SmfEvent e;
      e.tick = tick;
      e.status = status;
      if (status < 0xF0) {
        const std::size_t count = ((status & 0xE0) == 0xC0) ? 1 : 2;  // program change, channel pressure
        if (end_ - pos_ < count) return fail(fmt::format("message at byte {} runs past the end of the track", at));
        // A top bit here would mean a new status byte. Refusing it keeps both data values within 0
        // to 127, which `parse` relies on when it joins them into a 14-bit pitch bend.
        for (std::size_t i = 0; i < count; ++i) {
          if (file_[pos_ + i] & 0x80) {
            return fail(fmt::format("data byte 0x{:02X} at byte {} is above 127", file_[pos_ + i], pos_ + i));
          }
        }
        e.type = SmfEvent::Type::Channel;
        e.data1 = file_[pos_];
        e.data2 = count == 2 ? file_[pos_ + 1] : 0;
        pos_ += count;
        running = status;
        out.push_back(e);
      } else if (status == 0xFF) {
        if (pos_ >= end_) return fail(fmt::format("meta event at byte {} runs past the end of the track", at));
        const std::uint8_t type = file_[pos_++];
        auto len = payload_length(at, "meta event");
        if (!len) return std::unexpected(std::move(len.error()));
        // `payload_length` has shown that the payload lies within the track, so three bytes can be
        // read: 07 A1 20 gives 500000. A longer payload is skipped past whole.
        if (type == 0x51 && *len >= 3) {
          e.type = SmfEvent::Type::Tempo;
          e.tempo = (std::uint32_t{file_[pos_]} << 16) | (std::uint32_t{file_[pos_ + 1]} << 8) | file_[pos_ + 2];
        }
        pos_ += *len;
        out.push_back(e);
        if (type == 0x2F) break;  // end of track: anything after it in the chunk is not part of the track
      } else if (status == 0xF0 || status == 0xF7) {
        auto len = payload_length(at, status == 0xF0 ? "system exclusive event" : "escape event");
        if (!len) return std::unexpected(std::move(len.error()));
        pos_ += *len;
        out.push_back(e);
      } else {
        return fail(fmt::format("status byte 0x{:02X} at byte {} is not allowed in a file", status, at));
      }
    }
    return {};
  }

 private:
  std::unexpected<std::string> fail(std::string what) const {
    return std::unexpected(fmt::format("track {}: {}", number_, what));
  }

  // A variable-length quantity: at most four bytes, so at most 0x0FFFFFFF.
  std::expected<std::uint32_t, std::string> vlq() {
    const std::size_t at = pos_;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= end_) {
        return fail(fmt::format("variable-length quantity at byte {} runs past the end of the track", at));
      }
      const std::uint8_t b = file_[pos_++];
      // Seven bits a byte, highest group first: 81 48 gives 1 * 128 + 72 = 200.
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    return fail(fmt::format("variable-length quantity at byte {} is longer than 4 bytes", at));
  }

  // The length of a meta or system exclusive payload, checked against what the track still holds.
  std::expected<std::uint32_t, std::string> payload_length(std::size_t at, const char* what) {
    auto len = vlq();
    if (!len) return len;
    if (*len > end_ - pos_) {
      return fail(fmt::format("{} at byte {} claims {} bytes but only {} remain in the track", what, at, *len,
                              end_ - pos_));
    }
    return len;
  }

  std::span<const std::uint8_t> file_;
  std::size_t pos_;
  std::size_t end_;
  std::size_t number_;
};

}  // namespace

std::expected<SmfFile, std::string> read_smf(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  const std::uint8_t* p = bytes.data();
  // 14 bytes cover the chunk's type, its length and the three 16-bit fields, so the fixed offsets
  // below stay in range and `n - 8` cannot wrap.
  if (n < 14) return std::unexpected(fmt::format("{} bytes are too short for a header chunk", n));
  if (std::memcmp(p, "MThd", 4) != 0) return std::unexpected(std::string("no MThd header chunk at the start"));
  const std::uint32_t header_len = be32(p + 4);
  if (header_len < 6) return std::unexpected(fmt::format("header chunk length {} is below 6", header_len));
  if (header_len > n - 8) {
    return std::unexpected(fmt::format("header chunk claims {} bytes but only {} follow", header_len, n - 8));
  }

  SmfFile file;
  file.format = be16(p + 8);
  const std::uint16_t track_count = be16(p + 10);
  const std::uint16_t division = be16(p + 12);
  if (file.format > 2) return std::unexpected(fmt::format("format {} is not 0, 1 or 2", file.format));
  // With the top bit set the two bytes are separate values: 0xE728 means 25 frames per second
  // (0xE7 is -25) and 40 ticks per frame (0x28).
  if (division & 0x8000) {
    // The high byte is the negated frame rate as a two's complement byte.
    const int code = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    if (code != 24 && code != 25 && code != 29 && code != 30) {
      return std::unexpected(fmt::format("SMPTE division with {} frames per second (only 24, 25, 29 and 30)", code));
    }
    file.smpte_fps = static_cast<std::uint8_t>(code);
    file.ticks_per_frame = static_cast<std::uint8_t>(division & 0xFF);
    // `parse` divides by this number, as it does by the ticks per quarter note, so neither may be
    // 0.
    if (file.ticks_per_frame == 0) return std::unexpected(std::string("SMPTE division with 0 ticks per frame"));
  } else {
    if (division == 0) return std::unexpected(std::string("division of 0 ticks per quarter note"));
    file.ticks_per_quarter = division;
  }

  // A header longer than 6 bytes is stepped over whole. From here on `pos` never exceeds `n`, so
  // `n - pos` cannot wrap.
  std::size_t pos = 8 + std::size_t{header_len};
  while (file.track_ends.size() < track_count) {
    if (n - pos < 8) {
      if (n == pos) {
        return std::unexpected(
            fmt::format("file ends after {} of {} track chunks", file.track_ends.size(), track_count));
      }
      return std::unexpected(fmt::format("chunk header at byte {} runs past the end of the file", pos));
    }
    const bool is_track = std::memcmp(p + pos, "MTrk", 4) == 0;
    const std::uint32_t len = be32(p + pos + 4);
    if (len > n - pos - 8) {
      return std::unexpected(fmt::format("{} at byte {} claims {} bytes but only {} follow",
                                         is_track ? "track chunk" : "chunk", pos, len, n - pos - 8));
    }
    if (is_track) {
      TrackReader track(bytes, pos + 8, pos + 8 + len, file.track_ends.size() + 1);
      if (auto ok = track.read_into(file.events); !ok) return std::unexpected(std::move(ok.error()));
      file.track_ends.push_back(file.events.size());
    }
    // Moves by the stated chunk length, not by where the track reader stopped, so bytes after an
    // end-of-track event are passed over.
    pos += 8 + std::size_t{len};
  }
  return file;
}

}  // namespace tessaline_core::midi
