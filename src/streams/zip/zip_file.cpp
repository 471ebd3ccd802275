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
// Counts the closing zero, so at most 259 bytes of a name are kept. Names of 256 to 259 bytes are
// listed whole yet can't be found by name; longer ones are listed cut short.
constexpr std::size_t name_buffer = 260;

// Eight name bytes with 'A'-'Z' made lower case and every other byte (those of 0x80 and above
// included) left as it is.
inline uint64_t folded_word(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  constexpr uint64_t high = 0x8080808080808080ull;
  // With the top bits cleared, the sums below stay inside their bytes: the largest is 0x7F + 0x3F
  // = 0xBE, so nothing carries into a neighbour.
  const uint64_t low = word & ~high;
  const uint64_t from_a = low + (0x80 - 'A') * ones;      // high bit set where low >= 'A'
  const uint64_t past_z = low + (0x80 - 'Z' - 1) * ones;  // high bit set where low > 'Z'
  // The ~word term drops bytes that had their top bit set: 0xD1 would otherwise pass for 'Q',
  // since its low bits are 0x51.
  const uint64_t upper = from_a & ~past_z & ~word & high;
  // Moves the 0x80 marks down to 0x20, the case bit. For 'Q' (0x51) from_a is 0x90 and past_z is
  // 0x76, so the mark is set and the result is 0x71, 'q'.
  return word | (upper >> 2);
}

// Up to eight bytes of the name from at, the rest of the word zero.
inline uint64_t name_word(const char* name, std::size_t at, std::size_t length) {
  uint64_t word = 0;
  // Copying no more than length - at bytes keeps the read inside the name. The callers' loops keep
  // at below length, so the subtraction can't wrap.
  std::memcpy(&word, name + at, std::min<std::size_t>(8, length - at));
  return word;
}

// Names that differ only in ASCII case hash alike, so one table serves both kinds of search. The
// words are read in the machine's byte order, so the value suits a table in memory and not a
// stored format.
uint64_t folded_hash(const char* name, std::size_t length) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
  for (std::size_t at = 0; at < length; at += 8) {
    h = (h ^ folded_word(name_word(name, at, length))) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h *= 0xC4CEB9FE1A85EC53ull;
  // Multiplication carries upward only, while the table index is taken from the low bits; the
  // shift brings the high bits down to them.
  return h ^ (h >> 29);
}

// Takes one length for both names, so callers must compare the lengths first.
bool equal_folded(const char* a, const char* b, std::size_t length) {
  for (std::size_t at = 0; at < length; at += 8) {
    if (folded_word(name_word(a, at, length)) != folded_word(name_word(b, at, length))) return false;
  }
  return true;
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

// The table keeps this pointer as its context, so a File must stay at its address for as long as
// the table is in use.
File::File(quelm::application* app) : object(app), m_io(std::make_unique<io_table>(&File::stream_of, this)) {}

// Runs before the members are destroyed, which matters because zipClose still writes the end of
// the archive through the callbacks into m_current.
File::~File() {
  close();
  if (m_reader != nullptr) {
    unzCloseCurrentFile(m_reader);
    unzClose(m_reader);
    m_reader = nullptr;
  }
}

::file::file* File::stream_of(void* context) { return static_cast<File*>(context)->m_current.get(); }

// Builds the chain minizip works on: the source itself, one buffer over it, or a second buffer
// over the first. The inner buffer is kept in m_first_buffer so that close can flush it
// separately.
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
  // The open callback hands out m_current, so it has to be set before unz_open or zip_open, which
  // give null without it.
  m_current = m_stream;
}

