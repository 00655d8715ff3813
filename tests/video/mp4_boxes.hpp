#pragma once
// MP4 boxes built by hand for the index tests: a box is its 32-bit size, its type and its body.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace video_test {

using Bytes = std::vector<std::uint8_t>;

inline void put_be(Bytes& b, std::uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes box(std::string_view type, std::initializer_list<Bytes> children = {}) {
  Bytes body;
  for (const Bytes& c : children) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  put_be(b, 8 + body.size(), 4);
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

inline Bytes raw(std::size_t n, std::uint8_t fill = 0) { return Bytes(n, fill); }

// A chunk-offset box: version and flags, the count, then the entries (4 or 8 bytes each).
inline Bytes offsets(std::string_view type, std::initializer_list<std::uint64_t> entries,
                     std::uint32_t count_said = 0xFFFFFFFF) {
  Bytes body = raw(4);
  put_be(body, count_said == 0xFFFFFFFF ? entries.size() : count_said, 4);
  for (std::uint64_t e : entries) put_be(body, e, type == "co64" ? 8 : 4);
  return box(type, {body});
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes track(Bytes table, Bytes extra = {}) {
  return box("trak", {box("tkhd", {raw(84)}), extra, box("mdia", {box("minf", {box("stbl", {table})})})});
}

inline std::uint64_t get_be(const Bytes& b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Where `type` first starts in `b` (its size field), or npos.
inline std::size_t find_box(const Bytes& b, std::string_view type) {
  const std::string s(b.begin(), b.end());
  const auto at = s.find(type);
  return at == std::string::npos ? at : at - 4;
}

}  // namespace video_test
