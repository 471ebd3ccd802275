// The saver's random source.
#include "skiplets/saver_math.h"

#include "quelm/application.h"

::math::math& saver_math(quelm::application* owner) {
  // A null owner fails this cast too and gets the process-wide fallback below.
  if (auto* system = dynamic_cast<quelm::system*>(owner)) return system->math();
  static ::math::math fallback;
  return fallback;
}