bool File::open(::file::file* source, int buffering) {
  if (source == nullptr) return false;
  // Negative values count as 0 and those above 2 as 2. Each buffer holds 32768 bytes.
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
  // Writing uses both buffer layers with 262144 bytes each, eight times the size used for reading.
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

// Finishes a writer and leaves a reader open. With no writer, as on a second call, it does nothing
// and returns true.
bool File::close() {
  if (m_writer == nullptr) return true;
  bool ok = zipClose(m_writer, nullptr) == ZIP_OK;
  m_writer = nullptr;
  try {
    // The outer buffer goes first because its flush passes bytes to the inner one; in the reverse
    // order those bytes would remain in the inner buffer.
    if (m_stream.is_set()) m_stream->flush();
    if (m_first_buffer.is_set()) m_first_buffer->flush();
  } catch (...) {
    ok = false;
  }
  return ok;
}

void* File::unz_open() {
  if (m_current.is_null()) return nullptr;
  // The name is a filler: open_stream ignores it and answers the current stream.
  return unzOpen2_64("pad", &m_io->functions);
}

void* File::zip_open() {
  if (m_current.is_null()) return nullptr;
  return zipOpen2_64("pad", APPEND_STATUS_CREATE, nullptr, &m_io->functions);
}

void File::index_entry(directory_entry entry, std::size_t name_length) {
  m_directory.push_back(std::move(entry));
  // Tests the length in the record, not the length kept. A name of 300 bytes is kept as 259 and
  // stays in the directory, but gets no place in the name table.
  if (name_length < name_limit) m_findable.push_back(static_cast<uint32_t>(m_directory.size() - 1));
}

// Packs names into blocks that don't move when more are added, so the returned views stay valid
// until build_index clears m_names. What is left of a block too small for the next name is given
// up.
std::string_view File::keep_name(const char* name, std::size_t length) {
  if (m_names_room < length + 1) {
    const std::size_t size = std::max<std::size_t>(65536, length + 1);
    m_names.emplace_back(new char[size]);
    m_names_end = m_names.back().get();
    m_names_room = size;
  }
  char* kept = m_names_end;
  std::memcpy(kept, name, length);
  // The zero lies outside the view's length but lets data() be used as a C string.
  kept[length] = '\0';
  m_names_end += length + 1;
  m_names_room -= length + 1;
  return {kept, length};
}

void File::build_name_table() {
  // The size is a power of two so that a mask can replace the remainder, and at least twice the
  // number of names, so empty slots remain to end a probe. 20 names give 64 slots.
  std::size_t size = 16;
  while (size < 2 * m_findable.size()) size *= 2;
  m_slots.assign(size, 0);
  // Entries that aren't findable keep 0 here, which bars them from the shortcut in find.
  m_first.assign(m_directory.size(), 0);
  m_next = 0;
  const std::size_t mask = size - 1;
  for (const uint32_t index : m_findable) {
    const std::string_view name = m_directory[index].name;
    // A name counts as the first of its kind until an earlier equal one turns up. Of "A.txt",
    // "a.txt", "A.txt", the second loses first_folded and the third loses both flags.
    uint8_t first = first_folded | first_exact;
    std::size_t slot = static_cast<std::size_t>(folded_hash(name.data(), name.size())) & mask;
    // Every earlier entry of the same folded name lies on this probe.
    for (; m_slots[slot] != 0; slot = (slot + 1) & mask) {
      const std::string_view other = m_directory[m_slots[slot] - 1].name;
      // The probe doesn't stop at a folded match, since an exact one may lie further along.
      if (other.size() != name.size() || !equal_folded(other.data(), name.data(), name.size())) continue;
      first &= static_cast<uint8_t>(~first_folded);
      if (other == name) first &= static_cast<uint8_t>(~first_exact);
    }
    // Slots hold the index plus one, because 0 marks an empty slot.
    m_slots[slot] = index + 1;
    m_first[index] = first;
  }
  m_findable.clear();
  m_findable.shrink_to_fit();
}

// Reads the directory without a minizip call per entry. On false it may leave some entries behind,
// which build_index discards before the slower walk.
bool File::read_directory_records() {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(m_reader, &global) != UNZ_OK || unzGoToFirstFile(m_reader) != UNZ_OK) return false;
  const ZPOS64_T first = unzGetOffset64(m_reader);
  const voidpf stream = m_current.get();
  zlib_filefunc64_def& io = m_io->functions;
  // Going through the callbacks, not the stream itself, keeps the read-ahead of io_table in step
  // with the position.
  if (io.zseek64_file(io.opaque, stream, first, ZLIB_FILEFUNC_SEEK_SET) != 0) return false;
  // The records are read in large blocks and taken apart here; whatever looks unusual (a zip64
  // field, data before the archive, a record that does not add up) is left to minizip's walk.
  // A window of the directory: bytes [at, filled) of block not taken apart yet. It slides (the
  // rest moved to the front) before each read, and widens only for a record longer than itself.
  std::unique_ptr<unsigned char[]> block;
  std::size_t capacity = 0;
  std::size_t filled = 0;
  std::size_t at = 0;
  ZPOS64_T offset = first;
  // The count is the archive's word: room for it only as far as a real directory could hold.
  m_directory.reserve(static_cast<std::size_t>(std::min<ZPOS64_T>(global.number_entry, 65536)));
  m_findable.reserve(m_directory.capacity());
  constexpr std::size_t piece = 65536;
  // Makes n bytes available from at, or answers false at the end of the stream. It may move or
  // replace the block, so pointers into it don't outlive a call.
  auto have = [&](std::size_t n) {
    while (filled - at < n) {
      if (at != 0) {
        std::memmove(block.get(), block.get() + at, filled - at);
        filled -= at;
        at = 0;
      }
      if (capacity < std::max(n, piece)) {
        // A record can reach 46 + 3 * 65535 = 196651 bytes, more than one piece. The capacity ends
        // up at least n, so the read below never asks for 0 bytes and a 0 really means the end.
        const std::size_t wider = std::max(capacity * 2, std::max(n, piece));
        std::unique_ptr<unsigned char[]> grown(new unsigned char[wider]);
        if (filled != 0) std::memcpy(grown.get(), block.get(), filled);
        block = std::move(grown);
        capacity = wider;
      }
      const uLong got = io.zread_file(io.opaque, stream, block.get() + filled, static_cast<uLong>(capacity - filled));
      if (got == 0) return false;
      filled += got;
    }
    return true;
  };
  // Fields are little-endian, and i counts from the start of the current record; have must already
  // cover the bytes.
  auto u16 = [&](std::size_t i) { return static_cast<uint32>(block[at + i] | (block[at + i + 1] << 8)); };
  auto u32 = [&](std::size_t i) { return u16(i) | (u16(i + 2) << 16); };
  for (ZPOS64_T number = 0; number < global.number_entry; ++number) {
    // 46 bytes is the fixed part of a directory record. It must be present before the three
    // variable lengths in it can be read.
    if (!have(46) || u32(0) != 0x02014b50u) return false;
    const uint32 compressed = u32(20), uncompressed = u32(24), local = u32(42);
    if (compressed == 0xFFFFFFFFu || uncompressed == 0xFFFFFFFFu || local == 0xFFFFFFFFu || u16(34) == 0xFFFFu)
      return false;
    const std::size_t name_length = u16(28);
    const std::size_t record = 46 + name_length + u16(30) + u16(32);
    if (!have(record)) return false;
    directory_entry entry;
    // Taken only after have(record), which may have moved the block.
    const char* name = reinterpret_cast<const char*>(block.get() + at + 46);
    // Kept as a 260-byte buffer would hold it, up to a zero byte.
    std::size_t kept = std::min(name_length, name_buffer - 1);
    if (const void* zero = std::memchr(name, 0, kept)) kept = static_cast<std::size_t>(static_cast<const char*>(zero) - name);
    entry.name = keep_name(name, kept);
    entry.position = {offset, number};
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.crc = u32(16);
    entry.dos_date = u32(12);
    entry.method = u16(10);
    entry.flag = u16(8);
    index_entry(std::move(entry), name_length);
    // at counts within the window and falls back to 0 when it slides, while offset counts within
    // the archive and is what entry positions store.
    at += record;
    offset += record;
  }
  // minizip must agree where the walk ended: its own record of the last entry.
  if (!m_directory.empty() && !go_to(m_directory.back().position)) return false;
  return true;
}

