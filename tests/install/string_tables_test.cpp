// String tables from the application's matter, and the containers that hold localised texts.
#include <gtest/gtest.h>

#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "install_fixture.h"
#include "text/string_table.h"
#include "zorth/application.h"
#include "zorth/session.h"

namespace {

using namespace install_test;

// Moves the install root into the test's temporary tree, so matter lookups find the files that
// each test writes under "root".
struct matter_root_system : temp_dir_system {
  using temp_dir_system::temp_dir_system;
  ::file::path install_root() override { return (g_root / "root").c_str(); }
};

// An application whose own tables are looked for in app/appmatter/notes/de/dark: the folder comes
// from app_id, then the locale, then the schema.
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
  return app.load_string_by_key(out, key, load) ? std::string(out.c_str()) : std::string("<none>");
}

TEST_F(install_tree, TablesLoadFromTheLocalisedMatterFile) {
  const std::filesystem::path matter = g_root / "root/app/appmatter/notes";
  write_file(matter / "de/dark/stringtable.xml",
             "<strings><s id=\"title\">Notizen</s><s id=\"title\">Notizen 2</s><s id=\"quit\">Ende</s><s>x</s></strings>");
  write_file(matter / "en/en/stringtable.xml", "<strings><s id=\"title\">Notes</s></strings>");
  write_file(matter / "en/en/menu.xml", "<m><i id=\"open\">Open</i></m>");
  table_app app;
  // The file is already on disk, yet without loading the key stays unknown.
  EXPECT_EQ(cached(app, "title", false), "<none>");
  EXPECT_EQ(cached(app, "title", true), "Notizen 2") << "a later duplicate wins";
  // The load for "title" brought in the whole table, so this key needs no load of its own.
  EXPECT_EQ(cached(app, "quit", false), "Ende");
  app.schema = "light";
  // There is no menu file under de/light, so the one in en/en is used. Its elements are named
  // differently from those of the string table: entries are found by their id, not by their tag.
  app.load_string_table("app/notes", "menu");
  string out;
  property_set* menu = nullptr;
  // Tables other than the default are kept under the application id and the table name, joined by
  // a backslash.
  ASSERT_TRUE(app.string_tables.lookup(string("app/notes\\menu"), menu));
  EXPECT_EQ(std::string((*menu)["open"].get_value().get_string().c_str()), "Open");
}

TEST_F(install_tree, TablesAreLookedForInTheSessionsLocalesAfterTheApplicationsOwn) {
  write_file(g_root / "root/app/appmatter/notes/fr/night/stringtable.xml",
             "<strings><s id=\"title\">Notes (fr)</s></strings>");
  table_app app;  // its own de/dark has no table
  smart_pointer<zorth::session> session(adopt_new(new zorth::session(&app)));
  session->text_context = adopt_new(new quelm::str_context(&app));
  session->text_context->get_locale_schema().add_pair(id("fr"), id("night"));
  // The application gets a plain pointer here, while the smart pointer above owns the session.
  app.m_psession = session.get();
  EXPECT_EQ(cached(app, "title", true), "Notes (fr)");
  // The session is declared after the application and so destroyed before it; without this reset
  // the application would be left pointing at a dead session.
  app.m_psession = nullptr;
}

TEST_F(install_tree, AMissingOrBrokenTableLeavesTheTablesAsTheyWere) {
  const std::filesystem::path matter = g_root / "root/app/appmatter/notes/de/dark";
  table_app app;
  write_file(matter / "stringtable.xml", "<strings><s id=\"a\">one</s></strings>");
  app.load_default_string_table();
  // One text breaks off inside a closing tag, the other never closes its DOCTYPE. Both offer "two"
  // for the same id, so still reading "one" shows that nothing of the broken file was taken over.
  for (const char* broken : {"<strings><s id=\"a\">two</s", "<!DOCTYPE<strings><s id=\"a\">two</s></strings>"}) {
    write_file(matter / "stringtable.xml", broken);
    app.load_default_string_table();
    EXPECT_EQ(cached(app, "a", false), "one") << broken;
  }
  // A file that has gone is treated like a broken one: the loaded texts stay.
  std::filesystem::remove(matter / "stringtable.xml");
  app.load_default_string_table();
  EXPECT_EQ(cached(app, "a", false), "one");
}

