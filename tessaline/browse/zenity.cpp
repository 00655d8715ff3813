// The dialogs are zenity's: GTK's own file and colour dialogs, in a program of their own, so
// that a blocking dialog never holds the window's thread and the window needs no GTK.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/fault.hpp"
#include "tessaline-core/util/ascii.hpp"
#include "tessaline-core/util/number_text.hpp"
#include "tessaline/browse/browse.hpp"
#include "tessaline/desktop/desktop.hpp"

namespace tessaline::browse {
namespace {

namespace util = tessaline_core::util;

// Guards owner_window and the map in last_folders. Both are reached from more than one thread:
// open_box's reader stores a folder on the dialog's thread while file_words may be looking one up
// for the next dialog.
std::mutex state_lock;
std::function<std::optional<unsigned long>()> owner_window;
// Hands out a bare reference, so the caller must hold state_lock for as long as it uses the map or
// an iterator into it.
std::map<Id, std::filesystem::path>& last_folders() {
  static std::map<Id, std::filesystem::path> folders;
  return folders;
}

// The function is copied under the lock and called after it is released. The mutex is not
// recursive, so a callback that came back to set_owner would otherwise deadlock, and a slow one
// would hold up the dialog threads.
std::optional<unsigned long> owner() {
  std::function<std::optional<unsigned long>()> window;
  {
    std::lock_guard g(state_lock);
    window = owner_window;
  }
  return window ? window() : std::nullopt;
}

std::string upper(std::string_view s) {
  std::string u(s);
  // Only ASCII letters change; the bytes of other characters in a UTF-8 pattern pass through as
  // they are.
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// "*.mid;*.midi" as zenity's "NAME | *.mid *.MID *.midi *.MIDI".
std::string filter_word(const std::string& name, const std::string& patterns) {
  std::vector<std::string> shown;
  // Skips what is already listed, since a pattern without letters, such as "*.123", is the same in
  // both cases, and two patterns may differ in case alone.
  auto add = [&](std::string p) {
    if (std::find(shown.begin(), shown.end(), p) == shown.end()) shown.push_back(std::move(p));
  };
  std::size_t from = 0;
  // The bound includes the end of the text. For "*.mid;" the second pass starts at 6, the size,
  // finds an empty piece and skips it; `from` is then 7 and the loop ends. Setting `from` before
  // the `continue` lines is what keeps them from looping forever.
  while (from <= patterns.size()) {
    std::size_t to = patterns.find(';', from);
    if (to == std::string::npos) to = patterns.size();
    const std::string p = patterns.substr(from, to - from);
    from = to + 1;
    if (p.empty()) continue;
    // As a glob "*.*" would miss names without a dot, so it becomes "*".
    if (p == "*.*" || p == "*") {
      add("*");
      continue;
    }
    add(util::ascii_lower(p));
    add(upper(p));
  }
  std::string word = "--file-filter=" + name + " |";
  for (const std::string& p : shown) word += " " + p;
  return word;
}

// Starts zenity with `words`; its answer, read by `read` from the text it wrote, comes from a
// thread that waits for it.
template <class T, class Read>
Chooser<T> run_zenity(std::vector<std::string> words, std::string_view what, Read read) {
  // `what` is kept as a view and used again on the dialog's thread, after run_zenity has returned.
  // It must therefore refer to text that outlives the thread, as the string literals of both
  // callers do.
  const auto failed = [what](std::string_view why) {
    return Answer<T>(std::unexpected(fmt::format("The {} could not be shown: {}.", what, why)));
  };
  // Failures before the thread exists also come back as a Chooser, so the caller polls them like
  // any other answer.
  if (!desktop::has_display()) return answered(failed("there is no display to show it on"));
  words.insert(words.begin(), "zenity");
  auto started = platform::start(words, true);
  if (!started) return answered(failed(started.error()));
  // Shared by two owners: the thread below waits on the child, while the Chooser needs it to stop
  // the program in close().
  std::shared_ptr<platform::Child> child = std::move(*started);
  auto [sender, receiver] = util::channel<Answer<T>>();
  std::thread thread(platform::guarded([child, sender = std::move(sender), failed, read]() mutable {
    const auto out = child->wait();
    if (!out) {
      sender.send(failed("zenity: " + out.error()));
      return;
    }
    // The order of the checks matters: an error is passed on first, then a cancel, and only then
    // is there text for `**said` to reach. `read` is thus never called for a cancel or a failure.
    const Answer<std::string> said = zenity_answer(*out);
    if (!said) return void(sender.send(failed(said.error())));
    if (!*said) return void(sender.send(Answer<T>(std::nullopt)));
    sender.send(read(**said));
  }));
  return Chooser<T>(std::move(receiver), std::move(child), std::move(thread));
}

}  // namespace

void set_owner(std::function<std::optional<unsigned long>()> window) {
  std::lock_guard g(state_lock);
  owner_window = std::move(window);
}

// Takes state_lock itself when the request names no folder, so it must not be called with the lock
// held. In open_box, owner() has released the lock before this body runs.
std::vector<std::string> file_words(const Kind& kind, std::optional<unsigned long> window) {
  std::vector<std::string> words = {"--file-selection", "--title=" + kind.title};
  std::optional<std::filesystem::path> folder = kind.folder;
  if (!folder) {
    std::lock_guard g(state_lock);
    if (auto it = last_folders().find(kind.id); it != last_folders().end()) folder = it->second;
  }
  // The trailing separator opens the dialog inside the folder, with no file named.
  if (folder) words.push_back("--filename=" + (*folder / "").string());
  for (const auto& [name, patterns] : kind.filters) words.push_back(filter_word(name, patterns));
  if (window) words.push_back(fmt::format("--attach={}", *window));
  return words;
}

std::vector<std::string> colour_words(Rgb c, std::optional<unsigned long> window) {
  std::vector<std::string> words = {"--color-selection", "--show-palette",
                                    fmt::format("--color=rgb({},{},{})", c.r, c.g, c.b)};
  if (window) words.push_back(fmt::format("--attach={}", *window));
  return words;
}

std::optional<Rgb> read_colour(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::string_view body;
  // Seven characters are the "#" and two hex digits for each channel. In "#ff8000" the second pass
  // reads "80", giving 128.
  if (text.starts_with("#") && text.size() == 7) {
    std::array<std::uint8_t, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) {
      unsigned n = 0;
      const auto [end, ec] = std::from_chars(text.data() + 1 + 2 * i, text.data() + 3 + 2 * i, n, 16);
      // Checking the end as well refuses a pair such as "8g", where from_chars succeeds after the
      // first digit alone.
      if (ec != std::errc{} || end != text.data() + 3 + 2 * i) return std::nullopt;
      v[i] = static_cast<std::uint8_t>(n);
    }
    return Rgb{v[0], v[1], v[2]};
  }
  const bool alpha = text.starts_with("rgba(");
  if (alpha) body = text.substr(5);
  else if (text.starts_with("rgb(")) body = text.substr(4);
  else return std::nullopt;
  if (!body.ends_with(")")) return std::nullopt;
  body.remove_suffix(1);
  // Three channels of 0 to 255, then the opacity for rgba only.
  std::array<std::uint8_t, 3> v{};
  // Each pass cuts one number off the front. "255,128,0" gives 255 and leaves "128,0", then 128
  // and leaves "0", then 0 and leaves nothing; for rgba the opacity is what remains.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t comma = body.find(',');
    // Without a comma the count is npos, and substr takes the whole rest, as the last channel of
    // rgb needs.
    const auto n = util::parse_unsigned<unsigned>(body.substr(0, comma));
    if (!n || *n > 255) return std::nullopt;
    v[i] = static_cast<std::uint8_t>(*n);
    body = comma == std::string_view::npos ? std::string_view() : body.substr(comma + 1);
    if (i < 2 && comma == std::string_view::npos) return std::nullopt;
    // A comma after the third channel must be there for rgba and must not be for rgb, so
    // "rgba(1,2,3)" and "rgb(1,2,3,1)" are both refused.
    if (i == 2 && (comma != std::string_view::npos) != alpha) return std::nullopt;
  }
  // The opacity has to be a number, but its value is dropped, as Rgb has no place for it.
  if (alpha && !util::parse_number(body)) return std::nullopt;
  return Rgb{v[0], v[1], v[2]};
}

