// The memory COM stream (SHCreateMemStream) and the built-in "shlwapi" module that offers it.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/com_stream.h"
#include "platform/kernel/kernel.h"

namespace {

// Exercises the memory stream that SHCreateMemStream returns, first directly and then through the
// function pointer looked up in the "shlwapi" module. read_all rewinds and reads up to 64 bytes,
// so it moves the stream's position; a test that depends on the position must seek again
// afterwards. The stream is reference counted, and each test releases what it obtained.
std::string read_all(IStream* stream) {
  stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_SET, nullptr);
  std::string out(64, '\0');
  ULONG got = 0;
  stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  out.resize(got);
  return out;
}

ULONGLONG size_of(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
  return stat.cbSize.QuadPart;
}

TEST(MemStream, CopiesItsBytesAndReadsWritesSeeksAndSizes) {
  BYTE source[] = {'a', 'b', 'c'};
  IStream* stream = SHCreateMemStream(source, 3);
  ASSERT_NE(stream, nullptr);
  // Changing the source after the call shows that the stream holds its own copy of the bytes.
  source[0] = 'x';
  EXPECT_EQ(read_all(stream), "abc");

  // A write after a seek past the end fills the gap with zeros.
  ULARGE_INTEGER at{};
  ASSERT_EQ(stream->Seek(LARGE_INTEGER_VALUE{5}, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 5u);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("de", 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  // The explicit length is needed because the literal contains NULs: three old bytes, two zeros
  // for the gap at 3 and 4, and two new bytes make seven.
  EXPECT_EQ(read_all(stream), std::string("abc\0\0de", 7));
  EXPECT_EQ(size_of(stream), 7u);

  // Before the start: refused, the position stays.
  ASSERT_EQ(stream->Seek(LARGE_INTEGER_VALUE{2}, STREAM_SEEK_SET, nullptr), S_OK);
  // From position 2, a move of -3 would end at -1. The origin 7 on the next line is none of the
  // three valid ones.
  EXPECT_EQ(stream->Seek(LARGE_INTEGER_VALUE{-3}, STREAM_SEEK_CUR, nullptr), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Seek(LARGE_INTEGER_VALUE{0}, 7, nullptr), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER_VALUE{0}, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 2u);
  ASSERT_EQ(stream->Seek(LARGE_INTEGER_VALUE{-1}, STREAM_SEEK_END, &at), S_OK);
  // The size is 7, so one byte before the end is position 6.
  EXPECT_EQ(at.QuadPart, 6u);

  // Shrinking keeps the front; reading at a position past the new end gives nothing.
  ASSERT_EQ(stream->SetSize(ULARGE_INTEGER{2}), S_OK);
  char byte = 0;
  // The starting value 9 shows that Read stores a count of 0 even when it delivers nothing.
  ULONG got = 9;
  ASSERT_EQ(stream->Seek(LARGE_INTEGER_VALUE{4}, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream->Read(&byte, 1, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(read_all(stream), "ab");
  // The size asked for is 2 to the power of 32, one more than 32 bits can hold.
  EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{0x100000000ull}), STG_E_MEDIUMFULL);
  EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);

  IStream* again = nullptr;
  ASSERT_EQ(stream->QueryInterface(IStream::iid, reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again, stream);
  // Release returns the references that remain. QueryInterface added a second one, so the count
  // goes to 1 here and to 0 on the next line.
  EXPECT_EQ(again->Release(), 1u);
  EXPECT_EQ(stream->Release(), 0u);

  // A null source gives an empty stream, not a failure, and the length of 10 is ignored.
  IStream* empty = SHCreateMemStream(nullptr, 10);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(size_of(empty), 0u);
  empty->Release();
}

TEST(MemStream, TheShlwapiModuleExportsItByName) {
  // The module is found in any mix of upper and lower case, with or without the ".dll" ending.
  for (const char* name : {"shlwapi", "SHLWAPI.DLL", "ShLwApi.dll"}) {
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr) << name;
    using create_function = IStream* (*)(const BYTE*, UINT);
    const auto create = reinterpret_cast<create_function>(GetProcAddress(module, "SHCreateMemStream"));
    ASSERT_NE(create, nullptr) << name;
    IStream* stream = create(reinterpret_cast<const BYTE*>("hi"), 2);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_all(stream), "hi");
    stream->Release();
    // Clearing the code first proves that the failed lookup below sets it.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "SHDeleteKeyA"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
  }
  EXPECT_EQ(LoadLibraryA("shlwapi2"), nullptr);
}

}  // namespace
