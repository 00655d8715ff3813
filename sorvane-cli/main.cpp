// The command-line program: everything but the hand-over lives in the application library.
#include <span>

#include "tessaline/cli/main.hpp"

int main(int argc, char** argv) {
  return tessaline::cli::main(std::span<char* const>(argv, static_cast<std::size_t>(argc)), SORVANE_BUILD);
}
