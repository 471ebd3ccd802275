// Outline items, pair-match records and the error handler that carries an application.
#include <gtest/gtest.h>

#include <vector>

#include "hilite/error_handler.h"
#include "hilite/outliner.h"
#include "hilite/pair_match.h"

using namespace hilite;

// Drives the outliner, the pair-match record and the plain error handlers by direct calls, with no
// parser involved. The outliner receives the callbacks a parser would send, in order:
// start_parsing, then clear_line before the regions of each line, then end_parsing. It keeps
// regions that descend from the one it was built with and needs on_modified before it collects a
// line again.
TEST(HiliteOutliner, JoinsTokensOfOneLineAndCollectsAgainAfterAModification) {
  region outlined("def:Outlined", nullptr, nullptr, 0);
  region function("c:Function", nullptr, &outlined, 1);
  region other("c:Other", nullptr, nullptr, 2);
  Outliner outliner(&outlined);
  const string line0("int main(void)");
  outliner.start_parsing(0);
  outliner.clear_line(0, line0);
  outliner.enter_scheme(0, line0, 0, 0, nullptr, nullptr);
  // "main" at 4 to 8 and "void" at 9 to 13 join into one item that keeps position 4. The "("
  // between them is left out, because its region doesn't descend from the outlined one.
  outliner.add_region(0, line0, 4, 8, &function);
  outliner.add_region(0, line0, 8, 9, &other);
  outliner.add_region(0, line0, 9, 13, &function);
  outliner.clear_line(1, string("x"));
  outliner.add_region(1, string("x"), 0, 1, &function);
  outliner.end_parsing(1);
  ASSERT_EQ(outliner.item_count(), 2);
  EXPECT_EQ(outliner.get_item(0)->token, "mainvoid");
  EXPECT_EQ(outliner.get_item(0)->position, 4);
  // The single enter_scheme call raised the level from 0 to 1.
  EXPECT_EQ(outliner.get_item(0)->level, 1);
  // Lines already collected add nothing until they are modified.
  outliner.clear_line(1, string("x"));
  outliner.add_region(1, string("x"), 0, 1, &function);
  EXPECT_EQ(outliner.item_count(), 2);
  outliner.on_modified(1);
  EXPECT_EQ(outliner.item_count(), 1);
  outliner.clear_line(1, string("x"));
  outliner.add_region(1, string("x"), 0, 1, &function);
  EXPECT_EQ(outliner.item_count(), 2);

  std::vector<int32> stack;
  // Turns levels with gaps into consecutive depths: 2 and 5 become 0 and 1. Going back to 2
  // removes the 5, leaving one entry.
  EXPECT_EQ(level_stack_index(stack, 2), 0);
  EXPECT_EQ(level_stack_index(stack, 5), 1);
  EXPECT_EQ(level_stack_index(stack, 2), 0);
  EXPECT_EQ(stack.size(), 1u);
}

TEST(HilitePairMatch, DirectionCopiesAndReplacedEnds) {
  StyledRegion red(true, false, 0xFF0000, 0, 0);
  LineRegion start;
  start.style = &red;
  start.start = 1;
  start.end = 2;
  PairMatch forward(&start, 3, true);
  EXPECT_EQ(forward.partner_after, 1);
  EXPECT_EQ(forward.pending_pairs, 1);
  // Until a partner is found, the line number is -1 and the end region null.
  EXPECT_EQ(forward.end_line_no, -1);
  EXPECT_EQ(forward.end_region, nullptr);
  forward.set_start_region(&start);
  ASSERT_NE(forward.start_region, nullptr);
  EXPECT_NE(forward.start_region->style, &red);  // a clone, not the store's define
  forward.set_end_region(&start);
  // Setting an end again replaces the earlier one, and null removes it.
  forward.set_end_region(&start);
  forward.set_end_region(nullptr);
  EXPECT_EQ(forward.end_region, nullptr);
  PairMatch backward(&start, 0, false);
  EXPECT_EQ(backward.partner_after, 0);
  // The count starts at -1 for a backward search and at 1 for a forward one.
  EXPECT_EQ(backward.pending_pairs, -1);
}

TEST(HiliteErrorHandlers, WriterAndDefaultReportNothing) {
  ErrorHandlerWriter writer;
  DefaultErrorHandler quiet;
  ErrorHandler* handlers[] = {&writer, &quiet};
  // The test passes when each call through the base class returns normally.
  for (ErrorHandler* h : handlers) {
    h->error(string("e"));
    h->warning(string("w"));
    h->fatal_error(string("f"));
  }
  SUCCEED();
}
