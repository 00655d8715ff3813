// The index step on files: the index moved in front of the media with its offsets shifted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tessaline/video/mp4.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/video/mp4_boxes.hpp"

namespace {

using namespace video_test;
using tessaline::video::mp4::index_first;

class Mp4Index : public sorvane_test::TempHome {
 protected:
  std::filesystem::path write(const Bytes& b, const char* name = "in.mp4") const {
    const auto p = root() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return p;
  }
  // A file that can't be opened reads as empty, so a missing output shows up as a failed
  // comparison.
  static Bytes read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }
};

// The sizes matter below: ftyp takes 24 bytes and mdat 108, so the media bytes start at 32 and the
// offsets 40, 44 and 60 fall inside them.
const Bytes kFtyp = box("ftyp", {raw(16, 'i')});
const Bytes kMdat = box("mdat", {raw(100, 0xAB)});

TEST_F(Mp4Index, MovesTheIndexBeforeTheMediaAndShiftsItsOffsets) {
  // Two tracks, one for each width of offset table, so both have to be found and shifted in one
  // pass.
  const Bytes moov = box("moov", {track(offsets("stco", {40, 60})), track(offsets("co64", {44}))});
  const Bytes in = join({kFtyp, kMdat, moov});
  const auto src = write(in);
  ASSERT_TRUE(index_first(src, root() / "out.mp4"));
  const Bytes out = read(root() / "out.mp4");
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), kFtyp);
  EXPECT_EQ(find_box(out, "moov"), kFtyp.size());
  // Putting moov in front pushes the media back by moov's length, which is why each offset below
  // grows by exactly that much.
  EXPECT_EQ(find_box(out, "mdat"), kFtyp.size() + moov.size());
  EXPECT_EQ(Bytes(out.end() - static_cast<long>(kMdat.size()), out.end()), kMdat);
  const std::size_t stco = find_box(out, "stco");
  // The first entry lies 16 bytes into the box, after size, type, version with flags, and count.
  EXPECT_EQ(get_be(out, stco + 16, 4), 40 + moov.size());
  EXPECT_EQ(get_be(out, stco + 20, 4), 60 + moov.size());
  EXPECT_EQ(get_be(out, find_box(out, "co64") + 16, 8), 44 + moov.size());
  EXPECT_EQ(read(src), in);  // the source is never changed
}

TEST_F(Mp4Index, AFileWithItsIndexFirstIsCopiedByteForByte) {
  // Offset 500 points past the end of this 292-byte file and still comes out as it was: with the
  // index already in front, nothing has to be shifted.
  const Bytes in = join({kFtyp, box("moov", {track(offsets("stco", {500}))}), box("free"), kMdat});
  ASSERT_TRUE(index_first(write(in), root() / "out.mp4"));
  EXPECT_EQ(read(root() / "out.mp4"), in);
}

TEST_F(Mp4Index, FollowsA64BitBoxSize) {
  // A size field of 1 means that the real size follows the type as 64 bits, which makes the header
  // 16 bytes long. Offset 40 is therefore the first media byte, 24 + 16.
  Bytes big = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
  put_be(big, 16 + 50, 8);
  big.resize(16 + 50, 0x5A);
  const Bytes moov = box("moov", {track(offsets("stco", {40}))});
  ASSERT_TRUE(index_first(write(join({kFtyp, big, moov})), root() / "out.mp4"));
  const Bytes out = read(root() / "out.mp4");
  EXPECT_EQ(find_box(out, "moov"), kFtyp.size());
  EXPECT_EQ(get_be(out, find_box(out, "stco") + 16, 4), 40 + moov.size());
}

TEST_F(Mp4Index, RefusesWhatIsNoSongVideo) {
  Bytes short_header = join({kFtyp, kMdat});
  // Byte 27 is the low byte of mdat's size, right after the 24 bytes of ftyp. 4 is less than the
  // 8-byte header itself.
  short_header[24 + 3] = 4;  // the mdat says it is 4 bytes long
  Bytes past_end = join({kFtyp, kMdat, box("moov", {raw(8, 1)})});
  // The box would run from 24 to 224 in a file of 148 bytes.
  past_end[24 + 3] = 200;
  const struct {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"only ftyp and moov", join({kFtyp, box("moov", {raw(8, 1)})}), "no pictures in the video"},
      {"only ftyp and mdat", join({kFtyp, kMdat}), "no index in the video"},
      {"an empty file", {}, "no index in the video"},
      {"a file of 7 bytes", raw(7, 1), "no index in the video"},
      {"a box of 4 bytes", short_header, "a damaged box"},
      {"a box past the end", past_end, "a damaged box"},
      {"an edit list", join({kFtyp, kMdat, box("moov", {track(offsets("stco", {1}), box("edts"))})}),
       "the video has an edit list"},
      {"an offset past 32 bits", join({kFtyp, kMdat, box("moov", {track(offsets("stco", {0xFFFFFFF0u}))})}),
       "the video is too large for its index"},
  };
  // The 7-byte file is too short for one box header and counts as having no index, not as damaged.
  // In the last case 0xFFFFFFF0 fits in 32 bits until the length of moov is added.
  for (const auto& c : cases) {
    const auto r = index_first(write(c.file), root() / "out.mp4");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(Mp4Index, ReplacesTheDestinationButNeverWritesThroughALink) {
  // Writing through the link would overwrite these four bytes. The link itself has to give way to
  // a regular file, with its target left alone.
  const auto victim = write({'k', 'e', 'e', 'p'}, "victim");
  std::filesystem::create_symlink(victim, root() / "out.mp4");
  ASSERT_TRUE(index_first(write(join({kFtyp, kMdat, box("moov", {track(offsets("stco", {1}))})})), root() / "out.mp4"));
  EXPECT_FALSE(std::filesystem::is_symlink(root() / "out.mp4"));
  EXPECT_EQ(read(victim), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST_F(Mp4Index, AMissingSourceIsTheSystemsError) {
  const auto r = index_first(root() / "gone.mp4", root() / "out.mp4");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

}  // namespace
