// String arrays: searching, adding and removing by value, line and token splitting, reshaping
// and the text forms.
#include "containers/string_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists_test_support.h"
#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "object_model/factory.h"
#include "object_model/factory_item.h"

namespace {

using sa = string_array<string, string>;

// Builds each text from pointer and length, so a NUL inside an element would show in a comparison
// instead of cutting the text short.
std::vector<std::string> texts(const sa& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.get_size(); ++i) out.emplace_back(a.get_data()[i].c_str(), a.get_data()[i].get_length());
  return out;
}
using V = std::vector<std::string>;

TEST(StringArraySearch, ExactAndCaseInsensitive) {
  sa a{"README", "b", "c"};
  EXPECT_EQ(a.find_first("readme"), -1);
  EXPECT_EQ(a.find_first_ci("readme"), 0);
  EXPECT_EQ(a.find_first("c"), 2);
  EXPECT_TRUE(a.contains_ci("B"));
  EXPECT_FALSE(a.contains("B"));
  // A negative start counts from the end: -1 is index 2 here, and "b" at 1 lies before it.
  EXPECT_EQ(a.find_first("b", -1), -1);  // only the last element searched
  // Nothing is found until an empty element exists; once one is added, null finds it at 3.
  EXPECT_EQ(a.find_first(nullptr), -1);  // null is the empty text
  a.add("");
  EXPECT_EQ(a.find_first(nullptr), 3);
}

TEST(StringArraySearch, RangeBoundsAreCheckedAsTheWalkReachesThem) {
  sa a{"a", "b", "c"};
  EXPECT_EQ(a.find_first("x", 5, -1), -1);  // empty range: no throw
  // -5 counts back from 3 elements to index -2, which the walk touches at once. Start 5 above lies
  // past the last index, so no element is visited and nothing throws.
  EXPECT_THROW(a.find_first("x", -5, -1), index_out_of_bounds);
  // The walk passes 0 to 2 without a match and throws on reaching 3. The bound 10 is not checked
  // beforehand, which is why the next search can still succeed.
  EXPECT_THROW(a.find_first("x", 0, 10), index_out_of_bounds);
  EXPECT_EQ(a.find_first("b", 0, 10), 1);  // a match before the bad index wins
  EXPECT_THROW(a.find_first_ci("X", 0, 10), index_out_of_bounds);
}

TEST(StringArraySearch, BeginsAndPredicate) {
  sa a{"alpha", "beta", "bet"};
  // "beta" at 1 wins over the exact "bet" at 2, since the first element with that beginning
  // counts. The empty text begins every element, so it gives 0.
  EXPECT_EQ(a.find_first_begins("bet"), 1);
  EXPECT_EQ(a.find_first_begins(""), 0);
  EXPECT_EQ(a.find_first_begins("z"), -1);
  auto is_bet = [](const string& s) { return s == "bet"; };
  EXPECT_EQ(a.find_first_if(is_bet, -1), 2);
  EXPECT_THROW(a.find_first_if(is_bet, -4), index_out_of_bounds);
  EXPECT_EQ(a.get_at(1), "beta");
  EXPECT_THROW(a.get_at(3), index_out_of_bounds);
  EXPECT_LT(sa::compare_ci("abc", "ABD"), 0);
  EXPECT_EQ(sa::compare_ci("ABC", "abc"), 0);
  EXPECT_EQ(sa::compare_ci(nullptr, ""), 0);
}

TEST(StringArrayAdd, ElementsShareTheSourceBlock) {
  string text("shared text");
  sa a;
  a.add(text);
  // Equal addresses, not just equal texts, show that adding copied no characters. The same holds
  // for the copied array below.
  EXPECT_EQ(a[0].c_str(), text.c_str());
  sa b(a);
  EXPECT_EQ(b[0].c_str(), text.c_str());
  // The cast picks the const char* form. Null is stored as an empty element and still takes an
  // index.
  EXPECT_EQ(a.add(static_cast<const char*>(nullptr)), 1);
  EXPECT_EQ(a[1], "");
  // UTF-16 input is stored as UTF-8, so the one unit U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(a.add(u"w\u00e9"), 2);
  EXPECT_EQ(a[2], "w\xc3\xa9");
  // The array had 3 elements; indexes 3 and 4 are filled with empty texts to reach 5.
  a.set_at_grow(5, "five");
  EXPECT_EQ(texts(a), (V{"shared text", "", "w\xc3\xa9", "", "", "five"}));
  EXPECT_THROW(a.set_at_grow(-1, "x"), invalid_argument_exception);
}

