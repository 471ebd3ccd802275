// Writing archives (entries with '/' names and local modification times, checked by unzip and
// python's zipfile), nested paths, archives listed and tested as folders, and extraction that
// keeps every entry inside its destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "streams/compress/compress_department.h"
#include "streams/zip/entry_listing.h"
#include "streams/zip/in_file.h"
#include "streams/zip/util.h"
#include "zip_test_support.h"

namespace {

// An ofstream does not create folders, so the parents are made first. The temporary stream is
// closed at the end of its statement, so the file is complete before a command reads it.
void put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so a match with non-empty text also proves that the
// file is there.
std::string get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path names the entry behind a colon, as in pack.zip:sub/b.txt. Failures come back as marker
// texts, so a mismatch tells whether the entry was not found or came up short. An empty entry
// skips the read and gives an empty string.
std::string read_entry(const std::string& archive_path) {
  zip::InFile stream(nullptr);
  if (!stream.open(archive_path.c_str())) return "<no entry>";
  std::string text(static_cast<std::size_t>(stream.get_length()), '\0');
  if (!text.empty() && stream.read(text.data(), static_cast<memsize>(text.size())) != text.size()) return "<short>";
  return text;
}

// Every regular file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), folder).string()] = get(entry.path());
  return files;
}

}  // namespace

TEST(zip_write, folders_become_archives_that_unzip_and_zipfile_accept) {
  const std::string folder = zip_test::scratch_folder("write");
  put(folder + "/src/a.txt", "alpha");
  put(folder + "/src/sub/b.txt", std::string(100000, 'b'));
  // The explicit length keeps all three bytes; without it the leading zero byte would end the text
  // at once and the file would be empty.
  put(folder + "/src/sub/deeper/c.bin", std::string("\0\xFF\x01", 3));
  zorth::compress_department department(nullptr);
  const std::string archive = folder + "/out/pack.zip";
  // Nothing has made the out folder yet, so zip has to create it on the way.
  ASSERT_TRUE(department.zip(archive.c_str(), (folder + "/src").c_str(), nullptr));
  std::string report;
  EXPECT_EQ(zip_test::run("unzip -t '" + archive + "'", &report), 0) << report;
  // Names with '/', and the local time of the last change (the DOS time's 2-second steps).
  const std::string check =
      "import zipfile,os,time,sys\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "names=sorted(z.namelist())\n"
      "assert names==['a.txt','sub/b.txt','sub/deeper/c.bin'], names\n"
      "for i in z.infolist():\n"
      "  t=time.localtime(os.path.getmtime(os.path.join(sys.argv[2],i.filename)))[:6]\n"
      "  d=i.date_time\n"
      "  assert d[:5]==t[:5] and abs(d[5]-t[5])<=2, (d,t)\n";
  // The script wants the exact list of names, so an entry for a folder, such as sub/, would fail
  // it. Times must agree down to the minute and within 2 seconds, since a file changed at second 7
  // can only be stored with an even second such as 6.
  put(folder + "/check.py", check);
  EXPECT_EQ(zip_test::run("python3 '" + folder + "/check.py' '" + archive + "' '" + folder + "/src'", &report), 0) << report;
  EXPECT_EQ(read_entry(archive + ":sub/b.txt"), std::string(100000, 'b'));
  EXPECT_EQ(read_entry(archive + ":SUB\\DEEPER\\c.bin"), std::string("\0\xFF\x01", 3));

  // A folder that is not there leaves an empty, valid archive and answers false; a path without
  // an archive component cannot be created.
  const std::string empty = folder + "/out/empty.zip";
  EXPECT_FALSE(department.zip(empty.c_str(), (folder + "/nothing-here").c_str(), nullptr));
  EXPECT_EQ(zip_test::run("python3 -c \"import zipfile;assert zipfile.ZipFile('" + empty + "').namelist()==[]\""), 0);
  EXPECT_FALSE(department.zip((folder + "/out/plain").c_str(), (folder + "/src").c_str(), nullptr));
}

