// The port-forwarding engine on the UPnP NAT stand-in: five kinds of worker thread (mappings,
// device information, add, edit, delete), each reporting to a window with message 0x807B, and
// change notices polled while listening.
#pragma once

#include <atomic>

#include "multithreading/critical_section.h"
#include "multithreading/thread.h"
#include "net/port_forward.h"

namespace windows {

class port_forward : virtual public ::net::port_forward {
 public:
  static constexpr UINT message = 0x807B;  // WM_APP + 0x7B
  enum : WPARAM {
    mappings_progress = 0x01, mappings_done = 0x02,
    devices_progress = 0x11, devices_done = 0x12,
    add_progress = 0x21, add_done = 0x22,
    edit_progress = 0x41, edit_done = 0x42,
    delete_progress = 0x81, delete_done = 0x82,
  };

  explicit port_forward(quelm::application* app = nullptr);
  ~port_forward() override;

  HRESULT listen_for_changes(::net::port_forward_change_callbacks* callbacks) override;
  HRESULT stop_listening_for_changes() override;
  bool get_device_info_using_thread(HWND window) override;
  bool get_mappings_using_thread(HWND window) override;
  bool edit_mapping_using_thread(const port_map& old_record, const port_map& new_record, HWND window) override;
  bool add_mapping_using_thread(const port_map& record, HWND window) override;
  bool delete_mapping_using_thread(const port_map& record, HWND window) override;
  smart_pointer_array<port_map> get_port_maps() override;
  smart_pointer_array<device> get_devices() override;
  bool is_any_thread_running() override;

  // The platform layer's names of the same operations.
  HRESULT stop_listening() { return stop_listening_for_changes(); }
  bool get_device_information(HWND window) { return get_device_info_using_thread(window); }
  bool get_mappings(HWND window) { return get_mappings_using_thread(window); }
  bool edit_mapping(const port_map& old_record, const port_map& new_record, HWND window) {
    return edit_mapping_using_thread(old_record, new_record, window);
  }
  bool add_mapping(const port_map& record, HWND window) { return add_mapping_using_thread(record, window); }
  bool delete_mapping(const port_map& record, HWND window) { return delete_mapping_using_thread(record, window); }
  bool is_busy() { return is_any_thread_running(); }

  // How often the change poll asks the router while listening (default two seconds).
  void set_poll_interval(uint32 milliseconds) { m_poll_ms = milliseconds; }

  // Names the thread for debuggers and the system's process lists; nothing else changes.
  static void set_thread_name(uint32 thread_id, const char* name);

  // What relays one kind of the router's change notices to the change-callback object (the poll
  // finds the changes: the router here tells nobody).
  class IDerivedNATExternalIPAddressCallback {
   public:
    explicit IDerivedNATExternalIPAddressCallback(::net::port_forward_change_callbacks* target) : m_target(target) {}
    HRESULT NewExternalIPAddress(const char* address);
   private:
    ::net::port_forward_change_callbacks* m_target;
  };
  class IDerivedNATNumberOfEntriesCallback {
   public:
    explicit IDerivedNATNumberOfEntriesCallback(::net::port_forward_change_callbacks* target) : m_target(target) {}
    HRESULT NewNumberOfEntries(int32 count);
   private:
    ::net::port_forward_change_callbacks* m_target;
  };

 private:
  enum worker { w_mappings, w_devices, w_add, w_edit, w_delete, worker_count };
  bool start(worker kind, HWND window, thread_procedure procedure);
  void post(worker kind, WPARAM code, LPARAM value);
  void finish(worker kind, WPARAM done_code, bool ok);

  static uint32 run_mappings(void* self);
  static uint32 run_devices(void* self);
  static uint32 run_add(void* self);
  static uint32 run_edit(void* self);
  static uint32 run_delete(void* self);
  static uint32 run_poll(void* self);

  ::net::port_forward_change_callbacks* m_callbacks = nullptr;
  std::atomic<bool> m_listening{false};
  smart_pointer<thread> m_poll_thread;
  std::atomic<uint32> m_poll_ms{2000};
  std::atomic<bool> m_running_poll{false};

  std::atomic<bool> m_running[worker_count] = {};
  smart_pointer<thread> m_threads[worker_count];
  HWND m_windows[worker_count] = {};

  critical_section m_lock;
  smart_pointer_array<port_map> m_port_maps;
  smart_pointer_array<device> m_devices;
  port_map m_edit_old;
  port_map m_edit_new;
  port_map m_add;
  port_map m_delete;
};

}  // namespace windows