// Lets minizip step through the directory. An error ends the walk, and the entries gathered up to
// then stay.
void File::walk_directory() {
  // Names are kept as a 260-byte buffer holds them; only those minizip could find are indexed.
  char name[name_buffer];
  for (int step = unzGoToFirstFile(m_reader); step == UNZ_OK; step = unzGoToNextFile(m_reader)) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_reader, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    // minizip adds no closing zero when the name fills the space it was given, so one is put at
    // the name's end or in the last byte of the buffer.
    name[std::min<std::size_t>(info.size_filename, sizeof name - 1)] = '\0';
    unz64_file_pos at{};
    if (unzGetFilePos64(m_reader, &at) != UNZ_OK) break;
    directory_entry entry;
    static_cast<entry_info&>(entry) = entry_info_of(info);
    entry.name = keep_name(name, std::strlen(name));
    entry.position = {at.pos_in_zip_directory, at.num_of_file};
    index_entry(std::move(entry), info.size_filename);
  }
}

void File::build_index() {
  // Set before any work, so a build that finds no reader or no entries isn't repeated on the next
  // search.
  m_indexed = true;
  m_directory.clear();
  m_findable.clear();
  m_slots.clear();
  m_first.clear();
  m_next = 0;
  m_names.clear();
  m_names_room = 0;
  if (m_reader == nullptr) return;
  unz64_file_pos saved{};
  // Building moves minizip's current entry; the saved position is restored at the end so the
  // caller keeps its place.
  const bool restore = unzGetFilePos64(m_reader, &saved) == UNZ_OK;
  if (!read_directory_records()) {
    // The walk starts again at the first entry, so whatever the block reading gathered must go or
    // it would be listed twice.
    m_directory.clear();
    m_findable.clear();
    m_names.clear();
    m_names_room = 0;
    walk_directory();
  }
  build_name_table();
  if (restore) unzGoToFilePos64(m_reader, &saved);
}

