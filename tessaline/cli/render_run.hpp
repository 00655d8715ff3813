#pragma once
// The render command's run.
#include <expected>

#include "tessaline/cli/render_args.hpp"

namespace tessaline::cli {

// FIXME: checks the options and stops there until the render driver lands.
std::expected<void, RenderFailure> render_with(RenderArgs args);

}  // namespace tessaline::cli
