// The reader over the public JSON parsing suite: every y_ file reads to the right value, no
// file crashes, hangs or reads past its end (each file is read from an exact-size heap copy),
// and the n_ files that the lenient dialect accepts are exactly those listed, with the rule
// that accepts each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "canon.h"
#include "object_model/exception/exception.h"
#include "values/json.h"
#include "values/var.h"

using json_test::canon;

namespace {

// The suite is kept beside the checkout: the first <folder>/shared/testdata above the tests.
std::filesystem::path suite_dir() {
  // The tail is joined to one ancestor directory after another, so the loop below looks for the
  // whole path, not just for a directory named shared.
  const std::filesystem::path tail = std::filesystem::path("shared") / "testdata" / "json-test-suite" / "test_parsing";
  // Canonicalising first removes any ".." from TEST_DATA_DIR, so each parent_path() really climbs
  // one level. The loop ends at the root, which has no relative part and is not itself tried; the
  // nearest match wins.
  for (std::filesystem::path dir = std::filesystem::weakly_canonical(std::filesystem::absolute(TEST_DATA_DIR));
       dir.has_relative_path(); dir = dir.parent_path())
    if (std::filesystem::is_directory(dir / tail)) return dir / tail;
  // Reached when no ancestor holds the suite. The path is returned unchecked, so a caller must
  // test it with is_directory; both tests do, and print it when it is missing.
  return std::filesystem::path(TEST_DATA_DIR) / tail;
}

// What reading one file came to. The defaults mean rejected, so read_file can return early without
// setting anything; value stays empty unless accepted is true.
struct outcome {
  bool accepted = false;
  std::string value;
};

// Binary mode keeps bytes such as CR LF as they are, and the stream-buffer iterators do not skip
// white space. A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<char> bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file counts as accepted only if parse does not throw, moves the cursor, and leaves nothing but
// white space behind it. Only parsing_exception means rejection: another exception type leaves
// this function and fails the test.
outcome read_file(const std::filesystem::path& file) {
  const std::vector<char> bytes = bytes_of(file);
  const std::size_t n = bytes.size();
  // Exactly n bytes, no terminator: a read past the end is a sanitizer error.
  std::unique_ptr<char[]> text(new char[n == 0 ? 1 : n]);
  std::copy(bytes.begin(), bytes.end(), text.get());
  const char* cursor = text.get();
  // The end is inclusive: it points at the last byte, not one past it. For the three bytes "[1]"
  // it is text + 2, and a cursor that has read everything stands at last + 1.
  const char* last = text.get() + n - 1;
  outcome result;
  var v;
  try {
    json::parse(v, cursor, last);
  } catch (const parsing_exception&) {
    // The default outcome is returned, so whatever v held when the parse broke off is never looked
    // at.
    return result;
  }
  // Returning without an exception is not enough: an unmoved cursor means no value was read, which
  // has to count as a rejection.
  if (n == 0 || cursor == text.get()) return result;  // nothing read
  // Only the four white-space characters of JSON may follow the value. With "[1] x" and the cursor
  // left after the bracket, the space is passed and the x rejects the file. A form feed here would
  // reject it too.
  for (; cursor <= last; ++cursor)
    if (*cursor != ' ' && *cursor != '\t' && *cursor != '\n' && *cursor != '\r') return result;
  result.accepted = true;
  result.value = canon(v);
  return result;
}

// Each y_ file and its value, from a strict reader (texts as hex bytes, keys sorted).
const std::map<std::string, std::string> expected_values = {
    {"y_array_empty-string.json", "[s]"},
    {"y_array_false.json", "[b0]"},
    {"y_array_null.json", "[n]"},
    {"y_array_with_several_null.json", "[i1,n,n,n,i2]"},
    {"y_array_with_trailing_space.json", "[i2]"},
    {"y_number.json", "[d1.2300000000000001e+67]"},
    {"y_number_0e+1.json", "[d0]"},
    {"y_number_0e1.json", "[d0]"},
    {"y_number_after_space.json", "[i4]"},
    {"y_number_double_close_to_zero.json", "[d-1e-78]"},
    {"y_number_minus_zero.json", "[i0]"},
    {"y_number_negative_one.json", "[i-1]"},
    {"y_number_negative_zero.json", "[i0]"},
    {"y_number_real_capital_e.json", "[d1e+22]"},
    {"y_number_real_capital_e_neg_exp.json", "[d0.01]"},
    {"y_number_real_capital_e_pos_exp.json", "[d100]"},
    {"y_number_real_fraction_exponent.json", "[d1.23456e+80]"},
    {"y_number_real_neg_exp.json", "[d0.01]"},
    {"y_number_real_pos_exponent.json", "[d100]"},
    {"y_number_simple_int.json", "[i123]"},
    {"y_number_simple_real.json", "[d123.456789]"},
    {"y_object.json", "{617364:s736466,646667:s666768}"},
    {"y_object_basic.json", "{617364:s736466}"},
    {"y_object_duplicated_key.json", "{61:s63}"},
    {"y_object_empty.json", "{}"},
    // An id is a terminated text, so a key holding U+0000 ends there ("foo\u0000bar" -> "foo").
    {"y_object_escaped_null_in_key.json", "{666f6f:i42}"},
    {"y_object_string_unicode.json", "{7469746c65:sd09fd0bed0bbd182d0bed180d0b020d097d0b5d0bcd0bbd0b5d0bad0bed0bfd0b0}"},
    {"y_string_accepted_surrogate_pair.json", "[sf09090b7]"},
    {"y_string_accepted_surrogate_pairs.json", "[sf09f98b9f09f928d]"},
    {"y_string_backslash_and_u_escaped_zero.json", "[s5c7530303030]"},
    {"y_string_backslash_doublequotes.json", "[s22]"},
    {"y_string_comments.json", "[s612f2a622a2f632f2a642f2f65]"},
    {"y_string_double_escape_a.json", "[s5c61]"},
    {"y_string_double_escape_n.json", "[s5c6e]"},
    {"y_string_escaped_control_character.json", "[s12]"},
    {"y_string_escaped_noncharacter.json", "[sefbfbf]"},
    {"y_string_in_array.json", "[s617364]"},
    {"y_string_in_array_with_leading_space.json", "[s617364]"},
    {"y_string_nbsp_uescaped.json", "[s6e6577c2a06c696e65]"},
    {"y_string_nonCharacterInUTF-8_U+10FFFF.json", "[sf48fbfbf]"},
    {"y_string_nonCharacterInUTF-8_U+FFFF.json", "[sefbfbf]"},
    {"y_string_null_escape.json", "[s00]"},
    {"y_string_pi.json", "[scf80]"},
    {"y_string_reservedCharacterInUTF-8_U+1BFFF.json", "[sf09bbfbf]"},
    {"y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF.json", "[sf09d849e]"},
    {"y_string_three-byte-utf-8.json", "[se0a0a1]"},
    {"y_string_two-byte-utf-8.json", "[sc4a3]"},
    {"y_string_u+2028_line_sep.json", "[se280a8]"},
    {"y_string_u+2029_par_sep.json", "[se280a9]"},
    {"y_string_uEscape.json", "[s61e382afe383aae382b9]"},
    {"y_string_unicode.json", "[sea99ad]"},
    {"y_string_unicodeEscapedBackslash.json", "[s5c]"},
    {"y_string_unicode_U+2064_invisible_plus.json", "[se281a4]"},
    {"y_string_unicode_U+FDD0_nonchar.json", "[sefb790]"},
    {"y_string_unicode_U+FFFE_nonchar.json", "[sefbfbe]"},
    {"y_string_unicode_escaped_double_quote.json", "[s22]"},
    {"y_string_utf8.json", "[se282acf09d849e]"},
    {"y_string_with_del_character.json", "[s617f61]"},
    {"y_structure_lonely_false.json", "b0"},
    {"y_structure_lonely_int.json", "i42"},
    {"y_structure_lonely_null.json", "n"},
    {"y_structure_lonely_string.json", "s617364"},
    {"y_structure_lonely_true.json", "b1"},
    {"y_structure_string_empty.json", "s"},
    {"y_structure_trailing_newline.json", "[s61]"},
    {"y_structure_whitespace_array.json", "[]"},
};

// The n_ files the dialect accepts, and the rule that accepts each.
const std::map<std::string, std::string> accepted_n_files = {
    {"n_array_extra_comma.json", "a trailing comma leaves an unset last element"},
    {"n_array_just_minus.json", "'-' alone is the number 0"},
    {"n_number_-01.json", "leading zeros are taken as digits"},
    {"n_number_neg_int_starting_with_zero.json", "leading zeros are taken as digits"},
    {"n_number_with_leading_zero.json", "leading zeros are taken as digits"},
    {"n_number_-2..json", "a point needs no digits after it"},
    {"n_number_real_without_fractional_part.json", "a point needs no digits after it"},
    {"n_number_0.e1.json", "a point needs no digits after it"},
    {"n_number_2.e+3.json", "a point needs no digits after it"},
    {"n_number_2.e-3.json", "a point needs no digits after it"},
    {"n_number_2.e3.json", "a point needs no digits after it"},
    {"n_number_.2e-3.json", "a leading decimal point"},
    {"n_number_neg_real_without_int_part.json", "a leading decimal point"},
    {"n_number_starting_with_dot.json", "a leading decimal point"},
    {"n_object_single_quote.json", "single-quoted texts and keys"},
    {"n_string_escape_x.json", "any escaped character stands for itself"},
    {"n_string_escaped_emoji.json", "any escaped character stands for itself"},
    {"n_string_invalid_backslash_esc.json", "any escaped character stands for itself"},
    {"n_string_unicode_CapitalU.json", "any escaped character stands for itself"},
    {"n_structure_whitespace_formfeed.json", "form feed is white space"},
};

}  // namespace

