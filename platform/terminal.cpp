/*
 * Runs one curses screen for the process and sees that the terminal is put back however the
 * program ends. open saves the terminal's modes and its leaving sequences in g_saved before it
 * installs the handlers, because the crash path can only use what is already stored there. After
 * that draw fills the curses screen from the caller's cells, and poll turns input into events,
 * passing anything that begins with ESC to decode. restore undoes it all in the normal case, while
 * restore_raw does so without curses from a crash.
 */
#include "platform/terminal.hpp"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

namespace platform {
namespace {

constexpr const char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr const char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// What the crash path needs, kept where a signal handler may read it without allocating.
struct Saved {
  termios modes{};
  char leave[64] = {};  // rmcup and cnorm of the terminal
  struct sigaction end[3] {};
  struct sigaction crash[5] {};
  std::terminate_handler terminate = nullptr;
};
Saved g_saved;
std::atomic<bool> g_active{false};
std::atomic<bool> g_signalled{false};
SCREEN* g_screen = nullptr;

void write_all(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Async-signal-safe: only write and tcsetattr.
void restore_raw() {
  // The exchange lets only one caller restore. When on_terminate has restored and then abort
  // raises SIGABRT, on_crash comes here again and writes nothing more.
  if (!g_active.exchange(false)) return;
  write_all(kMouseOff, sizeof kMouseOff - 1);
  write_all(g_saved.leave, std::strlen(g_saved.leave));
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved.modes);
}

void on_end_signal(int) { g_signalled.store(true); }

// Puts back the handler that was there before us, then raises the signal again. The signal is
// blocked while this handler runs, so the raised one is delivered to the earlier handler when this
// returns.
void on_crash(int sig) {
  restore_raw();
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == sig) ::sigaction(sig, &g_saved.crash[i], nullptr);
  ::raise(sig);
}

void on_terminate() {
  restore_raw();
  if (g_saved.terminate) g_saved.terminate();
  std::abort();
}

// Needs newterm to have run, since tigetstr reads the terminal description loaded there. It
// answers null for a missing capability and -1 for a name that is not a string capability; both
// are skipped.
void keep_leave_sequence() {
  std::string leave;
  for (const char* cap : {"rmcup", "cnorm"}) {
    const char* s = tigetstr(const_cast<char*>(cap));
    if (s != nullptr && s != reinterpret_cast<char*>(-1)) leave += s;
  }
  // A cut escape sequence could garble the terminal, so text over 63 bytes is dropped whole.
  if (leave.size() >= sizeof g_saved.leave) leave.clear();
  std::memcpy(g_saved.leave, leave.c_str(), leave.size() + 1);
}

void install_handlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = &on_end_signal;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) ::sigaction(kEndSignals[i], &sa, &g_saved.end[i]);
  sa.sa_handler = &on_crash;
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) ::sigaction(kCrashSignals[i], &sa, &g_saved.crash[i]);
  g_saved.terminate = std::set_terminate(&on_terminate);
}

void remove_handlers() {
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i) ::sigaction(kEndSignals[i], &g_saved.end[i], nullptr);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) ::sigaction(kCrashSignals[i], &g_saved.crash[i], nullptr);
  std::set_terminate(g_saved.terminate);
}

// The nearest of the 256-colour palette's cube and grey ramp.
int nearest_256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The limits lie midway between neighbouring cube levels: 114 gives level 1 (95), 115 gives
  // level 2 (135), and from there each 40 adds one, so 155 gives 3 and 255 gives 5.
  const auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  const int lv[6] = {0, 95, 135, 175, 215, 255};
  const int cr = level(r), cg = level(g), cb = level(b);
  const auto dist = [&](int x, int y, int z) { return (x - r) * (x - r) + (y - g) * (y - g) + (z - b) * (z - b); };
  const int cube = 16 + 36 * cr + 6 * cg + cb;
  // The grey ramp has 24 steps, from 8 to 238. For (30, 30, 40) the mean is 33, so the step is 3
  // and the grey 38; its squared distance is 132 against 3400 for the cube's black, and the answer
  // is 235.
  const int grey_step = std::min(23, std::max(0, ((r + g + b) / 3 - 3) / 10));
  const int gv = 8 + 10 * grey_step;
  return dist(gv, gv, gv) < dist(lv[cr], lv[cg], lv[cb]) ? 232 + grey_step : cube;
}

