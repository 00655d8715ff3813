// The video box's choices file: every valid member read, every other one at its default, only the
// readable colour records kept; writing merges with the file, keeping a newer version, members
// this version does not know and colour records it cannot read, and replacing only the pictures
// changed since the choices were read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "tessaline/video_ask/choices.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace video_ask = tessaline::video_ask;
using nlohmann::json;
using tessaline::video_ask::ThemeName;

// Takes text that must be well-formed JSON: json::parse throws on anything else, before
// Choices::read is reached.
video_ask::Choices read(const char* text) { return video_ask::Choices::read(json::parse(text)); }

TEST(ChoicesRead, EachValidMemberTakenEachInvalidOneAtItsDefault) {
  EXPECT_EQ(read("{}"), video_ask::Choices{});
  EXPECT_EQ(read(R"({"theme": "Warm"})").theme, ThemeName::Warm);
  // One bad member does not spoil its neighbours. "Blue" names no theme, 3 is no string and "yes"
  // is no boolean, so those three fall back to Ondra, empty and true, while bar and landscape are
  // taken as written.
  const auto mixed = read(R"({"theme": "Blue", "bar": false, "second": 3, "tag": "yes", "landscape": true})");
  EXPECT_EQ(mixed.theme, ThemeName::Ondra);
  EXPECT_FALSE(mixed.bar);
  EXPECT_TRUE(mixed.tag);
  EXPECT_EQ(mixed.second, "");
  EXPECT_TRUE(mixed.landscape);
  // A fraction form or a negative number falls back to 1, which is also the default, so only the 7
  // below shows a stored version being taken.
  EXPECT_EQ(read(R"({"version": 1.0})").version, 1u);
  EXPECT_EQ(read(R"({"version": -2})").version, 1u);
  EXPECT_EQ(read(R"({"version": 7})").version, 7u);
  // A theme may also come as an object whose single key is the name and whose value is null.
  EXPECT_EQ(read(R"({"theme": {"Light": null}})").theme, ThemeName::Light);
  EXPECT_EQ(read(R"({"picture": "/p.png", "note": {"way": "Picker", "colour": [1, 2, 3]}})").note,
            (video_ask::NoteColour{video_ask::Way::Picker, {1, 2, 3}}));
  // A note may also come as an array, in the order way, then colour.
  EXPECT_EQ(read(R"({"note": ["Eyedropper", [4, 5, 6]]})").note, (video_ask::NoteColour{video_ask::Way::Eyedropper, {4, 5, 6}}));
  EXPECT_EQ(read(R"({"note": null})").note, std::nullopt);
  EXPECT_EQ(read(R"({"note": {"way": "Picker"}})").note, std::nullopt);
  // 256 does not fit a colour channel. The whole note is dropped, not clamped as a position is.
  EXPECT_EQ(read(R"({"note": {"way": "Picker", "colour": [1, 2, 256]}})").note, std::nullopt);
  EXPECT_EQ(read(R"({"unknown": [1, 2], "second": "Ana"})").second, "Ana");
}

TEST(ChoicesRead, ColourRecordsPositionsRoundedAndClampedUnreadableOnesLeftOut) {
  struct Case {
    const char* record;
    std::optional<std::int64_t> tall;  // none: the record is not read
  };
  // Positions run from 0 to 1000. Rounding takes halves upwards: 12.5 gives 13, where rounding to
  // even would give 12. A position that is absent, null or not a number costs only itself and
  // becomes 500, but a missing or unknown way, a colour of two channels or a bare string loses the
  // whole record. In the array form the third element is the tall position.
  const Case cases[] = {
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": 1200})", 1000},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": 1234.4})", 1000},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": -5})", 0},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": 499.5})", 500},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": 499.4})", 499},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": 12.5})", 13},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": "middle"})", 500},
      {R"({"way": "Theme", "colour": [0, 0, 0], "position_tall": null, "other": 1})", 500},
      {R"({"way": "Theme", "colour": [0, 0, 0]})", 500},
      {R"(["Picker", [9, 9, 9], 42])", 42},
      {R"({"colour": [0, 0, 0]})", std::nullopt},
      {R"({"way": "Theme", "colour": [0, 0]})", std::nullopt},
      {R"({"way": "Brush", "colour": [0, 0, 0]})", std::nullopt},
      {R"("Theme")", std::nullopt},
  };
  for (const auto& c : cases) {
    // The nested braces make an object with one key, because the library turns a list of pairs
    // that start with a string into an object.
    const auto got = video_ask::Choices::read(json{{"colours", {{"/p.jpg", json::parse(c.record)}}}});
    const auto it = got.colours.find("/p.jpg");
    // A refused record has to be absent from the map, not present with default values.
    if (!c.tall) {
      EXPECT_EQ(it, got.colours.end()) << c.record;
      continue;
    }
    ASSERT_NE(it, got.colours.end()) << c.record;
    EXPECT_EQ(it->second.position_tall, *c.tall) << c.record;
    // No case gives a wide position, and the array form stops after the tall one, so 500 shows
    // that the two are filled in separately.
    EXPECT_EQ(it->second.position_wide, 500) << c.record;
  }
  // Two keys differing in case are two pictures.
  const auto two = read(R"({"colours": {"/a.jpg": ["Theme", [0,0,0]], "/A.jpg": ["Theme", [1,1,1]]}})");
  EXPECT_EQ(two.colours.size(), 2u);
}

