// The port-forwarding interface's defaults and the default change receiver.
#include "net/port_forward.h"

#include "platform/user/window.h"
#include "text/string_convert.h"

namespace net {

// Reports the new count in a message box and returns 0, a success code, whatever button closes the
// box.
HRESULT port_forward_change_callbacks::on_number_of_entries_changed(int32 count) {
  const string text = str::formatted(
      "UPnP has detected a change in the number of port mappings for your router \nNew number of mappings = %d "
      "\nIt is recommended to update your list of mappings",
      count);
  // The call returns only when the user closes the box, so the thread that delivers the
  // notification waits here; with a null owner, no window of the program is disabled meanwhile.
  MessageBoxA(nullptr, text.c_str(), "Change Detected in Number of Port Mappings", MB_ICONWARNING);
  return 0;
}

// Works like the count notification, blocking in the same way; the address goes into the text
// through %s, hence the c_str().
HRESULT port_forward_change_callbacks::on_external_ip_address_changed(const string& address) {
  const string text = str::formatted(
      "UPnP has detected a change in your external IP address \nNew IP address = %s \nIt is recommended to update "
      "your list of mappings",
      address.c_str());
  MessageBoxA(nullptr, text.c_str(), "Change Detected in External IP Address", MB_ICONWARNING);
  return 0;
}

// The object base is built from the other map's app instead of being copied. Members are listed by
// hand, so a new field has to be added here and in operator=, or copies silently lose it.
port_forward::port_map::port_map(const port_map& other)
    : object(other.get_app()),
      external_ip_address(other.external_ip_address),
      external_port(other.external_port),
      internal_port(other.internal_port),
      protocol(other.protocol),
      internal_client(other.internal_client),
      enabled(other.enabled),
      description(other.description) {}

// Only the mapping's own fields are assigned; the object base is left alone, so the target keeps
// what it was constructed with.
port_forward::port_map& port_forward::port_map::operator=(const port_map& other) {
  external_ip_address = other.external_ip_address;
  external_port = other.external_port;
  internal_port = other.internal_port;
  protocol = other.protocol;
  internal_client = other.internal_client;
  enabled = other.enabled;
  description = other.description;
  return *this;
}

// The value has its top bit set, so as a signed HRESULT it is negative and FAILED() holds for it;
// the callbacks pointer is neither kept nor called.
HRESULT port_forward::listen_for_changes(port_forward_change_callbacks*) { return static_cast<HRESULT>(0x80004005u); }
HRESULT port_forward::stop_listening_for_changes() { return static_cast<HRESULT>(0x80004005u); }
// This and the other thread starters return false without starting anything, which agrees with
// is_any_thread_running() below.
bool port_forward::get_device_info_using_thread(HWND) { return false; }
bool port_forward::get_mappings_using_thread(HWND) { return false; }
bool port_forward::edit_mapping_using_thread(const port_map&, const port_map&, HWND) { return false; }
bool port_forward::add_mapping_using_thread(const port_map&, HWND) { return false; }
bool port_forward::delete_mapping_using_thread(const port_map&, HWND) { return false; }
// An empty array is the result here, so a caller's loop over the mappings simply runs zero times.
smart_pointer_array<port_forward::port_map> port_forward::get_port_maps() { return {}; }
smart_pointer_array<port_forward::device> port_forward::get_devices() { return {}; }
bool port_forward::is_any_thread_running() { return false; }

}  // namespace net
