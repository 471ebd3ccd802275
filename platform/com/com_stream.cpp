// Global memory on malloc with a size header, and a COM stream over such a block.
#include "platform/com/com_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Each block carries its size before the bytes the handle points at.
struct alignas(16) block_header {
  // The bytes asked for, without the header. The 16-byte alignment pads the header to 16 bytes, so
  // the data behind it stays aligned as well as malloc's own result.
  SIZE_T size;
};

// Valid only for a non-null pointer that GlobalAlloc returned or SetSize recomputed; the header
// lies directly before it.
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
    // The count is kept in a local because the member is gone once the object deletes itself.
    const ULONG left = --count_;
    if (left == 0) {
      if (owns_) GlobalFree(block_);
      delete this;
    }
    return left;
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    const SIZE_T total = GlobalSize(block_);
    // A position at or past the end reads nothing. In a 10-byte block at position 8, a request for
    // 4 copies 2, moves to 10 and answers S_FALSE.
    const SIZE_T count = position_ >= total ? 0 : std::min<SIZE_T>(size, total - position_);
    if (count > 0) std::memcpy(buffer, static_cast<const char*>(block_) + position_, count);
    position_ += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    return count == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    // Seek may have left the position past the end. At 12 in a 10-byte block, writing 4 grows it
    // to 16: SetSize zeroes bytes 10 and 11, then the copy fills 12 to 15. A failed growth leaves
    // position and contents as they were.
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
    // An unknown origin gives -1, which the check below refuses along with any target before the
    // start.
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
    // realloc may move the block, so block_ is recomputed from its result. On failure the old
    // block is still valid and block_ still points at it.
    void* raw = std::realloc(header_of(block_), sizeof(block_header) + size.QuadPart);
    if (raw == nullptr) return E_OUTOFMEMORY;
    auto* header = static_cast<block_header*>(raw);
    // realloc carried the header over, so it still holds the old size; that tells where the
    // uninitialized growth begins, which is then zeroed.
    const SIZE_T old = header->size;
    header->size = size.QuadPart;
    block_ = header + 1;
    if (size.QuadPart > old) std::memset(static_cast<char*>(block_) + old, 0, size.QuadPart - old);
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{nullptr, STGTY_STREAM, ULARGE_INTEGER{GlobalSize(block_)}};
    return S_OK;
  }

 private:
  ~hglobal_stream() = default;
  HGLOBAL block_;
  bool owns_;
  SIZE_T position_ = 0;
  // Starts at one: the reference handed to whoever created the stream.
  std::atomic<ULONG> count_{1};
};

// The bytes of an SHCreateMemStream stream. A ULONG counts at most 4 GiB - 1 bytes, so the
// stream keeps below that; a write or size beyond it is STG_E_MEDIUMFULL.
class memory_stream final : public IStream {
 public:
  static constexpr ULONGLONG limit = 0xFFFFFFFFull;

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
    if (left == 0) delete this;
    return left;
  }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (buffer == nullptr && size != 0) return STG_E_INVALIDPOINTER;
    const ULONGLONG have = bytes_.size();
    // Testing the position first keeps the unsigned subtraction from wrapping when a seek or a
    // smaller size left it past the end.
    const ULONGLONG count = position_ >= have ? 0 : std::min<ULONGLONG>(size, have - position_);
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    return count == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    // Cleared first, so every failure below reports zero bytes written.
    if (written != nullptr) *written = 0;
    if (buffer == nullptr && size != 0) return STG_E_INVALIDPOINTER;
    // Returns before the resize, so an empty write past the end does not lengthen the stream.
    if (size == 0) return S_OK;
    // Cannot wrap: the position never exceeds limit and size is 32 bits wide, while the sum has
    // 64.
    const ULONGLONG end = position_ + size;
    if (end > limit) return STG_E_MEDIUMFULL;
    try {
      // A write past the end fills the gap with zeros.
      if (end > bytes_.size()) bytes_.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    std::memcpy(bytes_.data() + position_, buffer, size);
    position_ = end;
    if (written != nullptr) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER_VALUE move, DWORD origin, ULARGE_INTEGER* position) override {
    const LONGLONG base = origin == STREAM_SEEK_SET   ? 0
                          : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(position_)
                          : origin == STREAM_SEEK_END ? static_cast<LONGLONG>(bytes_.size())
                                                      : -1;
    if (base < 0) return STG_E_INVALIDFUNCTION;
    // Before the start, or past what a stream may hold: refused, the position unchanged.
    if (move.QuadPart < -base || (move.QuadPart > 0 && static_cast<ULONGLONG>(move.QuadPart) > limit - base))
      return STG_E_INVALIDFUNCTION;
    // The position may land past the end without changing the size; only a later write fills the
    // gap. With 10 bytes, -3 from the end gives 7 and +5 gives 15.
    position_ = static_cast<ULONGLONG>(base + move.QuadPart);
    if (position != nullptr) position->QuadPart = position_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > limit) return STG_E_MEDIUMFULL;
    try {
      // Growth is filled with zeros. The position stays where it is even when the stream shrinks
      // below it; reads then give nothing.
      bytes_.resize(static_cast<std::size_t>(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{nullptr, STGTY_STREAM, ULARGE_INTEGER{bytes_.size()}};
    return S_OK;
  }

  // Public so that SHCreateMemStream can fill it without moving the position from 0.
  std::vector<unsigned char> bytes_;

 private:
  // Private, so the object can only be destroyed through Release.
  ~memory_stream() = default;
  ULONGLONG position_ = 0;
  std::atomic<ULONG> count_{1};
};

}  // namespace

IStream* SHCreateMemStream(const BYTE* data, UINT size) {
  auto* stream = new (std::nothrow) memory_stream;
  if (stream == nullptr) return nullptr;
  try {
    // With null data the size is ignored and the stream starts empty.
    if (data != nullptr) stream->bytes_.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    // Drops the only reference, which deletes the stream.
    stream->Release();
    return nullptr;
  }
  return stream;
}

// Of the flags only GMEM_ZEROINIT has an effect. The header is added to the request, so even a
// block of 0 bytes has a handle of its own.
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

// Null is accepted, and the result is null in either case.
HGLOBAL GlobalFree(HGLOBAL block) {
  if (block != nullptr) std::free(header_of(block));
  return nullptr;
}

// The handle is already the address, so no lock count is kept and unlocking has nothing to do.
LPVOID GlobalLock(HGLOBAL block) { return block; }
BOOL GlobalUnlock(HGLOBAL) { return TRUE; }
SIZE_T GlobalSize(HGLOBAL block) { return block != nullptr ? header_of(block)->size : 0; }

HRESULT CoInitialize(void*) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** stream) {
  if (stream == nullptr) return E_INVALIDARG;
  *stream = nullptr;
  // A block made here is owned by the stream even when delete_on_release is FALSE, since the
  // caller never received its handle. It starts at 0 bytes and grows with the first write.
  const bool made = block == nullptr;
  if (made) block = GlobalAlloc(GMEM_ZEROINIT, 0);
  if (block == nullptr) return E_OUTOFMEMORY;
  *stream = new hglobal_stream(block, made || delete_on_release != 0);
  return S_OK;
}
