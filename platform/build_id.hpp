#pragma once
// The running program's build id: the GNU build-id note the linker writes (a hash of the linked
// program), so that anything cached from this program's output is told apart from another
// build's. Any thread.
#include <optional>
#include <string>

namespace platform {

// The build id as lower-case hexadecimal; nothing when the program carries no such note.
std::optional<std::string> build_id();

}  // namespace platform
