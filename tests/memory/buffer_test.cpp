// Memory buffers: growth in 4096-byte steps, the consumed prefix, texts and hex, caller-supplied
// bytes, the lock check, UTF-16 text views and the on-demand container.
#include "multithreading/mutex.h"
#include "object_model/exception/exception.h"
#include "object_model/memory/allocation.h"
#include "object_model/memory/memory.h"
#include "platform/kernel/kernel.h"
#include "text/string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how a memory buffer grows, drops bytes from its front, converts its content and borrows
// or copies storage, and how a container creates and limits its buffer. The live bytes start at
// the storage plus an offset, and bytes_of reads just those, so a comparison ignores a consumed
// prefix. Refused requests mostly show as a false result with the old content intact, while
// ensure_capacity throws instead. The lock check and the container's grant are further gates that
// an allocation must pass.
std::string bytes_of(const primitive::memory_base& m) {
  return std::string(reinterpret_cast<const char*>(m.get_data()), m.get_size());
}

TEST(memory_buffer, capacity_steps_strictly_above_the_request) {
  memory m;
  EXPECT_TRUE(m.allocate(0));
  EXPECT_EQ(m.get_size(), 0u);
  EXPECT_TRUE(m.reserve(1));
  EXPECT_EQ(m.get_capacity(), 4096u);
  memory n;
  // An exact multiple still moves up a step: 1 gives 4096, but 4096 gives 8192.
  EXPECT_TRUE(n.reserve(4096));
  EXPECT_EQ(n.get_capacity(), 8192u);
  EXPECT_TRUE(n.reserve(5000));  // below the capacity: nothing changes
  EXPECT_EQ(n.get_capacity(), 8192u);
}

TEST(memory_buffer, capacity_rounding_does_not_wrap_in_32_bits) {
  memory m;
  // The next step above 0xFFFFF000 would be 2^32, which no uint32 holds. round_up answers 0, and
  // the calls below refuse rather than allocate too little.
  EXPECT_EQ(m.round_up(0xFFFFF000u), 0u);
  EXPECT_FALSE(m.reserve(0xFFFFF000u));
  EXPECT_FALSE(m.allocate(0xFFFFFFFFu));
  EXPECT_EQ(m.get_capacity(), 0u);
  EXPECT_THROW(m.ensure_capacity(0xFFFFFFFFu), memory_exception);
}

TEST(memory_buffer, consume_front_moves_nothing_until_the_threshold) {
  memory m;
  std::string content;
  for (int i = 0; i < 20; ++i) content.push_back(static_cast<char>('a' + i));
  m.assign(content.data(), 20);
  byte* storage = m.get_storage();
  m.consume_front(10);
  EXPECT_EQ(m.get_size(), 10u);
  EXPECT_EQ(bytes_of(m), content.substr(10));
  // Consuming 10 bytes only moved the offset; the storage pointer is the same.
  EXPECT_EQ(m.get_data(), storage + 10);
  // The exact form refuses to take 11 of the 10 bytes left and takes nothing. The plain form
  // further down accepts 100 with 6 left and empties the buffer.
  EXPECT_FALSE(m.consume_front_exact(11));
  EXPECT_TRUE(m.consume_front_exact(4));
  m.consume_front(100);
  EXPECT_EQ(m.get_size(), 0u);

  memory big;
  std::string data(20000, 'x');
  // Marks the byte that must come first once 16384 + 1 bytes are consumed.
  data[16385] = 'Y';
  big.assign(data.data(), 20000);
  big.consume_front(16384);
  // Exactly 16384 is still within the threshold, so the prefix stays.
  EXPECT_EQ(big.get_offset(), 16384u);
  big.consume_front(1);  // passes the threshold: compacted
  EXPECT_EQ(big.get_offset(), 0u);
  EXPECT_EQ(big.get_data()[0], 'Y');
}

