// Whether a web address exists and how long it is, asked of nginx through the HTTP client, and
// the request options a property set's "http_set" carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "streams/file.h"
#include "tests/web/web_peers.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

using web_fixture::nginx;

struct web_questions : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(nginx().up);
    nginx().put("q/five.txt", "12345");
    nginx().put("q/empty", "");
    nginx().requests();
  }
  client_fixture::client_system client;
  quelm::application* app() { return client.system.get(); }
  file::system files;
};

TEST_F(web_questions, ExistsAndLengthAreTheServersAnswers) {
  const struct {
    std::string url;
    bool exists;
    int64 length;
  } cases[] = {
      {nginx().url("/web/q/five.txt"), true, 5},
      {nginx().tls_url("/web/q/empty"), true, 0},
      {nginx().url("/web/q/missing"), false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.exists(file::path(c.url.c_str()), app()), c.exists) << c.url;
    EXPECT_EQ(files.length(file::path(c.url.c_str()), app()), c.length) << c.url;
  }
  EXPECT_FALSE(nginx().requests().empty());
  // A scheme in capitals is the same scheme: the server is asked and answers the same.
  EXPECT_TRUE(files.exists(file::path(("HTTP" + nginx().url("/web/q/five.txt").substr(4)).c_str()), app()));
  EXPECT_EQ(nginx().requests().size(), 1u);
}

TEST_F(web_questions, APropertySetsHttpSetIsTheRequestsOptions) {
  property_set named;
  named["url"] = nginx().url("/web/q/five.txt").c_str();
  named["http_set"].propset()["cookie"] = "agent=tester";
  result_pointer result;
  smart_pointer<file::file> got = files.get_file_by_var(var(named), file::open_read, app(), &result);
  ASSERT_TRUE(got.is_set());
  char text[16] = {};
  EXPECT_EQ(got->read(text, sizeof text), 5u);
  EXPECT_STREQ(text, "12345");
  const std::vector<std::string> asked = nginx().requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "GET /web/q/five.txt cookie=agent=tester");
  // A failed download with those options is a failure, not an empty file.
  named["url"] = nginx().url("/web/q/missing").c_str();
  EXPECT_TRUE(files.get_file_by_var(var(named), file::open_read, app(), &result).is_null());
  EXPECT_TRUE(result.failed());
  // The other kinds of name: a text, the first of an array, nothing for an empty set.
  EXPECT_TRUE(files.get_file_by_var(var(nginx().url("/web/q/five.txt").c_str()), file::open_read, app()).is_set());
  string_array<> names;
  names.add(string(nginx().url("/web/q/five.txt").c_str()));
  EXPECT_TRUE(files.get_file_by_var(var(names), file::open_read, app()).is_set());
  EXPECT_TRUE(files.get_file_by_var(var(property_set()), file::open_read, app(), &result).is_null());
  EXPECT_FALSE(result.failed());
}

}  // namespace
