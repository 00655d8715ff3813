// A real host: Ardour's VST3 scanner reads the bundle and lists the instrument with its class
// information. It exits 0 whether or not it found anything, so its output is what is read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/processes.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/vst/test_host.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Ardour : public sorvane_test::TempHome {};

TEST_F(Ardour, TheScannerListsSorvaneWithItsClassInformation) {
  if (!fs::exists(kScanner)) GTEST_SKIP() << "no Ardour 7 here";
  // A copy of the bundle whose file is older than the cache the scan writes: a cache entry
  // counts only when it is newer than the module in whole seconds.
  const fs::path bundle = root() / "vst3" / "Sorvane.vst3";
  fs::create_directories(bundle.parent_path());
  fs::copy(SORVANE_VST_BUNDLE, bundle, fs::copy_options::recursive);
  const fs::path module = bundle / "Contents" / "x86_64-linux" / "Sorvane.so";
  fs::last_write_time(module, fs::file_time_type::clock::now() - std::chrono::seconds(10));
  const fs::path log = root() / "scan.log";
  sorvane_test::Child scan({"timeout", "-k", "5", "120", kScanner, "-f", "-v", bundle.string()},
                           {"XDG_CONFIG_HOME=" + (root() / "ardour-config").string(),
                            "XDG_CACHE_HOME=" + (root() / "ardour-cache").string(),
                            "LD_LIBRARY_PATH=/usr/lib/ardour7"},
                           log);
  ASSERT_TRUE(scan.started());
  EXPECT_EQ(scan.wait(), 0);
  const std::string out = read_all(log);
  EXPECT_NE(out.find("Found Plugin: Sorvane"), std::string::npos) << out;
  for (const char* part : {R"(uid="1629CBF515F35446BCB0E6A99B86BEFD")", R"(name="Sorvane")", R"(vendor="Quillmere")",
                           R"(category="Instrument")", R"(version="1.0.0")", R"(sdk-version="VST 3.8.0")",
                           R"(n_inputs="0")", R"(n_outputs="2")", R"(n_midi_inputs="1")"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << " in\n" << out;
  }
  bool cached = false;
  for (const auto& e : fs::recursive_directory_iterator(root() / "ardour-cache"))
    cached = cached || e.path().extension() == ".v3i";
  EXPECT_TRUE(cached) << "the scan's cache entry, which Ardour's sessions read";
}

}  // namespace
