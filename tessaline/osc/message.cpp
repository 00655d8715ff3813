/*
 * Decodes OSC packets into a flat list of messages and encodes single messages. `element` looks at
 * the first bytes and passes them to `bundle` or `message`; `bundle` calls `element` again for
 * each part, handing down the time that applies. Every decoded message is appended to the same
 * `out`, so what was read before a malformed part stays there.
 */
#include "tessaline/osc/message.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "tessaline/text/utf8_text.hpp"

namespace tessaline::osc {

namespace {

// Does not check the range: the caller must have made sure that four bytes lie at `at`.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint64_t be64(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return (std::uint64_t{be32(b, at)} << 32) | be32(b, at + 4);
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// The bytes a padded string of n bytes takes: n rounded down to a multiple of 4, plus 4.
constexpr std::size_t padded(std::size_t n) noexcept { return n / 4 * 4 + 4; }

// A double rounded to the nearest float; beyond the float range (where a plain conversion is
// undefined) infinity, as rounding to nearest gives it.
float to_f32(double v) noexcept {
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kHalfway = kMax + 0x1p103;  // halfway between the largest float and 2^128
  // Infinities and NaN skip this branch and convert directly. Above the largest float, anything
  // short of halfway to 2^128 becomes that float, and halfway itself already gives infinity.
  if (std::isfinite(v) && std::fabs(v) > kMax) {
    return std::fabs(v) >= kHalfway ? std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::signbit(v) ? -1 : 1))
                                    : std::copysign(std::numeric_limits<float>::max(), static_cast<float>(std::signbit(v) ? -1 : 1));
  }
  return static_cast<float>(v);
}

// The text from `at` to its zero byte, or none when no zero byte ends it inside the input or it
// is not UTF-8.
bool text_at(std::span<const std::uint8_t> b, std::size_t at, std::string& out) {
  // `at` may lie past the end, when the string before it came without its full padding.
  if (at >= b.size()) return false;
  const auto* begin = b.data() + at;
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(begin, 0, b.size() - at));
  if (!zero) return false;
  out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(zero - begin));
  return tessaline::text::valid_utf8(out);
}

void bundle(std::span<const std::uint8_t> b, const When& when, std::vector<Message>& out, unsigned depth) {
  // Eight bytes of "#bundle" with its zero and eight of time tag come before the first element.
  if (b.size() < 16) return;
  const std::uint64_t t = be64(b, 8);
  When inner = when;
  // Tags 0 and 1 set no time of their own and keep the enclosing one. A nested bundle cannot come
  // before its outer one: inside tag 500, a tag of 400 stays at 500, while 600 is taken.
  if (t > 1) {
    const At* outer = std::get_if<At>(&when);
    if (!(outer && t < outer->tag)) inner = At{t};
  }
  if (depth > kDeepestBundle) return;
  // `p` is where an element's contents start, with its size in the four bytes before. The first is
  // at 20; if it is 12 bytes long, the next starts at 36.
  for (std::size_t p = 20; p <= b.size();) {
    const auto size = static_cast<std::int32_t>(be32(b, p - 4));
    const std::size_t s = size < 0 ? 0 : static_cast<std::size_t>(size);
    // Compared with what is left rather than by adding to `p`. A size running past the end stops
    // this bundle.
    if (s > b.size() - p) return;
    element(b.subspan(p, s), inner, out, depth + 1);
    p += s + 4;
  }
}