TEST(ChoicesRead, WrittenAndReadBackTheStoredMembersComeBack) {
  // The values set here differ from the defaults, so a member lost in writing or reading would
  // show up in the comparison at the end.
  video_ask::Choices c;
  c.version = 3;
  c.second = "Ana \"M\"";
  c.theme = ThemeName::Light;
  c.card = false;
  c.picture = "/pictures/sea.png";
  c.note = video_ask::NoteColour{video_ask::Way::Eyedropper, {10, 20, 30}};
  c.colours["/pictures/sea.png"] = video_ask::Kept{video_ask::Way::Eyedropper, {10, 20, 30}, 100, 900};
  c.position_tall = 100;
  c.changed_pictures.insert("/pictures/sea.png");
  auto back = video_ask::Choices::read(*c.to_json());
  // The current positions and the set of changed pictures are working state and are not stored at
  // the top level. They come back as defaults and are copied over below, so that the final
  // comparison covers the stored members alone.
  EXPECT_EQ(back.position_tall, 500);
  EXPECT_TRUE(back.changed_pictures.empty());
  back.position_tall = c.position_tall;
  back.changed_pictures = c.changed_pictures;
  EXPECT_EQ(back, c);
  // The byte FF cannot occur in UTF-8, and JSON text has to be UTF-8, so to_json returns an error
  // in place of a value.
  c.picture = std::filesystem::path(std::string("/bad\xFF.png"));
  EXPECT_EQ(c.to_json().error(), "path contains invalid UTF-8 characters");
}

TEST(ChoicesKeep, TheWrittenFormSortedPrettyAndWithoutAFinalLineBreak) {
  // Without an old file to merge with, the text is compared byte for byte, so adding or renaming a
  // stored member means changing this string too.
  EXPECT_EQ(*video_ask::kept_text(video_ask::Choices{}, std::nullopt),
            "{\n  \"bar\": true,\n  \"card\": true,\n  \"colours\": {},\n  \"landscape\": false,\n  \"note\": null,\n"
            "  \"picture\": null,\n  \"second\": \"\",\n  \"tag\": true,\n  \"theme\": \"Ondra\",\n  \"version\": 1\n}");
}

TEST(ChoicesKeep, NewerVersionsUnknownMembersAndUnreadableRecordsSurviveOnlyChangedPicturesAreReplaced) {
  const json old = json::parse(R"({
    "version": 7, "future": {"x": 1}, "theme": "Warm",
    "colours": {
      "/kept-by-another-run.jpg": {"way": "Picker", "colour": [1, 1, 1], "position_tall": 10, "position_wide": 20},
      "/unreadable.jpg": {"colour": [2, 2, 2], "brush": true},
      "/changed.jpg": {"way": "Theme", "colour": [3, 3, 3]}
    }})");
  // The record without a way is already missing from c.colours here, so it can reach the written
  // text only through old.
  video_ask::Choices c = video_ask::Choices::read(old);
  c.theme = ThemeName::Light;
  c.picture = "/changed.jpg";
  c.note = video_ask::NoteColour{video_ask::Way::Picker, {200, 0, 0}};
  c.position_tall = 700;
  // Files the current note and both positions under c.picture, so it has to come after the
  // assignments above. The wide position was not set, hence the 500 expected below.
  c.keep_for_picture();
  c.colours.erase("/kept-by-another-run.jpg");  // not changed here: the file's record stays
  const json written = json::parse(*video_ask::kept_text(c, old));
  EXPECT_EQ(written["version"], 7);
  EXPECT_EQ(written["future"], old["future"]);
  EXPECT_EQ(written["theme"], "Light");
  EXPECT_EQ(written["colours"]["/unreadable.jpg"], old["colours"]["/unreadable.jpg"]);
  EXPECT_EQ(written["colours"]["/kept-by-another-run.jpg"], old["colours"]["/kept-by-another-run.jpg"]);
  EXPECT_EQ(written["colours"]["/changed.jpg"],
            json::parse(R"({"way": "Picker", "colour": [200, 0, 0], "position_tall": 700, "position_wide": 500})"));
  // An old version is kept only if it is a positive whole number. Zero, a negative, a fraction or
  // a string gives way to the 1 of the default choices.
  for (const char* version : {"0", "-3", "1.5", "\"7\""}) {
    const json o = json::parse(std::string("{\"version\": ") + version + "}");
    EXPECT_EQ(json::parse(*video_ask::kept_text(video_ask::Choices{}, o))["version"], 1) << version;
  }
}

