// The open box: its frame, its title and body by its kind, and what the user asked for in the
// frame, carried out after drawing in a fixed order.
#include <fmt/format.h>

#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/video_box.hpp"
#include "tessaline/knobs/label.hpp"
#include "tessaline/text/path_text.hpp"
#include "tessaline-core/util/overload.hpp"

namespace tessaline::live::gui {
namespace {

using tessaline_core::util::Overload;

// Which boxes a backdrop click closes: the list, the question and About (About only when none
// of its controls answered); the Layer box through its close row.
void backdrop_click(App& app, const Dialog& d, Outcome& out) {
  if (const auto* list = std::get_if<ListBox>(&d)) {
    if (list->purpose != ListPurpose::Help) out.ask(ActionKind::Cancel);
  } else if (std::holds_alternative<QuestionBox>(d)) {
    out.ask(ActionKind::Cancel);
  } else if (std::holds_alternative<LayerBox>(d)) {
    out.action = Action{.kind = ActionKind::EditLayer, .byte = 6};
  }
  (void)app;
}

}  // namespace

void about_answer(App& app, const AboutAnswer& a, bool backdrop, Outcome& out) {
  switch (a.press) {
    case AboutPress::CopyDetails: return out.ask(ActionKind::CopyDetails);
    case AboutPress::Credits:
      if (app.dialog)
        if (auto* about = std::get_if<AboutBox>(&*app.dialog)) about->window_flag = !about->window_flag;
      return;
    case AboutPress::Close: return out.ask(ActionKind::Cancel);
    case AboutPress::OpenLink:
      desktop_call(app, DesktopAsk::Open, a.address, [](std::string_view e) { return std::string(e); });
      return;
    case AboutPress::None:
      if (backdrop) out.ask(ActionKind::Cancel);
      return;
  }
}

namespace {

}  // namespace

void notice_answer(App& app, std::uint8_t code) {
  if (code == 255 || !app.dialog || !std::holds_alternative<NoticeBox>(*app.dialog)) return;
  const std::filesystem::path path = std::get<NoticeBox>(*app.dialog).path;
  if (code != 4 && code != 5) {
    app.dialog.reset();
    return;
  }
  const DesktopWording say = [path](std::string_view e) {
    return fmt::format("{}. The file is {}.", without_full_stops(std::string(e)), text::path_text(path));
  };
  desktop_call(app, code == 4 ? DesktopAsk::Open : DesktopAsk::Show, text::path_text(path), say, say);
}

namespace {

// The body's width by the box (the list: 600 for the presets, 1180 for the others).
float body_width_of(const Dialog& d) {
  return std::visit(Overload{[](const ListBox& b) {
                               if (b.purpose == ListPurpose::Help) return 980.0f;
                               return b.purpose == ListPurpose::Presets ? 600.0f : 1180.0f;
                             },
                             [](const TextBox&) { return 560.0f; }, [](const CurveBox&) { return 640.0f; },
                             [](const CompareBox&) { return 1060.0f; }, [](const QuestionBox&) { return 520.0f; },
                             [](const auto&) { return 600.0f; }},
                    d);
}

}  // namespace

std::string_view question_button(const QuestionBox& box) { return box.title; }

std::string dialog_title(const App& app, const Dialog& dialog) {
  return std::visit(
      Overload{
          [](const ListBox& b) {
            return b.purpose == ListPurpose::Help ? b.title : b.title.substr(0, b.title.find('\n'));
          },
          [](const TextBox& b) { return b.title; },
          [&](const LayerBox& b) {
            const std::size_t s = std::min(b.slot, kSlotCount - 1);
            const std::string& name = s == app.current_slot ? app.preset_name : app.slots[s].preset_name;
            return fmt::format("Slot {}: {}", static_cast<char>('A' + s), name);
          },
          [](const CurveBox& b) { return fmt::format("{} along the keyboard", knobs::label(b.name)); },
          [](const AboutBox&) { return std::string(); },
          [&](const CompareBox&) {
            return app.compare ? fmt::format("Compare {} with {}", app.compare->own_name, app.compare->other_name)
                               : std::string("Compare");
          },
          [](const QuestionBox& b) {
            return std::string(std::visit(Overload{[](const ThenQuit&) { return "Exit Sorvane"; },
                                                   [](const ThenOpenPreset&) { return "Open preset"; },
                                                   [](const ThenDeletePreset&) { return "Delete preset"; }},
                                          b.then));
          },
          [](const VideoBox&) { return std::string("Make a song video"); },
          [](const NoticeBox&) { return std::string("Render to audio"); },
      },
      dialog);
}

void Gui::dialog() {
  if (!app->dialog) return;
  App& a = *app;
  const Dialog& d = *a.dialog;
  const bool host = a.output == OutputKind::Host;
  PopUp::Look look;
  look.width = body_width_of(d);
  if (std::holds_alternative<CurveBox>(d)) look.backdrop = false;
  if (std::holds_alternative<CompareBox>(d)) look = {false, PopUp::Place::Top, 1060.0f};
  if (std::holds_alternative<CompareBox>(d) && !a.compare) return;

  Outcome out;
  AboutAnswer about;
  std::uint8_t notice = 255;
  auto video = video_ask::BoxAnswer::None;
  const bool clicked = PopUp::show(dialog_title(a, d), look, [&] {
    std::visit(Overload{
                   [&](const ListBox& b) {
                     if (b.purpose == ListPurpose::Help) return help_body(*this, out);
                     list_body(*this, b, out);
                   },
                   [&](const TextBox& b) { save_preset_body(b, out); },
                   [&](const LayerBox& b) { slot_body(a, b, out); },
                   [&](const CurveBox& b) { curve_body(*this, b, out); },
                   [&](const AboutBox& b) { about = about_body(b, host, a.version); },
                   [&](const CompareBox&) { compare_body(*this, out); },
                   [&](const QuestionBox& b) { question_body(b, out); },
                   [&](const VideoBox&) { video = video_box_body(a, std::get<VideoBox>(*a.dialog)); },
                   [&](const NoticeBox&) {
                     auto& n = std::get<NoticeBox>(*a.dialog);
                     body_width(600.0f);
                     notice = saved_view(a, "Audio saved", n.path, n.text, n.copy, "Play");
                   },
               },
               d);
  });

  // After drawing: the audio box's answer, About's, then the outcome.
  notice_answer(a, notice);
  if (video != video_ask::BoxAnswer::None) a.video_box(video);
  if (a.dialog && std::holds_alternative<AboutBox>(*a.dialog)) {
    about_answer(a, about, clicked, out);
  } else if (clicked && a.dialog) {
    backdrop_click(a, *a.dialog, out);
  }
  if (out.chosen) {
    if (a.dialog)
      if (auto* list = std::get_if<ListBox>(&*a.dialog)) list->selected = *out.chosen;
    a.confirm_dialog();
  } else if (out.action) {
    a.run_action(*out.action);
  }
}

}  // namespace tessaline::live::gui