TEST(memory_buffer, texts_and_hex) {
  memory m;
  m.assign("ab\0c", 4);
  // A length of -1 reads up to the first zero byte, while copy_to_string takes all 4 bytes, the
  // zero included.
  EXPECT_STREQ(m.get_string(-1).c_str(), "ab");
  EXPECT_STREQ(m.get_string(1).c_str(), "a");
  string all;
  m.copy_to_string(all);
  EXPECT_EQ(all.get_length(), 4);
  memory empty;
  EXPECT_TRUE(empty.get_string().is_empty());

  m.from_string("hello");
  EXPECT_EQ(bytes_of(m), "hello");

  // An odd number of digits gets a leading zero: ABC becomes 0A BC. Length -1 takes the whole text
  // and -2 leaves off its last character, so abcd is read as abc. A zero byte ends the digits even
  // within a given length.
  struct {
    const char* text;
    strsize length;
    const char* bytes;
    uint32 size;
  } const hex_cases[] = {{"ABC", -1, "\x0A\xBC", 2}, {"abcd", -1, "\xAB\xCD", 2}, {"abcd", -2, "\x0A\xBC", 2},
                         {"ab\0cd", 5, "\xAB", 1},  {"", -1, "", 0}};
  for (const auto& c : hex_cases) {
    ASSERT_TRUE(m.from_hex(c.text, c.length)) << c.text;
    EXPECT_EQ(bytes_of(m), std::string(c.bytes, c.size)) << c.text;
  }
  m.assign("\x00\xFF\x1A", 3);
  EXPECT_STREQ(m.to_hex().c_str(), "00FF1A");
  // A non-hex character is refused and the buffer keeps its bytes.
  EXPECT_FALSE(m.from_hex("12G4"));
  // A 0x prefix is not skipped; the x counts as a non-hex character.
  EXPECT_FALSE(m.from_hex("0x12"));
  EXPECT_STREQ(m.to_hex().c_str(), "00FF1A");
}

TEST(memory_buffer, append_and_copies) {
  memory m;
  m.assign("12345", 5);
  m.append("678", 3);
  m.append(nullptr, 0);
  EXPECT_EQ(bytes_of(m), "12345678");
  memory aligned(true);
  aligned.assign("xy", 2);
  m.copy_from(aligned);
  EXPECT_EQ(bytes_of(m), "xy");
  // copy_from takes over the aligned setting of its source, whereas construction from a
  // memory_base, below, does not.
  EXPECT_TRUE(m.is_aligned_storage());
  // Copying a buffer onto itself must not release the bytes before they are read.
  m.copy_from(m);
  EXPECT_EQ(bytes_of(m), "xy");
  memory copy(m);
  EXPECT_EQ(bytes_of(copy), "xy");
  EXPECT_NE(copy.get_data(), m.get_data());
  memory from_base(static_cast<const primitive::memory_base&>(aligned));
  EXPECT_FALSE(from_base.is_aligned_storage());
}

TEST(memory_buffer, aligned_growth_keeps_one_block_alive) {
  memory m(true);
  m.assign("start", 5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.get_storage()) % 16, 0u);
  // The sanitizer build reports any block the growth leaks or reads after release.
  m.allocate(5000);
  m.allocate(10000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(m.get_storage()) % 16, 0u);
  // The block header records the full capacity, not the 10000 bytes in use.
  EXPECT_EQ(memory_header(m.get_storage())->size, m.get_capacity());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.get_data()), 5), "start");
}

TEST(memory_buffer, caller_bytes_are_copied_on_growth_and_never_written) {
  char caller[] = "0123456789";
  // Borrowed bytes have exactly their own length as capacity, with no rounding to 4096.
  memory m(caller, 10);
  EXPECT_FALSE(m.is_owner());
  EXPECT_EQ(m.get_capacity(), 10u);
  m.consume_front(4);
  // Compacting would shift the bytes within the storage, which is the caller's here, so the
  // caller's text is checked right after.
  m.compact();
  EXPECT_STREQ(caller, "0123456789");
  // Growth copies the 6 live bytes into storage of the buffer's own and then adds 2.
  m.append("ab", 2);
  EXPECT_TRUE(m.is_owner());
  EXPECT_EQ(bytes_of(m), "456789ab");
  EXPECT_STREQ(caller, "0123456789");

  memory text("text");
  EXPECT_EQ(text.get_size(), 4u);
  EXPECT_FALSE(text.is_owner());
}

TEST(memory_buffer, lock_check_requires_the_caller_to_hold_the_lock) {
  mutex lock;
  memory m;
  // With the check on, allocate fails unless the calling thread holds this lock.
  m.set_lock(&lock, true);
  EXPECT_FALSE(m.allocate(10));
  {
    single_lock held(&lock);
    EXPECT_TRUE(m.allocate(10));
  }
  memory unlocked;
  // A required lock that is null can't be held, so every reserve is refused.
  unlocked.set_lock(nullptr, true);
  EXPECT_FALSE(unlocked.reserve(10));
}

