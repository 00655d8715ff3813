#include "tessaline/cli/render_run.hpp"

namespace tessaline::cli {

std::expected<void, RenderFailure> render_with(RenderArgs args) {
  if (auto r = check_render_args(args); !r) return r;
  return std::unexpected(RenderFailure{2, "this build cannot render yet"});
}

}  // namespace tessaline::cli
