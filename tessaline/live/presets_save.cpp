// What a saved preset file holds, and deleting a saved preset (it is moved, never destroyed).
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <stdio.h>  // renameat2
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <system_error>

#include "tessaline-core/params/params.hpp"
#include "tessaline/live/app.hpp"
#include "tessaline/live/file_names.hpp"
#include "tessaline/live/preset_files.hpp"
#include "tessaline/live/preset_ids.hpp"
#include "tessaline/live/settings.hpp"
#include "tessaline/live/state_text.hpp"
#include "tessaline/files/folders.hpp"
#include "tessaline/presets/preset_json.hpp"
#include "tessaline/text/json_text.hpp"
#include "tessaline/live/slots.hpp"
#include "tessaline/text/path_text.hpp"

namespace tessaline::live {
namespace {

namespace fs = std::filesystem;
using text::json_number;


// "params" (each value under its catalogue name, non-finite as null), "curves" when there are
// any, and "base". nlohmann's objects keep their members in byte order of the names.
nlohmann::json sound_json(const Params& p) {
  nlohmann::json values = nlohmann::json::object();
  const auto names = tessaline_core::params::catalogue();
  for (std::size_t i = 0; i < p.values.size() && i < names.size(); ++i)
    values[std::string(names[i].name)] = json_number(p.values[i]);
  nlohmann::json out = {{"base", "default"}, {"params", std::move(values)}};
  with_curves(out, p.curves);
  return out;
}

nlohmann::json channels_json(std::uint16_t channels) {
  if (channels == kAllChannels) return "all";
  nlohmann::json list = nlohmann::json::array();
  for (unsigned bit = 0; bit < 16; ++bit)
    if (channels & (1u << bit)) list.push_back(bit + 1);
  return list;
}

std::string lower(std::string_view s) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// The saved preset whose stem is `name` in either case, the first in list order.
std::optional<fs::path> saved_named(const fs::path& home, std::string_view name) {
  const std::string wanted = lower(name);
  for (const auto& file : preset_files(home)) {
    const std::string stem = text::file_stem_text(file);
    if (!stem.empty() && lower(stem) == wanted) return file;
  }
  return std::nullopt;
}

// A preset name the Save box takes: 1 to 100 characters with a letter or a digit of any script.
bool fit_name(const icu::UnicodeString& name) {
  if (name.countChar32() > 100) return false;
  for (std::int32_t i = 0; i < name.length(); i = name.moveIndex32(i, 1)) {
    const UChar32 c = name.char32At(i);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
      return true;
  }
  return false;
}

bool names_built_in(std::string_view id) {
  if (id.starts_with("builtin:")) return true;
  return id.starts_with("set:") && built_in_index(id.substr(4)).has_value();
}

}  // namespace

nlohmann::json layer_json(std::size_t slot, const LayerSettings& mix, const Params& p) {
  nlohmann::json layer = sound_json(p);
  layer["channels"] = channels_json(mix.channels);
  layer["delay"] = json_number(static_cast<double>(mix.delay));
  layer["level"] = json_number(static_cast<double>(mix.level));
  layer["octave"] = static_cast<int>(mix.octave);
  layer["slot"] = slot_letter(slot);
  return layer;
}

std::pair<nlohmann::json, std::vector<std::size_t>> App::preset_json() const {
  std::vector<std::size_t> sounding;
  for (std::size_t s = 0; s < kSlotCount; ++s)
    if (layers_.used(s)) sounding.push_back(s);
  if (sounding.size() < 2) return {sound_json(sound_.params()), std::move(sounding)};

  nlohmann::json layers = nlohmann::json::array();
  for (const std::size_t s : sounding)
    layers.push_back(layer_json(s, layers_.settings(s), s == layers_.current() ? sound_.params() : layers_.slot(s).params));
  nlohmann::json out = {{"base", "default"}, {"layers", std::move(layers)}, {"room", slot_letter(layers_.room())}};
  return {std::move(out), std::move(sounding)};
}

void App::delete_preset() {
  std::optional<fs::path> saved;
  if (const auto shown = preset_shown_.id_while_shown(sound_.preset_name())) {
    // The preset shown is known by its identifier: a saved file of the same name as a built-in
    // is not the one shown while the built-in is.
    if (!names_built_in(*shown)) saved = fs::path(preset_path_of(*shown));
  } else {
    saved = saved_named(session_.home(), sound_.preset_name());
  }
  if (!saved) {
    status_.tell("A built-in preset can't be deleted. Only your own presets can.");
    return;
  }
  view_.open(QuestionBox{.title = "Delete",
                         .question = fmt::format("Delete the preset “{}”?", sound_.preset_name()),
                         .then = ThenDeletePreset{*saved, sound_.preset_name()}});
}

void App::delete_preset_file(const fs::path& path, std::string_view name) {
  const auto failed = [&](const std::string& why) {
    status_.tell(fmt::format("The preset {} could not be deleted: {}.", name, without_full_stops(why)));
  };
  const fs::path folder = deleted_presets_folder(session_.home());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failed(ec.message());
  // The name as a file stem, so that no name leads the file out of the deleted folder.
  std::string stem = preset_file_name(name);
  if (stem.empty()) stem = file_word(name);
  for (unsigned n = 1;; ++n) {
    const fs::path target = folder / (n == 1 ? stem + ".json" : fmt::format("{}_{}.json", stem, n));
    // Never over another file, even one that appeared a moment ago.
    int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) {  // a file system without RENAME_NOREPLACE
      std::error_code there;
      if (fs::exists(fs::symlink_status(target, there))) errno = EEXIST;
      else moved = ::rename(path.c_str(), target.c_str());
    }
    if (moved == 0) {
      status_.tell(fmt::format("Preset deleted: {}.", name));
      return;
    }
    if (errno != EEXIST) return failed(std::strerror(errno));
  }
}

