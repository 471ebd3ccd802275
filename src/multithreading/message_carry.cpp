// The registry of objects in flight inside messages.
#include "multithreading/message_carry.h"

#include "containers/ref_array.h"
#include "multithreading/mutex.h"

namespace message {

namespace {

struct carried_registry {
  critical_section lock;
  ref_array<object> objects;
};

carried_registry& registry() {
  // Made on first use and kept for the whole process: messages may be taken back late.
  static carried_registry* instance = new carried_registry;
  return *instance;
}

}  // namespace

LPARAM carry(object* pobject) {
  if (pobject == nullptr) return 0;
  carried_registry& r = registry();
  pobject->add_ref();
  single_lock lock(&r.lock);
  r.objects.add(pobject);
  return reinterpret_cast<LPARAM>(pobject);
}

smart_pointer<object> take_carried(LPARAM lparam) {
  if (lparam == 0) return nullptr;
  carried_registry& r = registry();
  object* pobject = nullptr;
  {
    single_lock lock(&r.lock);
    const int i = r.objects.find_last(reinterpret_cast<object*>(lparam));
    if (i < 0) return nullptr;
    pobject = r.objects.get_data()[i];
    r.objects.remove_at(i);
  }
  smart_pointer<object> result(pobject);
  pobject->release();
  return result;
}

bool is_carried(LPARAM lparam) {
  if (lparam == 0) return false;
  carried_registry& r = registry();
  single_lock lock(&r.lock);
  return r.objects.find_last(reinterpret_cast<object*>(lparam)) >= 0;
}

}  // namespace message
