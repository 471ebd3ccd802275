// fs::item: one entry a file view works on, its path with a flag pair; and the two var forms of
// a list of items (their flag sets, their path texts).
#pragma once

#include "containers/array.h"
#include "containers/flags.h"
#include "containers/smart_pointer.h"
#include "filesystem/path.h"
#include "object_model/object.h"
#include "values/var.h"

namespace fs {

enum e_flag : int {
  flag_none = 0,
  flag_folder = 1,
  flag_in_zip = 2,
  flag_link = 3,
  flag_read_only = 4,
};

class item : virtual public ::object {
public:
  struct flag_pair {
    e_flag m_flag = flag_none;
    uint32 m_extra = 0;
  };

  item() : m_path(::e_path_file) {}
  explicit item(const ::file::path& p) : m_path(p) {}
  item(const ::file::path& p, const flag_pair& pair) : m_path(p), m_flags(pair) {}
  item(const item& other) : object(), m_path(other.m_path), m_flags(other.m_flags) {}
  item& operator=(const item& other) {
    m_path = other.m_path;
    m_flags = other.m_flags;
    return *this;
  }

  ::file::path m_path;
  flag_pair m_flags;
};

using item_list = array<smart_pointer<item>>;

// Empty for no items; for one, a property set whose "FileManagerItem_flags" holds a new flag set
// of the item's flag; for several, an array of such sets in order.
var flags_var(const item_list& items);
// Empty for no items; for one, its path text; for several, the texts as a string array in order.
var paths_var(const item_list& items);

}  // namespace fs
