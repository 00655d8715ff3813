/*
 * Turns the video box's choices into JSON and back, and merges them with what the file already
 * holds. Loading starts at held_in, which gives the file's object or the reason there is none,
 * goes through Choices::read and take_member, and ends with bring_back laying the current
 * picture's record over the result. Saving reads the file again, so kept_text merges with its
 * present content and not with what load() saw. The set changed_pictures joins the two halves:
 * keep_for_picture fills it, and kept_text lets those records win over the file's.
 */
#include "tessaline/video_ask/choices.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/file_io.hpp"
#include "platform/folders.hpp"
#include "tessaline-core/util/numeric.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/text/utf8_text.hpp"

namespace tessaline::video_ask {
namespace {

using nlohmann::json;

constexpr std::size_t kFileLimit = std::size_t{16} << 20;  // far beyond any set of kept pictures
// Indexed by Way's values: way_of casts an index to the enum and to_json casts back, so the order
// here must follow the enum's. Words are matched exactly, so "picker" is refused.
constexpr std::string_view kWays[] = {"Eyedropper", "Picker", "Theme"};
// In ThemeName's order for the same reason: "Warm" is index 1, ThemeName::Warm. to_json stores
// these words, so after renaming one, a file holding the old word falls back to the default theme.
constexpr std::string_view kThemes[] = {"Ondra", "Warm", "Light"};

// A variant by its name, or as {"Name": null}.
template <std::size_t N>
std::optional<std::size_t> variant_of(const json& v, const std::string_view (&names)[N]) {
  // Both forms come down to one name: "Warm" and {"Warm": null} give index 1, while {"Warm": 1} or
  // an object with a second member gives nothing.
  std::string name;
  if (v.is_string()) {
    name = v.get<std::string>();
  } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    name = v.begin().key();
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return i;
  return std::nullopt;
}

std::optional<Way> way_of(const json& v) {
  const auto i = variant_of(v, kWays);
  return i ? std::optional(static_cast<Way>(*i)) : std::nullopt;
}

// [255, 0, 16] is a colour; [256, 0, 0], [1.0, 0, 0] and an array of two are not.
std::optional<Rgb> colour_of(const json& v) {
  if (!v.is_array() || v.size() != 3) return std::nullopt;
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!v[i].is_number_integer()) return std::nullopt;
    const auto c = v[i].get<std::int64_t>();
    // The parser stores an integer as signed or unsigned, and a huge unsigned one wraps when read
    // as std::int64_t, so the range is tested in the stored type. The cast below then cuts nothing
    // off.
    if (v[i].is_number_unsigned() ? v[i].get<std::uint64_t>() > 255 : (c < 0 || c > 255)) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(c);
  }
  return out;
}

// Any number rounded (halves away from zero) into 0..1000; anything else, or nothing, the middle.
std::int64_t position_of(const json* v) {
  if (!v || !v->is_number()) return kMiddle;
  const double d = v->get<double>();
  // A plain cast of a double beyond std::int64_t's range is undefined behaviour, so the value goes
  // through sat_cast before the clamp. 499.5 becomes 500, 1200 becomes 1000 and -3 becomes 0.
  return std::clamp<std::int64_t>(tessaline_core::util::sat_cast<std::int64_t>(std::round(d)), 0, 1000);
}

// The pointer leads into `object`, so it is good only while that value lives unchanged.
const json* member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Way and colour, as an object (other members ignored) or as the array [way, colour, ...]:
// `extra` more elements are allowed in the array form.
std::optional<NoteColour> way_and_colour(const json& v, const json** rest, std::size_t extra) {
  const json *way = nullptr, *colour = nullptr;
  if (v.is_object()) {
    way = member(v, "way");
    colour = member(v, "colour");
  } else if (v.is_array() && v.size() >= 2 && v.size() <= 2 + extra) {
    way = &v[0];
    colour = &v[1];
    // With `extra` 2, an array of three sets rest[0] to its third element and rest[1] to null.
    // With `extra` 0 the loop does not run, which is why note_of may pass a null `rest`.
    for (std::size_t i = 0; i < extra; ++i) rest[i] = i + 2 < v.size() ? &v[i + 2] : nullptr;
  }
  if (!way || !colour) return std::nullopt;
  const auto w = way_of(*way);
  const auto c = colour_of(*colour);
  if (!w || !c) return std::nullopt;
  return NoteColour{*w, *c};
}

std::optional<NoteColour> note_of(const json& v) { return way_and_colour(v, nullptr, 0); }

std::optional<Kept> kept_of(const json& v) {
  const json* rest[2] = {nullptr, nullptr};
  const auto wc = way_and_colour(v, rest, 2);
  if (!wc) return std::nullopt;
  // way_and_colour fills `rest` for the array form alone, so an object's positions are looked up
  // by name here. A missing or non-numeric position does not refuse the record: position_of gives
  // the middle.
  if (v.is_object()) {
    rest[0] = member(v, "position_tall");
    rest[1] = member(v, "position_wide");
  }
  return Kept{wc->way, wc->colour, position_of(rest[0]), position_of(rest[1])};
}

