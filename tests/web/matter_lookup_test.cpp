// Matter from the maker's web API through the HTTP client: a python3 stand-in of the API locates
// candidates in nginx's folder and lists its folders; the lookup asks once, keeps the answer, and
// the located file opens with the bytes on disk.
#include <gtest/gtest.h>

#include <string>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "streams/file.h"
#include "text/locale_schema.h"
#include "text/string_table.h"
#include "web_peers.h"

namespace {

using namespace web_fixture;

matter_api& api() {
  static matter_api instance;
  return instance;
}

struct matter_lookup : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    ASSERT_TRUE(api().up);
    stdfs::remove_all(nginx().file("matter"));
    nginx().put("matter/app/appmatter/main/en/en/n.txt", "n text");
    nginx().put("matter/app/appmatter/main/en/en/pics/a.png", "a");
    nginx().put("matter/app/appmatter/main/en/en/pics/sub/b.png", "b");
    dirs().m_bMatterFromHttpCache = true;
    dirs().m_api_host = api().host().c_str();
    dirs().m_built_in_api_host = api().host().c_str();
    auto& pairs = context.get_locale_schema();
    pairs.m_current_locale = id("pt");
    pairs.m_current_schema = id("br");
  }
  ::file::dir::system& dirs() { return *client.system->m_pdir_system; }
  quelm::application* app() { return client.system.get(); }
  client_fixture::client_system client;
  quelm::str_context context;
};

TEST_F(matter_lookup, AFileIsLocatedOnceAndItsAnswerKept) {
  const int before = api().asked();
  const ::file::path found = dirs().matter_locate(context, "n.txt", false, "app", "main", app());
  EXPECT_EQ(std::string(found.c_str()), nginx().url("/web/matter/app/appmatter/main/en/en/n.txt"));
  EXPECT_EQ(api().asked(), before + 1);
  // Asked again: the kept answer, no request.
  EXPECT_EQ(std::string(dirs().matter_locate(context, "n.txt", false, "app", "main", app()).c_str()),
            std::string(found.c_str()));
  EXPECT_EQ(api().asked(), before + 1);
  // The located address opens with the bytes on disk.
  smart_pointer<::file::file> opened = client.system->m_pfile_system->get_file(found, ::file::open_read, app());
  ASSERT_TRUE(opened.is_set());
  EXPECT_EQ(read_all(*opened), "n text");
}

TEST_F(matter_lookup, AFolderIsLocatedAndListedThroughTheApi) {
  ::file::listing all;
  dirs().matter_list(context, "pics", all, app());
  const std::string folder = nginx().url("/web/matter/app/appmatter/main/en/en/pics");
  ASSERT_EQ(all.get_size(), 2);
  EXPECT_EQ(std::string(all[0].c_str()), folder + "/a.png");
  EXPECT_EQ(all[0].folder_flag(), 0);
  EXPECT_EQ(std::string(all[1].c_str()), folder + "/sub");
  EXPECT_EQ(all[1].folder_flag(), 1);
  // The listing is kept too: the files alone, without asking again.
  const int before = api().asked();
  ::file::listing files;
  dirs().matter_list_files(context, "pics", files, app());
  ASSERT_EQ(files.get_size(), 1);
  EXPECT_EQ(std::string(files[0].c_str()), folder + "/a.png");
  EXPECT_EQ(api().asked(), before);
}

TEST_F(matter_lookup, WhatTheApiDoesNotFindIsNotKept) {
  const int before = api().asked();
  // Not found: where it would be, untested, and nothing kept for it.
  EXPECT_STREQ(dirs().matter_locate(context, "none.txt", false, "app", "main", app()).c_str(),
               "app/appmatter/main/en/en/none.txt");
  const int after = api().asked();
  EXPECT_GT(after, before);
  nginx().put("matter/app/appmatter/main/pt/br/none.txt", "late");
  EXPECT_EQ(std::string(dirs().matter_locate(context, "none.txt", false, "app", "main", app()).c_str()),
            nginx().url("/web/matter/app/appmatter/main/pt/br/none.txt"));
}

}  // namespace
