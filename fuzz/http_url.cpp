// Fuzz target: the URL text functions. The input is split at its first zero byte into a name and
// a URL; every part taken from the URL lies inside it, setting a parameter makes it readable, and
// a URL assembled from two ends with the query of one of them. The client's reading of the URL
// gives ports only from 1 to 65535 (or none), and its request target normalised once stays as it is.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/http/http_url_tools.h"
#include "net/http/url.h"

using fuzz_support::require;

namespace {

bool inside(const std::string& whole, const string& part) { return whole.find(part.c_str()) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  const std::string name = zero == std::string::npos || zero == 0 ? std::string("a") : input.substr(0, zero);
  const std::string rest = zero == std::string::npos ? input : input.substr(zero + 1);
  const std::string text = rest.substr(0, rest.find('\0'));
  for (auto part : {url::get_protocol, url::get_server, url::get_host, url::get_query, url::get_parent})
    require(inside(text, part(text.c_str())));
  url::get_script(text.c_str());
  url::get_object_query(text.c_str());
  url::has_scheme(text.c_str());
  url::query_get_values(text.c_str(), name.c_str());
  // Two URLs put together from each other's parts: the result keeps the query of one of them.
  const std::string both = url::override(name.c_str(), text.c_str()).c_str();
  const std::string query = url::get_object_query(text.c_str()).is_empty() ? url::get_object_query(name.c_str()).c_str()
                                                                         : url::get_object_query(text.c_str()).c_str();
  require(both.find("://") != std::string::npos);
  require(query.empty() || (both.size() > query.size() && both.compare(both.size() - query.size(), query.size(), query) == 0));
  const int port = url::get_port(text.c_str());
  require(port == -1 || (port >= 1 && port <= 65535));
  const http::url_target target = http::split_target(text.c_str());
  require(target.written_port == -1 || (target.written_port >= 1 && target.written_port <= 65535));
  require(target.port == -1 || target.port >= 1);
  require(target.port == http::url_port(text.c_str()));
  require(inside(text, target.host) && inside(text, target.query) && inside(text, target.user));
  const string once = http::normalise_url_path(text.c_str());
  require(http::normalise_url_path(once) == once);
  url::complete(text.c_str(), name.c_str(), true);
  const string set = url::set_param_text(text.c_str(), name.c_str(), "v");
  require(url::has_param(set.c_str(), url::encode(name.c_str()).c_str()));
  const string q = url::query_set(text.c_str(), name.c_str(), "v");
  string value;
  if (name.find('&') == std::string::npos && name.find('=') == std::string::npos) {
    require(url::query_get(value, q.c_str(), name.c_str()));
  }
  return 0;
}
