// var::get_file_path: a var read as a file-system path or URL.
#include "filesystem/path.h"
#include "values/property_set.h"
#include "values/var.h"

// A property set answers with its "url" entry before its "path" entry. With neither, or with a
// null set pointer, control falls through to the var's own text as a plain path.
file::path var::get_file_path() const {
  const var& v = referenced();
  if (v.m_etype == type_propset && v.value().ppropset != nullptr) {
    const property_set& set = *v.value().ppropset;
    if (const property* url = set.find("url"); url != nullptr) return file::path(url->get_string(), e_path_url);
    if (const property* text = set.find("path"); text != nullptr) return file::path(text->get_string(), e_path_none);
  }
  return file::path(get_string(), e_path_none);
}
