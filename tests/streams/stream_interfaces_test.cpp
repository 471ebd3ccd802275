// The interfaces' defaults: positioning through seek alone, the general file's answers, the
// input stream's lines and ranges, the generic hand-over into memory, and how closing flushes.
#include "object_model/exception/exception.h"
#include "object_model/exception/result.h"
#include "object_model/memory/memory.h"
#include "streams/byte_stream.h"
#include "streams/composite.h"
#include "streams/ostream2.h"
#include "tests/streams/stream_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Positions itself by seek alone.
class seek_only : public file::seekable {
public:
  // The end is fixed at 100 and nothing is clamped, so a seek of 0 from the end gives 100 whatever
  // was sought before.
  filesize seek(filesize offset, file::e_seek origin) override {
    if (origin == file::seek_begin) at = offset;
    if (origin == file::seek_current) at += offset;
    if (origin == file::seek_end) at = 100 + offset;
    return at;
  }
  filesize at = 0;
};

// Reads a text piece by piece and lives nowhere in memory; counts flushes.
class text_source : public file::file {
public:
  // m_path belongs to the base class, so it can't go in the initializer list and is set in the
  // body.
  explicit text_source(const char* text, const char* path = "") : m_text(text) { m_path = path; }
  memsize read(void* data, memsize count) override {
    // Hands out at most three bytes a call, so a caller must loop: "12345678" comes as 3, 3 and 2
    // bytes, then 0 for the end. m_at never passes the text's size, so the subtraction can't wrap.
    const memsize n = std::min<memsize>(count, std::min<memsize>(3, static_cast<memsize>(m_text.size() - m_at)));
    std::memcpy(data, m_text.data() + m_at, n);
    m_at += n;
    return n;
  }
  // Only the count is kept and the bytes are dropped, so a test can check how much arrived but not
  // what.
  void write(const void*, memsize count) override { written += count; }
  void flush() override { ++flushes; }
  std::string m_text;
  std::size_t m_at = 0;
  memsize written = 0;
  int flushes = 0;
};

TEST(stream_interfaces, a_class_that_overrides_only_seek_answers_every_shortcut) {
  seek_only s;
  EXPECT_EQ(s.seek_to_end(), 100);
  EXPECT_EQ(s.get_position(), 100);
  EXPECT_EQ(s.seek_from_begin(7), 7);
  EXPECT_EQ(s.seek_to_begin(), 0);
  // With no seek of its own the shortcut has nothing to rest on, and the base's refusal comes
  // through as an exception.
  file::seekable bare;
  EXPECT_THROW(bare.seek_to_begin(), interface_only_exception);
}

TEST(stream_interfaces, the_general_files_defaults) {
  text_source f("", "/data/archive.tar.gz");
  EXPECT_EQ(f.get_file_name(), "archive.tar.gz");
  // The title ends at the first dot, not the last: "archive", not "archive.tar".
  EXPECT_EQ(f.get_file_title(), "archive");
  EXPECT_EQ(f.name(), "archive.tar.gz");
  EXPECT_EQ(f.get_file_path(), "/data/archive.tar.gz");
  file::file plain;
  // Unlike the bare seekable above, a general file answers a seek with 0 and does not throw.
  EXPECT_EQ(plain.seek(5, file::seek_begin), 0);
  EXPECT_FALSE(plain.is_opened());
  EXPECT_FALSE(plain.is_valid());
  EXPECT_TRUE(plain.open("/x", file::open_read).failed());
  EXPECT_EQ(plain.duplicate(), nullptr);
  EXPECT_EQ(plain.get_length(), 0);
  EXPECT_EQ(plain.reserved_query(1, 2, 3, 4, 5), 0);
  // The remaining size is -1 even though the length is 0, so the two answers can't be derived from
  // each other.
  EXPECT_EQ(plain.get_remaining_size(), -1);
  char c = 0;
  EXPECT_THROW(plain.read(&c, 1), interface_only_exception);
  EXPECT_THROW(plain.write(&c, 1), interface_only_exception);
}

