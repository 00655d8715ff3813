// The OSC reader and writer: a table of datagrams with what they read as, bundles and their
// times, and the bytes the writer gives.
#include "tessaline/osc/message.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

namespace osc = tessaline::osc;
using Bytes = std::vector<std::uint8_t>;

// Builders of wire bytes, independent of the writer under test.
Bytes str(std::string_view s) {
  Bytes b(s.begin(), s.end());
  // Adds 1 to 4 zero bytes, so the text is always terminated as well as aligned: "/a" gets 2 and
  // "four" gets 4. The empty string also gets 4, which is how str("") stands for an empty tag
  // string.
  b.insert(b.end(), 4 - s.size() % 4, 0);
  return b;
}
// Most significant byte first. The parameter is unsigned, so negative numbers are passed as their
// two's complement, -1 as 0xFFFFFFFF.
Bytes i32(std::uint32_t v) { return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; }
Bytes i64(std::uint64_t v) {
  Bytes b = i32(static_cast<std::uint32_t>(v >> 32));
  const Bytes lo = i32(static_cast<std::uint32_t>(v));
  b.insert(b.end(), lo.begin(), lo.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes bundle(std::uint64_t tag, std::initializer_list<Bytes> elements) {
  Bytes b = cat({str("#bundle"), i64(tag)});
  // Each element goes in behind its own byte count, which is what the reader steps by. An element
  // may itself be a bundle, so calls nest.
  for (const auto& e : elements) b = cat({b, i32(static_cast<std::uint32_t>(e.size())), e});
  return b;
}

// The 77 is only a mark: a message that keeps the caller's position must bring the same value back
// in `when`.
std::vector<osc::Message> read(const Bytes& b, osc::When when = osc::Now{77}) {
  std::vector<osc::Message> out;
  osc::element(b, when, out);
  return out;
}

using Args = std::vector<osc::Arg>;

TEST(OscRead, MessagesReadAsTheirTagsSay) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool kept;
    Args args;
  };
  const float tenth = static_cast<float>(0.1);
  const Case cases[] = {
      {"address only, no tag string", str("/a"), true, {}},
      {"tag string without its comma", cat({str("/a"), str("ii"), i32(1), i32(2)}), true, {}},
      {"empty tag string", cat({str("/a"), str("")}), true, {}},
      {"tag string without a zero byte", cat({str("/a"), Bytes{',', 'i'}}), true, {}},
      {"int and text", cat({str("/a"), str(",is"), i32(5), str("hey")}), true, {std::int32_t{5}, std::string("hey")}},
      {"an unknown tag drops it whole", cat({str("/a"), str(",iq"), i32(5), i32(6)}), false, {}},
      {"a text without its zero byte drops it whole", cat({str("/a"), str(",is"), i32(5), Bytes{'a', 'b'}}), false, {}},
      {"a number cut short", cat({str("/a"), str(",i"), Bytes{0, 0}}), false, {}},
      {"h above the int range", cat({str("/a"), str(",h"), i64(1ull << 40)}), true, {std::int32_t{2147483647}}},
      {"h below it", cat({str("/a"), str(",h"), i64(static_cast<std::uint64_t>(-(1ll << 40)))}), true,
       {std::int32_t{-2147483647 - 1}}},
      {"d rounded to a float", cat({str("/a"), str(",d"), i64(std::bit_cast<std::uint64_t>(0.1))}), true, {tenth}},
      {"d beyond the float range", cat({str("/a"), str(",d"), i64(std::bit_cast<std::uint64_t>(1e300))}), true,
       {std::numeric_limits<float>::infinity()}},
      {"f", cat({str("/a"), str(",f"), i32(std::bit_cast<std::uint32_t>(-2.5f))}), true, {-2.5f}},
      {"a blob of 5 takes 8 bytes", cat({str("/a"), str(",bi"), i32(5), Bytes(8, 9), i32(3)}), true,
       {osc::Other{}, std::int32_t{3}}},
      {"a negative blob size skips nothing", cat({str("/a"), str(",bi"), i32(0xFFFFFFFF), i32(3)}), true,
       {osc::Other{}, std::int32_t{3}}},
      {"a blob running past the end", cat({str("/a"), str(",b"), i32(100), Bytes(8, 0)}), false, {}},
      {"the other kinds keep their places", cat({str("/a"), str(",cTFNI[]tmr"), i32(0), i64(0), i32(0), i32(0)}), true,
       Args(10, osc::Other{})},
      {"S is a text", cat({str("/a"), str(",S"), str("sym")}), true, {std::string("sym")}},
      {"an address without a slash", str("a/b"), false, {}},
      {"an address without a zero byte", Bytes{'/', 'a', 'b', 'c'}, false, {}},
      {"an address that is not UTF-8", str("/\xff"), false, {}},
      {"a text that is not UTF-8", cat({str("/a"), str(",s"), str("\xc3")}), false, {}},
      {"nothing at all", Bytes{}, false, {}},
  };
  for (const auto& c : cases) {
    const auto got = read(c.bytes);
    // Fatal on a mismatch, since the checks below index got[0].
    ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << c.what;
    if (!c.kept) continue;
    EXPECT_EQ(got[0].address, "/a") << c.what;
    EXPECT_EQ(got[0].args, c.args) << c.what;
    EXPECT_EQ(got[0].when, osc::When(osc::Now{77})) << c.what;
  }
}

