// Global memory on malloc with a size header, and a COM stream over such a block.
#include "platform/com/com_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Each block carries its size before the bytes the handle points at.
struct alignas(16) block_header {
  SIZE_T size;
};

block_header* header_of(HGLOBAL block) { return static_cast<block_header*>(block) - 1; }

class hglobal_stream final : public IStream {
 public:
  hglobal_stream(HGLOBAL block, bool owns) : block_(block), owns_(owns) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IUnknown::iid || riid == IStream::iid) {
      *object = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) {
      if (owns_) GlobalFree(block_);
      delete this;
    }
    return left;
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    const SIZE_T total = GlobalSize(block_);
    const SIZE_T count = position_ >= total ? 0 : std::min<SIZE_T>(size, total - position_);
    if (count > 0) std::memcpy(buffer, static_cast<const char*>(block_) + position_, count);
    position_ += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    return count == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (position_ + size > GlobalSize(block_)) {
      const HRESULT grown = SetSize(ULARGE_INTEGER{position_ + size});
      if (FAILED(grown)) return grown;
    }
    std::memcpy(static_cast<char*>(block_) + position_, buffer, size);
    position_ += size;
    if (written != nullptr) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER_VALUE move, DWORD origin, ULARGE_INTEGER* position) override {
    LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                    : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                    : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(GlobalSize(block_))
                                                : -1;
    if (base < 0 || base + move.QuadPart < 0) return E_INVALIDARG;
    position_ = static_cast<SIZE_T>(base + move.QuadPart);
    if (position != nullptr) position->QuadPart = position_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    void* raw = std::realloc(header_of(block_), sizeof(block_header) + size.QuadPart);
    if (raw == nullptr) return E_OUTOFMEMORY;
    auto* header = static_cast<block_header*>(raw);
    const SIZE_T old = header->size;
    header->size = size.QuadPart;
    block_ = header + 1;
    if (size.QuadPart > old) std::memset(static_cast<char*>(block_) + old, 0, size.QuadPart - old);
    return S_OK;
  }

 private:
  ~hglobal_stream() = default;
  HGLOBAL block_;
  bool owns_;
  SIZE_T position_ = 0;
  std::atomic<ULONG> count_{1};
};

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* raw = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, sizeof(block_header) + bytes)
                                            : std::malloc(sizeof(block_header) + bytes);
  if (raw == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* header = static_cast<block_header*>(raw);
  header->size = bytes;
  return header + 1;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block != nullptr) std::free(header_of(block));
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL block) { return block; }
BOOL GlobalUnlock(HGLOBAL) { return TRUE; }
SIZE_T GlobalSize(HGLOBAL block) { return block != nullptr ? header_of(block)->size : 0; }

HRESULT CoInitialize(void*) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  const bool made = block == nullptr;
  if (made) block = GlobalAlloc(GMEM_ZEROINIT, 0);
  if (block == nullptr) return E_OUTOFMEMORY;
  *stream = new hglobal_stream(block, made || delete_on_release != 0);
  return S_OK;
}
