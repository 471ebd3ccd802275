// Our SIP sockets against sipp on loopback, over TCP and over UDP: sipp calls our socket, which
// answers as a user agent server would (INVITE with an offer, 200 with an answer, ACK, BYE, 200),
// and our socket calls sipp's server scenario the same way. Bodies are checked on both sides:
// sipp's scenarios fail the call when a body lacks what the other side put in it, and echo what
// they found in a header that our side reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/sip/sip_tcp_client_socket.h"
#include "net/sip/sip_udp_client_socket.h"
#include "net/sockets/listen_socket.h"
#include "net/sockets/socket_handler.h"
#include "tests/support/loopback_ports.h"

namespace sipp_fixture {

using namespace sockets;

// Goes through a C string to turn the library's own string type into std::string, so that results
// can be joined, compared and searched with the standard operators.
std::string value(property& p) { return p.get_string().c_str(); }

// One received message as our side saw it.
struct received {
  // The start line without its SIP version: "INVITE sip:..." for a request, "200 OK" for a
  // response.
  std::string first;
  std::string content_type;
  std::string body;
  // The text sipp matched in the body we sent it, returned in X-Answer or X-Offer; empty when the
  // message has neither header.
  std::string echo;
};

// The session name is the marker: uac_scenario fails the call unless it finds s=skiplets-answer in
// the 200, and the log checks look for the same text. Change it in all three places together.
const char answer_sdp[] =
    "v=0\r\no=skiplets 1 1 IN IP4 127.0.0.1\r\ns=skiplets-answer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 6002 RTP/AVP 0\r\n";
const char offer_sdp[] =
    "v=0\r\no=skiplets 2 2 IN IP4 127.0.0.1\r\ns=skiplets-offer\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 6004 RTP/AVP 0\r\n";

// Incoming responses are read from s.request just as incoming requests are, and got_request tells
// which pair of attributes holds the start line. The body is swapped out rather than copied, which
// leaves the socket's buffer empty for the next message of the same call. Callers run this before
// anything that resets the socket or reuses its request.
void record(sip_base_client_socket& s, std::string& body, std::vector<received>& log) {
  sip::request& r = s.request;
  received m;
  m.first = s.got_request ? value(r.attributes["http_method"]) + " " + value(r.attributes["request_uri"])
                          : value(r.attributes["http_status_code"]) + " " + value(r.attributes["http_status"]);
  const property* type = r.find_header("content-type");
  if (type != nullptr) m.content_type = type->get_string().c_str();
  const property* echo = r.find_header("x-answer");
  // sipp's ACK carries X-Answer and its 200 to our INVITE carries X-Offer, so one lookup after the
  // other serves both directions.
  if (echo == nullptr) echo = r.find_header("x-offer");
  if (echo != nullptr) m.echo = echo->get_string().c_str();
  m.body.swap(body);
  log.push_back(m);
}

// As a user agent server: every request but ACK gets a 200, an INVITE with our answer as body.
void answer(sip_base_client_socket& s) {
  sip::request& r = s.request;
  const std::string method = value(r.attributes["http_method"]);
  // An ACK must not be answered in SIP, and neither must a response; both just ready the socket
  // for the next message.
  if (!s.got_request || method == "ACK") {
    s.reset();
    return;
  }
  sip::response& out = s.response;
  out.attributes["http_version"] = "SIP/2.0";
  out.attributes["http_status_code"] = "200";
  out.attributes["http_status"] = "OK";
  // Via, From, Call-ID and CSeq go back as they came, since the peer matches a response to its
  // request by them.
  out.headers["Via"] = r.headers["via"].get_value();
  out.headers["From"] = r.headers["from"].get_value();
  string to = r.headers["to"].get_string();
  // The answering side adds its tag to To once. The INVITE arrives without one and gets
  // ";tag=skiplets-1"; sipp repeats that To in its ACK and BYE, so the 200 to the BYE finds a tag
  // and adds no second one.
  if (std::string(to.c_str()).find(";tag=") == std::string::npos) to += ";tag=skiplets-1";
  out.headers["To"] = to;
  out.headers["Call-ID"] = r.headers["call-id"].get_value();
  out.headers["CSeq"] = r.headers["cseq"].get_value();
  out.headers["Contact"] = "<sip:skiplets@127.0.0.1>";
  if (method == "INVITE") {
    out.headers["Content-Type"] = "application/sdp";
    // The array's size counts the terminating NUL, which must not become part of the body.
    out.body.write(answer_sdp, sizeof answer_sdp - 1);
  }
  s.write_response();
  s.reset();
}

// The answering sockets are constructed from a handler alone, so they reach the running test's log
// through this pointer. It is dereferenced without a check: SetUp has to set it before a message
// arrives.
std::vector<received>* server_log = nullptr;

class uas_tcp : public sip_tcp_client_socket {
public:
  // The classes above the direct base are virtual bases, which C++ has the most derived class
  // initialise, so each one needing the handler is named here.
  explicit uas_tcp(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), sip_base_client_socket(h),
        sip_tcp_client_socket(h) {}
  // A body may come in several pieces, so they are gathered here and used only in
  // on_body_complete, which also runs for messages with no body, such as the ACK.
  void on_body_data(const char* bytes, std::size_t count) override { body.append(bytes, count); }
  void on_body_complete() override {
    record(*this, body, *server_log);
    answer(*this);
  }
  std::string body;
};

// Without connections there is no listener and no socket per caller: the one bound socket takes
// all the messages of the call and sends the answers.
class uas_udp : public sip_udp_client_socket {
public:
  explicit uas_udp(base_socket_handler& h)
      : object(h.get_app()), base_socket(h), socket(h), udp_socket(h), sip_base_client_socket(h), sip_udp_client_socket(h) {}
  void on_body_data(const char* bytes, std::size_t count) override { body.append(bytes, count); }
  void on_body_complete() override {
    record(*this, body, *server_log);
    answer(*this);
  }
  std::string body;
};

// As a user agent client: INVITE with our offer; on its 200, ACK and BYE; done on the BYE's 200.
struct caller {
  // The request line and body are set on s.request, but the headers go into s.response.headers.
  // Both carry over between messages, so the body is emptied and the response cleared first;
  // otherwise the INVITE's Content-Type and offer could go out again with the ACK. A null body
  // sends none. The transport and both ports must be set before the call.
  void request(sip_base_client_socket& s, const char* method, int cseq, const std::string& to, const char* body) {
    s.request.attributes["http_method"] = method;
    s.request.attributes["request_uri"] = ("sip:service@127.0.0.1:" + std::to_string(remote_port)).c_str();
    s.request.attributes["http_version"] = "SIP/2.0";
    s.request.body.set_length(0);
    s.response.clear();
    property_set& h = s.response.headers;
    // The branch starts with the cookie z9hG4bK that RFC 3261 requires, and ends in number and
    // method to differ for each request: "...-1INVITE", "...-1ACK", "...-2BYE". The ACK of a 200
    // is a transaction of its own and needs its own branch.
    h["Via"] = ("SIP/2.0/" + transport + " 127.0.0.1:" + std::to_string(local_port) + ";branch=z9hG4bK-skiplets-" +
                std::to_string(cseq) + method)
                   .c_str();
    h["From"] = ("<sip:skiplets@127.0.0.1:" + std::to_string(local_port) + ">;tag=skiplets-caller").c_str();
    h["To"] = to.c_str();
    // The same Call-ID and From tag in all three requests make them one dialog; a fixed value will
    // do because a test makes a single call.
    h["Call-ID"] = "skiplets-call-1@127.0.0.1";
    h["CSeq"] = (std::to_string(cseq) + " " + method).c_str();
    h["Contact"] = ("<sip:skiplets@127.0.0.1:" + std::to_string(local_port) + ">").c_str();
    h["Max-Forwards"] = "70";
    if (body != nullptr) {
      h["Content-Type"] = "application/sdp";
      s.request.body.write(body, std::strlen(body));
    }
    s.write_request();
  }
  // To has no tag yet: sipp chooses one in its 200, and on_message takes it from there.
  void invite(sip_base_client_socket& s) {
    request(s, "INVITE", 1, "<sip:service@127.0.0.1:" + std::to_string(remote_port) + ">", offer_sdp);
  }
  // Every message is logged, but only a 200 moves the call on, and CSeq tells which request it
  // answers. The header values are copied out before request() is called, because that overwrites
  // the s.request they were read from.
  void on_message(sip_base_client_socket& s, std::string& body) {
    record(s, body, log);
    const std::string status = value(s.request.attributes["http_status_code"]);
    const std::string cseq = value(s.request.headers["cseq"]);
    // A repeated 200 to the INVITE is logged but sends no second ACK and BYE.
    if (status == "200" && cseq.find("INVITE") != std::string::npos && !acked) {
      acked = true;
      const std::string to = value(s.request.headers["to"]);
      // The ACK keeps the INVITE's sequence number 1, as SIP requires, while the BYE is a new
      // request and takes 2. sipp's scenario expects them in this order.
      request(s, "ACK", 1, to, nullptr);
      request(s, "BYE", 2, to, nullptr);
    } else if (status == "200" && cseq.find("BYE") != std::string::npos) {
      done = true;
    }
  }
  // Written into Via as it stands, so it has to be "TCP" or "UDP", matching the socket in use.
  std::string transport;
  int local_port = 0;
  int remote_port = 0;
  bool acked = false;
  bool done = false;
  std::vector<received> log;
};

class uac_tcp : public sip_tcp_client_socket {
public:
  uac_tcp(base_socket_handler& h, caller& c)
      : object(h.get_app()), base_socket(h), socket(h), stream_socket(h), tcp_socket(h), sip_base_client_socket(h),
        sip_tcp_client_socket(h), call(c) {}
  // The kernel picks the local port when connecting, and Via, From and Contact all name it, so the
  // INVITE can't be built earlier.
  void OnConnect() override {
    call.local_port = GetSockName().port();
    call.invite(*this);
  }
  void on_body_data(const char* bytes, std::size_t count) override { body.append(bytes, count); }
  void on_body_complete() override { call.on_message(*this, body); }
  // A reference, not a copy: the test reads the outcome from its own caller, which must therefore
  // exist as long as the socket may deliver messages.
  caller& call;
  std::string body;
};

// There is no connect event to start from, so the test itself binds, fills in local_port and calls
// invite().
class uac_udp : public sip_udp_client_socket {
public:
  uac_udp(base_socket_handler& h, caller& c)
      : object(h.get_app()), base_socket(h), socket(h), udp_socket(h), sip_base_client_socket(h),
        sip_udp_client_socket(h), call(c) {}
  void on_body_data(const char* bytes, std::size_t count) override { body.append(bytes, count); }
  void on_body_complete() override { call.on_message(*this, body); }
  caller& call;
  std::string body;
};

// sipp calls: INVITE with its offer, expects our answer in the 200, tells what it found in the ACK.
const char uac_scenario[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="skiplets uac">
  <send retrans="500">
    <![CDATA[
INVITE sip:service@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
To: service <sip:service@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: sip:sipp@[local_ip]:[local_port]
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=sipp 53655765 2353687637 IN IP4 [local_ip]
s=sipp-offer
c=IN IP4 [local_ip]
t=0 0
m=audio 6000 RTP/AVP 0
    ]]>
  </send>
  <recv response="200">
    <action>
      <ereg regexp="s=skiplets-answer" search_in="body" check_it="true" assign_to="answer"/>
    </action>
  </recv>
  <send>
    <![CDATA[
ACK sip:service@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
X-Answer: [$answer]
Content-Length: 0

    ]]>
  </send>
  <send retrans="500">
    <![CDATA[
BYE sip:service@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: sipp <sip:sipp@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 2 BYE
Max-Forwards: 70
Content-Length: 0

    ]]>
  </send>
  <recv response="200" crlf="true"/>
</scenario>
)";

// sipp answers: expects our offer in the INVITE, answers with its own, tells what it found.
const char uas_scenario[] = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="skiplets uas">
  <recv request="INVITE">
    <action>
      <ereg regexp="s=skiplets-offer" search_in="body" check_it="true" assign_to="offer"/>
    </action>
  </recv>
  <send>
    <![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:[local_ip]:[local_port];transport=[transport]>
Content-Type: application/sdp
X-Offer: [$offer]
Content-Length: [len]

v=0
o=sipp 1 1 IN IP4 [local_ip]
s=sipp-answer
c=IN IP4 [local_ip]
t=0 0
m=audio 6000 RTP/AVP 0
    ]]>
  </send>
  <recv request="ACK" crlf="true"/>
  <recv request="BYE"/>
  <send>
    <![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

    ]]>
  </send>
