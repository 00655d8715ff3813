/*
 * Exercises a disk cache for rendered mode sets: a file of the right size holding only finite
 * samples is taken as the answer, and otherwise the samples are rendered and, where the disk
 * allows, stored. The fixture points the cache at a temporary root and renders one mode set
 * without the cache as the reference. Its tests prepare the disk, ask for the samples, then
 * compare both the answer and what is left on disk. Files hold bare 64-bit samples, so one can be
 * planted by writing out an array. The last test checks the file name against a separate hash.
 */
#include "tessaline-core/dsp/body_cache.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "tessaline-core/dsp/body_response.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using tessaline_core::dsp::body_modes;
using tessaline_core::dsp::modal_ir;
using tessaline_core::dsp::modal_ir_cache_name;
using tessaline_core::dsp::modal_ir_cached;
using tessaline_core::model::Partial;

// At 8 bytes a sample a complete file is 24000 bytes, the size the planted files below are
// measured against.
constexpr std::size_t kLength = 3000;
constexpr double kRate = 48000.0;

// Compares bytes, not values, so +0 and -0 differ. The sizes are compared first, which keeps
// memcmp within both buffers.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void write_samples(const fs::path& file, const std::vector<double>& samples) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 8));
}

// A missing file reads as no samples and so fails the comparison with a full set. Leftover bytes
// short of a whole sample are dropped, so file length is checked separately where it matters.
std::vector<double> read_samples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> out(bytes.size() / 8);
  std::memcpy(out.data(), bytes.data(), out.size() * 8);
  return out;
}

// lstat looks at a link itself, not its target. The mask drops the file type but keeps the setuid,
// setgid and sticky bits, so an expected 0700 rules those out too.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class ModalCache : public sorvane_test::TempHome {
 protected:
  // The base must set up its temporary home first. The reference comes from modal_ir directly, so
  // it does not depend on the state of the cache.
  void SetUp() override {
    TempHome::SetUp();
    modes_ = body_modes(40, 0.5, 0.5, 0.5, 1234);
    fresh_ = modal_ir(modes_, kLength, kRate);
  }
  fs::path folder() const { return root() / "cache" / "sorvane" / "tessaline_ir_cache"; }
  // Uses the cache's own naming function, so planted files lie where the cache will look. That the
  // name itself is right is left to the ModalCacheName test.
  fs::path file() const { return folder() / modal_ir_cache_name(modes_, kLength, kRate); }
  std::vector<double> cached() const { return modal_ir_cached(modes_, kLength, kRate); }

  std::vector<Partial> modes_;
  std::vector<double> fresh_;
};

