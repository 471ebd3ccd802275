// The editor front end and the stores of coloured stretches it keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hilite/base_editor.h"
#include "hilite/colouring_engine.h"
#include "hilite/exception.h"
#include "hilite/line_region.h"
#include "hilite/outliner.h"
#include "multithreading/signalizable.h"
#include "quelm/application.h"

using namespace hilite;

namespace {

// The path climbs three folders from the test data to the assets, so these tests read the real
// definitions; a change to those can change the results expected below.
const std::string editor_catalog = std::string(TEST_DATA_DIR) + "/../../../assets/hilite/catalog.xml";

// Holds what the tests compare in a LineRegion. Regions are compared by address, not by name, and
// an end of -1 means the end of the line. The style and the special flag are left out, so tests
// that need them read the list itself.
struct stretch {
  const region* r;
  int32 start;
  int32 end;
  bool operator==(const stretch&) const = default;
};

// Keeps the stored order, which is part of what the tests check. A null list becomes an empty
// vector.
std::vector<stretch> list_of(const LineRegion* first) {
  std::vector<stretch> out;
  for (const LineRegion* r = first; r != nullptr; r = r->next) out.push_back({r->region, r->start, r->end});
  return out;
}

// The list links stay consistent: the first stretch's prev is the last one.
void expect_linked(const LineRegion* first) {
  if (first == nullptr) return;
  const LineRegion* last = first;
  while (last->next != nullptr) {
    EXPECT_EQ(last->next->prev, last);
    last = last->next;
  }
  // The next links end in null but prev goes round, so the tail is one step from the head. A list
  // of one stretch must therefore point back to itself.
  EXPECT_EQ(first->prev, last);
}

// Measures work, not results: clear_line arrives once for each line parsed, so a test sets
// lines_parsed to 0, makes a request and reads how many lines it cost. The other events are
// ignored.
class counting_handler : public RegionHandler {
public:
  void clear_line(int32 line_no, const string&) override {
    ++lines_parsed;
    last_line = line_no;
  }
  void add_region(int32, const string&, int32, int32, const region*) override {}
  void enter_scheme(int32, const string&, int32, int32, const region*, const scheme*) override {}
  void leave_scheme(int32, const string&, int32, int32, const region*, const scheme*) override {}
  int32 lines_parsed = 0;
  int32 last_line = -1;
};

// Listeners given the same log write into one sequence, so a test sees the order between them as
// well as the lines. The log is held by reference and must outlive the listener.
class recording_listener : public EditorListener {
public:
  recording_listener(std::vector<std::pair<int, int32>>& log, int id) : log(log), id(id) {}
  void on_modified(int32 line) override { log.emplace_back(id, line); }
  std::vector<std::pair<int, int32>>& log;
  int id;
};

// Each text passes through c_str(), so one with a zero byte inside would be cut there.
text_lines lines_of(const std::vector<std::string>& texts) {
  text_lines out;
  for (const auto& t : texts) out.lines.emplace_back(t.c_str());
  return out;
}

}  // namespace

TEST(HiliteLineRegions, SchemeFlowStretchesAndLinesInsideASchemeOpenedEarlier) {
  region block("t:Block", nullptr, nullptr, 0);
  region word("t:Word", nullptr, nullptr, 1);
  LineRegionsSupport store;
  store.resize(4);
  store.clear();
  const string line("0123456789abc");
  store.start_parsing(0);
  store.clear_line(0, line);
  // A scheme's stretch runs from the start of its opening match to the end of its closing one:
  // opened at 5 to 6 and closed at 8 to 9, it is stored as 5 to 9.
  store.enter_scheme(0, line, 5, 6, &block, nullptr);
  store.add_region(0, line, 6, 7, &word);
  store.leave_scheme(0, line, 8, 9, &block, nullptr);
  store.enter_scheme(0, line, 10, 11, &block, nullptr);
  store.clear_line(1, line);
  // Overlapping, in event order: flow stretches of the schemes with the region over them.
  EXPECT_EQ(list_of(store.get_line_regions(0)),
            (std::vector<stretch>{{nullptr, 0, 5}, {&block, 5, 9}, {&word, 6, 7}, {nullptr, 9, 10}, {&block, 10, -1}}));
  expect_linked(store.get_line_regions(0));
  EXPECT_EQ(list_of(store.get_line_regions(1)), (std::vector<stretch>{{&block, 0, -1}}));
  // Outside the window nothing is stored, but the scheme stack still follows the events.
  store.enter_scheme(7, line, 0, 1, &word, nullptr);
  store.leave_scheme(7, line, 2, 3, &word, nullptr);
  store.clear_line(2, line);
  EXPECT_EQ(store.get_line_regions(7), nullptr);
  EXPECT_EQ(list_of(store.get_line_regions(2)), (std::vector<stretch>{{&block, 0, -1}}));
  // The window moves: line 5 lives in the slot line 1 had.
  store.set_first_line(2);
  EXPECT_TRUE(store.checkLine(5));
  EXPECT_FALSE(store.checkLine(6));
  EXPECT_FALSE(store.checkLine(1));
  store.clear_line(5, line);
  EXPECT_EQ(list_of(store.get_line_regions(5)), (std::vector<stretch>{{&block, 0, -1}}));
  // A window of no lines stores nothing.
  store.resize(0);
  store.clear_line(2, line);
  EXPECT_EQ(store.get_line_regions(2), nullptr);
}

