/*
 * Converts text between UTF-8 and the fixed fields of VST3 records, hashes a text to 64 bits,
 * finds the home folder and words a line about the host. The copying functions cut what does not
 * fit and still end with a zero, so a caller passes the whole size of the field. The home folder
 * is looked for in the bundle first, then in the environment, then in the user's folder. Nothing
 * is kept between calls.
 */
#include "tessaline-vst/support.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tessaline-vst/plugin.hpp"
#include "tessaline/files/folders.hpp"

namespace tessaline_vst {

void copy_utf16(std::string_view text, vst::char16* out, std::size_t size) {
  // Size 0 leaves no room even for the zero, and size - 1 would wrap round to the largest size_t.
  if (size == 0) return;
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // With size 4 and two letters before an emoji, u has 4 units and n starts at 3; unit 2 is a lead
  // half, so n drops to 2 and the zero goes to out[2].
  std::size_t n = std::min(static_cast<std::size_t>(u.length()), size - 1);
  // Not the lead half of a pair without its trail.
  if (n > 0 && n < static_cast<std::size_t>(u.length()) && U16_IS_LEAD(u.charAt(static_cast<std::int32_t>(n - 1)))) --n;
  for (std::size_t i = 0; i < n; ++i) out[i] = u.charAt(static_cast<std::int32_t>(i));
  out[n] = 0;
}

void copy_bytes(std::string_view text, char* out, std::size_t size) {
  if (size == 0) return;
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The bound comes first in the loop's test, so a full field without a zero is not read past its
// end. Null gives an empty string.
std::string from_utf16(const vst::char16* text, std::size_t most) {
  if (!text) return {};
  std::size_t n = 0;
  while (n < most && text[n] != 0) ++n;
  const icu::UnicodeString u(text, static_cast<std::int32_t>(n));
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
                v3 = 0x7465646279746573ull;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // One round for each message word is the 1 in SipHash-1-3; the three closing rounds are in
  // told_of.
  void word(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

// SipHash-1-3, both key halves 0 (so the key words leave the initial constants as they are).
std::uint64_t told_of(std::string_view text) noexcept {
  std::string bytes(text);
  // The mark is hashed as part of the message and counts in its length: a text of 10 bytes makes
  // 11, one whole word and 3 left over.
  bytes.push_back(static_cast<char>(0xFF));
  SipState s;
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Built from the highest byte down, so the first byte ends up lowest whatever the machine's
    // byte order.
    for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
    s.word(m);
  }
  // The length modulo 256 takes the top byte. At most 7 bytes are left over, shifted by 48 at
  // most, so they cannot touch it.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  for (std::size_t k = 0; whole + k < bytes.size(); ++k)
    last |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[whole + k])) << (8 * k);
  s.word(last);
  s.v2 ^= 0xFF;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

namespace {

// The folder home.txt in the bundle's Resources names, when it is a directory (not a link).
std::optional<std::filesystem::path> bundle_home() {
  Dl_info info{};
  // The function's own address leads to the shared object it was loaded from, not to the host's
  // executable.
  if (dladdr(reinterpret_cast<void*>(&bundle_home), &info) == 0 || !info.dli_fname) return std::nullopt;
  const std::string file = info.dli_fname;
  if (file.empty() || file.size() > 1023) return std::nullopt;
  const std::filesystem::path contents = std::filesystem::path(file).parent_path().parent_path();
  std::ifstream in(contents / "Resources" / "home.txt", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && blank(static_cast<unsigned char>(s[start]))) ++start;
  s.erase(0, start);
  if (s.empty()) return std::nullopt;
  std::error_code ec;
  // Does not follow a link, and reports failure through ec instead of throwing.
  const auto st = std::filesystem::symlink_status(s, ec);
  if (ec || st.type() != std::filesystem::file_type::directory) return std::nullopt;
  return std::filesystem::path(s);
}

}  // namespace

std::filesystem::path home_folder() {
  if (auto bundle = bundle_home()) return *bundle;
  if (const char* env = std::getenv("TESSALINE_HOME")) return std::filesystem::path(env);
  return tessaline::user_folder();
}

std::string host_said(const std::string& host, std::uint32_t rate, std::int32_t largest_block) {
  std::string out = host.empty() ? "a host that did not give its name" : host;
  out += ", " + std::to_string(rate) + " Hz";
  // A largest block of 0 is left out of the text.
  if (largest_block != 0) out += ", largest block " + std::to_string(largest_block);
  return out;
}

}  // namespace tessaline_vst
