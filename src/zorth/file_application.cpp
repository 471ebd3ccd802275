// The second layer's file and folder services of an application.
#include "zorth/file_application.h"

#include <cstring>
#include <mutex>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "filesystem/fs/data.h"
#include "filesystem/fs/set.h"
#include "os/windows/crypto.h"
#include "quelm/account.h"
#include "quelm/session.h"
#include "streams/file.h"
#include "values/var.h"
#include "zorth/session.h"

namespace file::zorth {

namespace {

::crypto::crypto* crypto_service(quelm::application* app) {
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  return owner != nullptr ? dynamic_cast<::crypto::crypto*>(owner->m_pcrypto.get()) : nullptr;
}

var unknown_length() {
  var answer;
  answer.set_type(var::type_null, false);
  return answer;
}

}  // namespace

application::application(quelm::application* app) : object(app), ::file::application(app) {}
application::~application() = default;

::fs::data* application::user_file_system(quelm::application* app) { return ::file::system::user_file_system(app); }

smart_pointer<file> application::user_file_system_open(const var& p, open_flags flags, result_pointer* result,
                                                       quelm::application* app) {
  const string text = p.get_string();
  if (!text.begins("ifs://") && !text.begins("uifs://")) return smart_pointer<file>();
  smart_pointer<::fs::data> web(user_file_system(app));
  if (web.is_null()) return smart_pointer<file>();
  return web->get_file(path(text), flags, result);
}

bool application::exists(const var& p) {
  const string text = p.get_string();
  if (!text.begins_ci("uifs://")) return ::file::application::exists(p);
  smart_pointer<::fs::data> web(user_file_system(get_app()));
  return web.is_set() && web->file_exists(path(text));
}

var application::length(const var& p) {
  const string text = p.get_string();
  if (!text.begins_ci("uifs://")) return ::file::application::length(p);
  smart_pointer<::fs::data> web(user_file_system(get_app()));
  if (web.is_null()) return unknown_length();
  const int64 size = web->file_length(path(text));
  if (size < 0) return unknown_length();
  return var(size);
}

smart_pointer<file> application::get_file(const var& name, open_flags flags, result_pointer* result) {
  smart_pointer<file> opened = user_file_system_open(name, flags, result, get_app());
  if (opened.is_set()) return opened;
  opened = ::file::application::get_file(name, flags, result);
  if (opened.is_set()) return opened;
  quelm::session* s = get_app() != nullptr ? get_app()->get_session() : nullptr;
  auto* second = dynamic_cast<::zorth::session*>(s);
  if (second == nullptr || second->file_system_set.is_null()) return smart_pointer<file>();
  smart_pointer<::fs::set> providers(second->file_system_set);
  return providers->get_file(path(name), flags, result);
}

bool application::crypto_put_file(const var& p, const string& text, const string& key) {
  ::crypto::crypto* service = crypto_service(get_app());
  return service != nullptr && service->file_set(p, text, key, get_app());
}

bool application::crypto_get_file(const var& p, string& text, const string& key) {
  ::crypto::crypto* service = crypto_service(get_app());
  return service != nullptr && service->file_get(p, text, key, get_app());
}

smart_pointer<file> application::time_square_file(const string& prefix, const string& suffix) {
  return files().time_square_file(get_app(), prefix, suffix);
}

}  // namespace file::zorth

namespace file::dir::zorth {

namespace {

const char* const question_suffix = ".exists_question";
const char* const copy_suffix = ".local_copy";

// The web API's host once the account service named it, for the process's life.
}  // namespace

application::application(quelm::application* app) : object(app), ::file::dir::application(app) {}
application::~application() = default;

path application::matter_file(const string& name, bool folder) {
  const path located = ::file::dir::application::matter_file(name, folder);
  const string address = located.str();
  if (!::file::is_web_address(address)) return located;
  quelm::application* app = get_app();
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner == nullptr || owner->m_pfile_system.is_null() || app->file.is_null()) return path();
  ::file::system& files = *owner->m_pfile_system;
  ::file::application& own = *app->file;
  // The copy's name is made of the address's parts, each encoded, so no part of an address can
  // lead out of the cache folder; the question file lies beside the copy.
  const path copy = files.local_copy_path(address, app);
  if (copy.is_empty()) return path();
  const string copy_text = copy.str();
  const path question(copy_text.left(copy_text.get_length() - static_cast<strsize>(std::strlen(copy_suffix))) +
                      question_suffix);
  if (own.exists(var(question.str()))) {
    if (own.as_string(var(question.str())) != "yes") return path();
    // The matter lookup writes "yes" as soon as it knows the address, before any copy exists.
    if (own.exists(var(copy.str()))) return copy;
  }
  // A failed download is not recorded: a network that is away for a moment would otherwise
  // hide the resource for good.
  if (!files.transfer(app, copy, path(address))) return path();
  own.put_contents(var(question.str()), string("yes"));
  return copy;
}

path application::api_host() { return dirs().api_host(get_app()); }

}  // namespace file::dir::zorth