json colour_json(const Rgb& c) { return json::array({c[0], c[1], c[2]}); }

// Takes one stored member into `c` when its value is valid; false leaves `c` as it was.
bool take_member(Choices& c, std::string_view key, const json& v) {
  if (key == "version") {
    // is_number_integer is true for signed and unsigned values alike, so the sign is tested on
    // signed ones only. -1 and 2.0 are both refused.
    if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<std::int64_t>() < 0)) return false;
    c.version = v.get<std::uint64_t>();
  } else if (key == "second") {
    if (!v.is_string()) return false;
    c.second = v.get<std::string>();
  } else if (key == "theme") {
    const auto i = variant_of(v, kThemes);
    if (!i) return false;
    c.theme = static_cast<ThemeName>(*i);
  } else if (key == "tag" || key == "card" || key == "bar" || key == "landscape") {
    if (!v.is_boolean()) return false;
    bool& field = key == "tag" ? c.tag : key == "card" ? c.card : key == "bar" ? c.bar : c.landscape;
    field = v.get<bool>();
  } else if (key == "picture") {
    if (v.is_null()) c.picture.reset();
    else if (v.is_string()) c.picture = std::filesystem::path(v.get<std::string>());
    else return false;
  } else if (key == "note") {
    // Null is a valid value and clears the note colour; a malformed note returns false before
    // `c.note` is touched.
    if (v.is_null()) {
      c.note.reset();
    } else {
      auto n = note_of(v);
      if (!n) return false;
      c.note = *n;
    }
  }
  return true;
}

// What the file holds: its object, or why it holds none that can be kept.
struct Held {
  std::optional<json> object;
  // Why a file that is there gives no object (too large, a read error, not UTF-8, not JSON, not
  // an object); none for a missing file.
  std::optional<std::string> unread;
  bool regular = true;  // false for a folder, FIFO or device in its place
};

Held held_in(const std::filesystem::path& path) {
  auto bytes = platform::read_regular(path, kFileLimit);
  if (!bytes) {
    // Copied at once, before another call can change errno.
    const int error = errno;
    // A missing file is no failure: the default Held has neither an object nor a reason, so keep()
    // writes a new file and sets nothing aside.
    if (bytes.error() == platform::LimitedReadError::failed && (error == ENOENT || error == ENOTDIR)) return {};
    return {std::nullopt, platform::regular_read_text(bytes.error(), error, kFileLimit),
            bytes.error() != platform::LimitedReadError::not_regular};
  }
  const auto* begin = reinterpret_cast<const char*>(bytes->data());
  // The last argument turns exceptions off: bad text, an empty file included, comes back as a
  // discarded value, which is tested next.
  json v = json::parse(begin, begin + bytes->size(), nullptr, false);
  if (v.is_discarded()) return {std::nullopt, std::string("not JSON text"), true};
  if (!v.is_object()) return {std::nullopt, std::string("not a JSON object"), true};
  return {std::move(v), std::nullopt, true};
}

std::optional<json> file_object(const std::filesystem::path& path) { return held_in(path).object; }

}  // namespace

// Unlike the stored `picture`, a key can always be made, whatever bytes the path has. Storing and
// looking up both go through here, so they agree on the key.
std::string picture_key(const std::filesystem::path& picture) { return text::lossy_utf8(picture.native()); }

std::optional<std::filesystem::path> choices_file() {
  const auto config = platform::config_folder();
  if (!config) return std::nullopt;
  return *config / "sorvane" / "video.json";
}

Choices Choices::read(const json& object) {
  Choices c;
  if (!object.is_object()) return c;
  for (const auto& [key, value] : object.items()) {
    if (key == "colours") {
      if (!value.is_object()) continue;
      // A record that cannot be read is skipped by itself; kept_text copies it over later from the
      // file's own object.
      for (const auto& [picture, record] : value.items())
        if (auto k = kept_of(record)) c.colours[picture] = *k;
    } else {
      take_member(c, key, value);
    }
  }
  return c;
}

Choices Choices::load() {
  const auto path = choices_file();
  const auto object = path ? file_object(*path) : std::nullopt;
  if (!object) return Choices{};
  Choices c = read(*object);
  // bring_back() resets the note, so the file's is put aside first. If the file's note is a Picker
  // colour and the picture's record an Eyedropper one, the Picker colour stays and only the
  // positions come from the record.
  const auto held = c.note;
  c.bring_back();
  if (held) c.note = held;
  return c;
}

std::expected<json, std::string> Choices::to_json() const {
  json out = json::object();
  out["version"] = version;
  out["second"] = second;
  out["theme"] = kThemes[static_cast<std::size_t>(theme)];
  out["tag"] = tag;
  out["card"] = card;
  out["bar"] = bar;
  out["landscape"] = landscape;
  if (picture) {
    // dump() throws on a string that is not UTF-8, so such a path is refused here as an ordinary
    // error.
    if (!text::valid_utf8(picture->native())) return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    out["picture"] = picture->native();
  } else {
    out["picture"] = nullptr;
  }
  if (note) out["note"] = json{{"way", kWays[static_cast<std::size_t>(note->way)]}, {"colour", colour_json(note->colour)}};
  else out["note"] = nullptr;
  json kept = json::object();
  for (const auto& [key, k] : colours)
    kept[key] = json{{"way", kWays[static_cast<std::size_t>(k.way)]},
                     {"colour", colour_json(k.colour)},
                     {"position_tall", k.position_tall},
                     {"position_wide", k.position_wide}};
  out["colours"] = std::move(kept);
  return out;
}

