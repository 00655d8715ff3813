#include "tessaline/video_module/loader.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "tessaline/text/path_text.hpp"

namespace tessaline::video::module {
namespace {

namespace vm = tessaline::video::module;

// Beside the program's own file: never a search of the library path or the working folder.
std::expected<std::filesystem::path, std::string> module_path() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("videos need the video module {} beside the program, whose own path "
                                             "cannot be read ({})", vm::kFile, ec.message()));
  return program.parent_path() / vm::kFile;
}

std::expected<const vm::Table*, std::string> open_module() {
  const auto path = module_path();
  if (!path) return std::unexpected(path.error());
  const std::string shown = tessaline::text::path_text(*path);
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec))
    return std::unexpected(fmt::format("videos need the video module {}, which is missing: it is built beside the "
                                       "program (the target sorvane-video)", shown));
  // Resolved at once, so that a missing library is named here and not at its first call.
  void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // The loader's text names the file that failed: a library the module needs, or the module.
    const char* said = ::dlerror();
    std::string_view why = said ? said : "no reason given";
    if (why.starts_with(path->native() + ": ")) why.remove_prefix(path->native().size() + 2);
    return std::unexpected(fmt::format("the video module {} cannot be loaded: {}", shown, why));
  }
  // Never closed: the module's threads and static objects live until the program ends.
  const auto entry = reinterpret_cast<vm::Entry>(::dlsym(handle, vm::kEntry));
  if (!entry) return std::unexpected(fmt::format("{} is not Sorvane's video module (it has no {})", shown, vm::kEntry));
  const vm::Table* table = entry();
  if (!table || table->stamp != vm::kStamp)
    return std::unexpected(fmt::format("the video module {} belongs to another build of the program: build the "
                                       "program and its module together", shown));
  return table;
}

}  // namespace

std::expected<const Table*, std::string> table() {
  static const auto opened = open_module();
  return opened;
}

std::expected<Rgb, std::string> picture_colour(const std::filesystem::path& path) {
  const auto t = table();
  if (!t) return std::unexpected(t.error());
  return (*t)->picture_colour(path);
}

hand::ThumbMaker thumb_maker() {
  return [](const std::filesystem::path& picture, bool landscape,
            draw::ThemeName theme) -> std::expected<hand::ThumbPixels, std::string> {
    const auto t = table();
    if (!t) return std::unexpected(fmt::format("The background picture can't be shown: {}.", t.error()));
    return (*t)->thumb(picture, landscape, theme);
  };
}

}  // namespace tessaline::video::module
