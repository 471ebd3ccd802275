// Proxy selection ("proxy.xml", proxy auto-configuration scripts) and proxy credentials.
#include <cstring>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "net/address.h"
#include "net/http/http_options.h"
#include "net/http/http_system.h"
#include "net/http/url.h"
#include "net/sockets/engine_clock.h"
#include "platform/services/secret_store.h"
#include "quelm/application.h"
#include "quelm/credentials.h"
#include "script/pac_proxy.h"
#include "script/script_interpreter.h"
#include "xml/document.h"
#include "xml/node.h"

namespace http {

namespace {

// Decisions are made per scheme, host and port: every URL of one server gets the same one.
std::string proxy_key(const string& address) {
  string scheme = url::get_protocol(address.c_str());
  scheme.make_lower();
  string host = url_host(address);
  host.make_lower();
  return std::string(scheme.view()) + "://" + std::string(host.view()) + ":" + std::to_string(url_port(address));
}

// A null node gives an empty text, and so does an attribute that fills nothing in, so the rule
// parser needs no separate test for either.
string attribute_text(xml::node* n, const char* name) {
  string out;
  if (n != nullptr) n->get_attribute(name, out);
  return out;
}

// The proxy port written: 0, which no connection opens to, for a text that is no port.
int32 port_or_zero(const string& text) {
  std::uint16_t port = 0;
  return ::net::parse_port(text.view(), port) ? port : 0;
}

// A direct decision leaves server and port as they were, so a reader must test the direct flag
// before using them.
void decide(system::proxy& decision, const string& server, const string& port) {
  // No server named is no proxy to go through.
  if (server == "DIRECT" || server.is_empty()) {
    decision.direct = true;
    return;
  }
  decision.direct = false;
  decision.server = server;
  decision.port = port_or_zero(port);
}

// An IPv4 or IPv6 literal; false for anything else (names included).
bool numeric_address(const string& text, ::net::address& out) {
  // IPv4 is tried first, then IPv6. The port is set to 0 because only the address takes part in a
  // network match, and out is untouched when neither form parses.
  unsigned char four[4];
  unsigned char sixteen[16];
  if (::net::parse_ipv4_dotted(text.c_str(), four)) {
    out = ::net::address::ipv4(four, 0);
    return true;
  }
  if (::net::parse_ipv6(text.c_str(), sixteen)) {
    out = ::net::address::ipv6(sixteen, 0);
    return true;
  }
  return false;
}

// Where the credentials of a proxy key lie in the protected store: one item holds both texts.
std::string credential_realm(const string& key) { return "zelq-proxy_auth/" + std::string(key.view()) + ".proxy_auth"; }

}  // namespace

// Each script gets an interpreter of its own, so what one script defines cannot reach another.
system::pac::pac(quelm::application* app) : ::object(app), interpreter(std::make_unique<script_interpreter>(app)) {}

// Defined here, where script_interpreter is a complete type, so that the owning pointer can delete
// it.
system::pac::~pac() = default;

// A path set explicitly wins over the one in the roaming folder. An empty result means that there
// is no place to look, which read_proxy_config takes as a direct connection.
string system::proxy_config_path() {
  if (m_proxy_config_path.has_char()) return m_proxy_config_path;
  quelm::application* app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr || owner->m_pdir_system.is_null()) return string();
  return (owner->m_pdir_system->zelq_roaming() / "proxy.xml").str();
}

void system::config_proxy(const string& address, sockets::http_tunnel& socket) {
  const smart_pointer<proxy> decision = get_proxy(address);
  if (decision.is_null()) return;
  if (decision->direct) {
    socket.direct = true;
    return;
  }
  socket.direct = false;
  socket.connect_host = decision->server;
  socket.connect_port = decision->port;
}

