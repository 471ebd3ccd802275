// An edit transaction over data of one type: the data container holds the edited data.
#pragma once

#include "values/base_edit.h"
#include "values/tree_data.h"

template <class DATA>
class edit : public ::data::data_container, public base_edit {
public:
  // No data yet: the container's reference is empty until set_data.
  edit() : object() {}
  explicit edit(quelm::application* app) : object(app) {}
  ~edit() override = default;

  // The held data as the edited type; null when none is held or it is of another type.
  DATA* get_edited() const { return dynamic_cast<DATA*>(get_data()); }
};
