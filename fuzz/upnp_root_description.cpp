// Fuzz target: a gateway's root description document (what any host on the network may answer
// to discovery) read into device records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/upnp/upnp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::upnp::device_description> devices;
  const std::string xml(reinterpret_cast<const char*>(data), size);
  platform::upnp::parse_root_description(xml, "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         "http://192.168.1.1:5000/rootDesc.xml", devices);
  platform::upnp::parse_root_description(xml, "", "", devices);
  return 0;
}
