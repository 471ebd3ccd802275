// "matter://" names whose host is another running application of the session are answered by
// that application's file forwarder; without one running the lookup fails cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesystem/dir_system.h"
#include "filesystem/file_application.h"
#include "filesystem/file_system.h"
#include "object_model/exception/result.h"
#include "quelm/application.h"
#include "quelm/session.h"
#include "streams/memory_file.h"
#include "values/var.h"

namespace {

// Answers every name with a small memory file and records what it was asked.
class answering_files : public file::application {
public:
  // `object` is a virtual base, so this most derived class has to construct it itself; the value
  // that file::application would pass on to it is ignored here.
  explicit answering_files(quelm::application* app) : object(app), file::application(app) {}
  smart_pointer<file::file> get_file(const var& name, file::open_flags flags, result_pointer*) override {
    asked.emplace_back(name.get_string().c_str());
    asked_flags = flags;
    smart_pointer<memory_file> answer(adopt_new(new memory_file(get_app())));
    // Ten bytes are the text without its terminating zero, so read_all gets exactly "from other".
    answer->write("from other", 10);
    // The write leaves the position at 10, the end of the file; without going back, the first read
    // would return 0 bytes and the answer would seem empty.
    answer->seek_to_begin();
    return smart_pointer<file::file>(answer.get());
  }
  std::vector<std::string> asked;
  file::open_flags asked_flags = 0;
};

struct matter_forward : ::testing::Test {
  void SetUp() override {
    owner.set_session(&session);
    caller.set_system(&owner);
    caller.app_id = "me/app";
    caller.dir = smart_pointer<file::dir::application>(adopt_new(new file::dir::application(&caller, &dirs)));
    other.set_system(&owner);
    other.app_id = "other/app";
    // The raw pointer is kept only to look at the records; other.file owns the object, so the
    // pointer is valid until TearDown releases that.
    forwarder = new answering_files(&other);
    other.file = smart_pointer<file::application>(adopt_new(forwarder));
  }
  // Members are destroyed in reverse order, so the applications go before the session, and dirs
  // before caller. Emptying the map and releasing caller.dir first keeps either from referring to
  // something already gone.
  void TearDown() override {
    session.m_application_by_id.remove_all();
    caller.dir.release();
    other.file.release();
  }
  std::string read_all(file::file& f) {
    std::string text;
    char piece[64];
    // Only the `got` bytes of each piece are appended, as a read may fill less than the 64 asked
    // for; 0 means the end.
    for (memsize got; (got = f.read(piece, sizeof piece)) != 0;) text.append(piece, got);
    return text;
  }

  quelm::system owner;
  quelm::session session;
  quelm::application caller, other;
  file::dir::system dirs;
  answering_files* forwarder = nullptr;
  file::system files;
};

TEST_F(matter_forward, ARunningApplicationOfTheHostAnswersThroughItsFileForwarder) {
  // The key is the host alone, "other", and not the whole app_id "other/app".
  session.m_application_by_id.set_at(string("other"), &other);
  result_pointer result;
  smart_pointer<file::file> got = files.get_file(file::path("matter://other/pics/a.png"),
                                                 file::open_read | file::open_binary, &caller, &result);
  ASSERT_TRUE(got.is_set());
  EXPECT_EQ(read_all(*got), "from other");
  EXPECT_FALSE(result.failed());
  ASSERT_EQ(forwarder->asked.size(), 1u);
  // The forwarder gets the full name, with scheme and host still on it, and the caller's flags
  // unchanged.
  EXPECT_EQ(forwarder->asked[0], "matter://other/pics/a.png");
  EXPECT_EQ(forwarder->asked_flags, file::open_read | file::open_binary);
}

TEST_F(matter_forward, WithoutThatApplicationRunningTheNameFailsAsNotFound) {
  // Nothing runs under the host; one that runs without an id is no answer either, nor is the
  // caller itself.
  for (quelm::application* listed : {static_cast<quelm::application*>(nullptr), &other, &caller}) {
    // The map is emptied in each pass so that it holds at most the one application under test:
    // none, then `other` with an empty id, then the caller.
    session.m_application_by_id.remove_all();
    if (listed == &other) other.app_id = "";
    if (listed != nullptr) session.m_application_by_id.set_at(string("other"), listed);
    result_pointer result;
    EXPECT_TRUE(files.get_file(file::path("matter://other/pics/a.png"), file::open_read, &caller, &result).is_null());
    EXPECT_TRUE(result.failed());
  }
  EXPECT_TRUE(forwarder->asked.empty());
}

}  // namespace
