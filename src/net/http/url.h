// URLs as plain texts: taken apart, put together, encoded, and single query parameters read and
// changed. Nothing here validates a URL; a missing part is an empty text.
#pragma once

#include "containers/string_array.h"
#include "object_model/object.h"
#include "quelm/application.h"
#include "text/id.h"
#include "text/string.h"
#include "values/var.h"

namespace url {

string get_protocol(const char* text);
string get_server(const char* text);
string get_host(const char* text);
// The port written after the host (decimal digits only, 1 to 65535; -1 for any other text), else
// the scheme's own (-1 when the scheme has none known).
int get_port(const char* text);
string get_object(const char* text);
string get_query(const char* text);
string get_object_query(const char* text);
string decode_path(const char* text);
string get_script(const char* text);
string get_parent(const char* text);
bool has_scheme(const char* text);

string join(const char* base, const char* relative);
string join(const char* base, const char* middle, const char* last);
string with_query(const char* text, const char* query);
string append_query(const char* url, const char* text);

string encode(const char* text);
string decode(const char* text, strsize length = -1);

bool query_replace(string& query, const char* name, const char* value);
bool query_has_value(const char* query, const char* name);
bool query_has_key(const char* query, const char* name);
bool query_get(string& out, const char* query, const char* name);
string query_get_value(const char* query, const char* name);
var query_get_values(const char* query, const char* name);
string query_remove_param_text(const char* query, const char* text);
string query_set(const char* query, const char* name, const char* value);
string query_set_encoded(const char* query, const char* name, const var& value);

bool replace_param(string& url, const char* name, const char* value);
bool has_param_value(const char* url, const char* name);
bool has_param(const char* url, const char* name);
bool get_param(string& out, const char* url, const char* name);
string get_param_value(const char* url, const char* name);
var get_param_values(const char* url, const char* name);
string set_param_text(const char* url, const char* name, const char* value);
string set_param(const char* url, const char* name, const var& value);
string set_script(const char* url, const char* path);
// b's protocol, server, path (decoded) and query where b has them, a's otherwise.
string override(const char* a, const char* b);
// a's parts first, b's where a's are empty; b's query only with take_query and when a has none.
string complete(const char* a, const char* b, bool take_query);
string query_remove_key(const char* query, const char* name);
string query_remove_keys(const char* query, const string_array<>& names);
string remove_param(const char* url, const char* name);

// The URL service department of an application (the second layer's system makes one): which
// world region a region or country code belongs to; some codes belong to several.
class department : virtual public quelm::department {
public:
  explicit department(quelm::application* app = nullptr);
  ~department() override;

  virtual bool is_europe(const id& code);
  virtual bool is_asia(const id& code);
  virtual bool is_africa(const id& code);
  virtual bool is_america(const id& code);
  virtual bool is_caribbean(const id& code);
  virtual bool is_middle_east(const id& code);
  virtual bool is_south_america(const id& code);
  virtual bool is_latin_america(const id& code);
  virtual bool is_north_america(const id& code);
  virtual bool is_central_america(const id& code);
  virtual bool is_oceania(const id& code);
};

}  // namespace url
