// Clients, the client list and the server's conversions between value forms.
#include "database/client.h"

#include <algorithm>

#include "database/fields.h"
#include "object_model/factory.h"
#include "quelm/application.h"
#include "streams/byte_stream.h"
#include "streams/file.h"
#include "streams/memory_file.h"
#include "streams/serializable.h"
#include "text/string_convert.h"

namespace database {

// ---- update hint, selection ------------------------------------------------------------------

void update_hint::add_client(client* c) {
  // The search before the push keeps a client from being listed twice.
  if (!has_client(c)) m_clients.push_back(c);
}

bool update_hint::has_client(client* c) const {
  return std::find(m_clients.begin(), m_clients.end(), c) != m_clients.end();
}

// Equal keys stay separate items, so the returned index is the old item count: 0 for the first
// add.
int selection::add(const id& key) {
  m_items.emplace_back(key);
  return static_cast<int>(m_items.size()) - 1;
}

// ---- client ----------------------------------------------------------------------------------

client::client() = default;

// A client that outlives its server skips this block, because ~client_array has set m_data_server
// to null in every client still listed. Without that reset the lock would be taken on a destroyed
// server.
client::~client() {
  if (server* s = m_data_server; s != nullptr) {
    std::lock_guard lock(s->get_server_lock());
    s->remove_client(this);
  }
}

bool client::initialize_data_client(server* s) {
  if (s != nullptr) {
    std::lock_guard lock(s->get_server_lock());
    s->add_client(this);
  }
  // Registering again with the same server leaves a single list entry, since add_client ignores a
  // client it already has.
  m_data_server = s;
  return true;
}

bool client::data_save(selection& keys, const var* value, update_hint* hint) {
  bool all = true;
  // The save stands before "&& all" so that it runs for the remaining keys even after one has
  // failed: results false, true give false, yet the second key was saved. An empty selection gives
  // true.
  for (int i = 0; i < keys.get_count(); ++i) all = data_save(keys.get_item(i).m_key, value, hint) && all;
  return all;
}

bool client::data_save(selection& keys, const char* value, update_hint* hint) {
  bool all = true;
  // Each key goes through the const char* form below, which builds a new var from the text every
  // time.
  for (int i = 0; i < keys.get_count(); ++i) all = data_save(keys.get_item(i).m_key, value, hint) && all;
  return all;
}

bool client::data_save(const id& key, ::file::istream& stream, update_hint* hint) {
  return m_data_server != nullptr && m_data_server->data_server_save(this, key, stream, hint);
}

bool client::data_save(const id& key, ::file::serializable& object, update_hint* hint) {
  return m_data_server != nullptr && m_data_server->data_server_save(this, key, object, hint);
}

bool client::data_save(const id& key, ::file::file* file, update_hint* hint) {
  return m_data_server != nullptr && m_data_server->data_server_save(this, key, file, hint);
}

bool client::data_save(const id& key, const char16_t* value, update_hint* hint) {
  if (m_data_server == nullptr) return false;
  // The server receives the address of this local var, so it must copy the value if it keeps it
  // beyond the call. The same holds for the const char*, int64 and int forms.
  const var v(value);
  return m_data_server->data_server_save(this, key, &v, hint);
}

bool client::data_save(const id& key, const char* value, update_hint* hint) {
  if (m_data_server == nullptr) return false;
  const var v(value);
  return m_data_server->data_server_save(this, key, &v, hint);
}

bool client::data_save(const id& key, int64 value, update_hint* hint) {
  if (m_data_server == nullptr) return false;
  const var v(value);
  return m_data_server->data_server_save(this, key, &v, hint);
}

bool client::data_save(const id& key, int value, update_hint* hint) {
  if (m_data_server == nullptr) return false;
  const var v(value);
  return m_data_server->data_server_save(this, key, &v, hint);
}

bool client::data_save(const id& key, const var* value, update_hint* hint) {
  return m_data_server != nullptr && m_data_server->data_server_save(this, key, value, hint);
}

// A bool is stored as the int 1 or 0, the form that the bool overload of data_load reads back.
bool client::data_save(const id& key, bool value, update_hint* hint) { return data_save(key, value ? 1 : 0, hint); }

bool client::data_load(const id& key, ::file::ostream& stream) {
  return m_data_server != nullptr && m_data_server->data_server_load(this, key, stream, nullptr);
}

bool client::data_load(const id& key, ::file::serializable& object) {
  return m_data_server != nullptr && m_data_server->data_server_load(this, key, object, nullptr);
}

bool client::data_load(const id& key, ::file::file* file) {
  return m_data_server != nullptr && m_data_server->data_server_load(this, key, file, nullptr);
}

bool client::data_load(const id& key, string& value) {
  if (m_data_server == nullptr) return false;
  var v;
  // Only a var of string type is accepted: a number stored under the key gives false and leaves
  // value as it was. The int64 and int forms make no such type test and take what the var's
  // conversion returns.
  if (!m_data_server->data_server_load(this, key, v, nullptr) || v.get_type() != var::type_string) return false;
  value = v.get_string();
  return true;
}

bool client::data_load(const id& key, int64& value) {
  if (m_data_server == nullptr) return false;
  var v;
  if (!m_data_server->data_server_load(this, key, v, nullptr)) return false;
  value = v.int64(0);
  return true;
}

bool client::data_load(const id& key, int& value) {
  if (m_data_server == nullptr) return false;
  var v;
  if (!m_data_server->data_server_load(this, key, v, nullptr)) return false;
  value = v.int32(0);
  return true;
}

bool client::data_load(const id& key, var& value) {
  return m_data_server != nullptr && m_data_server->data_server_load(this, key, value, nullptr);
}

bool client::data_load(const id& key, bool& value) {
  // Loading into a local int keeps value unchanged on failure. Any non-zero number counts as true,
  // so a stored -1 does too.
  int n = 0;
  if (!data_load(key, n)) return false;
  value = n != 0;
  return true;
}

bool client::data_pulse_change(const id& key, update_hint* hint) {
  return m_data_server != nullptr && m_data_server->data_pulse_change(this, key, hint);
}

string client::calc_data_key(const id& key) { return get_data_id().get_text() + "." + key.get_text(); }

// ---- client array ----------------------------------------------------------------------------

client_array::~client_array() {
  for (client* c : m_clients) c->m_data_server = nullptr;
}

void client_array::add_client(client* c) {
  // An object can be server and client at once; the dynamic_cast then finds its client part, so
  // that it is not listed with itself. For a server that is no client the cast gives null, which
  // cannot equal c here.
  if (c == nullptr || dynamic_cast<client*>(this) == c) return;
  if (std::find(m_clients.begin(), m_clients.end(), c) == m_clients.end()) m_clients.push_back(c);
}

int client_array::remove_client(client* c) {
  int removed = 0;
  // Going backwards, an erase moves only elements already visited, so none is skipped. The test
  // compares before it decrements, so a size of 3 visits 2, 1, 0 and an empty list visits nothing.
  for (auto i = m_clients.size(); i-- > 0;) {
    if (m_clients[i] == c) {
      m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i));
      ++removed;
    }
  }
  return removed;
}

