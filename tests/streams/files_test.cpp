// The concrete files: string, ring, buffered, C-runtime and handle files, the file streams,
// the plain-text streams, the file exception's texts, and the factory's file classes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <typeinfo>

#include "containers/smart_pointer.h"
#include "object_model/exception/exception.h"
#include "object_model/exception/file_exception.h"
#include "object_model/exception/result.h"
#include "platform/kernel/kernel.h"
#include "quelm/application.h"
#include "streams/buffered_file.h"
#include "streams/circular_file.h"
#include "streams/file_helpers.h"
#include "streams/file_istream.h"
#include "streams/file_set.h"
#include "streams/file_ostream.h"
#include "streams/file_stream.h"
#include "streams/html_file.h"
#include "streams/object_file.h"
#include "values/property_set.h"
#include "values/var.h"
#include "streams/memory_file.h"
#include "streams/plain_text_stream_log_line.h"
#include "streams/plain_text_stream_memory_file.h"
#include "streams/plain_text_stream_string_file.h"
#include "streams/simple_binary_file.h"
#include "streams/stdio_file.h"
#include "streams/string_file.h"
#include "values/point.h"
#include "values/rect.h"
#include "tests/streams/stream_test.h"

namespace {

}  // namespace

// Reading and appending do not disturb each other. The read position starts at 0 although the text
// is already there, ten bytes asked for give the three that exist, and "de" lands behind "abc"
// although everything before it has been read.
TEST(files, string_file_appends_and_consumes) {
  file::string_file f(nullptr, string("abc"));
  char piece[10];
  EXPECT_EQ(f.read(piece, 10), 3u);
  EXPECT_EQ(f.read(piece, 10), 0u);
  EXPECT_EQ(f.seek_to_begin(), 0);
  EXPECT_EQ(f.get_position(), 3);  // seeking does not rewind the read position
  f.write("\0xyz", 4);             // a text starting with 0 writes nothing
  f.write("de", 2);
  EXPECT_EQ(f.get_string(), "abcde");
  string lent;
  {
    // Given a pointer, the file works on the caller's string instead of one of its own, so lent
    // must outlive g. The inner block destroys g before lent is looked at, so the check holds
    // whether the text arrives with the write or with the destructor.
    file::string_file g(nullptr, &lent);
    g.write("kept", 4);
  }
  EXPECT_EQ(lent, "kept");
}

