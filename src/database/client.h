// The key-value storage protocol of the database layer: a client stores and loads values
// under keys through the server it is registered with; the server converts between value
// forms (object, stream, var, file) so that a concrete server stores only one of them.
#pragma once

#include <mutex>
#include <vector>

#include "database/id.h"
#include "object_model/object.h"
#include "text/string.h"
#include "values/var.h"

namespace file {
class file;
class istream;
class ostream;
class serializable;
}  // namespace file

class base_factory;

namespace database {

class server;
class client;
class change_event;

// Passed along by every save; nothing in this system fills one.
class update_hint : virtual public ::object {
public:
  enum e_update : int {};
  void add_client(client* c);
  bool has_client(client* c) const;
  std::vector<e_update>& get_update_flags() { return m_update_flags; }

  std::vector<e_update> m_update_flags;
  std::vector<client*> m_clients;
};

class selection_item {
public:
  selection_item() = default;
  explicit selection_item(const id& key) : m_key(key) {}
  id m_key;
};

class selection {
public:
  virtual ~selection() = default;
  int add(const id& key);
  // Bounds-checked: std::out_of_range for an index the selection does not have.
  selection_item& get_item(int index) { return m_items.at(static_cast<std::size_t>(index)); }
  int get_count() const { return static_cast<int>(m_items.size()); }

private:
  std::vector<selection_item> m_items;
};

class client : virtual public ::object {
public:
  client();
  ~client() override;
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Registers with the server (under its lock) and remembers it; a null server unbinds.
  virtual bool initialize_data_client(server* s);

  // Every form answers false and leaves its output alone while the client has no server.
  virtual bool data_save(selection& keys, const var* value, update_hint* hint = nullptr);
  virtual bool data_save(selection& keys, const char* value, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, ::file::istream& stream, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, ::file::serializable& object, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, ::file::file* file, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, const char16_t* value, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, const char* value, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, int64 value, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, int value, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, const var* value, update_hint* hint = nullptr);
  virtual bool data_save(const id& key, bool value, update_hint* hint = nullptr);
  virtual bool data_load(const id& key, ::file::ostream& stream);
  virtual bool data_load(const id& key, ::file::serializable& object);
  virtual bool data_load(const id& key, ::file::file* file);
  virtual bool data_load(const id& key, string& value);
  virtual bool data_load(const id& key, int64& value);
  virtual bool data_load(const id& key, int& value);
  virtual bool data_load(const id& key, var& value);
  virtual bool data_load(const id& key, bool& value);
  virtual bool data_pulse_change(const id& key, update_hint* hint = nullptr);
  // The data id's text, ".", the key's text.
  virtual string calc_data_key(const id& key);
  virtual id get_data_id() { return m_data_id; }
  virtual string get_data_id_text() { return string(); }
  virtual void update_data_id() { m_data_id = id(get_data_id_text()); }
  // A server that tells its clients of changes calls this for every client but the one that
  // made the change; the base ignores it.
  virtual void on_data_change(const change_event& event) { (void)event; }

  server* m_data_server = nullptr;
  id m_data_id;
};

// The server's list of registered clients (not owned). Destroying it unbinds every client.
class client_array : virtual public ::object {
public:
  client_array() = default;
  ~client_array() override;
  client_array(const client_array&) = delete;
  client_array& operator=(const client_array&) = delete;

  // Never the array's own object, never twice.
  virtual void add_client(client* c);
  // Removes every occurrence; answers how many.
  virtual int remove_client(client* c);
  int get_count() const { return static_cast<int>(m_clients.size()); }

  std::vector<client*> m_clients;
};

class server : virtual public client_array {
public:
  server() = default;
  ~server() override;

  // Held only while a client is added or removed.
  std::recursive_mutex& get_server_lock() { return m_server_lock; }

  virtual bool data_server_load(client* c, const id& key, ::file::serializable& object, update_hint* hint);
  virtual bool data_server_load(client* c, const id& key, ::file::ostream& stream, update_hint* hint);
  virtual bool data_server_load(client* c, const id& key, var& value, update_hint* hint);
  virtual bool data_server_load(client* c, const id& key, ::file::file* file, update_hint* hint);
  virtual bool data_server_save(client* c, const id& key, ::file::serializable& object, update_hint* hint);
  virtual bool data_server_save(client* c, const id& key, ::file::istream& stream, update_hint* hint);
  virtual bool data_server_save(client* c, const id& key, const var* value, update_hint* hint);
  virtual bool data_server_save(client* c, const id& key, ::file::file* file, update_hint* hint);
  virtual bool load_var_to_stream(client* c, const id& key, ::file::ostream& stream, update_hint* hint);
  virtual bool save_var_from_stream(client* c, const id& key, ::file::istream& stream, update_hint* hint);
  virtual bool data_pulse_change(client* c, const id& key, update_hint* hint);
  virtual bool on_before_data_change(client* c, const id& key, var* new_value, update_hint* hint);
  virtual bool on_after_data_change(client* c, const id& key, update_hint* hint);
  virtual var data_server_get(client* c, const id& key, update_hint* hint);
  virtual bool data_server_save_value(client* c, const id& key, var value, update_hint* hint);

  // The user settings of this server go to the account service.
  bool m_remote = false;

private:
  std::recursive_mutex m_server_lock;
};

class change_event {
public:
  change_event() = default;
  explicit change_event(var* new_value) : m_new_value(new_value) {}
  // The stored value of the changed key, read through the event's client.
  bool data_get(::file::serializable& object);

  server* m_server = nullptr;
  client* m_client = nullptr;
  id m_key;
  update_hint* m_hint = nullptr;
  bool m_accepted = true;
  var* m_new_value = nullptr;
};

// The department interface of a database service.
class database : virtual public client {
public:
  // Registers the result set with the factory of the application's system (the layer's only
  // factory type); true.
  virtual bool initialize();
  virtual server* get_data_server() { return nullptr; }
  virtual void* get_data_base() { return nullptr; }
};

// Makes result sets creatable through the factory, once.
void register_result_set(base_factory& factory);

}  // namespace database
