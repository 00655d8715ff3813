#include "tessaline/osc/requests.hpp"

#include "tessaline/text/utf8_text.hpp"

namespace tessaline::osc {

void reply(const ReturnAddress& to, std::string_view address, std::span<const Arg> args) {
  if (!to) return;
  platform::net::send_once(encode(address, args), *to);
}

void RenderAsk::answer(std::string_view status, std::string_view message) const {
  const Arg args[] = {id, std::string(status), tessaline::text::lossy_utf8(output), std::string(message)};
  reply(to, "/tl/rendered", args);
}

}  // namespace tessaline::osc