</scenario>
)";

// Each test sets up our socket and a sipp process, then turns the handler until sipp exits. Our
// callbacks run inside that loop and fill a log, which is compared afterwards. A call passes only
// if sipp's exit status and our log both agree.
class sipp_test : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/sipp_test_XXXXXX";
    dir = mkdtemp(pattern);
    server_log = &log;
  }
  void TearDown() override {
    server_log = nullptr;
    std::filesystem::remove_all(dir);
  }

  std::string write_file(const std::string& name, const char* text) {
    const std::string path = dir + "/" + name;
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before sipp is started with its path.
    std::ofstream(path) << text;
    return path;
  }

  // Whether something listens (TCP) or is bound (UDP) on the loopback port, from /proc.
  static bool port_taken(int type, int port) {
    std::ifstream in(type == SOCK_STREAM ? "/proc/net/tcp" : "/proc/net/udp");
    std::string line;
    // The first line holds column titles.
    std::getline(in, line);
    char wanted[16];
    // The kernel lists ports as four upper-case hex digits after the address: 5060 is looked for
    // as ":13C4".
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The size check keeps the substr start in range. State 0A is a listening TCP socket, so
      // mere connections on the port don't count; for UDP a bound socket is enough.
      if (local.size() > 5 && local.substr(local.size() - 5) == wanted && (type != SOCK_STREAM || state == "0A"))
        return true;
    }
    return false;
  }

  void spawn_sipp(std::vector<std::string> args) {
    args.insert(args.begin(), "sipp");
    // One call (-m 1) and then exit, so the exit status is that call's result. The timeouts make a
    // stuck call end as a failure. -message_file must stay last, as its value is appended next.
    for (const char* a : {"-i", "127.0.0.1", "-m", "1", "-nostdin", "-timeout", "30s", "-timeout_error",
                          "-recv_timeout", "10000", "-trace_msg", "-message_file"})
      args.emplace_back(a);
    args.push_back(dir + "/messages.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = dir + "/sipp.out";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in order: stderr can join the output file only after descriptor 1 has been
    // opened on it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // These pointers lead into the strings of args, so args must be complete by now and stay
    // unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid, "sipp", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // Runs the handler until sipp ends (bounded); sipp's exit status, or -1.
  int run_until_sipp_ends() {
    int status = -1;
    // At most 3000 waits of 10 ms, about 30 s, in line with sipp's own timeout. The sockets are
    // served only within select, so this loop also drives our side of the call.
    for (int i = 0; i < 3000; ++i) {
      h.select(0, 10000);
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        // What sipp sent last is taken in.
        for (int j = 0; j < 5; ++j) h.select(0, 10000);
        // A sipp killed by a signal has no exit status and counts as -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    // After the kill a blocking wait reaps the process, so no zombie is left and its files are no
    // longer written to when the directory is removed.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
    return -1;
  }

  // Joins sipp's message trace and console output for failure texts. A file that doesn't exist
  // adds nothing. It has to be called before TearDown deletes the directory.
  std::string sipp_said() {
    std::ifstream in(dir + "/messages.log");
    std::stringstream s;
    s << in.rdbuf();
    std::ifstream out(dir + "/sipp.out");
    std::stringstream o;
    o << out.rdbuf();
    return s.str() + "\n---\n" + o.str();
  }

  // What our answering socket saw of sipp's call.
  void expect_server_log() {
    // Exactly INVITE, ACK and BYE. This is an ASSERT because the lines below index the log.
    ASSERT_EQ(log.size(), 3u) << sipp_said();
    // The first 20 characters end just after the "@1", ahead of the port, which differs from run
    // to run.
    EXPECT_EQ(log[0].first.substr(0, 20), "INVITE sip:service@1");
    EXPECT_EQ(log[0].content_type, "application/sdp");
    EXPECT_NE(log[0].body.find("s=sipp-offer\r\n"), std::string::npos) << log[0].body;
    EXPECT_EQ(log[1].first.substr(0, 3), "ACK");
    // sipp cut this text from the body of our 200, so it shows that the answer arrived there.
    EXPECT_EQ(log[1].echo, "s=skiplets-answer");
    EXPECT_EQ(log[1].body, "");
    EXPECT_EQ(log[2].first.substr(0, 3), "BYE");
  }

  // What our calling socket saw of sipp's answers.
  void expect_caller_log(const caller& call) {
    EXPECT_TRUE(call.done) << sipp_said();
    // Two responses for three requests, since the ACK gets none.
    ASSERT_EQ(call.log.size(), 2u) << sipp_said();
    EXPECT_EQ(call.log[0].first, "200 OK");
    EXPECT_EQ(call.log[0].content_type, "application/sdp");
    EXPECT_EQ(call.log[0].echo, "s=skiplets-offer");
    EXPECT_NE(call.log[0].body.find("s=sipp-answer\r\n"), std::string::npos) << call.log[0].body;
    EXPECT_EQ(call.log[1].first, "200 OK");
    EXPECT_EQ(call.log[1].body, "");
  }

  std::string dir;
  // Filled by the answering sockets through server_log; the calling tests use the log in their
  // caller instead.
  std::vector<received> log;
  socket_handler h{nullptr};
  pid_t pid = 0;
};

TEST_F(sipp_test, SippCallsOurSocketOverTcp) {
  smart_pointer<listen_socket<uas_tcp>> listener(adopt_new(new listen_socket<uas_tcp>(h)));
  // Port 0 lets the kernel choose a free one, which is then read back for sipp's command line.
  // Listening starts before sipp does, so its connection can't come too early.
  ASSERT_EQ(listener->Bind(string("127.0.0.1"), 0, 20), 0);
  h.add(listener.get());
  spawn_sipp({"-sf", write_file("uac.xml", uac_scenario), "-t", "t1", "-p", std::to_string(test_support::free_port(SOCK_STREAM)),
              "127.0.0.1:" + std::to_string(listener->GetBoundPort())});
  // Status 0 means sipp's own checks held, including the search for our session name.
  EXPECT_EQ(run_until_sipp_ends(), 0) << sipp_said();
  expect_server_log();
}

TEST_F(sipp_test, SippCallsOurSocketOverUdp) {
  smart_pointer<uas_udp> server(adopt_new(new uas_udp(h)));
  // Bound before sipp starts, so its first INVITE finds a receiver.
  ASSERT_EQ(server->Bind(string("127.0.0.1"), 0), 0);
  h.add(server.get());
  spawn_sipp({"-sf", write_file("uac.xml", uac_scenario), "-t", "u1", "-p", std::to_string(test_support::free_port(SOCK_DGRAM)),
              "127.0.0.1:" + std::to_string(server->GetPort())});
  EXPECT_EQ(run_until_sipp_ends(), 0) << sipp_said();
  expect_server_log();
}

TEST_F(sipp_test, OurSocketCallsSippOverTcp) {
  const int port = test_support::free_port(SOCK_STREAM);
  spawn_sipp({"-sf", write_file("uas.xml", uas_scenario), "-t", "t1", "-p", std::to_string(port)});
  // Waits up to 5 s (500 times 10 ms) for sipp to listen, as connecting sooner would be refused.
  // The check after it tells a timeout from success.
  for (int i = 0; i < 500 && !port_taken(SOCK_STREAM, port); ++i) usleep(10000);
  ASSERT_TRUE(port_taken(SOCK_STREAM, port)) << sipp_said();
  caller call;
  call.transport = "TCP";
  call.remote_port = port;
  smart_pointer<uac_tcp> client(adopt_new(new uac_tcp(h, call)));
  // Only the connection is started here; the INVITE follows from OnConnect.
  ASSERT_TRUE(client->open(string("127.0.0.1"), static_cast<std::uint16_t>(port)));
  h.add(client.get());
  EXPECT_EQ(run_until_sipp_ends(), 0) << sipp_said();
  expect_caller_log(call);
}

TEST_F(sipp_test, OurSocketCallsSippOverUdp) {
  const int port = test_support::free_port(SOCK_DGRAM);
  spawn_sipp({"-sf", write_file("uas.xml", uas_scenario), "-t", "u1", "-p", std::to_string(port)});
  // A datagram sent before sipp has bound its port would be lost, and our caller never repeats a
  // request.
  for (int i = 0; i < 500 && !port_taken(SOCK_DGRAM, port); ++i) usleep(10000);
  ASSERT_TRUE(port_taken(SOCK_DGRAM, port)) << sipp_said();
  caller call;
  call.transport = "UDP";
  call.remote_port = port;
  smart_pointer<uac_udp> client(adopt_new(new uac_udp(h, call)));
  // Binding first makes the local port known; it must be in call.local_port before invite() writes
  // it into the headers.
  ASSERT_EQ(client->Bind(string("127.0.0.1"), 0), 0);
  ASSERT_TRUE(client->Open(string("127.0.0.1"), static_cast<std::uint16_t>(port)));
  call.local_port = client->GetPort();
  h.add(client.get());
  call.invite(*client);
  EXPECT_EQ(run_until_sipp_ends(), 0) << sipp_said();
  expect_caller_log(call);
}

}  // namespace sipp_fixture