TEST(stream_interfaces, get_line_consumes_a_line_end_with_its_partner_only) {
  const struct {
    const char* text;
    const char* line;
    filesize after;
  } cases[] = {{"\r\n", "", 2}, {"\n\n", "", 1}, {"ab\n\rc", "ab", 4}, {"ab\r\rc", "ab", 3}, {"abc", "abc", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    memory_file f(nullptr, c.text, static_cast<memsize>(std::strlen(c.text)));
    file::istream in(&f);
    char buffer[8] = {};
    const memsize n = in.get_line(buffer, sizeof buffer);
    // The returned count leaves out the line end even though the position has moved past it.
    EXPECT_EQ(std::string(buffer, n), c.line);
    EXPECT_EQ(f.get_position(), c.after);
  }
  memory_file f(nullptr, "abcdef", 6);
  file::istream in(&f);
  char buffer[4] = {};
  EXPECT_EQ(in.get_line(buffer, 4), 4u);  // the capacity ends it; nothing terminates it
}

TEST(stream_interfaces, read_range_stops_at_the_end_of_the_data) {
  memory_file f(nullptr, "0123456789", 10);
  f.seek(4, file::seek_begin);
  file::istream in(&f);
  memory out;
  // A start of -1 means the current position, here 4, and an end of -1 means the end of the data.
  in.read_range(out, -1, -1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_data()), out.get_size()), "456789");
  // The end is exclusive, so 2 to 5 gives three bytes; they replace what the memory held from the
  // call before.
  in.read_range(out, 2, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_data()), out.get_size()), "234");
  // An end past the data is cut back to it, leaving bytes 8 and 9.
  in.read_range(out, 8, 1000);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_data()), out.get_size()), "89");
}

TEST(stream_interfaces, the_generic_hand_over_inserts_into_a_memory_file) {
  text_source source("XYZWV");
  memory_file target(nullptr, "abcdef", 6);
  target.seek(2, file::seek_begin);
  // The five bytes go in at position 2 and push "cdef" along instead of overwriting it; the target
  // ends up just behind them, at 2 + 5 = 7.
  EXPECT_EQ(source.transfer_to(target, 0), 5u);
  EXPECT_EQ(text_of(target), "abXYZWVcdef");
  EXPECT_EQ(target.get_position(), 7);
}

TEST(stream_interfaces, a_file_copies_from_and_into_a_streams_file) {
  text_source source("12345678");
  file::istream in(&source);
  memory_file f;
  f.read_from(in);
  EXPECT_EQ(text_of(f), "12345678");
  EXPECT_EQ(f.get_position(), 0);
  text_source sink("");
  file::ostream out(&sink);
  // Standing at 5 must not matter: the copy out takes all 8 bytes, not the 3 that remain.
  f.seek(5, file::seek_begin);
  f.write_to(out);
  EXPECT_EQ(sink.written, 8u);
}

TEST(stream_interfaces, closing_flushes_before_or_after_letting_the_file_go) {
  text_source f("");
  {
    file::byte_ostream out(&f);
    out.close();  // flushes, then lets go
    EXPECT_EQ(f.flushes, 1);
    EXPECT_TRUE(out.is_null());
  }
  {
    file::byte_stream both(&f);
    both.close();  // lets go first, so its flush finds no file
    // The count carries over from the block above, so 1 here means this close added none.
    EXPECT_EQ(f.flushes, 1);
    EXPECT_TRUE(both.is_null());
  }
  // Neither stream still holds a reference; a count above 1 would mean that a close had leaked
  // one.
  EXPECT_EQ(f.get_ref_count(), 1);
}

TEST(stream_interfaces, a_stream_without_a_file_fails_instead_of_pretending) {
  file::byte_stream s;
  EXPECT_EQ(s.seek(0, file::seek_begin), -1);
  EXPECT_TRUE(s.fail());
  file::byte_istream in;
  int32 value = 4;
  in.read(value);
  // A failed read leaves the caller's variable as it was and reports through fail(), whereas
  // asking for the position throws.
  EXPECT_EQ(value, 4);
  EXPECT_TRUE(in.fail());
  EXPECT_THROW(in.get_position(), interface_only_exception);
}

