// String tables from the application's matter, and the containers that hold localised texts.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "text/string_table.h"
#include "zorth/application.h"

namespace {

using namespace install_test;

struct matter_root_system : temp_dir_system {
  using temp_dir_system::temp_dir_system;
  ::file::path install_root() override { return (g_root / "root").c_str(); }
};

struct table_app : zorth::system {
  table_app() {
    m_pdir_system = adopt_new(new matter_root_system(this));
    app_id = "app/notes";
    locale = "de";
    schema = "dark";
  }
};

std::string cached(quelm::application& app, const char* key, bool load) {
  string out;
  return app.load_cached_string(out, key, load) ? std::string(out.c_str()) : std::string("<none>");
}

TEST_F(install_tree, TablesLoadFromTheLocalisedMatterFile) {
  const std::filesystem::path matter = g_root / "root/app/appmatter/notes";
  write_file(matter / "de/dark/stringtable.xml",
             "<strings><s id=\"title\">Notizen</s><s id=\"title\">Notizen 2</s><s id=\"quit\">Ende</s><s>x</s></strings>");
  write_file(matter / "en/en/stringtable.xml", "<strings><s id=\"title\">Notes</s></strings>");
  write_file(matter / "en/en/menu.xml", "<m><i id=\"open\">Open</i></m>");
  table_app app;
  EXPECT_EQ(cached(app, "title", false), "<none>");
  EXPECT_EQ(cached(app, "title", true), "Notizen 2") << "a later duplicate wins";
  EXPECT_EQ(cached(app, "quit", false), "Ende");
  app.schema = "light";
  app.load_string_table("app/notes", "menu");
  string out;
  property_set* menu = nullptr;
  ASSERT_TRUE(app.string_table.lookup(string("app/notes\\menu"), menu));
  EXPECT_EQ(std::string((*menu)["open"].get_value().get_string().c_str()), "Open");
}

TEST_F(install_tree, AMissingOrBrokenTableLeavesTheTablesAsTheyWere) {
  const std::filesystem::path matter = g_root / "root/app/appmatter/notes/de/dark";
  table_app app;
  write_file(matter / "stringtable.xml", "<strings><s id=\"a\">one</s></strings>");
  app.load_default_string_table();
  for (const char* broken : {"<strings><s id=\"a\">two</s", "<!DOCTYPE<strings><s id=\"a\">two</s></strings>"}) {
    write_file(matter / "stringtable.xml", broken);
    app.load_default_string_table();
    EXPECT_EQ(cached(app, "a", false), "one") << broken;
  }
  std::filesystem::remove(matter / "stringtable.xml");
  app.load_default_string_table();
  EXPECT_EQ(cached(app, "a", false), "one");
}

TEST(string_containers, BucketTablesAreSizedOnceAtConstruction) {
  quelm::str_schema texts;
  EXPECT_EQ(texts.get_count(), 0);
  EXPECT_EQ(texts.get_hash_table_size(), 4096u);
  // A user interface's few thousand texts fit without a new table.
  for (int i = 0; i < 3000; ++i) texts.set_at(id(("k" + std::to_string(i)).c_str()), string("v"));
  EXPECT_EQ(texts.get_hash_table_size(), 4096u);
  quelm::str_locale schemas;
  EXPECT_EQ(schemas.get_hash_table_size(), 256u);
  schemas.set_at(id("dark"), texts);
  ASSERT_NE(schemas.find_schema(id("dark")), nullptr);
  EXPECT_EQ(schemas.find_schema(id("dark"))->get_count(), 3000);
}

}  // namespace
