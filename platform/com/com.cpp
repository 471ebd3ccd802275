// COM apartments as a per-thread count; classes from a process-wide registration table.
#include "platform/com/com.h"

#include <mutex>
#include <vector>

namespace {

struct registration {
  CLSID clsid;
  platform::com_class_factory factory;
};

// Built on first use, so a static initializer elsewhere can already register a class.
std::mutex& table_mutex() {
  static std::mutex m;
  return m;
}

std::vector<registration>& table() {
  static std::vector<registration> t;
  return t;
}

// The model counts only while count is above zero; the next first call sets it anew.
struct apartment {
  int count = 0;
  DWORD model = 0;
};
thread_local apartment t_apartment;

}  // namespace

HRESULT CoInitializeEx(void*, DWORD coinit) {
  // Only the threading bit is compared, so other COINIT flags never cause a mode mismatch.
  const DWORD model = coinit & COINIT_APARTMENTTHREADED;
  if (t_apartment.count > 0) {
    if (t_apartment.model != model) return RPC_E_CHANGED_MODE;
    ++t_apartment.count;
    return S_FALSE;
  }
  t_apartment.model = model;
  t_apartment.count = 1;
  return S_OK;
}

void CoUninitialize() {
  if (t_apartment.count > 0) --t_apartment.count;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  platform::com_class_factory factory = nullptr;
  {
    std::lock_guard lock(table_mutex());
    for (const auto& r : table()) {
      if (r.clsid == clsid) factory = r.factory;
    }
  }
  if (factory == nullptr) return REGDB_E_CLASSNOTREG;
  // The lock is released by now: the mutex is not recursive, so a factory that creates or
  // registers another class would deadlock under it.
  return factory(riid, object);
}

namespace platform {

// Replaces the factory of a CLSID already present, so the table holds at most one entry for each.
void com_register_class(REFCLSID clsid, com_class_factory factory) {
  std::lock_guard lock(table_mutex());
  for (auto& r : table()) {
    if (r.clsid == clsid) {
      r.factory = factory;
      return;
    }
  }
  table().push_back({clsid, factory});
}

void com_unregister_class(REFCLSID clsid) {
  std::lock_guard lock(table_mutex());
  std::erase_if(table(), [&](const registration& r) { return r.clsid == clsid; });
}

}  // namespace platform