TEST(files, circular_file_wraps_and_refuses_what_does_not_fit) {
  file::circular_file ring(8);
  ring.write("abcdef", 6);
  char got[8] = {};
  ASSERT_EQ(ring.read(got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "abcd");
  // After four bytes are read, "ef" waits at offsets 4 and 5. The five new bytes go to 6, 7, 0, 1
  // and 2, which makes 2 + 5 = 7 stored and one free. From the read position 4 to the capacity 8
  // there are 4 bytes in one piece.
  ring.write("ghijk", 5);
  EXPECT_EQ(ring.get_length(), 7);
  EXPECT_EQ(ring.get_free(), 1u);
  EXPECT_EQ(ring.get_contiguous(), 4u);  // up to the capacity from the read position
  // A write goes in whole or not at all: with one byte free, the two bytes throw and the length
  // stays 7, so no "x" is left behind in the ring.
  EXPECT_THROW(ring.write("xy", 2), io_exception);
  EXPECT_EQ(ring.get_length(), 7);
  // Asking for more than is stored throws here, where the other files give a short read. The seven
  // bytes survive the refused read and come out in order across the wrap.
  EXPECT_THROW(ring.read(got, 8), io_exception);
  ASSERT_EQ(ring.read(got, 7), 7u);
  EXPECT_EQ(std::string(got, 7), "efghijk");
  EXPECT_EQ(ring.get_length(), 0);
  // The total counts accepted bytes only: 6 + 5 = 11, without the refused "xy".
  EXPECT_EQ(ring.take_written_total(true), 11u);
  // All eight bytes of the capacity can be used; no slot is kept back to tell a full ring from an
  // empty one. Reading 3 and skipping 5 drains it, so one more skip reports false, without an
  // exception.
  ring.write("12345678", 8);
  EXPECT_EQ(ring.read_string(3), "123");
  EXPECT_TRUE(ring.skip(5));
  EXPECT_FALSE(ring.skip(1));
}

TEST(files, buffered_file_counts_and_keeps_what_waits_in_its_buffer) {
  // The smart pointer keeps the target alive beyond the inner block, so its bytes can be checked
  // after the buffered file is gone.
  smart_pointer<memory_file> target(adopt_new(new memory_file(nullptr, "0123456789", 10)));
  {
    file::buffered_file f(nullptr, target.get(), 4);
    // A seek from the beginning may pass the end: 20 is accepted in a file of ten bytes, and a
    // read there simply gets nothing.
    EXPECT_EQ(f.seek(20, file::seek_begin), 20);
    char c = 0;
    EXPECT_EQ(f.read(&c, 1), 0u);
    EXPECT_EQ(f.seek(0, file::seek_begin), 0);
    // Unlike a seek from the beginning, one from the current position stops at the end: 0 + 20
    // gives 10.
    EXPECT_EQ(f.seek(20, file::seek_current), 10);
    EXPECT_EQ(f.seek(-5, file::seek_end), 5);
    char five[5];
    // Five bytes are one more than the buffer of 4 holds, so a single filling of the buffer cannot
    // serve this read.
    ASSERT_EQ(f.read(five, 5), 5u);
    EXPECT_EQ(std::string(five, 5), "56789");
    // Appended bytes count before they are flushed: the end is after them.
    f.write("ab", 2);
    EXPECT_EQ(f.get_length(), 12);
    EXPECT_EQ(f.seek(0, file::seek_end), 12);
    // The four appended bytes belong at 10 to 13. The seek to 1 leaves that range, so they must be
    // in the target before the position moves, or they would end up at the wrong place.
    f.write("cd", 2);
    EXPECT_EQ(f.seek(1, file::seek_begin), 1);  // outside the buffer: written through
    EXPECT_EQ(text_of(*target), "0123456789abcd");
    // These two bytes replace "12" at 1 and 2. The file is already 14 long, so the call to
    // set_length changes nothing but what is flushed.
    f.write("XY", 2);
    f.set_length(14);  // unflushed bytes reach the file first
    EXPECT_EQ(text_of(*target), "0XY3456789abcd");
    f.seek(14, file::seek_begin);
    f.write("!", 1);
    // An unknown origin throws here, while file::stdio_file takes it as the beginning and
    // memory_file returns 0xFFFFFFFF and stays where it is. The "!" still waiting in the buffer
    // must survive the exception, as the check after the block shows.
    EXPECT_THROW(f.seek(0, static_cast<file::e_seek>(9)), invalid_argument_exception);
  }
  EXPECT_EQ(text_of(*target), "0XY3456789abcd!");  // the destructor flushed
}

TEST(files, the_c_runtime_file_opens_in_the_mode_the_flags_mean) {
  const std::string folder = scratch("modes");
  const std::string path = folder + "/f.txt";
  // Each row gives the mode for a file that exists and for one that does not. The two differ only
  // with open_create and open_keep_contents together: an existing file needs an "r" mode, because
  // "w" would empty it, and a missing one needs a "w" mode, because "r" does not create.
  struct {
    file::open_flags flags;
    const char* mode_existing;
    const char* mode_missing;
  } const modes[] = {
      {file::open_read, "r", "r"},
      {file::open_read | file::open_binary, "rb", "rb"},
      {file::open_write, "r+", "r+"},
      {file::open_read | file::open_write, "r+", "r+"},
      {file::open_create | file::open_write, "w", "w"},
      {file::open_create, "w+", "w+"},
      {file::open_create | file::open_read | file::open_write | file::open_binary, "w+b", "w+b"},
      {file::open_create | file::open_keep_contents | file::open_write, "r+", "w"},
      {file::open_create | file::open_keep_contents, "r", "w+"},
  };
  for (const auto& m : modes) {
    EXPECT_STREQ(file::simple_binary_file::mode_of(m.flags, true), m.mode_existing) << m.flags;
    EXPECT_STREQ(file::simple_binary_file::mode_of(m.flags, false), m.mode_missing) << m.flags;
  }
  put(path, "old contents");
  // With only the right to read, an open that also asked for write access would fail for an
  // ordinary user, so success shows that open_read asks for nothing more.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  file::simple_binary_file f(nullptr);
  EXPECT_TRUE(f.open(path.c_str(), file::open_read).succeeded());  // read-only files open for reading
  EXPECT_TRUE(f.is_opened());
  f.close();
  // The owner's rights come back because the same file is opened for writing further down.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  EXPECT_TRUE(f.open((folder + "/missing").c_str(), file::open_write).failed());  // write does not create
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
  ASSERT_TRUE(f.open(path.c_str(), file::open_create | file::open_keep_contents | file::open_write).succeeded());
  // These flags give "r+" for an existing file, and that mode starts at position 0. Without the
  // seek the "!" would replace the "o" of "old" instead of being appended.
  f.seek(0, file::seek_end);
  f.write("!", 1);
  f.close();
  EXPECT_EQ(get(path), "old contents!");
  // Neither "deep" nor "er" has been made by this test; open_create_folders has to create both
  // before the file can be.
  ASSERT_TRUE(f.open((folder + "/deep/er/new.txt").c_str(), file::open_create_folders | file::open_create | file::open_write).succeeded());
  // A line of 300 characters must come back from read_line in one piece, and "abc" counts as a
  // line although no line end follows it. Together with the one "\n" the length is 300 + 1 + 3 =
  // 304.
  f.write(std::string(300, 'x').c_str(), 300);
  f.write("\nabc", 4);
  f.close();
  ASSERT_TRUE(f.open((folder + "/deep/er/new.txt").c_str(), file::open_read).succeeded());
  string line;
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ(line.get_length(), 300);
  ASSERT_TRUE(f.read_line(line));
  EXPECT_EQ(line, "abc");
  EXPECT_FALSE(f.read_line(line));
  EXPECT_EQ(f.get_length(), 304);
  EXPECT_THROW(f.write("x", 1), file::exception);  // opened for reading only
}

TEST(files, the_handle_file_translates_line_ends_only_in_text_mode) {
  const std::string folder = scratch("stdio");
  const std::string text = folder + "/t.txt";
  const std::string binary = folder + "/b.bin";
  {
    file::stdio_file f(nullptr, text.c_str(), file::open_write);
    EXPECT_TRUE(f.is_opened());
    // Text mode puts a "\r" before the lone "\n" but leaves the existing "\r\n" as it is, so it
    // does not become "\r\r\n". Six bytes go in and seven are stored.
    f.write("a\nb\r\nc", 6);
  }
  EXPECT_EQ(get(text), "a\r\nb\r\nc");
  {
    file::stdio_file f(nullptr, binary.c_str(), file::open_write | file::open_read | file::open_binary);
    f.write("a\nb", 3);
    EXPECT_EQ(f.seek(0, static_cast<file::e_seek>(7)), 0);  // an unknown origin is the beginning
    char back[3];
    ASSERT_EQ(f.read(back, 3), 3u);  // read and write on one handle
    EXPECT_EQ(std::string(back, 3), "a\nb");
  }
  EXPECT_EQ(get(binary), "a\nb");
  file::stdio_file f(nullptr, text.c_str(), file::open_read);
  char back[16];
  // Both arguments are evaluated before the string is built, so back is filled by the time it is
  // copied. Reading turns each "\r\n" into "\n", so seven stored bytes come back as five, and the
  // pair that was written as "\r\n" does not return in that form.
  EXPECT_EQ(std::string(back, f.read(back, sizeof back)), "a\nb\nc");
  // The constructor reports a missing file by an exception; the file streams in the next test stay
  // null instead.
  EXPECT_THROW(file::stdio_file(nullptr, (folder + "/none").c_str(), file::open_read), file::exception);
}

TEST(files, file_streams_open_by_path) {
  const std::string folder = scratch("streams");
  // Opening a missing file does not throw. The stream has no file and is in the failed state, so a
  // caller must ask before using it.
  file::file_istream missing((folder + "/none").c_str(), file::open_binary);
  EXPECT_TRUE(missing.is_null());
  EXPECT_TRUE(missing.fail());
  {
    // An output stream asks for write access itself.
    file::file_ostream out((folder + "/o.txt").c_str(), file::open_create | file::open_binary);
    ASSERT_TRUE(out.has_file());
    out.write(string("written"));
  }
  // The block has ended and destroyed the stream, so the bytes are in the file before it is read
  // by another way.
  EXPECT_EQ(get(folder + "/o.txt"), "written");
  file::file_stream both((folder + "/rw.txt").c_str(), file::open_create | file::open_binary);
  ASSERT_TRUE(both.has_file());
  both.write(string("hello"));
  // Reading goes on from where writing stopped, so without this step nothing would be left to
  // read.
  both.seek_to_begin();
  char back[5];
  ASSERT_EQ(both.read(back, 5), 5u);
  EXPECT_EQ(std::string(back, 5), "hello");
  // A second open lets the first file go even when it fails.
  both.file_stream_base::open((folder + "/nothing/here").c_str(), file::open_binary, nullptr);
  EXPECT_TRUE(both.is_null());
}

TEST(files, plain_text_writes_readable_text_whatever_the_locale) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // The name is copied because the text that setlocale returns may be overwritten by the next
  // call.
  const std::string restore = saved != nullptr ? saved : "C";
  // The German locale writes a decimal comma, so numbers formatted by it would show as "1,500000".
  // If the system does not have this locale, setlocale changes nothing and the checks run under
  // the locale already in force.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  file::plain_text_stream_string out;
  out.write(1.5);
  out.write(2.0f);
  out.write(static_cast<uint64>(~0ull));
  out.write(point(12, 5));
  out.write(rect(1, 2, 3, 4));
  out.write(static_cast<char16_t>(0x20AC));
  out.write(static_cast<unsigned char>(65));
  out.write('B');
  // Items follow each other without a separator. Floating values get six decimals, ~0ull is 2^64 -
  // 1, and U+20AC becomes its three UTF-8 bytes. An unsigned char is written as the number 65, but
  // a char as the letter. The literal is split after \xAC because the digits of "65B" would
  // otherwise belong to the escape.
  EXPECT_EQ(std::string(out.str().c_str()), "1.5000002.00000018446744073709551615" "12 5" "1 2 3 4" "\xE2\x82\xAC" "65B");
  file::plain_text_stream_string items;
  items.set_text_format(file::text_separate | file::text_parenthesize);
  items.write(5);
  items.write(6);
  items.write(true);
  items.write(7);
  // The parentheses go round the first number only, here 5 and not 6. The separating blank follows
  // each number but not the word "true", so 7 joins it directly.
  EXPECT_EQ(std::string(items.str().c_str()), "(5) 6 true7 ");
  // The locale belongs to the whole process, so it must be put back before other tests run. The
  // checks above use EXPECT, which continues after a failure, so a mismatch does not skip this
  // line.
  std::setlocale(LC_ALL, restore.c_str());

  file::plain_text_stream_memory_file raw;
  // The qualified call stores the three bytes as they are, without formatting them as text. They
  // are fewer than the four of an int32, and the read must throw instead of handing out a partly
  // filled value.
  raw.ostream::write("\x01\x02\x03", 3);
  raw.seek_to_begin();
  int32 value = 0;
  EXPECT_THROW(raw.read(value), io_exception);
}