TEST(zip_write, a_missing_source_file_is_an_error_and_the_archive_stays_valid) {
  const std::string folder = zip_test::scratch_folder("missing");
  put(folder + "/here.txt", "here");
  const std::string archive = folder + "/pack.zip";
  {
    zip::InFile stream(nullptr);
    ASSERT_TRUE(stream.create(archive.c_str()));
    stream.add_file(folder.c_str(), "here.txt");
    // The first file is already in the archive when this one fails, so the error must leave the
    // stream able to go on.
    EXPECT_ANY_THROW(stream.add_file(folder.c_str(), "not-there.txt"));
    // A zip is readable only with the directory at its end, so finish has to write it even after a
    // failed add; unzip below would reject the file otherwise.
    EXPECT_TRUE(stream.finish());
  }
  EXPECT_EQ(zip_test::run("unzip -t '" + archive + "'"), 0);
  EXPECT_EQ(read_entry(archive + ":here.txt"), "here");
}

TEST(zip_write, nested_archives_read_through_their_enclosing_entries) {
  const std::string nested = std::string(TEST_DATA_DIR) + "/nested.zip";
  // Each colon goes one archive deeper: inner/b.zip is an entry of nested.zip, and c.txt is looked
  // up inside that entry.
  EXPECT_EQ(read_entry(nested + ":inner/b.zip:c.txt"), "nested text\n");
  EXPECT_EQ(read_entry(nested + ":INNER/B.ZIP:C.TXT"), "nested text\n");
  EXPECT_EQ(read_entry(nested + ":dir/FILE.txt"), "folder file");
  // One stream serves all the opens that follow, also after failed ones, so a failure must leave
  // it closed but usable.
  zip::InFile stream(nullptr);
  EXPECT_FALSE(stream.open((nested + ":inner/missing.zip:c.txt").c_str()));
  EXPECT_FALSE(stream.is_opened());
  // With nothing behind the colon no entry is asked for, and opening the archive alone is enough.
  EXPECT_TRUE(stream.open((nested + ":").c_str()));
  EXPECT_TRUE(stream.open((nested + ":dir").c_str()));  // the folder entry dir/
  EXPECT_EQ(stream.get_entry_name(), "dir/");
  EXPECT_FALSE(stream.open((nested + ":nosuch").c_str()));
  EXPECT_FALSE(stream.open((std::string(TEST_DATA_DIR) + "/absent.zip").c_str()));
  EXPECT_FALSE(stream.open("no archive here"));
}

TEST(zip_write, archives_list_and_test_as_folders) {
  const std::string folder = zip_test::scratch_folder("ls");
  // pack.zip holds a.txt, dir/, dir/b.txt, dir/sub/, dir/sub/c.txt, each holding its name.
  const std::string pack = folder + "/pack.zip";
  std::filesystem::copy_file(std::string(TEST_DATA_DIR) + "/pack.zip", pack);
  zip::Util util;
  // Puts a listing into one string so that order, names and folder flags are compared together.
  // relative_start skips the archive part: of the path ending in pack.zip:a.txt only a.txt is
  // left.
  auto names = [](const zip::entry_listing& listing) {
    std::string all;
    for (const auto& item : listing.items) all += std::string(item.path.c_str() + item.relative_start) + (item.folder ? "/ " : " ");
    return all;
  };
  zip::entry_listing top;
  ASSERT_TRUE(util.ls(nullptr, pack.c_str(), top));
  // Four of the five entries begin with dir/, yet the top level shows them as a single folder.
  EXPECT_EQ(names(top), "a.txt dir/ ");
  EXPECT_EQ(std::string(top.items[0].path.c_str()), pack + ":a.txt");
  zip::entry_listing dir;
  ASSERT_TRUE(util.ls(nullptr, (pack + ":dir/").c_str(), dir));
  // Only the direct children appear, without dir/ itself, and their names still count from the
  // archive's root.
  EXPECT_EQ(names(dir), "dir/b.txt dir/sub/ ");
  zip::entry_listing deep;
  deep.recursive = true;
  ASSERT_TRUE(util.ls(nullptr, (pack + ":DIR").c_str(), deep));
  // The folder is found without its closing slash and in another case, while the names listed keep
  // the spelling stored in the archive.
  EXPECT_EQ(names(deep), "dir/b.txt dir/sub/ dir/sub/c.txt ");
  zip::entry_listing none;
  // A folder that matches no entry is a failure, not an empty listing.
  EXPECT_FALSE(util.ls(nullptr, (pack + ":nosuch/").c_str(), none));
  EXPECT_TRUE(util.is_dir(nullptr, pack.c_str()));
  EXPECT_TRUE(util.is_dir(nullptr, (pack + ":dir").c_str()));
  EXPECT_FALSE(util.is_dir(nullptr, (pack + ":nosuch").c_str()));
  EXPECT_FALSE(util.is_dir(nullptr, ".zip:a"));
  EXPECT_TRUE(util.exists(nullptr, (pack + ":dir/b.txt").c_str()));
  EXPECT_FALSE(util.exists(nullptr, (pack + ":dir/x.txt").c_str()));
  EXPECT_TRUE(util.is_archive(nullptr, pack.c_str()));
  std::filesystem::copy_file(pack, folder + "/PACK.ZIP");
  EXPECT_TRUE(util.is_archive(nullptr, (folder + "/PACK.ZIP").c_str()));
  // The archive's end is found whatever the case of its ".zip:".
  zip::entry_listing upper;
  ASSERT_TRUE(util.ls(nullptr, (folder + "/PACK.ZIP:dir/").c_str(), upper));
  EXPECT_EQ(names(upper), "dir/b.txt dir/sub/ ");
  // The archive part of a listed path keeps the spelling the caller gave.
  EXPECT_EQ(std::string(upper.items[0].path.c_str()), folder + "/PACK.ZIP:dir/b.txt");
  put(folder + "/fake.zip", "not an archive");
  // The extension alone does not make an archive; the content has to be one too, both here and for
  // is_dir.
  EXPECT_FALSE(util.is_archive(nullptr, (folder + "/fake.zip").c_str()));
  EXPECT_FALSE(util.is_dir(nullptr, (folder + "/fake.zip").c_str()));
  // The folder named one does not exist yet, so extract has to make it.
  ASSERT_TRUE(util.extract(nullptr, (pack + ":dir/sub/c.txt").c_str(), (folder + "/one/c.txt").c_str()));
  EXPECT_EQ(get(folder + "/one/c.txt"), "dir/sub/c.txt");
}

