// Sharing, copy-on-write, growth, self-aliasing and equality of the string data block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "object_model/exception/exception.h"
#include "text/string.h"

namespace {

// A second manager, to see that strings of different managers copy instead of sharing.
string_manager other_manager{{&other_manager, 0, 0, 2, {}}, {}};

TEST(StringCore, EmptyStringsShareTheNilBlockWhichIsNeverFreed) {
  string_data* nil = default_string_manager.nil_block();
  const int32 before = nil->ref_count.load();
  {
    string a;
    string b;
    string c("");
    string d(nullptr, 0);
    EXPECT_EQ(a.get_data(), nil);
    EXPECT_EQ(c.get_data(), nil);
    EXPECT_EQ(d.get_data(), nil);
    EXPECT_EQ(a.get_length(), 0);
    EXPECT_STREQ(a.c_str(), "");
    EXPECT_FALSE(a.has_char());
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(nil->ref_count.load(), before + 4);
  }
  EXPECT_EQ(nil->ref_count.load(), before);
  EXPECT_TRUE(nil->is_nil());
}

TEST(StringCore, CopiesShareAndTheFirstWriterForksAtTheNeededCapacity) {
  string a("hello world");
  string b(a);
  EXPECT_EQ(a.get_data(), b.get_data());
  EXPECT_EQ(a.get_ref_count(), 2);

  b.append_char('!');
  EXPECT_NE(a.get_data(), b.get_data());
  EXPECT_STREQ(a.c_str(), "hello world");
  EXPECT_STREQ(b.c_str(), "hello world!");
  EXPECT_EQ(a.get_ref_count(), 1);
  EXPECT_EQ(b.get_capacity(), 12);

  string c;
  c = a;
  EXPECT_EQ(c.get_data(), a.get_data());
  c.get_buffer(3)[0] = 'J';  // asking for less than the length still keeps the whole text
  EXPECT_EQ(c.get_capacity(), 11);
  EXPECT_STREQ(c.c_str(), "Jello world");
  EXPECT_STREQ(a.c_str(), "hello world");
}

TEST(StringCore, GrowthDoublesUpTo1024ThenAdds1024) {
  struct growth_case {
    strsize capacity, request, expected;
  };
  const growth_case cases[] = {{1000, 1001, 2000}, {1024, 1025, 2048}, {2000, 2001, 3024}, {10, 500, 500}, {0, 1, 1}};
  for (const auto& g : cases) {
    string s(' ', g.capacity);
    ASSERT_EQ(s.get_capacity(), g.capacity);
    s.prepare_write(g.request);
    EXPECT_EQ(s.get_capacity(), g.expected) << g.capacity << " -> " << g.request;
    EXPECT_EQ(s.get_length(), g.capacity);
  }
}

TEST(StringCore, SelfAliasingAssignAndAppend) {
  string s("abcdef");
  s.assign(s.c_str() + 2, 3);
  EXPECT_STREQ(s.c_str(), "cde");

  string t("xyz");
  t.append(t);
  EXPECT_STREQ(t.c_str(), "xyzxyz");
  // Forces a reallocation while reading from the old characters.
  string big('q', 1000);
  big.append(big.c_str(), big.get_length());
  EXPECT_EQ(big.get_length(), 2000);
  EXPECT_EQ(big, string('q', 2000));

  // Aliasing a block that is shared: the text is taken from the forked copy.
  string u("0123456789");
  string keep(u);
  u.assign(u.c_str() + 5, 5);
  EXPECT_STREQ(u.c_str(), "56789");
  EXPECT_STREQ(keep.c_str(), "0123456789");
  string v(keep);
  v.append(v.c_str() + 8, 2);
  EXPECT_STREQ(v.c_str(), "012345678989");
}

TEST(StringCore, ClearOfASharedStringLeavesTheOthersAndTakesTheManagersNil) {
  string a("text", -1, &other_manager);
  string b(a);
  b.clear();
  EXPECT_STREQ(a.c_str(), "text");
  EXPECT_EQ(b.get_data(), other_manager.nil_block());
  EXPECT_EQ(b.get_manager(), &other_manager);
}

TEST(StringCore, DifferentManagersCompareEqualButAssignmentCopies) {
  string a("same", -1, &other_manager);
  string b("same");
  EXPECT_EQ(a, b);
  b = a;
  EXPECT_NE(a.get_data(), b.get_data());
  EXPECT_EQ(b.get_manager(), &default_string_manager);
  EXPECT_EQ(a, b);
}

TEST(StringCore, BinaryTextsCompareByEveryByte) {
  const string two("ab", 2);
  const string four_a("ab\0x", 4);
  const string four_b("ab\0y", 4);
  EXPECT_NE(two, four_a);
  EXPECT_NE(four_a, four_b);  // they differ only after the NUL
  EXPECT_EQ(four_a, string("ab\0x", 4));
  EXPECT_LT(four_a, four_b);
  EXPECT_LT(two, four_a);
  EXPECT_EQ(four_a.get_length(), 4);
}

TEST(StringCore, OrderIsUnsignedBytes) {
  EXPECT_LT(string("a"), string("\x80"));
  EXPECT_LT(string("abc"), "abd");
  EXPECT_GT(string("abc"), "ab");
  EXPECT_TRUE(string() == nullptr);
  EXPECT_TRUE(string("x") != "y");
}

TEST(StringCore, LockedBlocksAreNeverShared) {
  string a("locked");
  a.lock_buffer();
  EXPECT_LT(a.get_ref_count(), 0);
  string copy(a);
  EXPECT_NE(copy.get_data(), a.get_data());
  EXPECT_EQ(copy.get_ref_count(), 1);
  EXPECT_STREQ(copy.c_str(), "locked");

  string_data* block = a.get_data();
  const string other("other");
  a = other;  // a locked target copies into its own block
  EXPECT_EQ(a.get_data(), block);
  EXPECT_STREQ(a.c_str(), "other");
  a = string("moved");  // also when the source is given up
  EXPECT_EQ(a.get_data(), block);
  EXPECT_STREQ(a.c_str(), "moved");
  a.clear();  // and keeps it when emptied
  EXPECT_EQ(a.get_data(), block);
  EXPECT_EQ(a.get_length(), 0);
  a.append("grown past the old capacity of the block");
  EXPECT_LT(a.get_ref_count(), 0);
  a.unlock_buffer();
  string shared(a);
  EXPECT_EQ(shared.get_data(), a.get_data());
}

// A text grown a byte at a time moves through every short block size into a large block; the
// copies taken on the way keep their texts.
TEST(StringCore, TextGrownByteByByteThroughEveryBlockSizeKeepsItsTextAndItsCopies) {
  string s;
  std::string expected;
  std::vector<std::pair<string, std::string>> copies;
  for (int i = 0; i < 300; ++i) {
    s += static_cast<char>('a' + i % 26);
    expected += static_cast<char>('a' + i % 26);
    if (i % 37 == 0) copies.emplace_back(s, expected);
    ASSERT_EQ(s.get_length(), static_cast<strsize>(expected.size()));
    ASSERT_GE(s.get_capacity(), s.get_length());
  }
  EXPECT_STREQ(s.c_str(), expected.c_str());
  for (const auto& [copy, text] : copies) EXPECT_STREQ(copy.c_str(), text.c_str());
}

TEST(StringCore, MovedFromStringHoldsNothing) {
  string a("moving");
  string b(std::move(a));
  EXPECT_EQ(a.c_str(), nullptr);  // NOLINT: checking the moved-from state
  EXPECT_FALSE(a.has_char());
  EXPECT_STREQ(b.c_str(), "moving");
  string c;
  c = std::move(b);
  EXPECT_STREQ(c.c_str(), "moving");
}

TEST(StringCore, ConcatenationTakesTheManagerOfItsStringSide) {
  const string a("ab", -1, &other_manager);
  EXPECT_EQ((a + "cd").get_manager(), &other_manager);
  EXPECT_EQ(("cd" + a).get_manager(), &other_manager);
  EXPECT_STREQ((a + string("cd")).c_str(), "abcd");
  EXPECT_STREQ((static_cast<const char*>(nullptr) + a).c_str(), "ab");
  EXPECT_STREQ((a + 'x').c_str(), "abx");
  EXPECT_STREQ(('x' + a).c_str(), "xab");
  const string bin("a\0b", 3);
  EXPECT_EQ((bin + bin).get_length(), 6);
}

TEST(StringCore, MisuseAndOverflowThrow) {
  EXPECT_THROW(string(static_cast<string_data*>(nullptr)), invalid_argument_exception);
  EXPECT_THROW(string(nullptr, 3), invalid_argument_exception);
  EXPECT_ANY_THROW(string("x", 1, nullptr));
  string s("abc");
  EXPECT_THROW(s.assign(nullptr, 2), invalid_argument_exception);
  EXPECT_STREQ(s.c_str(), "abc");
  EXPECT_THROW(s.prepare_write(string::max_capacity + 1), memory_exception);
  string big(' ', 16);
  big.set_length(16);
  // A length that would leave the signed 32-bit range is refused before any block is asked for.
  EXPECT_THROW(big.append(big.c_str(), string::max_capacity), memory_exception);
  EXPECT_EQ(big.get_length(), 16);
}

TEST(StringCore, ConstructionFormsAndDirectBuffer) {
  EXPECT_STREQ(string('z', 3).c_str(), "zzz");
  EXPECT_TRUE(string('z', 0).is_empty());
  EXPECT_TRUE(string('z', -4).is_empty());
  EXPECT_STREQ(string(strsize{2}).c_str(), "  ");
  EXPECT_STREQ(string('k').c_str(), "k");
  EXPECT_STREQ(string("abcdef", 3).c_str(), "abc");

  string s;
  std::strcpy(s.get_buffer(10), "direct");
  s.release_buffer();
  EXPECT_EQ(s.get_length(), 6);
  s.truncate(3);
  EXPECT_STREQ(s.c_str(), "dir");
  s.set_length_plus_one(3);
  EXPECT_EQ(s.get_length(), 4);
}

TEST(StringCore, ViewsMakeStringsOfTheirBytesAndStringsGiveTheirBytesAsViews) {
  string_data* nil = default_string_manager.nil_block();
  EXPECT_EQ(string(std::string_view()).get_data(), nil);
  EXPECT_EQ(string(std::string_view("")).get_data(), nil);
  EXPECT_TRUE(string().view().empty());

  // Every byte is taken, a NUL too, and the copy is terminated after the last.
  const std::string with_nul("a\0b", 3);
  const string from_std(with_nul);
  EXPECT_EQ(from_std.get_length(), 3);
  EXPECT_EQ(from_std.view(), with_nul);
  EXPECT_EQ(from_std.c_str()[3], '\0');

  // Part of a buffer that goes on past the view: only the viewed bytes.
  const char buffer[] = "key=value;rest";
  const string part(std::string_view(buffer + 4, 5));
  EXPECT_STREQ(part.c_str(), "value");
  EXPECT_EQ(part.view().data(), part.c_str());

  const std::string long_text(100000, 'x');
  const string long_string(long_text);
  EXPECT_EQ(long_string.get_length(), 100000);
  EXPECT_EQ(long_string.view(), long_text);

  // C text still stops at its first NUL.
  EXPECT_EQ(string("a\0b").get_length(), 1);
  // A length that does not fit a count is refused, never read up to a NUL instead.
  EXPECT_THROW(string(std::string_view(buffer, std::size_t{1} << 32)), memory_exception);
  EXPECT_THROW(string(std::string_view(buffer, static_cast<std::size_t>(string::max_capacity) + 1)), memory_exception);
}

}  // namespace

