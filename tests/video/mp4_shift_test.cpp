// The chunk-offset walk over an index held in memory.
#include <gtest/gtest.h>

#include <optional>

#include "tessaline/video/mp4.hpp"
#include "tests/video/mp4_boxes.hpp"

namespace {

using namespace video_test;
using tessaline::video::mp4::shift::inner;

// One call of inner() and what it should leave behind. An empty expect_first_entries on a
// successful case means more than "no entries": the box must then come back byte for byte the
// same. Cases with an error check the message alone.
struct ShiftCase {
  const char* name;
  Bytes box;
  std::uint64_t shift;
  std::optional<std::string> error;  // none: success
  bool edit_list;
  std::vector<std::uint64_t> expect_first_entries;  // of the first stco/co64, after the walk
};

// Looks for stco first and turns to co64 if there is none, whichever comes first in the box.
// Entries are read up to the end of the box, without consulting its count.
std::vector<std::uint64_t> entries_of(const Bytes& b) {
  std::size_t at = find_box(b, "stco");
  int width = 4;
  if (at == std::string::npos) {
    at = find_box(b, "co64");
    width = 8;
  }
  if (at == std::string::npos) return {};
  const auto size = get_be(b, at, 4);
  std::vector<std::uint64_t> out;
  for (std::size_t p = at + 16; p + static_cast<std::size_t>(width) <= at + size; p += static_cast<std::size_t>(width))
    out.push_back(get_be(b, p, width));
  return out;
}

TEST(Mp4Shift, CaseTable) {
  // Byte 11 is the low byte of the first child's size, after moov's 8-byte header. The free box
  // takes 16 bytes, so 17 passes its parent by one; size 1 is refused here, not followed as a
  // 64-bit size. Three stco entries would need 16 + 12 = 28 bytes, not 24. 4294967280 + 15 is the
  // largest 32-bit value and one more is an error, whereas co64 wraps: the largest 64-bit value
  // plus 2 is 1. Tables under udta or edts keep their offsets.
  const std::vector<ShiftCase> cases = {
      {"shorter than 16 bytes", box("moov", {raw(7)}), 100, std::nullopt, false, {}},
      {"only a header", box("moov"), 100, std::nullopt, false, {}},
      {"stco shifted in the track's tables", box("moov", {track(offsets("stco", {48, 9000}))}), 100, std::nullopt,
       false, {148, 9100}},
      {"shift of 0 still checks and finds edits",
       box("moov", {track(offsets("stco", {48}), box("edts", {box("elst", {raw(8)})}))}), 0, std::nullopt, true, {48}},
      {"child size 0", join({box("moov", {raw(8)}), {}}), 0, "a damaged index", false, {}},
      {"child size 7", [] { Bytes b = box("moov", {box("free", {raw(8)})}); b[11] = 7; return b; }(), 0,
       "a damaged index", false, {}},
      {"child size 1", [] { Bytes b = box("moov", {box("free", {raw(8)})}); b[11] = 1; return b; }(), 0,
       "a damaged index", false, {}},
      {"child past its parent", [] { Bytes b = box("moov", {box("free", {raw(8)})}); b[11] = 17; return b; }(), 0,
       "a damaged index", false, {}},
      {"stco claiming 3 entries in 24 bytes", box("moov", {offsets("stco", {1, 2}, 3)}), 5, "a damaged index", false,
       {}},
      {"stco of 24 bytes with 2 entries", box("moov", {offsets("stco", {1, 2})}), 5, std::nullopt, false, {6, 7}},
      {"stco shorter than 16", box("moov", {box("stco", {raw(4)})}), 5, "a damaged index", false, {}},
      {"stco up to the largest 32-bit value", box("moov", {offsets("stco", {4294967280u})}), 15, std::nullopt, false,
       {4294967295u}},
      {"stco past 32 bits", box("moov", {offsets("stco", {4294967280u})}), 16, "the video is too large for its index",
       false, {}},
      {"co64 without a limit", box("moov", {offsets("co64", {0xFFFFFFFFFFFFFFFFull, 1ull << 40})}), 2, std::nullopt,
       false, {1, (1ull << 40) + 2}},
      {"elst directly in stbl", box("moov", {box("stbl", {box("elst", {raw(8)}), offsets("stco", {1})})}), 1,
       std::nullopt, true, {2}},
      {"nothing inside edts is visited", box("moov", {box("trak", {box("edts", {offsets("stco", {1})})})}), 1,
       std::nullopt, true, {1}},
      {"offsets inside other boxes stay", box("moov", {box("udta", {offsets("stco", {1})})}), 1, std::nullopt, false,
       {1}},
  };
  for (const ShiftCase& c : cases) {
    // inner() changes the bytes in place, so it gets a copy and c.box stays as the reference for
    // the checks below.
    Bytes b = c.box;
    bool edits = false;
    const auto r = inner(b, c.shift, edits);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(edits, c.edit_list) << c.name;
    // Offsets are rewritten at their own width, so the walk must not change the length;
    // index_first relies on moov's size as the shift.
    EXPECT_EQ(b.size(), c.box.size()) << c.name;
    if (!c.expect_first_entries.empty()) EXPECT_EQ(entries_of(b), c.expect_first_entries) << c.name;
    else EXPECT_EQ(b, c.box) << c.name;
  }
}

TEST(Mp4Shift, NeverClearsTheCallersFlag) {
  Bytes b = box("moov", {track(offsets("stco", {1}))});
  // This box has no edit list, so a walk that began by resetting the flag would fail here. It may
  // be set but not cleared, and a caller has to start it at false to learn about one box.
  bool edits = true;
  ASSERT_TRUE(inner(b, 3, edits));
  EXPECT_TRUE(edits);
}

}  // namespace
