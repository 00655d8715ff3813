// The bottom of the screen against a real App: the pedal bars (sustain values along the bar, a
// still press sending nothing more, Soft and Sostenuto toggling, the routed channel), the hints
// and the info line's numbers, the keyboard's hand-off.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <tuple>

#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/pedals.hpp"
#include "tessaline/live/gui/screen_parts.hpp"
#include "tessaline/live/gui/slider_hints.hpp"
#include "tessaline/live/gui/widgets.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/player/key_take.hpp"
#include "tessaline/video_ask/job.hpp"
#include "tests/gui/body_frame.hpp"

namespace sorvane_test {
namespace {

using namespace tessaline::live::gui;
namespace midi = tessaline_core::midi;

// The design canvas: the keyboard from 9 to 1465 (1456 wide), the pedal bars from 1479 to 1591,
// Sustain from y 904, Sostenuto from 932, Soft from 960.
const ScreenFrame kScreen{.area = {0, 0, 1600, 992}, .x0 = 8, .right = 1592};
constexpr float kPedals = 1479;

TEST(SliderHints, NinetyThreeHintsOneForEverySliderOfThePanels) {
  EXPECT_EQ(hint_count(), 93u);
  EXPECT_EQ(slider_hint("size").value_or(""),
            "The piano's size. 1 is a 2 m grand; toward 0 a small upright (thinner bass, shorter ring); above 1, toward "
            "a concert grand (cleaner bass, longer ring).");
  EXPECT_EQ(slider_hint("variation").value_or(""),
            "How much of the character is replaced by its variation. 0 is the character itself, 20 a close relative, "
            "100 as different as another character.");
  std::set<std::string_view> sliders;
  for (bool winds : {false, true}) {
    for (auto name : tessaline::live::visible_knobs(tessaline::live::kSlidersAll, winds)) sliders.insert(name);
  }
  for (auto name : sliders) EXPECT_TRUE(slider_hint(name).has_value()) << name;
  EXPECT_FALSE(slider_hint("_about").has_value());
  EXPECT_FALSE(slider_hint("seed").has_value());
}

TEST(SliderHints, TheInfoLinesNumbers) {
  EXPECT_EQ(info_number(12.5), "12.5");
  EXPECT_EQ(info_number(150.0), "150");
  EXPECT_EQ(info_number(20.0), "20");
  EXPECT_EQ(info_number(0.25), "0.25");
  EXPECT_EQ(info_number(-12), "-12");
  EXPECT_EQ(info_number(4500), "4500");
  EXPECT_EQ(slider_info("tuning", 440, true),
            "Tuning: Concert pitch: the frequency of A4 in Hz. 440 is standard; 415 is baroque pitch.  [415 .. 466], in "
            "the preset 440  ·  * = changed, not saved");
}

TEST(Pedals, SustainAlongTheBar) {
  EXPECT_EQ(sustain_value(0.03), 0);
  EXPECT_EQ(sustain_value(0.5), 64);
  EXPECT_EQ(sustain_value(1.0), 127);
  EXPECT_EQ(sustain_value(1.7), 127);
  EXPECT_EQ(sustain_value(-1), 0);
  EXPECT_FALSE(sustain_value(std::nan("")).has_value());
}

class PedalBar : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    piano();
    the_app().player()->key_take()->start();
  }
  void TearDown() override {
    tessaline::live::no_keys_switch().store(false);
    BodyTest::TearDown();
  }
  void draw(const Pointer& p) {
    body(p, [](Gui& g) { take_row(g, kScreen); });
  }
  // The pedal values recorded since the last call, as (kind, value): 2 sustain, 3 sostenuto,
  // 4 soft.
  std::vector<std::pair<int, int>> sent() {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : the_app().player()->key_take()->stop()) {
      if (const auto* s = std::get_if<midi::Sustain>(&e.kind)) out.emplace_back(2, s->value);
      if (const auto* s = std::get_if<midi::Sostenuto>(&e.kind)) out.emplace_back(3, s->value);
      if (const auto* s = std::get_if<midi::Soft>(&e.kind)) out.emplace_back(4, s->value);
    }
    the_app().player()->key_take()->start();
    return out;
  }
};

// "Show in folder" stands at the row's right while the status line tells of the saved video; a
// click shows that video in its folder; once the status says something else, it is gone.
TEST_F(PedalBar, ShowInFolderShowsTheSavedVideoWhileTheStatusTellsOfIt) {
  tessaline::live::App& a = the_app();
  std::vector<std::string> shown;
  sorvane_test::stand_in(a, [&](tessaline::live::Services& services) {
    services.show_in_folder = [&](std::string_view path) -> std::expected<tessaline::desktop::Later, std::string> {
      shown.emplace_back(path);
      return std::unexpected(std::string("stand-in"));
    };
  });
  const std::string message = "The video was saved as take.mp4.";
  a.videos().end(tessaline::video_ask::Made{.path = root() / "take.mp4", .level_note = ""}, message);
  a.status_line().tell(message);
  const float x = 8 + 1584 + 2 - 85, y = 992 - 98;  // the button's middle
  draw(at(x, y));
  draw(at(x, y, true));
  draw(at(x, y, false));
  EXPECT_EQ(shown, std::vector<std::string>{(root() / "take.mp4").string()});
  a.status_line().tell("Something else.");
  shown.clear();
  draw(at(x, y));
  draw(at(x, y, true));
  draw(at(x, y, false));
  EXPECT_TRUE(shown.empty()) << "the button outlived its message";
}

