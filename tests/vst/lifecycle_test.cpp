// What an instance leaves behind: the application ticks from the host's run loop when the host
// gives one and from a thread of the plug-in's own otherwise; terminate, ModuleExit and dlclose
// leave no thread of ours; two instances share nothing; a module entered again after its exit
// plays as it did the first time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;

std::size_t named(const std::vector<std::string>& names, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::ranges::count_if(names, [&](const std::string& n) { return n.starts_with(prefix); }));
}

// The layers' worker threads this machine gets: one fewer than its processors, at most three.
std::size_t layer_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return n <= 1 ? 0 : std::min<std::size_t>(n - 1, 3);
}

bool module_mapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string name = bundle_file().filename().string();
  for (std::string line; std::getline(maps, line);)
    if (line.find(name) != std::string::npos) return true;
  return false;
}

struct LayeredRender {
  Rendered sound;
  std::size_t layer_threads = 0;  // seen while the instance played
};

// An instance of `module` with the default sound in all four slots plays a few notes at 48 kHz
// and is terminated and released.
LayeredRender play_four_layers(Module& module) {
  LayeredRender out;
  Instance p(module);
  EXPECT_EQ(p.setup(48000), vst::kResultOk);
  EXPECT_EQ(p.component->setActive(1), vst::kResultOk);
  nlohmann::json doc = nlohmann::json::parse(p.state());
  nlohmann::json layers = nlohmann::json::array();
  for (const char* slot : {"A", "B", "C", "D"}) {
    nlohmann::json layer = doc["layers"][0];
    layer["slot"] = slot;
    layers.push_back(layer);
  }
  doc["layers"] = layers;
  EXPECT_EQ(p.load(doc.dump()), vst::kResultOk);
  EXPECT_EQ(nlohmann::json::parse(p.state())["layers"].size(), 4u);
  Events notes;
  notes.note_on(0, 60, 0.8f);
  notes.note_on(300, 64, 0.6f);
  notes.note_on(700, 67, 0.9f);
  notes.note_off(900, 64);
  out.sound = p.play(30, &notes);
  out.layer_threads = named(thread_names(), "tl layer");
  p.close();
  return out;
}