TEST(files, a_trace_line_names_its_source) {
  {
    plain_text_stream_log_line line(0, "app::run", "worker", 7);
    line.write(string("app::run starting"));
    // The text starts with the function's name, so that part is cut and the blank after it stays.
    // The source follows in quotes with its line number in parentheses.
    EXPECT_EQ(std::string(line.line_text().c_str()), " starting, \"worker(7)\"");
  }
  plain_text_stream_log_line bare(0, "f", "", 0);
  bare.write(string("just: this"));
  // The text does not start with "f", so nothing is cut. A colon in the text becomes an
  // underscore, and an empty source adds nothing at the end.
  EXPECT_EQ(std::string(bare.line_text().c_str()), "just_ this");
  plain_text_stream_log_line no_line(0, "", "src:x", 0);
  no_line.write(string("t"));
  // A line number of 0 leaves out the parentheses, and the colon in the source is replaced just
  // like one in the text.
  EXPECT_EQ(std::string(no_line.line_text().c_str()), "t, \"src_x\"");
}

TEST(files, file_exception_texts) {
  // The expected piece holds the cause's name with its number, then the system's error, then the
  // file name. Causes outside the known names, such as 15 and -1, keep their number behind
  // "unknown", and a null name leaves its place empty.
  struct {
    int cause;
    int os_error;
    const char* name;
    const char* piece;
  } const pieces[] = {
      {2, 2, "/x", ":file(fileNotFound(2),2,/x)"},
      {15, 0, "a", ":file(unknown(15),0,a)"},
      {-1, 0, "a", ":file(unknown(-1),0,a)"},
      {0, -1, nullptr, ":file(none(0),-1,)"},
  };
  for (const auto& p : pieces) {
    file::exception e(nullptr, p.cause, p.os_error, p.name);
    EXPECT_NE(std::string(e.description_text()).find(p.piece), std::string::npos) << p.piece;
  }
  file::exception unnamed(nullptr, 0, -1, nullptr);
  string text;
  ASSERT_TRUE(unnamed.get_error_message(text, nullptr));
  EXPECT_EQ(std::string(text.c_str()), "file error number: 0 -  - file: IDS_UNNAMED_FILE");

  const std::string folder = scratch("held");
  const std::string path = folder + "/held-by-us.txt";
  put(path, "x");
  // The file exists but this test has no handle open on it, so the lookup runs and has to say that
  // it found no process.
  file::exception nobody(nullptr, 11, 32, path.c_str());
  ASSERT_TRUE(nobody.get_error_message(text, nullptr));
  EXPECT_NE(std::string(text.c_str()).find(" Process Using the file Not Found  - file: "), std::string::npos) << text.c_str();
  // This process holds the file: the lookup names it, once per message however often asked.
  file::simple_binary_file holder(nullptr);
  // The holder stays open to the end of the test; closing it earlier would leave the lookups below
  // with nothing to find.
  ASSERT_TRUE(holder.open(path.c_str(), file::open_read).succeeded());
  file::exception held(nullptr, 5, 5, path.c_str());
  string first;
  string second;
  ASSERT_TRUE(held.get_error_message(first, nullptr));
  ASSERT_TRUE(held.get_error_message(second, nullptr));
  // Each call gets its own string, so equal texts show that the second request did not add the
  // process a second time.
  EXPECT_EQ(first, second);
  const unsigned pid = GetCurrentProcessId();
  char expected[128];
  // The process number appears in decimal and in hexadecimal. The name is that of the test
  // program, so this text must change if the program is renamed.
  std::snprintf(expected, sizeof expected, " Process Using the file = PID: %u ( 0x%x ) Process Name : test_streams", pid, pid);
  EXPECT_NE(std::string(first.c_str()).find(expected), std::string::npos) << first.c_str();
  // A file of a similar name is not this one.
  file::exception other(nullptr, 5, 5, (folder + "/by-us.txt").c_str());
  // The name "by-us.txt" is the tail of "held-by-us.txt", which is still open. A lookup that
  // compared only the ends of the paths would wrongly report this process.
  ASSERT_TRUE(other.get_error_message(text, nullptr));
  EXPECT_NE(std::string(text.c_str()).find("Not Found"), std::string::npos);
  EXPECT_EQ(held.get_os_error(), 5);
}