TEST(StringArrayAdd, UniqueExactCaseInsensitiveAndFromArrays) {
  sa a{"Abc", "d"};
  // For a single text the result is the new index, or -1 if it was already there. For an array, as
  // further down, it is the number of elements added.
  EXPECT_EQ(a.add_unique(string("Abc")), -1);
  EXPECT_EQ(a.add_unique(string("aBC")), 2);
  EXPECT_EQ(a.add_unique_ci(string("ABC")), -1);
  EXPECT_EQ(a.get_size(), 3);
  sa b{"d", "e", "e", "f"};
  EXPECT_EQ(a.add_unique(b), 2);  // the second "e" finds the first one appended
  EXPECT_EQ(texts(a), (V{"Abc", "d", "aBC", "e", "f"}));
  sa c{"x"};
  // Appending an array to itself must take only the elements present at the start, or it would
  // keep feeding on its own additions.
  c += c;
  EXPECT_EQ(texts(c), (V{"x", "x"}));
  sa d = c + sa{"y"};
  EXPECT_EQ(texts(d), (V{"x", "x", "y"}));
  EXPECT_EQ(c.get_size(), 2);
  // The result is the index of the first appended element, here the old size 3, and not the 2
  // elements added.
  EXPECT_EQ(d.add(c), 3);
}

TEST(StringArrayRemove, ByValueFirstAndByArray) {
  sa a{"a", "a", "b", "a"};
  EXPECT_EQ(a.remove("a"), 3);
  EXPECT_EQ(texts(a), (V{"b"}));
  sa b{"X", "y", "x", "z"};
  EXPECT_EQ(b.remove_ci("x"), 2);
  EXPECT_EQ(texts(b), (V{"y", "z"}));
  sa c{"a", "b", "a", "b"};
  // The search starts at 1, so the "a" at 0 stays. That leaves a, b, b, and the removal of "B"
  // below takes index 1.
  EXPECT_EQ(c.remove_first("a", 1), 2);
  EXPECT_EQ(c.remove_first("q", 0), -1);
  EXPECT_EQ(c.remove_first_ci("B", 0), 1);
  EXPECT_EQ(texts(c), (V{"a", "b"}));
  sa d{"a", "b", "c", "b"};
  // Subtraction drops each element equal to a listed text, so both "b" go, and "q" with no match
  // is ignored. The operand d keeps its 4 elements.
  EXPECT_EQ((d - sa{"b", "q"}).get_size(), 2);
  EXPECT_EQ(d.get_size(), 4);
  d -= sa{"a", "c"};
  EXPECT_EQ(texts(d), (V{"b", "b"}));
  // The list of texts to remove shrinks along with the array here, so the removal must not depend
  // on reading it while elements disappear.
  EXPECT_EQ(d.remove(d), 2);  // the array itself: every element goes
  EXPECT_EQ(d.get_size(), 0);
  sa e{"A", "b"};
  EXPECT_EQ(e.remove_ci(sa{"a", "B"}), 2);
}

TEST(StringArrayRemove, TextsTakenFromTheArrayItselfStayValid) {
  sa a;
  // With separate blocks no other element keeps the text alive. The argument below points into
  // element 0, which is itself removed, yet must still match the "dup" at 2.
  for (const char* t : {"dup", "x", "dup"}) a.add(string(t));  // each element has a block of its own
  EXPECT_EQ(a.remove(a[0].c_str()), 2);
  EXPECT_EQ(texts(a), (V{"x"}));
  sa b{string("Q"), string("y"), string("q")};
  EXPECT_EQ(b.remove_ci(b[0].c_str()), 2);
  sa c{string("<"), string("a")};
  // The first element changes while its text serves as prefix and suffix. Reading it again for the
  // second element would give "<<<a<<<" in place of "<a<".
  c.surround(c[0].c_str(), c[0].c_str());
  EXPECT_EQ(texts(c), (V{"<<<", "<a<"}));
}