// A host closes the module (terminate, release, ModuleExit, dlclose) and opens it again: whether
// the system unloaded the file in between or another handle of the host kept it loaded, the
// second opening plays the same notes alike, with the layers' threads running again, and nothing
// of ours runs once the last handle is gone.
TEST(Lifecycle, AModuleOpenedAgainAfterItsExitPlaysAsTheFirstTimeWithItsLayerThreads) {
  struct Case {
    const char* what;
    bool kept_loaded;
  };
  for (const Case c : {Case{"closed in between", false}, Case{"kept loaded by another handle", true}}) {
    SCOPED_TRACE(c.what);
    const auto before = thread_names();
    void* pin = c.kept_loaded ? dlopen(bundle_file().c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    ASSERT_EQ(pin != nullptr, c.kept_loaded) << dlerror();
    LayeredRender first, second;
    {
      Module module;
      ASSERT_TRUE(module) << module.error;
      first = play_four_layers(module);
      EXPECT_TRUE(module.close());
    }
    EXPECT_EQ(named(thread_names(), "tl layer"), 0u) << "ModuleExit ends the layers' threads";
    {
      Module module;
      ASSERT_TRUE(module) << module.error;
      second = play_four_layers(module);
      EXPECT_TRUE(module.close());
    }
    if (pin) dlclose(pin);
    EXPECT_EQ(first.layer_threads, layer_workers());
    EXPECT_EQ(second.layer_threads, layer_workers()) << "ModuleEntry starts the layers' threads again";
    ASSERT_EQ(first.sound.left.size(), second.sound.left.size());
    ASSERT_GT(peak(first.sound.left), 1e-3f) << "the notes sound";
    float worst = 0.0f;
    for (std::size_t i = 0; i < first.sound.left.size(); ++i) {
      worst = std::max(worst, std::abs(first.sound.left[i] - second.sound.left[i]));
      worst = std::max(worst, std::abs(first.sound.right[i] - second.sound.right[i]));
    }
    EXPECT_LT(worst, 1e-6f) << "the second opening plays as the first";
    EXPECT_EQ(thread_names().size(), before.size()) << "threads left: " << testing::PrintToString(thread_names());
  }
  EXPECT_FALSE(module_mapped()) << "dlclose unloads the module: nothing of it pins it to a host thread";
}

// Each dlopen of a host enters the module once more; its threads end with the last exit.
TEST(Lifecycle, NestedEntriesKeepTheLayerThreadsUntilTheLastExit) {
  const auto before = thread_names();
  {
    Module outer;
    ASSERT_TRUE(outer) << outer.error;
    {
      Module inner;
      ASSERT_TRUE(inner) << inner.error;
      ASSERT_EQ(inner.handle(), outer.handle()) << "one module, entered twice";
      (void)play_four_layers(inner);
      EXPECT_TRUE(inner.close());
    }
    const LayeredRender after_inner = play_four_layers(outer);
    EXPECT_EQ(after_inner.layer_threads, layer_workers()) << "an exit with an entry left keeps the threads";
    EXPECT_GT(peak(after_inner.sound.left), 1e-3f);
    EXPECT_TRUE(outer.close());
  }
  EXPECT_EQ(named(thread_names(), "tl layer"), 0u);
  EXPECT_EQ(thread_names().size(), before.size()) << "threads left: " << testing::PrintToString(thread_names());
}

TEST(Lifecycle, WithoutARunLoopATickThreadRunsUntilTerminate) {
  const auto before = thread_names();
  {
    Module module;
    ASSERT_TRUE(module) << module.error;
    Instance p(module);
    ASSERT_EQ(p.component->setActive(1), vst::kResultOk);
    EXPECT_EQ(named(thread_names(), "tl plug-in tick"), 1u);
    p.close();
    EXPECT_EQ(named(thread_names(), "tl plug-in tick"), 0u) << "joined in terminate";
    EXPECT_TRUE(module.close());
  }
  const auto after = thread_names();
  EXPECT_EQ(after.size(), before.size()) << "threads left: " << testing::PrintToString(after);
}

TEST(Lifecycle, AHostsRunLoopTicksTheApplicationAndIsLetGo) {
  const auto before = thread_names();
  {
    Module module;
    ASSERT_TRUE(module) << module.error;
    RunLoop loop;
    HostApp host(&loop);
    Instance p(module, &host);
    ASSERT_EQ(p.component->setActive(1), vst::kResultOk);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.periods[0], 15u);
    EXPECT_EQ(named(thread_names(), "tl plug-in tick"), 0u);
    for (int i = 0; i < 5; ++i) loop.fire();
    EXPECT_EQ(p.component->setActive(1), vst::kResultOk);
    EXPECT_EQ(loop.timers.size(), 1u) << "one timer, however often activated";
    p.close();
    EXPECT_TRUE(loop.timers.empty()) << "unregistered in terminate";
    EXPECT_EQ(loop.refs.load(), 1) << "and its reference let go";
    EXPECT_TRUE(module.close());
  }
  EXPECT_EQ(thread_names().size(), before.size()) << testing::PrintToString(thread_names());
}

TEST(Lifecycle, TwoCopiesOfTheModuleAndTwoInstancesShareNothing) {
  Module first;
  ASSERT_TRUE(first) << first.error;
  Instance a(first);
  // A second copy of the bundle's file is a second module with state of its own; in a folder of
  // this test's own, so that a run beside this one never loads or overwrites it.
  std::string folder = (std::filesystem::temp_directory_path() / "sorvane-module-copy-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const auto copy = std::filesystem::path(folder) / "Sorvane-copy.so";
  std::filesystem::copy_file(bundle_file(), copy, std::filesystem::copy_options::overwrite_existing);
  void* second = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(second, nullptr) << dlerror();
  ASSERT_NE(second, first.handle());
  auto get = reinterpret_cast<vst::IPluginFactory* (*)()>(dlsym(second, "GetPluginFactory"));
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(dlsym(second, "tessaline_vst_anything"), nullptr);

  nlohmann::json doc = nlohmann::json::parse(a.state());
  doc["volume"] = 5.0;
  ASSERT_EQ(a.load(doc.dump()), vst::kResultOk);
  Instance b(first);
  EXPECT_EQ(nlohmann::json::parse(b.state())["volume"], 0.0) << "a second instance keeps its own state";
  b.close();
  a.close();
  reinterpret_cast<bool (*)()>(dlsym(second, "ModuleExit"))();
  dlclose(second);
  std::filesystem::remove_all(folder);
}

TEST(Lifecycle, TheHostsNameAndUnknownInterfacesItWasAskedFor) {
  Module module;
  ASSERT_TRUE(module) << module.error;
  unknown_iids().clear();
  Instance p(module);
  ASSERT_EQ(p.component->setActive(1), vst::kResultOk);
  // The plug-in asks the host's context for a run loop; this host has none and says so.
  EXPECT_EQ(unknown_iids(), (std::vector<std::string>{iid_text(vst::kIRunLoop.raw())}));
  EXPECT_EQ(p.host.refs.load(), 1) << "the host application's reference is let go after initialize";
}

}  // namespace
