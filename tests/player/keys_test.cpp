// The key display: messages apply when heard, a reset clears, a lost message starts clean.
#include "tessaline/player/keys.hpp"

#include <gtest/gtest.h>

namespace {

namespace pl = tessaline::player;

// A message is a time, a code and a value. Codes such as 60 are keys, 200 is pedal 0 and 211 is
// layer 1, whose hit is kept as the time it happened. At 250 the message for 300 is still waiting.
TEST(Keys, MessagesApplyOnlyOnceTheirTimeIsHeard) {
  pl::Keys keys;
  keys.send({100, 60, 1});
  keys.send({200, 200, 90});
  keys.send({300, 211, 1});
  EXPECT_FALSE(keys.at(99).held.test(60));
  auto h = keys.at(250);
  EXPECT_TRUE(h.held.test(60));
  EXPECT_EQ(h.pedals[0], 90);
  EXPECT_FALSE(h.layer_hits[1].has_value());
  EXPECT_EQ(keys.at(300).layer_hits[1], std::optional<std::uint64_t>(300));
}

// Code 255 is the reset. It clears pedal 2, set by code 202, as well as the held key.
TEST(Keys, AResetBeforeNowLeavesNoKeyDown) {
  pl::Keys keys;
  keys.send({10, 60, 1});
  keys.send({20, 202, 5});
  keys.send({30, 255, 0});
  const auto h = keys.at(40);
  EXPECT_EQ(h.held.count(), 0u);
  EXPECT_EQ(h.pedals[2], 0);
}

// One message more than the capacity is sent with no look in between, so one is lost. Time 5 is
// before every message, so only the loss can have cleared key 60.
TEST(Keys, ALostMessageMakesTheNextLookStartClean) {
  pl::Keys keys;
  keys.send({10, 60, 1});
  EXPECT_TRUE(keys.at(10).held.test(60));
  for (std::size_t i = 0; i < pl::Keys::kCapacity + 1; ++i) keys.send({20, 61, 1});
  const auto h = keys.at(5);
  EXPECT_FALSE(h.held.test(60)) << "no stuck key after a loss";
}

// KEYS_OFF is shared by the whole process; left on, it would silence the sends of later tests.
TEST(Keys, NothingIsSentWhileKeysAreOff) {
  pl::Keys keys;
  pl::KEYS_OFF = true;
  keys.send({0, 60, 1});
  pl::KEYS_OFF = false;
  EXPECT_FALSE(keys.at(10).held.test(60));
}

}  // namespace
