#include "tessaline/video_module/loader.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <string_view>
#include <system_error>

#include "tessaline/text/path_text.hpp"

namespace tessaline::video_module {
namespace {

namespace va = tessaline::video_ask;

// The module's two places, both from the program's own file and never a search of the library
// path or the working folder: beside the program (the build tree), else where an install puts it
// (bin/../lib/sorvane/).
struct ModulePlaces {
  std::filesystem::path beside;
  std::filesystem::path installed;
};

std::expected<ModulePlaces, std::string> module_places() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(fmt::format("videos need the video module {} beside the program, whose own path "
                                             "cannot be read ({})", va::kModuleFile, ec.message()));
  const auto folder = program.parent_path();
  return ModulePlaces{folder / va::kModuleFile, folder.parent_path() / "lib" / "sorvane" / va::kModuleFile};
}

std::expected<const va::ModuleTable*, std::string> open_module() {
  const auto places = module_places();
  if (!places) return std::unexpected(places.error());
  std::error_code ec;
  const std::filesystem::path* path = &places->beside;
  if (!std::filesystem::exists(*path, ec)) {
    if (!std::filesystem::exists(places->installed, ec))
      return std::unexpected(fmt::format("videos need the video module {}, which is missing: it is built beside the "
                                         "program (the target sorvane-video) and installed as {}",
                                         tessaline::text::path_text(places->beside),
                                         tessaline::text::path_text(places->installed)));
    path = &places->installed;
  }
  const std::string shown = tessaline::text::path_text(*path);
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
  const auto entry = reinterpret_cast<va::ModuleEntry>(::dlsym(handle, va::kModuleEntry));
  if (!entry)
    return std::unexpected(fmt::format("{} is not Sorvane's video module (it has no {})", shown, va::kModuleEntry));
  const va::ModuleTable* table = entry();
  if (!table || table->stamp != va::kModuleStamp)
    return std::unexpected(fmt::format("the video module {} belongs to another build of the program: build the "
                                       "program and its module together", shown));
  return table;
}

}  // namespace

std::expected<const va::ModuleTable*, std::string> table() {
  static const auto opened = open_module();
  return opened;
}

std::expected<va::Rgb, std::string> picture_colour(const std::filesystem::path& path) {
  const auto t = table();
  if (!t) return std::unexpected(t.error());
  return (*t)->picture_colour(path);
}

va::ThumbMaker thumb_maker() {
  return [](const std::filesystem::path& picture, bool landscape,
            va::ThemeName theme) -> std::expected<va::ThumbPixels, std::string> {
    const auto t = table();
    if (!t) return std::unexpected(fmt::format("The background picture can't be shown: {}.", t.error()));
    return (*t)->thumb(picture, landscape, theme);
  };
}

}  // namespace tessaline::video_module
