// The interface between instances: channel keys, the module list file (repeated lines dropped,
// instances taken only while their executable matches, ids that would leave the folder refused),
// and the parsing of call texts.
#include "multithreading/ipc_instances.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/kernel_process.h"

namespace {

class recording_ipi : public quelm::ipi {
public:
  using quelm::ipi::ipi;
  struct call_record {
    std::string object_name;
    std::string member;
    int arguments;
    var_array values;
  };
  std::vector<call_record> calls;
  void on_call(const string& object_name, const string& member, const var_array& arguments) override {
    calls.push_back({object_name.c_str(), member.c_str(), arguments.get_size(), arguments});
  }
};

class Instances : public ::testing::Test {
protected:
  void SetUp() override {
    m_home = ::testing::TempDir() + "zelq-ipi-" + std::to_string(::getpid());
    ::setenv("XDG_CONFIG_HOME", m_home.c_str(), 1);
  }
  std::string m_home;
};

std::string read_text(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(Instances, KeysAndModuleListFiles) {
  recording_ipi self(nullptr, "zelq-test-app");
  EXPECT_EQ(self.key("app-one", 4100), string("::zelq::vantorp::brannox::app-one:4100"));
  EXPECT_TRUE(quelm::ipi::module_list_path("../escape").is_empty());
  EXPECT_TRUE(quelm::ipi::module_list_path("a/b").is_empty());
  EXPECT_TRUE(quelm::ipi::module_list_path("").is_empty());

  const std::string path = quelm::ipi::module_list_path("zelq-test-app").c_str();
  EXPECT_EQ(path, m_home + "/zelq/system/config/ipi/zelq-test-app.module_list");
  const std::string me = platform::process_executable_path(GetCurrentProcessId());
  const std::string pid = std::to_string(GetCurrentProcessId());
  EXPECT_EQ(read_text(path), me + "|" + pid);
  // The receiving window is there under the instance's key.
  EXPECT_TRUE(self.m_rx.is_open());

  // Our id under another program's path is not us; our path in other letter case is; lines of
  // ended processes and broken lines stay but are never taken.
  std::string upper = me;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  {
    std::ofstream file(path);
    file << "/other/program|" << pid << "\r\n" << upper << "|" << pid << "x\r\n\r\nbroken line\n" << me << "|"
         << pid << "\r/ended|2147483647";
  }
  const auto own = static_cast<int32>(GetCurrentProcessId());
  EXPECT_EQ(self.get_instances("zelq-test-app"), std::vector<int32>({own, own}));
  // Registering again drops repeated lines (in any letter case) and adds nothing already there.
  EXPECT_TRUE(self.register_module(string(me.c_str()), static_cast<int32>(GetCurrentProcessId())));
  const std::string rewritten = read_text(path);
  EXPECT_EQ(rewritten, "/other/program|" + pid + "\n" + upper + "|" + pid + "x\nbroken line\n" + me + "|" + pid +
                           "\n/ended|2147483647");
  EXPECT_TRUE(self.get_instances("no-such-app").empty());
}

TEST_F(Instances, CallTextsAreParsedStrictly) {
  recording_ipi self(nullptr, "zelq-test-parse");
  const string text = quelm::ipi::call_text("application", "on_new_instance", var_array());
  const std::string all(text.c_str());
  const std::string head = "call application.on_new_instance : ";
  ASSERT_EQ(all.compare(0, head.size(), head), 0);
  const std::string hex = all.substr(head.size());
  EXPECT_FALSE(hex.empty());
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  const char* ignored[] = {"hello", "call a:xyz", "call nodot : 00", "call application.x : ZZ", "Call application.x"};
  for (const char* t : ignored) self.on_receive_text(&self.m_rx, t);
  EXPECT_TRUE(self.calls.empty());

  self.on_receive_text(&self.m_rx, "call  application.on_new_instance ");
  self.on_receive_text(&self.m_rx, text);
  ASSERT_EQ(self.calls.size(), 2u);
  EXPECT_EQ(self.calls[0].object_name, "application");
  EXPECT_EQ(self.calls[0].member, "on_new_instance");
  EXPECT_EQ(self.calls[0].arguments, 0);
  EXPECT_EQ(self.calls[1].member, "on_new_instance");
}

TEST_F(Instances, CallArgumentsTravelInTheirBinaryForm) {
  recording_ipi self(nullptr, "zelq-test-arguments");
  var_array arguments;
  arguments.add(var(int32{42}));
  arguments.add(var(int64{-5000000000}));
  arguments.add(var("caf\xc3\xa9 \"quoted\""));
  arguments.add(var(2.5));
  self.on_receive_text(&self.m_rx, quelm::ipi::call_text("application", "open", arguments));
  ASSERT_EQ(self.calls.size(), 1u);
  const var_array& got = self.calls[0].values;
  ASSERT_EQ(got.get_size(), 4);
  EXPECT_EQ(got[0].int32(), 42);
  EXPECT_EQ(got[1].int64(), -5000000000);
  EXPECT_EQ(std::string(got[2].get_string().c_str()), "caf\xc3\xa9 \"quoted\"");
  EXPECT_EQ(got[3].get_double(), 2.5);

  // A text cut inside the arguments is not called at all.
  const std::string whole(quelm::ipi::call_text("application", "open", arguments).c_str());
  self.on_receive_text(&self.m_rx, string(whole.substr(0, whole.size() - 6).c_str()));
  EXPECT_EQ(self.calls.size(), 1u);
}

}  // namespace