TEST(HiliteLineRegions, StylesComeFromTheMapperOrTheEnclosingScheme) {
  region block("t:Block", nullptr, nullptr, 0);
  region key("t:Key", nullptr, nullptr, 1);
  region plain("t:Plain", nullptr, nullptr, 2);
  StyledHRDMapper mapper;
  mapper.load_region_mappings(string("<hrd><assign name='t:Block' fore='255' back='65280'/>"
                                     "<assign name='t:Key' fore='16711680'/></hrd>"));
  LineRegionsSupport store;
  store.resize(2);
  store.set_region_mapper(&mapper);
  // The foreground 1 occurs nowhere in the mapper, so the first stretch can have it from the
  // background alone.
  store.set_background(new StyledRegion(true, true, 1, 2, 0));
  const string line("abcdefghij");
  store.start_parsing(0);
  store.clear_line(0, line);
  store.enter_scheme(0, line, 1, 2, &block, nullptr);
  store.add_region(0, line, 2, 3, &key);
  store.add_region(0, line, 4, 5, &plain);
  std::vector<const StyledRegion*> styles;
  for (const LineRegion* r = store.get_line_regions(0); r != nullptr; r = r->next) {
    // The null check follows the push, so a stretch without a StyledRegion stops the test here and
    // not at a dereference below.
    styles.push_back(dynamic_cast<const StyledRegion*>(r->style));
    ASSERT_NE(styles.back(), nullptr);
  }
  // In event order: the background 0 to 1, the block scheme from 1, key 2 to 3 and plain 4 to 5.
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0]->fore, 1);  // the background
  EXPECT_EQ(styles[1]->fore, 255);
  EXPECT_EQ(styles[2]->fore, 0xFF0000);
  EXPECT_EQ(styles[2]->back, 65280);  // unset values come from the enclosing scheme
  EXPECT_EQ(styles[3]->fore, 255);    // no define: a clone of the enclosing scheme's style
  // The colours are equal but the object is a separate one, so inherited styles must be compared
  // by value and not by pointer.
  EXPECT_NE(styles[3], styles[1]);
}

