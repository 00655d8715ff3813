// The editor's X events into the frame's input, and the CLIPBOARD it offers and asks for.
#include "tessaline-vst/editor_window.hpp"

#include <array>

#include "tessaline/text/utf8_text.hpp"

// Last: their macros (None, Success, ...) would meet the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace tessaline_vst {

namespace gui = tessaline::live::gui;

namespace {

// Keeps only Shift, Control and Mod1, which counts as Alt; lock keys and mouse button bits in the
// X state are dropped.
std::uint8_t modifiers_of(unsigned state) {
  std::uint8_t m = 0;
  if (state & ShiftMask) m |= gui::kShift;
  if (state & ControlMask) m |= gui::kCtrl;
  if (state & Mod1Mask) m |= gui::kAlt;
  return m;
}

// Keypad navigation keys share the name of their main counterparts. A keysym with no case here
// keeps the default name of a fresh KeyEvent, and its text, if it has any, still arrives
// separately through take_key.
gui::KeyEvent key_of(KeySym sym) {
  gui::KeyEvent k;
  switch (sym) {
    case XK_BackSpace: k.name = gui::KeyName::Backspace; break;
    case XK_Return: case XK_KP_Enter: k.name = gui::KeyName::Enter; break;
    case XK_Left: case XK_KP_Left: k.name = gui::KeyName::Left; break;
    case XK_Right: case XK_KP_Right: k.name = gui::KeyName::Right; break;
    case XK_Up: case XK_KP_Up: k.name = gui::KeyName::Up; break;
    case XK_Down: case XK_KP_Down: k.name = gui::KeyName::Down; break;
    case XK_Home: case XK_KP_Home: k.name = gui::KeyName::Home; break;
    case XK_End: case XK_KP_End: k.name = gui::KeyName::End; break;
    case XK_Prior: case XK_KP_Prior: k.name = gui::KeyName::PageUp; break;
    case XK_Next: case XK_KP_Next: k.name = gui::KeyName::PageDown; break;
    case XK_Tab: case XK_ISO_Left_Tab: k.name = gui::KeyName::Tab; break;
    case XK_Delete: case XK_KP_Delete: k.name = gui::KeyName::Delete; break;
    case XK_Insert: k.name = gui::KeyName::Insert; break;
    case XK_Escape: k.name = gui::KeyName::Escape; break;
    case XK_space: k.name = gui::KeyName::Space; break;
    default:
      // Both letter cases fold to one capital, so XK_c and XK_C both give 'C' and shortcuts don't
      // depend on Shift or Caps Lock.
      if (sym >= XK_a && sym <= XK_z) {
        k.name = gui::KeyName::Letter;
        k.letter = static_cast<char>('A' + (sym - XK_a));
      } else if (sym >= XK_A && sym <= XK_Z) {
        k.name = gui::KeyName::Letter;
        k.letter = static_cast<char>('A' + (sym - XK_A));
      } else if (sym >= XK_F1 && sym <= XK_F25) {
        // The F keysyms are consecutive, so XK_F5 gives 1 + 4 = 5.
        k.name = gui::KeyName::Function;
        k.function = static_cast<std::uint8_t>(1 + (sym - XK_F1));
      }
  }
  return k;
}

bool control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

// Drains everything that is pending, since one wake of the descriptor can stand for many events.
// XFilterEvent comes first so that the input method can swallow the key events it is composing
// from; those must not also be handled as plain keys.
void EditorWindow::take_events() {
  if (!display_) return;
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    if (XFilterEvent(&e, None)) continue;
    take_event(e);
  }
}

// Input is only queued here, for the next paint to consume in order; size, exposure and loss of
// the window change state at once.
void EditorWindow::take_event(XEvent& e) {
  const auto now = std::chrono::steady_clock::now();
  switch (e.type) {
    case KeyPress: case KeyRelease: take_key(e); break;
    case MotionNotify:
      modifiers_ = modifiers_of(e.xmotion.state);
      queued_.push_back(gui::PointerMoved{static_cast<float>(e.xmotion.x), static_cast<float>(e.xmotion.y)});
      break;
    case ButtonPress: case ButtonRelease: {
      const bool down = e.type == ButtonPress;
      const unsigned b = e.xbutton.button;
      modifiers_ = modifiers_of(e.xbutton.state);
      // An embedded child isn't given the keyboard by a click on its own, so a press asks for it,
      // unless the window is already destroyed.
      if (down && !gone_) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
      // The position goes in ahead of the button or wheel event, so that the click lands where the
      // pointer was even if no motion event came before it.
      queued_.push_back(gui::PointerMoved{static_cast<float>(e.xbutton.x), static_cast<float>(e.xbutton.y)});
      if (b >= 4 && b <= 7) {
        // Wheel clicks come as a press and a release: the press is the turn.
        if (down) {
          // Buttons 4 and 5 give a vertical step of +1 and -1; 6 and 7 give a horizontal one of -1
          // and +1, as the sign is turned for that axis.
          const float step = (b == 4 || b == 6) ? 1.0f : -1.0f;
          queued_.push_back(b <= 5 ? gui::WheelTurned{0.0f, step, gui::WheelUnit::Lines}
                                   : gui::WheelTurned{-step, 0.0f, gui::WheelUnit::Lines});
        }
      } else if (b >= 1 && b <= 3) {
        // The frame numbers buttons left 0, right 1, middle 2, so X button 3 reads index 2 and
        // becomes 1.
        constexpr std::array<int, 3> kButton{0, 2, 1};  // X: 1 left, 2 middle, 3 right
        queued_.push_back(gui::PointerButton{kButton[b - 1], down});
      }
      break;
    }
    case LeaveNotify: queued_.push_back(gui::PointerLeft{}); break;
    case FocusIn: case FocusOut: queued_.push_back(gui::FocusChanged{e.type == FocusIn}); break;
    case ConfigureNotify:
      if (e.xconfigure.window == window_) {
        // This is where the drawing size changes, whoever resized the window. It stays at 1 or
        // more, and making the paint due now redraws at the new size on the next tick.
        width_ = std::max(e.xconfigure.width, 1);
        height_ = std::max(e.xconfigure.height, 1);
        due_ = now;
      }
      break;
    case Expose: due_ = now; break;
    case DestroyNotify:
      if (e.xdestroywindow.window == window_) gone_ = true;
      break;
    case SelectionRequest: answer_selection(e); break;
    case SelectionNotify: take_paste(e); break;
    // Another client owns the clipboard now, so the text held for requests is dropped.
    case SelectionClear: copied_.clear(); break;
    default: break;
  }
}

