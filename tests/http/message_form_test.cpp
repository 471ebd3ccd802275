// The message model and the server-side form decoder: URL-encoded bodies, multipart fields kept
// byte for byte, uploads cut exactly at the delimiter and refused when their names or sizes are bad.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "net/http/message.h"
#include "object_model/memory/memory.h"

namespace message_form_fixture {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HttpMessage, HeaderKeysContentLengthAndCopies) {
  http::request r;
  r.set_user_agent("ua");
  EXPECT_EQ(r.headers.find("user-agent"), nullptr);
  r.set_content_length(2147483648u);
  EXPECT_EQ(r.content_length(), 2147483647);
  r.headers["content-length"] = " 12x";
  EXPECT_EQ(r.content_length(), 12);
  r.add_set_cookie("a=1");
  http::transaction copy(r);
  EXPECT_EQ(copy.cookies.get_size(), 0);
  EXPECT_STREQ(copy.headers["User-Agent"].get_string().c_str(), "ua");
  http::transaction assigned;
  assigned = r;
  EXPECT_EQ(assigned.cookies.get_size(), 1);
  EXPECT_STREQ(http::escape_xml("a<b>&c\"'").c_str(), "a&lt;b&gt;&amp;c\"'");
}

// The socket layer stores received header names in lower case: the accessors read those when the
// program set no header of its own, and looking adds nothing.
TEST(HttpMessage, AccessorsReadReceivedLowerCaseHeadersWithoutAddingMembers) {
  http::request received;
  received.headers["user-agent"] = "curl/7.88.1";
  received.headers["host"] = "127.0.0.1:8080";
  received.headers["accept-encoding"] = "gzip";
  received.headers["content-type"] = "text/plain";
  EXPECT_STREQ(received.user_agent().c_str(), "curl/7.88.1");
  EXPECT_STREQ(received.host().c_str(), "127.0.0.1:8080");
  EXPECT_STREQ(received.accept_encoding().c_str(), "gzip");
  EXPECT_STREQ(received.content_type().c_str(), "text/plain");
  EXPECT_TRUE(received.referer().is_empty());
  EXPECT_TRUE(received.accept_language().is_empty());
  EXPECT_EQ(received.headers.get_count(), 4);
  EXPECT_EQ(received.headers.find("User-Agent"), nullptr);
  EXPECT_EQ(received.headers.find("Host"), nullptr);
  EXPECT_EQ(received.headers.find("referer"), nullptr);

  // A header the program set under the setter's name is the one read.
  received.set_host("example.org");
  EXPECT_STREQ(received.host().c_str(), "example.org");
  EXPECT_STREQ(received.headers["host"].get_string().c_str(), "127.0.0.1:8080");
}

TEST(HttpMessage, BodyStreamTakesTextReadersAndMemory) {
  http::response r;
  r.body_stream.write_text("head:");
  std::string big(3 * 1024 * 1024 + 5, 'q');
  memory_file source;
  source.write(big.data(), big.size());
  source.seek(0, ::file::seek_begin);
  r.body_stream << source;
  memory block;
  r.body_stream << block;
  EXPECT_EQ(r.body.get_size(), big.size() + 5);
  http::response copy(r);
  EXPECT_EQ(copy.body.get_size(), r.body.get_size());
  copy.body_stream.write_text("!");
  EXPECT_EQ(copy.body.get_size(), r.body.get_size() + 1);
}

TEST(HttpMessage, ParseFormFillsQueryBodyAndCombinedSets) {
  http::request r;
  r.request_uri = "/a?x=1&y";
  r.parse_form();
  EXPECT_STREQ(r.query_string.c_str(), "x=1&y");
  EXPECT_STREQ(r.form.query_set["x"].get_string().c_str(), "1");
  EXPECT_TRUE(r.form.query_set.find("y") != nullptr);
  EXPECT_EQ(r.form.combined_set.get_count(), 2);

  http::request post;
  post.request_uri = "/p?q=1";
  post.headers["content-type"] = "application/x-www-form-urlencoded";
  const std::string body = "a=1?b=2%20x";
  post.write(body.data(), body.size());
  post.parse_form();
  EXPECT_EQ(post.form.body_set.find("a"), nullptr);
  EXPECT_STREQ(post.form.body_set["b"].get_string().c_str(), "2 x");
  EXPECT_STREQ(post.form.combined_set["q"].get_string().c_str(), "1");
  EXPECT_STREQ(post.form.combined_set["b"].get_string().c_str(), "2 x");

  http::request put;
  put.method = id("put");
  put.request_uri = "/f?k=v";
  put.write(body.data(), body.size());
  put.parse_form();
  EXPECT_EQ(put.form.body_set.get_count(), 0);
  EXPECT_EQ(put.form.combined_set.get_count(), 1);
}

