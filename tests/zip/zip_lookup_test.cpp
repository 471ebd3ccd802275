// Entry lookups in an archive's name index: the first entry of a name wins, with and without
// letter case, in directory order and out of it; and an archive held in a memory file reads the
// same when the file is written to while it is open or its memory is guarded by a lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multithreading/mutex.h"
#include "streams/memory_file.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/in_file.h"
#include "streams/zip/zip_file.h"
#include "zip_test_support.h"

namespace {

// An archive made by python's zipfile from (name, size) pairs; entry i holds size bytes of the
// letter 'a' + i.
std::string archive_of_entries(const std::vector<std::pair<std::string, std::size_t>>& entries) {
  const std::string folder = zip_test::scratch_folder("zip_lookup");
  std::string body = "import sys, zipfile, warnings\nwarnings.simplefilter('ignore')\n"
                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    body += "    z.writestr('" + entries[i].first + "', '" + std::string(1, static_cast<char>('a' + i)) + "' * " +
            std::to_string(entries[i].second) + ")\n";
  }
  const std::string script = folder + "/make.py";
  FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(body.c_str(), f);
  std::fclose(f);
  std::string bytes;
  EXPECT_EQ(zip_test::run("/usr/bin/python3 " + script + " " + folder + "/made.zip && cat " + folder + "/made.zip", &bytes), 0);
  return bytes;
}

smart_pointer<memory_file> held_in_memory(const std::string& bytes) {
  return smart_pointer<memory_file>(adopt_new(new memory_file(nullptr, bytes.data(), static_cast<memsize>(bytes.size()))));
}

// The whole entry the stream stands at.
std::string whole_entry(zip::InFile& archive) {
  std::string content(static_cast<std::size_t>(archive.get_length()), '\0');
  content.resize(archive.read(content.data(), content.size()));
  return content;
}

}  // namespace

TEST(zip_lookup, the_first_entry_of_a_name_is_found_with_and_without_case_in_any_order) {
  const std::string long_name(255, 'n');
  const std::string bytes = archive_of_entries({{"Dup.txt", 1},
                                            {"dup.txt", 2},
                                            {"DUP.TXT", 3},
                                            {"dup.txt", 4},
                                            {"other.txt", 5},
                                            {long_name, 6},
                                            {long_name + "x", 7}});
  smart_pointer<memory_file> file = held_in_memory(bytes);
  zip::InFile archive(nullptr);
  ASSERT_TRUE(archive.open(file.get(), 0));
  zip::entry_listing listing;
  listing.recursive = true;
  archive.list(listing);
  ASSERT_EQ(listing.items.size(), 7u);

  // Without case: every spelling of dup.txt is the first entry, also right after an entry whose
  // successor has the same name; the next entry in order still comes after it.
  struct {
    std::string name;
    std::size_t size;  // 0: not found
  } const located[] = {
      {"Dup.txt", 1}, {"dup.txt", 1}, {"DUP.TXT", 1}, {"other.txt", 5}, {"dUp.TxT", 1},
      {long_name, 6}, {long_name + "x", 0}, {"other.txt", 5}, {"missing.txt", 0}, {"dup.txt:tail", 1},
  };
  for (const auto& row : located) {
    SCOPED_TRACE(row.name.substr(0, 20));
    ASSERT_EQ(archive.locate(row.name.c_str()), row.size != 0);
    if (row.size != 0) {
      EXPECT_EQ(whole_entry(archive), std::string(row.size, static_cast<char>('a' + row.size - 1)));
    }
  }

  // With case: the first entry of exactly that name, whichever entry was found before.
  zip::File* index = archive.get_archive();
  struct {
    const char* name;
    std::size_t size;
  } const exact[] = {
      {"DUP.TXT", 3}, {"dup.txt", 2}, {"DUP.TXT", 3}, {"Dup.txt", 1}, {"dup.txt", 2}, {"dup.txt", 2}, {"other.txt", 5},
  };
  for (const auto& row : exact) {
    SCOPED_TRACE(row.name);
    memory_file out(nullptr);
    ASSERT_TRUE(index->extract(out, row.name));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.get_data()), out.get_size()),
              std::string(row.size, static_cast<char>('a' + row.size - 1)));
  }
  memory_file out(nullptr);
  EXPECT_FALSE(index->extract(out, "Other.txt"));
}

TEST(zip_lookup, an_archive_in_a_memory_file_reads_alike_when_the_file_grows_or_its_memory_is_locked) {
  std::vector<std::pair<std::string, std::size_t>> entries;
  for (int i = 0; i < 20; ++i) entries.emplace_back("dir/entry_" + std::to_string(i) + ".txt", 100 + 37 * i);
  const std::string bytes = archive_of_entries(entries);
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "grown");
    smart_pointer<memory_file> file = held_in_memory(bytes);
    mutex guard(nullptr);
    if (locked) file->get_memory()->set_lock(&guard, false);
    zip::InFile archive(nullptr);
    ASSERT_TRUE(archive.open(file.get(), 0));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!locked && i == 7) {
        // Bytes after the archive move the memory to a larger block.
        file->seek(0, file::seek_end);
        const std::string tail(1 << 20, 'z');
        file->write(tail.data(), tail.size());
      }
      ASSERT_TRUE(archive.locate(entries[i].first.c_str())) << i;
      EXPECT_EQ(whole_entry(archive), std::string(entries[i].second, static_cast<char>('a' + i))) << i;
    }
  }
}
