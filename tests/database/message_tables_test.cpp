// The message tables: paging newest first, the newest message of a conversation either way
// round, the messages after one, duplicate rows refused, quotes kept.
#include <gtest/gtest.h>

#include "database/db_server.h"
#include "database/message_tables.h"
#include "db_test_support.h"
#include "values/property_set.h"
#include "values/var_array.h"

namespace {

// Recipient and sent are fixed; sender, datetime and index form the table's primary key, so those
// three decide whether a row counts as a duplicate.
var post(const char* sender, const char* datetime, int index, const char* message) {
  var record;
  property_set& p = record.propset();
  p["sender"] = var(sender);
  p["recipient"] = var("all");
  p["sent"] = var(1);
  p["datetime"] = var(datetime);
  p["index"] = var(index);
  p["message"] = var(message);
  return record;
}

// Builds rows to insert and also the position handed to after(), where the message is left empty.
var im(const char* sender, const char* recipient, const char* time, int index, const char* message) {
  var record;
  property_set& p = record.propset();
  p["sender"] = var(sender);
  p["recipient"] = var(recipient);
  p["name"] = var("n");
  p["sent"] = var(0);
  p["send_time"] = var(time);
  p["index"] = var(index);
  p["message"] = var(message);
  return record;
}

// Works on a copy, so the caller's const record stays as it is.
string field(const var& record, const char* name) {
  var copy(record);
  return copy.propset()[name].get_string();
}

class message_tables : public ::testing::Test {
protected:
  void SetUp() override {
    server.set_database_path(file.c_str());
    ASSERT_TRUE(server.initialize());
  }
  // Declaration order matters: file is built from home, and server, declared last, is destroyed
  // before the scratch folder it has its database in.
  test_support::scratch_home home{"messages"};
  std::filesystem::path file = home.root() / "app.sqlite";
  db_server server;
};

TEST_F(message_tables, PostsPageNewestFirst) {
  tolvi_post posts(&server);
  EXPECT_EQ(posts.count(), 0);
  EXPECT_FALSE(posts.last().get_bool(true));
  char when[32];
  for (int i = 0; i < 25; ++i) {
    // Two-digit days keep text order equal to date order; "2026-01-9" would sort behind
    // "2026-01-10".
    std::snprintf(when, sizeof when, "2026-01-%02d", i + 1);
    ASSERT_TRUE(posts.insert(post("ann", when, 0, "it's post")));
  }
  // Shares its datetime with the 25th post, so only the higher index can put it first.
  ASSERT_TRUE(posts.insert(post("bob", "2026-01-25", 1, "same time, higher index")));
  // Same sender, datetime and index with another message: the key alone refuses it, and the count
  // stays at 25 + 1 = 26.
  EXPECT_FALSE(posts.insert(post("bob", "2026-01-25", 1, "duplicate")));
  EXPECT_EQ(posts.count(), 26);
  var first = posts.page(0, 10);
  ASSERT_EQ(first.vara().get_count(), 10);
  EXPECT_STREQ(field(first.vara()[0], "message").c_str(), "same time, higher index");
  EXPECT_STREQ(field(first.vara()[1], "datetime").c_str(), "2026-01-25");
  // Pages count from 0: 26 rows in tens give 10, 10 and 6, and page 3 has nothing left.
  EXPECT_EQ(posts.page(2, 10).vara().get_count(), 6);
  EXPECT_FALSE(posts.page(3, 10).get_bool(true));
  EXPECT_STREQ(field(posts.last(), "index").c_str(), "1");
  // The sixth row of the last page is the oldest post, and its apostrophe has come through the
  // insert unchanged.
  EXPECT_STREQ(field(posts.page(2, 10).vara()[5], "message").c_str(), "it's post");
  EXPECT_NE(db_test::sqlite3_cli(file, ".schema tolvi_post").find("PRIMARY KEY (sender, datetime, `index`)"), std::string::npos);
}

TEST_F(message_tables, ConversationsInEitherDirection) {
  im_post messages(&server);
  ASSERT_TRUE(messages.insert(im("1", "2", "t1", 0, "hello")));
  ASSERT_TRUE(messages.insert(im("2", "1", "t2", 0, "hi")));
  ASSERT_TRUE(messages.insert(im("2", "1", "t2", 1, "again")));
  ASSERT_TRUE(messages.insert(im("1", "3", "t3", 0, "other pair")));
  // Two messages share t2, so the index breaks the tie; the newer t3 belongs to another pair and
  // must not appear.
  EXPECT_STREQ(field(messages.last_between(var("1"), var("2")), "message").c_str(), "again");
  EXPECT_STREQ(field(messages.last_between(var("2"), var("1")), "message").c_str(), "again");
  var later = messages.after(im("2", "1", "t2", 0, ""));
  ASSERT_EQ(later.vara().get_count(), 1);
  EXPECT_STREQ(field(later.vara()[0], "message").c_str(), "again");
  // The position was sent by 1, yet both later messages come from 2: after() follows the
  // conversation, not one direction.
  EXPECT_EQ(messages.after(im("1", "2", "t1", 0, "")).vara().get_count(), 2);
  // The position equals the newest message's time and index, so nothing comes after it.
  EXPECT_FALSE(messages.after(im("1", "2", "t2", 1, "")).get_bool(true));
  EXPECT_FALSE(messages.last_between(var("5"), var("6")).get_bool(true));
}

}  // namespace
