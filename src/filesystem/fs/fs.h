// fs::fs: the department of the browsable file systems. It holds no providers (the session owns
// them); it only takes part in its application's start-up steps.
#pragma once

#include "multithreading/signalizable.h"
#include "quelm/application.h"

namespace fs {

class fs : virtual public quelm::department, virtual public signalizable {
public:
  explicit fs(quelm::application* app = nullptr);
  ~fs() override;

  // Asks the owning application whether it is a system and passes.
  bool initialize1() override;
};

}  // namespace fs