// Unlike the store in the tests above, this one keeps ordinary stretches sorted and free of
// overlap, so a new region trims, splits or removes what it covers. Special stretches lie over the
// others and come after them in the list.
TEST(HiliteLineRegions, CompactStoreSplitsCoversAndKeepsSpecialStretchesLast) {
  region key("t:Key", nullptr, nullptr, 0);
  region word("t:Word", nullptr, nullptr, 1);
  region special("def:Special", nullptr, nullptr, 2);
  region mark("t:Mark", nullptr, &special, 3);
  region block("t:Block", nullptr, nullptr, 4);
  LineRegionsCompactSupport store;
  store.resize(3);
  // Set before the first event, because add_region places a stretch by it: mark counts as special
  // through its link to this region.
  store.set_special_region(&special);
  const string line("01234567890123456789");
  store.start_parsing(0);
  store.clear_line(0, line);
  // The line starts as one flow stretch from 0 to -1. A region inside it leaves three: the part
  // before, the region, and the rest, still open to -1.
  store.add_region(0, line, 5, 10, &key);
  EXPECT_EQ(list_of(store.get_line_regions(0)), (std::vector<stretch>{{nullptr, 0, 5}, {&key, 5, 10}, {nullptr, 10, -1}}));
  // The range 2 to 15 covers key at 5 to 10 wholly, so key goes. The flow stretch before it now
  // ends at 2 and the one after it starts at 15.
  store.add_region(0, line, 2, 15, &word);
  EXPECT_EQ(list_of(store.get_line_regions(0)), (std::vector<stretch>{{nullptr, 0, 2}, {&word, 2, 15}, {nullptr, 15, -1}}));
  // mark lies inside word but does not split it. key is added later and still comes before mark in
  // the list; it cuts the flow stretch 0 to 2 into 0 to 1 and 1 to 2.
  store.add_region(0, line, 3, 4, &mark);
  store.add_region(0, line, 0, 1, &key);
  EXPECT_EQ(list_of(store.get_line_regions(0)),
            (std::vector<stretch>{{&key, 0, 1}, {nullptr, 1, 2}, {&word, 2, 15}, {nullptr, 15, -1}, {&mark, 3, 4}}));
  // The first stretch's prev is the tail, so this reads the last stretch without a walk.
  EXPECT_TRUE(store.get_line_regions(0)->prev->special);
  // A region exactly over the first stretch replaces it.
  store.add_region(0, line, 0, 1, &word);
  EXPECT_EQ(list_of(store.get_line_regions(0)).front(), (stretch{&word, 0, 1}));
  // A scheme to the end of the line ends the stretch it starts in and drops all after it.
  store.enter_scheme(0, line, 16, 17, &block, nullptr);
  EXPECT_EQ(list_of(store.get_line_regions(0)),
            (std::vector<stretch>{{&word, 0, 1}, {nullptr, 1, 2}, {&word, 2, 15}, {nullptr, 15, 16}, {&block, 16, -1}, {&mark, 3, 4}}));
  // Leaving the scheme changes the ordinary part of the list, and the special stretch must still
  // come last.
  store.leave_scheme(0, line, 18, 19, &block, nullptr);
  EXPECT_EQ(list_of(store.get_line_regions(0)).back(), (stretch{&mark, 3, 4}));
  expect_linked(store.get_line_regions(0));
  // A region inside the flow stretch that came back after the scheme splits it in three.
  store.clear_line(1, line);
  store.add_region(1, line, 4, 6, &key);
  // Only the open rest is split again: 6 to -1 becomes 6 to 8, 8 to 9 and 9 to -1, while the
  // earlier pieces stay.
  store.add_region(1, line, 8, 9, &key);
  EXPECT_EQ(list_of(store.get_line_regions(1)),
            (std::vector<stretch>{{nullptr, 0, 4}, {&key, 4, 6}, {nullptr, 6, 8}, {&key, 8, 9}, {nullptr, 9, -1}}));
  expect_linked(store.get_line_regions(1));
}

namespace {

// A C++ text: a function whose braces enclose every other line.
std::vector<std::string> braced_text(int lines) {
  // The brace at column 8 here and the one at column 0 of the last line form the pair that the
  // tests look up. The loop adds lines - 2 body lines, so the count is exact from 2 up; a smaller
  // number still gives two lines.
  std::vector<std::string> out{"int f() {"};
  for (int i = 1; i + 1 < lines; ++i) out.push_back("  x = " + std::to_string(i) + ";");
  out.push_back("}");
  return out;
}

}  // namespace

TEST(HiliteEditor, ConstructionNeedsAnEngineAndALineSource) {
  text_lines source;
  // The casts pick the constructor, since a bare nullptr would fit both overloads and not compile.
  EXPECT_THROW(base_editor(static_cast<colouring_engine*>(nullptr), &source), hilite::exception);
  EXPECT_THROW(base_editor(static_cast<quelm::application*>(nullptr), &source), hilite::exception);
  colouring_engine engine(nullptr, editor_catalog.c_str());
  // The message is checked as well as the type, so a try block takes the place of EXPECT_THROW.
  // FAIL() records the failure and returns if nothing is thrown.
  try {
    base_editor editor(&engine, nullptr);
    FAIL();
  } catch (const hilite::exception& e) {
    EXPECT_NE(std::string(e.get_message().c_str()).find("Bad base_editor constructor parameters"), std::string::npos);
  }
  // Through the system's parser factory.
  ::setenv(colouring_engine::catalog_variable, editor_catalog.c_str(), 1);
  // The catalogue variable stays set until the editor exists, because constructing the editor is
  // what makes the system fetch its engine.
  quelm::system system;
  base_editor editor(&system, &source);
  ::unsetenv(colouring_engine::catalog_variable);
  EXPECT_NE(editor.get_pair_start_region(), nullptr);
}

