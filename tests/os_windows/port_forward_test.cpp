// The port-forwarding engine against a real gateway: miniupnpd in a network namespace of the
// test's own (a veth pair, addresses only inside it), with `upnpc -l` as the second opinion.
// The outer test builds the namespace and runs this program again inside it for the inner tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "os/windows/port_forward.h"
#include "platform/upnp/upnp.h"
#include "platform/user/user.h"
#include "tests/support/shell_output.h"
#include "tests/support/upnp_gateway.h"
#include "text/string_convert.h"

namespace {

// The second opinion goes straight to the gateway's description, without a discovery of its own.
const std::string kUpnpc = "upnpc -u http://10.77.0.1:5555/rootDesc.xml ";

// Only the variable's presence counts, not its value. The outer test passes this name to run_self,
// which marks the inner run.
bool inside_gateway_namespace() {
  string value;
  return str::get_environment_variable(value, "ZELQ_UPNP_INNER");
}

using test_support::shell_output;

// A window class can be registered under one name only once per process, so the registration sits
// in the initializer of a static local, which runs on the first call alone.
const char* reporter_class() {
  static const char* const name = [] {
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &DefWindowProcA;
    window_class.lpszClassName = "zelq_port_forward_test";
    RegisterClassExA(&window_class);
    return "zelq_port_forward_test";
  }();
  return name;
}

// A message-only window that keeps what the workers post.
struct reporter {
  HWND window = nullptr;
  reporter() {
    // Messages go to the queue of the thread that creates the window, so a reporter must be built
    // and waited on in the same thread.
    window = CreateWindowExA(0, reporter_class(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~reporter() { DestroyWindow(window); }
  // Progress values until the completion code arrives; the completion value goes to `result`.
  std::vector<long> wait_for(WPARAM done, HRESULT& result) {
    std::vector<long> progress;
    // A worker that never reports completion ends the wait after 30 seconds instead of hanging the
    // test run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      MSG msg{};
      // PeekMessage returns at once when the queue is empty, which keeps the deadline in force;
      // GetMessage would block past it.
      if (!PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (msg.message != windows::port_forward::message) continue;
      // wParam tells the kind of report and lParam carries its value. Anything other than the
      // awaited completion code is taken as progress, so waiting with the wrong code would end in
      // the timeout.
      if (msg.wParam == done) {
        result = static_cast<HRESULT>(msg.lParam);
        return progress;
      }
      progress.push_back(static_cast<long>(msg.lParam));
    }
    // On a timeout the result is 1, which differs from success (0) and from the engine's failure
    // code 0x80004005.
    result = 1;
    return progress;
  }
};

net::port_forward::port_map record(const char* ext, const char* in, const char* proto, const char* enabled,
                                   const char* description) {
  // The internal client is the gateway's own address in the namespace. Fields not set here, such
  // as the external address, keep their defaults.
  net::port_forward::port_map r;
  r.external_port = ext;
  r.internal_port = in;
  r.protocol = proto;
  r.internal_client = "10.77.0.1";
  r.enabled = enabled;
  r.description = description;
  return r;
}

// Callers start the worker while building the arguments, so `started` is already its answer;
// messages posted before the wait begins stay in the window's queue. A refused start gives 2 and
// leaves `progress` as it was, so a caller that reuses the vector would see old values.
HRESULT run_worker(windows::port_forward& engine, reporter& to, bool started, WPARAM done,
                   std::vector<long>* progress = nullptr) {
  if (!started) return 2;
  HRESULT result = 0;
  std::vector<long> seen = to.wait_for(done, result);
  if (progress != nullptr) *progress = seen;
  while (engine.is_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The completion message can arrive while the worker is still winding down. Returning only once
  // it is idle keeps the next start from being refused as busy.
  return result;
}

class PortForwardInner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!inside_gateway_namespace()) GTEST_SKIP() << "runs inside the gateway namespace of PortForward.AgainstGateway";
    // The gateway sits on the namespace's own link and answers at once.
    platform::upnp::set_discovery_wait(400);
  }
};

// The steps build on each other: the mappings added first are the ones later listed, moved and
// deleted, so the order cannot change.
TEST_F(PortForwardInner, EmptyRouterThenThreeMappingsThenEditAndDelete) {
  windows::port_forward engine;
  reporter to;
  std::vector<long> progress;

  // No static mappings: divisor 4, one ending pass at 3 + 7 / 4. Discovery takes its 400 ms, so a
  // second start meanwhile finds the worker busy.
  const bool started = engine.get_mappings(to.window);
  EXPECT_TRUE(engine.is_busy());
  EXPECT_FALSE(engine.get_mappings(to.window));
  ASSERT_EQ(run_worker(engine, to, started, windows::port_forward::mappings_done, &progress), 0);
  EXPECT_EQ(progress, (std::vector<long>{0, 1, 2, 3, 4}));
  EXPECT_EQ(engine.get_port_maps().get_size(), 0);

  // Lower-case "yes" enables: the router holds the mapping.
  ASSERT_EQ(run_worker(engine, to, engine.add_mapping(record("6001", "5001", "TCP", "yes", "one"), to.window),
                       windows::port_forward::add_done, &progress),
            0);
  EXPECT_EQ(progress, (std::vector<long>{0, 1, 2}));
  ASSERT_EQ(run_worker(engine, to, engine.add_mapping(record("6002", "5002", "UDP", "Yes", "two"), to.window),
                       windows::port_forward::add_done),
            0);
  ASSERT_EQ(run_worker(engine, to, engine.add_mapping(record("6003", "5003", "TCP", "Yes", "three"), to.window),
                       windows::port_forward::add_done),
            0);
  // A port text without digits converts to 0, which no router takes.
  EXPECT_EQ(run_worker(engine, to, engine.add_mapping(record("x", "5004", "TCP", "Yes", "bad"), to.window),
                       windows::port_forward::add_done),
            static_cast<HRESULT>(0x80004005u));

  // The three adds succeeded, yet this list is still empty: adding changes the router, and only
  // get_mappings refills the engine's records.
  const auto before = engine.get_port_maps();
  ASSERT_EQ(run_worker(engine, to, engine.get_mappings(to.window), windows::port_forward::mappings_done, &progress), 0);
  // Three mappings give divisor 3 and four passes, the last being the ending one. Whole-number
  // division yields 3 + 7/3 = 5, 3 + 14/3 = 7, 3 + 21/3 = 10 and 3 + 28/3 = 12.
  EXPECT_EQ(progress, (std::vector<long>{0, 1, 2, 3, 5, 7, 10, 12}));
  const auto maps = engine.get_port_maps();
  ASSERT_EQ(maps.get_size(), 3);
  EXPECT_EQ(before.get_size(), 0) << "a copy taken before a refresh keeps its records";
  const std::string listed = shell_output(kUpnpc + "-l 2>/dev/null");
  for (int i = 0; i < 3; ++i) {
    const auto& m = *maps[i];
    EXPECT_STREQ(m.external_ip_address.c_str(), "11.22.33.1");
    EXPECT_STREQ(m.enabled.c_str(), "Yes");
    const std::string line = std::string(m.protocol.c_str()) + "  " + m.external_port.c_str() + "->" +
                             m.internal_client.c_str() + ":" + m.internal_port.c_str();
    EXPECT_NE(listed.find(line), std::string::npos) << line << " not in\n" << listed;
  }

  // An old record that matches nothing fails and changes nothing.
  EXPECT_EQ(run_worker(engine, to,
                       engine.edit_mapping(record("7999", "1", "TCP", "Yes", ""), record("7999", "2", "TCP", "Yes", ""),
                                           to.window),
                       windows::port_forward::edit_done, &progress),
            static_cast<HRESULT>(0x80004005u));
  // The progress stops at 2, where a successful edit goes on to 10.
  EXPECT_EQ(progress, (std::vector<long>{0, 1, 2}));
  // A new external port and protocol move the mapping.
  EXPECT_EQ(run_worker(engine, to,
                       engine.edit_mapping(record("6003", "5003", "TCP", "Yes", "three"),
                                           record("6013", "5013", "UDP", "Yes", "moved"), to.window),
                       windows::port_forward::edit_done, &progress),
            0);
  EXPECT_EQ(progress, (std::vector<long>{0, 1, 2, 4, 6, 8, 10}));
  std::string after = shell_output(kUpnpc + "-l 2>/dev/null");
  EXPECT_NE(after.find("UDP  6013->10.77.0.1:5013  'moved'"), std::string::npos) << after;
  // The old external port must be gone as well, otherwise the edit would have copied the mapping
  // instead of moving it.
  EXPECT_EQ(after.find("6003->"), std::string::npos) << after;

  // External port and protocol are enough to find the mapping to delete; the other texts are left
  // empty.
  EXPECT_EQ(run_worker(engine, to, engine.delete_mapping(record("6001", "", "TCP", "", ""), to.window),
                       windows::port_forward::delete_done),
            0);
  after = shell_output(kUpnpc + "-l 2>/dev/null");
  EXPECT_EQ(after.find("6001->"), std::string::npos) << after;

  // The gateway's description.
  ASSERT_EQ(run_worker(engine, to, engine.get_device_information(to.window), windows::port_forward::devices_done,
                       &progress),
            0);
  const auto devices = engine.get_devices();
  ASSERT_EQ(devices.get_size(), 1);
  EXPECT_STREQ(devices[0]->parent_device.c_str(), "This is a topmost device");
  // rfind with position 0 tests for a prefix only, which leaves the device version at the end
  // open.
  EXPECT_EQ(std::string(devices[0]->device_type.c_str()).rfind("urn:schemas-upnp-org:device:InternetGatewayDevice:", 0), 0u);
  EXPECT_STREQ(devices[0]->has_children.c_str(), "Yes");
  // Only the number of progress values and the last one are checked here, not the whole sequence.
  EXPECT_EQ(progress.size(), 3u + 20u);
  EXPECT_EQ(progress.back(), 10);
}

TEST_F(PortForwardInner, ListeningReportsANewNumberOfMappings) {
  // The engine calls this from its poll thread while the test thread reads the number, hence the
  // atomic.
  struct counting : net::port_forward_change_callbacks {
    std::atomic<int>* seen;
    explicit counting(std::atomic<int>* s) : seen(s) {}
    HRESULT on_number_of_entries_changed(int32 count) override {
      *seen = count;
      return 0;
    }
  };
  // -1 means that nothing has been reported yet, which a count of 0 could not express. Being
  // declared before the engine, it is also destroyed after it, so a late callback cannot write to
  // a dead variable.
  std::atomic<int> seen{-1};
  windows::port_forward engine;
  // Set before listening starts, so the short interval holds from the first poll.
  engine.set_poll_interval(200);
  ASSERT_EQ(engine.listen_for_changes(new counting(&seen)), 0);
  // A second listen call while one is active fails and leaves the first running, as the report
  // awaited below shows.
  EXPECT_EQ(engine.listen_for_changes(nullptr), static_cast<HRESULT>(0x80004005u));
  // Gives the poll thread time to discover the gateway and take its first count, against which the
  // new mapping is a change.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  // The shell expands the `*` to every thread of this process, and each `comm` file holds one
  // thread's name on a line.
  EXPECT_NE(shell_output("cat /proc/" + std::to_string(getpid()) + "/task/*/comm").find("PortEvt\n"), std::string::npos)
      << "the poll thread carries its name";
  // The mapping is added by upnpc and not through the engine, so the engine can learn of it only
  // by polling.
  shell_output(kUpnpc + "-e listen -a 10.77.0.1 5100 6100 TCP 0 >/dev/null 2>&1");
  // Waits up to 100 × 50 ms, five seconds, and stops as soon as a count arrives.
  for (int i = 0; i < 100 && seen < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The exact number is left open because the gateway may still hold mappings from the test
  // before, such as 6002 and 6013.
  EXPECT_GE(seen.load(), 1);
  EXPECT_EQ(engine.stop_listening(), 0);
  EXPECT_EQ(engine.stop_listening(), static_cast<HRESULT>(0x80004005u));
}

TEST(PortForward, StartsAreRefusedForMissingWindowsAndRunningWorkers) {
  windows::port_forward engine;
  EXPECT_FALSE(engine.get_mappings(nullptr));
  reporter to;
  ASSERT_NE(to.window, nullptr);
  // A destroyed window leaves a handle that is not null but names no window, so a null check alone
  // would not refuse it.
  HWND gone = CreateWindowExA(0, reporter_class(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  EXPECT_FALSE(engine.add_mapping(record("1", "1", "TCP", "Yes", ""), gone));
  // A refused start must not leave the engine marked busy, or no later start could succeed.
  EXPECT_FALSE(engine.is_busy());
}

TEST(PortForward, RootDescriptionsOfAnyShapeAreRead) {
  std::vector<platform::upnp::device_description> devices;
  const std::string xml =
      "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
      "<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>"
      "<friendlyName>Box &amp; Co</friendlyName><serviceList><service/><service/></serviceList>"
      "<iconList><icon><mimetype>image/png</mimetype><width>48</width><url>/i.png</url></icon></iconList>"
      "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType></device></deviceList>"
      "</device></root>";
  // One parse covers several rules: `&amp;` is decoded, the two services are counted, and the
  // icon's path `/i.png` is joined to the host and port of the description's address. The nested
  // device counts as a child and does not become an entry of its own.
  platform::upnp::parse_root_description(xml, "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         "http://10.0.0.1:80/desc.xml", devices);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].friendly_name, "Box & Co");
  EXPECT_EQ(devices[0].services, 2);
  EXPECT_EQ(devices[0].children, 1);
  EXPECT_EQ(devices[0].icon_url, "http://10.0.0.1:80/i.png");
  // Emptied so that the count below belongs to this parse alone.
  devices.clear();
  platform::upnp::parse_root_description(
      "<root><device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType></device></root>",
      "urn:schemas-upnp-org:device:InternetGatewayDevice:1", "", devices);
  EXPECT_EQ(devices.size(), 1u) << "a later version answers for the first";
  // Damaged input may give one device or none; what matters is that the parser returns from each
  // text.
  for (const char* broken : {"", "<root><device>", "<<<>>>", "<root><device><deviceType>x</root>", "</a></b>"}) {
    devices.clear();
    platform::upnp::parse_root_description(broken, "", "", devices);
    EXPECT_LE(devices.size(), 1u) << broken;
  }
}

TEST(PortForward, AgainstGateway) {
  // The inner run is this same program, so without this check the outer test could build a
  // namespace from within one.
  if (inside_gateway_namespace()) GTEST_SKIP();
  // `command -v` prints one line for each tool found, so "4" from `wc -l` means that all four are
  // there.
  if (shell_output("for p in miniupnpd upnpc nft ip; do command -v $p; done | wc -l") != "4\n") GTEST_SKIP() << "miniupnpd, upnpc, nft or ip missing";
  test_support::upnp_gateway gateway({"zelq_upnp_", 77, 33, 5555, 1});
  if (!gateway.permitted()) GTEST_SKIP() << "network namespaces are not permitted here";
  const int made = gateway.start();
  // Gives the gateway time to come up before the inner tests look for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // The inner tests run only when the setup succeeded; -1 stands for not run.
  const int inner = made == 0 ? gateway.run_self("ZELQ_UPNP_INNER", "PortForwardInner.*") : -1;
  // The gateway is stopped before the first ASSERT, since a failing one returns at once and would
  // skip it. The returned text explains an inner failure.
  const std::string text = gateway.stop();
  ASSERT_EQ(made, 0) << "the namespace could not be set up";
  EXPECT_EQ(inner, 0) << text;
}

}  // namespace

namespace {

// The fuzz target's seeds and finds, replayed.
TEST(PortForward, RootDescriptionCorpusReplays) {
  const std::filesystem::path corpus = std::filesystem::path(TEST_DATA_DIR).parent_path() / "../../fuzz/corpus/upnp_root_description";
  // Checked first because directory_iterator throws when the directory does not exist.
  ASSERT_TRUE(std::filesystem::exists(corpus));
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode hands the parser the file's exact bytes.
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<platform::upnp::device_description> devices;
    platform::upnp::parse_root_description(xml, "", "http://192.168.1.1/", devices);
    // Stricter than the test of broken texts: each file in the corpus must yield at least one
    // device, so an input that gives none would fail here.
    EXPECT_FALSE(devices.empty()) << entry.path();
  }
}

}  // namespace