Answer<std::string> zenity_answer(const platform::Output& o) {
  if (o.ended.ok()) {
    std::string text = o.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A successful end with no text counts as a cancel, so the readers in open_box and colour
    // never see an empty string.
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (o.ended.signal == 0 && o.ended.status == 1) {
    // Only the line with this message is quoted. If no newline follows, the count is larger than
    // what is left and substr stops at the end of the text.
    if (const auto at = o.err.find("cannot open display"); at != std::string::npos)
      return std::unexpected("zenity: " + o.err.substr(at, o.err.find('\n', at) - at));
    return std::nullopt;
  }
  if (o.ended.signal != 0) return std::unexpected(fmt::format("zenity was ended by signal {}", o.ended.signal));
  return std::unexpected(fmt::format("zenity ended with status {}", o.ended.status));
}

Chooser<std::filesystem::path> open_box(const Kind& kind) {
  return run_zenity<std::filesystem::path>(file_words(kind, owner()), "file chooser",
                                           [id = kind.id](const std::string& text) {
                                             std::filesystem::path chosen(text);
                                             std::lock_guard g(state_lock);
                                             // Runs on the dialog's thread, hence the lock. Only a
                                             // real choice gets here, so a cancel keeps the
                                             // earlier folder. Choosing /songs/2024/a.mid stores
                                             // /songs/2024, and the next request with this id and
                                             // no folder opens there; the map lasts only as long
                                             // as the process.
                                             last_folders()[id] = chosen.parent_path();
                                             return Answer<std::filesystem::path>(std::move(chosen));
                                           });
}

Chooser<Rgb> colour(Rgb initial) {
  return run_zenity<Rgb>(colour_words(initial, owner()), "colour chooser", [](const std::string& text) {
    // Text that is no colour becomes an error that quotes it, so it is not mistaken for a cancel.
    if (auto c = read_colour(text)) return Answer<Rgb>(*c);
    return Answer<Rgb>(std::unexpected(fmt::format("The colour chooser answered \"{}\", not a colour.", text)));
  });
}

}  // namespace tessaline::browse