TEST(HiliteEditor, LazyValidationParsesOnlyWhatTheWindowNeeds) {
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of(braced_text(1000));
  base_editor editor(&engine, &source);
  counting_handler counter;
  editor.add_region_handler(&counter);
  editor.set_line_count(1000);
  ASSERT_NE(editor.choose_file_type(string("f.cpp")), nullptr);
  EXPECT_EQ(editor.get_file_type()->get_name(), "cpp");
  EXPECT_EQ(editor.get_stored_size(), 60);

  ASSERT_NE(editor.get_line_regions(5), nullptr);
  EXPECT_EQ(editor.get_stored_size(), 40);
  EXPECT_EQ(editor.get_line_regions_support()->get_size(), 40);
  EXPECT_EQ(counter.lines_parsed, 40);
  // Parsed and visible: nothing more.
  editor.get_line_regions(19);
  EXPECT_EQ(counter.lines_parsed, 40);

  editor.set_visible_range(40, 20);
  editor.get_line_regions(40);
  EXPECT_EQ(editor.get_line_regions_support()->get_first_line(), 40);
  counter.lines_parsed = 0;
  // Back by exactly one visible size: only the new top part (and the line that joins it).
  editor.set_visible_range(20, 20);
  editor.get_line_regions(20);
  EXPECT_EQ(counter.lines_parsed, 21);
  EXPECT_EQ(editor.get_line_regions_support()->get_first_line(), 20);

  // Idle time above 100 counts as 100: the line 500 past the first invalid one is validated,
  // without moving the store.
  const int32 invalid = editor.get_invalid_line();
  editor.idle_job(1000);
  EXPECT_EQ(editor.get_visible_start(), invalid + 500);
  EXPECT_EQ(editor.get_line_regions_support()->get_first_line(), 20);
  // Validation runs on for the 40 lines of the store from its target, so the invalid line moves
  // 540 lines in one job.
  EXPECT_EQ(editor.get_invalid_line(), invalid + 500 + 40);
  // Beyond the text the last line is validated.
  editor.set_visible_range(0, 20);
  // A job covers at least 500 of the 1000 lines, so two are enough. The limit of five makes a
  // stalled job fail the check below instead of looping for ever.
  for (int i = 0; i < 5 && editor.get_invalid_line() < 1000; ++i) editor.idle_job(100);
  EXPECT_EQ(editor.get_invalid_line(), 1000);

  // A request far beyond the parsed lines answers nothing when back parsing is limited.
  editor.notify_modified_from(0);
  editor.set_back_parse(10);
  EXPECT_EQ(editor.get_line_regions(500), nullptr);
}

TEST(HiliteEditor, AnEmptyVisibleWindowParsesWithoutDividingByZero) {
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of(braced_text(50));
  base_editor editor(&engine, &source);
  editor.set_file_type("cpp");
  editor.set_line_count(50);
  editor.set_visible_range(10, 0);
  EXPECT_EQ(editor.get_line_regions(10), nullptr);
  // With no visible lines, parsing stops just before the requested line: 0 to 9 are valid and 10
  // is not.
  EXPECT_EQ(editor.get_invalid_line(), 10);
  editor.idle_job(0);
  // A time of 0 still moves validation on. The target is held to the last line, 49, and with a
  // window of no lines that line itself stays invalid, hence 49 and not 50.
  EXPECT_EQ(editor.get_invalid_line(), 49);
}

TEST(HiliteEditor, ARequestForTheLineCountItselfMovesTheWindowToTheLastLine) {
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of(braced_text(100));
  base_editor editor(&engine, &source);
  editor.set_file_type("cpp");
  editor.set_line_count(100);
  // Lines run from 0 to 99, so 100 is one past the end. The request is not refused but brought
  // back to 99.
  editor.get_line_regions(100);
  EXPECT_EQ(editor.get_visible_start(), 99);
}

