// The process-wide table of frequently compared texts (URL schemes, separators, markup
// delimiters): made once by the module's first start, read-only afterwards, gone at its end.
#pragma once

#include "text/string.h"

namespace quelm {

struct common_strings {
  common_strings();

  string uifs_protocol{"uifs://"};
  string ifs_protocol{"ifs://"};
  string http_protocol{"http://"};
  string https_protocol{"https://"};
  string fs_protocol{"fs://"};
  string slash{"/"};
  string unc_prefix{"\\\\"};
  string system{"system"};
  string wendrel_prefix{"app-dorv/wendrel_"};
  string syscommand{"syscommand::"};
  string passthrough{"/passthrough/"};
  string matter{"/matter/"};
  string status_200{"200 "};
  string www{"www."};
  string processing_open{"<?"};
  string processing_close{"?>"};
  string doctype{"<!DOCTYPE"};
  string tag_close{">"};
  string comment_open{"<!--"};
  string comment_close{"-->"};
  string cdata_open{"<![CDATA["};
  string cdata_close{"]]>"};
};

// The table while the module runs; null before its start and after its end.
const common_strings* get_common_strings();
// The module's table while it runs; before its start and after its end, a table of the same texts
// kept for the process, so that readers need not ask.
const common_strings& common_texts();
void create_common_strings();
void release_common_strings() noexcept;

}  // namespace quelm
