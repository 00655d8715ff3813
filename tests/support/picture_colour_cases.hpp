#pragma once
// The companion's "/tl/picture_color" questions for an OSC server that reads pictures through
// the video module: a picture it reads and one that is gone, with the answers they must get.
#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tessaline/osc/message.hpp"
#include "tessaline/video_ask/look.hpp"

namespace sorvane_test {

struct PictureColourCase {
  std::filesystem::path path;
  std::vector<tessaline::osc::Arg> answer;
};

// `picture` must be readable and `gone` missing; the answers are `read`'s colour and message.
inline std::vector<PictureColourCase> picture_colour_cases(
    const std::function<std::expected<tessaline::video_ask::Rgb, std::string>(const std::filesystem::path&)>& read,
    const std::filesystem::path& picture, const std::filesystem::path& gone) {
  std::vector<PictureColourCase> cases;
  if (const auto colour = read(picture))
    cases.push_back({picture, {std::string("color"), fmt::format("#{:02X}{:02X}{:02X}", (*colour)[0], (*colour)[1], (*colour)[2])}});
  if (const auto missing = read(gone); !missing)
    cases.push_back({gone, {std::string("failed"), missing.error()}});
  return cases;
}

}  // namespace sorvane_test
