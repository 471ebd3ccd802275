// The port-forwarding service: static port mappings of the home router and its device
// descriptions (`net::port_forward`), and the receiver of the router's change notices.
#pragma once

#include <cstdint>

#include "containers/smart_pointer_array.h"
#include "object_model/object.h"
#include "text/string.h"

using HWND = struct window_handle_tag*;
using HRESULT = std::int32_t;

namespace net {

class port_forward_change_callbacks {
 public:
  virtual ~port_forward_change_callbacks() = default;
  // Both show a warning message box and answer 0.
  virtual HRESULT on_number_of_entries_changed(int32 count);
  virtual HRESULT on_external_ip_address_changed(const string& address);
};

class port_forward : virtual public object {
 public:
  class port_map : virtual public object {
   public:
    port_map() = default;
    port_map(const port_map& other);
    port_map& operator=(const port_map& other);

    string external_ip_address;
    string external_port;
    string internal_port;
    string protocol;
    string internal_client;
    string enabled;  // "Yes" or "No"
    string description;
  };

  class device : virtual public object {
   public:
    string children;
    string description;
    string friendly_name;
    string has_children;
    string icon_url;
    string is_root_device;
    string manufacturer_name;
    string manufacturer_url;
    string model_name;
    string model_number;
    string model_url;
    string parent_device;
    string presentation_url;
    string root_device;
    string serial_number;
    string services;
    string device_type;
    string unique_device_name;
    string upc;
  };

  explicit port_forward(quelm::application* app = nullptr) : object(app) {}

  // Registers once for the gateway's change notices (null: a default receiver, which the service
  // then owns, as it owns one given); 0 on success.
  virtual HRESULT listen_for_changes(port_forward_change_callbacks* callbacks);
  virtual HRESULT stop_listening_for_changes();
  // Each starts its worker ("DevInfo", "PortRtrv", "EditMap", "AddMap", "DelMap"), which reports
  // to the window; false when that worker runs already or the window is none.
  virtual bool get_device_info_using_thread(HWND window);
  virtual bool get_mappings_using_thread(HWND window);
  virtual bool edit_mapping_using_thread(const port_map& old_record, const port_map& new_record, HWND window);
  virtual bool add_mapping_using_thread(const port_map& record, HWND window);
  virtual bool delete_mapping_using_thread(const port_map& record, HWND window);
  // Copies of the lists the workers filled.
  virtual smart_pointer_array<port_map> get_port_maps();
  virtual smart_pointer_array<device> get_devices();
  virtual bool is_any_thread_running();
};

}  // namespace net