void EditorWindow::take_key(XEvent& event) {
  XKeyEvent& e = event.xkey;
  char text[64] = {};
  KeySym sym = NoSymbol;
  int length = 0;
  // Xutf8LookupString is defined for presses only, so releases take the XLookupString path, as
  // does every key when there is no input context.
  if (ic_ && e.type == KeyPress) {
    Status status = 0;
    length = Xutf8LookupString(ic_, &e, text, sizeof text - 1, &sym, &status);
    // The status says which results are valid: a keysym alone or a buffer overflow yields no text.
    if (status != XLookupChars && status != XLookupBoth) length = 0;
    // The input method gave text without a keysym, so the key's unshifted one is looked up to name
    // the key.
    if (status == XLookupChars) sym = XLookupKeysym(&e, 0);
  } else {
    length = XLookupString(&e, text, sizeof text - 1, &sym, nullptr);
    if (length > 0 && static_cast<unsigned char>(text[0]) >= 0x80) length = 0;  // not known to be UTF-8
  }
  modifiers_ = modifiers_of(e.state);
  gui::KeyEvent k = key_of(sym);
  k.down = e.type == KeyPress;
  k.modifiers = modifiers_;
  // The key goes in before any text it types, so the frame sees the press first; a release types
  // nothing.
  queued_.push_back(k);
  if (!k.down) return;
  // Ctrl+V asks the CLIPBOARD's owner for its text; it comes back as a SelectionNotify.
  if ((modifiers_ & gui::kCtrl) && k.name == gui::KeyName::Letter && k.letter == 'V' && !gone_) {
    XConvertSelection(display_, clipboard_, utf8_, paste_property_, window_, e.time);
    return;
  }
  // With Ctrl or Alt held the key is a shortcut and types no text.
  if (modifiers_ & (gui::kCtrl | gui::kAlt) || length <= 0) return;
  gui::TextTyped typed;
  for (char32_t c : tessaline::text::code_points(std::string_view(text, static_cast<std::size_t>(length))))
    if (!control_character(c)) typed.text.push_back(c);
  if (!typed.text.empty()) queued_.push_back(std::move(typed));
}

// Every request gets a reply, since the requestor waits for one; a property left at None tells it
// that the conversion was refused.
void EditorWindow::answer_selection(const XEvent& event) {
  const XSelectionRequestEvent& r = event.xselectionrequest;
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  // Older clients may send no property, and by convention the target's name then serves as one.
  const Atom property = r.property == None ? r.target : r.property;
  if (r.selection == clipboard_ && r.target == targets_) {
    // Xlib takes 32-bit format data as an array of longs, which is what Atom is, so the array can
    // be passed as it stands.
    const Atom offered[] = {targets_, utf8_, XA_STRING};
    XChangeProperty(display_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(offered), 3);
    reply.property = property;
  } else if (r.selection == clipboard_ && (r.target == utf8_ || r.target == XA_STRING)) {
    XChangeProperty(display_, r.requestor, property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(copied_.data()), static_cast<int>(copied_.size()));
    reply.property = property;
  }
  XSendEvent(display_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
}

void EditorWindow::take_paste(const XEvent& event) {
  const XSelectionEvent& e = event.xselection;
  // A property of None means the owner could not supply the text, or that there is no owner.
  if (e.property == None || e.selection != clipboard_) return;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  // At most 1 MiB of text (the length is in 32-bit units).
  if (XGetWindowProperty(display_, window_, e.property, 0, 1 << 18, True, AnyPropertyType, &type, &format, &items,
                         &left, &data) == Success &&
      data && format == 8) {
    // With format 8 the item count is a byte count. The text stays in a member because the
    // toolkit's paste callback returns a pointer into it.
    pasted_.assign(reinterpret_cast<const char*>(data), items);
    queued_.push_back(gui::Pasted{pasted_});
  }
  // Data can come back in a format that was not accepted, and it must be freed then too.
  if (data) XFree(data);
}

}  // namespace tessaline_vst
