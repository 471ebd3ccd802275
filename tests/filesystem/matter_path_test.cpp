// Matter by locale and schema: the order of the attempts and the answer when nothing exists.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "quelm/session.h"
#include "text/locale_schema.h"
#include "text/string_table.h"

namespace {

// Answers from a set of existing paths and records every question.
class matter_probe_dirs : public file::dir::system {
public:
  // `existing` answers the questions about files and `folders` those about folders, so a path put
  // in one is never found through the other.
  std::set<std::string> existing;
  std::set<std::string> folders;
  std::vector<std::string> asked;

  file::path install_root() override { return file::path("/r"); }
  bool is(const file::path& p, quelm::application*) override {
    // The question is recorded before the answer is known, so misses are in the list too. The
    // "folder " prefix tells these entries from the file questions.
    asked.emplace_back(std::string("folder ") + p.c_str());
    return folders.count(p.c_str()) != 0;
  }

protected:
  bool matter_exists(const file::path& p, quelm::application*) override {
    asked.emplace_back(p.c_str());
    return existing.count(p.c_str()) != 0;
  }
};

// Current pair (pt, br), then the listed pairs (de, at) and (fr, ch).
void matter_fill_pairs(quelm::str_context& context, bool short_schema_list = false) {
  auto& pairs = context.get_locale_schema();
  // Lists are paired by index: de goes with at, fr with ch.
  pairs.m_current_locale = id("pt");
  pairs.m_current_schema = id("br");
  pairs.m_locales.add(id("de"));
  pairs.m_schemas.add(id("at"));
  pairs.m_locales.add(id("fr"));
  // Left short, the lists are {de, fr} and {at}, so fr has no schema at its index.
  if (!short_schema_list) pairs.m_schemas.add(id("ch"));
}

}  // namespace

TEST(matter_path, TriesCurrentThenListedThenEnThenSe) {
  struct case_t {
    const char* exists;
    const char* answer;
  };
  const case_t cases[] = {
      {"/b/pt/br/n.txt", "/b/pt/br/n.txt"},
      {"/b/de/at/n.txt", "/b/de/at/n.txt"},
      {"/b/fr/ch/n.txt", "/b/fr/ch/n.txt"},
      {"/b/en/en/n.txt", "/b/en/en/n.txt"},
      {"/b/se/se/n.txt", "/b/se/se/n.txt"},
      {"", "/b/se/se/n.txt"},  // nothing exists: the path of the last attempt
  };
  for (const auto& c : cases) {
    matter_probe_dirs dirs;
    // The se/se path is in every set, so a row with an earlier path passes only if the search
    // stops at its first hit: with de/at and se/se both present, de/at must be returned.
    dirs.existing = {c.exists, "/b/se/se/n.txt"};
    quelm::str_context context;
    matter_fill_pairs(context);
    EXPECT_STREQ(dirs.matter_path(context, "/b", "n.txt").c_str(), c.answer) << c.exists;
  }
  // With an empty set nothing stops the search, so the record shows all five attempts in order,
  // the last one included.
  matter_probe_dirs dirs;
  quelm::str_context context;
  matter_fill_pairs(context);
  dirs.matter_path(context, "/b", "n.txt");
  const std::vector<std::string> order = {"/b/pt/br/n.txt", "/b/de/at/n.txt", "/b/fr/ch/n.txt",
                                          "/b/en/en/n.txt", "/b/se/se/n.txt"};
  EXPECT_EQ(dirs.asked, order);
}

// Index 1 has a locale but no schema, so the listed pairs end after de/at. The search goes on with
// en/en and se/se instead of failing or making up a pair for fr.
TEST(matter_path, SchemaListShorterThanLocaleListEndsTheListedPairs) {
  matter_probe_dirs dirs;
  quelm::str_context context;
  matter_fill_pairs(context, true);
  // Nothing exists here, so the returned path is just the last one tried; getting a path back does
  // not prove that there is a file.
  EXPECT_STREQ(dirs.matter_path(context, "/b", "n.txt").c_str(), "/b/se/se/n.txt");
  const std::vector<std::string> order = {"/b/pt/br/n.txt", "/b/de/at/n.txt", "/b/en/en/n.txt", "/b/se/se/n.txt"};
  EXPECT_EQ(dirs.asked, order);
}

