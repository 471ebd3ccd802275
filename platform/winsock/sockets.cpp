// The socket calls over BSD sockets: Windows address layout and option numbers translated, errno
// turned into WSA codes, and select over poll(2) with Windows descriptor sets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/winsock/winsock.h"

namespace winsock {
namespace {

// Maps a Linux errno to the code a Windows caller expects, so EHOSTUNREACH becomes 10065. Zero
// stays 0, which getsockopt needs to report "no pending error"; an errno without a case becomes
// 10045.
int wsa_code_of_errno(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    case EBADF: return WSAENOTSOCK;
    case ENOTSOCK: return WSAENOTSOCK;
    case EACCES: return 10013;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    // A non-blocking connect under way is "would block" on Windows, not "in progress".
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return 10037;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE: case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return e == 0 ? 0 : 10045;
  }
}

// Call this straight after the failing system call, before anything else can change errno. It
// stores the translated code and gives back SOCKET_ERROR, so callers can fail in a single return,
// including those that return a SOCKET.
int fail_with_errno() {
  WSASetLastError(wsa_code_of_errno(errno));
  return SOCKET_ERROR;
}

// The counterpart for failures found here rather than by the kernel: the code is already a Winsock
// one and is stored untranslated.
int fail_with(int code) {
  WSASetLastError(code);
  return SOCKET_ERROR;
}

// Descriptors with a non-blocking connect under way: their error readiness is exception readiness.
std::mutex g_connecting_mutex;
// Entries are descriptor numbers, which Linux reuses, so a number must leave the set before its
// socket is closed. connect() adds entries; select(), getsockopt() and closesocket() drop them. Go
// through the two helpers below, which take the lock.
std::set<int> g_connecting;

void mark_connecting(int fd, bool on) {
  std::lock_guard lock(g_connecting_mutex);
  if (on) g_connecting.insert(fd);
  else g_connecting.erase(fd);
}

bool is_connecting(int fd) {
  std::lock_guard lock(g_connecting_mutex);
  return g_connecting.count(fd) != 0;
}

// Gives -1 for an unknown family, which callers must test for. AF_UNSPEC is let through because it
// is a valid hint for getaddrinfo(), while socket() refuses it itself.
int linux_family(int family) {
  if (family == AF_INET_W) return AF_INET;
  if (family == AF_INET6_W) return AF_INET6;
  if (family == AF_UNSPEC_W) return AF_UNSPEC;
  return -1;
}

// Windows layout -> native sockaddr; false for an unknown family or a short length.
bool to_native(const void* address, int length, sockaddr_storage& out, socklen_t& out_length) {
  if (address == nullptr || length < 2) return false;
  std::uint16_t family = 0;
  // The family sits in the first two bytes of the address whatever its type, and memcpy reads it
  // without assuming any alignment of the caller's buffer.
  std::memcpy(&family, address, 2);
  std::memset(&out, 0, sizeof out);
  if (family == AF_INET_W && length >= 16) {
    std::memcpy(&out, address, sizeof(sockaddr_in));
    // The two layouts agree except for the family number, so the bytes are copied whole and only
    // the family is replaced. Port and address are in network order on both sides and need no
    // swap.
    out.ss_family = AF_INET;
    out_length = sizeof(sockaddr_in);
    return true;
  }
  // 28 bytes is the size of an IPv6 address structure. A longer buffer is accepted and its tail
  // ignored; an IPv6 family with only 16 bytes falls through to false.
  if (family == AF_INET6_W && length >= 28) {
    std::memcpy(&out, address, sizeof(sockaddr_in6));
    out.ss_family = AF_INET6;
    out_length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// Native sockaddr -> Windows layout, truncated to the room given as on Windows (which fails with
// 10014 when the room is too small).
int from_native(const sockaddr_storage& in, void* address, int* length) {
  // A caller that passes no address or no length does not want the address, so this counts as
  // success and writes nothing.
  if (address == nullptr || length == nullptr) return 0;
  unsigned char bytes[28] = {};
  int size = 0;
  std::uint16_t family = 0;
  if (in.ss_family == AF_INET) {
    std::memcpy(bytes, &in, sizeof(sockaddr_in));
    size = 16;
    family = AF_INET_W;
  } else if (in.ss_family == AF_INET6) {
    std::memcpy(bytes, &in, sizeof(sockaddr_in6));
    size = 28;
    family = AF_INET6_W;
  } else {
    return WSAEAFNOSUPPORT;
  }
  // On entry *length is the room, on success it becomes the size used. An IPv6 address offered 16
  // bytes fails as 16 < 28, and then neither the buffer nor *length is touched.
  if (*length < size) return WSAEFAULT;
  // Puts the Windows family number over the native one that came along with the copy above.
  std::memcpy(bytes, &family, 2);
  std::memcpy(address, bytes, size);
  *length = size;
  return 0;
}

// Option numbers overlap between levels, so a name is looked up only under its own level. Only
// numbers are translated here; options whose value has another layout are converted in
// setsockopt(). On false the outputs may be half set and must not be used.
bool translate_option(int level, int name, int& linux_level, int& linux_name) {
  if (level == SOL_SOCKET_W) {
    linux_level = SOL_SOCKET;
    switch (name) {
      case SO_DEBUG_W: linux_name = SO_DEBUG; return true;
      case SO_ACCEPTCONN_W: linux_name = SO_ACCEPTCONN; return true;
      case SO_REUSEADDR_W: linux_name = SO_REUSEADDR; return true;
      case SO_KEEPALIVE_W: linux_name = SO_KEEPALIVE; return true;
      case SO_DONTROUTE_W: linux_name = SO_DONTROUTE; return true;
      case SO_BROADCAST_W: linux_name = SO_BROADCAST; return true;
      case SO_LINGER_W: linux_name = SO_LINGER; return true;
      case SO_OOBINLINE_W: linux_name = SO_OOBINLINE; return true;
      case SO_SNDBUF_W: linux_name = SO_SNDBUF; return true;
      case SO_RCVBUF_W: linux_name = SO_RCVBUF; return true;
      case SO_SNDLOWAT_W: linux_name = SO_SNDLOWAT; return true;
      case SO_RCVLOWAT_W: linux_name = SO_RCVLOWAT; return true;
      case SO_SNDTIMEO_W: linux_name = SO_SNDTIMEO; return true;
      case SO_RCVTIMEO_W: linux_name = SO_RCVTIMEO; return true;
      case SO_ERROR_W: linux_name = SO_ERROR; return true;
      case SO_TYPE_W: linux_name = SO_TYPE; return true;
      default: return false;
    }
  }
  if (level == IPPROTO_IP_W) {
    linux_level = IPPROTO_IP;
    switch (name) {
      case IP_OPTIONS_W: linux_name = IP_OPTIONS; return true;
      case IP_HDRINCL_W: linux_name = IP_HDRINCL; return true;
      case IP_TOS_W: linux_name = IP_TOS; return true;
      case IP_TTL_W: linux_name = IP_TTL; return true;
      case IP_MULTICAST_IF_W: linux_name = IP_MULTICAST_IF; return true;
      case IP_MULTICAST_TTL_W: linux_name = IP_MULTICAST_TTL; return true;
      case IP_MULTICAST_LOOP_W: linux_name = IP_MULTICAST_LOOP; return true;
      case IP_ADD_MEMBERSHIP_W: linux_name = IP_ADD_MEMBERSHIP; return true;
      case IP_DROP_MEMBERSHIP_W: linux_name = IP_DROP_MEMBERSHIP; return true;
      case IP_PKTINFO_W: linux_name = IP_PKTINFO; return true;
      default: return false;
    }
  }
  if (level == IPPROTO_IPV6_W) {
    linux_level = IPPROTO_IPV6;
    switch (name) {
      case IPV6_MULTICAST_IF_W: linux_name = IPV6_MULTICAST_IF; return true;
      case IPV6_MULTICAST_HOPS_W: linux_name = IPV6_MULTICAST_HOPS; return true;
      case IPV6_MULTICAST_LOOP_W: linux_name = IPV6_MULTICAST_LOOP; return true;
      case IPV6_ADD_MEMBERSHIP_W: linux_name = IPV6_ADD_MEMBERSHIP; return true;
      case IPV6_DROP_MEMBERSHIP_W: linux_name = IPV6_DROP_MEMBERSHIP; return true;
      default: return false;
    }
  }
  // TCP_NODELAY is the one option accepted at the TCP level; other names there end in false.
  if (level == IPPROTO_TCP_W && name == TCP_NODELAY_W) {
    linux_level = IPPROTO_TCP;
    linux_name = TCP_NODELAY;
    return true;
  }
  return false;
}

// Milliseconds from a clock that setting the system time does not move, so select() can compute
// deadlines with it. Only differences between two readings mean anything.
std::int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void fd_set::add(SOCKET s) {
  // A socket already in the set, or one that comes when the set is full, is dropped silently;
  // callers who need to know must check contains() afterwards.
  if (contains(s) || fd_count >= static_cast<unsigned>(FD_SETSIZE_W)) return;
  fd_array[fd_count++] = s;
}

void fd_set::remove(SOCKET s) {
  for (unsigned i = 0; i < fd_count; ++i) {
    if (fd_array[i] != s) continue;
    // Closes the gap and keeps the order: removing 7 from {5, 7, 9} finds i = 1, moves 3 - 1 - 1 =
    // 1 entry down and leaves {5, 9}. For the last entry the move is of zero bytes. Stopping at
    // the first match is enough because add() admits no duplicates.
    std::memmove(&fd_array[i], &fd_array[i + 1], (fd_count - i - 1) * sizeof(SOCKET));
    --fd_count;
    return;
  }
}

bool fd_set::contains(SOCKET s) const {
  for (unsigned i = 0; i < fd_count; ++i)
    if (fd_array[i] == s) return true;
  return false;
}

// Socket errors share the slot of GetLastError(), so any later SetLastError() overwrites them.
// Read the code right after the failing call.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }
void WSASetLastError(int code) { SetLastError(static_cast<DWORD>(code)); }

SOCKET socket(int family, int type, int protocol) {
  ignore_broken_pipes();
  const int native_family = linux_family(family);
  // A socket needs a definite family, so the unspecified one is refused here although
  // linux_family() knows it.
  if (native_family < 0 || native_family == AF_UNSPEC) return fail_with(WSAEAFNOSUPPORT);
  // Types other than stream and datagram are handed to the kernel with their number unchanged.
  const int native_type = type == SOCK_STREAM_W ? SOCK_STREAM : type == SOCK_DGRAM_W ? SOCK_DGRAM : type;
  // Close-on-exec: a child started by the framework never inherits a connection.
  const int fd = ::socket(native_family, native_type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return fail_with_errno();
  if (native_family == AF_INET6) {
    // Windows IPv6 sockets are IPv6 only unless asked otherwise.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  return fd;
}

int closesocket(SOCKET s) {
  // The mark goes before the close: once the descriptor is released, another thread may get the
  // same number for a new socket, and clearing it later could wipe that socket's mark.
  mark_connecting(s, false);
  if (s < 0) return fail_with(WSAENOTSOCK);
  // A close that a signal interrupts has still released the descriptor on Linux: never retry.
  if (::close(s) != 0 && errno != EINTR) return fail_with_errno();
  return 0;
}

int bind(SOCKET s, const void* address, int length) {
  sockaddr_storage native{};
  socklen_t native_length = 0;
  // Any address to_native() cannot use, be it null, too short or of an unknown family, is reported
  // as WSAEFAULT.
  if (!to_native(address, length, native, native_length)) return fail_with(WSAEFAULT);
  if (::bind(s, reinterpret_cast<sockaddr*>(&native), native_length) != 0) return fail_with_errno();
  return 0;
}

int listen(SOCKET s, int backlog) {
  // A zero or negative backlog asks for the system maximum. Large values can be passed as they
  // are, since the kernel caps them.
  if (::listen(s, backlog <= 0 ? SOMAXCONN : backlog) != 0) return fail_with_errno();
  return 0;
}

SOCKET accept(SOCKET s, void* address, int* length) {
  sockaddr_storage native{};
  socklen_t native_length = sizeof native;
  int fd;
  do {
    fd = ::accept4(s, reinterpret_cast<sockaddr*>(&native), &native_length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail_with_errno();
  const int code = from_native(native, address, length);
  // The caller never learns the new descriptor when its address does not fit, so it has to be
  // closed here or it would leak.
  if (code != 0) {
    ::close(fd);
    return fail_with(code);
  }
  return fd;
}

int connect(SOCKET s, const void* address, int length) {
  sockaddr_storage native{};
  socklen_t native_length = 0;
  if (!to_native(address, length, native, native_length)) return fail_with(WSAEFAULT);
  if (::connect(s, reinterpret_cast<sockaddr*>(&native), native_length) == 0) return 0;
  // An interrupted connect goes on in the background, as a non-blocking one does.
  if (errno == EINPROGRESS || errno == EINTR) {
    // The mark lets select() tell a failed connect from a connection that broke later. An
    // interrupted connect is not repeated, because a second call would find the first still under
    // way; the caller waits for the outcome in select() in both cases.
    mark_connecting(s, true);
    return fail_with(WSAEWOULDBLOCK);
  }
  return fail_with_errno();
}

// Returns the number of bytes the kernel took, which may be less than count, so callers must send
// the rest themselves.
int send(SOCKET s, const char* bytes, int count, int flags) {
  if (count < 0) return fail_with(WSAEINVAL);
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a write to a broken connection into EPIPE, and so WSAESHUTDOWN, instead
    // of a SIGPIPE that would end the process. The peek flag has no meaning for sending and is
    // masked out. EINTR comes only when nothing was sent, so a retry repeats no data.
    sent = ::send(s, bytes, static_cast<size_t>(count), (flags & ~MSG_PEEK_W) | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail_with_errno();
  return static_cast<int>(sent);
}

int recv(SOCKET s, char* bytes, int size, int flags) {
  if (size < 0) return fail_with(WSAEINVAL);
  // Only peek and out-of-band are carried over, other flags are dropped. A result of 0 for a
  // nonzero size on a stream means the peer has closed its sending side.
  const int native_flags = ((flags & MSG_PEEK_W) != 0 ? MSG_PEEK : 0) | ((flags & MSG_OOB_W) != 0 ? MSG_OOB : 0);
  ssize_t got;
  do {
    got = ::recv(s, bytes, static_cast<size_t>(size), native_flags);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail_with_errno();
  return static_cast<int>(got);
}

int sendto(SOCKET s, const char* bytes, int count, int flags, const void* to, int to_length) {
  sockaddr_storage native{};
  socklen_t native_length = 0;
  // A destination is required here: a null or unusable one fails before anything is sent.
  if (!to_native(to, to_length, native, native_length)) return fail_with(WSAEFAULT);
  ssize_t sent;
  do {
    sent = ::sendto(s, bytes, static_cast<size_t>(count), (flags & ~MSG_PEEK_W) | MSG_NOSIGNAL,
                    reinterpret_cast<sockaddr*>(&native), native_length);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return fail_with_errno();
  return static_cast<int>(sent);
}

int recvfrom(SOCKET s, char* bytes, int size, int flags, void* from, int* from_length) {
  sockaddr_storage native{};
  socklen_t native_length = sizeof native;
  const int native_flags = (flags & MSG_PEEK_W) != 0 ? MSG_PEEK : 0;
  ssize_t got;
  do {
    got = ::recvfrom(s, bytes, static_cast<size_t>(size), native_flags, reinterpret_cast<sockaddr*>(&native),
                     &native_length);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail_with_errno();
  // A connected stream socket gives no sender: the address is left as it was, as on Windows.
  if (from != nullptr && native_length > 0) {
    const int code = from_native(native, from, from_length);
    if (code != 0) return fail_with(code);
  }
  return static_cast<int>(got);
}

// Merges the three sets into one poll array, waits, then sorts the results back into Windows sets.
// The first argument is ignored, as on Windows. The return value counts a socket once for each set
// it is reported in, so one that is both readable and writable adds 2.
int select(int, fd_set* read, fd_set* write, fd_set* except, const timeval* timeout) {
  pollfd polls[3 * FD_SETSIZE_W];
  nfds_t count = 0;
  // Finds the entry of a socket or appends one, so a socket in several sets has a single entry
  // with its events combined. Three full sets of different sockets just fill the array. The
  // returned reference is used at once, before the next lookup.
  auto slot_of = [&](SOCKET s) -> pollfd& {
    for (nfds_t i = 0; i < count; ++i)
      if (polls[i].fd == s) return polls[i];
    polls[count] = pollfd{s, 0, 0};
    return polls[count++];
  };
  if (read != nullptr)
    for (unsigned i = 0; i < read->fd_count; ++i) slot_of(read->fd_array[i]).events |= POLLIN;
  if (write != nullptr)
    for (unsigned i = 0; i < write->fd_count; ++i) slot_of(write->fd_array[i]).events |= POLLOUT;
  if (except != nullptr)
    for (unsigned i = 0; i < except->fd_count; ++i) slot_of(except->fd_array[i]).events |= POLLPRI;
  // With no sockets and no time limit the wait could never end. With a time limit the call goes on
  // and works as a plain sleep that returns 0.
  if (count == 0 && timeout == nullptr) return fail_with(WSAEINVAL);
  // poll() silently skips negative descriptors, so they have to be refused here or the caller
  // would wait on a socket that can report nothing.
  for (nfds_t i = 0; i < count; ++i)
    if (polls[i].fd < 0) return fail_with(WSAENOTSOCK);

  // Microseconds are rounded up, so a short wait does not become a busy loop: 1 gives (1 + 999) /
  // 1000 = 1 ms, and 1500 gives 2 ms. A limit of -1 means wait without end.
  const std::int64_t limit =
      timeout == nullptr ? -1 : static_cast<std::int64_t>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
  const std::int64_t deadline = monotonic_ms() + (limit < 0 ? 0 : limit);
  int ready;
  for (;;) {
    int wait = -1;
    if (limit >= 0) {
      // The remaining time is worked out again on each pass: a 500 ms wait interrupted after 200
      // ms goes on for 300 ms. Once the deadline has passed, the wait is 0 and poll() only takes a
      // last look.
      const std::int64_t left = deadline - monotonic_ms();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    ready = ::poll(polls, count, wait);
    if (ready >= 0) break;
    // A signal is no failure of the wait: wait on for the rest of the time.
    if (errno != EINTR) return fail_with_errno();
  }
  // One descriptor that is not open fails the whole call. This runs before any result is stored,
  // so the caller's sets are still as they were passed in.
  for (nfds_t i = 0; i < count; ++i)
    if ((polls[i].revents & POLLNVAL) != 0) return fail_with(WSAENOTSOCK);

  // Results are gathered apart from the input and copied over at the end. On a timeout the caller
  // thus gets empty sets and a total of 0.
  fd_set read_out, write_out, except_out;
  int total = 0;
  for (nfds_t i = 0; i < count; ++i) {
    const pollfd& p = polls[i];
    if (p.revents == 0) continue;
    // poll() reports errors and hang-ups whether or not they were asked for, so a socket can show
    // up here with events its caller never requested.
    const bool failed = (p.revents & (POLLERR | POLLHUP)) != 0;
    // The mark is not dropped on this path, so later calls go on treating the socket as a failed
    // connect until SO_ERROR is read or the socket is closed.
    const bool connect_failed = failed && is_connecting(p.fd) && (p.revents & POLLIN) == 0;
    if (connect_failed) {
      // Windows reports a failed connect in the exception set only.
      if ((p.events & POLLPRI) != 0) {
        except_out.add(p.fd);
        ++total;
      }
      continue;
    }
    // Writable here means the connect is over. Without the mark, later errors on this socket count
    // as readiness to read or write, as for any other connection.
    if ((p.events & POLLOUT) != 0 && (p.revents & POLLOUT) != 0) mark_connecting(p.fd, false);
    // An error or hang-up makes the socket readable because recv() would then return at once, with
    // the error or with 0, rather than block.
    if ((p.events & POLLIN) != 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      read_out.add(p.fd);
      ++total;
    }
    if ((p.events & POLLOUT) != 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      write_out.add(p.fd);
      ++total;
    }
    // Keeps one failure from being reported twice. A hang-up on a socket watched for reading and
    // exceptions goes to the read set only; watched for exceptions alone, it has reported == false
    // and goes to the exception set.
    const bool reported = ((p.events & POLLIN) != 0 && (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0) ||
                          ((p.events & POLLOUT) != 0 && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0);
    // A broken connection watched for exceptions only (reading off, nothing to write) would end
    // every later poll at once with nothing reported: it shows as an exception instead.
    if ((p.events & POLLPRI) != 0 && ((p.revents & POLLPRI) != 0 || (failed && !reported))) {
      except_out.add(p.fd);
      ++total;
    }
  }
  // Each set passed in is replaced by its ready sockets, so callers must fill their sets again
  // before the next call.
  if (read != nullptr) *read = read_out;
  if (write != nullptr) *write = write_out;
  if (except != nullptr) *except = except_out;
  return total;
}

int shutdown(SOCKET s, int how) {
  // Any value other than SD_RECEIVE and SD_SEND shuts down both directions.
  const int native = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  if (::shutdown(s, native) != 0) return fail_with_errno();
  return 0;
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length) {
  int native_level = 0, native_name = 0;
  if (!translate_option(level, name, native_level, native_name)) return fail_with(WSAENOPROTOOPT);
  if (value == nullptr || length < 0) return fail_with(WSAEFAULT);
  int result;
  if (native_level == SOL_SOCKET && native_name == SO_LINGER) {
    // Windows: two 16-bit words; Linux: two ints.
    if (length < 4) return fail_with(WSAEFAULT);
    linger w{};
    // Copied out by memcpy because value is a plain char pointer with no promised alignment. The
    // two fields are then widened to the ints Linux expects.
    std::memcpy(&w, value, sizeof w);
    ::linger native{w.l_onoff, w.l_linger};
    result = ::setsockopt(s, native_level, native_name, &native, sizeof native);
  } else if (native_level == SOL_SOCKET && (native_name == SO_SNDTIMEO || native_name == SO_RCVTIMEO)) {
    // Windows: a DWORD of milliseconds; Linux: a struct timeval.
    if (length < 4) return fail_with(WSAEFAULT);
    DWORD ms = 0;
    // 1500 ms, for example, becomes 1 second and 500 * 1000 = 500000 microseconds. Zero stays
    // zero, which means no timeout on both systems.
    std::memcpy(&ms, value, sizeof ms);
    ::timeval native{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    result = ::setsockopt(s, native_level, native_name, &native, sizeof native);
  } else if (native_level == IPPROTO_IP && native_name == IP_TOS && length == 1) {
    // A one-byte value is widened to an int. Going through unsigned char keeps 0xB8 as 184 instead
    // of a negative number.
    const int tos = static_cast<unsigned char>(value[0]);
    result = ::setsockopt(s, native_level, native_name, &tos, sizeof tos);
  } else {
    // The remaining options are passed on byte for byte with the caller's length, and the kernel
    // judges whether that length fits.
    result = ::setsockopt(s, native_level, native_name, value, static_cast<socklen_t>(length));
  }
  if (result != 0) return fail_with_errno();
  return 0;
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length) {
  int native_level = 0, native_name = 0;
  if (!translate_option(level, name, native_level, native_name)) return fail_with(WSAENOPROTOOPT);
  if (value == nullptr || length == nullptr || *length < 0) return fail_with(WSAEFAULT);
  socklen_t native_length = static_cast<socklen_t>(*length);
  if (native_level == SOL_SOCKET && native_name == SO_ERROR) {
    // Read into a local int first, because the kernel gives an errno that must be translated
    // before the caller sees it: ECONNREFUSED arrives as WSAECONNREFUSED, no error as 0. Reading
    // the option also clears the pending error in the kernel.
    int error = 0;
    native_length = sizeof error;
    if (::getsockopt(s, native_level, native_name, &error, &native_length) != 0) return fail_with_errno();
    // The pending error is a Winsock code too.
    const int code = wsa_code_of_errno(error);
    if (*length < 4) return fail_with(WSAEFAULT);
    std::memcpy(value, &code, 4);
    *length = 4;
    // A nonzero error settles the connect as failed, so the mark goes. With 0 the connect may
    // still be under way and the mark has to stay for select().
    if (error != 0) mark_connecting(s, false);
    return 0;
  }
  if (::getsockopt(s, native_level, native_name, value, &native_length) != 0) return fail_with_errno();
  *length = static_cast<int>(native_length);
  return 0;
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument) {
  if (argument == nullptr) return fail_with(WSAEFAULT);
  if (command == FIONBIO_W) {
    // The current flags are read first so that only O_NONBLOCK changes and the descriptor's other
    // status flags survive.
    const int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) return fail_with_errno();
    const int wanted = *argument != 0 ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (::fcntl(s, F_SETFL, wanted) != 0) return fail_with_errno();
    return 0;
  }
  if (command == FIONREAD_W) {
    // The kernel writes an int here, while unsigned long is wider on 64-bit Linux; a local int
    // avoids leaving half of the caller's variable unset.
    int pending = 0;
    if (::ioctl(s, FIONREAD, &pending) != 0) return fail_with_errno();
    *argument = static_cast<unsigned long>(pending);
    return 0;
  }
  return fail_with(WSAEINVAL);
}

// Answers one query, the list of local addresses, and only synchronously: a call with an
// overlapped structure or a completion routine is refused. The list is built in the caller's
// buffer as a header, then the entries, then the addresses they point to.
int WSAIoctl(SOCKET s, unsigned long code, const void*, unsigned long, void* out, unsigned long out_size,
             unsigned long* returned, void* overlapped, void* completion) {
  if (code != SIO_ADDRESS_LIST_QUERY_W || overlapped != nullptr || completion != nullptr) return fail_with(WSAEOPNOTSUPP);
  int domain = 0;
  socklen_t domain_size = sizeof domain;
  // The socket's own family selects which addresses are listed, so an IPv4 socket sees no IPv6
  // ones. The number is the native one and compares directly with sa_family.
  if (::getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &domain_size) != 0) return fail_with_errno();
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return fail_with_errno();
  std::vector<std::array<unsigned char, 28>> found;
  std::vector<int> sizes;
  for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr and must be skipped before its family is
    // read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != domain) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    sockaddr_storage native{};
    std::memcpy(&native, i->ifa_addr, domain == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    std::array<unsigned char, 28> bytes{};
    // Passed in as the room of 28 bytes, it comes back as the real size, 16 for IPv4 or 28 for
    // IPv6.
    int size = static_cast<int>(bytes.size());
    if (from_native(native, bytes.data(), &size) != 0) continue;
    found.push_back(bytes);
    sizes.push_back(size);
  }
  ::freeifaddrs(interfaces);
  // The structure already declares one entry, so room for at least one is counted even when
  // nothing was found. Two IPv4 addresses need the offset of Address, two entries and 2 * 16 = 32
  // bytes of addresses.
  const std::size_t head = offsetof(SOCKET_ADDRESS_LIST_W, Address) + std::max<std::size_t>(found.size(), 1) * sizeof(SOCKET_ADDRESS_W);
  std::size_t needed = head;
  for (const int size : sizes) needed += static_cast<std::size_t>(size);
  // Set before the room is checked, so a caller whose buffer is too small learns the size to
  // allocate and can call again.
  if (returned != nullptr) *returned = static_cast<unsigned long>(needed);
  if (out == nullptr || out_size < needed) return fail_with(WSAEFAULT);
  auto* list = static_cast<SOCKET_ADDRESS_LIST_W*>(out);
  list->iAddressCount = static_cast<int>(found.size());
  // The entries run past the declared one, as the Windows layout has them.
  SOCKET_ADDRESS_W* entries = list->Address;
  // Addresses are packed right behind the last entry. The entries hold pointers into the caller's
  // own buffer, so the list breaks if that buffer is moved or copied elsewhere.
  auto* place = static_cast<unsigned char*>(out) + head;
  for (std::size_t n = 0; n < found.size(); ++n) {
    std::memcpy(place, found[n].data(), static_cast<std::size_t>(sizes[n]));
    entries[n].lpSockaddr = place;
    entries[n].iSockaddrLength = sizes[n];
    place += sizes[n];
  }
  return 0;
}

int getsockname(SOCKET s, void* address, int* length) {
  sockaddr_storage native{};
  socklen_t native_length = sizeof native;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&native), &native_length) != 0) return fail_with_errno();
  const int code = from_native(native, address, length);
  return code != 0 ? fail_with(code) : 0;
}

// Without a connected peer the kernel's ENOTCONN reaches the caller as WSAENOTCONN.
int getpeername(SOCKET s, void* address, int* length) {
  sockaddr_storage native{};
  socklen_t native_length = sizeof native;
  if (::getpeername(s, reinterpret_cast<sockaddr*>(&native), &native_length) != 0) return fail_with_errno();
  const int code = from_native(native, address, length);
  return code != 0 ? fail_with(code) : 0;
}

// The result lives in per-thread storage: the caller must not free it, and the next call on the
// same thread overwrites it.
protoent* getprotobyname(const char* name) {
  thread_local protoent result{};
  thread_local char name_copy[32] = {};
  thread_local char* no_aliases[1] = {nullptr};
  if (name == nullptr) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  ::protoent entry{};
  ::protoent* found = nullptr;
  // The strings of the looked-up entry live in this local buffer and die with the call, which is
  // why only the number is taken from it.
  char buffer[1024];
  int number = -1;
  if (::getprotobyname_r(name, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    // The comparisons that follow keep "tcp" and "udp" working on systems whose protocol database
    // is missing or lacks them.
    number = found->p_proto;
  } else if (std::strcmp(name, "tcp") == 0) {
    number = IPPROTO_TCP;
  } else if (std::strcmp(name, "udp") == 0) {
    number = IPPROTO_UDP;
  }
  if (number < 0) {
    WSASetLastError(11001);
    return nullptr;
  }
  // At most 31 characters are copied and the last byte is never written, so it keeps its initial
  // zero and the name is always terminated. It is the name asked for, not the database's official
  // one.
  std::strncpy(name_copy, name, sizeof name_copy - 1);
  result.p_name = name_copy;
  result.p_aliases = no_aliases;
  result.p_proto = static_cast<std::int16_t>(number);
  return &result;
}

int gethostname(char* name, int length) {
  if (name == nullptr || length <= 0) return fail_with(WSAEFAULT);
  if (::gethostname(name, static_cast<size_t>(length)) != 0) return fail_with(WSAEFAULT);
  // A name cut to fit the buffer is not guaranteed a terminator by POSIX, so one is set in the
  // last byte.
  name[length - 1] = '\0';
  return 0;
}

// In parentheses: the C library may define these names as macros in optimised builds.
std::uint16_t(htons)(std::uint16_t value) { return static_cast<std::uint16_t>(value << 8 | value >> 8); }
// Swapping two bytes undoes itself, 0x1234 to 0x3412 and back, so both directions share one
// function.
std::uint16_t(ntohs)(std::uint16_t value) { return (htons)(value); }
// The swap is unconditional, which is right for little-endian hosts: 0x01020304 becomes
// 0x04030201.
std::uint32_t(htonl)(std::uint32_t value) { return __builtin_bswap32(value); }
std::uint32_t(ntohl)(std::uint32_t value) { return __builtin_bswap32(value); }

namespace {

// Translates resolver results, which are numbered apart from errno. Several causes can share a
// code, and a result without a case becomes 11003.
int wsa_code_of_gai(int gai) {
  switch (gai) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_NODATA: case EAI_ADDRFAMILY: return 11004;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_MEMORY: return 8;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109;
    // Here the real cause is in errno, so this must run before any other call can change it.
    case EAI_SYSTEM: return wsa_code_of_errno(errno);
    default: return 11003;
  }
}

}  // namespace

// Failures are returned directly as a Winsock code and not stored as the last error. On success
// the caller owns the list and must release it with the freeaddrinfo() of this namespace, since
// the nodes come from new and not from the C library.
int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (result == nullptr) return WSAEFAULT;
  *result = nullptr;
  ::addrinfo native_hints{};
  if (hints != nullptr) {
    native_hints.ai_flags = ((hints->ai_flags & AI_PASSIVE_W) != 0 ? AI_PASSIVE : 0) |
                            ((hints->ai_flags & AI_CANONNAME_W) != 0 ? AI_CANONNAME : 0) |
                            ((hints->ai_flags & AI_NUMERICHOST_W) != 0 ? AI_NUMERICHOST : 0);
    native_hints.ai_family = linux_family(hints->ai_family);
    if (native_hints.ai_family < 0) return WSAEAFNOSUPPORT;
    // A type other than stream or datagram becomes 0, which asks for addresses of any type.
    native_hints.ai_socktype =
        hints->ai_socktype == SOCK_STREAM_W ? SOCK_STREAM : hints->ai_socktype == SOCK_DGRAM_W ? SOCK_DGRAM : 0;
    native_hints.ai_protocol = hints->ai_protocol;
  }
  ::addrinfo* found = nullptr;
  const int r = ::getaddrinfo(node, service, hints != nullptr ? &native_hints : nullptr, &found);
  if (r != 0) return wsa_code_of_gai(r);
  // Points at the link to fill next, first the caller's result and then each node's ai_next, so
  // the list keeps the resolver's order of preference without a special case for the first node.
  addrinfo** tail = result;
  for (::addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    auto* out = new addrinfo{};
    out->ai_flags = hints != nullptr ? hints->ai_flags : 0;
    out->ai_family = a->ai_family == AF_INET6 ? AF_INET6_W : AF_INET_W;
    out->ai_socktype = a->ai_socktype == SOCK_STREAM ? SOCK_STREAM_W : a->ai_socktype == SOCK_DGRAM ? SOCK_DGRAM_W : 0;
    out->ai_protocol = a->ai_protocol;
    out->ai_addr = new SOCKADDR_STORAGE_W{};
    // Goes in as the room available and comes back as the address size, which becomes ai_addrlen.
    int length = sizeof(SOCKADDR_STORAGE_W);
    sockaddr_storage native{};
    std::memcpy(&native, a->ai_addr, a->ai_addrlen);
    from_native(native, out->ai_addr->bytes, &length);
    out->ai_addrlen = static_cast<std::size_t>(length);
    if (a->ai_canonname != nullptr) {
      // The name is copied with its terminator because the original goes away with the native list
      // below.
      const std::size_t n = std::strlen(a->ai_canonname);
      out->ai_canonname = new char[n + 1];
      std::memcpy(out->ai_canonname, a->ai_canonname, n + 1);
    }
    *tail = out;
    tail = &out->ai_next;
  }
  ::freeaddrinfo(found);
  // If every entry was of a family skipped above, the list is empty, and 11004 is returned so that
  // success always means at least one address.
  return *result == nullptr ? 11004 : 0;
}

void freeaddrinfo(addrinfo* info) {
  while (info != nullptr) {
    // The link must be read before the node is deleted. A null list is fine, and so are nodes
    // without a canonical name, as deleting null does nothing.
    addrinfo* next = info->ai_next;
    delete info->ai_addr;
    delete[] info->ai_canonname;
    delete info;
    info = next;
  }
}

int getnameinfo(const void* address, int length, char* host, int host_size, char* service, int service_size,
                int flags) {
  sockaddr_storage native{};
  socklen_t native_length = 0;
  if (!to_native(address, length, native, native_length)) return WSAEFAULT;
  // Only these two flags are carried over; others are dropped without an error.
  const int native_flags = ((flags & NI_NUMERICHOST_W) != 0 ? NI_NUMERICHOST : 0) |
                           ((flags & NI_NAMEREQD_W) != 0 ? NI_NAMEREQD : 0);
  const int r = ::getnameinfo(reinterpret_cast<sockaddr*>(&native), native_length, host,
                              static_cast<socklen_t>(host_size), service, static_cast<socklen_t>(service_size),
                              native_flags);
  return wsa_code_of_gai(r);
}

// Goes back from Winsock codes to the C library's texts. Where two native codes were folded into
// one, as in 11004, a single text stands for both, and codes without a case get the general
// failure text.
const char* gai_strerror(int code) {
  switch (code) {
    case 0: return "Success";
    case 11001: return ::gai_strerror(EAI_NONAME);
    case 11002: return ::gai_strerror(EAI_AGAIN);
    case 11003: return ::gai_strerror(EAI_FAIL);
    case 11004: return ::gai_strerror(EAI_NODATA);
    case WSAEAFNOSUPPORT: return ::gai_strerror(EAI_FAMILY);
    case 10109: return ::gai_strerror(EAI_SERVICE);
    default: return ::gai_strerror(EAI_FAIL);
  }
}

hostent* gethostbyname(const char* name) {
  // Keeps everything the returned entry points to. The entry holds raw pointers into the other
  // members, so they must live and change together; being per thread, a result lasts until the
  // next successful call on that thread.
  struct entry_storage {
    hostent entry{};
    std::string name;
    std::vector<std::array<char, 4>> addresses;
    std::vector<char*> address_list;
    char* no_aliases[1] = {nullptr};
  };
  thread_local entry_storage storage;
  if (name == nullptr) {
    WSASetLastError(WSAEFAULT);
    return nullptr;
  }
  ::addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing one socket type keeps the resolver from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  ::addrinfo* found = nullptr;
  const int r = ::getaddrinfo(name, nullptr, &hints, &found);
  if (r != 0) {
    WSASetLastError(wsa_code_of_gai(r));
    return nullptr;
  }
  // Copied before the native list is freed. If the resolver gives no canonical name, the name
  // asked for stands in.
  storage.name = found->ai_canonname != nullptr ? found->ai_canonname : name;
  storage.addresses.clear();
  for (::addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    std::array<char, 4> bytes;
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
    storage.addresses.push_back(bytes);
  }
  ::freeaddrinfo(found);
  storage.address_list.clear();
  // Pointers are taken only once all addresses are stored, since growing the vector could move
  // them and leave earlier pointers dangling.
  for (auto& bytes : storage.addresses) storage.address_list.push_back(bytes.data());
  // Callers find the end of the address list by this null entry.
  storage.address_list.push_back(nullptr);
  storage.entry.h_name = storage.name.data();
  storage.entry.h_aliases = storage.no_aliases;
  storage.entry.h_addrtype = AF_INET_W;
  storage.entry.h_length = 4;
  storage.entry.h_addr_list = storage.address_list.data();
  return &storage.entry;
}

}  // namespace winsock
