// Preset files read into layers: plain and layered files, the layer fields and their limits,
// the shared room, and the messages for files that cannot be read.
#include "tessaline/presets/preset_layers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tessaline/presets/preset_json.hpp"

namespace {

using tessaline::LayerPreset;
using tessaline::preset_layers;
using tessaline_core::params::Params;

// An unknown built-in name makes value() throw, so a misspelt name fails the test instead of
// comparing with some other sound.
Params engine(const char* name) { return tessaline_core::params::preset(name).value(); }

// A refused text is recorded as a failure with its message and comes back as an empty
// PresetLayers. The test goes on from there, so callers check the number of layers, or use at(),
// before they index.
tessaline::PresetLayers read(const std::string& text, const char* base = "default") {
  auto r = preset_layers(text, "test.json", base);
  EXPECT_TRUE(r) << r.error();
  return r.value_or(tessaline::PresetLayers{});
}

// A text that is accepted yields the marker "(no error)", so a missing refusal shows up as a plain
// text mismatch.
std::string error_of(const std::string& text) {
  auto r = preset_layers(text, "test.json", "default");
  return r ? std::string("(no error)") : r.error();
}

TEST(PresetLayers, APlainFileIsOneLayerWithTheRoom) {
  // The unknown member in the second text is ignored because a known one stands beside it.
  for (const char* text : {R"({"params": {"gain": 1}})", R"({"params": {"gain": 1}, "zzz": []})"}) {
    const auto r = read(text);
    ASSERT_EQ(r.layers.size(), 1u) << text;
    EXPECT_FALSE(r.layered);
    const LayerPreset& l = r.layers[0];
    // The whole document goes through the single-preset reader with the same base, so both readers
    // must agree on a plain file.
    EXPECT_EQ(l.params, tessaline::preset_from_json(nlohmann::json::parse(text), "default").value());
    EXPECT_EQ(l.params.get("gain"), 1);
    EXPECT_EQ(l.slot, 0u);
    EXPECT_EQ(l.level, 0.0f);
    EXPECT_EQ(l.delay, 0.0f);
    // One bit per MIDI channel, channel 1 in bit 0: all sixteen are on when the file names none.
    EXPECT_EQ(l.channels, 0xFFFF);
    EXPECT_EQ(l.octave, 0);
    EXPECT_TRUE(l.room_layer);
  }
  // An empty object is accepted and gives the base unchanged, while an object with only foreign
  // members is refused.
  EXPECT_EQ(read("{}", "upright").layers.at(0).params, engine("upright")) << "nothing in it: the base";
}

TEST(PresetLayers, SlotsComeFromLettersElsePositions) {
  struct Case {
    const char* layers;
    std::vector<std::size_t> slots;
  };
  // The capital letters A to D give slots 0 to 3 wherever the layer stands, and two layers may
  // share a slot. Anything else falls back to the layer's position, capped at 3: "E" at position 1
  // gives 1, "b" at position 2 gives 2, and the number 1 at position 4 gives 3.
  const Case cases[] = {
      {R"([{"slot": "B"}, {"slot": "B"}])", {1, 1}},
      {R"([{"level": 0}, {"level": 0}, {"level": 0}, {"level": 0}, {"level": 0}, {"level": 0}])",
       {0, 1, 2, 3, 3, 3}},
      {R"([{"slot": "D"}, {"slot": "C"}, {"slot": "A"}])", {3, 2, 0}},
      {R"([{"level": 0}, {"slot": "E"}, {"slot": "b"}, {"slot": "AB"}, {"slot": 1}, {"slot": ""}])",
       {0, 1, 2, 3, 3, 3}},
      {R"([{"params": {}}, {"base": "default"}, {"slot": "A"}])", {0, 1, 0}},
  };
  for (const auto& c : cases) {
    const auto r = read(std::string(R"({"layers": )") + c.layers + "}");
    EXPECT_TRUE(r.layered);
    std::vector<std::size_t> slots;
    for (const auto& l : r.layers) slots.push_back(l.slot);
    EXPECT_EQ(slots, c.slots) << c.layers;
  }
}

TEST(PresetLayers, LayerFieldsAreClampedNeverRefused) {
  struct Case {
    const char* layer;
    std::uint16_t channels;
    float level;
    std::int8_t octave;
    float delay;
  };
  // Channel n sets bit n - 1, so [3, 3, 10] gives 0x0004 | 0x0200 = 0x0204. Entries outside 1 to
  // 16 or not written as integers (2.0) are dropped, and if nothing is left all channels stay on.
  // Level is held to -40..12, delay to 0..250 and octave to -3..3. Octave 18446744073709551615
  // must clamp to 3, where a cast to a signed type would make it -1. The 23-digit octave fits no
  // 64-bit integer, is parsed as floating point and counts as 0, just as 1.0 does.
  const Case cases[] = {
      {R"({"channels": [1, 16, 17, 0, -2, 2.0]})", 0x8001, 0, 0, 0},
      {R"({"channels": []})", 0xFFFF, 0, 0, 0},
      {R"({"channels": [17, "1"]})", 0xFFFF, 0, 0, 0},
      {R"({"channels": 5})", 0xFFFF, 0, 0, 0},
      {R"({"channels": [3, 3, 10]})", 0x0204, 0, 0, 0},
      {R"({"octave": -7, "level": 99, "delay": -5})", 0xFFFF, 12, -3, 0},
      {R"({"octave": 1.0, "level": null, "delay": 300})", 0xFFFF, 0, 0, 250},
      {R"({"octave": 2, "level": -3.5, "delay": 12.5})", 0xFFFF, -3.5f, 2, 12.5f},
      {R"({"octave": 18446744073709551615, "level": -1e300})", 0xFFFF, -40, 3, 0},
      {R"({"octave": -9223372036854775808, "level": 1e300})", 0xFFFF, 12, -3, 0},
      {R"({"octave": 99999999999999999999999})", 0xFFFF, 0, 0, 0},
      {R"({"octave": null, "delay": null})", 0xFFFF, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto r = read(std::string(R"({"layers": [)") + c.layer + "]}");
    ASSERT_EQ(r.layers.size(), 1u);
    const auto& l = r.layers[0];
    EXPECT_EQ(l.channels, c.channels) << c.layer;
    // Exact comparison works because each expected level and delay can be held exactly in a float.
    EXPECT_EQ(l.level, c.level) << c.layer;
    EXPECT_EQ(l.octave, c.octave) << c.layer;
    EXPECT_EQ(l.delay, c.delay) << c.layer;
  }
}

TEST(PresetLayers, TheRoomGoesToTheFirstLayerOfTheNamedSlot) {
  struct Case {
    const char* file;
    std::size_t room;
  };
  // The letter is matched against the slots the layers ended up with, given or by position: five
  // unlettered layers get 0, 1, 2, 3, 3, so "D" picks index 3. An unmatched or unusable name falls
  // back to the first layer in the file, even when that one sits in slot C.
  const Case cases[] = {
      {R"({"room": "B", "layers": [{"level": 0}, {"slot": "B"}, {"slot": "B"}]})", 1},
      {R"({"room": "C", "layers": [{"level": 0}, {"level": 0}]})", 0},
      {R"({"room": "D", "layers": [{"level": 0}, {"level": 0}, {"level": 0}, {"level": 0}, {"level": 0}]})", 3},
      {R"({"room": "b", "layers": [{"level": 0}, {"level": 0}]})", 0},
      {R"({"room": 1, "layers": [{"level": 0}, {"level": 0}]})", 0},
      {R"({"layers": [{"slot": "C"}, {"level": 0}]})", 0},
  };
  for (const auto& c : cases) {
    const auto r = read(c.file);
    for (std::size_t i = 0; i < r.layers.size(); ++i)
      EXPECT_EQ(r.layers[i].room_layer, i == c.room) << c.file << " layer " << i;
  }
}

TEST(PresetLayers, EachLayerIsItsOwnPreset) {
  const auto r = read(R"({"base": "satin", "params": {"zzz": 1},
      "layers": [{"base": "upright", "params": {"gain": 2}}, {"slot": "C"}]})",
                      "warm_grand");
  ASSERT_EQ(r.layers.size(), 2u);
  Params first = engine("upright");
  // The expected layer is its own base with its own params laid over it.
  ASSERT_TRUE(first.set("gain", 2));
  EXPECT_EQ(r.layers[0].params, first);
  EXPECT_EQ(r.layers[1].params, engine("warm_grand"));  // the top level's base is not read
}