class MultipartForm : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/http_uploads_XXXXXX";
    root = mkdtemp(pattern);
    http::form::uploads().root = root.c_str();
    http::form::uploads().max_file_size = 1024;
    http::form::uploads().max_files = 2;
    http::form::uploads().collision_log = (root + "/collisions.txt").c_str();
  }
  void TearDown() override {
    http::form::uploads() = http::upload_limits{};
    std::filesystem::remove_all(root);
  }
  void parse(const std::string& content_type, const std::string& body) {
    form.clear();
    memory_file f;
    f.write(body.data(), body.size());
    form.parse_body(f, content_type.c_str());
  }
  std::string root;
  http::form form;
};

TEST_F(MultipartForm, PartHeaderNamesAreTakenWithoutTheirBlanksInAnyCase) {
  // Blanks around a part header's name, a line without a colon, any letter case: the header is read.
  parse("multipart/form-data; boundary=B",
        "--B\r\n no colon here\r\n\tcontent-DISPOSITION :  form-data; name=\"a\"\r\n\r\none\r\n--B--\r\n");
  EXPECT_STREQ(form.body_set["a"].get_string().c_str(), "one");
}

TEST_F(MultipartForm, FieldsKeepTheirBytesAndUploadsEndAtTheWholeDelimiter) {
  // The file holds a line that begins like the delimiter without being one, a NUL and CR LF pairs.
  static const char raw[] = "line1\r\n--XYq\r\n\0bin\r\nxx--XY";
  const std::string content(raw, sizeof raw - 1);
  const std::string body = "--XYZ\r\n"
                           "Content-Disposition: form-data; name=\"text\"\r\n\r\n"
                           "x\r\ny\r\n"
                           "--XYZ\r\n"
                           "Content-Disposition: form-data; name=\"file\"; filename=\"C:\\dir\\photo.png\"\r\n"
                           "Content-Type: image/png\r\n\r\n" +
                           content +
                           "\r\n--XYZ\r\n"
                           "Content-Disposition: form-data; name=\"again\"; filename=\"dir/photo.png\"\r\n\r\n"
                           "second\r\n--XYZ--\r\n";
  parse("multipart/form-data; boundary=XYZ", body);
  EXPECT_STREQ(form.boundary.c_str(), "XYZ");
  EXPECT_STREQ(form.body_set["text"].get_string().c_str(), "x\r\ny");
  property_set& file = form.body_set["file"].propset();
  EXPECT_STREQ(file["name"].get_string().c_str(), "photo.png");
  EXPECT_STREQ(file["content_type"].get_string().c_str(), "image/png");
  EXPECT_EQ(file_text(file["tmp_name"].get_string().c_str()), content);
  // Same name in the same second: the next counter folder.
  const std::string second = form.body_set["again"].propset()["tmp_name"].get_string().c_str();
  EXPECT_EQ(file_text(second), "second");
  const std::filesystem::path first(file["tmp_name"].get_string().c_str());
  EXPECT_NE(second, first.string());
  EXPECT_EQ(form.rejected_uploads, 0);
  EXPECT_EQ(first.parent_path().filename(), "00000000");
  // The taken folder is noted, one line with the local time and the path (unless the second tick
  // came between the two parts and gave the second its own dated folder).
  if (std::filesystem::path(second).parent_path().parent_path() == first.parent_path().parent_path()) {
    EXPECT_EQ(std::filesystem::path(second).parent_path().filename(), "00000001");
    const std::string log = file_text(root + "/collisions.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.size(), 21 + first.string().size()) << log;
    EXPECT_EQ(log.substr(19), " " + first.string() + "\n");
  }
}

TEST_F(MultipartForm, BadNamesLimitsAndUnfinishedPartsAreRefused) {
  auto part = [](const char* file_name, const std::string& bytes) {
    return std::string("--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"") + file_name +
           "\"\r\n\r\n" + bytes + "\r\n";
  };
  struct row {
    std::string body;
    int rejected;
  };
  const row rows[] = {
      {part("", "a") + "--B--", 1},
      {part("..", "a") + "--B--", 1},
      {part("dir/.", "a") + "--B--", 1},
      {part("big", std::string(2000, 'z')) + "--B--", 1},
      {part("a", "1") + part("b", "2") + part("c", "3") + "--B--", 1},  // the third is over the count
      {part("cut", "no end"), 1},
  };
  for (const row& r : rows) {
    parse("multipart/form-data; boundary=B", r.body);
    EXPECT_EQ(form.rejected_uploads, r.rejected) << r.body;
  }
  // Without a boundary nothing is decoded; a capitalised type is read as URL-encoded pairs.
  parse("multipart/form-data", "--B\r\n\r\n");
  EXPECT_EQ(form.body_set.get_count(), 0);
  parse("Multipart/Form-Data; boundary=B", "k=v");
  EXPECT_STREQ(form.body_set["k"].get_string().c_str(), "v");
  EXPECT_FALSE(std::filesystem::exists(root + "/.."  "/f"));
}

}  // namespace message_form_fixture