TEST(HiliteEditor, PairPartnersGlobalAndLocal) {
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of(braced_text(100));
  // The parentheses stand at columns 5 and 10, the square brackets at 7 and 9, the braces at 12
  // and 19. The braces balance within the line, so the function's own brace still pairs with the
  // last line.
  source.lines[3] = "  if (a[1]) { b(); }";
  base_editor editor(&engine, &source);
  editor.set_file_type("cpp");
  editor.set_line_count(100);
  // The two kinds of store lay out the same line differently, yet the pair search must give the
  // same answers on both.
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    editor.set_regions_compact(compact);
    editor.set_visible_range(0, 20);
    // Nothing pair-like under the position.
    EXPECT_EQ(editor.get_pair_match(1, 0), nullptr);
    // On one line: the bracket after "a" to its partner, past the parentheses around it.
    PairMatch* local = editor.search_local_pair(3, 7);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->partner_after, 1);
    EXPECT_EQ(local->end_line_no, 3);
    ASSERT_NE(local->end_region, nullptr);
    EXPECT_EQ(local->end_region->start, 9);
    // Each match a search returns is handed back this way, also one without a partner. Null is
    // accepted, as the last call in the loop shows.
    editor.release_pair_match(local);
    // Backward from the closing parenthesis of "if (".
    PairMatch* back = editor.search_local_pair(3, 11);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->partner_after, 0);
    EXPECT_EQ(back->end_line_no, 3);
    EXPECT_EQ(back->end_region->start, 5);
    editor.release_pair_match(back);
    // The function's brace closes on the last line: beyond the window.
    PairMatch* near = editor.search_local_pair(0, 8);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->end_line_no, -1);
    EXPECT_EQ(near->end_region, nullptr);
    editor.release_pair_match(near);
    PairMatch* far = editor.search_global_pair(0, 8);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->end_line_no, 99);
    ASSERT_NE(far->end_region, nullptr);
    EXPECT_TRUE(far->end_region->region->descends_from(editor.get_pair_end_region()));
    editor.release_pair_match(far);
    // And back from there to the first line.
    PairMatch* up = editor.search_global_pair(99, 0);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->end_line_no, 0);
    editor.release_pair_match(up);
    editor.release_pair_match(nullptr);
  }
}

TEST(HiliteEditor, ListenersAndTheOutlinerLearnOfModificationsBeforeTheInvalidLine) {
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of(braced_text(30));
  base_editor editor(&engine, &source);
  editor.set_file_type("cpp");
  editor.set_line_count(30);
  std::vector<std::pair<int, int32>> log;
  recording_listener first(log, 1);
  recording_listener second(log, 2);
  editor.add_editor_listener(&first);
  editor.add_editor_listener(&second);
  const region* keyword = engine.get_hrc_parser()->get_region_by_name("def:Keyword");
  ASSERT_NE(keyword, nullptr);
  {
    // The block ends the outliner's life before the editor's, so the requests after it show
    // whether the editor still calls it.
    Outliner outliner(&editor, keyword);
    editor.get_line_regions(0);
    ASSERT_EQ(outliner.item_count(), 1);
    EXPECT_EQ(outliner.get_item(0)->token, "int");
    EXPECT_EQ(editor.get_invalid_line(), 30);
    editor.notify_modified_from(40);
    EXPECT_TRUE(log.empty());
    editor.notify_modified_from(0);
    // The listener added last is told first, so listeners must not count on the order in which
    // they were added.
    EXPECT_EQ(log, (std::vector<std::pair<int, int32>>{{2, 0}, {1, 0}}));
    EXPECT_EQ(outliner.item_count(), 0);
    editor.get_line_regions(0);
    EXPECT_EQ(outliner.item_count(), 1);
    // Already before the invalid line: nobody is told again.
    editor.notify_modified_from(5);
    editor.notify_modified_from(5);
    EXPECT_EQ(log.size(), 4u);
  }
  editor.remove_editor_listener(&first);
  editor.notify_modified_from(1);
  EXPECT_EQ(log.back(), (std::pair<int, int32>{2, 1}));
  // The outliner has left the editor: parsing goes on without it.
  EXPECT_NE(editor.get_line_regions(1), nullptr);
}

