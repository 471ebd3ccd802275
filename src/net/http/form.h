// The decoded fields of a request received by a server: query arguments, body fields (URL-encoded
// or multipart/form-data with uploads stored under a folder of the user's data) and both together.
#pragma once

#include <cstdint>

#include "object_model/object.h"
#include "text/string.h"
#include "values/relation_set.h"

namespace file {
class file;
}

namespace http {

// Where uploads go and how much a request may store there.
struct upload_limits {
  // Empty: "<XDG data>/zelq/upload".
  string root;
  // Where each upload that found its folder taken is noted; empty: "<XDG data>/zelq/toomuchuploads.txt".
  string collision_log;
  std::uint64_t max_file_size = 64ull << 20;
  int max_files = 16;
};

class form : virtual public ::object {
public:
  explicit form(quelm::application* app = nullptr) : ::object(app) {}

  void clear();
  string& get_boundary() { return boundary; }
  void set_flag(bool on) { flag = on; }

  // Decodes the whole body (read from its start) into body_set.
  void parse_body(::file::file& body, const char* content_type);

  // The process's upload setting.
  static upload_limits& uploads();

  relation_set query_set;
  relation_set body_set;
  relation_set combined_set;
  string boundary;
  bool flag = false;
  // Uploads refused or cut short (a bad name, a limit, an unfinished part, a file that would not open).
  int rejected_uploads = 0;

private:
  void parse_multipart(const char* data, std::size_t size);
  bool store_upload(const string& name, const string& file_name, const string& content_type, const char* bytes,
                    std::size_t count, int& stored);
};

}  // namespace http
