// The application's HTTP face: the user for the maker's servers, the answer cache, retried texts.
#include "net/http/http_application.h"

#include <cstdio>
#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_digest.h"
#include "filesystem/file_system.h"
#include "multithreading/thread.h"
#include "net/http/http_options.h"
#include "net/http/http_signal.h"
#include "net/http/http_system.h"
#include "net/http/url.h"
#include "net/sockets/engine_clock.h"
#include "object_model/memory/memory.h"
#include "account/department.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "text/parse/number_text.h"

namespace http {

using namespace options;

namespace {

// The digest is raw bytes; in hex its 32 bytes become 64 characters that fit a file name.
string sha256_hex(const string& text) {
  const std::string digest = ::file::digest_of("SHA256", text.c_str(), static_cast<std::size_t>(text.get_length()));
  return str::hex_text(digest.data(), static_cast<strsize>(digest.size()), false);
}

// Case folding of a few code points is enough for a path prefix made of ASCII letters.
bool path_begins_matter(const string& url) {
  const string path = url::get_script(url.c_str());
  return path.begins_ci("/matter/");
}

// One per thread, so sign-ins running at the same time do not see each other's address.
thread_local string t_sign_in_target;

}  // namespace

string& sign_in_target() { return t_sign_in_target; }

application::application(quelm::application* app) : ::object(app) {}

application::~application() = default;

// May be null; the callers here test it before use and then report failure or an empty answer.
system* application::http_system() { return system_of(get_app()); }

// "/a" becomes "/a?lang=..." and "/a?x=1" becomes "/a?x=1&lang=...".
string application::get_url(const string& address, const string& language, const string& style) {
  string out = address;
  out += address.find('?') >= 0 ? "&" : "?";
  out += "lang=" + language + "&styl=" + style;
  return out;
}

// Asks until a text that is not empty comes back. The pause grows by 840 each time, from 840 to
// 9240, which makes at most 12 tries with 11 pauses between them.
string application::get(const string& address, const string& language, const string& style) {
  const string target = get_url(address, language, style);
  property_set set;
  std::uint32_t pause = 0;
  for (;;) {
    // Checked before each try, so a thread told to stop sends no further request once its pause is
    // over.
    if (!thread_get_run()) return string();
    const string text = get(target, set);
    if (text.has_char()) return text;
    pause += 840;
    if (pause > 9240) return string();
    sockets::clock().pause(pause);
  }
}

string application::get(const string& address, property_set& set) {
  // Cleared first, so a set used again cannot hand back the text of an earlier request.
  set["get_response"] = "";
  system* owner = http_system();
  const bool ok = owner != nullptr && owner->get(address, prepare_set(set, address));
  // The text is returned whether or not the request succeeded; this entry lets the caller tell an
  // empty answer from a failure.
  set["bool_result"] = ok;
  const property* p = set.find("get_response");
  return p != nullptr ? p->get_string() : string();
}

bool application::get(const string& address, string& out, property_set& set) {
  // The set holds a bare pointer to the caller's string during the request. It is removed before
  // returning, because the set may live longer than the string.
  set["get_response"] = &out;
  system* owner = http_system();
  const bool ok = owner != nullptr && owner->get(address, prepare_set(set, address));
  set.remove("get_response");
  return ok;
}

bool application::get(const string& address, ::memory& out, property_set& set) {
  // Lent to the request in the same way as the string above, and taken out again for the same
  // reason.
  set["get_memory"] = var(static_cast<::object*>(&out));
  system* owner = http_system();
  const bool ok = owner != nullptr && owner->get(address, prepare_set(set, address));
  set.remove("get_memory");
  return ok;
}

// As in the calls below, prepare_set runs only when there is a system to send the request.
bool application::put(const string& address, ::memory& body, property_set& set) {
  system* owner = http_system();
  return owner != nullptr && owner->put(address, body, prepare_set(set, address));
}

bool application::put(const string& address, ::file::file* body, property_set& set) {
  system* owner = http_system();
  return owner != nullptr && owner->put(address, body, prepare_set(set, address));
}

bool application::download(const string& address, const var& target, property_set& set) {
  system* owner = http_system();
  return owner != nullptr && owner->download(address, target, prepare_set(set, address));
}

bool application::download(sockets::base_socket_handler& handler, smart_pointer<sockets::http_session>& holder,
                           const string& address, const var& target, property_set& set) {
  system* owner = http_system();
  return owner != nullptr && owner->download(handler, holder, address, target, prepare_set(set, address));
}

bool application::request(const string& method, const string& address, property_set& set) {
  system* owner = http_system();
  return owner != nullptr && owner->request(method, address, prepare_set(set, address));
}

bool application::request(sockets::base_socket_handler& handler, smart_pointer<sockets::http_client_socket>& holder,
                          const string& address, property_set& set) {
  system* owner = http_system();
  return owner != nullptr && owner->request(handler, holder, address, prepare_set(set, address));
}

// The question is a suffix, so the existence and the length of one address lie in separate files.
// The whole address is hashed, query included. An empty result means there is no place for a
// cache.
string application::cache_path(const string& address, const char* question) {
  quelm::application* app = get_app();
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  if (s == nullptr || s->m_pdir_system.is_null()) return string();
  // A digest names the file: no part of the URL can reach outside the cache folder.
  const ::file::path folder = s->m_pdir_system->appdata(app) / "cache";
  return (folder / (sha256_hex(address) + question)).str();
}

// False stands for no usable answer, be it missing, malformed or expired; the caller then asks the
// server.
bool application::read_cache(const string& address, const char* question, string& answer) {
  answer.clear();
  const string path = cache_path(address, question);
  quelm::application* app = get_app();
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  if (path.is_empty() || s == nullptr || s->m_pfile_system.is_null()) return false;
  if (!s->m_pfile_system->exists(::file::path(path), app)) return false;
  const string text = s->m_pfile_system->as_string(::file::path(path), app);
  // The answer on the first line, the second line the second it stops standing.
  const strsize line_end = text.find('\n');
  if (line_end < 0) return false;
  // A second line that is not a number reads as 0 and so counts as expired.
  const long long expiry = std::atoll(text.mid(line_end + 1).c_str());
  // An answer whose expiry equals the current second is already stale.
  if (expiry <= sockets::clock().seconds()) return false;
  answer = text.left(line_end);
  return answer.has_char();
}

// With "yes" the file holds "yes", a line break, the expiry second and a line break, the form
// read_cache expects. Without a cache folder nothing is written, and the next call asks again.
void application::write_cache(const string& address, const char* question, const string& answer) {
  const string path = cache_path(address, question);
  quelm::application* app = get_app();
  quelm::system* s = app != nullptr ? app->get_system() : nullptr;
  if (path.is_empty() || s == nullptr || s->m_pfile_system.is_null()) return;
  const long long expiry = sockets::clock().seconds() + cache_lifetime_seconds;
  s->m_pfile_system->put_contents(::file::path(path), answer + "\n" + str::from(expiry) + "\n", app);
}

// A cached answer returns before the set is touched, so "http_status_code" is filled in only when
// the server was asked.
bool application::exists(const string& address, property_set& set) {
  string cached;
  if (read_cache(address, ".exists_question", cached)) {
    if (cached == "yes") return true;
    if (cached == "no") return false;
  }
  system* owner = http_system();
  if (owner == nullptr) return false;
  // For a foreign host without "/matter/" in the address this makes prepare_set return early, with
  // no account lookup. The entry stays in the caller's set.
  if (!owner->is_own_host(address) && url::get_object(address.c_str()).find_ci("/matter/") < 0) set["raw_http"] = true;
  const bool found = owner->exists(address, prepare_set(set, address));
  // Only a definite answer is kept: a failure asks again next time.
  const property* code = set.find("http_status_code");
  // Without a status code this is 0, which matches none of the kept cases below.
  const int status = code != nullptr ? code->get_value().int32() : 0;
  if (found) write_cache(address, ".exists_question", "yes");
  else if (status == 404 || status == 410) write_cache(address, ".exists_question", "no");
  return found;
}

var application::length(const string& address, property_set& set) {
  string cached;
  if (read_cache(address, ".length_question", cached)) {
    if (cached == "-1") return var(static_cast<::int64>(-1));
    return var(static_cast<::int64>(cached.to_int64()));
  }
  system* owner = http_system();
  // False instead of a number: nobody could be asked.
  if (owner == nullptr) return var(false);
  const var answer = owner->length(address, prepare_set(set, address));
  const property* code = set.find("http_status_code");
  const int status = code != nullptr ? code->get_value().int32() : 0;
  // Other statuses, such as 500, may pass, so their answer is not kept.
  if (status == 200 || status == 404 || status == 410) {
    // An empty answer has no number to write, so "-1" stands for it in the cache.
    if (answer.is_empty()) write_cache(address, ".length_question", "-1");
    else write_cache(address, ".length_question", str::from(answer.int64()));
  }
  return answer;
}

string application::api_get(const string& path, property_set& set) {
  system* owner = http_system();
  if (owner == nullptr) return string();
  const string base = "https://" + owner->m_api_host + "/";
  return get(url::join(base.c_str(), path.c_str()), set);
}

string application::api_get(const string& path) {
  // The account API receives session ids: its certificate is always checked.
  property_set set;
  return api_get(path, set);
}

// For a "/matter/" address on an own host, a file that does not exist is answered here without
// sending the request. The others get their options prepared and go to the system.
void application::on_http_signal(signal_details* record) {
  auto* request = dynamic_cast<signal*>(record);
  system* owner = http_system();
  // A record of another type, or a null one, comes out of the cast as null and is left alone.
  if (request == nullptr || owner == nullptr) return;
  if (owner->is_own_host(request->url) && url::get_object(request->url.c_str()).begins("/matter/")) {
    quelm::application* app = get_app();
    quelm::system* s = app != nullptr ? app->get_system() : nullptr;
    bool listed = false;
    if (s != nullptr) {
      // Held until exists() has answered, so these checks run one after another, and the list
      // cannot change under a holder of the same mutex.
      std::lock_guard<std::mutex> hold(s->m_matter_fetch_mutex);
      // An address on the list skips the existence check and goes straight to the request.
      listed = s->m_matter_fetch_list.find_first(request->url) >= 0;
      if (!listed) {
        // exists() adds entries such as the user and the status to its set; the copy keeps them
        // out of the request's own options.
        property_set copy(request->options);
        if (!exists(request->url, copy)) {
          request->status = 4;
          request->result = false;
          return;
        }
      }
    }
  }
  // Called for what it adds to the options; the reference it returns is the same set.
  prepare_set(request->options, request->url);
  owner->request_signal(request);
}

// Adds the signed-in user to the options where the address may have one. Every path returns the
// set it was given, so the call can stand inside an argument list. The tests on options and
// address come first, so the account is asked only when they all pass.
property_set& application::prepare_set(property_set& set, const string& address) {
  quelm::application* app = get_app();
  if (app != nullptr && app->http_sign_in_exempt()) return set;
  if (truth(set, "raw_http") || truth(set, "disable_zelq_sessid")) return set;
  system* owner = http_system();
  if (owner == nullptr) return set;
  const string& matter = owner->m_matter_host;
  // Matches the matter host whole or as the tail of a longer name after '-': with "m.example",
  // both "/m.example/" and "/eu-m.example/" are left without a user.
  if (address.find_ci(("/" + matter + "/").c_str()) >= 0 || address.find_ci(("-" + matter + "/").c_str()) >= 0 ||
      address.find_ci("/get_vantorp_login") >= 0 || address.find_ci("sessid=noauth") >= 0)
    return set;
  if (path_begins_matter(address)) return set;
  // A user the caller put in, or one from an earlier try with the same set, is kept and not looked
  // up again.
  if (object_option<::vantorp::user>(set, "user") != nullptr) return set;
  // Only the maker's own hosts, told by the host's registrable domain, ever see the user.
  if (!owner->is_own_host(address)) return set;
  string& target = sign_in_target();
  // get_user may lead to another request on this thread that passes through here. Putting the old
  // value back gives the outer call its own address again.
  const string previous = target;
  target = address;
  ::vantorp::vantorp* account = account_of(app);
  ::vantorp::user* found = nullptr;
  if (account != nullptr) {
    // The account service never waits here; with "optional_zelq_sessid" only a user already
    // signed in is taken, and that is all it can give.
    found = account->get_user(!truth(set, "optional_zelq_sessid"), address.c_str());
  }
  // Written even when no user was found; the entry then holds a null object.
  set["user"] = var(static_cast<::object*>(found));
  set["app"] = var(static_cast<::object*>(app));
  target = previous;
  return set;
}

}  // namespace http