TEST(zip_write, extraction_keeps_every_entry_inside_the_destination) {
  const std::string folder = zip_test::scratch_folder("slip");
  // slip.zip: ok.txt, data/x.bin, sub/../../escape.txt, ../up.txt, /abs.txt,
  // data/../../data-up.txt, each holding its name.
  const std::string pack = folder + "/pack.zip";
  std::filesystem::copy_file(std::string(TEST_DATA_DIR) + "/slip.zip", pack);
  zip::Util util;
  const std::string out = folder + "/out";
  // False reports the refused entries, but the others are unpacked all the same, as the next two
  // checks show.
  EXPECT_FALSE(util.extract_all(nullptr, out.c_str(), pack.c_str()));
  EXPECT_EQ(get(out + "/ok.txt"), "ok.txt");
  EXPECT_EQ(get(out + "/data/x.bin"), "data/x.bin");
  // These are the places beside out that the names would reach if their ".." parts were followed:
  // sub/../../escape.txt goes down one level and up two.
  for (const char* outside : {"/escape.txt", "/up.txt", "/abs.txt", "/data-up.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(folder + outside)) << outside;
  }
  EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) files += entry.is_regular_file() ? 1 : 0;
  // Exactly two, so a refused entry may not turn up inside out under a shortened name either, such
  // as out/abs.txt.
  EXPECT_EQ(files, 2u);

  const std::string only = folder + "/only";
  const std::vector<string> prefixes{"DATA/"};
  EXPECT_FALSE(util.extract_all(nullptr, only.c_str(), pack.c_str(), &prefixes));  // data/../../ is refused
  EXPECT_EQ(get(only + "/x.bin"), "data/x.bin");
  EXPECT_FALSE(std::filesystem::exists(only + "/ok.txt"));

  // Dots are harmless as part of a longer component; only a component that is exactly ".." is
  // refused.
  for (const char* name : {"a/b", "a\\b", "..a", "a..b/c"}) EXPECT_TRUE(zip::Util::is_safe_entry_name(name)) << name;
  // A backslash separates like '/', a drive prefix is refused, and ".." is refused even where the
  // path would stay inside, as in a\..\b.
  for (const char* name : {"", "/a", "\\a", "C:a", "..", "a/../..", "a\\..\\b"}) EXPECT_FALSE(zip::Util::is_safe_entry_name(name)) << name;

  // The department unpacks beside the archive.
  zorth::compress_department department(nullptr);
  // The folder takes the archive's name without its extension. The answer is false again because
  // of the refused entries.
  EXPECT_FALSE(department.unzip_to_folder(pack.c_str(), nullptr));
  EXPECT_EQ(get(folder + "/pack/ok.txt"), "ok.txt");
}