TEST(matter_locate, LocalLookupWalksThePairsUnderTheAppmatterFolder) {
  matter_probe_dirs dirs;
  quelm::str_context context;
  matter_fill_pairs(context);
  // Nothing under the root and name given: the application's own matter is searched next, and the
  // answer is where the last candidate would hold the name.
  EXPECT_STREQ(dirs.matter_locate(context, "n.txt", false, "x", "y", nullptr).c_str(),
               "/r/app/appmatter/main/en/en/n.txt");
  // Each place is asked for four pairs, two places making eight questions. Unlike matter_path,
  // this lookup ends at en/en and makes no se/se attempt.
  const std::vector<std::string> order = {
      "/r/x/appmatter/y/pt/br/n.txt",        "/r/x/appmatter/y/de/at/n.txt",        "/r/x/appmatter/y/fr/ch/n.txt",
      "/r/x/appmatter/y/en/en/n.txt",        "/r/app/appmatter/main/pt/br/n.txt",   "/r/app/appmatter/main/de/at/n.txt",
      "/r/app/appmatter/main/fr/ch/n.txt",   "/r/app/appmatter/main/en/en/n.txt"};
  EXPECT_EQ(dirs.asked, order);
  dirs.asked.clear();
  dirs.existing = {"/r/x/appmatter/y/de/at/n.txt"};
  EXPECT_STREQ(dirs.matter_locate(context, "n.txt", false, "x", "y", nullptr).c_str(), "/r/x/appmatter/y/de/at/n.txt");
  // pt/br misses and de/at hits, which ends the search: two questions, and the application's own
  // matter is not reached.
  EXPECT_EQ(dirs.asked.size(), 2u);
  dirs.existing.clear();

  dirs.asked.clear();
  // Passing true asks for a folder, which goes through is() and not matter_exists(). With root and
  // name empty, the search starts directly at app/appmatter/main.
  dirs.folders = {"/r/app/appmatter/main/de/at/pics"};
  EXPECT_STREQ(dirs.matter_locate(context, "pics", true, "", "", nullptr).c_str(), "/r/app/appmatter/main/de/at/pics");
  const std::vector<std::string> folder_order = {"folder /r/app/appmatter/main/pt/br/pics",
                                                 "folder /r/app/appmatter/main/de/at/pics"};
  EXPECT_EQ(dirs.asked, folder_order);
}

// This lookup takes no context, so it has no locale to try and looks in en/en only. A miss gives
// an empty path, where matter_locate would give the last candidate.
TEST(matter_locate, FileByNameIsTheEnglishOneOrNothing) {
  matter_probe_dirs dirs;
  EXPECT_TRUE(dirs.matter_locate_file("n.txt", nullptr).is_empty());
  dirs.existing = {"/r/app/appmatter/main/en/en/n.txt"};
  EXPECT_STREQ(dirs.matter_locate_file("n.txt", nullptr).c_str(), "/r/app/appmatter/main/en/en/n.txt");
}