namespace {

TEST(StringCore, CopiesAndDropsOnManyThreadsKeepTheCountBalanced) {
  const string shared("shared between threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        string copy(shared);
        string other;
        other = copy;
        if (other.get_length() != shared.get_length()) std::abort();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared.get_ref_count(), 1);
}

// Empty strings are made and dropped on every thread, in every way an empty string comes about,
// and travel between threads; the nil block's count, read on any thread, comes back to where it
// was, and the block reads as shared throughout.
TEST(StringCore, EmptyStringsOnManyThreadsAndHandedBetweenThemBringTheNilCountBack) {
  string_data* nil = default_string_manager.nil_block();
  const string probe;
  const int32 before = probe.get_ref_count();
  auto nil_still_shared = [nil] { return nil->is_shared() && !nil->is_locked(); };

  // Made on another thread and dropped here, then made here and dropped there.
  std::vector<string> travelling;
  std::thread maker([&travelling, &probe, before] {
    for (int i = 0; i < 5000; ++i) travelling.emplace_back();
    if (probe.get_ref_count() != before + 5000) std::abort();
  });
  maker.join();
  EXPECT_EQ(probe.get_ref_count(), before + 5000);
  travelling.clear();
  EXPECT_EQ(probe.get_ref_count(), before);
  EXPECT_TRUE(nil_still_shared());
  EXPECT_GE(nil->ref_count.load(), 2);
  travelling.resize(5000);
  EXPECT_EQ(probe.get_ref_count(), before + 5000);
  std::thread dropper([&travelling] { travelling.clear(); });
  dropper.join();
  EXPECT_EQ(probe.get_ref_count(), before);

  // Several threads at once, this one among them; each keeps some of its empty strings for the
  // next thread to drop.
  constexpr int thread_count = 5;
  std::vector<std::vector<string>> kept(thread_count + 1);
  auto churn = [&](int t) {
    for (int i = 0; i < 20000; ++i) {
      string a;
      string b(a);
      string c("text");
      c.clear();
      string d = b.mid(3);
      string e;
      e.append("abc", 3);
      e = d;
      string f("");
      f += c;
      if (!nil_still_shared() || a.get_data() != nil || e.get_data() != nil) std::abort();
      if (i % 100 == 0) kept[static_cast<std::size_t>(t)].emplace_back(f);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t) threads.emplace_back(churn, t);
  churn(thread_count);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(probe.get_ref_count(), before + 200 * (thread_count + 1));
  threads.clear();
  for (int t = 0; t < thread_count; ++t) {
    threads.emplace_back([&kept, t] {
      kept[static_cast<std::size_t>(t + 1)].clear();
      std::vector<string> more(100);
    });
  }
  for (auto& thread : threads) thread.join();
  kept[0].clear();
  EXPECT_EQ(probe.get_ref_count(), before);
  EXPECT_TRUE(nil_still_shared());
}

TEST(StringCore, CopiesHandedToThreadsAreWrittenThereWhileTheOriginalIsRead) {
  // A short text (one block of the smallest class) and a long one (a heap block): each of 8
  // threads gets a copy made here, copies the original again itself, writes both copies and
  // reads the original between the writes.
  const string originals[] = {string("8 bytes!"), string('L', 3000)};
  for (const string& original : originals) {
    const std::string expected(original.c_str());
    std::vector<string> handed(8, original);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&original, &expected, mine = std::move(handed[static_cast<std::size_t>(t)]), t]() mutable {
        for (int i = 0; i < 2000; ++i) {
          string own(original);
          own += static_cast<char>('a' + t);
          mine.append_char(static_cast<char>('A' + t));
          if (std::strcmp(original.c_str(), expected.c_str()) != 0) std::abort();
          if (own.get_length() != original.get_length() + 1 || own[original.get_length()] != 'a' + t) std::abort();
          if (std::memcmp(own.c_str(), expected.c_str(), expected.size()) != 0) std::abort();
          if (mine.get_length() > 4000) mine = original;
        }
        if (std::memcmp(mine.c_str(), expected.c_str(), expected.size()) != 0) std::abort();
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::string(original.c_str()), expected);
    EXPECT_EQ(original.get_ref_count(), 1);
  }
}

TEST(StringCore, TextsOfEveryShortLengthAndAlignmentAreTakenWhole) {
  // Short texts are measured and copied a word at a time: every length around the word and
  // block sizes, from every offset of a word, then grown by single bytes through the small
  // block sizes and past them.
  alignas(16) char buffer[96];
  for (int offset = 0; offset < 16; ++offset) {
    for (int n = 0; n <= 40; ++n) {
      std::memset(buffer, 'z', sizeof buffer);
      for (int i = 0; i < n; ++i) buffer[offset + i] = static_cast<char>('A' + (i * 7 + offset) % 26);
      buffer[offset + n] = 0;
      const char* text = buffer + offset;
      string s(text);
      ASSERT_EQ(s.get_length(), n) << offset;
      EXPECT_STREQ(s.c_str(), text);
      EXPECT_EQ(s.get_capacity(), n);
      std::string expected(text);
      for (int k = 0; k < 140; ++k) {
        s.append_char(static_cast<char>('a' + k % 26));
        expected += static_cast<char>('a' + k % 26);
      }
      ASSERT_EQ(std::string(s.c_str()), expected) << offset << " " << n;
      const string shared(s);
      s += 'x';
      EXPECT_EQ(std::string(shared.c_str()), expected);
    }
  }
}

TEST(StringCore, WritingASharedShortTextForksToItsOwnManagerAndTheExactLength) {
  // Short texts fork in one step: every length up to and past the smallest block, for both
  // managers, by a byte appended, by a direct buffer and by locking.
  string_manager* const managers[] = {&default_string_manager, &other_manager};
  for (string_manager* manager : managers) {
    for (int n = 0; n <= 17; ++n) {
      const std::string text(static_cast<std::size_t>(n), 'm');
      const string source(text.c_str(), n, manager);
      string copy(source);
      copy += '!';
      EXPECT_EQ(std::string(copy.c_str()), text + "!") << n;
      EXPECT_EQ(copy.get_length(), n + 1);
      EXPECT_EQ(copy.get_capacity(), n + 1);
      EXPECT_EQ(copy.get_manager(), manager);
      EXPECT_EQ(std::string(source.c_str()), text);
      if (n > 0) {
        EXPECT_EQ(source.get_ref_count(), 1);
      }

      string direct(source);
      char* p = direct.get_buffer(n);
      if (n > 0) p[0] = 'D';
      EXPECT_EQ(direct.get_capacity(), n) << n;
      EXPECT_EQ(direct.get_length(), n);
      EXPECT_EQ(direct.get_manager(), manager);
      EXPECT_EQ(direct.c_str()[n], 0);
      EXPECT_EQ(std::string(source.c_str()), text);

      string locked(source);
      locked.lock_buffer();
      EXPECT_EQ(locked.get_ref_count(), -1);
      EXPECT_EQ(std::string(locked.c_str()), text);
      EXPECT_EQ(locked.get_manager(), manager);
      locked.unlock_buffer();
    }
  }
}

TEST(StringCore, SmallBlocksMadeOnOneThreadMayBeDroppedOnAnother) {
  // Freed small blocks wait in the dropping thread's cache, and go back to the heap when that
  // thread ends; a block made there may serve strings on the first thread again.
  std::vector<string> made;
  std::thread maker([&made] {
    for (int i = 0; i < 2000; ++i) made.emplace_back(string(static_cast<char>('a' + i % 26), 1 + i % 127));
  });
  maker.join();
  std::thread dropper([&made] {
    for (int round = 0; round < 3; ++round) {
      std::vector<string> mine;
      for (int i = 0; i < 500; ++i) mine.emplace_back(string('q', 1 + i % 100));
    }
    made.clear();
    std::vector<string> again;
    for (int i = 0; i < 500; ++i) again.emplace_back(string('r', 1 + i % 100));
    for (int i = 0; i < 500; ++i) ASSERT_EQ(again[static_cast<std::size_t>(i)].get_length(), 1 + i % 100);
  });
  dropper.join();
  for (int i = 0; i < 200; ++i) {
    const string s('k', 1 + i % 120);
    ASSERT_EQ(s.get_length(), 1 + i % 120);
    ASSERT_EQ(s[s.get_length() - 1], 'k');
  }
}

TEST(StringCore, AThreadsSpareShortBlockMayTravelAndOutliveItsThread) {
  // A thread's short strings keep reusing one block. Held by a string that goes to another thread,
  // that block is dropped there as any other; come back and dropped on its own thread, it serves
  // there again; still held when its thread ends, it stays whole for its holder.
  auto churn = [](const char* text, int times) {
    for (int i = 0; i < times; ++i) {
      const string s(text);
      ASSERT_STREQ(s.c_str(), text);
    }
  };
  std::vector<string> travelling;
  std::thread owner([&] {
    churn("owner", 100);
    travelling.emplace_back("held-by-main");  // the owner's spare, most likely
    churn("owner-again", 100);
    travelling.emplace_back("second");
  });
  owner.join();
  // Both outlived their thread: their blocks were not given back under them.
  churn("main-makes", 200);
  std::vector<string> filler;
  for (int i = 0; i < 300; ++i) filler.emplace_back("filler-text");
  ASSERT_STREQ(travelling[0].c_str(), "held-by-main");
  ASSERT_STREQ(travelling[1].c_str(), "second");

  // Dropped on another thread, then taken by a string there that comes back and is dropped here.
  string back;
  std::thread other([&] {
    travelling.clear();
    back = string("came-back");
    churn("other", 100);
  });
  other.join();
  ASSERT_STREQ(back.c_str(), "came-back");
  string kept("kept");
  back = string();
  churn("main-again", 200);
  ASSERT_STREQ(kept.c_str(), "kept");
  for (const string& f : filler) ASSERT_STREQ(f.c_str(), "filler-text");
}

TEST(StringCore, AShortBlockDroppedByAnotherManagersStringServesTheDefaultOnesAsTheirs) {
  for (int i = 0; i < 4; ++i) {
    { const string foreign("xy", 2, &other_manager); }
    const string mine("ab");
    EXPECT_EQ(static_cast<const void*>(mine.get_data()->manager), static_cast<const void*>(&default_string_manager));
    EXPECT_STREQ(mine.c_str(), "ab");
  }
}

TEST(StringCore, MovedFromStringCanBeAssignedAgain) {
  string a("first");
  string b(std::move(a));
  a = "again";  // NOLINT: reuse after move
  EXPECT_STREQ(a.c_str(), "again");
  string c(std::move(a));
  a = b;
  EXPECT_STREQ(a.c_str(), "first");
}

TEST(StringCore, NumbersAssignTheirDecimalText) {
  string s;
  s = int32{-12};
  EXPECT_STREQ(s.c_str(), "-12");
  s = uint32{4000000000u};
  EXPECT_STREQ(s.c_str(), "4000000000");
  s = int64{-9000000000};
  EXPECT_STREQ(s.c_str(), "-9000000000");
}

}  // namespace