TEST(HiliteEditor, AnEditInAHundredThousandLinesRevalidatesOnlyTheLinesItMust) {
  constexpr int32 count = 100000;
  std::vector<std::string> texts;
  texts.reserve(count);
  for (int32 i = 0; i < count; ++i) {
    texts.push_back(i % 1000 == 500 ? "/* a comment" : i % 1000 == 505 ? "end */ int x;" : "int v" + std::to_string(i) + " = 1; // c");
  }
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of(texts);
  base_editor editor(&engine, &source);
  counting_handler counter;
  editor.add_region_handler(&counter);
  editor.set_file_type("cpp");
  editor.set_line_count(count);
  editor.get_line_regions(0);
  while (editor.get_invalid_line() < count) editor.idle_job(100);
  // Every line parsed once, or little more: the idle jobs go on where the last one stopped.
  EXPECT_LT(counter.lines_parsed, count + 1000);

  editor.set_visible_range(50000, 20);
  editor.get_line_regions(50000);
  counter.lines_parsed = 0;
  source.lines[50010] = string("int y; /* opened");
  editor.notify_modified_from(50010);
  const LineRegion* inside = editor.get_line_regions(50015);
  EXPECT_EQ(counter.lines_parsed, 10);
  const region* comment = engine.get_hrc_parser()->get_region_by_name("def:Comment");
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(inside->region, nullptr);
  EXPECT_TRUE(inside->region->descends_from(comment));
  EXPECT_EQ(editor.get_invalid_line(), 50020);
  // The comment ends at the next marked line.
  editor.set_visible_range(50500, 20);
  counter.lines_parsed = 0;
  const LineRegion* after = editor.get_line_regions(50506);
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->region != nullptr && after->region->descends_from(comment));
  EXPECT_LE(counter.lines_parsed, 600);
}

TEST(HiliteEngine, TheEngineAttachesItsDepartment) {
  ::setenv(colouring_engine::catalog_variable, editor_catalog.c_str(), 1);
  quelm::system system;
  smart_pointer<Parser> made(system.get_parser_factory()->get_parser(colouring_engine::language));
  ::unsetenv(colouring_engine::catalog_variable);
  auto* engine = dynamic_cast<colouring_engine*>(made.get());
  ASSERT_NE(engine, nullptr);
  quelm::department* department = engine->get_department();
  ASSERT_NE(department, nullptr);
  // The cast turns the system's address into that of its application base, the type that get_app()
  // is compared with.
  EXPECT_EQ(department->get_app(), static_cast<quelm::application*>(&system));
  EXPECT_NE(dynamic_cast<signalizable*>(department), nullptr);
  EXPECT_TRUE(department->initialize());
}

TEST(HiliteEditor, ColourSchemesGiveTheStoredStretchesTheirStyles) {
  colouring_engine engine(nullptr, editor_catalog.c_str());
  text_lines source = lines_of({"// note", "int x;"});
  base_editor editor(&engine, &source);
  editor.set_file_type("cpp");
  editor.set_line_count(2);
  EXPECT_EQ(editor.get_text_style(), nullptr);
  editor.set_region_mapper("rgb", "dark");
  const auto* text = dynamic_cast<const StyledRegion*>(editor.get_text_style());
  ASSERT_NE(text, nullptr);
  // A scheme that is not in the catalogue leaves the present one in use.
  EXPECT_THROW(editor.set_region_mapper("rgb", "no such"), ParserFactoryException);
  // The same pointer shows that the failed call left the mapper and its styles untouched.
  EXPECT_EQ(editor.get_text_style(), text);
  const LineRegion* first = editor.get_line_regions(0);
  const LineRegion* comment = first;
  while (comment != nullptr && comment->region == nullptr) comment = comment->next;
  ASSERT_NE(comment, nullptr);
  const auto* style = dynamic_cast<const StyledRegion*>(comment->style);
  ASSERT_NE(style, nullptr);
  EXPECT_TRUE(style->fore_set);
  // A mapper of the host's own is used without being owned; the styles are rebuilt with it.
  StyledHRDMapper own;
  own.load_region_mappings(string("<hrd><assign name='def:Comment' fore='1'/></hrd>"));
  editor.set_region_mapper(&own);
  // The new store must take its styles from the host's mapper too. The list is asked for again
  // below, since the earlier pointers belong to the former store.
  editor.set_regions_compact(true);
  comment = editor.get_line_regions(0);
  while (comment != nullptr && comment->region == nullptr) comment = comment->next;
  ASSERT_NE(comment, nullptr);
  ASSERT_NE(dynamic_cast<const StyledRegion*>(comment->style), nullptr);
  EXPECT_EQ(dynamic_cast<const StyledRegion*>(comment->style)->fore, 1);
  // own is declared after editor and is therefore destroyed first; taking it out here keeps the
  // editor from holding a pointer to a dead mapper.
  editor.set_region_mapper(nullptr);
}