TEST(memory_buffer, text_view_skips_the_utf8_mark_and_converts_utf16_japanese) {
  memory m;
  m.assign("\xEF\xBB\xBFok", 5);
  uint32 length = 0;
  // Copies the text out at once, since the next assign may overwrite or move what text_view points
  // to.
  const auto view = [&m, &length] {
    const char* text = m.text_view(length);
    return std::string(text, length);
  };
  EXPECT_EQ(view(), "ok");

  // "日本語" as UTF-16LE with its mark: 8 bytes that grow to 9 in UTF-8.
  const unsigned char utf16[] = {0xFF, 0xFE, 0xE5, 0x65, 0x2C, 0x67, 0x9E, 0x8A};
  m.assign(utf16, sizeof(utf16));
  EXPECT_EQ(view(), "日本語");
  // The converted text replaces the buffer's content: three characters of 3 bytes each, without
  // the mark.
  EXPECT_EQ(m.get_size(), 9u);

  m.assign("plain", 5);
  EXPECT_EQ(view(), "plain");
}

TEST(memory_buffer, random_fill_is_the_fixed_source_when_selected) {
  platform::set_fixed_random_source(true, 7);
  memory a;
  a.random_fill(32);
  // Seeding again restarts the sequence; without it b would get the bytes that follow those of a.
  platform::set_fixed_random_source(true, 7);
  memory b;
  b.random_fill(32);
  platform::set_fixed_random_source(false);
  EXPECT_EQ(a.get_size(), 32u);
  EXPECT_EQ(bytes_of(a), bytes_of(b));
  memory c;
  c.random_fill(32);
  EXPECT_NE(bytes_of(a), bytes_of(c));
}

class refusing_container : public primitive::memory_container {
public:
  // Grants up to 10 bytes. The request for 5 passes, so n is not the capacity rounded up to 4096.
  bool grant_allocation(primitive::memory_base*, uint32 n) override { return n <= 10; }
};

TEST(memory_container, bound_buffer_asks_its_container) {
  refusing_container container;
  // Declared after its container, so the bound buffer is destroyed first.
  memory bound(&container);
  EXPECT_TRUE(bound.allocate(5));
  EXPECT_FALSE(bound.allocate(100));
  EXPECT_EQ(bound.get_size(), 5u);
}

TEST(memory_container, buffer_is_made_once_and_copies_are_deep) {
  primitive::memory_container container;
  EXPECT_EQ(container.peek_memory(), nullptr);
  container.allocate(0);
  // Neither peek_memory nor a zero allocation makes the buffer; get_memory does, and then keeps
  // returning the same one.
  EXPECT_EQ(container.peek_memory(), nullptr);
  memory* first = container.get_memory();
  EXPECT_EQ(container.get_memory(), first);
  container.allocate(3);
  std::memcpy(first->get_data(), "abc", 3);
  // Adds to the current size: 3 + 2 = 5.
  container.allocate_add_up(2);
  EXPECT_EQ(first->get_size(), 5u);

  primitive::memory_container copy(container);
  EXPECT_NE(copy.get_memory(), first);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy.get_memory()->get_data()), 3), "abc");
  primitive::memory_container empty;
  // Assigning from a container without a buffer drops the one held here.
  copy = empty;
  EXPECT_EQ(copy.peek_memory(), nullptr);
  copy = container;
  EXPECT_EQ(copy.get_memory()->get_size(), 5u);

  primitive::memory_container bytes("xyz", 3);
  EXPECT_EQ(bytes.get_memory()->get_size(), 3u);
  // Built from a memory pointer, a container shares that buffer and adds a reference, unlike the
  // deep copies above.
  primitive::memory_container shared(first);
  EXPECT_EQ(shared.get_memory(), first);
  EXPECT_EQ(first->get_ref_count(), 2);
}

// Filled by many small appends (a decompressor writing a memory file), the buffer must grow by a
// share of its size: a fixed step copies the whole content once per step.
TEST(memory_buffer, appends_grow_the_capacity_geometrically) {
  memory m;
  const std::string piece(4096, 'z');
  int growths = 0;
  uint32 capacity = 0;
  for (int i = 0; i < 2048; ++i) {
    m.append(piece.data(), static_cast<uint32>(piece.size()));
    if (m.get_capacity() != capacity) ++growths;
    capacity = m.get_capacity();
  }
  EXPECT_EQ(m.get_size(), 2048u * 4096u);
  // Growing by 4096 each time would take about 2048 growths for these 8 MiB. The limit on capacity
  // below keeps the share from being too generous.
  EXPECT_LE(growths, 40);
  EXPECT_LT(m.get_capacity(), 2u * m.get_size());
  EXPECT_EQ(bytes_of(m).find_first_not_of('z'), std::string::npos);
}

}  // namespace
