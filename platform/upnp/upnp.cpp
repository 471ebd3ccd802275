// UPnP NAT over miniupnpc.
#include "platform/upnp/upnp.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/miniwget.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::upnp {
namespace {

// Finds UPnP devices on the local network and manages a router's port mappings.
// find_devices_by_type discovers devices, downloads each description once and passes it to
// parse_root_description, where parse_tree builds an element tree and collect flattens the
// matching devices into a list. A port_mapping_collection works apart from that: open finds a
// gateway and keeps its control URL and service type, which the other calls need, so they return
// kFail before it. Both sides share the discovery time.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kInvalidArg = static_cast<HRESULT>(0x80070057u);
std::atomic<int> discover_milliseconds{2000};

bool port_ok(long port) { return port > 0 && port <= 65535; }

// ---- a small tolerant XML tree for device descriptions ----

struct element {
  std::string name;
  std::string text;
  std::vector<element> children;
  // Gives the first direct child of that name. The pointer leads into the children vector and
  // holds as long as that vector is unchanged.
  const element* child(std::string_view n) const {
    for (const element& c : children)
      if (c.name == n) return &c;
    return nullptr;
  }
  // A missing child and an empty one give the same result, an empty string.
  std::string child_text(std::string_view n) const {
    const element* c = child(n);
    return c != nullptr ? c->text : std::string();
  }
};

// The text is decoded in a single pass, so "&amp;lt;" gives "&lt;" and is not decoded again to
// "<".
void append_unescaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (const auto& [entity, ch] : entities) {
      if (text.substr(i, entity.size()) == entity) {
        out += ch;
        // The loop's own ++i takes the last character: for "&lt;" this adds 3 and the loop adds 1.
        i += entity.size() - 1;
        done = true;
        break;
      }
    }
    // An entity outside the table stays as written: the '&' is kept here and the following
    // characters are copied in turn.
    if (!done) out += '&';
  }
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Builds the tree in one pass over the text, with a stack of the elements still open. The nameless
// root at the bottom stays in place, so stack.back() is valid even when the input has no proper
// nesting. Input that breaks off gives the tree built so far.
element parse_tree(std::string_view xml) {
  constexpr std::size_t kMaxDepth = 64;
  element root;
  std::vector<element*> stack{&root};
  std::size_t i = 0;
  while (i < xml.size()) {
    const std::size_t open = xml.find('<', i);
    // Text goes to the innermost open element, so the pieces before, between and after its
    // children end up joined in one string.
    append_unescaped(stack.back()->text, xml.substr(i, open == std::string_view::npos ? xml.size() - i : open - i));
    if (open == std::string_view::npos) break;
    if (xml.substr(open, 4) == "<!--") {
      const std::size_t end = xml.find("-->", open + 4);
      i = end == std::string_view::npos ? xml.size() : end + 3;
      continue;
    }
    const std::size_t close = xml.find('>', open + 1);
    // A tag without its '>' ends the parse.
    if (close == std::string_view::npos) break;
    std::string_view tag = xml.substr(open + 1, close - open - 1);
    i = close + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    const bool closing = tag[0] == '/';
    if (closing) tag.remove_prefix(1);
    // The test of closing comes first because "</>" leaves an empty tag here, on which back() must
    // not be called.
    const bool self_closing = !closing && tag.back() == '/';
    std::size_t name_end = 0;
    while (name_end < tag.size() && tag[name_end] != ' ' && tag[name_end] != '/' && tag[name_end] != '\t' &&
           tag[name_end] != '\r' && tag[name_end] != '\n')
      ++name_end;
    std::string_view name = tag.substr(0, name_end);
    // The namespace prefix is dropped, so "s:device" is stored and looked up as "device".
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (closing) {
      // Looks for the matching open element from the innermost outwards and closes what lies
      // within it as well. With a and b open, "</a>" closes both; an end tag that matches nothing
      // is ignored. Stopping at k > 1 keeps the root.
      for (std::size_t k = stack.size(); k > 1; --k) {
        if (stack[k - 1]->name == name) {
          stack.resize(k - 1);
          break;
        }
      }
      continue;
    }
    // The stack counts the root too, so 64 levels of elements are kept and deeper ones are left
    // out. The limit also bounds the recursion when the tree is destroyed.
    if (stack.size() > kMaxDepth) continue;
    // This may move the children of the innermost element in memory. That is harmless to the
    // stack, because none of its pointers leads to one of those children at this moment.
    stack.back()->children.push_back(element{std::string(name), {}, {}});
    if (!self_closing) stack.push_back(&stack.back()->children.back());
  }
  return root;
}

