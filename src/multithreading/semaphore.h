// Kernel semaphores with a maximum count.
#pragma once

#include "multithreading/sync_object.h"

class semaphore : virtual public sync_object {
public:
  // resource_exception when the semaphore cannot be made (bad counts among others).
  explicit semaphore(quelm::application* app = nullptr, int32 initial_count = 1, int32 maximum_count = 1,
                     const char* name = nullptr, SECURITY_ATTRIBUTES* security = nullptr);
  semaphore(const semaphore&) = delete;
  semaphore& operator=(const semaphore&) = delete;

  // Releases `count`, storing the count before it when asked; false past the maximum.
  bool unlock(int32 count, int32* previous_count) override;
  bool unlock() override;
};
