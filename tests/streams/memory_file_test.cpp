// The in-memory file: positions and seeks (no 32-bit wrap), growth, sizes, front removal,
// hexadecimal text, sharing and copies, hand-over to writers, lines, search and the lock.
#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/memory.h"
#include "streams/memory_file.h"
#include "tests/streams/stream_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

namespace {

// The write starts at the file's current position, so the bytes form the whole contents only in an
// empty file at position 0. The seek comes last because writing moves the position.
void fill(memory_file& f, const std::string& bytes, filesize position) {
  f.write(bytes.data(), static_cast<memsize>(bytes.size()));
  f.seek(position, file::seek_begin);
}

// A writer that keeps what it is given and lives nowhere in memory.
class collecting_writer : public file::writer {
public:
  // Each call adds to what is already there, so the bytes of several transfers pile up in order.
  void write(const void* data, memsize count) override { bytes.append(static_cast<const char*>(data), count); }
  std::string bytes;
};

// Before the first write there is no memory at all, and get_data gives null. Reading still works
// and gets nothing; get_byte says so with -1, a value that no byte from 0 to 255 can have.
TEST(memory_file, a_fresh_file_is_empty_and_valid) {
  memory_file f;
  char c = 0;
  EXPECT_EQ(f.get_size(), 0u);
  EXPECT_EQ(f.get_data(), nullptr);
  EXPECT_EQ(f.read(&c, 1), 0u);
  EXPECT_EQ(f.get_position(), 0);
  EXPECT_TRUE(f.is_valid());
  EXPECT_EQ(f.get_byte(), -1);
  string line;
  EXPECT_FALSE(f.read_line(line));
  EXPECT_TRUE(line.is_empty());
}

// The origin is a plain int so that a row can hold a value outside file::e_seek. Result and
// position are separate because they part when a seek is refused: 0xFFFFFFFF is returned while the
// position stays at 5.
struct seek_case {
  const char* name;
  memsize size;
  filesize start;
  filesize offset;
  int origin;
  filesize result;
  filesize position;
};

TEST(memory_file, seeks_as_a_table) {
  // From the end the target is size plus offset: 10 - 4 = 6, and 10 - 20 stops at 0. From the
  // current position it is 5 + 100 = 105.
  const seek_case cases[] = {
      {"end puts the position at the size", 10, 3, 0, file::seek_end, 10, 10},
      {"a negative end offset counts back", 10, 3, -4, file::seek_end, 6, 6},
      {"a positive end offset lies beyond the end", 10, 3, 4, file::seek_end, 14, 14},
      {"back beyond the start stops at 0", 10, 3, -20, file::seek_end, 0, 0},
      {"back before the start stops at 0", 10, 5, -20, file::seek_current, 0, 0},
      {"forward has no upper bound", 10, 5, 100, file::seek_current, 105, 105},
      {"an unknown origin changes nothing", 10, 5, 5, 7, 0xFFFFFFFF, 5},
      {"a negative start offset is the start", 10, 5, -3, file::seek_begin, 0, 0},
      {"a start offset above 32 bits does not wrap", 10, 5, (filesize(1) << 32) + 5, file::seek_begin,
       (filesize(1) << 32) + 5, (filesize(1) << 32) + 5},
  };
  for (const seek_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file f;
    fill(f, std::string(c.size, 'x'), c.start);
    EXPECT_EQ(f.seek(c.offset, static_cast<file::e_seek>(c.origin)), c.result);
    EXPECT_EQ(f.get_position(), c.position);
    // Moving beyond the end does not enlarge the file; only a later write or a new length does.
    EXPECT_EQ(f.get_size(), c.size);
  }
}

TEST(memory_file, the_shortcut_seeks_all_end_in_seek) {
  memory_file f;
  fill(f, "abcdef", 2);
  EXPECT_EQ(f.seek_to_end(), 6);
  EXPECT_EQ(f.seek_to_begin(), 0);
  EXPECT_EQ(f.seek_from_begin(4), 4);
  EXPECT_EQ(f.tell(), 4);
}

TEST(memory_file, writes_overwrite_inside_and_extend_past_the_end) {
  memory_file f;
  f.seek(10, file::seek_begin);
  // Writing three bytes at 10 into an empty file gives the size 10 + 3 = 13.
  f.write("abc", 3);
  EXPECT_EQ(f.get_size(), 13u);
  EXPECT_EQ(f.get_position(), 13);
  f.seek(11, file::seek_begin);
  // From 11 on, "XY" replaces "bc" and "ZW" goes past the old end: 11 + 4 = 15.
  f.write("XYZW", 4);
  EXPECT_EQ(f.get_size(), 15u);
  EXPECT_EQ(text_of(f).substr(10), "aXYZW");
  f.write("", 0);
  EXPECT_EQ(f.get_size(), 15u);
}


// Bytes that once lay beyond a shortened end must not come back in the gap of a later write
// past the end or in a longer length: the new bytes read as zeros.
TEST(memory_file, a_write_past_the_end_leaves_zeros_in_the_gap) {
  memory_file f;
  f.write("secretsecret", 12);
  f.set_length(2);
  f.seek(10, file::seek_begin);
  // The length was cut to 2, so offsets 2 to 9 are the gap: eight zeros between "se" and the "c"
  // at 10. The expected string is given its length, since it would otherwise end at the first
  // zero.
  f.write("c", 1);
  ASSERT_EQ(f.get_size(), 11u);
  EXPECT_EQ(text_of(f), std::string("se\0\0\0\0\0\0\0\0c", 11));

  memory_file hex;
  hex.write("secretsecret", 12);
  hex.set_length(1);
  hex.seek(4, file::seek_begin);
  // Hexadecimal writing has to clear its gap as well: "41" is the byte 'A' at offset 4, with zeros
  // at 1 to 3.
  hex.write_from_hex("41", 2);
  EXPECT_EQ(text_of(hex), std::string("s\0\0\0A", 5));

  memory_file grown;
  grown.write("secret", 6);
  grown.set_length(1);
  grown.set_length(4);
  EXPECT_EQ(text_of(grown), std::string("s\0\0\0", 4));
}
TEST(memory_file, reads_take_what_is_there_and_nothing_beyond) {
  memory_file f(nullptr, "0123456789", 10);
  char buffer[16] = {};
  // Near the end a read is shortened: from 7, eight asked for give three. At the end or beyond it
  // gives nothing and leaves the position alone, so 50 stays 50.
  const struct {
    filesize position;
    memsize ask;
    memsize got;
    const char* bytes;
  } cases[] = {{0, 1, 1, "0"}, {1, 2, 2, "12"}, {2, 4, 4, "2345"}, {1, 8, 8, "12345678"},
               {7, 8, 3, "789"}, {10, 4, 0, ""}, {50, 4, 0, ""}, {3, 0, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    f.seek(c.position, file::seek_begin);
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(f.read(buffer, c.ask), c.got);
    EXPECT_EQ(std::string(buffer, c.got), c.bytes);
    EXPECT_EQ(f.get_position(), c.got == 0 ? c.position : c.position + c.got);
  }
}

TEST(memory_file, a_write_that_would_end_beyond_4_gib_throws_and_changes_nothing) {
  memory_file f(nullptr, "abc", 3);
  // The write would end at 0xFFFFFFF0 + 20 = 0x100000004. Kept to 32 bits that is 4, which would
  // look like a small file, so the check must come before anything is changed.
  f.seek(0xFFFFFFF0, file::seek_begin);
  EXPECT_THROW(f.write("0123456789abcdefghij", 20), memory_exception);
  EXPECT_EQ(f.get_position(), 0xFFFFFFF0);
  EXPECT_EQ(text_of(f), "abc");
  // Here the start itself is too large. The low 32 bits of 2^33 are 0, so a shortened position
  // would overwrite the "a" of "abc".
  f.seek(filesize(1) << 33, file::seek_begin);
  EXPECT_THROW(f.write("a", 1), memory_exception);
  EXPECT_EQ(f.get_size(), 3u);
}

TEST(memory_file, sizes_and_lengths) {
  memory_file f;
  fill(f, "abcdefghijkl", 10);
  // Shrinking pulls a position beyond the new end back to it, here from 10 to 4.
  EXPECT_TRUE(f.set_size(4));
  EXPECT_EQ(f.get_position(), 4);
  EXPECT_EQ(f.get_length(), 4);
  // The argument is a change, not a size: 4 + 3 = 7, then 7 - 7 = 0. A change that would go below
  // zero returns false.
  EXPECT_TRUE(f.grow_memory_size(3));
  EXPECT_EQ(f.get_size(), 7u);
  EXPECT_TRUE(f.grow_memory_size(-7));
  EXPECT_EQ(f.get_size(), 0u);
  EXPECT_FALSE(f.grow_memory_size(-1));
  f.set_length(6);
  EXPECT_EQ(f.get_size(), 6u);
  // A length does not lose its high half: 2^32 is not 0.
  EXPECT_THROW(f.set_length(filesize(1) << 32), memory_exception);
  EXPECT_THROW(f.set_length(-1), invalid_argument_exception);
  EXPECT_EQ(f.get_size(), 6u);
  f.truncate();
  EXPECT_EQ(f.get_size(), 0u);
  EXPECT_EQ(f.get_position(), 0);
  fill(f, "abc", 3);
  // Unlike truncate above, which also sets the position to 0, clear_memory leaves it at 3 in a
  // file that is now empty.
  f.clear_memory();
  EXPECT_EQ(f.get_size(), 0u);
  EXPECT_EQ(f.get_position(), 3);
}

TEST(memory_file, consume_front_as_a_table) {
  // The position moves back with the bytes that remain: 5 - 3 = 2, while 1 - 3 stops at 0. No more
  // is taken than there is, so 100 asked for gives 6, and a null buffer drops the bytes without
  // copying them.
  const struct {
    filesize position;
    memsize n;
    bool with_buffer;
    memsize taken;
    const char* left;
    filesize new_position;
  } cases[] = {{5, 3, false, 3, "def", 2}, {1, 3, true, 3, "def", 0}, {2, 100, true, 6, "", 0}, {6, 0, true, 0, "abcdef", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    memory_file f;
    fill(f, "abcdef", c.position);
    char buffer[8] = {};
    EXPECT_EQ(f.consume_front(c.with_buffer ? buffer : nullptr, c.n), c.taken);
    EXPECT_EQ(text_of(f), c.left);
    EXPECT_EQ(f.get_position(), c.new_position);
    if (c.with_buffer) {
      EXPECT_EQ(std::string(buffer, c.taken), std::string("abcdef", c.taken));
    }
  }
}

TEST(memory_file, hexadecimal_text_as_a_table) {
  const struct {
    const char* before;
    filesize position;
    const char* text;
    int length;
    std::vector<unsigned char> after;
    filesize new_position;
  } cases[] = {
      {"", 0, "0aFf", 4, {0x0A, 0xFF}, 2},
      {"", 0, "abc", 3, {0xAB, 0xC0}, 2},            // a final unpaired digit is a high half
      {"xy", 1, "0102", -1, {'x', 0x01, 0x02}, 3},   // -1: the whole text
      {"", 0, "ab", 10, {0xAB}, 1},                  // no digit past the terminator is read
      {"xy", 2, "", 0, {'x', 'y'}, 2},
      {"", 0, "", 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    memory_file f;
    fill(f, c.before, c.position);
    f.write_from_hex(c.text, c.length);
    // For an empty file both pointers are equal, so the range is empty even when there is no
    // memory.
    EXPECT_EQ(std::vector<unsigned char>(f.get_data(), f.get_data() + f.get_size()), c.after);
    EXPECT_EQ(f.get_position(), c.new_position);
  }
}

TEST(memory_file, the_base_file_hex_writer_reads_an_odd_count_as_a_leading_zero) {
  memory_file f;
  // The qualified call passes by memory_file's own version. The two read an odd count differently:
  // "abc" gives 0A BC here, but AB C0 in the table above.
  f.file::file::write_from_hex("abc", 3);
  EXPECT_EQ(text_of(f), std::string("\x0A\xBC", 2));
}

TEST(memory_file, copies_are_independent_and_shared_memory_is_seen_by_all) {
  memory_file f(nullptr, "abcdef", 6);
  f.seek(4, file::seek_begin);
  memory_file copy(f);
  // The copy takes over the position as well as the bytes, which is why "XY" replaces "ef" in the
  // copy alone.
  EXPECT_EQ(copy.get_position(), 4);
  copy.write("XY", 2);
  EXPECT_EQ(text_of(f), "abcdef");
  EXPECT_EQ(text_of(copy), "abcdXY");

  primitive::memory_container holder;
  memory_file shared(nullptr, &holder);
  shared.write("hello", 5);
  // Files over one container share its memory, but each has its own position: this one starts at 0
  // although the other stands at 5.
  memory_file other(nullptr, &holder);
  EXPECT_EQ(text_of(other), "hello");
  EXPECT_EQ(other.get_position(), 0);
  holder.get_memory()->append("!", 1);
  EXPECT_EQ(text_of(shared), "hello!");

  memory_file assigned(nullptr, "zz", 2);
  assigned.seek(1, file::seek_begin);
  // Assignment differs from copy construction: the bytes are replaced but the target keeps its own
  // position 1.
  assigned = f;
  EXPECT_EQ(text_of(assigned), "abcdef");
  EXPECT_EQ(assigned.get_position(), 1);
  // Assigning a file to itself must not clear the bytes before they are copied.
  assigned = assigned;
  EXPECT_EQ(text_of(assigned), "abcdef");
}

TEST(memory_file, transfer_to_a_plain_writer_passes_the_first_bytes_whatever_the_position) {
  memory_file f(nullptr, "abcdef", 6);
  f.seek(5, file::seek_begin);
  collecting_writer out;
  // The bytes come from the front although the position is 5, and a count above the size is cut to
  // 6.
  EXPECT_EQ(f.transfer_to(out, 4), 4u);
  EXPECT_EQ(out.bytes, "abcd");
  EXPECT_EQ(f.transfer_to(out, 100), 6u);
  EXPECT_EQ(out.bytes, "abcdabcdef");
}

TEST(memory_file, transfer_to_a_memory_file_inserts_at_its_position) {
  memory_file f(nullptr, "XYZ", 3);
  memory_file target(nullptr, "abcdef", 6);
  target.seek(2, file::seek_begin);
  // The bytes are inserted, not written over: "cdef" moves back to make room, and the target's
  // position ends behind them at 2 + 3 = 5.
  EXPECT_EQ(f.transfer_to(target, 3), 3u);
  EXPECT_EQ(text_of(target), "abXYZcdef");
  EXPECT_EQ(target.get_position(), 5);
  // The generic reader hand-over inserts the same way.
  target.seek(1, file::seek_begin);
  f.file::reader::transfer_to(target, 0);
  EXPECT_EQ(text_of(target), "aXYZbXYZcdef");
}

TEST(memory_file, transfer_to_a_file_over_the_same_memory_inserts_a_true_copy) {
  primitive::memory_container holder;
  memory_file source(nullptr, &holder);
  source.write("abcd", 4);
  memory_file target(nullptr, &holder);
  target.seek(2, file::seek_begin);
  // Source and target are the same bytes, and making room at 2 moves part of what is still to be
  // copied. The result has to be "ab", the whole old "abcd", then "cd".
  EXPECT_EQ(source.transfer_to(target, 4), 4u);
  EXPECT_EQ(text_of(target), "ababcdcd");
}

TEST(memory_file, writer_transfer_from_copies_the_rest_of_the_source) {
  memory_file source(nullptr, "abcdef", 6);
  source.seek(2, file::seek_begin);
  memory_file target;
  // This takes what follows the source's position 2 and leaves that position as it was. The call
  // to transfer_all_from below adds the whole source, whatever its position.
  target.transfer_from(source);
  EXPECT_EQ(text_of(target), "cdef");
  EXPECT_EQ(source.get_position(), 2);
  target.transfer_all_from(source);
  EXPECT_EQ(text_of(target), "cdefabcdef");
}

TEST(memory_file, lines_end_at_cr_lf_pairs_and_the_end) {
  memory_file f(nullptr, "a\r\nb\n\nc", 7);
  string line;
  std::vector<std::string> lines;
  while (f.read_line(line)) lines.emplace_back(line.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(f.get_position(), 7);

  // The reversed pair "\n\r" also counts as one line end, or an empty line would appear between
  // "x" and "y". The final "\r" ends "y" and does not open another line.
  memory_file g(nullptr, "x\n\ry\r", 5);
  memory block;
  ASSERT_TRUE(g.read_line(block));
  EXPECT_EQ(block.get_size(), 2u);  // the line and its terminator
  EXPECT_STREQ(reinterpret_cast<const char*>(block.get_data()), "x");
  ASSERT_TRUE(g.read_line(block));
  EXPECT_STREQ(reinterpret_cast<const char*>(block.get_data()), "y");
  EXPECT_FALSE(g.read_line(block));
}

TEST(memory_file, a_0xff_byte_does_not_end_a_line_or_the_text) {
  // As a signed char 0xFF is -1, the same as the end mark, so bytes must be handed out as 0 to
  // 255. The literal is split because "b" is a hexadecimal digit and would join the escape.
  memory_file f(nullptr, "a\xFF" "b\nc\xFF", 6);
  string line;
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ(line, "a\xFF" "b");
  f.seek_to_begin();
  string all;
  ASSERT_TRUE(f.read_to_end(all));
  EXPECT_EQ(all.get_length(), 6);
  f.seek(1, file::seek_begin);
  EXPECT_EQ(f.peek_byte(), 0xFF);
  EXPECT_EQ(f.get_byte(), 0xFF);
  EXPECT_EQ(f.peek_byte(), 'b');
}

TEST(memory_file, peeks_and_exact_reads) {
  memory_file f(nullptr, "ab", 2);
  char c = 0;
  EXPECT_TRUE(f.peek_char(&c));
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(f.get_position(), 0);
  f.seek_to_end();
  EXPECT_FALSE(f.peek_char(&c));
  EXPECT_EQ(f.get_position(), 2);
  // A read of no bytes succeeds even at the end, because nothing is missing.
  EXPECT_TRUE(f.full_read(&c, 0));
  f.seek_to_begin();
  char two[3] = {};
  // Only the full count is a success: two of three bytes give false. The seek that follows makes
  // the next check independent of where this read stopped.
  EXPECT_FALSE(f.full_read(two, 3));
  f.seek_to_begin();
  EXPECT_TRUE(f.full_read(two, 2));
}

TEST(memory_file, find_at_the_start_across_windows_and_missing) {
  memory_file f(nullptr, "pattern-and-more", 16);
  EXPECT_EQ(f.find("pat", 3), 0);
  std::string big(0x10000 + 100, '.');
  // Two bytes of the word lie before offset 0x10000 and three after it, so a search in blocks of
  // that size must join both sides.
  big.replace(0x10000 - 2, 5, "NEEDL");
  memory_file g(nullptr, big.data(), static_cast<memsize>(big.size()));
  EXPECT_EQ(g.find("NEEDL", 5), 0x10000 - 2);
  g.seek_to_begin();
  // A missing pattern is reported by an exception, not by a special position, so callers cannot
  // mistake it for a result.
  EXPECT_THROW(g.find("absent", 6), simple_exception);
}

TEST(memory_file, locked_operations_take_the_memorys_lock_again_on_the_same_thread) {
  ::mutex lock;
  memory_file f(nullptr, "abcdef", 6);
  // The lock is declared before the file and so outlives it.
  f.get_memory()->set_lock(&lock, false);
  f.seek(3, file::seek_begin);
  f.truncate();  // takes the lock, then set_size_locked takes it again
  EXPECT_EQ(f.get_size(), 0u);
  f.write("xy", 2);
  EXPECT_EQ(f.consume_front(nullptr, 1), 1u);
  EXPECT_EQ(text_of(f), "y");
  // Each nested locking must be matched by an unlocking, or the lock would still belong to this
  // thread.
  EXPECT_FALSE(lock.is_owned_by_current_thread());
}

TEST(memory_file, reads_and_writes_wait_for_the_memorys_lock) {
  ::mutex lock;
  memory_file f(nullptr, "abcdef", 6);
  f.get_memory()->set_lock(&lock, false);
  for (const bool writes : {false, true}) {
    // The first pass reads one byte and leaves the position at 1; the write of the second pass has
    // to start at 0.
    f.seek_to_begin();
    ASSERT_TRUE(lock.lock());
    std::atomic<bool> done{false};
    std::thread other([&] {
      char byte = 'z';
      if (writes) {
        f.write(&byte, 1);
      } else {
        f.read(&byte, 1);
      }
      done = true;
    });
    // The other thread gets time to reach the lock this thread holds. If it starts late, done is
    // still false, so a slow machine cannot make the check fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << (writes ? "write" : "read");
    lock.unlock();
    // Joining before the pass ends matters because the thread uses local variables by reference.
    other.join();
    EXPECT_TRUE(done);
  }
  EXPECT_EQ(text_of(f), "zbcdef");
}

TEST(memory_file, to_string_stops_at_the_first_zero) {
  memory_file f(nullptr, "ab\0cd", 5);
  string text;
  // All five bytes are in the file, but the text ends at the zero at offset 2.
  f.to_string(text);
  EXPECT_EQ(text, "ab");
}

TEST(memory_file, full_load_places_the_readers_bytes_at_the_position) {
  memory_file source(nullptr, "12345", 5);
  memory_file f(nullptr, "abcdefgh", 8);
  f.seek(6, file::seek_begin);
  // Loading starts at position 6: "12345" replaces "gh" and extends the file to 6 + 5 = 11.
  f.full_load(source);
  EXPECT_EQ(text_of(f), "abcdef12345");
  EXPECT_EQ(f.get_position(), 11);
}

}  // namespace
