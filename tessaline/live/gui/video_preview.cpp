// The video box's preview of its backdrop picture: the small picture as a texture made once per
// preview, the frame over the part the video shows, and the eyedropper that samples the picture
// scaled as the video scales it.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "tessaline/live/gui/gui.hpp"
#include "tessaline/live/gui/video_box.hpp"

namespace tessaline::live::gui {
namespace {


// The preview's RGB as the texture's straight RGBA, opaque; released with the preview.
std::shared_ptr<void> upload(const video_ask::ThumbPixels& t) {
  const auto* backend = static_cast<const Backend*>(ImGui::GetIO().UserData);
  // With no way to make textures, or an empty preview, the result is null. copy_ui then keeps the
  // picture's space free and tries again in the next frame.
  if (!backend || !backend->texture || t.preview_width == 0 || t.preview_height == 0) return nullptr;
  // Filling with 255 makes each pixel opaque from the start; the loop below writes only the three
  // colour bytes and skips the fourth. The size is widened before multiplying, so it is not
  // computed in a narrower type.
  std::vector<unsigned char> rgba(std::size_t{t.preview_width} * t.preview_height * 4, 255);
  // The second test stops at the end of the source, so a buffer shorter than its stated size
  // leaves the remaining pixels white.
  for (std::size_t p = 0; p < rgba.size() / 4 && p * 3 + 2 < t.preview_pixels.size(); ++p)
    std::copy_n(t.preview_pixels.begin() + static_cast<std::ptrdiff_t>(p * 3), 3, rgba.begin() + static_cast<std::ptrdiff_t>(p * 4));
  ImTextureID id = backend->texture(static_cast<int>(t.preview_width), static_cast<int>(t.preview_height), rgba.data());
  // Copied into the deleter, so that releasing the texture later does not have to go through the
  // Backend.
  auto release = backend->release;
  return std::shared_ptr<void>(id, [release](void* texture) {
    if (release) release(texture);
  });
}

// The four bands outside the shown part darkened, and the shown part outlined.
void crop_frame(const video_ask::ThumbPixels& t, std::int64_t position, ImVec2 lo, ImVec2 hi) {
  // The shown part is in pixels of the scaled picture, cover_width by cover_height, and is mapped
  // to the preview by proportion. With a cover 2000 wide, an area of 1000 starting at 500 and a
  // preview 400 wide, the frame runs from 100 to 300.
  const auto shown = video_ask::shown_part(t, position);
  if (!shown) return;
  const float w = hi.x - lo.x, h = hi.y - lo.y;
  const float x0 = lo.x + static_cast<float>(shown->x0) / static_cast<float>(t.cover_width) * w;
  const float x1 = lo.x + static_cast<float>(shown->x0 + t.area_width) / static_cast<float>(t.cover_width) * w;
  const float y0 = lo.y + static_cast<float>(shown->y0) / static_cast<float>(t.cover_height) * h;
  const float y1 = lo.y + static_cast<float>(shown->y0 + t.area_height) / static_cast<float>(t.cover_height) * h;
  ImDrawList* d = ImGui::GetWindowDrawList();
  // The last argument intersects with the clipping already in force, so the shade stays inside the
  // pop-up too.
  d->PushClipRect(lo, hi, true);
  const ImU32 shade = IM_COL32(0, 0, 0, 128);
  const auto band = [&](float ax, float ay, float bx, float by) {
    if (bx > ax && by > ay) d->AddRectFilled(ImVec2(ax, ay), ImVec2(bx, by), shade);
  };
  // The side bands take the full height and the other two only the width between them. No spot is
  // shaded twice, which would show as darker corners with a half-transparent colour.
  band(lo.x, lo.y, x0, hi.y);
  band(x1, lo.y, hi.x, hi.y);
  band(x0, lo.y, x1, y0);
  band(x0, y1, x1, hi.y);
  d->AddRect(ImVec2(x0 + 0.5f, y0 + 0.5f), ImVec2(x1 - 0.5f, y1 - 0.5f), IM_COL32(255, 255, 255, 255), 0.0f, 0, 1.0f);
  d->PopClipRect();
}

}  // namespace

void copy_ui(video_ask::VideoBox& box, bool eyedropper) {
  if (!box.preview) return;
  video_ask::Thumb& thumb = *box.preview;
  const video_ask::ThumbPixels& t = thumb.pixels;
  if (!thumb.texture) thumb.texture = upload(t);
  const ImVec2 size(static_cast<float>(t.preview_width), static_cast<float>(t.preview_height));
  const ImVec2 lo = ImGui::GetCursorScreenPos();
  const ImVec2 hi(lo.x + size.x, lo.y + size.y);
  if (thumb.texture) ImGui::Image(thumb.texture.get(), size);
  else ImGui::Dummy(size);
  if (eyedropper) {
    // An image takes no presses, so an invisible button of the same size is laid over it. The item
    // tests below refer to this button, being the last item.
    ImGui::SetCursorScreenPos(lo);
    ImGui::InvisibleButton("##eyedropper", size);
  }
  const bool held = eyedropper && (ImGui::IsItemActive() || ImGui::IsItemClicked());
  if (eyedropper && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  crop_frame(t, thumb.landscape ? box.choices.position_wide : box.choices.position_tall, lo, hi);
  if (!held || !ImGui::IsMousePosValid()) return;
  const ImVec2 at = ImGui::GetIO().MousePos;
  // The place as a fraction of the preview. A drag that began on the picture stays active outside
  // it, so the fractions can be below 0 or above 1.
  const float fx = (at.x - lo.x) / std::max(size.x, 0.001f), fy = (at.y - lo.y) / std::max(size.y, 0.001f);
  const video_ask::NoteColour picked{video_ask::Way::Eyedropper, video_ask::sample(t, fx, fy)};
  // Runs in each frame of a drag, so the colour is stored only when it differs from the last.
  if (box.choices.note != picked) {
    box.choices.note = picked;
    box.choices.keep_for_picture();
  }
}

}  // namespace tessaline::live::gui
