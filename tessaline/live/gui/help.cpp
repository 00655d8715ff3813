// The help: what the program is, the user guide, About, and the table of keys.
#include <dlfcn.h>
#include <fmt/format.h>
#include <imgui.h>

#include <filesystem>
#include <system_error>

#include "tessaline/live/desktop_calls.hpp"
#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/help_rows.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live::gui {
namespace {

namespace fs = std::filesystem;

// Builds the help box anew each frame and opens the user guide on request. Drawing only records
// what was chosen in the Answer: the guide's button stores a step, which later receives the App
// and runs the search, handing one path or the online page to the desktop. The search takes its
// starting path from a function passed in, so the lookup order does not depend on how the running
// file is found. The key table takes its rows from the session's capabilities.
constexpr std::string_view kOnlineGuide = "https://www.quillmere.com/sorvane/help/";
constexpr std::string_view kInstalledGuide = "/usr/share/doc/sorvane/help/index.html";
constexpr std::string_view kPrefixGuide = "share/doc/sorvane/help/index.html";

// The file this code was loaded from: the program, or the plug-in's module in its bundle.
std::optional<fs::path> own_file(bool in_bundle) {
  if (!in_bundle) {
    // The error_code overload reports a failed read through ec instead of throwing, so a failure
    // becomes an empty result.
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
  }
  // dladdr needs an address inside the loaded module, and this function's own serves.
  // /proc/self/exe would name the host program here. A zero return or a null name means no path
  // was found.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&own_file), &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  return fs::path(info.dli_fname);
}

// symlink_status does not follow links, so an index.html that is itself a symbolic link does not
// count. A missing file gives false, not an exception.
bool plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

}  // namespace

// The guide beside the program (in the plug-in's bundle for a module in one), else the one its
// install prefix holds (bin/../share/doc/sorvane/), else the system's, else the online page
// with the reason.
void open_guide(App& app, bool in_bundle, const std::function<std::optional<fs::path>(bool)>& own) {
  // This reason stands only when `own` gives no usable path; a failed search beside the file
  // replaces it.
  std::string reason = "no installed Sorvane was found";
  const auto file = own(in_bundle);
  std::optional<fs::path> guide;
  if (file && file->has_parent_path()) {
    // A plug-in's module lies in Contents/<architecture>/ of its bundle.
    const fs::path folder = in_bundle ? file->parent_path().parent_path() / "Resources" : file->parent_path();
    // With /opt/x/bin/prog the folder is /opt/x/bin, so the tries are /opt/x/bin/help/index.html,
    // then the guide under /opt/x/share. With B/Contents/arch/m.so only
    // B/Contents/Resources/help/index.html is tried.
    const fs::path beside = folder / "help" / "index.html";
    const fs::path in_prefix = folder.parent_path() / kPrefixGuide;
    if (plain_file(beside)) guide = beside;
    else if (!in_bundle && plain_file(in_prefix)) guide = in_prefix;
    else reason = fmt::format("no help/index.html in {}", text::path_text(folder));
  }
  // A plug-in skips the system's guide as well, so without one in its bundle it goes to the online
  // page.
  if (!guide && !in_bundle && plain_file(fs::path(kInstalledGuide))) guide = fs::path(kInstalledGuide);
  // The error loses its full stops because the sentence goes on after it.
  const DesktopWording failed = [](std::string_view error) {
    return fmt::format("Can't open the user guide: {}. It's at {}", without_full_stops(std::string(error)), kOnlineGuide);
  };
  if (guide) {
    desktop_call(app, DesktopAsk::Open, text::path_text(*guide), failed, failed);
    return;
  }
  const std::string said = fmt::format(
      "The user guide isn't installed beside Sorvane ({}), so the online guide is opening: {}", reason, kOnlineGuide);
  if (!desktop_call(app, DesktopAsk::Open, kOnlineGuide, failed, failed)) app.status_line().tell(said);
}

void help_body(Gui& gui, Answer& answer) {
  App& app = *gui.app;
  const bool in_bundle = app.session().capabilities().guide_in_bundle;
  body_width(980.0f);
  words("Sorvane plays the wind instruments: brass, saxophones, flutes and reeds, alone or as sections and bands. "
        "Choose a preset; the sliders under Winds and Sound shape it.",
        proportional(13.5f), palette::text, true);
  words("Play it from a MIDI keyboard (MIDI in at the top), from the companion composing program, or from a MIDI "
        "file. Press User guide for the whole guide, in your browser.",
        proportional(13.5f), palette::text, true);
  space(6.0f);
  if (button_of("User guide", palette::selected_switch)) {
    // in_bundle is captured by value, so the stored step refers to nothing in this call's frame.
    answer.step = [in_bundle](App& a) { open_guide(a, in_bundle, own_file); };
    answer.ask(ActionKind::Cancel);
  }
  ImGui::SameLine();
  if (button_of("About", palette::field)) answer.ask(ActionKind::About);
  space(4.0f);

  // The area is as tall as the table up to h: the table's height is the toolkit's to keep
  // from the frame before.
  const float h = std::clamp(PopUp::area_height() - 110.0f, 80.0f, 790.0f);
  // The storage and the id are taken before BeginChild, while the outer window is current. Inside
  // the child both calls would answer for the child.
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const ImGuiID tall_id = ImGui::GetID("help table height");
  // With no height kept yet the area takes all of h; later a short table shrinks it, and a long
  // one scrolls within h.
  const float tall = std::min(h, kept->GetFloat(tall_id, h));
  if (ImGui::BeginChild("help table", ImVec2(980.0f, tall), false)) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9.0f, 3.0f));
    if (ImGui::BeginTable("keys", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn("Key", ImGuiTableColumnFlags_WidthFixed, 170.0f);
      ImGui::TableSetupColumn("What it does", ImGuiTableColumnFlags_WidthFixed, 500.0f);
      // The last column gets what is left: 980 - 170 - 500 - 54 = 256, the 54 being 9 of padding
      // on both sides of three columns.
      ImGui::TableSetupColumn("On the screen", ImGuiTableColumnFlags_WidthFixed, 980.0f - 170.0f - 500.0f - 3 * 18.0f);
      ImGui::TableNextRow();
      for (const char* head : {"Key", "What it does", "On the screen"}) {
        ImGui::TableNextColumn();
        words(head, strong(12.5f), palette::dim);
      }
      for (const HelpRow3& row : help_rows(app.session().capabilities())) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        words(row.key, monospace(13.0f), palette::gold, true);
        ImGui::TableNextColumn();
        words(row.does, proportional(13.0f), palette::text, true);
        ImGui::TableNextColumn();
        words(row.where, proportional(13.0f), palette::dim, true);
      }
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    // The cursor's position counts scrolled content, so this is the table's full height and not
    // just the visible part. It must be read before EndChild.
    kept->SetFloat(tall_id, ImGui::GetCursorPosY());
  }
  // EndChild is due whatever BeginChild returned, unlike EndTable, which belongs only to a
  // BeginTable that gave true.
  ImGui::EndChild();
  space(8.0f);
  if (button_of("Close", palette::field)) answer.ask(ActionKind::Cancel);
  ImGui::SameLine();
  hint_of("Enter or Esc: close · A: About");
}

}  // namespace tessaline::live::gui
