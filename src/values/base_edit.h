// The base of edit transactions: a recorded set of changes that the edited data applies to
// itself (the data is held by the transaction's data container).
#pragma once

#include "object_model/object.h"

class base_edit : virtual public object {
public:
  base_edit() = default;
  ~base_edit() override = default;
};
