// The frame loop: one frame's input into the toolkit and the keys, the App's tick, the main
// screen and the open box, and when the next frame is due; the window's end.
#include "tessaline/live/gui/gui.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "tessaline/live/gui/dialogs.hpp"
#include "tessaline/live/gui/fonts.hpp"
#include "tessaline/live/gui/input_map.hpp"

namespace tessaline::live::gui {

namespace {

// Fonts are baked again at a new scale at most this often while the window is being resized.
constexpr double kRebuildGap = 0.25;
constexpr auto kBusyRepaint = std::chrono::milliseconds(33);
constexpr auto kIdleRepaint = std::chrono::milliseconds(200);

// The toolkit's key index of one of our keys (its KeysDown and KeyMap): a named key its value,
// a letter its ASCII code, F1 to F25 from 100 on.
int key_index(const KeyEvent& e) {
  switch (e.name) {
    case KeyName::Letter: return e.letter >= 'A' && e.letter <= 'Z' ? e.letter : -1;
    case KeyName::Function: return e.function >= 1 && e.function <= 25 ? 99 + e.function : -1;
    case KeyName::Other: return -1;
    default: return static_cast<int>(e.name);
  }
}

void map_keys(ImGuiIO& io) {
  const auto named = [](KeyName k) { return static_cast<int>(k); };
  io.KeyMap[ImGuiKey_Tab] = named(KeyName::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = named(KeyName::Left);
  io.KeyMap[ImGuiKey_RightArrow] = named(KeyName::Right);
  io.KeyMap[ImGuiKey_UpArrow] = named(KeyName::Up);
  io.KeyMap[ImGuiKey_DownArrow] = named(KeyName::Down);
  io.KeyMap[ImGuiKey_PageUp] = named(KeyName::PageUp);
  io.KeyMap[ImGuiKey_PageDown] = named(KeyName::PageDown);
  io.KeyMap[ImGuiKey_Home] = named(KeyName::Home);
  io.KeyMap[ImGuiKey_End] = named(KeyName::End);
  io.KeyMap[ImGuiKey_Insert] = named(KeyName::Insert);
  io.KeyMap[ImGuiKey_Delete] = named(KeyName::Delete);
  io.KeyMap[ImGuiKey_Backspace] = named(KeyName::Backspace);
  io.KeyMap[ImGuiKey_Space] = named(KeyName::Space);
  io.KeyMap[ImGuiKey_Enter] = named(KeyName::Enter);
  io.KeyMap[ImGuiKey_Escape] = named(KeyName::Escape);
  io.KeyMap[ImGuiKey_A] = 'A';
  io.KeyMap[ImGuiKey_C] = 'C';
  io.KeyMap[ImGuiKey_V] = 'V';
  io.KeyMap[ImGuiKey_X] = 'X';
  io.KeyMap[ImGuiKey_Y] = 'Y';
  io.KeyMap[ImGuiKey_Z] = 'Z';
}

}  // namespace

Gui::Gui(std::unique_ptr<App> application) : app(std::move(application)) {}

// The pointer's events of a frame into the toolkit, in their order, up to the first that the
// toolkit could not tell apart from those before it in one frame; that one and the pointer's
// events after it wait in pointer_later (after any already waiting).
void Gui::take_pointer(ImGuiIO& io, const std::vector<InputEvent>& events) {
  std::array<bool, 3> changed{};
  bool any_changed = false;
  for (const InputEvent& event : events) {
    const auto* moved = std::get_if<PointerMoved>(&event);
    const auto* button = std::get_if<PointerButton>(&event);
    const bool left = std::holds_alternative<PointerLeft>(event);
    if (!moved && !button && !left) continue;
    if (button && (button->button < 0 || button->button > 2)) continue;
    const auto b = button ? static_cast<std::size_t>(button->button) : 0;
    if (!pointer_later.empty() || (button ? changed[b] : any_changed)) {
      pointer_later.push_back(event);
      continue;
    }
    if (moved) {
      io.MousePos = ImVec2(moved->x / scale, moved->y / scale);
      pointer_active = true;
    } else if (left) {
      io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    } else {
      io.MouseDown[b] = button->down;
      if (button->down) pointer_active = true;
      changed[b] = true;
      any_changed = true;
    }
  }
}

// The frame's input: scale, the toolkit's input, the keys and the wheel; ends with NewFrame.
void Gui::take_input(const FrameInput& input) {
  ImGuiIO& io = ImGui::GetIO();
  map_keys(io);
  // Without a transport the screen has no file row and is the shorter canvas.
  const bool short_canvas = !app->session().capabilities().transport;
  scale = next_scale(scale, target_scale(input.pixel_width, input.pixel_height, short_canvas));
  const bool due = !baked_at || input.time - *baked_at >= kRebuildGap || input.time < *baked_at;
  if (baked_scale == 0.0f || (std::abs(baked_scale - scale) > 0.002f && due)) {
    build_fonts(scale);
    if (backend.upload_fonts) backend.upload_fonts();
    baked_scale = scale;
    baked_at = input.time;
  }
  io.DisplaySize = ImVec2(input.pixel_width / scale, input.pixel_height / scale);
  io.DisplayFramebufferScale = ImVec2(scale * input.framebuffer_scale, scale * input.framebuffer_scale);
  io.DeltaTime = last_time < 0.0 ? 1.0f / 60.0f : static_cast<float>(std::max(input.time - last_time, 1e-4));
  last_time = input.time;
  io.KeyShift = (input.modifiers & kShift) != 0;
  io.KeyCtrl = (input.modifiers & kCtrl) != 0;
  io.KeyAlt = (input.modifiers & kAlt) != 0;

  pointer_active = false;
  // The keys, in the order they came; then what the toolkit needs of the same events.
  const bool keys_flag = keys_flag_of(app->view().dialog(), ImGui::IsAnyItemFocused());
  const double wheel = dispatch_input(
      input.events, input.modifiers, keys_flag, [this](const Key& k, std::uint8_t mods) { key(k, mods); },
      [this](std::string_view text) {
        // Only the save-preset box takes a paste, and not while it asks about replacing.
        if (auto* box = app->view().box_as<TextBox>(); box && box->replace.empty()) {
          insert_paste(box->text, box->cursor, text);
        }
      });
  for (const InputEvent& event : input.events) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, KeyEvent>) {
            if (const int index = key_index(e); index >= 0) io.KeysDown[index] = e.down;
          } else if constexpr (std::is_same_v<E, TextTyped>) {
            for (const char32_t c : e.text) {
              if (!control_character(c) && c <= 0x10FFFF) io.AddInputCharacter(static_cast<unsigned>(c));
            }
          } else if constexpr (std::is_same_v<E, WheelTurned>) {
            const float per = e.unit == WheelUnit::Points ? 0.02f : 1.0f;
            io.MouseWheel += e.y * per;
            io.MouseWheelH += e.x * per;
          } else if constexpr (std::is_same_v<E, FocusChanged>) {
            io.AddFocusEvent(e.focused);
          }
        },
        event);
  }
  // Those held from the last frame first.
  std::vector<InputEvent> pointer = std::exchange(pointer_later, {});
  pointer.insert(pointer.end(), input.events.begin(), input.events.end());
  take_pointer(io, pointer);
  wheel_steps = wheel_steps_of(wheel);
  ImGui::NewFrame();
}

