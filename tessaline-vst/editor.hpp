#pragma once
// The editor: the window's main screen in a child of the host's X11 window, on a Display
// connection and a GLX context of its own, driven wholly from the host's run loop (a 15 ms timer
// and the connection's descriptor); no thread of its own. The view owns its window alone:
// removed, a second removed, the view's last release and a parent destroyed first all end in the
// one destructor, which X errors of a window already gone cannot reach Xlib's default handler.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaline-vst/plugin.hpp"
#include "tessaline-vst/vst3.hpp"
#include "tessaline/live/gui/gui.hpp"

namespace tessaline_vst {

inline constexpr std::int32_t kEditorWidth = 1200;

class EditorWindow;

class View final : public vst::IPlugView {
 public:
  View(std::shared_ptr<KeptCell> kept, std::shared_ptr<HostCell> host);
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  vst::tresult queryInterface(const vst::TUID iid, void** obj) override;
  std::uint32_t addRef() override { return ++refs_; }
  std::uint32_t release() override;

  vst::tresult isPlatformTypeSupported(vst::FIDString type) override;
  vst::tresult attached(void* parent, vst::FIDString type) override;
  vst::tresult removed() override;
  vst::tresult onWheel(float) override { return vst::kResultFalse; }
  vst::tresult onKeyDown(vst::char16, std::int16_t, std::int16_t) override { return vst::kResultFalse; }
  vst::tresult onKeyUp(vst::char16, std::int16_t, std::int16_t) override { return vst::kResultFalse; }
  vst::tresult getSize(vst::ViewRect* size) override;
  vst::tresult onSize(vst::ViewRect* size) override;
  vst::tresult onFocus(vst::TBool) override { return vst::kResultOk; }
  vst::tresult setFrame(vst::IPlugFrame* frame) override;
  vst::tresult canResize() override { return vst::kResultOk; }
  vst::tresult checkSizeConstraint(vst::ViewRect* rect) override;

  // The window's size request, from its timer tick: the settings level `wanted` shown at the
  // view's width, or the former level back when the host refuses.
  void negotiate_level();

 private:
  ~View();
  float design_height() const;
  void fit_level(std::uint8_t level);

  std::atomic<std::uint32_t> refs_{1};
  std::shared_ptr<KeptCell> kept_;
  std::shared_ptr<HostCell> host_;
  std::unique_ptr<EditorWindow> window_;
  std::int32_t width_ = kEditorWidth;
  std::int32_t height_ = 704;
  vst::IPlugFrame* frame_ = nullptr;  // a counted reference
};

}  // namespace tessaline_vst
