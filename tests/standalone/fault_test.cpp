// The fault report: a background thread's exception is shown in a box titled "Sorvane stopped"
// naming the place and the message, and only that thread ends; a fault on the window's thread
// ends the program with status 101.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/fault.hpp"
#include "tessaline/standalone/say.hpp"
#include "tests/desktop/desktop_fakes.hpp"

namespace {

using sorvane_test::read_lines;

class FaultTest : public sorvane_test::DesktopFakes {
 protected:
  void SetUp() override {
    DesktopFakes::SetUp();
    ::setenv("DISPLAY", sorvane_test::display_with_no_server().c_str(), 1);
    fake("zenity");
  }
};

TEST_F(FaultTest, ABackgroundThreadsExceptionIsShownAndTheProgramGoesOn) {
  tessaline::windowed();
  bool after = false;
  const int line = __LINE__ + 1;
  std::thread worker(platform::guarded([] { throw std::runtime_error("the engine broke"); }));
  worker.join();
  after = true;  // the window's thread goes on
  EXPECT_TRUE(after);
  ASSERT_TRUE(ran("zenity")) << "no box";
  const auto lines = read_lines(args_of("zenity"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "--title=Sorvane stopped");
  const std::string place = std::string(__FILE__) + ":" + std::to_string(line) + ":";
  EXPECT_TRUE(lines[3].starts_with("--text=" + place)) << lines[3] << " does not name " << place;
  EXPECT_TRUE(lines[3].ends_with(": the engine broke")) << lines[3];
  platform::set_fault_report({});
}

// A throw the compiler cannot see through, out of a function that may not throw.
void raise(const char* what) { throw std::logic_error(what); }
void throws_through_noexcept() noexcept { raise("an invariant broke"); }

// A thread that a terminate ends never unwinds: what it and the report made stays allocated, so
// the leak check leaves that thread's allocations out.
void unchecked_for_leaks() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
}

TEST_F(FaultTest, TerminateOnTheWindowsThreadEndsTheProgramWithStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tessaline::windowed();
        throws_through_noexcept();
      },
      ::testing::ExitedWithCode(101), "Sorvane stopped: .*: an invariant broke");
}

TEST_F(FaultTest, TerminateOnAnotherThreadEndsOnlyThatThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        tessaline::windowed();
        std::thread t([] {
          unchecked_for_leaks();
          throws_through_noexcept();
        });
        t.join();
        std::fprintf(stderr, "the window went on\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "Sorvane stopped: .*: an invariant broke\n(.|\n)*the window went on");
}

}  // namespace
