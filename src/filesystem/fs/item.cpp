// The var forms of a list of file-view items.
#include "filesystem/fs/item.h"

#include "containers/string_array.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace fs {

namespace {

var item_empty_var() {
  var v;
  v.set_type(var::type_empty, false);
  return v;
}

var item_flags_var(const item& one) {
  // The new set carries m_flag alone; m_extra is left out of the var form.
  smart_pointer<flags<e_flag>> set(adopt_new(new flags<e_flag>(one.m_flags.m_flag)));
  property_set properties;
  properties["FileManagerItem_flags"] = static_cast<object*>(set.get());
  return var(properties);
}

}  // namespace

var flags_var(const item_list& items) {
  if (items.get_count() == 0) return item_empty_var();
  if (items.get_count() == 1) return item_flags_var(*items[0]);
  var_array all;
  // Each item gets a property set of its own, so the set at place i belongs to item i: three items
  // give three sets, even where two of them have the same flag.
  for (int i = 0; i < items.get_count(); ++i) all.add(item_flags_var(*items[i]));
  return var(all);
}

var paths_var(const item_list& items) {
  if (items.get_count() == 0) return item_empty_var();
  if (items.get_count() == 1) return var(items[0]->m_path.str());
  string_array<> texts;
  // Texts keep the list's order, duplicates included.
  for (int i = 0; i < items.get_count(); ++i) texts.add(items[i]->m_path.str());
  return var(texts);
}

}  // namespace fs
