// Whether a web address exists and how long it is, asked through the framework's HTTP entry
// point (a stand-in answers here), and the request options a property set's "http_set" carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "streams/file.h"
#include "values/datetime_department.h"
#include "values/property_set.h"
#include "values/var.h"

namespace {

struct asked_request {
  std::string host, path, agent;
  bool raw = false;
};
std::vector<asked_request> asked_requests;

bool answer_from_stand_in(quelm::application*, string& answer, const string& host, const string& path,
                          property_set& options) {
  asked_request request{host.c_str(), path.c_str(), "", false};
  if (const property* agent = options.find("agent")) request.agent = agent->get_string().c_str();
  if (const property* raw = options.find("raw_http")) request.raw = raw->get_bool();
  asked_requests.push_back(request);
  if (std::string(path.c_str()) == "/five.txt") {
    answer = "12345";
    return true;
  }
  if (std::string(path.c_str()) == "/empty") {
    answer = "";
    return true;
  }
  answer = "";
  return false;
}

struct web_questions : ::testing::Test {
  void SetUp() override {
    asked_requests.clear();
    datetime::set_http_get_hook(answer_from_stand_in);
  }
  void TearDown() override { datetime::set_http_get_hook(nullptr); }
  file::system files;
};

TEST_F(web_questions, ExistsAndLengthAreTheEntryPointsAnswers) {
  const struct {
    const char* url;
    bool exists;
    int64 length;
  } cases[] = {
      {"http://h.example/five.txt", true, 5},
      {"https://h.example/empty", true, 0},
      {"http://h.example/missing", false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files.exists(file::path(c.url), nullptr), c.exists) << c.url;
    EXPECT_EQ(files.length(file::path(c.url), nullptr), c.length) << c.url;
  }
  ASSERT_EQ(asked_requests.size(), 6u);
  EXPECT_EQ(asked_requests[0].host, "http://h.example");
  EXPECT_EQ(asked_requests[0].path, "/five.txt");
  EXPECT_TRUE(asked_requests[0].raw);
  // A scheme in capitals is no web address here, so nothing is asked for it.
  asked_requests.clear();
  EXPECT_FALSE(files.exists(file::path("HTTP://h.example/five.txt"), nullptr));
  EXPECT_TRUE(asked_requests.empty());
}

TEST_F(web_questions, WithoutAnHttpClientTheWebAnswersNoAndUnknown) {
  datetime::set_http_get_hook(nullptr);
  EXPECT_FALSE(files.exists(file::path("http://h.example/five.txt"), nullptr));
  EXPECT_EQ(files.length(file::path("http://h.example/five.txt"), nullptr), -1);
}

TEST_F(web_questions, APropertySetsHttpSetIsTheRequestsOptions) {
  property_set named;
  named["url"] = "http://h.example/five.txt";
  named["http_set"].propset()["agent"] = "tester";
  result_pointer result;
  smart_pointer<file::file> got = files.get_file_by_var(var(named), file::open_read, nullptr, &result);
  ASSERT_TRUE(got.is_set());
  char text[16] = {};
  EXPECT_EQ(got->read(text, sizeof text), 5u);
  EXPECT_STREQ(text, "12345");
  ASSERT_EQ(asked_requests.size(), 1u);
  EXPECT_EQ(asked_requests[0].agent, "tester");
  EXPECT_FALSE(asked_requests[0].raw);
  // A failed download with those options is a failure, not an empty file.
  named["url"] = "http://h.example/missing";
  EXPECT_TRUE(files.get_file_by_var(var(named), file::open_read, nullptr, &result).is_null());
  EXPECT_TRUE(result.failed());
  // The other kinds of name: a text, the first of an array, nothing for an empty set.
  EXPECT_TRUE(files.get_file_by_var(var("http://h.example/five.txt"), file::open_read, nullptr).is_set());
  string_array<> names;
  names.add(string("http://h.example/five.txt"));
  EXPECT_TRUE(files.get_file_by_var(var(names), file::open_read, nullptr).is_set());
  EXPECT_TRUE(files.get_file_by_var(var(property_set()), file::open_read, nullptr, &result).is_null());
  EXPECT_FALSE(result.failed());
}

}  // namespace
