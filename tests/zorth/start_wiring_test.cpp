// What the system's start does on its way: the six cloneable classes registered, and the machine
// event read, handled once and cleared, a pending one stopping that start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "multithreading/event.h"
#include "multithreading/manual_reset_event.h"
#include "multithreading/mutex.h"
#include "object_model/factory.h"
#include "object_model/factory_item.h"
#include "quelm/command_line.h"
#include "quelm/machine_event.h"
#include "zorth/dorv.h"
#include "zorth/simple_app.h"

namespace {

// Runs the system's start against a configuration folder that belongs to one test. SetUp points
// XDG_CONFIG_HOME at a fresh temporary folder before it starts the module, and TearDown stops the
// module before it restores the variable and deletes the folder. In between, a test gets a system
// from start_system, calls process_initialize itself, and closes with end_system. The holder
// passed to start_system owns the system, so the raw pointer is good only while that holder lives.
class StartWiring : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[] = "/tmp/zelq_start_wiring_XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so folder has to be a writable
    // array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    had = old != nullptr;
    // Copied at once, because setenv below may invalidate the pointer from getenv; had tells an
    // unset variable from an empty one.
    saved = had ? old : "";
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    ASSERT_TRUE(dorv::init_dorv());
  }
  void TearDown() override {
    dorv::term_dorv();
    if (had) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + root + "'").c_str());
  }
  static zorth::system* start_system(smart_pointer<::object>& holder) {
    holder = smart_pointer<::object>(zorth::create_zorth_system());
    auto* system = dynamic_cast<zorth::system*>(holder.get());
    // Has to be set here, before the caller runs process_initialize.
    if (system != nullptr) system->database_enabled = false;
    return system;
  }
  // Zeroes both waits before the exit reads them; the system object itself is freed later, by its
  // holder.
  static void end_system(zorth::system* system) {
    system->exit_thread_wait_ms = 0;
    system->exit_session_wait_ms = 0;
    system->exit_application();
  }
  std::string root, saved;
  bool had = false;
};

// A class with no item gives a null pointer and one registered with another kind of item fails the
// cast, so both answer false.
template <class T>
bool cloneable_in(quelm::system& system) {
  factory_item_base* item = system.factory().find_item(get_type_record<T>()->get_raw_id());
  return dynamic_cast<cloneable_factory_item<T>*>(item) != nullptr;
}

TEST_F(StartWiring, TheStartRegistersTheSixCloneableClasses) {
  smart_pointer<::object> holder;
  zorth::system* system = start_system(holder);
  ASSERT_NE(system, nullptr);
  ASSERT_TRUE(system->process_initialize());
  EXPECT_TRUE(cloneable_in<create>(*system));
  EXPECT_TRUE(cloneable_in<application_bias>(*system));
  EXPECT_TRUE(cloneable_in<command_line>(*system));
  EXPECT_TRUE(cloneable_in<manual_reset_event>(*system));
  EXPECT_TRUE(cloneable_in<::mutex>(*system));
  EXPECT_TRUE(cloneable_in<event>(*system));
  // A command line copied through the system's factory keeps what it was told.
  smart_pointer<command_line> line(adopt_new(new command_line(system)));
  line->app = "app/dorv/x";
  smart_pointer<::object> copy(system->factory().clone(line.get()));
  auto* copied = dynamic_cast<command_line*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied->app.c_str(), "app/dorv/x");
  // The machine-event monitor was made and marked started.
  auto* central = dynamic_cast<quelm::machine_event_central*>(system->m_pmachine_event.get());
  ASSERT_NE(central, nullptr);
  EXPECT_TRUE(central->m_started);
  end_system(system);
}

TEST_F(StartWiring, APendingMachineEventStopsOneStartAndIsCleared) {
  quelm::machine_event_data pending;
  pending.signalled = 1;
  pending.text = "<command><restart/></command>";
  // Written before any system exists, so the first start finds it.
  ASSERT_TRUE(quelm::machine_event_write(pending));
  {
    smart_pointer<::object> holder;
    zorth::system* system = start_system(holder);
    ASSERT_NE(system, nullptr);
    // The system's handler has nothing to do with the event yet: the start stops there.
    EXPECT_FALSE(system->process_initialize());
    // Ended even though its start failed, and freed with the block before the event is read back.
    end_system(system);
  }
  quelm::machine_event_data after;
  ASSERT_TRUE(quelm::machine_event_read(after));
  // The record is still readable, but signalled has gone from 1 to 0.
  EXPECT_EQ(after.signalled, 0);
  {
    smart_pointer<::object> holder;
    zorth::system* system = start_system(holder);
    ASSERT_NE(system, nullptr);
    // Same folder, same steps: this start succeeds because the first one used the event up.
    EXPECT_TRUE(system->process_initialize());
    end_system(system);
  }
}

}  // namespace
