// Typed calls between instances: the arguments packed, in order, into the argument array of the
// instance interface's call on several processes.
#pragma once

#include <map>
#include <vector>

#include "values/var.h"
#include "values/var_array.h"

namespace quelm {

// Calls object.member with the arguments (each becomes one var, in argument order) on the
// instances of the application `app_id` and the extra process ids; the results by process id.
// TARGET is the instance interface (quelm::ipi) or anything with its call_all_with.
template <class TARGET, class... ARGS>
std::map<int32, var> ipi_call(TARGET& target, const string& app_id, const std::vector<int32>& process_ids,
                              const string& object_name, const string& member, const ARGS&... arguments) {
  var_array packed;
  (packed.add(var(arguments)), ...);
  const std::vector<int32> ids(process_ids);
  return target.call_all_with(app_id, object_name, member, packed, ids);
}

}  // namespace quelm