// No pairs are listed here, leaving pt/br and en/en as candidates. Both names are asked in pt/br
// first, so a.png in a later candidate would lose to b.png in an earlier one.
TEST(matter_locate, AListOfNamesTriesEveryNameInACandidateBeforeTheNext) {
  matter_probe_dirs dirs;
  quelm::str_context context;
  auto& pairs = context.get_locale_schema();
  pairs.m_current_locale = id("pt");
  pairs.m_current_schema = id("br");
  string_array<string> names;
  names.add("a.png");
  names.add("b.png");
  dirs.existing = {"/r/app/appmatter/main/en/en/b.png"};
  EXPECT_STREQ(dirs.matter_locate(context, names, false, "", "", nullptr).c_str(), "/r/app/appmatter/main/en/en/b.png");
  const std::vector<std::string> order = {"/r/app/appmatter/main/pt/br/a.png", "/r/app/appmatter/main/pt/br/b.png",
                                          "/r/app/appmatter/main/en/en/a.png", "/r/app/appmatter/main/en/en/b.png"};
  EXPECT_EQ(dirs.asked, order);
  // Not found: the last candidate with the first name; no names: nothing.
  dirs.existing.clear();
  EXPECT_STREQ(dirs.matter_locate(context, names, false, "", "", nullptr).c_str(), "/r/app/appmatter/main/en/en/a.png");
  // An empty list gives an empty path even with root and name set, as there is no first name from
  // which to build the fallback.
  EXPECT_TRUE(dirs.matter_locate(context, string_array<string>(), false, "x", "y", nullptr).is_empty());
}

TEST(matter_locate, WhatAnApplicationLacksComesFromItsSystemsOwnMatter) {
  matter_probe_dirs dirs;
  quelm::str_context context;
  quelm::system owner;
  quelm::application app;
  // The id is split at its slash into root and name: "tools/viewer" is looked up under
  // /r/tools/appmatter/viewer. The system's id is left at its default, which leads to
  // /r/app/appmatter/main.
  app.app_id = "tools/viewer";
  app.set_system(&owner);
  dirs.existing = {"/r/app/appmatter/main/en/en/logo.png"};
  EXPECT_STREQ(dirs.matter_locate(context, "logo.png", false, "", "", &app).c_str(),
               "/r/app/appmatter/main/en/en/logo.png");
  ASSERT_GE(dirs.asked.size(), 2u);
  // The context has no current or listed pair, so en/en is already the first question.
  EXPECT_EQ(dirs.asked.front(), "/r/tools/appmatter/viewer/en/en/logo.png");
  // Where neither has it, the answer is the application's own place for it.
  dirs.existing.clear();
  // The system's place is asked last but is not the answer on a miss; the application's own path
  // is kept for that.
  EXPECT_STREQ(dirs.matter_locate(context, "none.png", false, "", "", &app).c_str(),
               "/r/tools/appmatter/viewer/en/en/none.png");
  app.set_system(nullptr);
}

TEST(matter_locate, TheSessionsMatterIsAskedBeforeTheSystems) {
  matter_probe_dirs dirs;
  quelm::str_context context;
  quelm::system owner;
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  session->app_id = "desk/session";
  quelm::application app;
  app.app_id = "tools/viewer";
  app.set_system(&owner);
  app.set_session(session.get());
  // Both the session and the system have the file, so the result shows which of them is asked
  // first.
  dirs.existing = {"/r/desk/appmatter/session/en/en/logo.png", "/r/app/appmatter/main/en/en/logo.png"};
  EXPECT_STREQ(dirs.matter_locate(context, "logo.png", false, "", "", &app).c_str(),
               "/r/desk/appmatter/session/en/en/logo.png");
  // What the session lacks too comes from the system, asked last.
  dirs.existing = {"/r/app/appmatter/main/en/en/logo.png"};
  // Cleared so that the list compared below holds only the questions of the next lookup, one for
  // each of application, session and system.
  dirs.asked.clear();
  EXPECT_STREQ(dirs.matter_locate(context, "logo.png", false, "", "", &app).c_str(),
               "/r/app/appmatter/main/en/en/logo.png");
  const std::vector<std::string> order = {"/r/tools/appmatter/viewer/en/en/logo.png",
                                          "/r/desk/appmatter/session/en/en/logo.png",
                                          "/r/app/appmatter/main/en/en/logo.png"};
  EXPECT_EQ(dirs.asked, order);
  app.set_session(nullptr);
  app.set_system(nullptr);
}
