// The select()-based socket handler: the add queue, the active map and list, the numbered check
// lists, the master descriptor sets and the stages of one cycle.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "net/sockets/base_socket_handler.h"

namespace sockets {

class resolv_server;
class sockets;

class socket_handler : virtual public base_socket_handler {
public:
  explicit socket_handler(quelm::application* app = nullptr, log_sink* sink = nullptr);
  ~socket_handler() override;

  void add(base_socket* socket) override;
  void remove(base_socket* socket) override;
  bool owns(const smart_pointer<base_socket>& socket) override;
  void get(winsock::SOCKET s, bool& read, bool& write, bool& exception) override;
  void set(winsock::SOCKET s, bool read, bool write, bool exception = true) override;
  int select(winsock::timeval* wait) override;
  int select() override;
  int select(long seconds, long microseconds) override;
  bool valid(base_socket* socket) override;
  int get_count() override;
  bool ok_to_accept(base_socket* socket) override;
  void add_list(winsock::SOCKET s, int list, bool on) override;
  smart_pointer<base_socket> find_connection(int type, const string& protocol, const ::net::address& address) override;
  void enable_pool(bool on) override { m_pool_enabled = on; }
  bool pool_enabled() override { return m_pool_enabled; }
  bool set_socks4_host(const string& host) override;
  void set_socks4_host(std::uint32_t host) override { socks4_host = host; }
  void set_socks4_port(std::uint16_t port) override { socks4_port = port; }
  void set_socks4_userid(const string& userid) override { socks4_userid = userid; }
  void set_socks4_try_direct(bool on) override { m_socks4_try_direct = on; }
  std::uint32_t get_socks4_host() override { return socks4_host; }
  std::uint16_t get_socks4_port() override { return socks4_port; }
  string get_socks4_userid() override { return socks4_userid; }
  bool socks4_try_direct() override { return m_socks4_try_direct; }
  void enable_resolver(std::uint16_t port) override;
  bool resolver_enabled() override { return m_resolver.is_set(); }
  std::uint16_t get_resolver_port() override { return m_resolver_port; }
  bool resolver_ready() override;
  int Resolve(base_socket* requester, const unsigned char (&ipv6)[16]) override;
  int Resolve(base_socket* requester, std::uint32_t ipv4) override;
  int Resolve(base_socket* requester, const string& host, std::uint16_t port) override;
  int Resolve6(base_socket* requester, const string& host, std::uint16_t port) override;
  bool resolving(base_socket* socket) override;
  int trigger_id(base_socket* source) override;
  bool Subscribe(int id, base_socket* destination) override;
  bool Unsubscribe(int id, base_socket* destination) override;
  void Trigger(int id, trigger_data& data, bool erase = true) override;
  int last_select_error() override { return m_last_select_error; }
  void set_slave(bool on) override { m_slave = on; }
  bool is_slave() override { return m_slave; }

  // Sockets in the active map (the add queue and the delete list not counted).
  std::size_t active_count() const { return m_sockets.size(); }
  // Every entry of the source (active or waiting) holds the replacement instead; the count of them.
  int replace(base_socket* source, base_socket* replacement);

private:
  // Lists whose steps run once per cycle hold a descriptor.
  bool housekeeping_pending() const;
  using entry = std::pair<winsock::SOCKET, smart_pointer<base_socket>>;
  // Newest first, as the framework's maps walk.
  using socket_map = std::vector<entry>;
  using socket_id_list = std::vector<winsock::SOCKET>;

  static base_socket* find_in(const socket_map& map, winsock::SOCKET s);
  static bool erase_from(socket_map& map, winsock::SOCKET s);
  socket_id_list& list_of(int number);
  // The time-out list, in the order sockets joined it, with a flag by descriptor for its members.
  bool timing(winsock::SOCKET s) const;
  void timing_add(winsock::SOCKET s);
  void timing_drop(winsock::SOCKET s);
  void take_in();
  void rebuild_sets();
  void dispatch(int& n);
  void connect_completion();
  void detaching();
  void timeouts();
  void retries();
  void closing();
  void erasing();
  void delete_list();
  // Drops the socket's entries under its old descriptor at once, before it opens a new one, so the
  // new descriptor (which Linux often gives the same number) is never erased in its place.
  void forget_descriptor(winsock::SOCKET s);
  // A socket that leaves the handler is no longer called for triggers or resolver answers.
  void forget_socket(base_socket* p);
  // Pools a fresh retained client connection in the session's pool; false when there is none.
  bool pool_connection(base_socket& p, winsock::SOCKET d);
  void cancel_triggers(base_socket* source);
  int start_resolve(base_socket* requester, smart_pointer<base_socket> resolver);
  // The session's socket department of the handler's application, or null.
  ::sockets::sockets* department();

  int m_last_select_error = 0;
  socket_map m_sockets;
  socket_map m_add;
  std::vector<smart_pointer<base_socket>> m_delete;
  int m_maxsock = 0;
  winsock::fd_set m_rfds;
  winsock::fd_set m_wfds;
  winsock::fd_set m_efds;
  winsock::fd_set m_work_rfds;
  winsock::fd_set m_work_wfds;
  winsock::fd_set m_work_efds;
  int m_preverror = -1;
  std::uint32_t m_preverror_time = 0;
  std::int64_t m_tlast = 0;
  socket_id_list m_fds;
  socket_id_list m_fds_erase;
  socket_id_list m_fds_callonconnect;
  socket_id_list m_fds_detach;
  socket_id_list m_fds_timeout;
  std::vector<std::uint8_t> m_timing;
  socket_id_list m_fds_retry;
  socket_id_list m_fds_close;
  std::uint32_t socks4_host = 0;
  std::uint16_t socks4_port = 0;
  string socks4_userid;
  bool m_socks4_try_direct = false;
  bool m_pool_enabled = false;
  bool m_slave = false;
  int m_next_trigger_id = 0;
  std::map<unsigned, smart_pointer<base_socket>> m_trigger_src;
  std::map<unsigned, std::map<base_socket*, bool>> m_trigger_dst;
  int m_resolv_id = 0;
  smart_pointer<resolv_server> m_resolver;
  std::uint16_t m_resolver_port = 0;
  std::map<base_socket*, bool> m_resolve_q;
};

}  // namespace sockets
