// The file service's web addresses: downloads into memory, existence and length questions through
// the application's HTTP face, and the framework's resources kept as local copies in the user's
// own cache.
#include <mutex>
#include <optional>
#include <string>

#include "filesystem/dir_locations.h"
#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "net/http/http_application.h"
#include "net/http/http_system.h"
#include "net/http/url.h"
#include "net/http/url_domain.h"
#include "object_model/exception/file_exception.h"
#include "object_model/memory/memory.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "quelm/http_face.h"
#include "streams/file.h"
#include "streams/file_failure.h"
#include "streams/memory_file.h"
#include "text/escape.h"
#include "values/property_set.h"

namespace file {

namespace {

// The lists a resource download consults, shared with the HTTP face: the system's list of the
// addresses being fetched into local copies (a process-wide one for a service without a system)
// and the HTTP client's list of the addresses whose existence it is asking now.
struct fetch_lists {
  std::mutex* downloads_lock = nullptr;
  string_array<>* downloads = nullptr;
  std::mutex* checks_lock = nullptr;
  string_array<>* checks = nullptr;
};

fetch_lists lists_of(quelm::application* app) {
  static std::mutex own_lock;
  static string_array<> own;
  fetch_lists lists;
  quelm::system* owner = app != nullptr ? app->get_system() : quelm::system::get_process_system();
  if (owner != nullptr) {
    lists.downloads_lock = &owner->m_matter_fetch_mutex;
    lists.downloads = &owner->m_matter_fetch_list;
  } else {
    lists.downloads_lock = &own_lock;
    lists.downloads = &own;
  }
  if (::http::system* client = ::http::system_of(app)) {
    lists.checks_lock = &client->m_checking_mutex;
    lists.checks = &client->m_checking;
  }
  return lists;
}

// Whether another thread is fetching the address or asking whether it exists.
bool is_busy(const fetch_lists& lists, const string& url) {
  {
    std::lock_guard<std::mutex> hold(*lists.downloads_lock);
    if (lists.downloads->find_first(url.c_str()) >= 0) return true;
  }
  if (lists.checks == nullptr) return false;
  std::lock_guard<std::mutex> hold(*lists.checks_lock);
  return lists.checks->find_first(url.c_str()) >= 0;
}

// Takes the address into the download list once nobody else fetches or checks it (asking again
// every 100 ms, for a minute at most: a turn that never ends holds up nobody for good), and out
// again however the download ends. The locks are never held across a request.
class web_download_turn {
public:
  web_download_turn(quelm::application* app, const string& url) : m_lists(lists_of(app)), m_url(url) {
    for (int tries = 0;; ++tries) {
      {
        // Looked at and taken under one hold of the download list's lock (the existence list's
        // lock, when it is taken too, always after it), so two threads never both take a turn.
        std::lock_guard<std::mutex> hold(*m_lists.downloads_lock);
        bool busy = m_lists.downloads->find_first(m_url.c_str()) >= 0;
        if (!busy && m_lists.checks != nullptr) {
          std::lock_guard<std::mutex> checking(*m_lists.checks_lock);
          busy = m_lists.checks->find_first(m_url.c_str()) >= 0;
        }
        if (!busy || tries >= 600) {
          m_lists.downloads->add(m_url);
          return;
        }
      }
      Sleep(100);
    }
  }
  web_download_turn(const web_download_turn&) = delete;
  web_download_turn& operator=(const web_download_turn&) = delete;
  ~web_download_turn() {
    std::lock_guard<std::mutex> hold(*m_lists.downloads_lock);
    const int at = m_lists.downloads->find_first(m_url.c_str());
    if (at >= 0) m_lists.downloads->remove_at(at);
  }

private:
  fetch_lists m_lists;
  string m_url;
};

// The registrable domain of a host ("zelq.com" of "eu.matter.zelq.com"), lower case; empty for a
// name that does not split (an address, a single label).
string registrable_domain(const string& host) {
  url_domain domain;
  if (!domain.try_create(host.c_str()) || domain.name.is_empty()) return string();
  string text = domain.domain;
  text.make_lower();
  return text;
}

}  // namespace

bool system::is_resource_address(const string& url) const {
  // Only over TLS: a copy that stands for a resource from then on must come from its server.
  if (!url.begins_ci("https://")) return false;
  if (!url::get_object(url.c_str()).begins("/matter/")) return false;
  const string host = url::get_host(url.c_str());
  for (int i = 0; i < m_resource_hosts.get_count(); ++i) {
    if (host.compare_ci(m_resource_hosts[i].c_str()) == 0) return true;
  }
  // The maker's resource servers: every host of the registrable domain of the HTTP client's
  // resource host ("matter.zelq.com" makes "eu.zelq.com" one, never "zelq.example").
  const ::http::system* client = ::http::system_of(get_app());
  if (client == nullptr || client->m_matter_host.is_empty()) return false;
  const string own = registrable_domain(client->m_matter_host);
  return own.has_char() && registrable_domain(host) == own;
}

path system::local_copy_root(quelm::application* app) {
  quelm::system* owner = app != nullptr ? app->get_system() : nullptr;
  if (owner != nullptr && owner->m_pdir_system.is_set()) return owner->m_pdir_system->install_data() / "cache";
  return ::dir::zelq_roaming() / "cache";
}

path system::local_copy_path(const string& url, quelm::application* app) {
  const strsize scheme = url.find("://");
  if (scheme <= 0) return path();
  strsize path_start = 0;
  const string host = ::http::address_host(url, &path_start);
  if (host.is_empty()) return path();
  const path root = local_copy_root(app);
  if (root.is_empty()) return path();
  path copy = root / percent_encode(url.left(scheme) + "_", percent_name_part) / percent_encode(host, percent_name_part);
  string last;
  const string rest = url.mid(path_start);
  strsize start = 0;
  while (start <= rest.get_length()) {
    strsize end = rest.find('/', start);
    if (end < 0) end = rest.get_length();
    if (end > start) {
      if (last.has_char()) copy = copy / last;
      last = percent_encode(rest.mid(start, end - start), percent_name_part);
    }
    start = end + 1;
  }
  if (last.is_empty()) last = "index";
  copy = copy / (last + ".local_copy");
  return copy.is_inside(root) ? copy : path();
}

bool system::http_get(quelm::application* app, const string& url, ::memory& into, bool raw) {
  property_set options;
  if (raw) options["raw_http"] = true;
  return http_get(app, url, into, options);
}

bool system::http_get(quelm::application* app, const string& url, ::memory& into, property_set& options) {
  into.allocate(0);
  ::http::application* face = quelm::http_face(app);
  if (face == nullptr) return false;
  // Only a whole 2xx answer fills the memory; the bytes of anything else are no content.
  if (face->get(url, into, options)) return true;
  into.allocate(0);
  return false;
}

bool system::http_exists(quelm::application* app, const string& url) {
  ::http::application* face = quelm::http_face(app);
  if (face == nullptr) return false;
  property_set options;
  return face->exists(url, options);
}

int64 system::http_length(quelm::application* app, const string& url) {
  ::http::application* face = quelm::http_face(app);
  if (face == nullptr) return -1;
  property_set options;
  const var answer = face->length(url, options);
  // A 200 answer without a length, another answer, or no answer at all: not known.
  switch (answer.get_type()) {
    case var::type_string:
    case var::type_pstring: {
      const string text = answer.get_string();
      if (text.is_empty()) return -1;
      for (strsize i = 0; i < text.get_length(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
      }
      return text.to_int64();
    }
    case var::type_int32:
    case var::type_uint32:
    case var::type_int64:
    case var::type_uint64:
      return answer.int64() < 0 ? -1 : answer.int64();
    default:
      return -1;
  }
}

smart_pointer<file> system::get_web_file(const string& url, open_flags flags, quelm::application* app,
                                         result_pointer* result, property_set* options) {
  const path copy = is_resource_address(url) ? local_copy_path(url, app) : path();
  if (copy.has_char() && !is_busy(lists_of(app), url) && exists(copy, app)) {
    smart_pointer<file> local = get_file(copy, flags, app);
    if (local.is_set()) return local;
  }
  // The address becomes this thread's to download; another download of it ends first.
  std::optional<web_download_turn> turn;
  if (copy.has_char()) turn.emplace(app, url);
  // The download answers whether the address exists: one request, never a second one first.
  ::memory body;
  const bool fetched = options != nullptr && copy.is_empty() ? http_get(app, url, body, *options)
                                                             : http_get(app, url, body, copy.has_char());
  if (!fetched) {
    // A download that failed is a failure, never an empty file.
    if (result != nullptr) *result = failure_result(app, exception::fileNotFound, ERROR_NOT_SUPPORTED, url.c_str());
    return smart_pointer<file>();
  }
  smart_pointer<memory_file> answer(adopt_new(new memory_file(app)));
  if (body.get_size() > 0) answer->write(body.get_data(), static_cast<memsize>(body.get_size()));
  if (copy.has_char()) {
    // A copy that cannot be written is only a copy missed: the next open downloads again.
    answer->seek_to_begin();
    try {
      transfer(app, copy, *answer);
    } catch (...) {
    }
  }
  answer->seek_to_begin();
  return smart_pointer<file>(answer.get());
}

}  // namespace file
