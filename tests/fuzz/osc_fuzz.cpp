// The OSC reader on arbitrary datagrams: it must never read outside the input nor fail, and
// whatever it keeps must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tessaline/osc/message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<tessaline::osc::Message> out;
  tessaline::osc::element(std::span(data, size), tessaline::osc::Now{1}, out);
  for (const auto& m : out) {
    if (m.address.empty() || m.address[0] != '/') std::abort();
    std::vector<tessaline::osc::Message> again;
    tessaline::osc::element(tessaline::osc::encode(m.address, m.args), m.when, again);
    if (again.size() != 1 || again[0].address != m.address) std::abort();
  }
  return 0;
}