TEST(files, html_output_needs_a_real_write) {
  // The class can be constructed by itself but does no output: write, format and flush each throw,
  // and there is no context until one is given.
  html::file out(nullptr);
  EXPECT_THROW(out.write("x"), interface_only_exception);
  EXPECT_THROW(out.format("%d", 1), interface_only_exception);
  EXPECT_THROW(out.flush(), interface_only_exception);
  EXPECT_EQ(out.get_context(), nullptr);
}

TEST(files, the_factory_makes_the_portable_file_classes) {
  // The rows can hold references because type_info objects live until the program ends. Only the
  // first row asks for one class and gets another: file::binary_file is made as
  // file::simple_binary_file.
  struct {
    const std::type_info& key;
    const std::type_info& made;
  } const rows[] = {
      {typeid(file::binary_file), typeid(file::simple_binary_file)},
      {typeid(file::string_file), typeid(file::string_file)},
      {typeid(memory_file), typeid(memory_file)},
  };
  for (const auto& row : rows) {
    // A made object carries no reference of its own: its first handle takes one.
    smart_pointer<object> made(factory_alloc_for_app(nullptr, row.key));
    ASSERT_TRUE(made.is_set()) << row.key.name();
    // The pointer is dereferenced so that typeid gives the class of the object really made, not
    // the declared type object.
    EXPECT_EQ(typeid(*made.get()), row.made);
  }
}