// ---- server ----------------------------------------------------------------------------------

namespace {

// The stream and var forms of the base call each other. A server that overrides neither must
// answer false rather than recurse: the base forms note on this thread that they are under way.
thread_local int t_save_ring = 0;
thread_local int t_load_ring = 0;

// The destructor takes the count back on every way out, also when an overriding server throws;
// otherwise later base-form calls on this thread would keep answering false.
struct ring_guard {
  explicit ring_guard(int& depth) : m_depth(depth) { ++m_depth; }
  ~ring_guard() { --m_depth; }
  int& m_depth;
};

}  // namespace

server::~server() = default;

bool server::data_server_load(client* c, const id& key, ::file::serializable& object, update_hint* hint) {
  memory_file memory(get_app());
  ::file::byte_stream stream(&memory);
  try {
    // The cast selects the ostream overload, which a derived server may have replaced. A load that
    // succeeds but writes no bytes counts as a miss.
    if (!data_server_load(c, key, static_cast<::file::ostream&>(stream), hint) || memory.get_size() == 0) return false;
    stream.seek_to_begin();
    stream.read(object);
    // The object must consume exactly the bytes loaded; leftover bytes mean that another kind of
    // value was stored. The object may already have been changed when this answers false.
    return !stream.fail() && static_cast<memsize>(stream.get_position()) == memory.get_size();
  } catch (...) {
    return false;
  }
}

bool server::data_server_load(client* c, const id& key, ::file::ostream& stream, update_hint* hint) {
  // With neither form overridden, the var form calls this one at depth 0, the guard raises it to
  // 1, load_var_to_stream calls the var form again, and that sees 1 and answers false. If the var
  // form is overridden, its value is written to the stream instead.
  if (t_load_ring > 0) return false;
  ring_guard guard(t_load_ring);
  return load_var_to_stream(c, key, stream, hint);
}

bool server::data_server_load(client* c, const id& key, var& value, update_hint* hint) {
  if (t_load_ring > 0) return false;
  memory_file memory(get_app());
  ::file::byte_stream stream(&memory);
  try {
    if (!data_server_load(c, key, static_cast<::file::ostream&>(stream), hint) || memory.get_size() == 0) return false;
    stream.seek_to_begin();
    // Reading into a separate var leaves the caller's value untouched when the stream fails or an
    // exception is caught.
    var loaded;
    stream.read(loaded);
    if (stream.fail()) return false;
    value = loaded;
    return true;
  } catch (...) {
    return false;
  }
}

