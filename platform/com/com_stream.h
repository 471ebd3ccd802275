// Global memory blocks and the COM streams over them (CreateStreamOnHGlobal) and over a copy of
// some bytes (SHCreateMemStream), and CoInitialize.
#pragma once

#include "platform/com/com.h"
#include "platform/kernel/kernel.h"

using HGLOBAL = void*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;

// Blocks on the C allocator; the handle is the memory (moveable blocks never move here).
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);

// The apartment form: CoInitializeEx with COINIT_APARTMENTTHREADED.
HRESULT CoInitialize(void* reserved);

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};
struct LARGE_INTEGER_VALUE {
  LONGLONG QuadPart;
};

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

// What Stat tells of a stream. Memory streams have no name: pwcsName is always null here.
struct STATSTG {
  char16_t* pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
};

// The part of IStream that callers here use: reading, writing, seeking, the size and Stat.
struct IStream : IUnknown {
  static constexpr IID iid = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(LARGE_INTEGER_VALUE move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;

 protected:
  ~IStream() = default;
};

// A stream over the block (a new growable one when block is null); the stream frees the block at
// its last release when delete_on_release is TRUE.
HRESULT CreateStreamOnHGlobal(HGLOBAL block, BOOL delete_on_release, IStream** stream);

// A stream over its own copy of the bytes (none for a null pointer), at position 0, with one
// reference; null when the copy cannot be made. Exported by name from the "shlwapi" module
// that LoadLibraryA offers.
IStream* SHCreateMemStream(const BYTE* data, UINT size);
