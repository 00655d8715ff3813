#pragma once
// The catch-all at a command's entry: nothing a command throws may end the program with an abort.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>

namespace tessaline::cli {

// run() gives the exit status; anything it throws becomes one "error: " line on `err` naming the
// command (`word`), and status 1. The line is written without allocating, so that it also comes
// out when memory has run out.
template <typename Run>
int guarded(std::string_view word, std::FILE* err, Run&& run) noexcept {
  const auto say = [&](const char* why, const char* what) {
    std::fputs("error: ", err);
    std::fwrite(word.data(), 1, word.size(), err);
    std::fputs(why, err);
    if (what) std::fputs(what, err);
    std::fputs("\n", err);
    std::fflush(err);
    return 1;
  };
  try {
    return run();
  } catch (const std::bad_alloc&) {
    return say(" stopped: out of memory", nullptr);
  } catch (const std::exception& e) {
    return say(" stopped: ", e.what());
  } catch (...) {
    return say(" stopped by an unexpected failure", nullptr);
  }
}

}  // namespace tessaline::cli
