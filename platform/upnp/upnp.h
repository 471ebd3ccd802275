// UPnP NAT on the Internet gateway device: what the port-forwarding engine asks of the static
// port-mapping collection and of the device finder, over miniupnpc. Results are HRESULTs as the
// COM objects give them (S_OK, E_FAIL; E_INVALIDARG for a port outside 1-65535).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace platform::upnp {

struct static_port_mapping {
  std::string external_ip_address;
  long external_port = 0;
  long internal_port = 0;
  std::string protocol;  // "TCP" or "UDP"
  std::string internal_client;
  bool enabled = false;
  std::string description;
};

// One gateway found on the network, standing for UPnPNAT's StaticPortMappingCollection. Mappings
// are static (no lease time), as the Windows collection makes them.
class port_mapping_collection {
 public:
  port_mapping_collection();
  ~port_mapping_collection();
  port_mapping_collection(const port_mapping_collection&) = delete;
  port_mapping_collection& operator=(const port_mapping_collection&) = delete;

  // Discovers the gateway (SSDP, about two seconds); E_FAIL when none answers.
  HRESULT open();
  // The router's mappings in its own order; E_FAIL when the router cannot be asked.
  HRESULT list(std::vector<static_port_mapping>& mappings);
  HRESULT external_ip_address(std::string& address);
  // Adds (or, for the same external port and protocol, replaces) a mapping.
  HRESULT add(const static_port_mapping& mapping);
  HRESULT remove(long external_port, const std::string& protocol);
  // The mapping of that external port and protocol; E_FAIL when there is none.
  HRESULT item(long external_port, const std::string& protocol, static_port_mapping& mapping);

 private:
  struct state;
  std::unique_ptr<state> m_state;
};

// What an IUPnPDevice reports of a gateway, from its root description.
struct device_description {
  std::string description, friendly_name, icon_url, manufacturer_name, manufacturer_url, model_name, model_number,
      model_url, presentation_url, serial_number, device_type, unique_device_name, upc;
  int children = 0;
  int services = 0;
  std::string parent_friendly_name;  // empty for a topmost device
  std::string root_friendly_name;    // empty for a topmost device
  bool is_root_device = true;
};

// The devices of the given type among the gateways that answer discovery (each root device and,
// recursively, its embedded devices of that type). E_FAIL when discovery itself fails; S_OK with
// an empty list when nothing answers.
HRESULT find_devices_by_type(const std::string& device_type, std::vector<device_description>& devices);

// Reads the devices of a root description document (outside input: any bytes). Base URL for
// relative icon and presentation addresses.
void parse_root_description(const std::string& xml, const std::string& device_type, const std::string& base_url,
                            std::vector<device_description>& devices);

// How long discovery listens for gateways' answers (2000 ms unless set); a gateway on the local
// link answers within milliseconds.
void set_discovery_wait(int milliseconds);

}  // namespace platform::upnp
