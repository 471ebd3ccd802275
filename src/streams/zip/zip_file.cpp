// One archive over minizip.
#include "streams/zip/zip_file.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/kernel/kernel_text.h"
#include "streams/buffered_file.h"
#include "streams/file.h"
#include "streams/file_helpers.h"
#include "streams/zip/io_callbacks.h"

namespace zip {

namespace {

// minizip never finds names of 256 bytes or more.
constexpr std::size_t name_limit = 256;
constexpr std::size_t name_buffer = 260;

std::string folded(const char* name) {
  std::string text(name);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

entry_info entry_info_of(const unz_file_info64& info) {
  entry_info e;
  e.compressed_size = info.compressed_size;
  e.uncompressed_size = info.uncompressed_size;
  e.crc = static_cast<uint32>(info.crc);
  e.dos_date = static_cast<uint32>(info.dosDate);
  e.method = static_cast<uint32>(info.compression_method);
  e.flag = static_cast<uint32>(info.flag);
  return e;
}

File::File(quelm::application* app) : object(app), m_io(std::make_unique<io_table>(&File::stream_of, this)) {}

File::~File() {
  close();
  if (m_reader != nullptr) {
    unzCloseCurrentFile(m_reader);
    unzClose(m_reader);
    m_reader = nullptr;
  }
}

::file::file* File::stream_of(void* context) { return static_cast<File*>(context)->m_current.get(); }

void File::set_stream(::file::file* source, int buffers, memsize buffer_size) {
  m_first_buffer.release();
  smart_pointer<::file::file> stream(source);
  if (buffers >= 1) {
    stream = smart_pointer<::file::file>(adopt_new(new ::file::buffered_file(get_app(), source, buffer_size)));
  }
  if (buffers >= 2) {
    m_first_buffer = stream;
    stream = smart_pointer<::file::file>(adopt_new(new ::file::buffered_file(get_app(), m_first_buffer.get(), buffer_size)));
  }
  m_stream = stream;
  m_stream->seek(0, ::file::seek_begin);
  m_current = m_stream;
}

bool File::open(::file::file* source, int buffering) {
  if (source == nullptr) return false;
  set_stream(source, buffering <= 0 ? 0 : buffering == 1 ? 1 : 2, 0x8000);
  m_reader = unz_open();
  return m_reader != nullptr;
}

bool File::open(const char* path) {
  smart_pointer<::file::file> source = ::file::open_file(get_app(), path, ::file::open_binary | ::file::open_read);
  if (source.is_null()) return false;
  return open(source.get(), 2);
}

bool File::create(::file::file* target) {
  if (target == nullptr) return false;
  set_stream(target, 2, 0x40000);
  m_writer = zip_open();
  return m_writer != nullptr;
}

bool File::create(const char* path) {
  smart_pointer<::file::file> target = ::file::open_file(
      get_app(), path, ::file::open_create_folders | ::file::open_binary | ::file::open_create | ::file::open_read | ::file::open_write);
  if (target.is_null()) return false;
  return create(target.get());
}

bool File::close() {
  if (m_writer == nullptr) return true;
  bool ok = zipClose(m_writer, nullptr) == ZIP_OK;
  m_writer = nullptr;
  try {
    if (m_stream.is_set()) m_stream->flush();
    if (m_first_buffer.is_set()) m_first_buffer->flush();
  } catch (...) {
    ok = false;
  }
  return ok;
}

void* File::unz_open() {
  if (m_current.is_null()) return nullptr;
  return unzOpen2_64("pad", &m_io->functions);
}

void* File::zip_open() {
  if (m_current.is_null()) return nullptr;
  return zipOpen2_64("pad", APPEND_STATUS_CREATE, nullptr, &m_io->functions);
}

void File::index_entry(directory_entry entry, std::size_t name_length) {
  m_directory.push_back(std::move(entry));
  if (name_length >= name_limit) return;
  const std::size_t index = m_directory.size() - 1;
  m_exact.try_emplace(m_directory.back().name, index);
  m_folded.try_emplace(folded(m_directory.back().name.c_str()), index);
}

bool File::read_directory_records() {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(m_reader, &global) != UNZ_OK || unzGoToFirstFile(m_reader) != UNZ_OK) return false;
  const ZPOS64_T first = unzGetOffset64(m_reader);
  const voidpf stream = m_current.get();
  zlib_filefunc64_def& io = m_io->functions;
  if (io.zseek64_file(io.opaque, stream, first, ZLIB_FILEFUNC_SEEK_SET) != 0) return false;
  // The records are read in large blocks and taken apart here; whatever looks unusual (a zip64
  // field, data before the archive, a record that does not add up) is left to minizip's walk.
  std::vector<unsigned char> block;
  std::size_t at = 0;
  ZPOS64_T offset = first;
  auto have = [&](std::size_t n) {
    while (block.size() - at < n) {
      const std::size_t old = block.size();
      block.resize(old + 65536);
      const uLong got = io.zread_file(io.opaque, stream, block.data() + old, 65536);
      block.resize(old + got);
      if (got == 0) return false;
    }
    return true;
  };
  auto u16 = [&](std::size_t i) { return static_cast<uint32>(block[at + i] | (block[at + i + 1] << 8)); };
  auto u32 = [&](std::size_t i) { return u16(i) | (u16(i + 2) << 16); };
  for (ZPOS64_T number = 0; number < global.number_entry; ++number) {
    if (!have(46) || u32(0) != 0x02014b50u) return false;
    const uint32 compressed = u32(20), uncompressed = u32(24), local = u32(42);
    if (compressed == 0xFFFFFFFFu || uncompressed == 0xFFFFFFFFu || local == 0xFFFFFFFFu || u16(34) == 0xFFFFu)
      return false;
    const std::size_t name_length = u16(28);
    const std::size_t record = 46 + name_length + u16(30) + u16(32);
    if (!have(record)) return false;
    directory_entry entry;
    const char* name = reinterpret_cast<const char*>(block.data() + at + 46);
    const std::size_t kept = std::min(name_length, name_buffer - 1);
    entry.name.assign(name, kept);
    entry.name.resize(std::strlen(entry.name.c_str()));
    entry.position = {offset, number};
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.crc = u32(16);
    entry.dos_date = u32(12);
    entry.method = u16(10);
    entry.flag = u16(8);
    index_entry(std::move(entry), name_length);
    at += record;
    offset += record;
    if (at > 65536) {
      block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at));
      at = 0;
    }
  }
  // minizip must agree where the walk ended: its own record of the last entry.
  if (!m_directory.empty() && !go_to(m_directory.back().position)) return false;
  return true;
}