// Takes a few bytes, then the disk is full.
class full_disk : public file::file {
public:
  void write(const void*, memsize count) override {
    // The check comes before the count, so a refused piece adds nothing and taken never exceeds
    // room. Pieces of three bytes would give 3, 6 and 9, and the fourth would throw with taken
    // still at 9.
    if (taken + count > room) throw io_exception(nullptr, "full_disk::write");
    taken += count;
  }
  memsize room = 10;
  memsize taken = 0;
};

// A writer that is no file: an output stream made from it has nothing to write into.
class bare_writer : public file::writer {};

TEST(stream_interfaces, a_copy_whose_write_fails_ends_with_that_failure) {
  // The source lives nowhere in memory, so the copy goes piece by piece.
  text_source source("0123456789abcdefghij");
  full_disk target;
  EXPECT_THROW(target.transfer_from(source, 4), io_exception);
  EXPECT_LE(target.taken, target.room);
  text_source short_source("0123");
  // Gives back the whole room; otherwise what the failed copy left behind would count against the
  // short one.
  target.taken = 0;
  EXPECT_NO_THROW(target.transfer_from(short_source, 4));
}

TEST(stream_interfaces, an_output_stream_made_from_a_writer_writes_into_it_when_it_is_a_file) {
  memory_file f;
  {
    file::ostream2 out(&f);
    EXPECT_EQ(out.get_file(), &f);
    out.write("abc", 3);
  }
  // Read only after the stream is destroyed, so the text must outlast it.
  EXPECT_EQ(text_of(f), "abc");
  bare_writer bare;
  file::ostream2 none(&bare);
  EXPECT_EQ(none.get_file(), nullptr);
}

TEST(stream_interfaces, a_composite_answers_for_the_file_it_holds) {
  smart_pointer<memory_file> inner(adopt_new(new memory_file(nullptr, "hello world", 11)));
  file::composite outer(inner.get());
  EXPECT_EQ(outer.get_length(), 11);
  outer.seek(6, file::seek_begin);
  // Zeroed and one byte longer than the read, so that the word is terminated for the string
  // comparison.
  char word[6] = {};
  EXPECT_EQ(outer.read(word, 5), 5u);
  EXPECT_STREQ(word, "world");
  // Seeking and reading through the composite move the held file itself: 6 + 5 = 11.
  EXPECT_EQ(inner->get_position(), 11);
  outer.seek(0, file::seek_begin);
  // Overwrites in place, unlike the hand-over into a memory file, which inserts.
  outer.write("HELLO", 5);
  EXPECT_EQ(text_of(*inner), "HELLO world");
  EXPECT_EQ(outer.get_memory_data(), inner->get_data());
  // The result counts from the current position 5, where " world" begins, so it is 1 and not the
  // absolute 6.
  EXPECT_EQ(outer.find("wor", 3, nullptr), 1);  // from where it stands, after "HELLO"
  // A whole stream copied in through a composite lands in the held file.
  smart_pointer<memory_file> fresh(adopt_new(new memory_file(nullptr)));
  file::composite over_fresh(fresh.get());
  text_source source("12345678");
  file::istream in(&source);
  over_fresh.read_from(in);
  EXPECT_EQ(text_of(*fresh), "12345678");
  EXPECT_EQ(over_fresh.get_position(), 0);
  // Without a file it says so instead of pretending.
  file::composite empty;
  EXPECT_EQ(empty.get_length(), 0);
  EXPECT_FALSE(empty.is_opened());
  // Queries on an empty composite give plain answers, but moving data throws io_exception, not the
  // interface_only_exception of a general file.
  EXPECT_THROW(empty.read(word, 1), io_exception);
  EXPECT_THROW(empty.write("x", 1), io_exception);
}

}  // namespace
