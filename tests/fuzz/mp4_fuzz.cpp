// Any bytes as an MP4 index box: the offset walk either refuses them with one of its two texts or
// shifts them, and then the same walk with no shift succeeds and changes nothing. A shift of 0
// never changes a byte. It never reads or writes outside the box (the sanitizers watch that).
#include "tessaline/video/mp4.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_mp4: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessaline::video::mp4::shift::inner;
  if (size < 8) return 0;
  std::uint64_t shift = 0;
  std::memcpy(&shift, data, 8);
  // The box is exactly the rest, so that reads past it land outside the allocation.
  std::vector<std::uint8_t> box(data + 8, data + size), same = box;
  bool edits = false;
  const auto still = inner(same, 0, edits);
  require(same == box, "a shift of 0 changed the box");
  bool edits2 = false;
  const auto moved = inner(box, shift, edits2);
  if (!moved) {
    require(moved.error() == "a damaged index" || moved.error() == "the video is too large for its index",
            "an unknown error text");
    require(still || moved.error() == still.error() || moved.error() == "the video is too large for its index",
            "the shift turned a sound index into a damaged one");
    return 0;
  }
  require(still.has_value(), "a damaged index passed with a shift");
  require(edits == edits2, "the edit-list answer depends on the shift");
  bool edits3 = false;
  std::vector<std::uint8_t> again = box;
  require(inner(again, 0, edits3).has_value() && again == box, "the shifted index no longer walks");
  return 0;
}
