#include "tessaline/live/osc_listener.hpp"

#include <utility>

#include "tessaline/osc/server.hpp"

namespace tessaline::live {

namespace {

constexpr auto kOscRetry = std::chrono::seconds(1);

}  // namespace

OscListener::OscListener() = default;
OscListener::~OscListener() = default;

void OscListener::take(std::unique_ptr<osc::OscIn> server) {
  // The running one lets go of its port before the new one is kept.
  server_.reset();
  server_ = std::move(server);
  retry_at_.reset();
}

void OscListener::start_failed(Instant now) { retry_at_ = now + kOscRetry; }

void OscListener::stop() {
  server_.reset();
  retry_at_.reset();
}

}  // namespace tessaline::live
