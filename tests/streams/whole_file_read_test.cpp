// Whole-file reads take regular files only: a FIFO, a socket, a device or a folder in a file's
// place is refused at once by every reader, without waiting for a writer that never comes, while
// a file and a link to one still read whole.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "filesystem/file_system.h"
#include "object_model/memory/memory.h"
#include "object_model/whole_file.h"
#include "streams/file_helpers.h"
#include "streams/simple_binary_file.h"
#include "tests/streams/stream_test.h"
#include "tests/support/planted_fifo.h"

namespace {

// Every way the framework reads a local file whole, as the bytes it gave, or "(failed)" from those
// that report a failure (the others give an empty text); the C-runtime file only opens.
struct reader {
  const char* name;
  std::function<std::string(const std::string&)> read;
  bool reports_failure = true;
  const char* of_plain = "first line\nsecond";
};

const reader readers[] = {
    {"read_whole_file",
     [](const std::string& path) {
       std::string bytes;
       return read_whole_file(path.c_str(), bytes) ? bytes : std::string("(failed)");
     }},
    {"whole_file_text", [](const std::string& path) { return whole_file_text(path.c_str()); }, false},
    {"file_as_string", [](const std::string& path) { return std::string(file::file_as_string(path.c_str()).c_str()); },
     false},
    {"lines_from_file",
     [](const std::string& path) {
       string_array<string> lines;
       if (!file::lines_from_file(lines, path.c_str(), true)) return std::string("(failed)");
       return lines.get_size() > 0 ? std::string(lines[0].c_str()) : std::string();
     },
     true, "first line"},
    {"file system as_memory",
     [](const std::string& path) {
       file::system files(nullptr);
       ::memory bytes;
       if (!files.as_memory(file::path(path.c_str()), bytes, nullptr)) return std::string("(failed)");
       return std::string(reinterpret_cast<const char*>(bytes.get_data()), bytes.get_size());
     }},
    {"C-runtime file opened to read",
     [](const std::string& path) {
       file::simple_binary_file opened(nullptr);
       return opened.open(path.c_str(), file::open_read | file::open_binary).failed() ? std::string("(failed)") : std::string();
     },
     true, ""},
};

// A socket bound at path (closed when the test ends; the name stays until the folder goes).
struct bound_socket {
  explicit bound_socket(const std::string& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~bound_socket() { ::close(fd); }
  int fd;
  bool bound = false;
};

}  // namespace

TEST(whole_file_read, a_fifo_in_a_files_place_is_refused_at_once_by_every_reader) {
  const std::string folder = scratch("fifo_read");
  for (const reader& r : readers) {
    test_support::planted_fifo fifo(folder + "/settings.txt");
    ASSERT_TRUE(fifo.made());
    const auto start = std::chrono::steady_clock::now();
    const std::string got = r.read(fifo.path());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(fifo.released()) << r.name << " waited on the FIFO until it was freed";
    EXPECT_LT(took, std::chrono::seconds(2)) << r.name;
    EXPECT_EQ(got, r.reports_failure ? "(failed)" : "") << r.name;
  }
}

TEST(whole_file_read, sockets_devices_and_folders_are_no_files_and_files_and_links_to_them_are) {
  const std::string folder = scratch("kinds_read");
  put(folder + "/plain.txt", "first line\nsecond");
  std::filesystem::create_symlink(folder + "/plain.txt", folder + "/link.txt");
  std::filesystem::create_directories(folder + "/sub");
  bound_socket socket(folder + "/socket");
  ASSERT_TRUE(socket.bound);
  for (const reader& r : readers) {
    for (const char* name : {"/plain.txt", "/link.txt"}) EXPECT_EQ(r.read(folder + name), r.of_plain) << r.name << " " << name;
    // /dev/null answers every read with the end at once: only its kind tells it from an empty file.
    for (const std::string& refused : {folder + "/socket", std::string("/dev/null"), folder + "/sub"})
      EXPECT_EQ(r.read(refused), r.reports_failure ? "(failed)" : "") << r.name << " " << refused;
  }
}
