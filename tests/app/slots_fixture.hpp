#pragma once
// The App for the slot, layered preset and comparison tests: builds held at the gate so that
// they stay under way, and the changes the layer mix receives taken as they come.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/app/app_fixture.hpp"

namespace sorvane_test {

using Sent = std::vector<std::string>;

inline Sent operator+(Sent a, const Sent& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SlotsTest : public AppTest {
 protected:
  tessaline::live::App& begin() {
    tessaline::live::App& a = start();
    {
      std::lock_guard g(world->lock);
      world->open = false;
    }
    (void)take_sent();
    return a;
  }
  // Ends this App (its builds let go) for the next case of a table.
  void again() {
    world->open_gate();
    app.reset();
    world = std::make_shared<World>();
  }
  Sent take_sent() {
    std::lock_guard g(world->lock);
    return std::exchange(world->sent, {});
  }
  // The silent marks as push_audible sends them, layers 0 to 4 ('1' silent), then the room.
  static Sent audible(std::string_view silent, const std::string& rooms) {
    Sent s;
    for (std::size_t i = 0; i < 5; ++i) s.push_back("silence " + std::to_string(i) + (silent[i] == '1' ? " on" : " off"));
    s.push_back(rooms);
    return s;
  }
  static bool building(const tessaline::live::App& a, std::size_t layer) {
    return std::ranges::any_of(a.layers().builds(), [&](const tessaline::live::Build& b) { return b.layer == layer; });
  }
  // The current parameters with another variation, to tell sounds apart.
  tessaline::live::Params varied(double variation) const {
    tessaline::live::Params p = app->sound().params();
    EXPECT_TRUE(p.set("variation", variation));
    return p;
  }
};

}  // namespace sorvane_test