TEST(StringArrayRemove, IntersectEmptyAndKeepIf) {
  sa a{"a", "b", "c"};
  a.intersect_ci(sa{"B"});
  EXPECT_EQ(texts(a), (V{"b"}));
  // No element can be in an empty array, so intersecting with one clears everything.
  a.intersect_ci(sa{});
  EXPECT_EQ(a.get_size(), 0);

  sa e{"", "a", ""};
  EXPECT_EQ(e.remove_empty(), 2);
  EXPECT_EQ(texts(e), (V{"a"}));

  // Setting bit 0x20 turns ASCII capitals into small letters and leaves "=" as it is, so "Exec="
  // matches. The test for 0 ends the walk at the end of a short element before anything past it is
  // read.
  auto exec = [](const string& s) {
    const char* p = s.c_str();
    const char* want = "exec=";
    for (int i = 0; want[i] != 0; ++i)
      if (p[i] == 0 || (p[i] | 0x20) != want[i]) return false;
    return true;
  };
  sa k{"x", "Exec=a", "y", "exec=b", "z"};
  // The result counts the elements kept, not those removed: 2 stay and 3 go.
  EXPECT_EQ(k.keep_if(exec), 2);
  EXPECT_EQ(texts(k), (V{"Exec=a", "exec=b"}));
  sa none{"x", "y"};
  EXPECT_EQ(none.keep_if(exec), 0);
  EXPECT_EQ(none.get_size(), 0);
  sa all{"exec=1", "exec=2"};
  EXPECT_EQ(all.keep_if(exec), 2);
  EXPECT_EQ(all.get_size(), 2);
}

// CR is "\r", LF is "\n".
TEST(StringArrayLines, LineEndRules) {
  // One text with the lines expected from it; add_empty decides whether empty lines become
  // elements or are dropped.
  struct Case {
    const char* text;
    bool add_empty;
    V lines;
  };
  const Case cases[] = {
      {"a\r\nb", true, {"a", "b"}},
      {"a\n\rb", true, {"a", "b"}},
      {"a\r\rb", true, {"a", "", "b"}},
      {"a\n", true, {"a", ""}},
      {"", true, {""}},
      {"", false, {}},
      {"a\n\r\nb", true, {"a", "", "b"}},
      {"\r\n", true, {"", ""}},
      {"\r\n", false, {}},
      {"a\n\n\nb", false, {"a", "b"}},
      {"a\n\n\nb", true, {"a", "", "", "b"}},
      {"a\nb\nc\rd", true, {"a", "b", "c", "d"}},  // a distant CR among many LFs
      {"one", false, {"one"}},
  };
  for (const Case& c : cases) {
    sa a;
    a.add_lines(string(c.text), c.add_empty);
    // PrintToString shows CR and LF as escapes, so a failing case can be recognized in the output.
    EXPECT_EQ(texts(a), c.lines) << "text: " << testing::PrintToString(std::string(c.text)) << " add_empty " << c.add_empty;
  }
  sa kept{"first"};
  // Lines are appended after the existing elements; the array is not cleared first.
  kept.add_lines(string("x\ny"), false);
  EXPECT_EQ(texts(kept), (V{"first", "x", "y"}));
}

TEST(StringArrayTokens, PiecesBetweenSeparatorTexts) {
  struct Case {
    const char* text;
    const char* separator;
    bool add_empty;
    V pieces;
  };
  // The separator is matched as a whole, so "::" does not split at the single colon in "b:c". An
  // empty separator does not split at all.
  const Case cases[] = {
      {"a,,b", ",", true, {"a", "", "b"}},
      {"a,,b", ",", false, {"a", "b"}},
      {"a,", ",", true, {"a", ""}},
      {"", ",", true, {""}},
      {"", ",", false, {}},
      {"a::b:c", "::", true, {"a", "b:c"}},
      {"abc", "", true, {"abc"}},
  };
  for (const Case& c : cases) {
    sa a;
    a.add_tokens(c.text, c.separator, c.add_empty);
    EXPECT_EQ(texts(a), c.pieces) << c.text << " / " << c.separator;
  }
}

TEST(StringArrayReshape, LeftTrimSurroundSwap) {
  sa a{"a", "b", "c"};
  EXPECT_EQ(texts(a.left(-1)), (V{"a", "b", "c"}));
  // A negative count leaves out elements from the end: -1 keeps all 3, -2 keeps 2, and -5 runs
  // below zero and gives an empty array. A count above the size throws instead.
  EXPECT_EQ(texts(a.left(-2)), (V{"a", "b"}));
  EXPECT_EQ(a.left(0).get_size(), 0);
  EXPECT_EQ(a.left(-5).get_size(), 0);
  EXPECT_THROW(a.left(5), index_out_of_bounds);

  sa t{"  x \t", "\ny"};
  t.trim();
  EXPECT_EQ(texts(t), (V{"x", "y"}));

  sa s{"a.dll"};
  s.surround("\\", "");
  EXPECT_EQ(texts(s), (V{"\\a.dll"}));

  a.swap(0, 2);
  EXPECT_EQ(texts(a), (V{"c", "b", "a"}));
  EXPECT_THROW(a.swap(0, 3), index_out_of_bounds);
  // Unlike the searches, swap does not count a negative index from the end.
  EXPECT_THROW(a.swap(-1, 0), index_out_of_bounds);
}

