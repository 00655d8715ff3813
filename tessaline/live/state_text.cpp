// The state text a host keeps: written from the App's slots and settings, read back into them.
#include "tessaline/live/state_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>

#include "tessaline/live/app.hpp"
#include "tessaline/live/panels.hpp"
#include "tessaline/live/slots.hpp"
#include "tessaline/text/json_text.hpp"

namespace tessaline::live {
namespace {

using text::json_number;

// A top-level member that is a finite JSON number, integer or not.
std::optional<double> finite_number(const nlohmann::json& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find(key);
  if (it == doc.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

double read_volume(const nlohmann::json& doc) {
  const auto v = finite_number(doc, "volume");
  return v ? std::clamp(*v, -18.0, 18.0) : 0.0;
}

double read_dynamics(const nlohmann::json& doc) {
  const auto v = finite_number(doc, "dynamics");
  if (!v) return 18.0;
  return *v <= 0.0 ? 0.0 : std::clamp(*v, 6.0, 60.0);
}

touch::Touch read_touch(const nlohmann::json& doc) {
  if (!doc.is_object()) return {};
  const auto it = doc.find("touch");
  if (it == doc.end() || !it->is_string()) return {};
  auto curve = touch::Touch::from_text(it->get_ref<const std::string&>());
  if (!curve) return {};
  // A point that is no number would make its stretch of the velocity map anything.
  for (double& p : curve->points)
    if (std::isnan(p)) p = 0.0;
  return *curve;
}

std::uint8_t read_sliders(const nlohmann::json& doc) {
  if (!doc.is_object()) return kSlidersAll;
  const auto it = doc.find("sliders");
  if (it == doc.end() || !it->is_number_integer()) return kSlidersAll;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v >= 1 && v <= 3) return static_cast<std::uint8_t>(v);
  }
  return kSlidersAll;
}

}  // namespace

std::expected<PresetLayers, std::string> piano_layers(std::string_view text) {
  // The settings a state holds beside its layers; "touch" falls back when it is no curve's text.
  static constexpr std::array<OwnMember, 4> kSettings = {
      {{"dynamics", true}, {"sliders", true}, {"touch", false}, {"volume", true}}};
  auto read = preset_layers(text, kPianoLabel, "default", kSettings);
  if (read && read->layers.size() > kPianoLayers) read->layers.resize(kPianoLayers);
  return read;
}

std::string App::piano_text() const {
  nlohmann::json layers = nlohmann::json::array();
  std::size_t on = 0;
  for (std::size_t s = 0; s < kSlotCount; ++s) {
    if (!layers_.used(s)) continue;
    layers.push_back(layer_json(s, layers_.settings(s), s == layers_.current() ? sound_.params() : layers_.slot(s).params));
    ++on;
  }
  nlohmann::json doc = {{"base", "default"},
                        {"dynamics", json_number(sound_.dynamics())},
                        {"layers", std::move(layers)},
                        {"volume", json_number(static_cast<double>(output_.volume_db()))}};
  if (on >= 2) doc["room"] = slot_letter(layers_.room());
  if (sound_.touch() != touch::Touch{}) doc["touch"] = sound_.touch().text();
  if (view_.slider_set() != kSlidersAll) doc["sliders"] = static_cast<int>(view_.slider_set());
  return text::json_dump(doc, -1);
}

std::expected<void, std::string> App::load_piano_text(std::string_view piano) {
  auto read = piano_layers(piano);
  if (!read) return std::unexpected(read.error());
  load_layers(std::move(read->layers), "the project's");

  const nlohmann::json doc = nlohmann::json::parse(piano, nullptr, false);
  output_.set_volume_db(static_cast<float>(read_volume(doc)));
  if (player()) player()->stats()->gain_db.store(output_.volume_db(), std::memory_order_relaxed);

  const double range = read_dynamics(doc);
  if (range != sound_.dynamics()) {
    sound_.set_dynamics(range);
    for (std::size_t s = 0; s < kSlotCount; ++s)
      if (layers_.used(s)) start_build_slot(s);
    if (sound_.compare()) start_build_slot(kCompareLayer);
  }
  set_touch(read_touch(doc));
  set_sliders(read_sliders(doc));
  layers_.forget_layout();

  // The host's project sounds as saved once this returns, unless the builds take too long.
  // Real time, whatever clock the App is given: the host's thread waits this long at most.
  const auto began = std::chrono::steady_clock::now();
  while (layers_.building() || rebuild_due()) {
    if (std::chrono::steady_clock::now() - began >= std::chrono::seconds(30)) break;
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  status_.clear();
  status_.builds_over();
  return {};
}

}  // namespace tessaline::live
