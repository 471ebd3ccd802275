// String lists: splitting at a separator text, joining ranges both ways, exact search and dump.
#include "containers/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists_test_support.h"

namespace {

// Follows the next pointers from the head to null, so it checks the links themselves and not the
// stored count.
std::vector<std::string> texts(const string_list& l) {
  std::vector<std::string> out;
  for (auto* n = l.get_head(); n != nullptr; n = n->next) out.emplace_back(n->value.c_str());
  return out;
}
using V = std::vector<std::string>;

TEST(StringList, ExplodeKeepsEmptyPieces) {
  struct Case {
    const char* separator;
    const char* text;
    V pieces;
  };
  const Case cases[] = {
      {";", "a;b;c", {"a", "b", "c"}},
      {";;", "a;b;c", {"a;b;c"}},
      {";", ";a", {"", "a"}},
      {",", "a,,b", {"a", "", "b"}},
      {",", "a,", {"a", ""}},
      {",", "", {""}},
      {"", "abc", {"abc"}},
  };
  string_list l;
  // The old element must be gone after the first case: explode replaces the contents, and the same
  // list serves all cases.
  l.add_tail(string("old"));
  for (const Case& c : cases) {
    l.explode(c.separator, string(c.text));
    EXPECT_EQ(texts(l), c.pieces) << c.text << " at " << c.separator;
    // The count is checked apart from the walk, since the two could disagree after the list is
    // refilled.
    EXPECT_EQ(l.get_count(), static_cast<int>(c.pieces.size()));
  }
}

TEST(StringList, ExplodeOfItsOwnElement) {
  string_list l;
  l.add_tail(string("p-q"));
  l.add_tail(string("-"));
  // Separator and text both belong to elements that explode discards, so it must finish with them,
  // or hold them, before they are released.
  l.explode(l.get_tail()->value.c_str(), l.get_head()->value);
  EXPECT_EQ(texts(l), (V{"p", "q"}));
}

TEST(StringList, JoinRangesForwardAndBackward) {
  string_list l;
  l.explode(",", string("A,B,C"));
  struct Case {
    int start;
    int count;
    const char* forward;
    const char* backward;
  };
  // Start -2 counts from the end to index 1, and count -1 takes the rest. Start -9 lies before the
  // first element and gives an empty text, not a range cut to fit.
  const Case cases[] = {
      {0, -1, "A, B, C", "C, B, A"},
      {1, 1, "B", "B"},
      {-2, -1, "B, C", "C, B"},
      {0, 0, "", ""},
      {2, 5, "C", "C"},  // past the end: only the elements that exist
      {-9, 2, "", ""},
  };
  for (const Case& c : cases) {
    // The old text must be replaced, also by an empty result.
    string out("stale");
    EXPECT_EQ(l.join(out, ", ", c.start, c.count), c.forward) << c.start << " " << c.count;
    EXPECT_EQ(l.join_reverse(out, ", ", c.start, c.count), c.backward) << c.start << " " << c.count;
  }
  EXPECT_EQ(l.get_count(), 3);
}

TEST(StringList, FindMatchesLengthAndBytesAfterTheStart) {
  string_list l;
  l.explode(" ", string("abcd ABC abc x abc"));
  EXPECT_EQ(l.find("abc"), l.find_index(2));
  // The search begins after the given node, so passing the last hit finds the next one: from 2 on
  // to 4, then null.
  EXPECT_EQ(l.find("abc", l.find_index(2)), l.find_index(4));
  EXPECT_EQ(l.find("abc", l.find_index(4)), nullptr);
  EXPECT_EQ(l.find("ab"), nullptr);
  string_list copy(l);
  EXPECT_EQ(texts(copy), texts(l));
}

TEST(StringList, DumpWritesEachText) {
  string_list l;
  l.explode(",", string("x,y"));
  EXPECT_TRUE(ends_with(dump_text(l, 1), "with 2 elements\n\tx\n\ty\n")) << dump_text(l, 1);
  // At depth 0 the dump ends after the count and the texts are left out.
  EXPECT_TRUE(ends_with(dump_text(l, 0), "with 2 elements\n"));
}

}  // namespace