const std::vector<File::directory_entry>& File::directory() {
  if (!m_indexed) build_index();
  return m_directory;
}

const File::directory_entry* File::find(const char* name, bool case_sensitive) {
  if (name == nullptr) return nullptr;
  return find(name, std::strlen(name), case_sensitive);
}

const File::directory_entry* File::find(const char* name, std::size_t length, bool case_sensitive) {
  if (name == nullptr || length >= name_limit) return nullptr;
  if (!m_indexed) build_index();
  if (m_slots.empty()) return nullptr;
  // Guesses that names are asked for in directory order and tries the entry after the last hit
  // without hashing. The flag makes the answer equal the probe's: with "a" then "A", a caseless
  // search for "A" must give the first, so the second isn't accepted here.
  if (m_next < m_directory.size() && (m_first[m_next] & (case_sensitive ? first_exact : first_folded)) != 0) {
    const directory_entry& entry = m_directory[m_next];
    if (entry.name.size() == length &&
        (case_sensitive ? std::memcmp(entry.name.data(), name, length) == 0 : equal_folded(entry.name.data(), name, length))) {
      ++m_next;
      return &entry;
    }
  }
  const std::size_t mask = m_slots.size() - 1;
  // Entries were inserted in directory order, so the first match on the probe is the earliest one
  // in the archive.
  for (std::size_t slot = static_cast<std::size_t>(folded_hash(name, length)) & mask; m_slots[slot] != 0;
       slot = (slot + 1) & mask) {
    const directory_entry& entry = m_directory[m_slots[slot] - 1];
    if (entry.name.size() != length) continue;
    if (case_sensitive ? std::memcmp(entry.name.data(), name, length) == 0 : equal_folded(entry.name.data(), name, length)) {
      // The slot value is the index plus one, which is just the entry to guess next.
      m_next = m_slots[slot];
      return &entry;
    }
  }
  return nullptr;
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

// Backslashes are turned into slashes before the search, which then respects case. Bytes go to the
// target as they are unpacked, so a false result may follow a partly written target.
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
  // minizip reports a checksum mismatch when the entry is closed, so this result counts even after
  // all reads succeeded.
  if (unzCloseCurrentFile(m_reader) != UNZ_OK) ok = false;
  return ok;
}

bool File::extract(::file::writer& target, const char16_t* name) {
  if (name == nullptr) return false;
  return extract(target, platform::utf8_of_utf16(name).c_str());
}

}  // namespace zip
