// The port-forwarding service as the sockets department keeps it: the interface's failing
// defaults, the default change messages, what the department takes from the factory, and the
// service it keeps asked for the gateway's mappings through its worker threads, against
// miniupnpd in a network namespace of the test's own (the test runs itself again inside it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/port_forward.h"
#include "object_model/factory.h"
#include "os/windows/port_forward.h"
#include "platform/upnp/upnp.h"
#include "platform/user/user.h"
#include "platform/user/window.h"
#include "quelm/session.h"
#include "quelm/session_sockets.h"
#include "streams/memory_file.h"
#include "tests/support/shell_output.h"
#include "tests/support/upnp_gateway.h"

namespace port_forward_test {

// Tests a port-forwarding service at three depths: the bare interface, the object a session takes
// from the default factory when it starts, and that object at work against a gateway daemon. For
// the last, the outer test sets up the gateway and runs this program again with an environment
// variable set, and the inner test makes the requests. Each request starts a worker that posts its
// result to a window; the test reads that message, then waits for the worker to end before it goes
// on. Factory entries and the message box hook are process-wide, so tests can affect one another
// through them.
constexpr HRESULT failure = static_cast<HRESULT>(0x80004005u);

// Holds copies of the strings, since the pointers given to the hook need not outlive the call.
struct shown_box {
  std::string text, caption;
  UINT style = 0;
};
// Global because the hook is a plain function with no argument for the test's own data; the test
// clears it before use.
std::vector<shown_box> g_boxes;

// Answers at once as if OK had been pressed, so nothing waits for a user.
int record_box(HWND, const char* text, const char* caption, UINT style) {
  g_boxes.push_back({text, caption, style});
  return IDOK;
}

TEST(PortForward, TheInterfaceFailsEveryRequestAndItsReceiverTellsTheUser) {
  net::port_forward base;
  EXPECT_EQ(base.listen_for_changes(nullptr), failure);
  EXPECT_EQ(base.stop_listening_for_changes(), failure);
  const net::port_forward::port_map record;
  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_FALSE(base.get_device_info_using_thread(window));
  EXPECT_FALSE(base.get_mappings_using_thread(window));
  EXPECT_FALSE(base.edit_mapping_using_thread(record, record, window));
  EXPECT_FALSE(base.add_mapping_using_thread(record, window));
  EXPECT_FALSE(base.delete_mapping_using_thread(record, window));
  EXPECT_EQ(base.get_port_maps().get_size(), 0);
  EXPECT_EQ(base.get_devices().get_size(), 0);
  EXPECT_FALSE(base.is_any_thread_running());

  g_boxes.clear();
  const auto previous = platform::set_message_box_hook(&record_box);
  net::port_forward_change_callbacks told;
  EXPECT_EQ(told.on_number_of_entries_changed(3), 0);
  EXPECT_EQ(told.on_external_ip_address_changed("203.0.113.9"), 0);
  // Put back before the ASSERT below, which leaves the function when it fails and would otherwise
  // leave the hook set for later tests.
  platform::set_message_box_hook(previous);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[0].text,
            "UPnP has detected a change in the number of port mappings for your router \nNew number of mappings = 3 "
            "\nIt is recommended to update your list of mappings");
  EXPECT_EQ(g_boxes[0].caption, "Change Detected in Number of Port Mappings");
  EXPECT_EQ(g_boxes[0].style, 48u);
  EXPECT_NE(g_boxes[1].text.find("\nNew IP address = 203.0.113.9 \n"), std::string::npos);
  EXPECT_EQ(g_boxes[1].caption, "Change Detected in External IP Address");
  EXPECT_EQ(g_boxes[1].style, 48u);
}

// Gives null when the start fails, so callers check is_set before they use the session.
smart_pointer<quelm::session> started_session() {
  smart_pointer<quelm::session> session(adopt_new(new quelm::session()));
  if (!session->process_initialize()) return nullptr;
  return session;
}

// What a session's start keeps of the factory's answer: nothing without a class, nothing of
// another class, the class when it is a port-forwarding service. The start succeeds each time.
TEST(PortForward, TheDepartmentKeepsWhatTheFactoryMakesOnlyWhenItIsAPortForwardingService) {
  type* key = get_type_record<net::port_forward>();
  // The factory outlives each test, so a class may already be registered under this key. The case
  // without a class is checked only when there is none.
  if (default_factory().find_item(key->get_raw_id()) == nullptr) {
    smart_pointer<quelm::session> none = started_session();
    ASSERT_TRUE(none.is_set());
    EXPECT_TRUE(none->get_sockets()->port_forward.is_null());
  }
  // A class of an unrelated type under the interface's key: the session must still start, with the
  // service left null.
  default_factory().set_creatable<memory_file>(key);
  smart_pointer<quelm::session> other = started_session();
  ASSERT_TRUE(other.is_set());
  EXPECT_TRUE(other->get_sockets()->port_forward.is_null());

  // Replaces the entry made above. It acts only on sessions started afterwards, because the
  // service is taken during the start.
  default_factory().set_creatable<windows::port_forward>(key);
  smart_pointer<quelm::session> session = started_session();
  ASSERT_TRUE(session.is_set());
  EXPECT_NE(dynamic_cast<windows::port_forward*>(session->get_sockets()->port_forward.get()), nullptr);
  // The end of the department lets it go.
  EXPECT_TRUE(session->get_sockets()->finalize());
  EXPECT_TRUE(session->get_sockets()->port_forward.is_null());
}