int colour_number(const Colour& c) {
  const int colours = COLORS;
  switch (c.kind) {
    case Colour::Kind::Default:
      return -1;
    case Colour::Kind::Named: {
      // Indexed by the value of Named, so the order here must follow that enum. DarkGrey is colour
      // 8, which needs at least 16 colours; with fewer it becomes the default colour, -1.
      static constexpr int base[] = {COLOR_BLACK, COLOR_RED, COLOR_GREEN, COLOR_YELLOW,
                                     COLOR_BLUE,  COLOR_CYAN, COLOR_WHITE, 8};
      const int n = base[static_cast<int>(c.named)];
      if (n == 8 && colours < 16) return -1;
      return n;
    }
    case Colour::Kind::Rgb:
      if (colours >= 0x1000000) return (c.r << 16) | (c.g << 8) | c.b;
      if (colours >= 256) return nearest_256(c.r, c.g, c.b);
      return COLOR_BLACK;  // eight or sixteen colours: these dark backgrounds come nearest to black
  }
  return -1;
}

// Gives the curses pair for a style, making it at first use and remembering it. Pair 0 is the
// terminal's default colours, so new numbers start at 1. When the pairs run out or curses refuses
// one, the cell falls back to pair 0 and nothing is remembered.
int pair_for(const Style& s) {
  static std::map<std::pair<int, int>, int> pairs;
  if (!has_colors()) return 0;
  const std::pair key{colour_number(s.fg), colour_number(s.bg)};
  if (key == std::pair{-1, -1}) return 0;
  if (auto it = pairs.find(key); it != pairs.end()) return it->second;
  const int id = static_cast<int>(pairs.size()) + 1;
  if (id >= COLOR_PAIRS || init_extended_pair(id, key.first, key.second) == ERR) return 0;
  pairs.emplace(key, id);
  return id;
}

}  // namespace

std::expected<std::unique_ptr<Terminal>, std::string> Terminal::open() {
  if (g_screen != nullptr) return std::unexpected(std::string("the terminal is already in use"));
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    return std::unexpected(std::string("the compare screen needs a terminal (standard input and output)"));
  // Must come before newterm and raw, which change the modes; the crash path sets these saved ones
  // again.
  if (::tcgetattr(STDIN_FILENO, &g_saved.modes) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // Set before curses starts, so that wide characters are converted by the user's locale.
  std::setlocale(LC_CTYPE, "");
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) {
    const char* term = std::getenv("TERM");
    return std::unexpected("cannot open the terminal '" + std::string(term ? term : "") + "'");
  }
  std::unique_ptr<Terminal> t(new Terminal());
  t->open_ = true;
  // The leave sequence is stored before g_active is set and the handlers go in, so a crash handler
  // never finds it half written.
  keep_leave_sequence();
  g_signalled.store(false);
  g_active.store(true);
  install_handlers();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  keyok(KEY_MOUSE, FALSE);  // mouse reports are decoded here, not by the library
  // Curses waits this many milliseconds after ESC for the rest of a key's sequence, so a lone Esc
  // is answered quickly.
  set_escdelay(25);
  curs_set(0);
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  wrefresh(stdscr);  // enters the alternate screen
  std::fputs(kMouseOn, stdout);
  std::fflush(stdout);
  return t;
}

Terminal::~Terminal() { (void)restore(); }

// Clearing open_ first makes a second call, such as the destructor's after an explicit restore,
// return at once. g_active stays set until endwin is done, so a crash in between still restores
// the terminal. A failure of endwin is reported only after the handlers and the screen are gone.
std::expected<void, std::string> Terminal::restore() {
  if (!open_) return {};
  open_ = false;
  std::fflush(stdout);
  std::fputs(kMouseOff, stdout);
  std::fflush(stdout);
  const int ended = endwin();
  std::fflush(stdout);
  g_active.store(false);
  remove_handlers();
  delscreen(g_screen);
  g_screen = nullptr;
  if (ended == ERR) return std::unexpected(std::string("cannot restore the terminal"));
  return {};
}

bool Terminal::signalled() { return g_signalled.load(); }

std::pair<std::uint16_t, std::uint16_t> Terminal::size() const {
  return {static_cast<std::uint16_t>(std::max(COLS, 0)), static_cast<std::uint16_t>(std::max(LINES, 0))};
}

std::expected<void, std::string> Terminal::draw(const std::vector<std::vector<Cell>>& rows) {
  const int width = COLS, height = LINES;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Cell cell;
      // Places outside rows get a default Cell, a blank, which wipes what an earlier and larger
      // picture left there.
      if (static_cast<std::size_t>(y) < rows.size() && static_cast<std::size_t>(x) < rows[y].size()) cell = rows[y][x];
      wchar_t text[2] = {static_cast<wchar_t>(cell.ch), L'\0'};
      int pair = pair_for(cell.style);
      cchar_t cc;
      setcchar(&cc, text, cell.style.bold ? A_BOLD : A_NORMAL, 0, &pair);
      mvwadd_wch(stdscr, y, x, &cc);  // the bottom-right cell answers ERR but is drawn
    }
  }
  if (wrefresh(stdscr) == ERR) return std::unexpected(std::string("cannot draw on the terminal"));
  return {};
}