// Looks in the cache, works the decision out unlocked on a miss, then locks again to store it. Two
// threads may therefore compute the same key at once; the later one drops its result and returns
// the stored one.
smart_pointer<system::proxy> system::get_proxy(const string& address) {
  const std::string key = proxy_key(address);
  const uint32 now = sockets::clock().milliseconds();
  {
    std::lock_guard<std::mutex> hold(m_proxy_mutex);
    const auto found = m_proxy_cache.find(key);
    // The unsigned subtraction stays right when the millisecond counter wraps: stored at
    // 4294967290 and read at 10, the entry is 16 ms old.
    if (found != m_proxy_cache.end() && static_cast<uint32>(now - found->second->time) <= cache_lifetime_ms)
      return found->second;
  }
  // The file and the name lookup are done outside the lock: other connections go on meanwhile.
  smart_pointer<proxy> made(adopt_new(new proxy(get_app())));
  made->key = key.c_str();
  made->time = now;
  read_proxy_config(address, *made);
  // A script may decide by the whole URL: its answers are not kept for the server.
  if (made->from_script) return made;
  std::lock_guard<std::mutex> hold(m_proxy_mutex);
  // The clock is read again under the lock because another thread may have stored an entry stamped
  // after now. With now at 1000 and a stamp of 1005 the difference would wrap to 4294967291 and a
  // fresh entry would be dropped.
  const uint32 later = sockets::clock().milliseconds();
  for (auto it = m_proxy_cache.begin(); it != m_proxy_cache.end();) {
    if (static_cast<uint32>(later - it->second->time) > cache_lifetime_ms) it = m_proxy_cache.erase(it);
    else ++it;
  }
  const auto raced = m_proxy_cache.find(key);
  if (raced != m_proxy_cache.end()) return raced->second;
  m_proxy_cache[key] = made;
  return made;
}

void system::read_proxy_config(const string& address, proxy& decision) {
  // Direct is set first so that each early return below leaves a valid decision.
  decision.direct = true;
  quelm::application* app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  const string path = proxy_config_path();
  if (path.is_empty() || owner == nullptr || owner->m_pfile_system.is_null()) return;
  if (!owner->m_pfile_system->exists(::file::path(path), app)) return;
  const string text = owner->m_pfile_system->as_string(::file::path(path), app);
  const string pac_url = parse_proxy_config(text, ::net::address(url_host(address), 0), decision);
  // A script named by the file decides first; without a usable script the rules have decided.
  proxy by_script;
  // The script answers into a separate object, so a script that gives no answer leaves the
  // decision of the rules intact.
  if (pac_url.has_char() && try_pac(pac_url, address, by_script)) {
    decision.direct = by_script.direct;
    decision.server = by_script.server;
    decision.port = by_script.port;
    decision.from_script = true;
  }
}

// Fills decision from the file's text and returns the script URL named by its root element, or an
// empty string. Text that is empty or cannot be loaded leaves the decision direct.
string parse_proxy_config(const string& file_text, const ::net::address& host, system::proxy& decision) {
  decision.direct = true;
  string text = file_text;
  text.trim();
  if (text.is_empty()) return string();
  // Text without angle brackets is the short form: "proxy.local:3128" gives that server and port
  // 3128, "proxy.local" gives port 80, and "proxy.local:abc" gives port 0. With nothing before the
  // colon it goes on to the XML reader.
  if (text.find('<') < 0 && text.find('>') < 0) {
    const strsize colon = text.find(':');
    const string server = colon < 0 ? text : text.left(colon);
    if (server.has_char()) {
      decision.direct = false;
      decision.server = server;
      decision.port = colon < 0 ? 80 : port_or_zero(text.mid(colon + 1));
      return string();
    }
  }
  smart_pointer<xml::document> document(adopt_new(new xml::document(nullptr)));
  try {
    if (!document->load(text)) return string();
  } catch (...) {
    // A text the reader refuses is no configuration.
    return string();
  }
  xml::node* root = document->get_root();
  if (root == nullptr) return string();
  const string pac_url = attribute_text(root, "pac");
  for (int i = 0; i < root->get_children_count(); ++i) {
    xml::node* rule = root->child_at(i);
    if (rule == nullptr || rule->kind() != xml::node_kind::element || !(rule->name() == "proxy")) continue;
    // A rule's network is written as numbers: a name there is no network, and is never looked up.
    ::net::address network;
    ::net::address mask;
    if (!numeric_address(attribute_text(rule, "address"), network) || !numeric_address(attribute_text(rule, "mask"), mask))
      continue;
    if (!host.is_in_net(network, mask)) continue;
    decide(decision, attribute_text(rule, "server"), attribute_text(rule, "port"));
    return pac_url;
  }
  // No rule matched, so the root element's own server and port serve as the default.
  decide(decision, attribute_text(root, "server"), attribute_text(root, "port"));
  return pac_url;
}

