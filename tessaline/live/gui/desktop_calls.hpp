#pragma once
// The boxes' calls into the desktop: open a file or an address with its program, show a file in
// the file manager, copy a text. Open and show answer at once or later, on a thread of their own:
// a failure, now or later, becomes the status line in the words `say` gives it.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "tessaline/live/app.hpp"

namespace tessaline::live::gui {

using Wording = std::function<std::string(std::string_view error)>;

// Whether it failed at once (the status line then says so).
bool open_target(App& app, std::string_view target, const Wording& say);
bool show_target(App& app, const std::filesystem::path& path, const Wording& say);
// Nothing, or the clipboard's error.
std::string copy_text(App& app, std::string_view text);

}  // namespace tessaline::live::gui
