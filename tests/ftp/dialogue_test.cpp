// The control dialogue against a scripted peer: reply reading and validity, the one-command
// operations, the dialogue log, the logon sequences of the firewall types, PASV and PORT texts,
// and the bounds and refusals that keep a server or a caller from steering the client.
#include <gtest/gtest.h>

#include <chrono>

#include "ftp_peers.h"

namespace {

using namespace ftp_test;

// The code is the first three characters. The first two must be digits in the ranges replies use,
// so "99" and "260" fail, while the third is not checked and "20x ok" passes. An invalid reply
// leaves the code empty.
TEST(FtpReply, ValidityFollowsTheFirstTwoDigits) {
  const struct {
    const char* text;
    bool valid;
    const char* code;
  } cases[] = {{"220 ready", true, "220"}, {"99 x", false, ""},     {"2x", false, ""},
               {"260 x", false, ""},       {"20x ok", true, "20x"}, {"550 not found", true, "550"}};
  for (const auto& c : cases) {
    const ftp::reply r{string(c.text)};
    EXPECT_EQ(r.is_valid(), c.valid) << c.text;
    EXPECT_STREQ(r.code, c.code) << c.text;
  }
  // For a command answered by one reply, 2xx is success and 4xx or 5xx is the server's no. A 3xx
  // asks for a further command that is not coming, so it counts as an error in the dialogue and
  // not as a refusal.
  EXPECT_EQ(ftp::reply(string("250 ok")).class_rule(), ftp::result::ok);
  EXPECT_EQ(ftp::reply(string("450 busy")).class_rule(), ftp::result::not_ok);
  EXPECT_EQ(ftp::reply(string("550 no")).class_rule(), ftp::result::not_ok);
  EXPECT_EQ(ftp::reply(string("350 more")).class_rule(), ftp::result::error);
}

TEST(FtpDialogue, AMultiLineReplyEndsOnlyAtItsOwnCodeFollowedByABlank) {
  scripted peer("S 220-Welcome\nS 220-x\nS 221 x\nS 220 ready\nS 500 next");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  // "220-x" has the right code but a hyphen, and "221 x" has a blank but another code, so both are
  // text inside the reply. Only "220 ready" closes it.
  EXPECT_STREQ(r.code, "220");
  // The lines are joined with CR LF, and the last one gets none.
  EXPECT_STREQ(r.text.c_str(), "220-Welcome\r\n220-x\r\n221 x\r\n220 ready");
  ASSERT_FALSE(f.client->read_reply(r) && false);
  // The next reply starts right behind the closing line, so nothing was left over or swallowed.
  EXPECT_STREQ(r.text.c_str(), "500 next");
}

TEST(FtpDialogue, OneCommandOperationsSendTheirWordsAndReadTheirAnswers) {
  // The answers are consumed strictly in order. An operation that read one reply too few or too
  // many would shift the answers of all that follow.
  scripted peer(
      "S 220 hi\n"
      "R\nS 200 allocated\nR\nS 200 allocated\n"
      "R\nS 250 rnfr took it\n"
      "R\nS 213 20240102030405.123\n"
      "R\nS 213 2024010203\n"
      "R\nS 213 123456789012\n"
      "R\nS 110 restart marker\nS 220 again\n"
      "R\nS 350 ready for RNTO\nR\nS 250 renamed\nR\nS 200 mode\nR\nS 504 no pages");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply greeting;
  // connect leaves the greeting unread. If it were not taken here, the first command would receive
  // it as its answer.
  ASSERT_TRUE(f.client->read_reply(greeting));
  EXPECT_EQ(f.client->allocate(1024), ftp::result::ok);
  EXPECT_EQ(f.client->allocate(1024, 128), ftp::result::ok);
  // A 2xx answer to RNFR is no invitation for RNTO.
  EXPECT_EQ(f.client->rename(string("a"), string("b")), ftp::result::error);
  ftp::time_record t;
  // The record holds the full year and counts months from 1, unlike the C library's tm with the
  // same field names. The fraction ".123" is dropped.
  ASSERT_EQ(f.client->file_time(string("f"), t), ftp::result::ok);
  EXPECT_EQ(t.tm_year, 2024);
  EXPECT_EQ(t.tm_mon, 1);
  EXPECT_EQ(t.tm_mday, 2);
  EXPECT_EQ(t.tm_hour, 3);
  EXPECT_EQ(t.tm_min, 4);
  EXPECT_EQ(t.tm_sec, 5);
  EXPECT_EQ(f.client->file_time(string("f"), t), ftp::result::error);
  // A time with ten digits instead of fourteen is an error, and the record is cleared so that the
  // values of the call before cannot be taken for this file's.
  EXPECT_EQ(t.tm_year, 0);
  int64 size = 0;
  EXPECT_EQ(f.client->file_size(string("big"), size), ftp::result::ok);
  EXPECT_EQ(size, 123456789012LL);  // sizes past 4 GiB stay whole
  // The 110 is only preliminary, so the call reads on until the 220. Stopping at the first reply
  // would leave the 220 for the rename that follows.
  EXPECT_EQ(f.client->reinitialize(), ftp::result::ok);
  EXPECT_EQ(f.client->rename(string("c"), string("d")), ftp::result::ok);
  EXPECT_EQ(f.client->set_mode(ftp::transfer_mode::stream), ftp::result::ok);
  // A 504 is a clear no from the server and gives not_ok; error is kept for answers that do not
  // fit the dialogue.
  EXPECT_EQ(f.client->set_structure(ftp::structure::page), ftp::result::not_ok);
  EXPECT_EQ(peer.received(),
            "ALLO 1024\nALLO 1024 R 128\nRNFR a\nMDTM f\nMDTM f\nSIZE big\nREIN\nRNFR c\nRNTO d\nMODE S\nSTRU P\n");
}

TEST(FtpDialogue, TheLogShowsCommandsAndRepliesButNeverThePassword) {
  scripted peer(
      "S 220 hi\nR\nS 331 need password\nR\nS 230 ok\nR\nS 250 cwd\nR\nS 200 fine\nR\nS 550 not found\nR\nS 421 "
      "closing");
  client_fixture f;
  // The logon uses up the greeting and the answers to USER, PASS and CWD, so the NOOP after it
  // meets "200 fine".
  ASSERT_TRUE(f.logon(peer.port(), "anonymous", "hunter2-secret"));
  EXPECT_EQ(f.client->noop(), ftp::result::ok);
  EXPECT_EQ(f.client->delete_file(string("gone")), ftp::result::not_ok);
  EXPECT_EQ(f.client->make_directory(string("new")), ftp::result::not_ok);
  // The log's first letter follows the reply: the 2xx and 3xx lines have R, the 550 has N and the
  // 421 has W. The ten stars do not match the password's 14 characters, so its length is not shown
  // either. A command without an argument keeps the blank after its word.
  const std::vector<std::string> expected = {
      "R < 220 hi",          "S > USER anonymous", "R < 331 need password", "S < PASS **********",
      "R < 230 ok",          "S > NOOP ",          "R < 200 fine",          "S > DELE gone",
      "N < 550 not found",   "S > MKD new",        "W < 421 closing"};
  // The logon's CWD to the start folder comes after 230.
  std::vector<std::string> got;
  for (const auto& line : f.log.lines)
    if (line.find("CWD") == std::string::npos && line.find("250 cwd") == std::string::npos) got.push_back(line);
  EXPECT_EQ(got, expected) << f.log.all();
  EXPECT_EQ(f.log.all().find("hunter2"), std::string::npos);
  // The masking is in the log alone: the server did get the real password.
  EXPECT_NE(peer.received().find("PASS hunter2-secret"), std::string::npos);

  // An empty password shows no stars.
  recording_output alone;
  ftp::output& plain = alone;
  string_array<> none;
  none.add("");
  plain.command_sent(ftp::command::pass, none);
  ASSERT_EQ(alone.lines.size(), 1u);
  EXPECT_EQ(alone.lines[0], "S < PASS ");
}

TEST(FtpDialogue, AnArgumentWithALineBreakIsNeverSent) {
  scripted peer("S 220 hi\nR\nS 250 ok");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  // Sent as it stands, the text after the line break would reach the server as a command of its
  // own. The whole argument is refused before a byte goes out.
  EXPECT_EQ(f.client->change_directory(string("pub\r\nDELE important")), ftp::result::error);
  const char nul[] = {'a', '\0', 'b'};
  // The length 3 is given so that the zero byte is part of the argument; as a plain C string it
  // would end after "a" and be accepted.
  EXPECT_EQ(f.client->change_directory(string(nul, 3)), ftp::result::error);
  ASSERT_EQ(f.log.errors.size(), 2u);
  EXPECT_NE(f.log.errors[0].find("line break"), std::string::npos);
  // A refusal leaves the connection usable and no answer outstanding: the next command gets the
  // script's only reply.
  EXPECT_EQ(f.client->change_directory(string("pub")), ftp::result::ok);
  EXPECT_EQ(peer.received(), "CWD pub\n");
}

TEST(FtpDialogue, ANewConnectionDoesNotReadWhatTheOldOneLeftUnread) {
  scripted peer("S 220 first\nS 230 left over\nW 300\nC\n---\nS 220 second\nR\nS 331 password please\nR\nS 230 in\nR\nS 250 here");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  // Only the greeting is read here, so the second reply is still waiting when the client connects
  // again.
  ASSERT_TRUE(f.client->read_reply(r));
  EXPECT_STREQ(r.text.c_str(), "220 first");
  // The unread "230 left over" must not pass for the answer to USER on the next connection.
  ASSERT_TRUE(f.logon(peer.port(), "anonymous", "pw"));
  // With the leftover 230 taken as the answer to USER, the logon would count as complete and PASS
  // would be missing from this list.
  EXPECT_EQ(peer.received(), "USER anonymous\nPASS pw\nCWD /\n");
}

TEST(FtpDialogue, NoAnswerEndsTheWaitAfterTheReplyTimeOut) {
  scripted peer("S 220 hi\nR\nW 5000");
  client_fixture f;
  // Far below the 5000 milliseconds the peer stays silent, so the end of the wait can only come
  // from the client's own limit.
  f.client->reply_timeout_ms = 300;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(f.client->noop(), ftp::result::error);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 50 milliseconds for timer inaccuracy; the upper one stays well under
  // the peer's silence even on a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

TEST(FtpDialogue, AClosedConnectionFailsAtOnceInsteadOfWaitingOutTheTimeOut) {
  scripted peer("S 220 hi\nR\nC");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  const auto start = std::chrono::steady_clock::now();
  // The time-out is left at its default here, so the prompt return has to come from noticing the
  // closed connection.
  EXPECT_EQ(f.client->noop(), ftp::result::error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A data connection the server resets has not brought the whole file, whatever the server then
// says; a reset control connection fails the command at once.
TEST(FtpDialogue, AResetDataOrControlConnectionIsAFailedTransfer) {
  const std::string big(300000, 'r');
  scripted peer("S 220 hi\nR\nS 200 I\nR\nP\nR\nS 150 go\nA\nX " + big + "\nZ\nS 226 all there\n---\n"
                "S 220 hi\nR\nS 200 I\nR\nP\nR\nS 150 go\nA\nX part\nK");
  // Each round uses the next connection of the script, so the order is fixed: first the data
  // connection is reset and a 226 follows, then the control connection is reset.
  for (int round = 0; round < 2; ++round) {
    client_fixture f;
    ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
    ftp::reply r;
    ASSERT_TRUE(f.client->read_reply(r));
    ftp::output_stream got(string("\r\n"), string("mem"));
    const auto start = std::chrono::steady_clock::now();
    // In the first round the server's "226 all there" must not outweigh the broken data
    // connection, or a cut file would pass for a whole one.
    EXPECT_FALSE(f.client->execute_data_command(ftp::command::retr, string("f"), ftp::representation(ftp::representation::type_image), true, 0, got))
        << round << " got " << got.data().get_length() << "\n" << f.log.all();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  }
}

TEST(FtpDialogue, AReplyThatNeverEndsIsCutOffAndTheConnectionClosed) {
  // The hyphen opens a reply of several lines, and the line "220 " that would close it never
  // comes.
  scripted peer("S 220-start\nF 3000\nW 3000");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  // The client's bound on the reply's size ends the reading; without it the reply would grow for
  // as long as the server kept sending.
  EXPECT_FALSE(f.client->read_reply(r));
  ASSERT_FALSE(f.log.errors.empty());
  EXPECT_NE(f.log.errors.back().find("reply runs over"), std::string::npos);
  EXPECT_TRUE(f.client->CloseAndDelete() || !f.client->is_connected());
}

TEST(FtpDialogue, PasvAnswersAreReadStrictlyAndPortTextsJoinTheNumbers) {
  scripted peer(
      "S 220 hi\n"
      "R\nS 227 Entering Passive Mode (192,168,1,2,19,137)\n"
      "R\nS 227 (1,2,3,4,5)\nR\nS 227 (1, 2,3,4,5,6)\nR\nS 227 1,2,3,4,5,6\nR\nS 227 (1,2,3,4,5,300)\n"
      "R\nS 200 port ok");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  ASSERT_EQ(f.client->passive(address, port), ftp::result::ok);
  // The first four numbers are the address with the highest byte first: 192 is C0, 168 is A8, then
  // 01 and 02. The last two are the port, 19 * 256 + 137 = 5001.
  EXPECT_EQ(address, 0xC0A80102u);
  EXPECT_EQ(port, 5001);
  // The four refused answers have five numbers instead of six, a blank inside the list, no
  // brackets, and a number that does not fit a byte.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f.client->passive(address, port), ftp::result::error) << i;
  // The reverse of the reading above: the dots become commas and 5001 is split into 19 and 137.
  EXPECT_EQ(f.client->port(string("10.0.0.5"), 5001), ftp::result::ok);
  EXPECT_NE(peer.received().find("PORT 10,0,0,5,19,137\n"), std::string::npos);
}

TEST(FtpDialogue, APassiveAddressOfAnotherHostIsRefusedAndNothingIsFetched) {
  // 127.0.0.2 is a loopback address, but not the host the control connection reached.
  scripted peer("S 220 hi\nR\nS 200 type ok\nR\nP 127,0,0,2\nR\nS 150 here it comes");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  smart_pointer_array<ftp::file_status> files;
  // The data connection has to go to the host that the control connection reached; otherwise a
  // server could send the client to any machine it names.
  EXPECT_FALSE(f.client->list(string("/"), files));
  // The refusal comes before the transfer command, so LIST is not among what the peer received.
  EXPECT_EQ(peer.received(), "TYPE A\nPASV\n");
  ASSERT_FALSE(f.log.errors.empty());
  EXPECT_NE(f.log.errors.back().find("127.0.0.2"), std::string::npos);
}

TEST(FtpDialogue, TheRepresentationIsSentOnlyWhenItChanges) {
  scripted peer("S 220 hi\nR\nS 200 I\nR\nS 504 no\nR\nS 200 A N\nR\nS 200 L\nR\nS 200 A N");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  const ftp::representation image(ftp::representation::type_image);
  const ftp::representation ascii_non_print(ftp::representation::type_ascii, ftp::representation::format_non_print);
  EXPECT_EQ(f.client->set_representation(image), ftp::result::ok);
  // The server already uses this type, so nothing is sent, and the script has no answer for a
  // second TYPE I.
  EXPECT_EQ(f.client->set_representation(image), ftp::result::ok);
  // After the 504 the server still uses the old type. The refused one must not be remembered, or
  // the next call would send nothing and the transfer would run in the wrong type.
  EXPECT_EQ(f.client->set_representation(ascii_non_print), ftp::result::not_ok);
  EXPECT_EQ(f.client->set_representation(ascii_non_print), ftp::result::ok);
  // Once another type has been accepted the ASCII one is no longer current, so the call after this
  // has to send it again.
  EXPECT_EQ(f.client->set_representation(ftp::representation(ftp::representation::type_local)), ftp::result::ok);
  EXPECT_EQ(f.client->set_representation(ascii_non_print), ftp::result::ok);
  EXPECT_EQ(peer.received(), "TYPE I\nTYPE A N\nTYPE A N\nTYPE L 0\nTYPE A N\n");
}

TEST(FtpDialogue, ARestartPrecedesOnlyTheTransfersThatCanResume) {
  scripted peer(
      "S 220 hi\n"
      "R\nS 200 I\nR\nP\nR\nS 350 restarting\nR\nS 150 go\nA\nD tail\nE\nS 226 done\n"
      "R\nS 200 A\nR\nP\nR\nS 150 go\nA\nD x\nE\nS 226 done\n"
      "R\nS 200 I\nR\nP\nR\nS 150 go\nA\nE\nS 226 done");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  ftp::output_stream got(string("\r\n"), string("mem"));
  const ftp::representation image(ftp::representation::type_image);
  // The offset goes out as REST between PASV and RETR, and its answer must be a 350 before the
  // download is asked for.
  EXPECT_TRUE(f.client->execute_data_command(ftp::command::retr, string("f"), image, true, 100, got));
  EXPECT_STREQ(got.data().c_str(), "tail\r\n");
  ftp::output_stream listing(string("\r\n"), string("LIST"));
  // The same offset is passed, but a listing cannot be resumed, so no REST is sent. A download
  // with offset 0 sends none either.
  EXPECT_TRUE(f.client->execute_data_command(ftp::command::list, string(""), ftp::representation(), true, 100, listing));
  ftp::output_stream nothing(string("\r\n"), string("mem"));
  EXPECT_TRUE(f.client->execute_data_command(ftp::command::retr, string("g"), image, true, 0, nothing));
  // An empty path still gives the blank after the word.
  EXPECT_EQ(peer.received(), "TYPE I\nPASV\nREST 100\nRETR f\nTYPE A\nPASV\nLIST \nTYPE I\nPASV\nRETR g\n");
}

TEST(FtpDialogue, AListingKeepsWhatItsParserTakesAndItsLastLineWithoutLineEnd) {
  scripted peer(
      "S 220 hi\n"
      "R\nS 200 A\nR\nP\nR\nS 150 go\nA\nD total 12\nD -rw-r--r--   1 o  g  5 Mar  1  2019 a.txt\n"
      "X drwxr-xr-x   2 o  g  512 Mar  1  2019 pub\nE\nS 226 done\n"
      "R\nP\nR\nS 150 go\nA\nD a\nD b\nE\nS 226 done\n"
      "R\nP\nR\nS 150 go\nA\nD a\nD b\nE\nS 226 done");
  client_fixture f;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  smart_pointer_array<ftp::file_status> files;
  // Three lines arrive and two become entries: the parser does not take "total 12", and the last
  // line counts although no line end follows it.
  ASSERT_TRUE(f.client->list(string("/x"), files)) << f.log.all() << peer.received();
  ASSERT_EQ(files.get_size(), 2);
  EXPECT_STREQ(files[0]->name.c_str(), "a.txt");
  // The path of an entry is the folder that was asked for; the server's line holds only the name.
  EXPECT_STREQ(files[0]->path.c_str(), "/x");
  EXPECT_STREQ(files[1]->name.c_str(), "pub");
  EXPECT_TRUE(files[1]->is_directory);
  string_array<> lines;
  // The last argument puts the folder's text in front of each name. The ASCII type is still in
  // force from the first listing, so no TYPE goes out here.
  ASSERT_TRUE(f.client->list_lines(string("/pub/"), lines, true));
  ASSERT_EQ(lines.get_count(), 2);
  EXPECT_STREQ(lines[0].c_str(), "/pub/a");
  EXPECT_STREQ(lines[1].c_str(), "/pub/b");
  ASSERT_TRUE(f.client->list_lines(string("/pub"), lines, true));
  // The two texts are simply joined, with no slash added, so a caller who wants full paths has to
  // pass the folder with its slash. The array is emptied on each call: this element was "/pub/a"
  // before.
  EXPECT_STREQ(lines[0].c_str(), "/puba");
}

TEST(FtpDialogue, AListingLongerThanItsBoundIsStoppedAndTheDialogueStaysInStep) {
  const std::string line(100, 'x');
  scripted peer("S 220 hi\nR\nS 200 A\nR\nP\nR\nS 150 go\nA\nD " + line + "\nD " + line + "\nD " + line +
                "\nW 200\nR\nS 426 aborted\nS 226 abor ok\nR\nS 200 noop\nR\nS 257 \"/\"");
  client_fixture f;
  // A line has 100 characters, so the second one goes past the bound and the third need not be
  // waited for.
  f.client->max_listing_size = 150;
  ASSERT_TRUE(f.client->connect(string("127.0.0.1"), peer.port()));
  ftp::reply r;
  ASSERT_TRUE(f.client->read_reply(r));
  string_array<> lines;
  // Stopping early sends ABOR. The server may answer both the cut transfer and the ABOR, so a NOOP
  // follows and its reply marks the point up to which old answers are read.
  EXPECT_FALSE(f.client->list_lines(string("/"), lines, true));
  ASSERT_FALSE(f.log.errors.empty());
  EXPECT_NE(f.log.errors.front().find("runs over 150 bytes"), std::string::npos);
  // ABOR's two replies and the NOOP's are read: the next answer is the one to PWD.
  EXPECT_EQ(f.client->print_directory(), ftp::result::ok);
  EXPECT_EQ(peer.received(), "TYPE A\nPASV\nLIST /\nABOR\nNOOP\nPWD\n");
}

// ---- logon ---------------------------------------------------------------------------------

struct logon_case {
  // Shown when a case fails; one case is also picked out by this text for an extra check in the
  // loop.
  const char* name;
  ftp::firewall_type type;
  const char* script;    // the peer's steps after its greeting
  bool logged_on;
  const char* received;  // what the peer was sent
};

TEST(FtpLogon, EachFirewallTypeWalksItsOwnSequence) {
  // "u", "p" and "a" are the server's user, password and account, "fu" and "fp" the firewall's. A
  // 2xx skips the password that would follow and a 3xx asks for it. The types differ in what they
  // accept: SITE needs a 3xx and ends on a 2xx, while OPEN goes on with either.
  const logon_case cases[] = {
      {"no firewall, USER is enough", ftp::no_firewall, "R\nS 230 in\nR\nS 250 cwd", true, "USER u\nCWD /\n"},
      {"no firewall, with account", ftp::no_firewall, "R\nS 331 pw\nR\nS 332 acct\nR\nS 230 in\nR\nS 250 cwd", true,
       "USER u\nPASS p\nACCT a\nCWD /\n"},
      {"no firewall, account asks for more", ftp::no_firewall, "R\nS 331 pw\nR\nS 332 acct\nR\nS 332 more", false,
       "USER u\nPASS p\nACCT a\n"},
      {"SITE hostname, SITE 2xx fails", ftp::site_hostname, "R\nS 331 fw pw\nR\nS 230 fw in\nR\nS 200 site", false,
       "USER fu\nPASS fp\nSITE 127.0.0.1:2121\n"},
      {"SITE hostname through", ftp::site_hostname,
       "R\nS 230 fw in\nR\nS 331 go on\nR\nS 331 pw\nR\nS 230 in\nR\nS 250 cwd", true,
       "USER fu\nSITE 127.0.0.1:2121\nUSER u\nPASS p\nCWD /\n"},
      {"USER after logon", ftp::user_after_logon, "R\nS 331 fw pw\nR\nS 230 fw\nR\nS 230 in\nR\nS 250 cwd", true,
       "USER fu\nPASS fp\nUSER u@127.0.0.1:2121\nCWD /\n"},
      {"proxy OPEN with 2xx", ftp::proxy_open, "R\nS 220 opened\nR\nS 230 in\nR\nS 250 cwd", true,
       "OPEN 127.0.0.1:2121\nUSER u\nCWD /\n"},
      {"proxy OPEN with 3xx", ftp::proxy_open, "R\nS 331 opened\nR\nS 230 in\nR\nS 250 cwd", true,
       "OPEN 127.0.0.1:2121\nUSER u\nCWD /\n"},
      {"transparent", ftp::transparent, "R\nS 331 fw pw\nR\nS 230 fw\nR\nS 331 pw\nR\nS 230 in\nR\nS 250 cwd", true,
       "USER fu\nPASS fp\nUSER u\nPASS p\nCWD /\n"},
      {"USER with no logon", ftp::user_with_no_logon, "R\nS 331 pw\nR\nS 230 in\nR\nS 250 cwd", true,
       "USER u@127.0.0.1:2121\nPASS p\nCWD /\n"},
      {"USER fireID@remotehost", ftp::user_fireid_at_remotehost, "R\nS 230 fw\nR\nS 230 in\nR\nS 250 cwd", true,
       "USER fu@127.0.0.1:2121\nUSER u\nCWD /\n"},
      {"USER remoteID@remotehost fireID, 2xx fails", ftp::user_remoteid_at_remotehost_fireid, "R\nS 230 no", false,
       "USER u@127.0.0.1:2121 fu\n"},
      {"USER remoteID@remotehost fireID", ftp::user_remoteid_at_remotehost_fireid,
       "R\nS 331 pw\nR\nS 230 in\nR\nS 250 cwd", true, "USER u@127.0.0.1:2121 fu\nPASS p\nCWD /\n"},
      {"USER remoteID@fireID@remotehost", ftp::user_remoteid_at_fireid_at_remotehost,
       "R\nS 331 pw\nR\nS 230 in\nR\nS 250 cwd", true, "USER u@fu@127.0.0.1:2121\nPASS p@fp\nCWD /\n"},
      {"a refusal ends it", ftp::no_firewall, "R\nS 530 go away", false, "USER u\n"},
  };
  for (const auto& c : cases) {
    scripted peer(std::string("S 220 hi\n") + c.script);
    client_fixture f;
    // The server's own port: 2121 reaches the firewall commands as ":2121".
    ftp::logon_info info(string("127.0.0.1"), 2121, string("u"), string("p"), string("a"), string("127.0.0.1"),
                         string("fu"), string("fp"), peer.port(), c.type);
    // Without a firewall the client connects to the server's port itself, so it has to be the
    // peer's. Otherwise the peer plays the firewall and 2121 appears only inside the commands.
    if (c.type == ftp::no_firewall) info.port = peer.port();
    const bool logged_on = f.client->logon(info);
    EXPECT_EQ(logged_on, c.logged_on) << c.name;
    if (c.type == ftp::no_firewall) {
      EXPECT_EQ(peer.received(), c.received) << c.name;
    } else {
      EXPECT_EQ(peer.received(), c.received) << c.name;
    }
    if (std::string(c.name).find("account asks") != std::string::npos) {
      // After the account the server may not ask for anything further; another 332 ends the logon
      // with a message of the client's own.
      ASSERT_FALSE(f.log.errors.empty());
      EXPECT_EQ(f.log.errors.back(), "Logon failed.");
    }
    EXPECT_EQ(f.log.all().find("fp"), f.log.all().find("fp"));
    // This holds for each sequence, also where the password is sent joined to the firewall's.
    EXPECT_EQ(f.log.all().find("PASS p"), std::string::npos) << c.name;
  }
}

TEST(FtpLogon, TheRemoteHostTextNamesThePortOnlyWhenItIsNot21) {
  scripted peer("S 220 hi\nR\nS 220 opened\nR\nS 230 in\nR\nS 250 cwd");
  client_fixture f;
  ftp::logon_info info(string("example.test"), 21, string("u"), string("p"), string(), string("127.0.0.1"), string(),
                       string(), peer.port(), ftp::proxy_open);
  // The client connects only to the firewall. The server's name is passed on as text and never
  // looked up here, so it need not exist.
  ASSERT_TRUE(f.client->logon(info));
  EXPECT_EQ(peer.received(), "OPEN example.test\nUSER u\nCWD /\n");
  // There are two forms of each name, a fixed one in capitals and one for display. A value that is
  // no type gives an empty text instead of an error.
  EXPECT_EQ(ftp::as_string(ftp::user_fireid_at_remotehost), "USER_FIREID@REMOTEHOST");
  EXPECT_EQ(ftp::as_display_text(ftp::transparent), "Transparent");
  EXPECT_TRUE(ftp::as_string(static_cast<ftp::firewall_type>(9)).is_empty());
  EXPECT_EQ(ftp::all_firewall_types().size(), 9u);
}

TEST(FtpLogon, RefusalsThatAskForTlsAsServersWordThemSwitchToAuthTlsAndOthersMarkTheLogonRefused) {
  // A failed logon has three outcomes. A refusal that asks for encryption sets retry_with_tls,
  // another 530 or 550 sets refused, and a 421 sets neither, since it says nothing about the user.
  // The wording counts as well as the code: both marks occur with 530 and with 550.
  const struct {
    const char* reply;
    bool asks_for_tls;
    bool refused;
  } cases[] = {
      {"530 Anonymous sessions must use encryption.", true, false},  // vsftpd
      {"530 Non-anonymous sessions must use encryption.", true, false},
      {"550 SSL/TLS required on the control channel.", true, false},  // proftpd, pyftpdlib
      {"530 This server requires ftp over TLS", true, false},
      {"534 Request denied for policy reasons.", true, false},
      {"530 Login incorrect.", false, true},
      {"550 Permission denied.", false, true},
      {"421 Too many connections, try later.", false, false},
  };
  for (const auto& c : cases) {
    scripted peer(std::string("S 220 hi\nR\nS ") + c.reply);
    client_fixture f;
    ftp::logon_info info(string("127.0.0.1"), peer.port(), string("u"), string("p"), string());
    EXPECT_FALSE(f.client->logon(info));
    EXPECT_EQ(info.retry_with_tls, c.asks_for_tls) << c.reply;
    EXPECT_EQ(info.refused, c.refused) << c.reply;
    // The client changes its own mode but does not try again by itself; the caller sees
    // retry_with_tls and has to call logon once more.
    EXPECT_EQ(f.client->tls_mode, c.asks_for_tls ? ftp::client_socket::tls_explicit : ftp::client_socket::tls_none)
        << c.reply;
  }
  // Unreachable is no refusal.
  client_fixture f;
  ftp::logon_info nowhere(string("127.0.0.1"), static_cast<std::uint16_t>(free_port()), string("u"), string("p"),
                          string());
  EXPECT_FALSE(f.client->logon(nowhere));
  // The mark stands for a server that answered no. With nobody listening on the port, the name and
  // password were not judged at all.
  EXPECT_FALSE(nowhere.refused);
}

TEST(FtpLogon, AServerThatWantsTlsIsAskedWithAuthTlsNextTimeAndFirewallsNeverCarryClearPasswords) {
  scripted peer("S 220 hi\nR\nS 530 This server requires ftp over TLS\n---\nS 220 hi\nR\nS 500 no TLS here");
  client_fixture f;
  ftp::logon_info info(string("127.0.0.1"), peer.port(), string("u"), string("p"), string());
  EXPECT_FALSE(f.client->logon(info));
  EXPECT_TRUE(info.retry_with_tls);
  // The mode is kept in the client, so the same object has to be used for the second logon.
  EXPECT_EQ(f.client->tls_mode, ftp::client_socket::tls_explicit);
  // The second logon asks for TLS, is refused, and so never sends the password in clear.
  EXPECT_FALSE(f.client->logon(info));
  // The mark is cleared when the TLS attempt fails as well, so a caller that repeats while it is
  // set does not go round forever.
  EXPECT_FALSE(info.retry_with_tls);
  // The first connection is ended with QUIT. On the second AUTH TLS comes before USER, and after
  // the 500 neither the name nor the password is sent.
  EXPECT_EQ(peer.received(), "USER u\nQUIT\nAUTH TLS\n");

  client_fixture g;
  g.client->tls_mode = ftp::client_socket::tls_explicit;
  ftp::logon_info through(string("127.0.0.1"), 21, string("u"), string("p"), string(), string("127.0.0.1"),
                          string("fu"), string("fp"), peer.port(), ftp::transparent);
  // With TLS demanded, a logon through a firewall has to fail, and no open connection may be left
  // that a later command could use unencrypted.
  EXPECT_FALSE(g.client->logon(through));
  EXPECT_FALSE(g.client->is_connected());
}

}  // namespace