void File::walk_directory() {
  // Names are kept as a 260-byte buffer holds them; only those minizip could find are indexed.
  char name[name_buffer];
  for (int step = unzGoToFirstFile(m_reader); step == UNZ_OK; step = unzGoToNextFile(m_reader)) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_reader, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    name[std::min<std::size_t>(info.size_filename, sizeof name - 1)] = '\0';
    unz64_file_pos at{};
    if (unzGetFilePos64(m_reader, &at) != UNZ_OK) break;
    directory_entry entry;
    static_cast<entry_info&>(entry) = entry_info_of(info);
    entry.name = name;
    entry.position = {at.pos_in_zip_directory, at.num_of_file};
    index_entry(std::move(entry), info.size_filename);
  }
}

void File::build_index() {
  m_indexed = true;
  m_directory.clear();
  m_exact.clear();
  m_folded.clear();
  if (m_reader == nullptr) return;
  unz64_file_pos saved{};
  const bool restore = unzGetFilePos64(m_reader, &saved) == UNZ_OK;
  if (!read_directory_records()) {
    m_directory.clear();
    m_exact.clear();
    m_folded.clear();
    walk_directory();
  }
  if (restore) unzGoToFilePos64(m_reader, &saved);
}

const std::vector<File::directory_entry>& File::directory() {
  if (!m_indexed) build_index();
  return m_directory;
}

const File::directory_entry* File::find(const char* name, bool case_sensitive) {
  if (name == nullptr || std::strlen(name) >= name_limit) return nullptr;
  if (!m_indexed) build_index();
  const auto& index = case_sensitive ? m_exact : m_folded;
  const auto hit = index.find(case_sensitive ? std::string(name) : folded(name));
  if (hit == index.end()) return nullptr;
  return &m_directory[hit->second];
}

bool File::find(const char* name, bool case_sensitive, entry_position& position) {
  const directory_entry* entry = find(name, case_sensitive);
  if (entry == nullptr) return false;
  position = entry->position;
  return true;
}

bool File::go_to(const entry_position& position) {
  if (m_reader == nullptr) return false;
  unz64_file_pos at{position.directory_offset, position.entry_number};
  return unzGoToFilePos64(m_reader, &at) == UNZ_OK;
}

bool File::extract(::file::writer& target, const char* name) {
  if (m_reader == nullptr || name == nullptr) return false;
  std::string wanted(name);
  for (char& c : wanted) {
    if (c == '\\') c = '/';
  }
  entry_position position;
  if (!find(wanted.c_str(), true, position) || !go_to(position)) return false;
  if (unzOpenCurrentFile(m_reader) != UNZ_OK) return false;
  char piece[1024];
  bool ok = true;
  for (;;) {
    const int got = unzReadCurrentFile(m_reader, piece, sizeof piece);
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    target.write(piece, static_cast<memsize>(got));
  }
  if (unzCloseCurrentFile(m_reader) != UNZ_OK) ok = false;
  return ok;
}

bool File::extract(::file::writer& target, const char16_t* name) {
  if (name == nullptr) return false;
  return extract(target, platform::utf8_of_utf16(name).c_str());
}

}  // namespace zip