// Files starting with y_ are checked at once against their expected value, while accepted n_ files
// are gathered and compared with the list after the loop. A file with neither prefix is still
// read, so a crash or a read past its end shows, but either outcome is allowed.
TEST(json_suite, every_file) {
  const std::filesystem::path dir = suite_dir();
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::set<std::string> y_seen;
  std::set<std::string> n_accepted;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const outcome result = read_file(entry.path());
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    if (name.rfind("y_", 0) == 0) {
      y_seen.insert(name);
      EXPECT_TRUE(result.accepted) << name;
      const auto value = expected_values.find(name);
      // This must be an ASSERT, because the next line dereferences the iterator. A y_ file without
      // a table entry therefore ends the test here.
      ASSERT_NE(value, expected_values.end()) << name;
      EXPECT_EQ(result.value, value->second) << name;
    } else if (name.rfind("n_", 0) == 0 && result.accepted) {
      n_accepted.insert(name);
    }
  }
  // Each name in y_seen was found in the table above, so equal sizes prove that the reverse holds
  // too: no table entry lacks its file.
  EXPECT_EQ(y_seen.size(), expected_values.size());
  // Only the names are compared; the rule texts serve the reader of the table.
  std::set<std::string> listed;
  for (const auto& [name, rule] : accepted_n_files) listed.insert(name);
  // The two loops check both directions, so a dialect that becomes more lenient or stricter fails,
  // and each message names the file concerned.
  for (const std::string& name : n_accepted) EXPECT_TRUE(listed.count(name)) << "accepted, not listed: " << name;
  for (const std::string& name : listed) EXPECT_TRUE(n_accepted.count(name)) << "listed, not accepted: " << name;
}