bool server::data_server_load(client* c, const id& key, ::file::file* file, update_hint* hint) {
  if (file == nullptr) return false;
  ::file::byte_ostream stream(file);
  // No guard is needed here: load_var_to_stream calls the var form, whose base version goes
  // through the guarded stream form and so ends the ring.
  return load_var_to_stream(c, key, stream, hint);
}

bool server::data_server_save(client* c, const id& key, ::file::serializable& object, update_hint* hint) {
  memory_file memory(get_app());
  ::file::byte_stream stream(&memory);
  stream.write(object);
  // Writing leaves the position at the end, so without this seek the istream form would find
  // nothing to read.
  stream.seek_to_begin();
  return data_server_save(c, key, static_cast<::file::istream&>(stream), hint);
}

bool server::data_server_save(client* c, const id& key, ::file::istream& stream, update_hint* hint) {
  // Mirrors the load side: a base var save arrives here at depth 0, and the var save that
  // save_var_from_stream then makes is refused at depth 1 unless a server overrides it.
  if (t_save_ring > 0) return false;
  ring_guard guard(t_save_ring);
  return save_var_from_stream(c, key, stream, hint);
}

bool server::data_server_save(client* c, const id& key, const var* value, update_hint* hint) {
  // Null is refused here because the value is dereferenced below when it is written to the memory
  // file.
  if (t_save_ring > 0 || value == nullptr) return false;
  memory_file memory(get_app());
  ::file::byte_stream stream(&memory);
  stream.write(*value);
  stream.seek_to_begin();
  return data_server_save(c, key, static_cast<::file::istream&>(stream), hint);
}

bool server::data_server_save(client* c, const id& key, ::file::file* file, update_hint* hint) {
  if (file == nullptr) return false;
  ::file::byte_istream stream(file);
  return save_var_from_stream(c, key, stream, hint);
}

bool server::load_var_to_stream(client* c, const id& key, ::file::ostream& stream, update_hint* hint) {
  var value;
  // Nothing reaches the stream when the load fails, so the callers see no partial output from a
  // miss.
  if (!data_server_load(c, key, value, hint)) return false;
  stream.write(value);
  return true;
}

bool server::save_var_from_stream(client* c, const id& key, ::file::istream& stream, update_hint* hint) {
  var value;
  stream.read(value);
  // A stream that ends early or cannot be decoded stops here, so no half-read var is passed to the
  // server.
  if (stream.fail()) return false;
  return data_server_save(c, key, &value, hint);
}

bool server::data_pulse_change(client* c, const id& key, update_hint* hint) { return on_after_data_change(c, key, hint); }

bool server::on_before_data_change(client* c, const id& key, var* new_value, update_hint* hint) {
  change_event event(new_value);
  event.m_server = this;
  event.m_client = c;
  event.m_key = key;
  event.m_hint = hint;
  return event.m_accepted;
}

bool server::on_after_data_change(client* c, const id& key, update_hint* hint) {
  change_event event;
  event.m_server = this;
  event.m_client = c;
  event.m_key = key;
  event.m_hint = hint;
  return true;
}

var server::data_server_get(client* c, const id& key, update_hint* hint) {
  var value;
  if (data_server_load(c, key, value, hint)) return value;
  // A fresh var is returned because a failed load may have altered value. The caller cannot tell a
  // failed load from a stored empty var.
  return var();
}

// The by-value parameter gives the call its own var, whose address serves the pointer form.
bool server::data_server_save_value(client* c, const id& key, var value, update_hint* hint) {
  return data_server_save(c, key, &value, hint);
}

void register_result_set(base_factory& factory) {
  // The lookup makes repeated calls harmless to an existing entry: once the factory has an item
  // for result_set, it is not set again.
  if (factory.find_item(type_key(typeid(result_set))) == nullptr) factory.set_creatable<result_set>();
}

bool database::initialize() {
  quelm::application* app = get_app();
  // Without an application, or with one that has no system, nothing is registered and the answer
  // is still true.
  if (quelm::system* s = app != nullptr ? app->get_system() : nullptr; s != nullptr) register_result_set(s->factory());
  return true;
}

bool change_event::data_get(::file::serializable& object) {
  // The server is only tested; the load itself goes through the client and therefore uses that
  // client's own m_data_server.
  if (m_server == nullptr || m_client == nullptr) return false;
  return m_client->data_load(m_key, object);
}

}  // namespace database
