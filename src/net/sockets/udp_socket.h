// The datagram socket: binding over a range of ports, connecting, sending to an address, the
// receive loop, and the multicast and broadcast options.
#pragma once

#include <cstdint>
#include <memory>

#include "net/sockets/base_socket.h"

namespace sockets {

// The descriptor is made by the first call that needs one, be it Bind, Open, a send or an option,
// so options can be set before binding.
class udp_socket : virtual public socket {
public:
  // Also the largest datagram that can be delivered: recvfrom fails for a longer one, and OnRead
  // logs that.
  static constexpr int default_input_size = 16384;

  explicit udp_socket(base_socket_handler& handler);
  ~udp_socket() override;

  // Both bytes and from point into buffers that OnRead reuses or drops, so an override must copy
  // what it wants to keep after returning.
  virtual void OnRawData(const char* bytes, std::size_t count, const void* from, int from_length,
                         const winsock::timeval& stamp);
  virtual void OnRawData(const char* bytes, std::size_t count, const void* from, int from_length);
  using base_socket::OnRawData;

  void CreateConnection();
  // 0 when one of port .. port + range bound; throws simple_exception when none did.
  int Bind(const ::net::address& address, int range = 1);
  int Bind(const string& host, std::uint16_t port, int range = 1);
  int Bind(std::uint16_t port, int range = 1);
  bool Open(const ::net::address& address);
  bool Open(const string& host, std::uint16_t port);
  void SendToBuf(const ::net::address& address, const char* bytes, int length, int flags = 0);
  void SendTo(const ::net::address& address, const string& text, int flags = 0);
  void write(const void* bytes, memsize count) override;
  void close() override;

  bool IsBound() const { return bound; }
  // After a search over a range this is the port that was really bound; it is 0 before a
  // successful Bind.
  std::uint16_t GetPort() override { return bound_port; }
  // -1 before the first send and after a failed one.
  int GetLastSizeWritten() const { return last_size_written; }
  void SetTimestamp(bool on = true) { read_timestamp = on; }

  bool AddMulticastMembership(const string& group, const string& local_interface, int interface_index = 0);
  bool DropMulticastMembership(const string& group, const string& local_interface, int interface_index = 0);
  bool IsMulticastLoop();
  void SetMulticastLoop(bool on = true);
  int GetMulticastTTL();
  void SetMulticastTTL(int ttl = 1);
  int GetMulticastHops();
  // -1 asks for the system's default hop limit.
  void SetMulticastHops(int hops = -1);
  bool IsBroadcast();
  void SetBroadcast(bool on = true);

  int CloseDescriptor(winsock::SOCKET s) override;
  void OnRead() override;
  void OnSocketOptions(int family, int type, int protocol, winsock::SOCKET s) override;

private:
  bool ensure_descriptor(int family);
  bool membership(const string& group, const string& local_interface, int interface_index, bool add);
  int get_option(int level, int name, const char* text);
  void set_option(int level, int name, int value, const char* text);

  std::unique_ptr<char[]> input_buffer;
  int input_buffer_size = default_input_size;
  bool bound = false;
  std::uint16_t bound_port = 0;
  int last_size_written = -1;
  // Datagrams that one OnRead may take beyond the first.
  int extra_reads = 0;
  bool read_timestamp = false;
  int send_flags = 0;
};

}  // namespace sockets