TEST(files, file_sets_and_helpers) {
  const std::string folder = scratch("set");
  std::filesystem::create_directories(folder + "/one/deep");
  std::filesystem::create_directories(folder + "/two/deep");
  for (const char* name : {"/one/a.txt", "/one/b.bin", "/one/deep/c.txt", "/two/d.txt", "/two/deep/e.txt"}) put(folder + name, "x");
  file::set files(nullptr);
  array<file::path> folders;
  folders.add(file::path((folder + "/one").c_str()));
  folders.add(file::path((folder + "/two").c_str()));
  // The single flag belongs to the first folder and turns off its subfolders, so of the four .txt
  // files "one/deep/c.txt" is left out and three remain. The filter is in capitals and still
  // matches.
  files.add_search(folders, {false});
  files.set_filters({string("*.TXT")});
  files.refresh();
  ASSERT_EQ(files.get_count(), 3);  // the second folder, with no flag of its own, recursively
  string path;
  ASSERT_TRUE(files.get_path(0, path));
  EXPECT_EQ(std::string(path.c_str()), folder + "/one/a.txt");
  // The relative path starts at the search folder that found the file, here "two", not at a root
  // common to both folders.
  EXPECT_EQ(std::string(files.files().element_at(2).relative().c_str()), "deep/e.txt");
  // A path that is not in the set leads to the first file and the last path gives false, so a walk
  // can begin with an unknown name and end by itself.
  EXPECT_TRUE(files.get_next_file("unknown", path));
  EXPECT_EQ(std::string(path.c_str()), folder + "/one/a.txt");
  EXPECT_FALSE(files.get_next_file((folder + "/two/deep/e.txt").c_str(), path));
  EXPECT_EQ(files.find_first((folder + "/ONE/A.TXT").c_str()), 0);

  // The filters are the listing's patterns: "*.*" takes a name without a dot as every listing
  // does, and '?' stands for one character.
  put(folder + "/one/README", "x");
  files.set_filters({string("*.*")});
  files.refresh();
  // The five are a.txt, b.bin and README from the first folder, without its subfolder, and d.txt
  // and deep/e.txt from the second.
  EXPECT_EQ(files.get_count(), 5);
  EXPECT_GE(files.find_first((folder + "/one/README").c_str()), 0);
  files.set_filters({string("?.bin")});
  files.refresh();
  ASSERT_EQ(files.get_count(), 1);
  // The second listing's paths come after the folders' on every refresh.
  files.second_listing().add(file::path("/elsewhere/z.bin"));
  files.refresh();
  ASSERT_EQ(files.get_count(), 2);
  // After the only file found on disk comes the added path, which this test never creates: the
  // second listing is taken as it stands.
  EXPECT_EQ(std::string(files.get_next_file((folder + "/one/b.bin").c_str()).c_str()), "/elsewhere/z.bin");
  files.remove_all();
  files.refresh();
  EXPECT_EQ(files.get_count(), 1);

  // A drive letter with its colon is enough, even without a path, and so is a double backslash. A
  // single leading backslash is not, since it names no drive or server.
  for (const char* yes : {"C:", "c:\\x", "\\\\server"}) EXPECT_TRUE(file::is_absolute_windows_path(yes)) << yes;
  for (const char* no : {"", "\\x", "x"}) EXPECT_FALSE(file::is_absolute_windows_path(no)) << no;
  EXPECT_FALSE(file::is_absolute_windows_path(nullptr));
  char small[4];
  // Four bytes cannot hold the path with its terminating zero, and a cut path must be reported as
  // false so that it is not used.
  EXPECT_FALSE(file::roaming_app_install_folder_to("app", small, sizeof small));  // cut
  char room[4096];
  EXPECT_TRUE(file::roaming_app_install_folder_to("app", room, sizeof room));
  EXPECT_NE(std::string(room).find("/zelq/app"), std::string::npos);

  string_array<string> lines;
  lines.add(string("first"));
  lines.add(string(""));
  lines.add(string("third"));
  ASSERT_TRUE(file::lines_to_file((folder + "/new/lines.txt").c_str(), lines));
  // The line ends stand between the lines, with none after the last, and the empty line is kept.
  // The folder "new" is made on the way.
  EXPECT_EQ(get(folder + "/new/lines.txt"), "first\n\nthird");
  string_array<string> back;
  ASSERT_TRUE(file::lines_from_file(back, (folder + "/new/lines.txt").c_str(), false));
  // With false as the last argument, reading leaves out the empty line, so three lines written
  // come back as two.
  EXPECT_EQ(back.get_size(), 2);
  // The length -1 stands for the whole zero-terminated text. It is shorter than the old contents,
  // so nothing of "third" may remain behind it.
  EXPECT_TRUE(file::write_file_contents((folder + "/new/lines.txt").c_str(), "replaced", -1));
  EXPECT_EQ(std::string(file::file_as_string((folder + "/new/lines.txt").c_str()).c_str()), "replaced");
  // One entry in the folder means that replacing the contents left no second file beside the
  // first.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder + "/new"), std::filesystem::directory_iterator()), 1);
}