// Every prefix of every small file, read and skipped with and without the avoid marker (whose
// fallbacks take other paths), from exact-size copies: no prefix may read past its end.
TEST(json_suite, every_prefix_stays_within_its_end) {
  const std::filesystem::path dir = suite_dir();
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::vector<char> bytes = bytes_of(entry.path());
    // The work grows with the square of the size: a file of 1024 bytes, the largest taken, means
    // 1024 prefixes, each copied once and read four times.
    if (bytes.size() > 1024) continue;
    for (std::size_t n = 1; n <= bytes.size(); ++n) {
      // A new allocation for each prefix puts the end of the heap block right after byte n, where
      // a sanitizer can notice a read beyond it.
      std::unique_ptr<char[]> text(new char[n]);
      std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), text.get());
      for (int avoided = 0; avoided < 2; ++avoided) {
        // The first pass holds a null pointer and so no marker; the second holds one that lives
        // through both parse and skip_value. It is destroyed at the end of the pass, so the next
        // prefix starts without it.
        std::unique_ptr<avoid_parsing_exception> guard(avoided ? new avoid_parsing_exception : nullptr);
        const char* cursor = text.get();
        var v;
        try {
          // Many prefixes are cut inside a value, so an exception is as good as a normal return.
          // The value is not examined; what counts is where the cursor was left, which is checked
          // in both cases.
          json::parse(v, cursor, text.get() + n - 1);
        } catch (const parsing_exception&) {
        }
        // One past the last byte is the furthest allowed place: for n = 3 the last byte is at text
        // + 2 and a fully read prefix leaves the cursor at text + 3.
        EXPECT_LE(cursor, text.get() + n) << entry.path().filename();
        // Parsing moved the cursor, so it goes back to the start for skip_value to cover the same
        // bytes under the same marker setting.
        cursor = text.get();
        try {
          json::skip_value(cursor, text.get() + n - 1);
        } catch (const parsing_exception&) {
        }
        EXPECT_LE(cursor, text.get() + n) << entry.path().filename();
      }
    }
  }
}
