// The session's handling of the create requests the system hands it: which applications a
// request names, which of them start, and who receives the request.
#include <algorithm>
#include <string>
#include <vector>

#include "multithreading/manual_reset_event.h"
#include "account/department.h"
#include "quelm/command_line.h"
#include "quelm/session.h"
#include "values/property_set.h"

namespace quelm {

namespace {

// The ids of an "app" value: one text, or each element of a list.
std::vector<std::string> session_request_ids(const var& value) {
  std::vector<std::string> ids;
  // An empty, new or null value names nothing and gives an empty list, not a list with one blank
  // id.
  if (value.is_empty() || value.is_new_or_null()) return ids;
  if (value.get_type() == var::type_stra) {
    const string_array<>& list = value.stra();
    for (int i = 0; i < list.get_size(); ++i) ids.emplace_back(list[i].c_str());
  } else if (value.get_type() == var::type_vara) {
    for (int i = 0; i < value.get_count(); ++i) ids.push_back(std::string(value.at(i).get_string().view()));
  } else {
    ids.push_back(std::string(value.get_string().view()));
  }
  return ids;
}

var session_request_list(const std::vector<std::string>& items) {
  string_array<> list;
  for (const std::string& item : items) list.add(item.c_str());
  return var(list);
}

bool session_property_is_one(property_set& set, const char* name) {
  return set.has(name) && set[name].get_value().get_long() == 1;
}

}  // namespace

bool session::open_documents(create* pending) {
  application* owner = get_app();
  if (owner == nullptr) return false;
  return owner->layer_hook_z(session_hook_object.get(), pending);
}

bool session::open_documents_ex(const ::var& a, const ::var& b) {
  application* owner = get_app();
  if (owner == nullptr) return false;
  return owner->layer_hook_aa(session_hook_object.get(), a, b);
}

application* session::request_application(application*& out, const char* app_type, const char* app_id,
                                           create* pending) {
  out = start_application(app_type, app_id, pending);
  if (out == nullptr) return nullptr;
  // The application is listed under its own app_id, not the id asked for; one without an id is
  // still answered, only not listed.
  if (m_psystem != nullptr && !out->app_id.is_empty()) m_psystem->set_application(out->app_id, out);
  return out;
}

void session::request(create* pending) {
  if (pending == nullptr) return;
  application::request(pending);
  debug_output(("::quelm::session::on_request(sp(::create)) " + std::string(pending->description().c_str())).c_str());
  command_line& line = pending->line();
  property_set& query = line.query_set();
  // A sign-in request is the account service's.
  if (const property* command = query.find("command");
      command != nullptr && command->get_string() == "zelqlogin" && m_paccount.is_set()) {
    // The local pointer holds a reference, so the department outlives on_request even if
    // m_paccount is replaced meanwhile.
    smart_pointer<vantorp::vantorp> account(m_paccount);
    account->on_request(pending);
    return;
  }
  std::vector<std::string> ids = query.has("app") ? session_request_ids(query["app"].get_value()) : std::vector<std::string>();
  application* answered = nullptr;
  // A request naming several applications starts the first; one of the pelbrook id starts it.
  if (ids.size() > 1) {
    request_application(answered, "application", ids[0].c_str(), pending);
    // This branch posts nothing itself: the request goes along only as start_application's
    // argument, and neither its files nor last_started_application are noted.
    return;
  }
  const std::string requested(line.app.view());
  if (requested == "app/orvane/pelbrook") {
    request_application(answered, "application", requested.c_str(), pending);
    return;
  }

  request_files = line.file;
  property_set& own = command_line_properties();
  if (session_property_is_one(query, "show_platform") || session_property_is_one(own, "show_platform")) {
    // Presence alone counts for client_only, so client_only=0 holds the flag back too. The flag is
    // only ever set here; a later request without show_platform leaves it at 1.
    if (!query.has("client_only") && !own.has("client_only")) not_client_only = 1;
  }

  if (requested.empty()) {
    // The order matters: the documents are tried first, and only when nothing opened them does the
    // request pass to the application started last. This session is ruled out as receiver, as it
    // would be posted the request it is already handling.
    if (!line.file.is_empty() && !line.file.is_new_or_null() && !open_documents(pending) &&
        last_started_application != nullptr && static_cast<application*>(last_started_application) != this) {
      last_started_application->post_create_request(pending);
    }
    // With one id in the query and none on the line, the method goes on with a blank id: a list
    // holding a becomes a and a blank, a is started, and the blank ends the loop.
    if (ids.empty()) return;
  }

  std::string id;
  std::string type;
  if (requested == "krennet") {
    if (query.has("session_start")) {
      id = std::string(query["session_start"].get_value().get_string().view());
      type = query.has("app_type") ? std::string(query["app_type"].get_value().get_string().view()) : std::string();
    } else {
      id = "krennet";
      type = "application";
    }
  } else {
    id = requested;
    type = std::string(line.app_type.view());
  }
  std::vector<std::string> types =
      query.has("app_type") ? session_request_ids(query["app_type"].get_value()) : std::vector<std::string>();
  // An id already listed is not added again, so it starts once. The query is rewritten before the
  // loop, so the started applications are handed the full lists.
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
    ids.push_back(id);
    types.push_back(type);
    query["app"] = session_request_list(ids);
    query["app_type"] = session_request_list(types);
  }

  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Types pair with ids by index. Where types runs out, the last type stands: for an id already
    // listed and no app_type in the query, that is the type worked out above.
    if (i < types.size()) type = types[i];
    const std::string& next = ids[i];
    // A blank id or krennet ends the whole list, whereas session is merely passed over and the ids
    // after it still start.
    if (next.empty() || next == "krennet") break;
    if (next == "session") continue;
    application* started = start_application(type.empty() ? "application" : type.c_str(), next.c_str(), pending);
    if (started == nullptr) {
      // The only application the process was started for cannot be had: the process ends.
      if (m_psystem != nullptr && m_psystem->command_line_properties().has("app")) {
        const std::vector<std::string> asked = session_request_ids(m_psystem->command_line_properties()["app"].get_value());
        if (asked.size() == 1 && asked[0] == next) m_psystem->post_quit();
      }
      break;
    }
    // Reset before the post: done afterwards, it could wipe out a signal the receiver has already
    // given.
    pending->line().ready.reset_event();
    started->post_create_request(pending);
    last_started_application = started;
  }
}

}  // namespace quelm