std::string absolute_url(const std::string& url, const std::string& base) {
  if (url.empty() || url.find("://") != std::string::npos) return url;
  std::string prefix = base;
  const std::size_t scheme = prefix.find("://");
  const std::size_t path = scheme == std::string::npos ? std::string::npos : prefix.find('/', scheme + 3);
  if (url[0] == '/') {
    if (path != std::string::npos) prefix.resize(path);
    return prefix + url;
  }
  const std::size_t last = prefix.rfind('/');
  // The slashes of "://" end at scheme + 2; a last slash beyond them belongs to the path, so a
  // base without a path keeps its host.
  if (last != std::string::npos && last > scheme + 2) prefix.resize(last);
  return prefix + "/" + url;
}

// Counts direct entries of the list; devices embedded further down are not included.
int count_of(const element& device, std::string_view list, std::string_view item) {
  const element* l = device.child(list);
  if (l == nullptr) return 0;
  int n = 0;
  for (const element& c : l->children) n += c.name == item ? 1 : 0;
  return n;
}

// A device of a later version of the type answers for the earlier one, as UPnP versions are
// backward compatible.
bool type_matches(const std::string& actual, const std::string& wanted) {
  // An empty type asks for all devices.
  if (wanted.empty()) return true;
  const std::size_t a = actual.rfind(':');
  const std::size_t w = wanted.rfind(':');
  // The part before the last ':' must be equal and the number after it is compared: a device
  // ending in "Basic:2" answers for "Basic:1" but not the other way round. Without a version on
  // both sides the whole strings must match.
  if (a == std::string::npos || w == std::string::npos || actual.compare(0, a, wanted, 0, w) != 0) return actual == wanted;
  return std::atoi(actual.c_str() + a + 1) >= std::atoi(wanted.c_str() + w + 1);
}

// Visits a device and then its embedded devices, so a parent comes before its children in the
// result. At the top call parent and root are null, which marks the root device; below it, root
// stays the same while parent changes at each level.
void collect(const element& device, const element* parent, const element* root, const std::string& type,
             const std::string& base, std::vector<device_description>& out, int depth) {
  // The root device has depth 0, so embedded devices are followed down to depth 16.
  if (depth > 16) return;
  if (type_matches(trimmed(device.child_text("deviceType")), type)) {
    device_description d;
    d.description = trimmed(device.child_text("modelDescription"));
    d.friendly_name = trimmed(device.child_text("friendlyName"));
    d.manufacturer_name = trimmed(device.child_text("manufacturer"));
    d.manufacturer_url = trimmed(device.child_text("manufacturerURL"));
    d.model_name = trimmed(device.child_text("modelName"));
    d.model_number = trimmed(device.child_text("modelNumber"));
    d.model_url = trimmed(device.child_text("modelURL"));
    d.presentation_url = absolute_url(trimmed(device.child_text("presentationURL")), base);
    d.serial_number = trimmed(device.child_text("serialNumber"));
    d.device_type = trimmed(device.child_text("deviceType"));
    d.unique_device_name = trimmed(device.child_text("UDN"));
    d.upc = trimmed(device.child_text("UPC"));
    d.children = count_of(device, "deviceList", "device");
    d.services = count_of(device, "serviceList", "service");
    d.is_root_device = parent == nullptr;
    if (parent != nullptr) d.parent_friendly_name = trimmed(parent->child_text("friendlyName"));
    // Stays empty for the root device itself, for which root is null.
    if (root != nullptr && root != &device) d.root_friendly_name = trimmed(root->child_text("friendlyName"));
    // The 48 x 48 PNG icon when there is one, as asked of IUPnPDevice::IconURL.
    if (const element* icons = device.child("iconList")) {
      for (const element& icon : icons->children) {
        if (icon.child_text("mimetype") == "image/png" && trimmed(icon.child_text("width")) == "48") {
          d.icon_url = absolute_url(trimmed(icon.child_text("url")), base);
          break;
        }
      }
    }
    out.push_back(std::move(d));
  }
  // The descent does not depend on the match above, so a wanted device is also found inside one of
  // another type.
  if (const element* list = device.child("deviceList")) {
    for (const element& c : list->children)
      if (c.name == "device") collect(c, &device, root != nullptr ? root : &device, type, base, out, depth + 1);
  }
}

}  // namespace

