// The file-system department.
#include "filesystem/fs/fs.h"

namespace fs {

// Passes its start-up step with or without an owning application; the owner's answer is discarded.
fs::fs(quelm::application* app) : object(app), quelm::department(app) {}

fs::~fs() = default;

bool fs::initialize1() {
  if (quelm::application* owner = get_app(); owner != nullptr) (void)owner->is_system();
  return true;
}

}  // namespace fs
