// The system's parser factory and its plain thread start.
#include <gtest/gtest.h>

#include <atomic>

#include "multithreading/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_sync.h"
#include "quelm/application.h"
#include "quelm/hilite_parser.h"

namespace {

class counted_parser : public hilite::Parser {
public:
  explicit counted_parser(quelm::application* app) : object(app), hilite::Parser(app) {}
};

hilite::Parser* make_counted_parser(quelm::application* app) { return adopt_new(new counted_parser(app)); }

TEST(SystemServices, TheParserFactoryIsMadeOnceAndAnswersOnlyRegisteredLanguages) {
  quelm::system system;
  hilite::ParserFactory* factory = system.get_parser_factory();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(system.get_parser_factory(), factory);
  EXPECT_EQ(factory->create_parser("cpp"), nullptr);
  EXPECT_EQ(factory->create_parser(nullptr), nullptr);
  factory->register_parser("cpp", &make_counted_parser);
  EXPECT_TRUE(factory->has_parser("cpp"));
  EXPECT_FALSE(factory->has_parser("CPP"));
  smart_pointer<hilite::Parser> parser(factory->create_parser("cpp"));
  EXPECT_NE(dynamic_cast<counted_parser*>(parser.get()), nullptr);
  factory->register_parser("cpp", nullptr);
  EXPECT_EQ(factory->create_parser("cpp"), nullptr);
}

class flag_thread : public ::thread {
public:
  int32 main() override {
    ran.store(true);
    return 0;
  }
  std::atomic<bool> ran{false};
};

TEST(SystemServices, BeginThreadRunsTheThreadsMainOnASystemThread) {
  quelm::system system;
  flag_thread work;
  EXPECT_EQ(system.begin_thread(nullptr), nullptr);
  HANDLE handle = system.begin_thread(&work);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(handle, 20000), WAIT_OBJECT_0);
  CloseHandle(handle);
  EXPECT_TRUE(work.ran.load());
}

}  // namespace