class ChoicesFile : public sorvane_test::TempHome {
 protected:
  // The path is spelled out here independently of choices_file(), and the first test checks that
  // the two agree. The other tests rely on that when they put a file and then load it.
  std::filesystem::path file() const { return root() / "config" / "sorvane" / "video.json"; }
  void put(const std::string& text) const {
    // An output stream does not create folders, so without this the write would fail silently.
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string text() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(ChoicesFile, NoFileOrNoObjectGivesTheDefaultsAndKeepWritesTheChoices) {
  EXPECT_EQ(video_ask::choices_file(), file());
  EXPECT_EQ(video_ask::Choices::load(), video_ask::Choices{});
  // Valid JSON that is no object and text that is no JSON at all are treated alike: defaults, with
  // no exception reaching the caller.
  for (const char* t : {"[]", "\"text\"", "not json {"}) {
    put(t);
    EXPECT_EQ(video_ask::Choices::load(), video_ask::Choices{}) << t;
  }
  video_ask::Choices c;
  c.second = "Ana";
  // The file still holds the last broken text from the loop, so this also shows that keep replaces
  // a file it cannot parse.
  c.keep();
  EXPECT_EQ(video_ask::Choices::load().second, "Ana");
  EXPECT_EQ(text().back(), '}');
}

TEST_F(ChoicesFile, LoadingBringsBackThePicturesPositionsAndKeepsTheNoteTheFileHeld) {
  put(R"({"picture": "/sea.jpg", "note": {"way": "Picker", "colour": [9, 9, 9]},
          "colours": {"/sea.jpg": {"way": "Eyedropper", "colour": [1, 2, 3], "position_tall": 250, "position_wide": 750}}})");
  // load does more than read: it looks up the record of the stored picture and makes its positions
  // the current ones. The note in the file, 9 9 9, wins over the record's 1 2 3.
  const auto held = video_ask::Choices::load();
  EXPECT_EQ(held.note, (video_ask::NoteColour{video_ask::Way::Picker, {9, 9, 9}}));
  EXPECT_EQ(held.position_tall, 250);
  EXPECT_EQ(held.position_wide, 750);
  put(R"({"picture": "/sea.jpg", "colours": {"/sea.jpg": {"way": "Eyedropper", "colour": [1, 2, 3]}}})");
  // With no note in the file, the colour and way come from the picture's record.
  EXPECT_EQ(video_ask::Choices::load().note, (video_ask::NoteColour{video_ask::Way::Eyedropper, {1, 2, 3}}));
  // keep_for_picture needs both a picture and a note colour.
  video_ask::Choices none;
  none.note = video_ask::NoteColour{};
  none.keep_for_picture();
  EXPECT_TRUE(none.colours.empty());
  none.note.reset();
  none.picture = "/x.png";
  none.keep_for_picture();
  EXPECT_TRUE(none.colours.empty());
}

TEST(SavedVideo, ShownOnlyWhileTheStatusIsItsMessage) {
  const video_ask::Saved s{"/v/a.mp4", "Saved the video /v/a.mp4 (0:03, made in 2 s)."};
  // The status is compared whole, so the single trailing space in the next check is enough to hide
  // the path.
  EXPECT_EQ(s.shown("Saved the video /v/a.mp4 (0:03, made in 2 s)."), std::filesystem::path("/v/a.mp4"));
  EXPECT_EQ(s.shown("Saved the video /v/a.mp4 (0:03, made in 2 s). "), std::nullopt);
}

}  // namespace
