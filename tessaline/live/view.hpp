#pragma once
// What the window shows that the application's actions change: the open box, whether the window
// is to close, fine steps, the selected slider and the choice of slider set. Window's thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "tessaline/live/dialog.hpp"

namespace tessaline::live {

class View {
 public:
  // The open box, none while none is open.
  const std::optional<Dialog>& dialog() const { return dialog_; }
  // The open box for what is changed within it (a row selected, text typed, a choice made);
  // null while none is open.
  Dialog* box() { return dialog_ ? &*dialog_ : nullptr; }
  // The open box when it is of kind Box, else null.
  template <class Box>
  Box* box_as() {
    return dialog_ ? std::get_if<Box>(&*dialog_) : nullptr;
  }
  template <class Box>
  const Box* box_as() const {
    return dialog_ ? std::get_if<Box>(&*dialog_) : nullptr;
  }
  // `box` opens in place of the open one.
  void open(Dialog box) { dialog_ = std::move(box); }
  void close() { dialog_.reset(); }
  // The open box taken out: it is closed.
  std::optional<Dialog> take_box() { return std::exchange(dialog_, std::nullopt); }

  // The window closes at the end of the frame.
  bool quit_asked() const { return quit_; }
  void ask_to_quit() { quit_ = true; }
  // The end asked for taken back: the window stays.
  void cancel_quit() { quit_ = false; }

  // The wheel and the arrows move the selected slider by fine steps.
  bool fine() const { return fine_; }
  void toggle_fine() { fine_ = !fine_; }

  // The selected slider's index among those shown; one left past their end (fewer shown since)
  // counts as the last.
  std::size_t selected_index() const { return selected_; }
  void select_index(std::size_t index) { selected_ = index; }
  // The slider set shown: 1 hidden, 2 mix and touch, 3 all. The callers keep it within 1 to 3.
  std::uint8_t slider_set() const { return slider_set_; }
  // Another set: the selection starts again at its first slider.
  void choose_slider_set(std::uint8_t set) {
    slider_set_ = set;
    selected_ = 0;
  }

 private:
  std::optional<Dialog> dialog_;
  bool quit_ = false;
  bool fine_ = false;
  std::size_t selected_ = 0;
  std::uint8_t slider_set_ = 3;
};

}  // namespace tessaline::live
