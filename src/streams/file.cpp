// The general file: the defaults every concrete file starts from.
#include "streams/file.h"

#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "object_model/memory/memory.h"
#include "streams/istream.h"
#include "streams/ostream.h"

namespace file {

// Supplies the neutral answers a file gives until a concrete class overrides them, and builds
// byte, line and whole-text reading on the virtual read and seek. Seeking, length and locking do
// nothing here, so a derived class that provides read and seek gets full_read, the peeks,
// read_line and read_to_end from this code. The state kept here is the path and the option bits;
// names are cut from the path on each request. The reading loops take a read of 0 bytes as the
// end.
file::file() = default;

// object is a virtual base, so this initializer counts only when file itself is the most derived
// class; a derived class has to pass app to object in its own constructor.
file::file(quelm::application* app) : object(app) {}

file::file(const file& source) : object(source), m_path(source.m_path), m_options(source.m_options) {}

file& file::operator=(const file& source) {
  if (&source != this) {
    object::operator=(source);
    m_path = source.m_path;
    m_options = source.m_options;
  }
  return *this;
}

file::~file() = default;

filesize file::seek(filesize, e_seek) { return 0; }

filesize file::tell() { return get_position(); }

bool file::get_status(file_status&) { return false; }

string file::get_file_name() {
  const strsize slash = m_path.find_last_of("/\\");
  // With no separator the search gives a negative index and the whole path is the name; "/a/b.txt"
  // finds index 2 and gives "b.txt".
  return slash < 0 ? m_path : m_path.mid(slash + 1);
}

string file::get_file_title() {
  string title = get_file_name();
  const strsize dot = title.find('.');
  // The first dot cuts, so "data.tar.gz" gives "data" and ".profile" gives an empty title.
  return dot < 0 ? title : title.left(dot);
}

string file::get_file_path() { return m_path; }

void file::set_file_path(const char*) {}

result_pointer file::open(const string&, open_flags) { return result_pointer(0); }

file* file::duplicate() { return nullptr; }

void file::set_length(filesize) {}

filesize file::get_length() { return 0; }

void file::lock_range(filesize, filesize) {}

void file::unlock_range(filesize, filesize) {}

void file::abort() {}

bool file::read_char(char* byte_out) { return read(byte_out, 1) == 1; }

bool file::read_uchar(unsigned char* byte_out) { return read(byte_out, 1) == 1; }

bool file::full_read(void* data, memsize count) {
  memsize done = 0;
  while (done < count) {
    // A read may deliver fewer bytes than asked, so the rest is requested behind what has arrived.
    // On false the bytes read so far stay in data and the position has moved past them.
    const memsize got = read(static_cast<byte*>(data) + done, count - done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

void file::write_from_hex(const char* text, int length) {
  memory bytes(get_app());
  if (!bytes.from_hex(text, length)) return;
  if (bytes.get_size() != 0) write(bytes.get_data(), bytes.get_size());
}

void file::write_string(const string& text) {
  if (text.get_length() > 0) write(text.c_str(), static_cast<memsize>(text.get_length()));
}

string file::name() { return get_file_name(); }

bool file::is_opened() { return false; }

bool file::is_valid() { return is_opened(); }

filesize file::reserved_query(uint32, uint32, uint32, uint32, uint32) { return 0; }

bool file::peek_char(char* byte_out) {
  if (read(byte_out, 1) != 1) return false;
  // The peek is a real read followed by one step back, so it needs a file whose seek moves; after
  // a failed read there is nothing to step back over.
  seek(-1, seek_current);
  return true;
}

bool file::peek_uchar(unsigned char* byte_out) {
  if (read(byte_out, 1) != 1) return false;
  seek(-1, seek_current);
  return true;
}

// Bytes are 0 to 255 and -1 is the end only: a 0xFF byte in the data is not the end.
int file::peek_byte() {
  unsigned char c = 0;
  if (!peek_uchar(&c)) return -1;
  return c;
}

int file::get_byte() {
  unsigned char c = 0;
  if (read(&c, 1) != 1) return -1;
  return c;
}

namespace {

// The line readers take bytes 0 to 255 and -1 for the end, so a 0xFF byte in the data does not
// end the text the way get_byte's signed answer would.
int next_byte(file& f) {
  unsigned char c = 0;
  return f.read(&c, 1) == 1 ? c : -1;
}

// After a line end: its partner stays consumed, anything else is given back.
void finish_line_end(file& f, int end) {
  // After "a\r\n" the '\n' is the partner and is swallowed. After "a\n\n" the second '\n' is no
  // partner and goes back, so the next call reports an empty line.
  const int next = next_byte(f);
  if (next < 0) return;
  const int partner = end == '\n' ? '\r' : '\n';
  if (next != partner) f.seek(-1, seek_current);
}

}  // namespace

bool file::read_line(memory& line) {
  m_options &= ~option_line_flag;
  if (!line.allocate(0)) throw memory_exception(get_app());
  int c = next_byte(*this);
  if (c < 0) return false;
  uint32 index = 0;
  while (c >= 0 && c != '\n' && c != '\r') {
    // Room grows 1024 bytes at a time: a 1500-byte line allocates at index 0 and again at index
    // 1024, and the allocation after the loop cuts the block to 1501 bytes, terminator included.
    if (index >= line.get_size() && !line.allocate(line.get_size() + 1024)) throw memory_exception(get_app());
    line.get_data()[index++] = static_cast<byte>(c);
    c = next_byte(*this);
  }
  if (!line.allocate(index + 1)) throw memory_exception(get_app());
  line.get_data()[index] = 0;
  // A negative c means the data ended without a line end; that last line still counts, and there
  // is no partner to look for.
  if (c >= 0) finish_line_end(*this, c);
  return true;
}

bool file::read_line(string& line) {
  line.clear();
  int c = next_byte(*this);
  if (c < 0) return false;
  while (c >= 0 && c != '\n' && c != '\r') {
    line.append_char(static_cast<char>(c));
    c = next_byte(*this);
  }
  if (c >= 0) finish_line_end(*this, c);
  return true;
}

bool file::read_to_end(string& text) {
  text.clear();
  // Whole pieces, not byte by byte through get_byte: the same bytes, 0xFF included.
  char piece[4096];
  bool any = false;
  for (;;) {
    const memsize got = read(piece, sizeof piece);
    // Only a read of 0 ends the loop; a short piece does not, since more may follow.
    if (got == 0) break;
    any = true;
    text.append(piece, static_cast<strsize>(got));
  }
  return any;
}

filesize file::get_remaining_size() { return -1; }

void file::read_from(istream& stream) {
  if (stream.get_file() != nullptr) transfer_from(*stream.get_file(), 0x4000);
  seek_from_begin(0);
}

void file::write_to(ostream& stream) {
  seek_from_begin(0);
  if (stream.get_file() != nullptr) stream.get_file()->transfer_from(*this, 0x100000);
}

}  // namespace file
