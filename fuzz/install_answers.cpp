// Fuzz target: the answers of the installer's services, read as the install department and the
// matter update read them: the latest build, one file's MD5, a file list's MD5s and lengths, and
// an archive's SHA-256. Whatever the server says, a digest taken is 32 (or 64) hexadecimal digits,
// the lists stay as long as the file list or empty, and no file that is not there is intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zorth/application.h"
#include "zorth/install.h"

namespace {

class answering_install : public install::install {
public:
  answering_install() : object(nullptr), quelm::department(nullptr), install::install(nullptr) {}
  bool http_get(const std::string&, std::string& out, bool) override {
    out = answer;
    return true;
  }
  void pause(uint32) override {}
  ::file::path zelq_roaming_system() override { return ::file::path("/nonexistent/fuzz"); }
  std::string answer;
};

bool is_hex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  static answering_install* department = new answering_install();
  department->answer = input;

  if (department->query_latest_build("stage").get_length() != 0 &&
      department->query_latest_build("stage").get_length() != 19) {
    std::abort();
  }
  if (department->check_file("/nonexistent/fuzz/a.so", "a.so", "1")) std::abort();

  const std::vector<std::string> paths = {"/nonexistent/fuzz/a.so", "/nonexistent/fuzz/b.so"};
  const std::vector<std::string> names = {"a.so", "b.so"};
  std::vector<std::string> md5s;
  std::vector<int64> lengths;
  if (department->check_files(paths, names, md5s, lengths, "1", 1)) std::abort();
  if (!md5s.empty() && md5s.size() != paths.size()) std::abort();
  for (const std::string& digest : md5s) {
    if (!is_hex(digest, 32)) std::abort();
  }

  const std::string sha = zorth::application::sha256_of_answer(string(input.c_str(), static_cast<strsize>(input.size())));
  if (!sha.empty() && !is_hex(sha, 64)) std::abort();
  return 0;
}
