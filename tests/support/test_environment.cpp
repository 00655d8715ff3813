#include <cstdlib>

// Tests leave the user's caches alone; the cache tests clear this inside their temporary home.
// Set here rather than in ctest's ENVIRONMENT, where a second entry is lost on discovery.
namespace {
const bool no_cache = [] {
  ::setenv("TESSALINE_NO_CACHE", "1", 0);
  return true;
}();
}  // namespace
