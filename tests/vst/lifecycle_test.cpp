// What an instance leaves behind: the application ticks from the host's run loop when the host
// gives one and from a thread of the plug-in's own otherwise; terminate, ModuleExit and dlclose
// leave no thread of ours; two instances share nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/vst/instance.hpp"

namespace {

using namespace sorvane_test::vsthost;

std::size_t named(const std::vector<std::string>& names, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::ranges::count_if(names, [&](const std::string& n) { return n.starts_with(prefix); }));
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
  // A second copy of the bundle's file is a second module with state of its own.
  const auto copy = std::filesystem::temp_directory_path() / "Sorvane-copy.so";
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
  std::filesystem::remove(copy);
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
