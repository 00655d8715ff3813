#pragma once
// Plain descriptor I/O shared by every file reader and writer, and the check for a name inside a
// folder.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace platform {

// write(2) until every byte is out, retrying when a signal interrupts; false with errno set.
bool write_all(int fd, std::span<const std::byte> bytes);

// The whole file, read to its real end (a file that grows or shrinks meanwhile is read as it is),
// retrying when a signal interrupts; the error is the errno value.
std::expected<std::vector<std::byte>, int> read_all(const std::filesystem::path& path);

// Why read_regular gave no bytes.
enum class LimitedReadError {
  failed,       // could not be opened or read; errno says why
  not_regular,  // a folder, FIFO, device or socket
  too_large,    // more than the limit
};

// The whole regular file at `path` (links followed), at most `limit` bytes. It is opened without
// blocking and judged by the opened descriptor, so a FIFO or device put in a checked file's place
// never stalls the caller; never read past the limit (a file that grows beyond it meanwhile is too
// large).
std::expected<std::vector<std::byte>, LimitedReadError> read_regular(const std::filesystem::path& path,
                                                                     std::size_t limit);

// One path component naming something inside a folder: not empty, not "." or "..", no '/', no NUL.
bool plain_name(std::string_view name);

}  // namespace platform
