// The audio box: the file a render wrote, to play, to show in its folder, or its path to copy.
#include <fmt/format.h>

#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live::gui {

// No press gives an empty answer. Any other gives a step that looks the box up again when it runs
// and does nothing if no audio box is open by then.
Answer notice_answer(SavedPress press) {
  if (press == SavedPress::None) return {};
  return {.step = [press](App& app) {
            const auto* notice = app.view().box_as<NoticeBox>();
            if (!notice) return;
            // A copy, because the box that owns the path may go while the step is still running;
            // the wording below keeps its own copy too.
            const std::filesystem::path path = notice->path;
            if (press == SavedPress::Close) {
              app.view().close();
              return;
            }
            const DesktopWording say = [path](std::string_view e) {
              return fmt::format("{}. The file is {}.", without_full_stops(std::string(e)), text::path_text(path));
            };
            desktop_call(app, press == SavedPress::Open ? DesktopAsk::Open : DesktopAsk::Show, text::path_text(path),
                         say, say);
          },
          .action = std::nullopt};
}

std::string box_title(const App&, const NoticeBox&) { return "Render to audio"; }

std::optional<PopUp::Look> box_look(const App&, const NoticeBox&) { return PopUp::Look{}; }

void box_body(Gui& gui, NoticeBox& box, Answer& answer) {
  body_width(600.0f);
  // Replaces the whole answer with what this frame's press means, so anything put into it earlier
  // would be lost.
  answer = notice_answer(saved_view(*gui.app, "Audio saved", box.path, box.text, box.copy, "Play"));
}

void box_keys(Gui& gui, NoticeBox&, const Key& key, std::uint8_t) {
  // Escape is the only key with an effect; Enter does not play the file.
  if (key.kind == KeyKind::Escape) gui.app->run_action(Action{.kind = ActionKind::Cancel});
}

// Leaves the answer untouched, so a click outside keeps the box open.
void box_backdrop(const NoticeBox&, Answer&) {}

}  // namespace tessaline::live::gui
