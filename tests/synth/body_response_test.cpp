// The body's frequency response: sizes, the send band, feed shares and early energy, against a
// flat body (a unit impulse) whose responses are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tessaline-core/model/body_response.hpp"

namespace {

using tessaline_core::regulate::BodyResponse;
using tessaline_core::regulate::BodySend;
using tessaline_core::regulate::EarlyRecord;

std::vector<float> impulse(std::size_t n) {
  std::vector<float> x(n, 0.0f);
  x[0] = 1.0f;
  return x;
}

TEST(BodyResponse, SizeFollowsTheLongerResponseWithAFloorOf65536) {
  const auto short_ir = impulse(1000);
  const auto flat = BodyResponse::with_send(short_ir, short_ir, 48000.0, BodySend{});
  EXPECT_EQ(flat.left.size(), 32769u);
  EXPECT_NEAR(flat.bin_hz, 48000.0 / 65536.0, 1e-12);
  const auto long_ir = impulse(100000);
  EXPECT_EQ(BodyResponse::with_send(long_ir, short_ir, 48000.0, BodySend{}).left.size(), 65537u);
}

TEST(BodyResponse, WithoutTheSendTheSpectraArePlainAndBothPowersAgree) {
  std::vector<float> ir(3000);
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<float>(std::exp(-0.002 * i) * std::sin(0.05 * i));
  const auto r = BodyResponse::with_send(ir, impulse(10), 48000.0, BodySend{0, 1, 0, 0, 0, 0, 1, 1});
  for (std::size_t k = 0; k < r.send.size(); k += 997) EXPECT_EQ(r.send[k], std::complex<float>{});
  EXPECT_EQ(r.power, r.rest_power);
  EXPECT_NEAR(std::abs(r.right[1234]), 1.0f, 1e-6f);
  // Bin k of a DFT of the samples.
  std::complex<double> ref;
  for (std::size_t i = 0; i < ir.size(); ++i) ref += double(ir[i]) * std::polar(1.0, -2.0 * M_PI * 500.0 * i / 65536.0);
  EXPECT_NEAR(r.left[500].real(), ref.real(), 1e-4);
  EXPECT_NEAR(r.left[500].imag(), ref.imag(), 1e-4);
}

TEST(BodyResponse, FeedShareKeepsAPartialWithinItsBoostOrComesClosest) {
  const auto ir = impulse(16);
  const auto r = BodyResponse::with_send(ir, ir, 48000.0, BodySend{});
  EXPECT_EQ(r.feed_share(24000.0, 1, 1, 0, 1.2f), 1.0f);
  EXPECT_EQ(r.feed_share(30000.0, 1, 1, 0, 1.2f), 1.0f);
  // A flat body of gain 1 with weights (1, 1, 0): the channels read 1 + s/2 against the expected
  // sqrt(1.25) (direct power 1 plus the body's 0.25), so a boost b allows s up to 2 (b sqrt(1.25) - 1).
  const double edge = 2.0 * (1.01 * std::sqrt(1.25) - 1.0);
  EXPECT_NEAR(r.feed_share(440.0, 1, 1, 0, 1.01f), edge, 1.0 / 32 / 4096 + 1e-6);
  EXPECT_EQ(r.feed_share(440.0, 1, 1, 0, 1.5f), 1.0f);
  // Below 1 no share fits: the grid share nearest to ratio 1, here 8/32 (1 + 0.125 against 1.118).
  EXPECT_EQ(r.feed_share(440.0, 1, 1, 0, 0.5f), 0.25f);
}

TEST(BodyResponse, EarlyEnergyOfDecayingPartialsInClosedForm) {
  const auto ir = impulse(16);
  const auto r = BodyResponse::with_send(ir, ir, 48000.0, BodySend{});
  EXPECT_EQ(r.early_energy({}, 0.5), 0.0);
  // Flat body of gain 1: R_A = w0 + G, R_B = (w1 + i w2) + G with G = (w0 + w1 + i w2) / 4.
  const float w0 = 1.0f, w1 = 0.8f, w2 = 0.3f;
  const std::complex<double> g((w0 + w1) / 4.0, w2 / 4.0);
  const std::complex<double> ra = double(w0) + g, rb = std::complex<double>(w1, w2) + g;
  const std::complex<double> c(0.3, 0.4);
  const double one = 0.5 * (std::norm(c * ra) + std::norm(c * rb)) * 0.5;
  const EarlyRecord a{c.real(), c.imag(), 440.0, 0.0, w1, w2, w0, 1.0f};
  EXPECT_NEAR(r.early_energy(std::vector{a}, 0.5), one, 1e-6 * one);
  // A decay d integrates e^(-2 d t) over the window.
  EarlyRecord decaying = a;
  decaying.decay = 3.0;
  EXPECT_NEAR(r.early_energy(std::vector{decaying}, 0.5), 0.5 * (std::norm(c * ra) + std::norm(c * rb)) *
                                                           (1.0 - std::exp(-3.0)) / 6.0,
              1e-6);
  // 50 Hz apart: no cross term.
  EarlyRecord b = a;
  b.freq = 490.0;
  EXPECT_NEAR(r.early_energy(std::vector{a, b}, 0.5), 2.0 * one, 1e-6 * one);
}

}  // namespace