void parse_root_description(const std::string& xml, const std::string& device_type, const std::string& base_url,
                            std::vector<device_description>& devices) {
  // Results are appended and devices is not cleared, which lets find_devices_by_type gather
  // several descriptions in one list.
  const element tree = parse_tree(xml);
  const element* root = tree.child("root");
  if (root == nullptr) return;
  // A URLBase in the description takes precedence over the address it was loaded from.
  std::string base = trimmed(root->child_text("URLBase"));
  if (base.empty()) base = base_url;
  if (const element* device = root->child("device")) collect(*device, nullptr, nullptr, device_type, base, devices, 0);
}

// Zero or a negative time restores the default of 2000 ms.
void set_discovery_wait(int milliseconds) { discover_milliseconds = milliseconds > 0 ? milliseconds : 2000; }

HRESULT find_devices_by_type(const std::string& device_type, std::vector<device_description>& devices) {
  int error = 0;
  UPNPDev* list = upnpDiscover(discover_milliseconds.load(), nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
  // An empty list without an error means that no device answered, which is a success with nothing
  // added.
  if (list == nullptr) return error == UPNPDISCOVER_SUCCESS ? kOk : kFail;
  std::vector<std::string> seen;
  for (UPNPDev* dev = list; dev != nullptr; dev = dev->pNext) {
    const std::string location = dev->descURL != nullptr ? dev->descURL : "";
    // A device can answer discovery several times with the same description address; it is fetched
    // the first time only.
    if (location.empty() || std::find(seen.begin(), seen.end(), location) != seen.end()) continue;
    seen.push_back(location);
    int size = 0;
    int status = 0;
    char* body = static_cast<char*>(miniwget(location.c_str(), &size, dev->scope_id, &status));
    // A description that cannot be loaded is passed over and does not change the result.
    if (body == nullptr) continue;
    // The string is built from the size and copies the body, so the buffer can be freed right
    // after.
    parse_root_description(std::string(body, static_cast<std::size_t>(size)), device_type, location, devices);
    std::free(body);
  }
  freeUPNPDevlist(list);
  return kOk;
}

// ---- the static port-mapping collection ----

struct port_mapping_collection::state {
  UPNPUrls urls{};
  IGDdatas data{};
  // Tells the destructor that urls holds strings from miniupnpc that have to be freed.
  bool open = false;
  ~state() {
    if (open) FreeUPNPUrls(&urls);
  }
};

port_mapping_collection::port_mapping_collection() : m_state(std::make_unique<state>()) {}
// Defined here and not in the header because unique_ptr needs the complete state type to delete
// it.
port_mapping_collection::~port_mapping_collection() = default;

HRESULT port_mapping_collection::open() {
  // A second call keeps the gateway already found and does no new discovery.
  if (m_state->open) return kOk;
  int error = 0;
  UPNPDev* list = upnpDiscover(discover_milliseconds.load(), nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
  if (list == nullptr) return kFail;
  char lan[64] = {};
  const int found = UPNP_GetValidIGD(list, &m_state->urls, &m_state->data, lan, sizeof lan);
  freeUPNPDevlist(list);
  if (found == 0) return kFail;
  m_state->open = true;
  // 1: connected IGD; 2: an IGD that says it is not connected; 3: some other UPnP device.
  return found <= 2 ? kOk : kFail;
}

HRESULT port_mapping_collection::external_ip_address(std::string& address) {
  if (!m_state->open) return kFail;
  char ip[40] = {};
  // The address goes through a local buffer, so the caller's string is unchanged on failure.
  if (UPNP_GetExternalIPAddress(m_state->urls.controlURL, m_state->data.first.servicetype, ip) != UPNPCOMMAND_SUCCESS)
    return kFail;
  address = ip;
  return kOk;
}

HRESULT port_mapping_collection::list(std::vector<static_port_mapping>& mappings) {
  mappings.clear();
  if (!m_state->open) return kFail;
  std::string external;
  // A failure here is tolerated: the mappings are still listed, with an empty external address.
  external_ip_address(external);
  // The bound ends the loop even with a router that does not report the end of its list.
  for (int index = 0; index < 65536; ++index) {
    // miniupnpc is not told the sizes of these buffers, so they must not be made smaller than its
    // interface asks for.
    char idx[16], ext_port[8] = {}, client[64] = {}, int_port[8] = {}, proto[8] = {}, desc[96] = {}, enabled[8] = {},
                  remote[64] = {}, lease[16] = {};
    std::snprintf(idx, sizeof idx, "%d", index);
    const int r = UPNP_GetGenericPortMappingEntry(m_state->urls.controlURL, m_state->data.first.servicetype, idx,
                                                  ext_port, client, int_port, proto, desc, enabled, remote, lease);
    // 713 (SpecifiedArrayIndexInvalid) ends the list; anything else is a failure of the router.
    if (r == 713) return kOk;
    // An error at the first index fails the call; at a later one the entries read so far are
    // returned as a success.
    if (r != UPNPCOMMAND_SUCCESS) return index == 0 ? kFail : kOk;
    static_port_mapping m;
    m.external_ip_address = external;
    m.external_port = std::strtol(ext_port, nullptr, 10);
    m.internal_port = std::strtol(int_port, nullptr, 10);
    m.protocol = proto;
    m.internal_client = client;
    m.enabled = std::strcmp(enabled, "1") == 0;
    m.description = desc;
    mappings.push_back(std::move(m));
  }
  return kOk;
}

HRESULT port_mapping_collection::add(const static_port_mapping& mapping) {
  if (!m_state->open) return kFail;
  if (!port_ok(mapping.external_port) || !port_ok(mapping.internal_port)) return kInvalidArg;
  const std::string ext = std::to_string(mapping.external_port);
  const std::string in = std::to_string(mapping.internal_port);
  // The null remote host admits any sender, and the lease "0" asks for a mapping without an expiry
  // time.
  const int r = UPNP_AddPortMapping(m_state->urls.controlURL, m_state->data.first.servicetype, ext.c_str(), in.c_str(),
                                    mapping.internal_client.c_str(), mapping.description.c_str(),
                                    mapping.protocol.c_str(), nullptr, "0");
  if (r != UPNPCOMMAND_SUCCESS) return kFail;
  if (!mapping.enabled) {
    // IGD version 1 has no disable action: a disabled static mapping is one the router forgets.
    UPNP_DeletePortMapping(m_state->urls.controlURL, m_state->data.first.servicetype, ext.c_str(),
                           mapping.protocol.c_str(), nullptr);
  }
  return kOk;
}

HRESULT port_mapping_collection::remove(long external_port, const std::string& protocol) {
  if (!m_state->open) return kFail;
  // The protocol is not checked here; a value the router does not accept comes back as kFail.
  if (!port_ok(external_port)) return kInvalidArg;
  const std::string ext = std::to_string(external_port);
  return UPNP_DeletePortMapping(m_state->urls.controlURL, m_state->data.first.servicetype, ext.c_str(),
                                protocol.c_str(), nullptr) == UPNPCOMMAND_SUCCESS
             ? kOk
             : kFail;
}

// Fetches one mapping by its external port and protocol. The output is filled after the router has
// answered, so a failure leaves it as it was.
HRESULT port_mapping_collection::item(long external_port, const std::string& protocol, static_port_mapping& mapping) {
  if (!m_state->open) return kFail;
  if (!port_ok(external_port)) return kInvalidArg;
  const std::string ext = std::to_string(external_port);
  char client[64] = {}, int_port[8] = {}, desc[96] = {}, enabled[8] = {}, lease[16] = {};
  if (UPNP_GetSpecificPortMappingEntry(m_state->urls.controlURL, m_state->data.first.servicetype, ext.c_str(),
                                       protocol.c_str(), nullptr, client, int_port, desc, enabled,
                                       lease) != UPNPCOMMAND_SUCCESS)
    return kFail;
  mapping.external_port = external_port;
  mapping.protocol = protocol;
  mapping.internal_client = client;
  mapping.internal_port = std::strtol(int_port, nullptr, 10);
  mapping.enabled = std::strcmp(enabled, "1") == 0;
  mapping.description = desc;
  // The result is not checked: if the router gives no address, the caller's earlier value stays in
  // the field and the call still succeeds.
  external_ip_address(mapping.external_ip_address);
  return kOk;
}

}  // namespace platform::upnp
