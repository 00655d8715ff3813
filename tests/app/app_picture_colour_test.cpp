// The window program's OSC server answers the companion's "/tl/picture_color" through the video
// module, on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/udp.hpp"
#include "tessaline/osc/message.hpp"
#include "tessaline/video_module/loader.hpp"
#include "tests/app/app_fixture.hpp"
#include "tests/support/picture_colour_cases.hpp"

namespace sorvane_test {
namespace {

namespace osc = tessaline::osc;

// The expected answers come from calling the module's function directly, through
// picture_colour_cases. The same paths then go over UDP to the App's server, and each reply must
// carry exactly the arguments the direct call gave.
TEST_F(AppTest, TheWindowsOscServerAnswersPictureColoursThroughTheModule) {
  const auto picture = root() / "backdrop.png";
  // The rectangle spans x 40 to 63 over the full height, so 24 of the 64 columns are blue and the
  // other 40 stay orange. The single quotes keep the shell from taking the # of a colour as the
  // start of a comment.
  ASSERT_EQ(std::system(("convert -size 64x48 xc:'#e67814' -fill '#143cc8' -draw 'rectangle 40,0 63,47' '" +
                         picture.string() + "'").c_str()),
            0);
  const auto cases = picture_colour_cases(tessaline::video_module::picture_colour, picture, root() / "gone.png");
  ASSERT_EQ(cases.size(), 2u) << "the module reads the picture and refuses the missing one";

  // The App's own listener, on a port of the system's choice.
  auto services = fake_services(world);
  // Drops the port it is given and passes 0 to the real listener, so the test can't collide with a
  // port in use. The port actually bound has to be read back from the server, as the send below
  // does.
  services.osc_listen = [real = tessaline::live::live_services().osc_listen](const tessaline::player::Player& p,
                                                                             std::uint16_t) { return real(p, 0); };
  tessaline::live::AppConfig args;
  args.home = root() / "home";
  auto made = tessaline::live::App::create(std::move(args), std::move(services));
  ASSERT_TRUE(made) << made.error();
  app = std::move(*made);
  ASSERT_TRUE(app->osc_listener().server()) << app->status();
  auto socket = platform::net::UdpSocket::bind_loopback(0);
  ASSERT_TRUE(socket);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    ASSERT_TRUE(socket->send_to(osc::encode("/tl/picture_color", std::vector<osc::Arg>{c.path.string()}),
                                {platform::net::kLoopback, app->osc_listener().server()->port()}));
    // Larger than the biggest UDP payload, so a reply can't be cut short by the buffer.
    std::vector<std::uint8_t> buffer(65536);
    platform::net::Address from;
    std::optional<std::size_t> n;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ticks the App between short receives, so whatever part of the work is done in a tick goes on
    // while the test waits. The deadline is real time.
    while (!n && std::chrono::steady_clock::now() < deadline) {
      app->tick();
      if (auto got = socket->receive_within(buffer, from, 20)) n = *got;
    }
    ASSERT_TRUE(n) << "no answer within 20 s";
    std::vector<osc::Message> got;
    // Decodes just the n bytes received; the rest of the buffer is still zeros.
    osc::element(std::span(buffer.data(), *n), osc::Now{}, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].address, "/tl/picture_color");
    EXPECT_EQ(got[0].args, c.answer);
  }
}

}  // namespace
}  // namespace sorvane_test
