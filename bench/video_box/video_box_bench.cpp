// The video box with a backdrop picture: the preview of a 4000 x 3000 JPEG made through the
// video module, then the box's frames with it on a headless context (the UI build only; the
// texture is uploaded once and not drawn). Prints one table; no arguments.
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/live/bench_app.hpp"
#include "tessaline-core/midi/to_smf.hpp"
#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/style.hpp"

namespace {

namespace fs = std::filesystem;
namespace midi = tessaline_core::midi;
using Clock = std::chrono::steady_clock;

double load_average() {
  // getloadavg returns how many averages it filled in. Anything but 1 means there is no one-minute
  // figure, and -1 is printed in its place.
  double l[1] = {0.0};
  return ::getloadavg(l, 1) == 1 ? l[0] : -1.0;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main() {
  bench_live::BenchApp made(0);
  if (!made.app) {
    std::fprintf(stderr, "the application: %s\n", made.error.c_str());
    return 1;
  }
  const fs::path folder = fs::temp_directory_path() / "sorvane-video-box-bench";
  fs::create_directories(folder);
  const fs::path photo = folder / "photo.jpg", song = folder / "song.mid";
  const std::string convert = "convert -size 4000x3000 gradient:'#2a6fb0-#e0a040' -quality 92 '" + photo.string() + "'";
  // The comma operator prints the message and then yields 1 as the exit code. The shell's non-zero
  // status also covers a convert that is not installed.
  if (std::system(convert.c_str()) != 0) return std::fprintf(stderr, "no photo made (ImageMagick's convert)\n"), 1;
  const std::vector<midi::TakeEvent> events{{0.0, 0, midi::NoteOn{60, 90}}, {2.0, 0, midi::NoteOff{60}}};
  const auto bytes = midi::to_smf(events);
  // The temporary stream is closed at the end of this statement, so the song is completely on disk
  // before load_file reads it.
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  tessaline::live::App& app = *made.app;
  // The three runs are printed separately instead of averaged, so a slower first one stays
  // visible.
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    const auto thumb = app.services().video_thumb(photo, false, tessaline::video_ask::ThemeName::Ondra);
    if (!thumb) return std::fprintf(stderr, "%s\n", thumb.error().c_str()), 1;
    std::printf("preview of a 4000 x 3000 JPEG (tall video), run %d: %.1f ms\n", i + 1, ms_since(t0));
  }

  // The context has to exist before the style is set and must outlive the Gui, which is why the
  // Gui lives in its own block that ends before DestroyContext.
  ImGuiContext* context = ImGui::CreateContext();
  tessaline::live::gui::set_style();
  {
    // The application moves into the Gui here; from now on it is reached through gui.app, not
    // made.app.
    tessaline::live::gui::Gui gui(std::move(made.app));
    // Every texture gets the same non-zero handle and its pixels are ignored, so no graphics
    // upload is part of the frame times.
    gui.backend.texture = [](int, int, const unsigned char*) { return reinterpret_cast<ImTextureID>(std::uintptr_t{1}); };
    ImGui::GetIO().UserData = &gui.backend;
    gui.app->load_file(song, false);
    gui.app->make_video();
    if (!gui.app->view().dialog()) return std::fprintf(stderr, "no video box: %s\n", gui.app->status().c_str()), 1;
    // The picture is set directly on the open box, before the first frame. Whether its preview was
    // made is checked only after the loop.
    std::get<tessaline::live::VideoBox>(*gui.app->view().dialog()).box->choices.picture = photo;
    tessaline::live::gui::FrameInput input;
    input.pixel_width = 1600.0f;
    input.pixel_height = 992.0f;
    std::vector<double> ms;
    for (int i = 0; i < 3000; ++i) {
      // Interface time is simulated: 3000 frames advance it by 99 s without any sleeping.
      input.time += 0.033;
      // The pointer's x runs through 800 to 806, so each frame has a movement to handle.
      input.events = {tessaline::live::gui::PointerMoved{800.0f + static_cast<float>(i % 7), 500.0f}};
      const auto t0 = Clock::now();
      gui.frame(input);
      // The first 100 frames run untimed, which keeps start-up work out of the figures. Of the
      // 2900 kept and sorted below, p50 is element 1450 and p99 element 2871.
      if (i >= 100) ms.push_back(ms_since(t0));
    }
    const auto& box = *std::get<tessaline::live::VideoBox>(*gui.app->view().dialog()).box;
    if (!box.preview) return std::fprintf(stderr, "no preview: %s\n", box.picture_error.value_or("").c_str()), 1;
    std::printf("a frame draws %d vertices, the preview %u x %u\n", ImGui::GetDrawData()->TotalVtxCount,
                box.preview->pixels.preview_width, box.preview->pixels.preview_height);
    std::ranges::sort(ms);
    std::printf("box frame with the preview (UI build, %zu frames): p50 %.3f ms, p99 %.3f ms, load %.1f\n", ms.size(),
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], load_average());
    gui.drop();
  }
  ImGui::DestroyContext(context);
  fs::remove_all(folder);
  return 0;
}