// Returns a loaded script, or null when it could not be fetched or run. Failures are cached too,
// as an entry with an empty script, so a dead URL is not fetched again for every request.
smart_pointer<system::pac> system::get_pac(const string& pac_url) {
  std::lock_guard<std::recursive_mutex> hold(m_pac_mutex);
  const std::string key(pac_url.view());
  const uint32 now = sockets::clock().milliseconds();
  const auto found = m_pac_cache.find(key);
  if (found != m_pac_cache.end()) {
    if (static_cast<uint32>(now - found->second->time) <= cache_lifetime_ms)
      return found->second->script.has_char() ? found->second : smart_pointer<pac>();
    m_pac_cache.erase(found);
  }
  smart_pointer<pac> made(adopt_new(new pac(get_app())));
  made->url = pac_url;
  made->time = now;
  // The script itself is fetched with no session id and without a proxy.
  property_set options;
  options["disable_zelq_sessid"] = true;
  // Looking up a proxy for this fetch could call for the very script being fetched.
  options["no_proxy_config"] = true;
  string script;
  const string scheme = url::get_protocol(pac_url.c_str());
  if (scheme.compare_ci("http") == 0 || scheme.compare_ci("https") == 0) {
    options["get_response"] = &script;
    // A failed request may have left part of a body behind, which must not be run as a script.
    if (!get(pac_url, options)) script.clear();
    options.remove("get_response");
  } else {
    quelm::application* app = get_app();
    quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
    if (owner != nullptr && owner->m_pfile_system.is_set())
      script = owner->m_pfile_system->as_string(::file::path(pac_url), app);
  }
  made->script = script;
  // The entry is stored before the script is loaded. The cache and made share one object, so
  // clearing the script after a failed load also marks the cached entry as unusable.
  m_pac_cache[key] = made;
  if (script.has_char()) {
    try {
      script_pac::load_script(*made->interpreter, script, pac_url);
    } catch (...) {
      // A script that does not run answers nothing for its 84 seconds.
      made->script.clear();
    }
  }
  return made->script.has_char() ? made : smart_pointer<pac>();
}

bool system::try_pac(const string& pac_url, const string& address, proxy& decision) {
  // Held while the script runs, because callers share the cached interpreter. The mutex is
  // recursive since get_pac locks it again.
  std::lock_guard<std::recursive_mutex> hold(m_pac_mutex);
  // The script's own address, or one that begins with it, goes direct without asking the script.
  // The length test comes first to keep memcmp inside the shorter text.
  if (address.get_length() >= pac_url.get_length() &&
      std::memcmp(address.c_str(), pac_url.c_str(), static_cast<std::size_t>(pac_url.get_length())) == 0) {
    decision.direct = true;
    return true;
  }
  const smart_pointer<pac> script = get_pac(pac_url);
  if (script.is_null()) return false;
  const std::optional<script_pac::proxy_answer> answer = script_pac::find_proxy(*script->interpreter, address, url_host(address), pac_url);
  if (!answer) return false;
  const script_pac::proxy_answer& parsed = *answer;
  decision.direct = parsed.direct;
  decision.server = parsed.host;
  decision.port = parsed.port;
  return true;
}

// Uses the stored pair when both texts are present, otherwise asks and stores the reply. If the
// question is declined, receiver is left unchanged.
void system::get_proxy_auth(const string& key, proxy_credentials& receiver) {
  const std::string realm = credential_realm(key);
  string user_name;
  string password;
  std::string stored_user;
  std::string stored_password(1024, '\0');
  if (platform::secret_store_find(realm.c_str(), stored_user, stored_password.data(), stored_password.size()) == NO_ERROR) {
    user_name = string(stored_user.c_str());
    password = string(stored_password.c_str());
  }
  // The plain buffer is wiped whether or not the lookup succeeded, before either path returns.
  platform::secure_wipe(stored_password.data(), stored_password.size());
  if (user_name.has_char() && password.has_char()) {
    receiver.user = user_name;
    receiver.password = password;
    quelm::wipe_text(password);
    return;
  }
  const string title = "Proxy " + key;
  if (!quelm::ask_credentials(get_app(), title.c_str(), user_name, password)) return;
  // The pair is stored before any proxy has accepted it, so one that is refused stays in the store
  // until reset_proxy_auth removes it.
  quelm::store_credentials(realm.c_str(), user_name.c_str(), password.c_str());
  receiver.user = user_name;
  receiver.password = password;
  quelm::wipe_text(password);
}

// Builds the same realm as get_proxy_auth, so the next call there finds nothing stored and asks
// again.
void system::reset_proxy_auth(const string& key) { quelm::remove_stored_credentials(credential_realm(key).c_str()); }

}  // namespace http
