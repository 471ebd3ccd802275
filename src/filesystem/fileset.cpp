// Fileset packing and unpacking.
#include "filesystem/fileset.h"

#include <cstring>
#include <string>
#include <vector>

#include "filesystem/file_system.h"
#include "filesystem/listing.h"
#include "filesystem/md5.h"
#include "filesystem/path.h"
#include "object_model/exception/file_exception.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_files.h"
#include "platform/kernel/kernel_files.h"
#include "streams/file.h"
#include "streams/file_failure.h"

namespace file {

namespace {

// Packs many files into one and unpacks them again, checking each entry by its MD5 digest. After a
// version string, each entry is the marker 1, the digest, the name, the length and the bytes; the
// marker 2 ends the fileset. Reading must follow exactly the order of writing, since nothing else
// marks the fields. The helpers take an optional digest and feed it the bytes they move, so name,
// length and content are covered, while the marker and the stored digest are not. Content moves in
// pieces of at most piece_size, so a file need not fit in memory.
constexpr memsize piece_size = 0x100000;

[[noreturn]] void failed(quelm::application* app, const char* where) {
  throw_file_exception(app, exception::invalidFile, -1, where);
}

void write_bytes(file& out, md5* digest, const void* data, memsize size) {
  out.write(data, size);
  if (digest != nullptr) digest->update(data, size);
}

}  // namespace

void fileset::write_number(file& out, md5* digest, int64 value) {
  // 300 becomes "300n". read_number accepts no sign, so the value must not be negative.
  const std::string text = std::to_string(value) + "n";
  write_bytes(out, digest, text.data(), text.size());
}

int64 fileset::read_number(file& in, md5* digest) {
  uint64 value = 0;
  int digits = 0;
  for (;;) {
    char c = 0;
    if (in.read(&c, 1) != 1) failed(in.get_app(), "fileset: number cut short");
    // The closing 'n' is hashed as well, as write_number does; otherwise the digests would differ.
    if (digest != nullptr) digest->update(&c, 1);
    if (c == 'n' && digits > 0) return static_cast<int64>(value);
    // At most 18 digits pass, and 999999999999999999 is below 2^63, so neither the sum nor the
    // cast can overflow. A lone 'n' is refused here too.
    if (c < '0' || c > '9' || digits >= 18) failed(in.get_app(), "fileset: bad number");
    value = value * 10 + static_cast<uint64>(c - '0');
    ++digits;
  }
}

void fileset::write_string(file& out, md5* digest, const string& text) {
  write_number(out, digest, text.get_length());
  write_bytes(out, digest, text.c_str(), static_cast<memsize>(text.get_length()));
}

string fileset::read_string(file& in, md5* digest) {
  const int64 length = read_number(in, digest);
  const filesize left = in.get_remaining_size();
  // The length is checked before the buffer is requested, so a damaged one cannot ask for more
  // memory than the file could fill. A negative remaining size skips that comparison, and the read
  // loop then finds the shortage.
  if (length > 0x7FFFFFFE || (left >= 0 && length > left)) failed(in.get_app(), "fileset: string longer than the file");
  string text;
  char* into = text.get_buffer(static_cast<strsize>(length));
  memsize got = 0;
  while (got < static_cast<memsize>(length)) {
    const memsize n = in.read(into + got, static_cast<memsize>(length) - got);
    if (n == 0) break;
    got += n;
  }
  text.release_buffer(static_cast<strsize>(got));
  if (got != static_cast<memsize>(length)) failed(in.get_app(), "fileset: string cut short");
  // The digest takes all the stored bytes, before the text is cut at its first zero byte: three
  // bytes 'a', zero, 'b' are hashed in full, but "a" is returned.
  if (digest != nullptr) digest->update(text.c_str(), static_cast<std::size_t>(length));
  const strsize zero = static_cast<strsize>(std::strlen(text.c_str()));
  if (zero < text.get_length()) text.truncate(zero);
  return text;
}

void fileset::pack(const path& fileset_path, const array<path>& paths) {
  smart_pointer<file> out = m_files.get_file(fileset_path, open_write | open_create | open_binary, m_app);
  if (out.is_null()) failed(m_app, fileset_path.c_str());
  write_string(*out, nullptr, string("fileset v1"));
  std::vector<char> buffer(piece_size);
  // 32 characters, the length of an MD5 digest in hex. The real digest is written over this text,
  // so both must take the same 35 bytes: "32n" and the characters.
  string digest_text("01234567012345670123456701234567");
  for (int i = 0; i < paths.get_size(); ++i) {
    const path& p = paths.element_at(i);
    if (!p.str().ends_with_ci(".zip") && ::dir::is_folder(p)) continue;
    smart_pointer<file> in = m_files.get_file(p, open_read | open_binary | open_share_read, m_app);
    if (in.is_null()) failed(m_app, p.c_str());
    write_number(*out, nullptr, 1);
    const filesize digest_at = out->get_position();
    write_string(*out, nullptr, digest_text);
    md5 digest;
    write_string(*out, &digest, p.relative().str());
    // The full 64-bit length: files of 2 GiB and more keep their size.
    write_number(*out, &digest, in->get_length());
    for (;;) {
      const memsize got = in->read(buffer.data(), buffer.size());
      if (got == 0) break;
      write_bytes(*out, &digest, buffer.data(), got);
    }
    // The digest is known only after the last byte, so the output must allow seeking back. Without
    // the return to the end, the next marker would overwrite this entry's name.
    out->seek(digest_at, seek_begin);
    digest_text = string(digest.hex_digest().c_str());
    write_string(*out, nullptr, digest_text);
    out->seek_to_end();
  }
  write_number(*out, nullptr, 2);
  out->close();
}

namespace {

// Whether a folder on the way from base to base / name is a symbolic link.
bool leads_through_a_link(const path& base, const string& name) {
  string prefix;
  // Each separator tests the folders before it: "a/b/c.txt" tests "a" and "a/b", but not the last
  // name.
  for (strsize i = 0; i < name.get_length(); ++i) {
    if (name[i] == '/' || name[i] == '\\') {
      if (prefix.has_char() && platform::is_link((base / prefix).c_str())) return true;
    }
    prefix.append_char(name[i] == '\\' ? '/' : name[i]);
  }
  return false;
}

}  // namespace

void fileset::unpack(const path& folder, const path& fileset_path) {
  smart_pointer<file> in = m_files.get_file(fileset_path, open_read | open_binary | open_share_read, m_app);
  if (in.is_null()) failed(m_app, fileset_path.c_str());
  if (read_string(*in, nullptr) != "fileset v1") return;
  const path base(folder.str(), e_path_file);
  std::vector<char> buffer(piece_size);
  // Any number but 2 starts an entry. A fileset cut off before its end marker makes read_number
  // throw, so it does not pass for complete.
  for (int64 marker = read_number(*in, nullptr); marker != 2; marker = read_number(*in, nullptr)) {
    const string expected = read_string(*in, nullptr);
    md5 digest;
    const string name = read_string(*in, &digest);
    // A name is only a relative name: no root, no way above the folder, no archive or URL form.
    if (!is_relative_below(name)) failed(m_app, name.c_str());
    const path target = base / name;
    // Beside its target, so the final rename stays within one folder and needs no copy between
    // volumes.
    const path temporary = target + ".unpacking";
    // A link already standing below the folder would carry the bytes outside it.
    if (leads_through_a_link(base, name) || platform::is_link(temporary.c_str())) failed(m_app, name.c_str());
    ::dir::create_folders(target.folder());
    smart_pointer<file> out = m_files.get_file(temporary, open_write | open_create | open_binary, m_app);
    if (out.is_null()) failed(m_app, temporary.c_str());
    int64 left = read_number(*in, &digest);
    const filesize available = in->get_remaining_size();
    bool ok = available < 0 || left <= available;
    while (ok && left > 0) {
      // Never asks for more than the entry has left, as the next marker follows directly: 0x100001
      // bytes are read as 0x100000 and then 1.
      const memsize want = left < static_cast<int64>(piece_size) ? static_cast<memsize>(left) : piece_size;
      const memsize got = in->read(buffer.data(), want);
      if (got == 0) break;
      write_bytes(*out, &digest, buffer.data(), got);
      left -= static_cast<int64>(got);
    }
    // Must come before the delete or the rename, which Windows can refuse while the file is open.
    out->close();
    // A changed name or length fails here as well, since the digest covers both. Entries unpacked
    // earlier stay in place.
    if (!ok || left != 0 || digest.hex_digest() != expected.c_str()) {
      DeleteFileA(temporary.c_str());
      failed(m_app, target.c_str());
    }
    // Until this step an older file at the target keeps its content.
    if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      DeleteFileA(temporary.c_str());
      failed(m_app, target.c_str());
    }
  }
}

}  // namespace file
