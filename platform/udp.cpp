/*
 * Wraps a datagram socket in an owner that closes it, with addresses kept in host order and turned
 * to network order only at the system calls. bind_loopback makes the sockets, and duplicate adds a
 * second descriptor to one. receive does the reading for receive_within too, which first polls for
 * a datagram.
 */
#include "platform/udp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

sockaddr_in to_sockaddr(const Address& a) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(a.ip);
  s.sin_port = htons(a.port);
  return s;
}

std::string error_text(int e) { return std::strerror(e); }

}  // namespace

std::expected<UdpSocket, BindError> UdpSocket::bind_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(BindError{false, error_text(errno)});
  // From here the object owns the descriptor, so each early return below closes it.
  UdpSocket socket(fd);
  const sockaddr_in a = to_sockaddr({kLoopback, port});
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    return std::unexpected(BindError{e == EADDRINUSE, error_text(e)});
  }
  // A zero time means no time-out.
  const timeval none{};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) {
    return std::unexpected(BindError{false, error_text(errno)});
  }
  return socket;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::uint16_t, std::string> UdpSocket::local_port() const {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return std::unexpected(error_text(errno));
  return ntohs(a.sin_port);
}

std::expected<UdpSocket, std::string> UdpSocket::duplicate() const {
  // Both descriptors refer to one socket, so shutdown_read on either ends receives on both, while
  // each is closed on its own.
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(error_text(errno));
  return UdpSocket(fd);
}

std::expected<std::size_t, int> UdpSocket::receive(std::span<std::uint8_t> buffer, Address& from) const {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  // MSG_TRUNC makes the result the datagram's full length even when the buffer is smaller. A
  // datagram of 2000 bytes read into 1500 is therefore noticed below and answered with EMSGSIZE,
  // and `from` is left unchanged.
  const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &n);
  if (got < 0) return std::unexpected(errno);
  if (static_cast<std::size_t>(got) > buffer.size()) return std::unexpected(EMSGSIZE);
  from = n >= sizeof a && a.sin_family == AF_INET ? Address{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)} : Address{};
  return static_cast<std::size_t>(got);
}

std::optional<std::size_t> UdpSocket::receive_within(std::span<std::uint8_t> buffer, Address& from, int ms) const {
  pollfd p{fd_, POLLIN, 0};
  // A time-out gives 0 and a failure -1, and both count as nothing received. A negative `ms` waits
  // without limit.
  if (::poll(&p, 1, ms) != 1) return std::nullopt;
  auto got = receive(buffer, from);
  if (!got) return std::nullopt;
  return *got;
}

bool UdpSocket::send_to(std::span<const std::uint8_t> bytes, const Address& to) const {
  const sockaddr_in a = to_sockaddr(to);
  return ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

void UdpSocket::shutdown_read() const {
  // On an unconnected datagram socket Linux answers ENOTCONN but still marks it shut and wakes
  // the waiting receive.
  (void)::shutdown(fd_, SHUT_RD);
}

void send_once(std::span<const std::uint8_t> bytes, const Address& to) {
  auto s = UdpSocket::bind_loopback(0);
  if (s) (void)s->send_to(bytes, to);
}

}  // namespace platform::net