// The band levels the companion program set stand at the take row's right, left of "Show in
// folder" while it shows; with every level 0 (none set) nothing is drawn there.
TEST_F(PedalBar, BandLevelsStandAtTheRowsRightOnlyWhileOneIsSet) {
  tessaline::live::App& a = the_app();
  std::array<std::atomic<float>, 16>& levels = a.player()->stats()->levels;
  // The glyphs' vertices between the take row's top and the keyboard's outline (at 903.5), right
  // of x 1000: the band levels' text alone (the status message is empty, there is no take).
  const auto drawn = [] {
    float left = 1e9f, right = -1e9f;
    std::size_t count = 0;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; l < d->CmdListsCount; ++l) {
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
        if (v.pos.x <= 1000 || v.pos.x >= 1600 || v.pos.y <= 886 || v.pos.y >= 903) continue;
        ++count;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
      }
    }
    return std::tuple{count, left, right};
  };
  struct Case {
    const char* what;
    std::array<float, 16> set;
    bool video;  // "Show in folder" beside it
    std::string text;
  };
  std::array<float, 16> two_and_five{};
  two_and_five[1] = 1.5f;
  two_and_five[4] = -3.0f;
  std::array<float, 16> last{};
  last[15] = 12.0f;
  const std::string five = "Band level from the companion composing program: channel 2 +1.5 dB, channel 5 -3.0 dB";
  for (const Case& c : {Case{"none", {}, false, ""}, Case{"channels 2 and 5", two_and_five, false, five},
                        Case{"channel 16", last, false, "Band level from the companion composing program: channel 16 +12.0 dB"},
                        Case{"beside Show in folder", two_and_five, true, five}}) {
    SCOPED_TRACE(c.what);
    for (std::size_t i = 0; i < 16; ++i) levels[i].store(c.set[i]);
    std::array<float, 16> read{};
    for (std::size_t i = 0; i < 16; ++i) read[i] = levels[i].load();
    EXPECT_EQ(band_levels_text(read), c.text);
    const std::string message = "Saved.";
    // Without a video in the case the status line tells of none, so no saved video shows a button.
    if (c.video) a.videos().end(tessaline::video_ask::Made{.path = root() / "take.mp4", .level_note = ""}, message);
    a.status_line().tell(c.video ? message : "");
    draw(at(800, 500));
    const auto [count, left, right] = drawn();
    // The row's right limit: left of "Show in folder" (from 8 + 1584 + 2 - 170 on) while it shows.
    const float rl = c.video ? 8 + 1584 + 2 - 178 : 8 + 1584 + 2;
    if (c.text.empty()) {
      EXPECT_EQ(count, 0u) << "something drawn from " << left << " to " << right;
      continue;
    }
    ASSERT_GT(count, 0u) << "no band levels drawn";
    const float w = text_width(c.text, proportional(12.0f));
    EXPECT_NEAR(left, rl - w - 4, 3.0f) << "the text's left edge, " << w << " wide";
    if (!c.video) {
      EXPECT_LE(right, rl) << "past the row's right limit";
    }
  }
}

