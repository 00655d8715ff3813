#include "tessaline/osc/requests.hpp"

#include "tessaline/text/utf8_text.hpp"

namespace tessaline::osc {

namespace {

constexpr std::string_view kCutMark = "…";

// The first `bytes` bytes of `s` or fewer, never ending inside a UTF-8 sequence.
std::string_view first_bytes(std::string_view s, std::size_t bytes) {
  if (bytes >= s.size()) return s;
  while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;
  return s.substr(0, bytes);
}

}  // namespace

std::vector<std::uint8_t> fitted(std::string_view address, std::span<const Arg> args) {
  std::vector<std::uint8_t> bytes = encode(address, args);
  if (bytes.size() <= kDatagramLimit) return bytes;
  std::vector<Arg> cut(args.begin(), args.end());
  while (bytes.size() > kDatagramLimit) {
    std::string* longest = nullptr;
    for (Arg& a : cut) {
      if (auto* s = std::get_if<std::string>(&a); s && (!longest || s->size() > longest->size())) longest = s;
    }
    if (longest == nullptr || longest->size() <= kCutMark.size()) break;  // no text left to cut
    // The excess, the mark and the padding (at most 4) come off the longest text.
    const std::size_t off = bytes.size() - kDatagramLimit + kCutMark.size() + 4;
    const std::size_t keep = longest->size() > off ? longest->size() - off : 0;
    *longest = std::string(first_bytes(*longest, keep)) + std::string(kCutMark);
    bytes = encode(address, cut);
  }
  return bytes;
}

void reply(const ReturnAddress& to, std::string_view address, std::span<const Arg> args) {
  if (!to) return;
  platform::net::send_once(fitted(address, args), *to);
}

void RenderAsk::answer(std::string_view status, std::string_view message) const {
  const Arg args[] = {id, std::string(status), tessaline::text::lossy_utf8(output), std::string(message)};
  reply(to, "/tl/rendered", args);
}

}  // namespace tessaline::osc