// Reads one argument of tag `tag` at `at`; false drops the message.
bool argument(char tag, std::span<const std::uint8_t> b, std::size_t& at, std::vector<Arg>& args) {
  const std::size_t left = at <= b.size() ? b.size() - at : 0;
  const auto need = [&](std::size_t n) { return left >= n; };
  switch (tag) {
    case 'i':
      if (!need(4)) return false;
      args.emplace_back(static_cast<std::int32_t>(be32(b, at)));
      at += 4;
      return true;
    case 'h': {
      if (!need(8)) return false;
      const auto v = static_cast<std::int64_t>(be64(b, at));
      // Arguments hold 32-bit integers, so a wider value is clamped, not cut: 3000000000 becomes
      // 2147483647.
      args.emplace_back(static_cast<std::int32_t>(
          std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
      at += 8;
      return true;
    }
    case 'f':
      if (!need(4)) return false;
      args.emplace_back(std::bit_cast<float>(be32(b, at)));
      at += 4;
      return true;
    case 'd':
      if (!need(8)) return false;
      args.emplace_back(to_f32(std::bit_cast<double>(be64(b, at))));
      at += 8;
      return true;
    case 's':
    case 'S': {
      std::string text;
      if (!text_at(b, at, text)) return false;
      // The zero byte and padding count too: "abc" takes 4 bytes, "abcd" takes 8.
      at += padded(text.size());
      args.emplace_back(std::move(text));
      return true;
    }
    case 'b': {
      if (!need(4)) return false;
      const auto size = static_cast<std::int32_t>(be32(b, at));
      // A blob's data is padded to a multiple of 4 without an extra zero: 5 bytes take 8, or 12
      // with the size field.
      const std::size_t n = size < 0 ? 0 : (static_cast<std::size_t>(size) + 3) / 4 * 4;
      if (left - 4 < n) return false;
      at += 4 + n;
      args.emplace_back(Other{});
      return true;
    }
    case 'c':
    case 'm':
    case 'r':
      if (!need(4)) return false;
      at += 4;
      // The value is not kept, but `Other` fills its place so that later arguments keep their
      // positions.
      args.emplace_back(Other{});
      return true;
    case 't':
      if (!need(8)) return false;
      at += 8;
      args.emplace_back(Other{});
      return true;
    case 'T':
    case 'F':
    case 'N':
    case 'I':
    case '[':
    case ']':
      // These tags have no bytes in the data, so `at` stays.
      args.emplace_back(Other{});
      return true;
    default:
      // The length of an unknown tag's data is not known, so nothing after it could be located.
      return false;
  }
}

void message(std::span<const std::uint8_t> b, const When& when, std::vector<Message>& out) {
  Message m{when, {}, {}};
  if (!text_at(b, 0, m.address) || m.address.empty() || m.address[0] != '/') return;
  const std::size_t tags_at = padded(m.address.size());
  std::string tags;
  // A message without a readable tag string starting with a comma is still delivered, with no
  // arguments.
  if (tags_at < b.size() && text_at(b, tags_at, tags) && !tags.empty() && tags[0] == ',') {
    std::size_t at = tags_at + padded(tags.size());
    for (std::size_t i = 1; i < tags.size(); ++i) {
      if (!argument(tags[i], b, at, m.args)) return;
    }
  }
  out.push_back(std::move(m));
}

}  // namespace

void element(std::span<const std::uint8_t> bytes, const When& when, std::vector<Message>& out, unsigned depth) {
  static constexpr char kBundle[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kBundle, 8) == 0) return bundle(bytes, when, out, depth);
  if (bytes.empty()) return;
  message(bytes, when, out);
}

std::vector<std::uint8_t> encode(std::string_view address, std::span<const Arg> args) {
  std::vector<std::uint8_t> out;
  const auto text = [&](std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
    // Adds one to four zero bytes, so the text is ended even when its length is a multiple of 4:
    // "/a" gets two, "/abc" gets four.
    out.insert(out.end(), 4 - s.size() % 4, 0);
  };
  text(address);
  std::string tags = ",";
  // An `Other` argument adds no tag here and no data in the second loop, which keeps tags and data
  // in step.
  for (const Arg& a : args) {
    if (std::holds_alternative<std::int32_t>(a)) tags += 'i';
    if (std::holds_alternative<float>(a)) tags += 'f';
    if (std::holds_alternative<std::string>(a)) tags += 's';
  }
  text(tags);
  for (const Arg& a : args) {
    if (const auto* i = std::get_if<std::int32_t>(&a)) put32(out, static_cast<std::uint32_t>(*i));
    if (const auto* f = std::get_if<float>(&a)) put32(out, std::bit_cast<std::uint32_t>(*f));
    if (const auto* s = std::get_if<std::string>(&a)) text(*s);
  }
  return out;
}

}  // namespace tessaline::osc