// Another program's JSON, or a damaged preset, would otherwise open as the base sound.
TEST(PresetLayers, WhatIsNoPresetIsRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Layers are counted from 1 in messages. A 'layers' member of the wrong type is an error even
  // beside valid params; it does not fall back to a plain file. A wrong type for level, delay or
  // octave is refused, though null is taken as the default.
  const Case cases[] = {
      {"[1, 2, 3]", "test.json: a preset is a JSON object, not a list"},
      {"null", "test.json: a preset is a JSON object, not null"},
      {"0", "test.json: a preset is a JSON object, not a number"},
      {R"("text")", "test.json: a preset is a JSON object, not a text"},
      {"true", "test.json: a preset is a JSON object, not true or false"},
      {R"({"params": [1, 2, 3]})", "preset file: 'params' must be an object"},
      {R"({"preset": {"params": {"gain": 1}}})", "test.json: none of its members is a preset's"},
      {R"({"params": {"gain": 1}, "layers": {}})", "test.json: 'layers' must be a list"},
      {R"({"layers": "x"})", "test.json: 'layers' must be a list"},
      {R"({"layers": [{}]})", "test.json: layer 1 holds nothing of a layer"},
      {R"({"layers": [{"slot": "A"}, 7]})", "test.json: layer 2 holds nothing of a layer"},
      {R"({"layers": [{"zzz": 1}]})", "test.json: layer 1 holds nothing of a layer"},
      {R"({"layers": [{"level": "loud"}]})", "test.json: layer 1: 'level' must be a number"},
      {R"({"layers": [{"params": {}, "delay": true}]})", "test.json: layer 1: 'delay' must be a number"},
      {R"({"layers": [{"params": {}, "octave": "1"}]})", "test.json: layer 1: 'octave' must be a number"},
      {R"({"layers": [{"params": [1]}]})", "preset file: 'params' must be an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(PresetLayers, Errors) {
  EXPECT_EQ(error_of(R"({"layers": []})"), "test.json: no layers in it");
  // One bad layer fails the whole file, even after a good one.
  EXPECT_EQ(error_of(R"({"layers": [{"level": 0}, {"params": {"gain": 99}}]})"),
            "parameter 'gain' = 99 out of range [-40, 12]");
  EXPECT_EQ(error_of(R"({"layers": [{"base": "grand"}]})"),
            "unknown preset 'grand' (see `sorvane-cli presets`)");
  EXPECT_EQ(error_of(R"({"base": "grand"})"), "unknown preset 'grand' (see `sorvane-cli presets`)");

  struct Parse {
    std::string text;
    std::string ends;
  };
  const Parse cases[] = {
      {"{\n \"a\": tru\n}", " at line 2 column 10"},
      {"", " at line 1 column 1"},
      {"[1,", " at line 1 column 4"},
      {"{} x", " at line 1 column 4"},
      {"{\"a\": \"\xff\"}", " at line 1 column 8"},
      {R"({"params": {"gain": 1e999}})", "number overflow parsing '1e999' at line 1 column 21"},
      {"{\"name\": \"1e999\",\r\n \"gain\": -1e999}", "number overflow parsing '-1e999' at line 2 column 10"},
  };
  for (const auto& c : cases) {
    const auto e = error_of(c.text);
    // Only the start and end are compared, as the middle is the JSON library's wording; its
    // exception tag must not reach the user.
    EXPECT_TRUE(e.starts_with("invalid test.json: ")) << e;
    EXPECT_TRUE(e.ends_with(c.ends)) << e;
    EXPECT_EQ(e.find("json.exception"), std::string::npos) << e;
  }
}

TEST(PresetLayers, DeepNestingIsNeitherCopiedNorRecursedInto) {
  // With 200000 levels, code that calls itself once per level could overflow the stack, so type
  // checks have to refuse or skip the value without walking it.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(error_of(deep), "test.json: a preset is a JSON object, not a list");
  EXPECT_EQ(error_of(R"({"params": {"gain": )" + deep + "}}"), "preset file: 'gain' must be a number");
  EXPECT_EQ(error_of(R"({"curves": {"strike": )" + deep + "}}"),
            "preset file: the curve of 'strike' must be 8 numbers");
  // A description alone makes an entry count as a layer, and its value is ignored whatever its
  // type.
  EXPECT_EQ(read(R"({"layers": [{"description": )" + deep + "}]}").layers.size(), 1u);
}

class PresetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to be a writable array, since mkdtemp replaces the X characters in place with a
    // unique suffix.
    char name[] = "/tmp/presets-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const char* file, const std::string& text) {
    const auto p = dir_ / file;
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // test loads it; binary mode keeps the bytes as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(PresetFiles, LoadReadsTheFileAndNamesItInMessages) {
  const auto good = write("good.json", R"({"layers": [{"params": {"gain": 3}}, {"slot": "C"}]})");
  const auto r = tessaline::load_preset_layers(good, "default");
  ASSERT_TRUE(r) << r.error();
  // Loading from disk must give the same layers as parsing the same text directly.
  EXPECT_EQ(*r, read(R"({"layers": [{"params": {"gain": 3}}, {"slot": "C"}]})"));

  const auto bad = write("bad.json", "{\"params\": }");
  EXPECT_TRUE(tessaline::load_preset_layers(bad, "default")
                  .error()
                  .starts_with("invalid preset file " + bad.string() + ": "));
  const auto empty = write("empty.json", R"({"layers": []})");
  EXPECT_EQ(tessaline::load_preset_layers(empty, "default").error(),
            "preset file " + empty.string() + ": no layers in it");
  EXPECT_EQ(tessaline::load_preset_layers(dir_ / "missing.json", "default").error(),
            "cannot read preset file " + (dir_ / "missing.json").string() + ": No such file or directory");
  // On Linux a directory can be opened for reading and only the read fails, so errors from both
  // steps have to be reported.
  EXPECT_EQ(tessaline::load_preset_layers(dir_, "default").error(),
            "cannot read preset file " + dir_.string() + ": Is a directory");
  // A path that goes through a regular file gives a different system error from a missing file.
  EXPECT_EQ(tessaline::load_preset_layers(good / "below", "default").error(),
            "cannot read preset file " + (good / "below").string() + ": Not a directory");
}

}  // namespace
