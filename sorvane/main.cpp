// The stand-alone program with its window: everything but the hand-over lives in the
// application library.
#include <span>

#include "tessaline/standalone/gui_main.hpp"

int main(int argc, char** argv) {
  return tessaline::gui_main(std::span<char* const>(argv, static_cast<std::size_t>(argc)), SORVANE_BUILD);
}
