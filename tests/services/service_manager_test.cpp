// The service manager over user unit files: what opens, what is refused, and removal, with the
// user's units in a folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/services/service_manager.h"

namespace {

// Each test works on an empty unit folder of its own under the temporary directory, found through
// XDG_CONFIG_HOME. The process id in the name keeps test processes that run side by side out of
// each other's units.
class UserUnits : public ::testing::Test {
protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("zelq_units_" + std::to_string(getpid()));
    // Clears what a run that never reached TearDown may have left under the same process id.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "systemd/user");
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
};

TEST_F(UserUnits, OnlyTheUsersOwnManagerOpens) {
  // Cleared first, so that the error read below must come from the refused open.
  SetLastError(0);
  EXPECT_EQ(OpenSCManagerA("other-host", nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(OpenSCManagerA(nullptr, "ServicesActive-2", SC_MANAGER_ALL_ACCESS), nullptr);
  // An empty machine name opens the local manager just as null does in the next test.
  SC_HANDLE manager = OpenSCManagerA("", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(OpenServiceA(nullptr, "x", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(DeleteService(manager)) << "the manager is no service";
  EXPECT_TRUE(CloseServiceHandle(manager));
  EXPECT_FALSE(CloseServiceHandle(nullptr));
}

TEST_F(UserUnits, AServiceIsItsUnitFileAndDeletingRemovesIt) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SetLastError(0);
  EXPECT_EQ(OpenServiceA(manager, "zelq_none", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

  // A name that is no file name of its own reaches the unit its characters are made safe into.
  const std::filesystem::path unit = root / "systemd/user/zelq_a_b.service";
  // The slash and the space each become an underscore, so "zelq/a b" gives zelq_a_b.service.
  EXPECT_EQ(platform::service_unit_path("zelq/a b"), unit.string());
  // The temporary stream closes at the end of this statement, so the unit is on disk before the
  // open looks for it.
  std::ofstream(unit) << "[Service]\nExecStart=/bin/true\n";
  SC_HANDLE service = OpenServiceA(manager, "zelq/a b", SERVICE_ALL_ACCESS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  // Pause is refused whether or not a user manager runs, so this check stands outside the
  // condition below.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
  if (!platform::user_service_manager_running()) {
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << "nobody to ask is no stop";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  }
  // Deleting takes the unit file away at once, yet the handle stays open and still has to be
  // closed.
  EXPECT_TRUE(DeleteService(service));
  EXPECT_FALSE(std::filesystem::exists(unit));
  EXPECT_TRUE(CloseServiceHandle(service));
  EXPECT_EQ(OpenServiceA(manager, "zelq/a b", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_TRUE(CloseServiceHandle(manager));
}

}  // namespace