// The whole window one panel without margins or fill; the main screen in a sub-region
// that takes no input while a box is open; the keyboard outside it when a box lets it be played.
void Gui::main_area(bool dialog_open) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin("main", nullptr, flags);
  const Rect area{0.0f, 0.0f, size.x, size.y};
  ImGui::BeginDisabled(dialog_open);
  ImGui::BeginChild("screen", size, false, flags);
  screen(area);
  ImGui::EndChild();
  ImGui::EndDisabled();
  if (keyboard_later && keyboard_rect) keyboard(*keyboard_rect);
  ImGui::End();
  ImGui::PopStyleVar(3);
}

// The wait before the next frame: 33 ms while something sounds, meters, plays or works, else 200 ms.
std::chrono::milliseconds Gui::repaint_after() const {
  const App& a = *app;
  if (const auto no_redraw = a.services().env ? a.services().env("TESSALINE_TEST_NO_REDRAW") : std::nullopt;
      no_redraw && *no_redraw == "1") {
    return kIdleRepaint;
  }
  bool busy = false;
  if (a.player()) {
    const auto& stats = *a.player()->stats();
    busy = stats.voices.load(std::memory_order_relaxed) != 0 || stats.record.load(std::memory_order_relaxed) != 0;
  }
  busy = busy || std::max(a.meters().levels()[0], a.meters().levels()[1]) > 0.0001f;
  busy = busy || a.file_transport().playing();
  busy = busy || a.layers().building() || a.background_jobs().rendering() || a.videos().making() || a.rebuild_due();
  // A chooser's answer is taken within 100 ms, without any input.
  if (const auto* box = a.view().box_as<VideoBox>(); box && (box->picture_chooser || box->colour_chooser))
    return std::min(busy ? kBusyRepaint : kIdleRepaint, std::chrono::milliseconds(100));
  return busy ? kBusyRepaint : kIdleRepaint;
}

std::chrono::milliseconds Gui::frame(const FrameInput& input) {
  take_input(input);
  app->diagnostics().count_frame();
  app->tick();
  const bool dialog_open = app->view().dialog().has_value();
  // A box without a backdrop leaves the on-screen keyboard playable.
  keyboard_later = dialog_open && std::visit(
                                      [&](const auto& box) {
                                        const auto look = box_look(*app, box);
                                        return !look || !look->backdrop;
                                      },
                                      *app->view().dialog());
  main_area(dialog_open);
  if (app->view().dialog()) {
    dialog();
  } else {
    list_seen.reset();
  }
  ImGui::Render();
  auto after = repaint_after();
  // A release or a move held back for the next frame is not left waiting for the idle repaint.
  if (!pointer_later.empty()) after = std::min(after, kBusyRepaint);
  // A font bake held back by the resize rule comes due within its gap.
  if (std::abs(baked_scale - scale) > 0.002f && baked_at) {
    const double left = std::max(0.0, kRebuildGap - (input.time - *baked_at));
    after = std::min(after, std::chrono::milliseconds(static_cast<long>(std::ceil(left * 1000.0))));
  }
  return after;
}

void Gui::drop(bool stop_render) {
  if (!app) return;
  if (app->player() && app->player()->stats()->record.load() == 2) {
    // A loaded machine's sound thread may take a while to get to the commands, and the take's
    // end comes after.
    (void)app->player()->end_take_at_once(std::chrono::seconds(5));
    app->collect_takes(true);
  }
  // Takes and renders under way are written before the program ends; their messages have no
  // window to go to.
  app->background_jobs().wait_for_results(stop_render);
  app.reset();
}

}  // namespace tessaline::live::gui
