#pragma once
// A full-screen terminal through ncursesw: raw input, the alternate screen, keys, and mouse
// presses and drags (modes 1002 and 1006, which we send and decode ourselves). The terminal is
// put back when the object is dropped, and also when the process is ended by SIGINT, SIGTERM or
// SIGHUP (the handler only notes it: the owner's loop sees `signalled` and ends normally) or
// dies of a crash (the handler restores with async-signal-safe calls, then the crash goes on).
// One open terminal per process, on the main thread.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

enum class Named : std::uint8_t { Black, Red, Green, Yellow, Blue, Cyan, White, DarkGrey };

struct Colour {
  enum class Kind : std::uint8_t { Default, Named, Rgb } kind = Kind::Default;
  Named named = Named::Black;
  std::uint8_t r = 0, g = 0, b = 0;

  static constexpr Colour of(Named n) { return Colour{Kind::Named, n, 0, 0, 0}; }
  static constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Colour{Kind::Rgb, Named::Black, r, g, b};
  }
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct Style {
  Colour fg{};
  Colour bg{};
  bool bold = false;
  friend bool operator==(const Style&, const Style&) = default;
};

struct Cell {
  char32_t ch = U' ';
  Style style{};
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class Key : std::uint8_t { Char, Left, Right, Up, Down, PageUp, PageDown, Home, Tab, BackTab, Enter, Esc, Other };

struct KeyPress {
  Key key = Key::Other;
  char32_t ch = 0;  // for Key::Char; a control letter (Ctrl+C) arrives as its letter
};

struct Mouse {
  enum class Kind : std::uint8_t { Press, Drag, Release } kind = Kind::Press;
  std::uint8_t button = 0;  // 0 left, 1 middle, 2 right
  std::uint16_t column = 0;
  std::uint16_t row = 0;
};

using TermEvent = std::variant<KeyPress, Mouse>;

class Terminal {
 public:
  // Raw mode, the alternate screen, mouse reporting on, signal and crash handlers installed.
  static std::expected<std::unique_ptr<Terminal>, std::string> open();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Columns and rows now.
  std::pair<std::uint16_t, std::uint16_t> size() const;
  // Shows these rows (each cut at the right edge; rows below the screen are not shown). Only
  // changed cells are written.
  std::expected<void, std::string> draw(const std::vector<std::vector<Cell>>& rows);
  // The next key or mouse event within `timeout_ms`, or none.
  std::expected<std::optional<TermEvent>, std::string> poll(int timeout_ms);
  // Mouse off, raw mode off, the alternate screen left; later calls do nothing.
  std::expected<void, std::string> restore();

  // SIGINT, SIGTERM or SIGHUP arrived since the terminal was opened.
  static bool signalled();

 private:
  Terminal() = default;
  std::optional<TermEvent> decode(int first);
  bool open_ = false;
};

}  // namespace platform