TEST(OscRead, BundlesGiveTheirMessagesTheirTimes) {
  const Bytes m = str("/m");
  // Time tag 1 (at once) keeps the caller's position.
  auto got = read(bundle(1, {m}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].when, osc::When(osc::Now{77}));
  // An inner bundle never runs earlier than its container.
  got = read(bundle(5000, {bundle(100, {m}), bundle(9000, {m})}));
  ASSERT_EQ(got.size(), 2u);
  // The inner tag 100 lies before the outer 5000 and is raised to it, while 9000 lies after it and
  // stands.
  EXPECT_EQ(got[0].when, osc::When(osc::At{5000}));
  EXPECT_EQ(got[1].when, osc::When(osc::At{9000}));
  // Exactly 16 bytes: nothing; an element reaching past the end stops the bundle there.
  EXPECT_TRUE(read(cat({str("#bundle"), i64(0)})).empty());
  // The third element claims 64 bytes but only the 4 of "/x" follow. The two whole messages before
  // it must survive.
  Bytes cut = bundle(0, {m, m});
  cut = cat({cut, i32(64), str("/x")});
  EXPECT_EQ(read(cut).size(), 2u);
  // A negative size counts as 0: an empty element, then the next one is read.
  EXPECT_EQ(read(cat({str("#bundle"), i64(0), i32(0xFFFFFFFF), i32(4), str("/m")})).size(), 1u);
}

TEST(OscRead, BundlesDeeperThanSevenLevelsAreSkipped) {
  const auto nest = [](int levels) {
    Bytes b = str("/deep");
    // Wraps from the inside out, so `levels` counts the outermost bundle too: nest(8) is the top
    // one with 7 inside it.
    for (int i = 0; i < levels; ++i) b = bundle(0, {b});
    return b;
  };
  EXPECT_EQ(read(nest(8)).size(), 1u) << "the top bundle and 7 nested";
  EXPECT_TRUE(read(nest(9)).empty()) << "8 nested inside the top one";
}

TEST(OscWrite, MessagesAreWrittenAsTheWireWants) {
  struct Case {
    const char* address;
    Args args;
    Bytes want;
  };
  // The first two rows want the same message, once through the builders and once byte by byte, so
  // that a slip in str() can't hide one in the writer. An Other has no wire form: it is left out
  // of the tag string as well as of the data, which gives ",is" for three arguments. A text of
  // four characters still needs its zero byte and so takes 8 bytes.
  const Case cases[] = {
      {"/tl/pong", {}, cat({str("/tl/pong"), str(",")})},
      {"/tl/pong", {}, Bytes{'/', 't', 'l', '/', 'p', 'o', 'n', 'g', 0, 0, 0, 0, ',', 0, 0, 0}},
      {"/a", {std::int32_t{1}, osc::Other{}, std::string("ab")}, cat({str("/a"), str(",is"), i32(1), str("ab")})},
      {"/f", {0.5f, std::int32_t{-1}}, cat({str("/f"), str(",fi"), i32(0x3F000000), i32(0xFFFFFFFF)})},
      {"/s", {std::string("four")}, cat({str("/s"), str(",s"), Bytes{'f', 'o', 'u', 'r', 0, 0, 0, 0}})},
  };
  for (const auto& c : cases) EXPECT_EQ(osc::encode(c.address, c.args), c.want) << c.address;
}

TEST(OscWrite, WhatIsWrittenReadsBack) {
  // 1.25 is exact in binary, so the float can be compared for equality. The texts cover a two-byte
  // character and the empty string, which must come back as an argument and not vanish.
  const Args args{std::int32_t{-7}, 1.25f, std::string("é and more"), std::string("")};
  const auto got = read(osc::encode("/tl/round", args));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].address, "/tl/round");
  EXPECT_EQ(got[0].args, args);
}

}  // namespace
