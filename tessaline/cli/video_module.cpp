/*
 * Passes video work on to the loaded module: make_video fetches the module's table first and
 * returns the loader's error if there is none, while the picture colour goes straight through the
 * loader.
 */
#include "tessaline/cli/video_module.hpp"

#include <cstdio>

#include "tessaline/video_module/loader.hpp"

namespace tessaline::cli {

std::expected<void, std::string> make_video(video_ask::VideoArgs args,
                                            std::function<void(const std::filesystem::path&)> guard_part) {
  const auto m = video_module::table();
  if (!m) return std::unexpected(m.error());
  return (*m)->run(std::move(args), stdout, std::move(guard_part));
}

std::expected<video_ask::Rgb, std::string> module_picture_colour(const std::filesystem::path& path) {
  return video_module::picture_colour(path);
}

}  // namespace tessaline::cli
