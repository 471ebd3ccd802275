// windows::comptr<T>: holds one COM reference of an interface; the count is the COM object's own.
#pragma once

#include "platform/com/com.h"

namespace windows {

// The class a comptr<T> creates: specialised beside each creatable interface with
// `static constexpr CLSID clsid` and `static constexpr DWORD context`.
template <class T>
struct comptr_class;

template <class T>
class comptr {
public:
  comptr() = default;
  ~comptr() { release(); }
  comptr(const comptr&) = delete;
  comptr& operator=(const comptr&) = delete;

  // Drops the held reference; an exception from Release is swallowed and answers 0.
  ULONG release() noexcept {
    T* held = m_interface;
    m_interface = nullptr;
    if (held == nullptr) return 0;
    try {
      return held->Release();
    } catch (...) {
      return 0;
    }
  }

  comptr& reset() noexcept {
    release();
    return *this;
  }

  HRESULT create_instance() {
    release();
    return CoCreateInstance(comptr_class<T>::clsid, nullptr, comptr_class<T>::context, T::iid,
                            reinterpret_cast<void**>(&m_interface));
  }

  // The caller takes over the reference.
  T* detach() noexcept {
    T* held = m_interface;
    m_interface = nullptr;
    return held;
  }

  T* get() const noexcept { return m_interface; }
  T* operator->() const noexcept { return m_interface; }
  // For interface calls that return a new reference into the holder; it must be empty.
  T** operator&() noexcept { return &m_interface; }

  bool is_set() const noexcept { return m_interface != nullptr; }
  bool is_null() const noexcept { return m_interface == nullptr; }
  explicit operator bool() const noexcept { return is_set(); }

private:
  T* m_interface = nullptr;
};

}  // namespace windows