// String references: a "string" fragment names its id and carries the default text, any other
// fragment is refused, a plain text is a key; get_string keeps every answer, fallbacks too.
TEST_F(install_tree, StringReferencesAndTheCacheOfAnswers) {
  write_file(g_root / "root/app/appmatter/notes/de/dark/stringtable.xml",
             "<strings><s id=\"title\">Notizen</s></strings>");
  write_file(g_root / "root/app/appmatter/menu/de/dark/stringtable.xml", "<m><i id=\"open\">Öffnen</i></m>");
  table_app app;
  struct reference_case {
    const char* reference;
    bool found;
    const char* text;
  };
  // In "app/menu:open" the part before the colon names the application whose table is asked and
  // the rest is the key. An absent key is refused there, whereas a string fragment falls back to
  // its own text.
  const reference_case cases[] = {
      {"<string id=\"title\">Notes</string>", true, "Notizen"},
      {"<string id=\"missing\">Fallback</string>", true, "Fallback"},
      {"<other id=\"title\">Notes</other>", false, ""},
      {"title", true, "Notizen"},
      {"app/menu:open", true, "Öffnen"},
      {"app/menu:absent", false, ""},
  };
  for (const reference_case& c : cases) {
    string out;
    // No table has been loaded before this loop, so the lookup itself brings in both the
    // application's own table and the one of app/menu, even with false as its last argument.
    EXPECT_EQ(app.load_string_locked(out, ::id(c.reference), false), c.found) << c.reference;
    if (c.found) {
      EXPECT_EQ(std::string(out.c_str()), c.text) << c.reference;
    }
  }
  EXPECT_EQ(std::string(app.get_string(::id("title")).c_str()), "Notizen");
  // A key without a text is answered with the key itself, and that answer is remembered too.
  EXPECT_EQ(std::string(app.get_string(::id("nowhere")).c_str()), "nowhere");
  write_file(g_root / "root/app/appmatter/notes/de/dark/stringtable.xml",
             "<strings><s id=\"title\">Neu</s><s id=\"nowhere\">Da</s></strings>");
  // Reloading replaces the table's texts but not the answers get_string has already given.
  app.load_default_string_table();
  EXPECT_EQ(std::string(app.get_string(::id("title")).c_str()), "Notizen") << "kept from the first ask";
  EXPECT_EQ(std::string(app.get_string(::id("nowhere")).c_str()), "nowhere");
  string out;
  // This lookup goes to the tables and not to the remembered answers, so it sees the new text that
  // get_string still hides.
  EXPECT_TRUE(app.load_string_locked(out, ::id("nowhere"), false));
  EXPECT_EQ(std::string(out.c_str()), "Da");
}

// A matter file's text through the directory and file forwarders; nothing for a missing file.
TEST_F(install_tree, MatterFilesAreReadAsText) {
  // The file lies under main and en/en, neither of which belongs to this application's own id,
  // locale or schema, so reading it depends on the fallback places.
  write_file(g_root / "root/app/appmatter/main/en/en/notes/help.txt", "Hilfe\nzweite Zeile");
  table_app app;
  EXPECT_EQ(std::string(app.matter_as_string("notes", "help.txt").c_str()), "") << "no forwarders yet";
  app.dir = adopt_new(new ::file::dir::application(&app));
  ::file::system files(&app);
  app.file = adopt_new(new ::file::application(&app, &files));
  EXPECT_EQ(std::string(app.matter_as_string("notes", "help.txt").c_str()), "Hilfe\nzweite Zeile");
  EXPECT_EQ(std::string(app.matter_as_string("notes", "none.txt").c_str()), "");
  // The folder may also be part of the file name, with an empty directory argument; both forms
  // reach the same file.
  EXPECT_EQ(std::string(app.matter_as_string("", "notes/help.txt").c_str()), "Hilfe\nzweite Zeile");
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
  // The schema is filled before it is stored, and the count read back below shows that all 3000
  // texts are reachable through the locale.
  schemas.set_at(id("dark"), texts);
  ASSERT_NE(schemas.find_schema(id("dark")), nullptr);
  EXPECT_EQ(schemas.find_schema(id("dark"))->get_count(), 3000);
}

}  // namespace
