#pragma once
// UDP sockets on the IPv4 loopback address only (other machines cannot reach them): what the
// OSC server listens on and replies from.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace platform::net {

// An IPv4 address and port, in host order.
struct Address {
  std::uint32_t ip = 0;
  std::uint16_t port = 0;
  bool operator==(const Address&) const = default;
};
inline constexpr std::uint32_t kLoopback = 0x7F000001;

struct BindError {
  bool in_use = false;  // the address is taken by another socket
  std::string text;     // the system's text
};

// Move-only; closes its descriptor when dropped. Any one thread per call; `shutdown_read` may be
// called from another thread to end a waiting `receive`.
class UdpSocket {
 public:
  // Binds 127.0.0.1:port (0: the system chooses) and clears the read time-out (a receive waits
  // until a datagram comes).
  static std::expected<UdpSocket, BindError> bind_loopback(std::uint16_t port);
  UdpSocket(UdpSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  UdpSocket& operator=(UdpSocket&& o) noexcept;
  ~UdpSocket();

  // The port actually bound, or the system's text.
  std::expected<std::uint16_t, std::string> local_port() const;
  // A second descriptor of the same socket.
  std::expected<UdpSocket, std::string> duplicate() const;
  // Waits for one datagram; its size (truncated to the buffer) and source. 0 with no source
  // after `shutdown_read`. Errors: errno.
  std::expected<std::size_t, int> receive(std::span<std::uint8_t> buffer, Address& from) const;
  // The same, waiting at most `ms` milliseconds; none when nothing came in time.
  std::optional<std::size_t> receive_within(std::span<std::uint8_t> buffer, Address& from, int ms) const;
  // One datagram; false when the system refused it.
  bool send_to(std::span<const std::uint8_t> bytes, const Address& to) const;
  // Ends a waiting receive and every later one at once.
  void shutdown_read() const;

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Sends one datagram from a new socket bound to 127.0.0.1 port 0, closed at once; failures are
// ignored. Allocates nothing beyond the socket.
void send_once(std::span<const std::uint8_t> bytes, const Address& to);

}  // namespace platform::net