std::optional<TermEvent> Terminal::decode(int first) {
  // After ESC, the rest of a sequence is already waiting; a lone ESC is the Esc key.
  if (first != 27) return KeyPress{Key::Other, 0};
  // From here reads do not wait. poll sets its own time-out at each call, so this one does not
  // outlast the event.
  wtimeout(stdscr, 0);
  const auto next = [] {
    wint_t c;
    return wget_wch(stdscr, &c) == OK ? static_cast<int>(c) : -1;
  };
  const int a = next();
  if (a < 0) return KeyPress{Key::Esc, 0};
  if (a != '[') return std::nullopt;
  int b = next();
  if (b != '<') {
    while (b >= 0 && !(b >= 0x40 && b <= 0x7E)) b = next();  // an unknown sequence, dropped
    return std::nullopt;
  }
  // A mouse report reads ESC [ < code ; column ; row, then M, or m for a release. The code 32 with
  // column 10, row 5 and M becomes a drag of button 0 at column 9, row 4, as the report counts
  // from 1 and Mouse from 0.
  int fields[3] = {0, 0, 0};
  int f = 0;
  for (;;) {
    const int c = next();
    if (c < 0) return std::nullopt;
    if (c >= '0' && c <= '9') {
      // Digits stop counting once a field reaches 100000, so it never passes 999999 and the int
      // cannot overflow.
      if (fields[f] < 100000) fields[f] = fields[f] * 10 + (c - '0');
    } else if (c == ';' && f < 2) {
      ++f;
    } else if ((c == 'M' || c == 'm') && f == 2) {
      Mouse m;
      m.button = static_cast<std::uint8_t>(fields[0] & 3);
      m.column = static_cast<std::uint16_t>(std::clamp(fields[1] - 1, 0, 65535));
      m.row = static_cast<std::uint16_t>(std::clamp(fields[2] - 1, 0, 65535));
      if (fields[0] & 64) return std::nullopt;  // the wheel
      m.kind = c == 'm' ? Mouse::Kind::Release : (fields[0] & 32) ? Mouse::Kind::Drag : Mouse::Kind::Press;
      return m;
    } else {
      return std::nullopt;
    }
  }
}

std::expected<std::optional<TermEvent>, std::string> Terminal::poll(int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  wint_t c = 0;
  const int got = wget_wch(stdscr, &c);
  if (got == ERR) return std::optional<TermEvent>{};
  if (got == KEY_CODE_YES) {
    switch (c) {
      case KEY_LEFT: return TermEvent{KeyPress{Key::Left, 0}};
      case KEY_RIGHT: return TermEvent{KeyPress{Key::Right, 0}};
      case KEY_UP: return TermEvent{KeyPress{Key::Up, 0}};
      case KEY_DOWN: return TermEvent{KeyPress{Key::Down, 0}};
      case KEY_PPAGE: return TermEvent{KeyPress{Key::PageUp, 0}};
      case KEY_NPAGE: return TermEvent{KeyPress{Key::PageDown, 0}};
      case KEY_HOME: return TermEvent{KeyPress{Key::Home, 0}};
      case KEY_BTAB: return TermEvent{KeyPress{Key::BackTab, 0}};
      case KEY_ENTER: return TermEvent{KeyPress{Key::Enter, 0}};
      default: return std::optional<TermEvent>{};
    }
  }
  if (c == 27) return decode(27);
  if (c == 9) return TermEvent{KeyPress{Key::Tab, 0}};
  if (c == 10 || c == 13) return TermEvent{KeyPress{Key::Enter, 0}};
  // Tab and Enter are tested first because they share codes with Ctrl+I, Ctrl+J and Ctrl+M. Code
  // 3, Ctrl+C, becomes 'c'; in raw mode it arrives here as input and raises no SIGINT.
  if (c >= 1 && c <= 26) return TermEvent{KeyPress{Key::Char, static_cast<char32_t>('a' + c - 1)}};
  if (c < 32 || c == 127) return std::optional<TermEvent>{};
  return TermEvent{KeyPress{Key::Char, static_cast<char32_t>(c)}};
}

}  // namespace platform