TEST(StringArrayText, AngleFormRoundTripsPlainElements) {
  sa a{"a", "b", "c"};
  EXPECT_EQ(a.to_angle_text(), "<a><b><c>");
  EXPECT_EQ(texts(sa::from_angle_text(a.to_angle_text())), (V{"a", "b", "c"}));
  EXPECT_EQ(sa{}.to_angle_text(), "");
  EXPECT_EQ(sa::from_angle_text(string()).get_size(), 0);
  // "<>" stands for one empty element and the empty text for none, so the two arrays stay
  // distinct.
  EXPECT_EQ(texts(sa::from_angle_text(string("<>"))), (V{""}));
  EXPECT_EQ(texts(sa::from_angle_text(string("<a,b>"))), (V{"a", "b"}));  // a comma does not survive
  // The first and last characters are dropped whatever they are, without a check for angle
  // brackets.
  EXPECT_EQ(texts(sa::from_angle_text(string("xaby"))), (V{"ab"}));
}

TEST(StringArrayText, BracketedFormSingleAndMultiLine) {
  sa a{"a", "b", "c"};
  string out("prefix:");
  // The text is appended to what out already holds, so a caller wanting only the array must pass
  // an empty string.
  EXPECT_EQ(a.to_text(out, false), "prefix:[\"a\", \"b\", \"c\"]");
  string multi;
  EXPECT_EQ(a.to_text(multi, true), "[\"a\", \r\n\"b\", \r\n\"c\"\r\n]");
  string empty;
  EXPECT_EQ(sa{}.to_text(empty, false), "[]");
  string empty_multi;
  EXPECT_EQ(sa{}.to_text(empty_multi, true), "[\r\n]");
  string quoted;
  // Quotes inside an element are written as they are, without escaping.
  EXPECT_EQ(sa{"say \"hi\""}.to_text(quoted, false), "[\"say \"hi\"\"]");

  numeric_array<int> n;
  n.add(1);
  n.add(-20);
  string numbers;
  EXPECT_EQ(to_text(n, numbers, false), "[1, -20]");
  numeric_array<int64> big;
  // The shift starts from an int64 because 1 << 40 does not fit an int.
  big.add(int64{1} << 40);
  string big_text;
  EXPECT_EQ(to_text(big, big_text, true), "[1099511627776\r\n]");
}

TEST(StringArrayDump, ElementsWithTheirIndexesAtDepth) {
  sa a{"x", "y"};
  // Only the end is compared, so whatever the dump writes before the element count plays no part.
  // Depth 0 stops at the count; depth 1 adds the elements.
  EXPECT_TRUE(ends_with(dump_text(a, 0), "with 2 elements\n")) << dump_text(a, 0);
  EXPECT_TRUE(ends_with(dump_text(a, 1), "with 2 elements\n\n\t[0] = x\n\t[1] = y\n")) << dump_text(a, 1);
}

}  // namespace

namespace {

TEST(StringArrayFactory, DefaultCloneableItemMakesAndCopiesStringArrays) {
  base_factory factory(nullptr);
  factory.set_default_cloneable<sa>();
  factory_item_base* item = factory.find_item(get_type_record<sa>()->get_raw_id());
  // Stops the test here, since the lines below would dereference a null item.
  ASSERT_NE(item, nullptr);
  smart_pointer<sa> made(dynamic_cast<sa*>(item->create_default()));
  ASSERT_TRUE(made.is_set());
  made->add("one");
  made->add("two");
  smart_pointer<sa> copy(dynamic_cast<sa*>(factory.clone(made.get())));
  ASSERT_TRUE(copy.is_set());
  // A clone must be an object of its own; returning the same array would also pass the comparison
  // of texts.
  EXPECT_NE(copy.get(), made.get());
  EXPECT_EQ(texts(*copy), (V{"one", "two"}));
}

}  // namespace
