// The room-response cache: the same samples as synthesis, cold or warm; private files; damaged,
// planted and linked files rebuilt; concurrent writers; keyed on every field and the build.
#include "tessaline-core/dsp/reverb_cache.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include <sys/stat.h>

#include "platform/build_id.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
namespace dsp = tessaline_core::dsp;

constexpr double kRate = 8000.0;  // short responses keep the sanitizer runs cheap

// Flattens either kind of response set into a list, two for a pair and four for a named room, so
// that the comparison below can also tell the kinds apart by count.
std::vector<std::vector<float>> responses(const dsp::Irs& irs) {
  if (const auto* pair = std::get_if<dsp::IrPair>(&irs)) return {pair->left, pair->right};
  const auto& r = std::get<dsp::IrFour>(irs).responses;
  return {r.begin(), r.end()};
}

bool same_bits(const dsp::Irs& a, const dsp::Irs& b) {
  const auto ra = responses(a), rb = responses(b);
  if (ra.size() != rb.size()) return false;
  for (std::size_t i = 0; i < ra.size(); ++i) {
    // Lengths are compared first, since memcmp reads as many bytes as the first response has; 4 is
    // the size of a float.
    if (ra[i].size() != rb[i].size() || std::memcmp(ra[i].data(), rb[i].data(), ra[i].size() * 4) != 0) return false;
  }
  return true;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a mismatch with the
// expected bytes.
std::vector<char> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_bytes(const fs::path& p, const std::vector<char>& b) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next lookup.
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
}

// lstat looks at a link itself and not at its target. The mask keeps the permission and special
// bits and drops the file type.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class RoomCache : public sorvane_test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Cache names are keyed on the build, so without an id there is no file to look for. A skip in
    // SetUp also keeps the test body from running.
    if (!platform::build_id()) GTEST_SKIP() << "this program has no build id";
  }
  // A named room (four responses) and the generic pair.
  static dsp::ReverbSpec room() { return {0.3, 0.4, 0.2, 0.005, 0.5, 3}; }
  // The fields are amount, decay, size, predelay, brightness and character; character 0 is the
  // generic one.
  static dsp::ReverbSpec generic() { return {0.3, 0.3, 0.2, 0.0, 0.5, 0}; }
  fs::path folder() const { return root() / "cache" / "sorvane" / "room_responses"; }
  // Rate and seed must be those used by cached() and fresh(), or this names another file.
  fs::path file(const dsp::ReverbSpec& s = room()) const { return folder() / *dsp::reverb_cache_name(s, kRate, 9); }
  static dsp::Irs cached(const dsp::ReverbSpec& s = room()) { return dsp::cached_irs(s, kRate, 9); }
  static dsp::Irs fresh(const dsp::ReverbSpec& s = room()) { return dsp::synthesise_irs(s, kRate, 9); }
  // Counts every entry in the folder, so a temporary file left behind raises the number.
  std::size_t files() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator())); }
};

TEST_F(RoomCache, ColdAndWarmGiveTheSynthesisedSamplesFromOnePrivateFile) {
  for (const auto& spec : {room(), generic()}) {
    SCOPED_TRACE(spec.character);
    const dsp::Irs made = fresh(spec);
    EXPECT_TRUE(same_bits(cached(spec), made));  // cold: synthesised and written
    ASSERT_TRUE(fs::is_regular_file(file(spec)));
    EXPECT_EQ(mode_of(file(spec)), 0600u);
    EXPECT_TRUE(same_bits(cached(spec), made));  // warm: read back
  }
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(root() / "cache" / "sorvane"), 0700u);
  // One file for each of the two specs.
  EXPECT_EQ(files(), 2u);  // no temporary left
}