void App::save_preset_answer(TextBox box) {
  icu::UnicodeString typed = icu::UnicodeString::fromUTF8(box.text);
  typed.trim();
  std::string name;
  typed.toUTF8String(name);
  if (name.empty() || !fit_name(typed)) {
    status_.tell(name.empty() ? "Type a name for the preset first."
                              : "Give the preset a name of 1–100 characters with a letter or a number in it.");
    box.replace.clear();
    view_.open(std::move(box));
    return;
  }
  const std::string word = preset_file_name(name);
  // A file name beginning with a dot is hidden from the folder's listing and the file manager.
  if (word.starts_with('.')) {
    status_.tell("Give the preset a name that does not begin with a dot: its file would be hidden.");
    box.replace.clear();
    view_.open(std::move(box));
    return;
  }
  const std::optional<fs::path> existing = saved_named(session_.home(), word);
  // The replace question holds for the name it was asked about, not for one typed after it.
  if (existing && box.replace != name) {
    box.replace = name;
    view_.open(std::move(box));
    return;
  }
  const fs::path folder = presets_folder(session_.home());
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path path = folder / (word + ".json");
  const auto [value, layer_slots] = preset_json();
  const std::string bytes = text::json_text(value);
  // The new file first: a failed write leaves the old preset where it was.
  const auto written = write_whole(path, std::as_bytes(std::span(bytes.data(), bytes.size())));
  if (!written) {
    status_.tell(fmt::format("The preset could not be saved: {} in the presets folder: {}.", text::file_name_text(path),
                             without_full_stops(written.error())));
    return;
  }
  // The same name in another case goes; on a file system that ignores case it is the new file.
  if (existing && *existing != path && !fs::equivalent(*existing, path, ec)) fs::remove(*existing, ec);

  sound_.keep_as_preset(word);
  const std::string id = "file:" + text::path_text(path);
  session_.keep("preset", id);
  preset_shown_.opened(id, word);
  if (layer_slots.size() < 2) {
    status_.tell(fmt::format("Preset saved: {}.", word));
    return;
  }
  std::vector<std::string> letters;
  for (const std::size_t s : layer_slots) {
    letters.push_back(slot_letter(s));
    if (s == layers_.current()) continue;
    layers_.mark_saved(s, word);
  }
  const std::string last = letters.back();
  letters.pop_back();
  status_.tell(fmt::format("Preset saved: {} (layers {} and {}).", word, fmt::join(letters, ", "), last));
}

}  // namespace tessaline::live