// A refresh on request: the set asks its application's system, with the caller's argument.
TEST(files, a_set_refreshes_when_its_system_says_so) {
  const std::string folder = scratch("set_if");
  put(folder + "/a.txt", "x");
  // The override records which set asked and agrees only to 2, so the test sees that the set
  // passes itself and the caller's argument on unchanged.
  struct judge : quelm::system {
    file::set* asked = nullptr;
    bool should_refresh_file_set(file::set* set, const var& argument) override {
      asked = set;
      return argument.int32() == 2;
    }
  } system;
  file::set files(&system);
  files.add_search(file::path(folder.c_str()), false);
  EXPECT_FALSE(files.refresh_if(var(int32(1))));
  EXPECT_EQ(system.asked, &files);
  // A refusal leaves the set unlisted, although a.txt is there to be found.
  EXPECT_EQ(files.get_count(), 0);
  EXPECT_TRUE(files.refresh_if(var(int32(2))));
  EXPECT_EQ(files.get_count(), 1);

  // A plain system takes the argument as its answer; a set with no system to ask never refreshes.
  quelm::system plain;
  file::set asked(&plain);
  asked.add_search(file::path(folder.c_str()), false);
  EXPECT_FALSE(asked.refresh_if(var(false)));
  EXPECT_EQ(asked.get_count(), 0);
  EXPECT_TRUE(asked.refresh_if(var(true)));
  EXPECT_EQ(asked.get_count(), 1);
  file::set alone(nullptr);
  alone.add_search(file::path(folder.c_str()), false);
  // Even a true argument does not help here, because without a system nobody can judge it.
  EXPECT_FALSE(alone.refresh_if(var(true)));
  EXPECT_EQ(alone.get_count(), 0);
}

TEST(files, objects_load_and_save_by_path) {
  const std::string folder = scratch("objects");
  property_set saved;
  saved["name"] = var(string("plinket"));
  saved["speed"] = var(int32(7));
  // The folder "sub" does not exist in this test until the save makes it.
  ASSERT_TRUE(file::save_object(saved, (folder + "/sub/set.bin").c_str()));
  property_set loaded;
  ASSERT_TRUE(file::load_object(loaded, (folder + "/sub/set.bin").c_str()));
  EXPECT_EQ(loaded["speed"].get_value().int32(), 7);
  EXPECT_EQ(std::string(loaded["name"].get_value().get_string().c_str()), "plinket");
  EXPECT_FALSE(file::load_object(loaded, (folder + "/missing.bin").c_str()));
  // A single byte is not a complete stored set. Loading it must return false, as for a missing
  // file, instead of letting an exception out.
  put(folder + "/short.bin", "\x05");
  property_set broken;
  EXPECT_FALSE(file::load_object(broken, (folder + "/short.bin").c_str()));
}