TEST_F(RoomCache, DamagedPlantedOrLinkedFileIsSynthesisedAnewAndReplaced) {
  ASSERT_TRUE(same_bits(cached(), fresh()));
  const std::vector<char> good = read_bytes(file());
  const fs::path outside = root() / "outside.irs";
  // Takes the bytes by value, so `good` stays intact for the later comparisons.
  const auto nan_at = [](std::vector<char> b, std::size_t at) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(b.data() + at, &nan, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<char> bytes;  // written in place of the file, unless a link or a fifo
    bool link = false, fifo = false;
  };
  std::vector<char> other_magic = good;
  other_magic[0] = 'X';
  std::vector<char> two_for_four = good;
  two_for_four[8] = 2;  // the header says a pair: the size no longer matches
  // The offset of the NaN is rounded down to a multiple of 4, so it replaces one whole float: for
  // 1002 bytes, 501 becomes 500.
  const Case cases[] = {
      {"cut short", std::vector<char>(good.begin(), good.end() - 4)},
      {"one sample long", [&] { auto b = good; b.insert(b.end(), 4, 0); return b; }()},
      {"a NaN inside", nan_at(good, good.size() / 2 / 4 * 4)},
      {"an infinity at the end", [&] {
         auto b = good;
         const float inf = -std::numeric_limits<float>::infinity();
         std::memcpy(b.data() + b.size() - 4, &inf, 4);
         return b;
       }()},
      {"another file's magic", other_magic},
      {"a header that does not fit", two_for_four},
      {"empty", {}},
      {"a link to a whole file elsewhere", good, true},
      {"a fifo", {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old entry must go first: symlink and mkfifo fail if the name exists, and writing through
    // a leftover link would change its target.
    fs::remove(file());
    fs::remove(outside);
    if (c.link) {
      write_bytes(outside, c.bytes);
      fs::create_symlink(outside, file());
    } else if (c.fifo) {
      // Opening a fifo for reading normally waits for a writer, and none comes here, so a lookup
      // that simply opened it would hang.
      ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    } else {
      write_bytes(file(), c.bytes);
    }
    EXPECT_TRUE(same_bits(cached(), fresh()));
    // symlink_status does not follow links; plain status would accept a link to a regular file and
    // miss that it was never replaced.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    // The rebuilt file must equal the first one byte for byte, so the header and samples may hold
    // nothing that varies between runs.
    EXPECT_EQ(read_bytes(file()), good);
    if (c.link) {
      EXPECT_EQ(read_bytes(outside), c.bytes) << "link target changed";
    }
  }
  EXPECT_EQ(files(), 1u);
}

TEST_F(RoomCache, ConcurrentWritersLeaveOneWholeFile) {
  const dsp::Irs made = fresh();
  // Sized before the threads start, so the references they hold stay valid and each thread writes
  // only its own element.
  std::vector<dsp::Irs> results(6);
  {
    // The inner scope ends with the jthread destructors, which join; only then are the results
    // read.
    std::vector<std::jthread> threads;
    for (auto& r : results) threads.emplace_back([&r] { r = cached(); });
  }
  for (const auto& r : results) EXPECT_TRUE(same_bits(r, made));
  EXPECT_EQ(files(), 1u);
  EXPECT_TRUE(same_bits(cached(), made));
}

TEST_F(RoomCache, UnwritableOrSwitchedOffCacheStillGivesTheSamples) {
  const dsp::Irs made = fresh();
  {
    sorvane_test::FileSizeLimit limit(4096);  // the write fails half-way
    EXPECT_TRUE(same_bits(cached(), made));
  }
  // A write that fails part-way must leave neither a short file nor a temporary one.
  EXPECT_EQ(files(), 0u);
  // Removing the folder first means that its presence afterwards could only come from the call
  // below.
  fs::remove_all(root() / "cache");
  ::setenv("TESSALINE_NO_CACHE", "", 1);
  EXPECT_TRUE(same_bits(cached(), made));
  EXPECT_FALSE(fs::exists(root() / "cache"));
}

TEST(RoomCacheName, KeyedOnEveryFieldOfTheResponseButTheAmount) {
  if (!platform::build_id()) GTEST_SKIP() << "this program has no build id";
  const dsp::ReverbSpec base{0.3, 2.3, 0.85, 0.022, 0.45, 15};
  const auto name = dsp::reverb_cache_name(base, 48000.0, 1);
  ASSERT_TRUE(name);
  // Sixteen characters of key and the four of ".irs".
  EXPECT_EQ(name->size(), 20u);
  EXPECT_EQ(name->substr(16), ".irs");
  // Edits a copy of the base spec, so each check below differs from `name` in one input only.
  auto with = [&](auto edit, double fs = 48000.0, std::uint64_t seed = 1) {
    auto s = base;
    edit(s);
    return *dsp::reverb_cache_name(s, fs, seed);
  };
  const auto same = [](dsp::ReverbSpec&) {};
  EXPECT_EQ(with([](auto& s) { s.amount = 0.9; }), *name);  // the wet level is the room's, not the response's
  // The change is so small that a key made from six printed decimals would miss it: both would
  // read 2.300000.
  EXPECT_NE(with([](auto& s) { s.decay = 2.3000001; }), *name);
  EXPECT_NE(with([](auto& s) { s.size = 0.86; }), *name);
  // 0.0 and -0.0 compare equal but differ in their bits, and they must give different names, so
  // the key follows the stored bits and not numeric equality.
  EXPECT_NE(with([](auto& s) { s.predelay = 0.0; }), with([](auto& s) { s.predelay = -0.0; }));
  EXPECT_NE(with([](auto& s) { s.brightness = 0.5; }), *name);
  EXPECT_NE(with([](auto& s) { s.character = 14; }), *name);
  EXPECT_NE(with(same, 44100.0), *name);
  EXPECT_NE(with(same, 48000.0, 2), *name);
}

}  // namespace