// The status message stands left of the take buttons (Rec from x 651 on the design canvas): a
// long one is cut 12 points before them and shows itself whole while the pointer is on it; a short
// one gets no hover text, and the buttons keep their own.
TEST_F(PedalBar, ALongStatusIsCutBeforeTheTakeButtonsAndShownWholeOnHover) {
  tessaline::live::App& a = the_app();
  constexpr float kRec = 651;
  // How far right the gold glyphs in the take row (the status message's) show: their quads, cut
  // by the clip rectangle they are drawn with.
  const auto status_right = [] {
    float right = -1e9f;
    const ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; l < d->CmdListsCount; ++l) {
      const ImDrawList& list = *d->CmdLists[l];
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
          const ImDrawVert& v = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i)])];
          if (v.col != paint(palette::gold) || v.pos.y <= 886 || v.pos.y >= 904) continue;
          right = std::max(right, std::min(v.pos.x, cmd.ClipRect.z));
        }
      }
    }
    return right;
  };
  // The hover text on screen: its window's width, 0 without one.
  const auto tip_width = [] {
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip && tip->Active ? tip->ContentSize.x : 0.0f;
  };
  const std::string rendered =
      "Rendered swing_Horn_Section_001.flac in the recordings folder (1:20.2, faded out). -14.0 LUFS, true peak "
      "-1.0 dB (+3.2 dB from -17.2 LUFS; limiter up to 2.1 dB, at work 12% of the time). It took 9 s.";
  struct Case {
    std::string status;
    Pointer pointer;
    bool cut;       // the text reaches past the room left of the buttons
    float tip;      // the hover text's width at the least; 0: no hover text of the status
  };
  draw({});  // the faces baked
  const Font font = proportional(13.0f);
  for (const Case& c : {Case{rendered, at(300, 897), true, text_width(rendered, font)},
                        Case{rendered, at(kRec + 29, 900), true, 0},  // on Rec: its own hint
                        Case{"Saved.", at(20, 897), false, 0}}) {
    SCOPED_TRACE(c.status + " with the pointer at x " + std::to_string(c.pointer.x));
    a.status_line().tell(c.status);
    draw(c.pointer);
    draw(c.pointer);  // the hover text's window measured
    const float right = status_right();
    ASSERT_GT(right, 8.0f) << "no status drawn";
    EXPECT_LE(right, kRec - 12 + 0.5f) << "the status runs under the take buttons";
    if (!c.cut) {
      EXPECT_NEAR(right, 8 + 2 + text_width(c.status, font), 3.0f) << "a short status is drawn whole";
    }
    if (c.tip > 0) {
      EXPECT_GE(tip_width(), c.tip - 1) << "the hover text is not the whole status";
    } else if (c.pointer.x < kRec) {
      EXPECT_EQ(tip_width(), 0.0f) << "a short status got a hover text";
    } else {
      EXPECT_LT(tip_width(), text_width(rendered, font)) << "the status's hover text over the Rec button";
      EXPECT_GT(tip_width(), 0.0f) << "Rec lost its hint";
    }
  }
}

TEST_F(PedalBar, SustainSendsWhereItIsPressedAndOnlyWhatChanges) {
  using Sent = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    float share;
    int value;
  };
  for (const Case c : {Case{"3 %", 0.03f, 0}, Case{"50 %", 0.5f, 64}}) {
    const float x = kPedals + 112 * c.share;
    draw(at(x, 920, true));
    Pointer still = at(x, 920, true);
    still.moved = false;
    draw(still);
    draw(still);
    EXPECT_EQ(sent(), (Sent{{2, c.value}})) << c.what;
    draw(at(x, 920, false));
  }
  // The bar's last point is its right edge, which ImGui counts outside it: pressed just inside,
  // then held there.
  draw(at(kPedals + 111, 920, true));
  draw(at(kPedals + 112, 920, true));
  draw(at(kPedals + 112, 920, false));
  EXPECT_EQ(sent(), (Sent{{2, 126}, {2, 127}})) << "the right end";
  draw(at(kPedals + 56, 920, true));
  draw(at(kPedals + 100, 920, true));
  draw(at(kPedals + 100, 700, true));  // off the bar, still held: the value at its end
  draw(at(kPedals + 100, 700, false));
  EXPECT_EQ(sent(), (Sent{{2, 64}, {2, 113}}));
}

TEST_F(PedalBar, SostenutoAndSoftClicksSendDownWhileTheyAreUp) {
  using Sent = std::vector<std::pair<int, int>>;
  tessaline::live::no_keys_switch().store(true);  // every pedal reads up
  for (int i = 0; i < 2; ++i) {
    draw(at(kPedals + 50, 975, true));
    draw(at(kPedals + 50, 975, false));
    draw(at(kPedals + 50, 945, true));
    draw(at(kPedals + 50, 945, false));
  }
  EXPECT_EQ(sent(), (Sent{{4, 127}, {3, 127}, {4, 127}, {3, 127}}));
}

TEST_F(PedalBar, SoftComesUpWhenTheSoundHasItDown) {
  using Sent = std::vector<std::pair<int, int>>;
  draw(at(kPedals + 50, 975, true));
  draw(at(kPedals + 50, 975, false));
  EXPECT_EQ(sent(), (Sent{{4, 127}}));
  auto& a = the_app();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::uint8_t soft = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    soft = a.player()->keys()->at(a.player()->clock()->position()).pedals[2];
    if (soft >= 64) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(soft, 64) << "the sound thread never had the soft pedal down";
  draw(at(kPedals + 50, 975, true));
  draw(at(kPedals + 50, 975, false));
  EXPECT_EQ(sent(), (Sent{{4, 0}}));
}

TEST_F(PedalBar, PedalsGoOutOnTheRoutedSlotsChannel) {
  auto& a = the_app();
  EXPECT_EQ(pedal_channel(a), 0) << "all channels";
  a.layers().set_channels(0, 0x0004);
  EXPECT_EQ(pedal_channel(a), 2);
  a.layers().choose_current(4);  // the other side of a comparison
  EXPECT_EQ(pedal_channel(a), 0);
  a.layers().choose_current(0);
}

TEST_F(PedalBar, TheKeyboardIsHandedOnUnlessTheFrameLoopDrawsItLater) {
  draw({});
  ASSERT_TRUE(gui().keyboard_rect.has_value());
  EXPECT_EQ(*gui().keyboard_rect, (Rect{9, 904, 1465, 988}));
}

}  // namespace
}  // namespace sorvane_test