// The name must match the one DepartmentAgainstGateway hands to run_self; otherwise the inner test
// skips itself.
bool inside_gateway_namespace() { return std::getenv("ZELQ_UPNP_DEPARTMENT_INNER") != nullptr; }

const char* reporter_class() {
  // The static's initializer runs once, so the class is registered a single time however often the
  // name is asked for.
  static const char* const name = [] {
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &DefWindowProcA;
    window_class.lpszClassName = "zelq_port_forward_department_test";
    RegisterClassExA(&window_class);
    return "zelq_port_forward_department_test";
  }();
  return name;
}

// The completion value a worker posts to the window, 1 when none came in 30 seconds.
HRESULT wait_for(HWND window, WPARAM done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    MSG msg{};
    if (!PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A message that does not match has already been removed from the queue and is lost, so
    // completions must be awaited in the order of their requests.
    if (msg.message == windows::port_forward::message && msg.wParam == done) return static_cast<HRESULT>(msg.lParam);
  }
  // Differs from the 0 the callers expect, so a missing message fails the test and does not hang
  // it.
  return 1;
}

TEST(PortForwardInner, TheDepartmentsServiceAddsListsAndDeletesAMappingOnTheGateway) {
  if (!inside_gateway_namespace()) GTEST_SKIP() << "runs inside the namespace of PortForward.DepartmentAgainstGateway";
  platform::upnp::set_discovery_wait(400);
  // Has to come before started_session, which is when the department asks the factory for its
  // service.
  default_factory().set_creatable<windows::port_forward>(get_type_record<net::port_forward>());
  smart_pointer<quelm::session> session = started_session();
  ASSERT_TRUE(session.is_set());
  // The session's department owns the service; this plain pointer is good only while session
  // lives.
  net::port_forward* service = session->get_sockets()->port_forward.get();
  ASSERT_NE(service, nullptr);
  // A message-only window: it can receive posted messages but is never shown.
  HWND window = CreateWindowExA(0, reporter_class(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  net::port_forward::port_map record;
  record.external_port = "7001";
  record.internal_port = "5001";
  record.protocol = "TCP";
  record.internal_client = "10.78.0.1";
  record.enabled = "Yes";
  record.description = "department";
  ASSERT_TRUE(service->add_mapping_using_thread(record, window));
  EXPECT_TRUE(service->is_any_thread_running());
  EXPECT_FALSE(service->add_mapping_using_thread(record, window)) << "its worker is still running";
  // The message can arrive while the worker is still finishing. The loop after it waits for the
  // thread to end, because the next request, or a read of the list, must not overlap with it.
  EXPECT_EQ(wait_for(window, windows::port_forward::add_done), 0);
  while (service->is_any_thread_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  ASSERT_TRUE(service->get_mappings_using_thread(window));
  EXPECT_EQ(wait_for(window, windows::port_forward::mappings_done), 0);
  while (service->is_any_thread_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto maps = service->get_port_maps();
  ASSERT_EQ(maps.get_size(), 1);
  EXPECT_STREQ(maps[0]->external_port.c_str(), "7001");
  EXPECT_STREQ(maps[0]->internal_client.c_str(), "10.78.0.1");
  EXPECT_STREQ(maps[0]->description.c_str(), "department");

  ASSERT_TRUE(service->delete_mapping_using_thread(record, window));
  EXPECT_EQ(wait_for(window, windows::port_forward::delete_done), 0);
  while (service->is_any_thread_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The list is fetched again, so the zero below reflects the gateway after the delete and not the
  // earlier listing.
  ASSERT_TRUE(service->get_mappings_using_thread(window));
  EXPECT_EQ(wait_for(window, windows::port_forward::mappings_done), 0);
  while (service->is_any_thread_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(service->get_port_maps().get_size(), 0);
  EXPECT_EQ(service->stop_listening_for_changes(), failure) << "nothing was listening";
  DestroyWindow(window);
}

TEST(PortForward, DepartmentAgainstGateway) {
  if (inside_gateway_namespace()) GTEST_SKIP();
  // command -v prints one line for each program it finds, so "3" means that all three are there.
  if (test_support::shell_output("for p in miniupnpd nft ip; do command -v $p; done | wc -l") != "3\n")
    GTEST_SKIP() << "miniupnpd, nft or ip missing";
  test_support::upnp_gateway gateway({"zelq_upnpd_", 78, 34, 5556, 2});
  if (!gateway.permitted()) GTEST_SKIP() << "network namespaces are not permitted here";
  const int made = gateway.start();
  // The daemon is up once its pid file is written.
  for (int i = 0; i < 200 && !std::filesystem::exists(gateway.pid_file()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The inner run is left out when the setup failed; -1 then stands for its exit code.
  const int inner = made == 0 ? gateway.run_self("ZELQ_UPNP_DEPARTMENT_INNER", "PortForwardInner.*") : -1;
  // Stopped before the assertions, so a failed ASSERT cannot skip it; its text also explains
  // failures below.
  const std::string text = gateway.stop();
  ASSERT_EQ(made, 0) << "the namespace could not be set up";
  EXPECT_EQ(inner, 0) << text;
  // A skipped inner test also exits with 0, so the exit code alone does not prove that it ran;
  // this line does.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace port_forward_test