std::optional<std::string> kept_text(const Choices& choices, const std::optional<json>& old) {
  Choices copy = choices;
  if (old) {
    // Records other runs wrote since the box opened stay; only this box's pictures are replaced.
    copy.colours = Choices::read(*old).colours;
    // Say the box holds A and B with only A changed, and the file holds a newer B and a C: the
    // result is the box's A with the file's B and C.
    for (const std::string& key : choices.changed_pictures)
      if (auto it = choices.colours.find(key); it != choices.colours.end()) copy.colours[key] = it->second;
  }
  auto out = copy.to_json();
  if (!out) return std::nullopt;
  if (old) {
    const json* v = member(*old, "version");
    // A stored version of 3 stays 3; 0, a negative number, a non-integer or no version at all
    // becomes 1. choices.version counts only when there is no old object.
    const bool whole = v && v->is_number_integer() && (v->is_number_unsigned() ? v->get<std::uint64_t>() >= 1
                                                                                : v->get<std::int64_t>() >= 1);
    (*out)["version"] = whole ? v->get<std::uint64_t>() : std::uint64_t{1};
    // read() dropped the records it could not parse, so they are copied here as raw JSON, unless a
    // changed picture has already taken the key.
    if (const json* kept = member(*old, "colours"); kept && kept->is_object())
      for (const auto& [key, record] : kept->items())
        if (!(*out)["colours"].contains(key)) (*out)["colours"][key] = record;
    // Adds only what is absent, so the members to_json wrote win over old ones of the same name.
    for (const auto& [key, value] : old->items())
      if (!out->contains(key)) (*out)[key] = value;
  }
  return out->dump(2);
}

std::optional<std::string> Choices::keep() const {
  const auto path = choices_file();
  if (!path) return std::nullopt;
  const std::string name = path->filename().string();
  const auto not_kept = [&](std::string_view why) {
    return fmt::format("The video choices were not kept: {} in the configuration folder {}.", name, why);
  };
  const Held held = held_in(*path);
  // `unread` is set in this case too, so this test must come first: otherwise a folder in the
  // file's place would be renamed below.
  if (!held.regular) return not_kept("is not a regular file");
  // Made before anything on disk changes, so choices that give no text leave the old file under
  // its own name.
  const auto text = kept_text(*this, held.object);
  if (!text) return std::nullopt;
  std::optional<std::string> said;
  if (held.unread) {
    // Moved aside whole rather than copied: a file too large to read is kept as well.
    std::filesystem::path backup = *path;
    backup += ".bak";
    struct stat st {};
    // lstat does not follow links, so a symbolic link under the .bak name is refused as well. A
    // regular .bak from before passes, and rename() replaces it.
    if (::lstat(backup.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return not_kept(fmt::format("could not be read ({}) and {}.bak is not a regular file", *held.unread, name));
    if (::rename(path->c_str(), backup.c_str()) != 0)
      return not_kept(fmt::format("could not be read ({}) nor set aside ({})", *held.unread, std::strerror(errno)));
    said = fmt::format("{} in the configuration folder could not be read ({}): it is kept as {}.bak, and the video "
                       "choices start again from the defaults.",
                       name, *held.unread, name);
  }
  // If this fails after the move, the old content is under the .bak name, and the status line gets
  // both sentences.
  if (auto written = write_whole(*path, std::as_bytes(std::span(text->data(), text->size()))); !written) {
    const std::string failed = not_kept(fmt::format("could not be written ({})", written.error()));
    return said ? *said + " " + failed : failed;
  }
  return said;
}

void Choices::bring_back() {
  // Reset before the early returns, so a picture without a record does not inherit the colour and
  // positions of the one before it.
  note.reset();
  position_tall = kMiddle;
  position_wide = kMiddle;
  if (!picture) return;
  const auto it = colours.find(picture_key(*picture));
  if (it == colours.end()) return;
  note = NoteColour{it->second.way, it->second.colour};
  position_tall = it->second.position_tall;
  position_wide = it->second.position_wide;
}

void Choices::keep_for_picture() {
  // Without a note colour nothing is stored, and an earlier record for the picture stays as it
  // was.
  if (!picture || !note) return;
  const std::string key = picture_key(*picture);
  colours[key] = Kept{note->way, note->colour, position_tall, position_wide};
  // kept_text takes from `colours` only the keys listed here once the file holds an object, so a
  // record set without this line would not reach such a file.
  changed_pictures.insert(key);
}

std::optional<std::filesystem::path> Saved::shown(std::string_view status) const {
  if (status != message) return std::nullopt;
  return path;
}

}  // namespace tessaline::video_ask
