/*
 * Walks the box tree of an index held in memory and raises the chunk offsets in place. Container
 * boxes are entered by recursion, offset tables are rewritten, edit lists are only reported
 * through the flag, and other boxes are stepped over. Sizes and counts are checked against the
 * enclosing box before anything is read through them.
 */
#include <array>
#include <string_view>

#include "tessaline/video/mp4.hpp"

namespace tessaline::video::mp4::shift {
namespace {

std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | b[at + i];
  return v;
}

void put_be(std::span<std::uint8_t> b, std::size_t at, std::size_t width, std::uint64_t v) {
  for (std::size_t i = width; i-- > 0;) {
    b[at + i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

bool type_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view t) {
  for (std::size_t i = 0; i < 4; ++i)
    if (b[at + i] != static_cast<std::uint8_t>(t[i])) return false;
  return true;
}

std::unexpected<std::string> damaged() { return std::unexpected(std::string("a damaged index")); }

}  // namespace

// On an error, entries handled earlier have already been changed, so the caller must discard the
// buffer.
std::expected<void, std::string> inner(std::span<std::uint8_t> box, std::uint64_t shift, bool& edit_list) {
  const std::size_t length = box.size();
  if (length < 16) return {};
  // The first 8 bytes are the box's own size and type; its children follow.
  std::size_t pos = 8;
  while (length - pos >= 8) {
    const std::uint64_t size = be(box, pos, 4);
    // This also refuses the special sizes 0 and 1, so a child must carry a plain 32-bit size. It
    // keeps `pos` at or below `length`, and the loop always advances.
    if (size < 8 || size > length - pos) return damaged();
    const std::size_t end = pos + static_cast<std::size_t>(size);
    if (type_is(box, pos + 4, "moov") || type_is(box, pos + 4, "trak") || type_is(box, pos + 4, "mdia") ||
        type_is(box, pos + 4, "minf") || type_is(box, pos + 4, "stbl")) {
      // Each child is at least 8 bytes shorter than its parent, so the depth is bounded.
      if (auto r = inner(box.subspan(pos, end - pos), shift, edit_list); !r) return r;
    } else if (type_is(box, pos + 4, "edts") || type_is(box, pos + 4, "elst")) {
      edit_list = true;
    } else if (type_is(box, pos + 4, "stco") || type_is(box, pos + 4, "co64")) {
      // Version, flags and count fill the 8 bytes after the header, so entries start at 16. A
      // 24-byte "stco" has room for two.
      if (size < 16) return damaged();
      const std::uint64_t count = be(box, pos + 12, 4);
      const std::size_t width = type_is(box, pos + 4, "stco") ? 4 : 8;
      // count < 2^32 and width <= 8: no overflow in 64 bits.
      if (count * width > size - 16) return damaged();
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = pos + 16 + i * width;
        const std::uint64_t v = be(box, at, width);
        if (width == 4) {
          // The shift is tested alone first because a huge one could wrap the sum back into range.
          // An entry of 0xFFFFFF00 with a shift of 0x100 is just too large.
          if (shift > 0xFFFFFFFFull || v + shift > 0xFFFFFFFFull)
            return std::unexpected(std::string("the video is too large for its index"));
          put_be(box, at, 4, v + shift);
        } else {
          put_be(box, at, 8, v + shift);  // wraps modulo 2^64, as the format leaves it
        }
      }
    }
    pos = end;
  }
  return {};
}

}  // namespace tessaline::video::mp4::shift
