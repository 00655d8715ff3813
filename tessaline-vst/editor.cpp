/*
 * Implements the plug-in view the host talks to: it answers size questions, opens and closes the
 * X11 editor window, and carries size requests from that window to the host. The host must call
 * setFrame before attached, because the run loop comes from the frame. Sizes follow a sheet 1600
 * units wide whose height comes from the hosted instance, read under the kept cell's lock. A
 * change of level starts in the window's timer tick and comes back through negotiate_level.
 */
#include "tessaline-vst/editor.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tessaline-core/util/numeric.hpp"
#include "tessaline-vst/editor_window.hpp"

namespace tessaline_vst {

namespace {
constexpr const char* kPlatform = "X11EmbedWindowID";
bool our_platform(vst::FIDString type) { return type && std::strcmp(type, kPlatform) == 0; }
// Takes a 64-bit value so that callers can subtract two 32-bit edges without overflow before the
// result is narrowed; low is the floor, 1 for a size.
std::int32_t clamp_to_i32(std::int64_t v, std::int32_t low) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, low, std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

View::View(std::shared_ptr<KeptCell> kept, std::shared_ptr<HostCell> host)
    : kept_(std::move(kept)), host_(std::move(host)) {
  // At width 1200 a 938-high sheet gives 703.5, which lround takes to 704; a 992-high one gives
  // 744.
  height_ = static_cast<std::int32_t>(std::lround(kEditorWidth * design_height() / 1600.0f));
}

View::~View() {
  // The window keeps a reference to this view, so it closes first, while the other members still
  // exist.
  window_.reset();
  if (frame_) frame_->release();
}

std::uint32_t View::release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

vst::tresult View::queryInterface(const vst::TUID iid, void** obj) {
  if (!obj) return vst::kInvalidArgument;
  if (vst::kFUnknown.is(iid) || vst::kIPlugView.is(iid)) {
    addRef();
    *obj = static_cast<vst::IPlugView*>(this);
    return vst::kResultOk;
  }
  *obj = nullptr;
  return vst::kNoInterface;
}

// 938 points high without a transport (no file row) or while nothing runs yet, else 992.
float View::design_height() const {
  std::lock_guard g(kept_->lock);
  if (!kept_->kept || !kept_->kept->hosted) return 938.0f;
  return kept_->kept->hosted->sheet().second;
}

vst::tresult View::isPlatformTypeSupported(vst::FIDString type) {
  return our_platform(type) ? vst::kResultOk : vst::kResultFalse;
}

vst::tresult View::attached(void* parent, vst::FIDString type) {
  // A second attach while a window is open is refused; removed must come first.
  if (!our_platform(type) || window_ || !parent) return vst::kResultFalse;
  // The run loop is the frame's: no frame or no run loop, no editor.
  vst::IRunLoop* loop = nullptr;
  if (!frame_ || frame_->queryInterface(vst::kIRunLoop.raw(), reinterpret_cast<void**>(&loop)) != vst::kResultOk ||
      !loop)
    return vst::kResultFalse;
  const EditorWindow::Place place{reinterpret_cast<unsigned long>(parent), width_, height_};
  auto opened = EditorWindow::open(*this, kept_, host_, loop, place);
  // The window took its own reference if it opened, so the one from queryInterface is dropped on
  // success and failure alike.
  loop->release();
  if (!opened) return vst::kResultFalse;
  window_ = std::move(*opened);
  return vst::kResultOk;
}

vst::tresult View::removed() {
  window_.reset();
  return vst::kResultOk;
}

vst::tresult View::getSize(vst::ViewRect* size) {
  if (!size) return vst::kInvalidArgument;
  *size = {0, 0, width_, height_};
  return vst::kResultOk;
}

vst::tresult View::onSize(vst::ViewRect* size) {
  if (!size) return vst::kInvalidArgument;
  width_ = clamp_to_i32(std::int64_t{size->right} - size->left, 1);
  height_ = clamp_to_i32(std::int64_t{size->bottom} - size->top, 1);
  if (window_) window_->resize(width_, height_);
  return vst::kResultOk;
}

vst::tresult View::setFrame(vst::IPlugFrame* frame) {
  // The new frame is counted before the old one is released, so setting the same frame again
  // cannot drop its last reference.
  if (frame) frame->addRef();
  if (frame_) frame_->release();
  frame_ = frame;
  return vst::kResultOk;
}

vst::tresult View::checkSizeConstraint(vst::ViewRect* rect) {
  if (!rect) return vst::kInvalidArgument;
  // Width leads and height follows: 640 to 6400 wide, and a width of 800 on a 938-high sheet gives
  // a height of 469.
  const std::int64_t w = std::clamp<std::int64_t>(std::int64_t{rect->right} - rect->left, 640, 6400);
  rect->right = clamp_to_i32(rect->left + w, std::numeric_limits<std::int32_t>::min());
  const double h = std::round(static_cast<double>(w) * design_height() / 1600.0);
  rect->bottom = tessaline_core::util::sat_cast<std::int32_t>(static_cast<double>(rect->top) + h);
  return vst::kResultOk;
}

void View::fit_level(std::uint8_t level) {
  std::lock_guard g(kept_->lock);
  if (kept_->kept && kept_->kept->hosted) kept_->kept->hosted->set_shape(level);
}

// The lock is held only for reading, since fit_level takes it again and the host may call
// checkSizeConstraint, which also locks, from inside resizeView.
void View::negotiate_level() {
  std::uint8_t wanted = 0, shown = 0;
  {
    std::lock_guard g(kept_->lock);
    if (!kept_->kept || !kept_->kept->hosted) return;
    wanted = kept_->kept->hosted->app().view().slider_set();
    shown = kept_->kept->hosted->shown_level();
  }
  vst::ViewRect rect{0, 0, width_, tessaline_core::util::sat_cast<std::int32_t>(std::round(width_ * 938.0 / 1600.0))};
  // The wanted level is set before the host is asked, so callbacks during the request already meet
  // it; a refusal or a missing frame restores the shown one.
  fit_level(wanted);
  if (frame_ && frame_->resizeView(this, &rect) == vst::kResultOk) return;
  fit_level(shown);
}

}  // namespace tessaline_vst
