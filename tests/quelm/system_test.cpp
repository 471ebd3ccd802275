// The lowest layer's system: its factory with the Windows registrations, item replacement with
// live objects, the module steps it adds, and the teardown helpers.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "filesystem/dir_system.h"
#include "filesystem/file_system.h"
#include "net/ip_enum.h"
#include "net/port_forward.h"
#include "object_model/factory.h"
#include "object_model/module.h"
#include "os/windows/os.h"
#include "os/windows/console.h"
#include "os/windows/crypto.h"
#include "os/windows/file.h"
#include "os/windows/file_system.h"
#include "os/windows/startup.h"
#include "platform/kernel/kernel_timer.h"
#include "quelm/application.h"
#include "quelm/common_strings.h"
#include "filesystem/file_application.h"
#include "multithreading/wait_result.h"
#include "object_model/exception/exception.h"
#include "object_model/teardown.h"
#include "quelm/worker_stop.h"
#include "streams/binary_file.h"
#include "streams/memory_file.h"
#include "values/datetime.h"

namespace {

// Only looks the item up under the record's raw id, so a class can be checked without making an
// object of it.
bool has_item(quelm::system& s, type* key) { return s.factory().find_item(key->get_raw_id()) != nullptr; }

TEST(QuelmSystem, APlainSystemRegistersTheLowestLayersTableOnly) {
  quelm::system plain;
  EXPECT_TRUE(plain.is_system());
  EXPECT_FALSE(plain.is_application());
  EXPECT_STREQ(quelm::system::get_layer_name(), "quelm");
  smart_pointer<::object> fs(plain.create_object(&plain, get_type_record<::file::system>()));
  EXPECT_NE(dynamic_cast<windows::file_system*>(fs.get()), nullptr);
  // Together with the check above, this pins the exact layer: the Windows file system is
  // registered, but not the class of the same name in the nested namespace.
  EXPECT_EQ(dynamic_cast<windows::zorth::file_system*>(fs.get()), nullptr);
  // The Windows file replaced the system's own binary file registration.
  smart_pointer<::object> binary(plain.create_object(&plain, get_type_record<::file::binary_file>()));
  EXPECT_NE(dynamic_cast<windows::file*>(binary.get()), nullptr);
  smart_pointer<::object> app_file(plain.create_object(&plain, get_type_record<::file::application>()));
  EXPECT_NE(app_file.get(), nullptr);
  EXPECT_TRUE(has_item(plain, get_type_record<::console::window>()));
  for (type* absent : {get_type_record<::net::port_forward>(), get_type_record<::crypto::crypto>(),
                       get_type_record<::net::ip_enum>()}) {
    // These three services are absent from a plain system's table, so a test that needs one must
    // register it or run the step that does.
    EXPECT_FALSE(has_item(plain, absent)) << absent->get_raw_id().c_str();
  }
  EXPECT_STREQ(plain.app_name.c_str(), "system");
  EXPECT_STREQ(plain.get_install_version().c_str(), "stage");
  EXPECT_STREQ(plain.get_install_platform().c_str(), "x86");
}

// A class registered twice under one key while an object of the first item lives.
class widget : virtual public ::object {
public:
  explicit widget(quelm::application* app = nullptr) : object(app) {}
  int value = 7;
};
// Derives from widget so that it can be registered under widget's key, while a cast to widget2
// still tells which item made an object.
class widget2 : virtual public widget {
public:
  explicit widget2(quelm::application* app = nullptr) : object(app), widget(app) {}
};

TEST(QuelmSystem, AReplacedItemKeepsItsLiveObjectsWhole) {
  quelm::system s;
  s.factory().set_creatable<widget>();
  ::object* raw = s.create_object(&s, get_type_record<widget>());
  ASSERT_NE(raw, nullptr);
  // Made objects float until their first holder takes them.
  EXPECT_EQ(raw->get_ref_count(), 0);
  smart_pointer<::object> first(raw);
  // Replaces the item under widget's key while the first object is still alive. From here on the
  // same request makes a widget2, but the existing object must keep its type and its value of 7.
  s.factory().set_creatable<widget2>(get_type_record<widget>());
  smart_pointer<::object> second(s.create_object(&s, get_type_record<widget>()));
  EXPECT_NE(dynamic_cast<widget2*>(second.get()), nullptr);
  EXPECT_EQ(dynamic_cast<widget2*>(first.get()), nullptr);
  EXPECT_EQ(dynamic_cast<widget*>(first.get())->value, 7);
  // Released after its item was replaced: it goes back through the item it came from.
  first.release();
  second.release();
}

TEST(QuelmSystem, ObjectsOfAnApplicationComeFromItsSystemsFactory) {
  quelm::system s;
  // Registered in this system's factory only, so getting a widget2 from factory_alloc shows that
  // the application passed in decides which factory is asked first.
  s.factory().set_creatable<widget2>(get_type_record<widget>());
  smart_pointer<::object> made(factory_alloc(&s, get_type_record<widget>()));
  EXPECT_NE(dynamic_cast<widget2*>(made.get()), nullptr);
  // What the system does not register still comes from the process's factory.
  smart_pointer<::object> file(factory_alloc(&s, get_type_record<memory_file>()));
  EXPECT_NE(file.get(), nullptr);
}

TEST(QuelmModule, TheCommonStringsAndThePlatformLiveWithTheModule) {
  // The test needs the module to be down at the start. A user left over from an earlier test would
  // keep the common strings alive and upset every count below.
  ASSERT_EQ(module_user_count(), 0);
  EXPECT_EQ(quelm::get_common_strings(), nullptr);
  // The count covers the whole process, so the test keeps the starting value and later expects
  // exactly one more.
  const int shutdowns = windows::platform_shutdown_count();
  ASSERT_TRUE(module_init());
  const quelm::common_strings* strings = quelm::get_common_strings();
  ASSERT_NE(strings, nullptr);
  // Every text, in the table's order.
  const string* all[] = {&strings->uifs_protocol, &strings->ifs_protocol,     &strings->http_protocol,
                         &strings->https_protocol, &strings->fs_protocol,     &strings->slash,
                         &strings->unc_prefix,    &strings->system,          &strings->wendrel_prefix,
                         &strings->syscommand,    &strings->passthrough,     &strings->matter,
                         &strings->status_200,    &strings->www,             &strings->processing_open,
                         &strings->processing_close, &strings->doctype,      &strings->tag_close,
                         &strings->comment_open,  &strings->comment_close,   &strings->cdata_open,
                         &strings->cdata_close};
  const char* texts[] = {"uifs://", "ifs://", "http://", "https://", "fs://", "/", "\\\\", "system",
                         "app-dorv/wendrel_", "syscommand::", "/passthrough/", "/matter/", "200 ", "www.", "<?",
                         "?>", "<!DOCTYPE", ">", "<!--", "-->", "<![CDATA[", "]]>"};
  // The loop below runs to a fixed 22, so an entry added to or lost from either array must stop
  // the build instead of reading past an end or leaving a text unchecked.
  static_assert(sizeof all / sizeof all[0] == 22 && sizeof texts / sizeof texts[0] == 22);
  for (int i = 0; i < 22; ++i) EXPECT_STREQ(all[i]->c_str(), texts[i]) << i;
  // Readers take the module's table while it runs.
  EXPECT_EQ(&quelm::common_texts(), strings);
  EXPECT_TRUE(windows::platform_started());
  // An explicit termination and the module's end share one path: the platform goes down once.
  EXPECT_TRUE(windows::terminate_platform());
  // The second call finds the platform already down and still answers true. With module_term that
  // makes three requests to end it, yet the shutdown count rises by one.
  EXPECT_TRUE(windows::terminate_platform());
  EXPECT_TRUE(module_term());
  EXPECT_EQ(windows::platform_shutdown_count(), shutdowns + 1);
  EXPECT_FALSE(windows::platform_started());
  EXPECT_EQ(quelm::get_common_strings(), nullptr);
  // Outside the module readers still find the same texts.
  EXPECT_STREQ(quelm::common_texts().https_protocol.c_str(), "https://");
}

// ---- teardown helpers ---------------------------------------------------------------------

int g_destroyed = 0;
// The destructor is the only thing that counts, so g_destroyed tells how many objects were really
// deleted.
struct counted {
  ~counted() { ++g_destroyed; }
};
struct throwing {
  // Destructors are noexcept by default, and throwing from one would end the process. The explicit
  // noexcept(false) lets the exception travel as far as teardown.
  ~throwing() noexcept(false) { throw std::runtime_error("destructor"); }
};

TEST(QuelmTeardown, AGlobalIsDestroyedOnceAndAThrowingDestructorStopsNothing) {
  g_destroyed = 0;
  auto* global = new counted;
  quelm::teardown(global);
  // The first call set the pointer to null, so this one has nothing to delete and the count stays
  // at 1.
  quelm::teardown(global);
  EXPECT_EQ(global, nullptr);
  EXPECT_EQ(g_destroyed, 1);
  auto* bad = new throwing;
  // The exception must not leave teardown, and the pointer must be null afterwards even though the
  // destructor never finished normally.
  quelm::teardown(bad);
  EXPECT_EQ(bad, nullptr);
  std::atomic<counted*> shared{new counted};
  // The atomic form follows the same rule: the object is deleted once, taking the count from 1 to
  // 2, and the shared pointer reads null afterwards.
  quelm::teardown(shared);
  EXPECT_EQ(shared.load(), nullptr);
  EXPECT_EQ(g_destroyed, 2);
}

TEST(QuelmTeardown, ARestoreGuardWritesTheValueBackWhenLeftByAnException) {
  string value("before");
  try {
    // The guard keeps a copy of the value as it was when the guard was made. Unwinding destroys
    // the guard before the handler runs, so "during" is replaced by "before" by the time the value
    // is checked.
    quelm::restore<string> guard(value);
    value = "during";
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_STREQ(value.c_str(), "before");
}

TEST(QuelmTeardown, StopAndWaitWithoutAWorkerAnswersTrue) {
  smart_pointer<::thread> none;
  // Having nothing to stop counts as success, both for a null smart pointer here and for a null
  // raw pointer below.
  EXPECT_TRUE(quelm::stop_and_wait(none, duration::milliseconds(10)));
  ::thread* no_pointer = nullptr;
  EXPECT_TRUE(quelm::stop_and_wait(no_pointer, duration::milliseconds(10)));
}

// A worker whose finish request and wait are counted, and whose wait can raise.
class stubborn_worker : public ::thread {
public:
  stubborn_worker() : object(nullptr), ::thread(nullptr) {}
  bool finish(bool) override {
    ++finishes;
    return true;
  }
  wait_result wait(const duration&) override {
    ++waits;
    if (raise) throw simple_exception(nullptr, "wait failed");
    // With raise off, the thread is only polled: the caller's timeout is ignored and the base wait
    // gets zero milliseconds, so it doesn't block.
    return ::thread::wait(duration::milliseconds(0));
  }
  int finishes = 0;
  int waits = 0;
  bool raise = true;
};

TEST(QuelmTeardown, StopAndWaitOfAWorkerWhoseWaitRaisesAnswersFalseAndClearsTheMember) {
  // This extra reference keeps the worker alive after stop_and_wait clears the other pointers, so
  // its counters can still be read.
  smart_pointer<stubborn_worker> kept(adopt_new(new stubborn_worker()));
  smart_pointer<::thread> member(kept.get());
  EXPECT_FALSE(quelm::stop_and_wait(member, duration::milliseconds(10)));
  // The member is cleared even though the wait raised; the caller learns of the failure only from
  // the false answer.
  EXPECT_TRUE(member.is_null());
  EXPECT_EQ(kept->finishes, 1);
  EXPECT_EQ(kept->waits, 1);
  stubborn_worker* pointer = kept.get();
  EXPECT_FALSE(quelm::stop_and_wait(pointer, duration::milliseconds(10)));
  EXPECT_EQ(pointer, nullptr);
  // The raw pointer form also sends its own finish request before the wait raises, which brings
  // the count from 1 to 2.
  EXPECT_EQ(kept->finishes, 2);
}

std::atomic<bool> g_tick_started{false};
std::atomic<bool> g_tick_done{false};
// Done is set only after the 200 ms sleep, so a free that returned without waiting would find it
// still false.
void slow_tick(LPVOID, BOOLEAN) {
  g_tick_started = true;
  Sleep(200);
  g_tick_done = true;
}

TEST(QuelmTeardown, FreeingATimerHolderWaitsForARunningTick) {
  // The flags are globals, so they are reset in case the test runs more than once in a process.
  g_tick_started = g_tick_done = false;
  auto* holder = new quelm::timer_holder;
  holder->queue = CreateTimerQueue();
  ASSERT_NE(holder->queue, nullptr);
  // A due time of 0 and a period of 0 make the timer fire at once and only once. The loop after it
  // waits for the tick to begin, so the free below meets a callback that is already running and
  // not one still queued.
  ASSERT_TRUE(CreateTimerQueueTimer(&holder->timer, holder->queue, &slow_tick, nullptr, 0, 0, WT_EXECUTEONLYONCE));
  while (!g_tick_started) Sleep(1);
  quelm::timer_holder::free(holder);
  // The tick may use what the holder's owner frees next: it must have returned.
  EXPECT_TRUE(g_tick_done);
}

}  // namespace
