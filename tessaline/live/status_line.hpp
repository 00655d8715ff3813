#pragma once
// The status line under the take row: one message, or several joined by a blank, and whether it
// outlasts the builds under way (a build that lands clears a message not kept so). Window's thread.
#include <string>
#include <string_view>
#include <utility>

namespace tessaline::live {

class StatusLine {
 public:
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // The message, in place of the one shown.
  void tell(std::string text) { text_ = std::move(text); }
  // A message added after one blank.
  void add(std::string_view text) {
    if (!text_.empty()) text_ += ' ';
    text_ += text;
  }
  void clear() { text_.clear(); }
  // The message shown, the line left empty.
  std::string take() { return std::exchange(text_, std::string()); }
  // The message stays when the builds under way land.
  void keep_through_builds() { kept_ = true; }
  bool kept() const { return kept_; }
  // A build landed and was installed: a message not kept goes.
  void build_landed() {
    if (!kept_) text_.clear();
  }
  // No build is under way any more: the next message is not kept unless asked again.
  void builds_over() { kept_ = false; }

 private:
  std::string text_;
  bool kept_ = false;
};

}  // namespace tessaline::live