// Entries that share a name, exactly or up to case, each give their own bytes when the archive is
// unpacked; where two land on one path the later replaces the earlier. Both real unpackers leave
// the same files, while a lookup by name still finds the first entry of a name in any case.
TEST(zip_write, entries_that_share_a_name_unpack_their_own_bytes_as_unzip_and_zipfile_do) {
  const std::string folder = zip_test::scratch_folder("same_names");
  const std::string pack = folder + "/same.zip";
  // zipfile warns about a duplicate name and writes it all the same.
  ASSERT_EQ(zip_test::run("python3 -W ignore -c \"import zipfile\nwith zipfile.ZipFile('" + pack +
                          "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                          " [z.writestr(n, t) for n, t in [('same.txt', 'first'), ('same.txt', 'second'), "
                          "('SAME.TXT', 'third'), ('Dir/a.txt', 'fourth'), ('dir/a.txt', 'fifth'), ('dir/A.txt', 'sixth')]]\""),
            0);
  zip::Util util;
  // Replacing an earlier entry of the same name is no failure, so the answer stays true.
  ASSERT_TRUE(util.extract_all(nullptr, (folder + "/ours").c_str(), pack.c_str()));
  // Six entries leave five files: "second" replaces "first", and the names that differ in case
  // stay apart, which takes a file system that tells case apart.
  const std::map<std::string, std::string> want{
      {"same.txt", "second"}, {"SAME.TXT", "third"}, {"Dir/a.txt", "fourth"}, {"dir/a.txt", "fifth"}, {"dir/A.txt", "sixth"}};
  EXPECT_EQ(tree(folder + "/ours"), want);
  // The -o option overwrites without asking; a question about the duplicate name would stop the
  // run.
  ASSERT_EQ(zip_test::run("unzip -qo '" + pack + "' -d '" + folder + "/unzip'"), 0);
  EXPECT_EQ(tree(folder + "/unzip"), want);
  ASSERT_EQ(zip_test::run("python3 -c \"import zipfile; zipfile.ZipFile('" + pack + "').extractall('" + folder + "/zipfile')\""), 0);
  EXPECT_EQ(tree(folder + "/zipfile"), want);

  // With a prefix the names shorten, and still each entry keeps its bytes.
  const std::vector<string> prefixes{"DIR/"};
  ASSERT_TRUE(util.extract_all(nullptr, (folder + "/prefixed").c_str(), pack.c_str(), &prefixes));
  // Dir/a.txt and dir/a.txt both shorten to a.txt, so "fifth", being later, replaces "fourth",
  // while dir/A.txt keeps a file of its own.
  EXPECT_EQ(tree(folder + "/prefixed"), (std::map<std::string, std::string>{{"a.txt", "fifth"}, {"A.txt", "sixth"}}));
  // Even SAME.TXT, which has an entry with exactly that name, gives "first", because the lookup
  // takes the first entry that matches in any case.
  for (const char* name : {"same.txt", "SAME.TXT", "Same.Txt"}) EXPECT_EQ(read_entry(pack + ":" + name), "first") << name;
}

TEST(zip_write, extraction_never_writes_through_a_link_standing_in_the_destination) {
  const std::string folder = zip_test::scratch_folder("links");
  put(folder + "/stage/link/evil.txt", "evil");
  put(folder + "/stage/victim.txt", "new");
  put(folder + "/stage/plain/ok.txt", "ok");
  const std::string pack = folder + "/pack.zip";
  ASSERT_EQ(zip_test::run("cd '" + folder + "/stage' && zip -qr '" + pack + "' link victim.txt plain"), 0);
  put(folder + "/outside/victim.txt", "old");
  const std::string out = folder + "/out";
  std::filesystem::create_directories(out);
  // A relative link is resolved from the folder it stands in, so out/link leads to the outside
  // folder, and link/evil.txt would land there if the link were followed.
  std::filesystem::create_directory_symlink("../outside", out + "/link");
  // Opening this name for writing would follow the link and replace "old" in the file behind it.
  std::filesystem::create_symlink("../outside/victim.txt", out + "/victim.txt");

  zip::Util util;
  EXPECT_FALSE(util.extract_all(nullptr, out.c_str(), pack.c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder + "/outside/evil.txt"));
  EXPECT_EQ(get(folder + "/outside/victim.txt"), "old");
  // The link itself is left standing, neither removed nor replaced by the entry, and the entries
  // that meet no link are still unpacked.
  EXPECT_TRUE(std::filesystem::is_symlink(out + "/victim.txt"));
  EXPECT_EQ(get(out + "/plain/ok.txt"), "ok");

  // An archive holding a link entry of its own gets a plain file of that name, and nothing lands
  // behind it.
  const std::string linked = folder + "/linked.zip";
  std::filesystem::create_directories(folder + "/stage2");
  std::filesystem::create_directory_symlink("../outside", folder + "/stage2/up");
  // With -y zip stores the link itself. The link is then swapped for a real folder so that a
  // second run can add a file below the same name, which gives an archive with both up as a link
  // and up/evil2.txt.
  ASSERT_EQ(zip_test::run("cd '" + folder + "/stage2' && zip -qy '" + linked + "' up && rm up && mkdir up && "
                          "echo evil > up/evil2.txt && zip -q '" + linked + "' up/evil2.txt"),
            0);
  const std::string out2 = folder + "/out2";
  // The answer is left unchecked; what counts is that nothing reaches the outside folder.
  util.extract_all(nullptr, out2.c_str(), linked.c_str());
  EXPECT_FALSE(std::filesystem::exists(folder + "/outside/evil2.txt"));
}

TEST(zip_write, a_nested_archive_path_is_refused_for_writing_and_nothing_is_made) {
  const std::string folder = zip_test::scratch_folder("nested_write");
  const std::string outer = folder + "/x.zip";
  zip::InFile stream(nullptr);
  // The outer archive does not exist at this point, and the refused call must not leave an empty
  // one behind.
  EXPECT_FALSE(stream.create((outer + ":inner.zip").c_str()));
  EXPECT_FALSE(std::filesystem::exists(outer));
  // An outer archive that exists already is left as it was.
  put(folder + "/a.txt", "a");
  ASSERT_EQ(zip_test::run("cd '" + folder + "' && zip -q x.zip a.txt"), 0);
  EXPECT_FALSE(stream.create((outer + ":inner.zip").c_str()));
  std::string listing;
  EXPECT_EQ(zip_test::run("unzip -l '" + outer + "'", &listing), 0);
  EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("inner.zip"), std::string::npos) << listing;
}

TEST(zip_write, a_source_that_cannot_be_opened_raises_the_compressing_text) {
  const std::string folder = zip_test::scratch_folder("compress_text");
  zip::InFile stream(nullptr);
  ASSERT_TRUE(stream.create((folder + "/pack.zip").c_str()));
  try {
    // The error is thrown as a plain C string, so only a handler for const char* catches it, and
    // its wording is compared exactly.
    stream.add_file(folder.c_str(), "not-there.txt");
    ADD_FAILURE() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "failed to open file for compressing");
  }
}

TEST(zip_write, entry_names_of_255_bytes_are_found_and_of_256_never) {
  const std::string folder = zip_test::scratch_folder("name_limit");
  const std::string archive = folder + "/long.zip";
  // 251 letters and the 4 of ".txt" make 255, and 252 make 256 below. The different letters keep a
  // shortened long name from matching the other entry.
  const std::string name255 = std::string(251, 'a') + ".txt";
  const std::string name256 = std::string(252, 'b') + ".txt";
  ASSERT_EQ(zip_test::run("python3 -c \"import zipfile;z=zipfile.ZipFile('" + archive + "','w');z.writestr('" + name255 +
                          "','short enough');z.writestr('" + name256 + "','too long');z.close()\""),
            0);
  EXPECT_EQ(read_entry(archive + ":" + name255), "short enough");
  EXPECT_EQ(read_entry(archive + ":" + name256), "<no entry>");
}