TEST_F(ModalCache, MissRendersAndLeavesOnePrivateFile) {
  EXPECT_TRUE(same_bits(cached(), fresh_));
  EXPECT_EQ(mode_of(root() / "cache" / "sorvane"), 0700u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(fs::file_size(file()), kLength * 8);
  EXPECT_TRUE(same_bits(read_samples(file()), fresh_));
  // No temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// Six threads meet an empty cache at once and may all render and write. Whoever finishes last, the
// file must be whole and alone in its folder.
TEST_F(ModalCache, ThreadsWritingTheSameSetLeaveOneWholeFile) {
  std::vector<std::vector<double>> results(6);
  {
    // Each thread fills its own slot, so no lock is needed. The jthreads join as this block
    // closes, and only then are the results and the file read.
    std::vector<std::jthread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = cached(); });
  }
  for (const auto& r : results) EXPECT_TRUE(same_bits(r, fresh_));
  EXPECT_TRUE(same_bits(read_samples(file()), fresh_));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(ModalCache, ValidFileIsTheAnswer) {
  ASSERT_TRUE(same_bits(cached(), fresh_));
  // These samples differ from the rendered ones, so getting them back proves the file was read and
  // not rendered over. It also shows that contents of the right size and finite values are not
  // checked against the modes.
  const std::vector<double> planted(kLength, 0.25);
  write_samples(file(), planted);
  EXPECT_TRUE(same_bits(cached(), planted));
}

TEST_F(ModalCache, DamagedOrPlantedFileIsRenderedAnewAndReplaced) {
  const fs::path outside = root() / "outside.bin";
  const std::vector<double> lure(kLength, 0.5);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and get both paths
    // and the samples as arguments.
    void (*plant)(const fs::path& file, const fs::path& outside, const std::vector<double>& lure);
  };
  const Case cases[] = {
      {"one sample short",
       [](const fs::path& f, const fs::path&, const std::vector<double>& l) {
         // 2999 samples are 23992 bytes, so the size alone gives this file away, as it does for
         // the longer one below.
         write_samples(f, std::vector<double>(l.begin(), l.end() - 1));
       }},
      {"one sample long",
       [](const fs::path& f, const fs::path&, const std::vector<double>& l) {
         auto longer = l;
         longer.push_back(0.5);
         write_samples(f, longer);
       }},
      {"a NaN inside",
       [](const fs::path& f, const fs::path&, const std::vector<double>& l) {
         auto bad = l;
         // The bad value lies well inside, so a check of the first and last samples would miss it.
         bad[1700] = std::numeric_limits<double>::quiet_NaN();
         write_samples(f, bad);
       }},
      {"an infinity at the end",
       [](const fs::path& f, const fs::path&, const std::vector<double>& l) {
         auto bad = l;
         bad.back() = -std::numeric_limits<double>::infinity();
         write_samples(f, bad);
       }},
      {"a link to a valid file elsewhere",
       [](const fs::path& f, const fs::path& o, const std::vector<double>& l) {
         write_samples(o, l);
         // The target has the right size and finite values, so the link itself is the only ground
         // for turning it down.
         fs::create_symlink(o, f);
       }},
      {"a fifo", [](const fs::path& f, const fs::path&, const std::vector<double>&) {
         // Opening a fifo for reading normally blocks until a writer comes, and none does here.
         // The cache has to get past it without waiting, or the test hangs.
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty cache, and the outside file goes too, so that its existence
    // later marks the link case.
    fs::remove_all(root() / "cache");
    fs::remove(outside);
    fs::create_directories(folder());
    c.plant(file(), outside, lure);
    EXPECT_TRUE(same_bits(cached(), fresh_));
    // symlink_status does not follow links, so a link left in place would fail here even with a
    // regular file behind it.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    EXPECT_TRUE(same_bits(read_samples(file()), fresh_));
    // Only the link case writes this file. Its samples must be unchanged, which shows that the
    // link was replaced and not written through.
    if (fs::exists(outside)) {
      EXPECT_TRUE(same_bits(read_samples(outside), lure)) << "link target changed";
    }
    EXPECT_TRUE(same_bits(cached(), fresh_));
  }
}

// A folder in the file's place can be neither read as samples nor replaced by a file. The one
// entry counted is that folder, so a failed store leaves no temporary file beside it.
TEST_F(ModalCache, FolderInTheFileNameStillGivesTheSamples) {
  fs::create_directories(file());
  EXPECT_TRUE(same_bits(cached(), fresh_));
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(ModalCache, LinkedOrSharedProgramFolder) {
  // A link in place of the program's folder is refused: a valid file behind it is never read.
  const fs::path elsewhere = root() / "elsewhere";
  // The tree behind the link is complete, down to a valid file under the expected name, so a cache
  // that followed the link would return the lure.
  fs::create_directories(elsewhere / "tessaline_ir_cache");
  const std::vector<double> lure(kLength, 0.5);
  write_samples(elsewhere / "tessaline_ir_cache" / file().filename(), lure);
  fs::create_directories(root() / "cache");
  fs::create_directory_symlink(elsewhere, root() / "cache" / "sorvane");
  EXPECT_TRUE(same_bits(cached(), fresh_));
  EXPECT_TRUE(same_bits(read_samples(elsewhere / "tessaline_ir_cache" / file().filename()), lure));
  // Still one entry: nothing was written through the link either.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere / "tessaline_ir_cache"), fs::directory_iterator()), 1);

  // A folder others may write to is made private before use.
  fs::remove(root() / "cache" / "sorvane");
  fs::create_directories(folder());
  // Permissions are set explicitly because the umask limits what create_directories gives. Both
  // levels are opened, so both must be tightened.
  fs::permissions(root() / "cache" / "sorvane", fs::perms::all);
  fs::permissions(folder(), fs::perms::all);
  EXPECT_TRUE(same_bits(cached(), fresh_));
  EXPECT_EQ(mode_of(root() / "cache" / "sorvane"), 0700u);
  EXPECT_EQ(mode_of(folder()), 0700u);
}

TEST_F(ModalCache, HomeCacheWhenXdgCacheHomeIsUnsetOrRelative) {
  // The cast gives both list elements the type const char*, without which the loop's list type
  // could not be deduced.
  for (const char* value : {static_cast<const char*>(nullptr), "relative/cache"}) {
    SCOPED_TRACE(value ? value : "unset");
    // Removed each round, so the second value has to create the folder again and cannot pass on
    // the first one's file.
    fs::remove_all(root() / "home" / ".cache");
    if (value) ::setenv("XDG_CACHE_HOME", value, 1);
    else ::unsetenv("XDG_CACHE_HOME");
    EXPECT_TRUE(same_bits(cached(), fresh_));
    const fs::path home_file = root() / "home" / ".cache" / "sorvane" / "tessaline_ir_cache" / file().filename();
    EXPECT_TRUE(same_bits(read_samples(home_file), fresh_));
    EXPECT_EQ(mode_of(root() / "home" / ".cache"), 0700u);
  }
  // A relative value must be ignored, not resolved against the working directory, which is where
  // this looks.
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(ModalCache, NoCacheVariableTouchesNoFile) {
  ::setenv("TESSALINE_NO_CACHE", "", 1);  // any value, even an empty one
  EXPECT_TRUE(same_bits(cached(), fresh_));
  // Not even the folders may be made, so the variable has to be looked at before any path is
  // prepared.
  EXPECT_FALSE(fs::exists(root() / "cache"));
  EXPECT_FALSE(fs::exists(root() / "home" / ".cache"));
}

TEST_F(ModalCache, UnwritableCacheStillGivesTheSamples) {
  // A cache folder below a regular file cannot be made.
  std::ofstream(root() / "plain").put('x');
  ::setenv("XDG_CACHE_HOME", (root() / "plain" / "cache").c_str(), 1);
  EXPECT_TRUE(same_bits(cached(), fresh_));

  // A file size limit makes the write fail half-way: no file, no temporary left behind.
  ::setenv("XDG_CACHE_HOME", (root() / "cache").c_str(), 1);
  // The limit lives only inside the lambda, so the checks that follow run without it. 4096 bytes
  // hold 512 of the 3000 samples, so the write starts and then fails.
  const auto samples = [&] {
    sorvane_test::FileSizeLimit limit(4096);
    return cached();
  }();
  EXPECT_TRUE(same_bits(samples, fresh_));
  // The folder exists and is empty, so the failure came at the write and not earlier.
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 0);
}

// Reference FNV-1a over the documented key bytes.
std::string reference_name(const std::vector<Partial>& modes, std::uint64_t length, double rate) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  auto add = [&](std::uint64_t v) {
    // Bytes are taken lowest first by shifting, so the name does not depend on the machine's byte
    // order. The XOR comes before the multiplication, which is what sets FNV-1a apart from FNV-1.
    for (int b = 0; b < 8; ++b) {
      h ^= (v >> (8 * b)) & 0xFF;
      h *= 0x100000001b3ULL;
    }
  };
  add(length);
  add(std::bit_cast<std::uint64_t>(rate));
  for (const Partial& m : modes) {
    // The order of the fields is part of the key, and damp is left out of it.
    for (double v : {m.freq, m.amp, m.decay, m.phase}) add(std::bit_cast<std::uint64_t>(v));
  }
  // 16 hex digits and the closing zero. The leading zeros in the format keep the name's length
  // fixed for small hashes.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return std::string(text) + ".bin";
}

TEST(ModalCacheName, HashOfLengthRateAndRenderedModeValues) {
  const std::vector<Partial> modes = {{.freq = 100.0, .amp = 1.0, .decay = 2.0, .damp = 0.0, .phase = 0.5},
                                      {.freq = 250.0, .amp = 0.5, .decay = 4.0, .damp = 0.0, .phase = -1.0}};
  const std::string name = modal_ir_cache_name(modes, 4800, 48000.0);
  EXPECT_EQ(name, reference_name(modes, 4800, 48000.0));
  EXPECT_EQ(name.size(), 20u);
  // An empty set still has a name, the hash of 16 zero bytes from the length and the rate.
  EXPECT_EQ(modal_ir_cache_name({}, 0, 0.0), reference_name({}, 0, 0.0));

  // Edits a fresh copy each time, so each name differs from the base by one change only.
  auto changed = [&](auto edit) {
    auto other = modes;
    edit(other);
    return modal_ir_cache_name(other, 4800, 48000.0);
  };
  EXPECT_NE(changed([](auto& m) { m[1].phase = -1.0000001; }), name);
  // Keyed by bit pattern: a phase of -0 is another file than +0.
  EXPECT_NE(changed([](auto& m) { m[0].phase = 0.0; }), changed([](auto& m) { m[0].phase = -0.0; }));
  // Sets that differ only in damp share one file, so damp must have no effect on the rendered
  // samples.
  EXPECT_EQ(changed([](auto& m) { m[0].damp = 7.0; }), name);
  EXPECT_NE(modal_ir_cache_name(modes, 4801, 48000.0), name);
  EXPECT_NE(modal_ir_cache_name(modes, 4800, 44100.0), name);
}

}  // namespace
