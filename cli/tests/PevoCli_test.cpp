// pevo-cli from the outside: the real program against a fake daemon on a unix socket in a
// temporary directory. The fake records the request bytes and answers with crafted replies;
// the tests check what an operator sees: standard output, standard error, exit status.
#include "CliProcess.h"
#include "FakePevoServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using PevoTest::CliEnv;
using PevoTest::CliProcess;
using PevoTest::CliResult;
using PevoTest::FakePevoServer;
using PevoTest::Field;
using PevoTest::LittleEndian;
using PevoTest::PevoHeaderBytes;
using PevoTest::RunCli;

// This is the exact help text. The usage-error cases expect it on standard output, after the line
// that names the problem, if there is one.
const char kUsage[] = "Usage: pevo-cli [options]\n"
                      "\n"
                      "Options:\n"
                      "  -c, --pevoserver <file>  Pevo server connection path.\n"
                      "  -i, --start <serviceid>  Start service.\n"
                      "  -k, --stop <serviceid>   Stop Service.\n"
                      "  -r, --restart <serviceid> Restart Service.\n"
                      "  -s, --status <serviceid> Get Service status.\n"
                      "  -d, --dumpcore <serviceid> Dump service process core.\n"
                      "  -U, --update <serviceid> Update service state.\n"
                      "  -S  --starttype <MANUAL|AUTOMATIC|DISABLED> Requires -U option.\n"
                      "  -R  --runasuser <Username> Requires -U option.\n"
                      "  -l, --list               List registered services.\n"
                      "  --list-dependencies <serviceid> List service dependencies.\n"
                      "  --batchstart <profile> Start all services in profile.\n"
                      "  --batchstop  <profile> Stop all services in profile.\n"
                      "  --refreshhealth          Refreshes health state of all services.\n"
                      "  --ignorefail             Ignore batch operation failures.\n"
                      "  --dumpstat             Dump stat info without reboot.\n"
                      "  -h                       Print help information.\n";

// Printed once for each signal that arrives while a request is outstanding, with no other bytes
// around it.
const char kNotice[] = "Operation not cancellable. Please wait for it to complete.\n";
// The suffix of every failure that exits with code 4, the system error, after the request's own
// failure text.
const char kSystemError[] = " Error: A system error occurred. Check logs for details\n";

// What the client is expected to send: a header carrying the payload's length, then the payload. A
// request with no payload is the header alone.
std::string Request(uint32_t type, const std::string &payload = "")
{
   return PevoHeaderBytes(type, payload.size()) + payload;
}

// Service and profile names travel in 32-byte fields, cut or padded by Field.
std::string Name(const std::string &name)
{
   return Field(name, 32);
}

// The type-15 success reply. An empty payload gives the bare 16-byte message that the simple
// requests accept.
std::string Success(const std::string &payload = "")
{
   return PevoHeaderBytes(15, payload.size()) + payload;
}

// The payload is code, message length, message and a 4-byte zero trailer, so its length is 12 plus
// the message size.
std::string Error(uint32_t code, const std::string &message)
{
   return PevoHeaderBytes(16, 12 + message.size()) + LittleEndian(code, 4) +
          LittleEndian(message.size(), 4) + message + std::string(4, '\0');
}

// The list layout is a count, 32 bytes per name, then a 4-byte trailer.
std::string ListPayload(const std::vector<std::string> &names)
{
   std::string payload = LittleEndian(names.size(), 4);
   for (const std::string &n : names) {
      payload += Field(n, 32);
   }
   return payload + std::string(4, '\0');
}

// The same 136-byte-plus-health layout as the codec tests use. It sets run state 2, pid 4321 and a
// time of 1234, and writes the fail-stop byte and its pad as four zero bytes.
std::string StatusPayload(const std::string &health)
{
   return Field("svc", 32) + LittleEndian(2, 4) + LittleEndian(1, 4) + LittleEndian(1, 4) +
          std::string(4, '\0') + LittleEndian(1234, 8) + LittleEndian(4321, 4) + Field("root", 64) +
          LittleEndian(health.size(), 4) + health + std::string(8, '\0');
}

// What the client prints for StatusPayload. Run state 2 prints STARTED, so the pid is shown and
// FailStop is N/A.
const char kStatusLines[] = "Name: svc\n"
                            "Starttype: AUTOMATIC\n"
                            "RunState: STARTED\n"
                            "RunAsUser: root\n"
                            "CurrentRunStateDuration(ms): 1234\n"
                            "HealthState: HEALTHY\n"
                            "FailStop: N/A\n"
                            "MainProcessId: 4321\n";

// A length-prefixed path with a 4-byte trailer.
std::string LiveCorePayload(const std::string &path)
{
   return LittleEndian(path.size(), 4) + path + std::string(4, '\0');
}

// The daemon's answer to a successful request of each type.
void AnswerSuccess(int fd, const std::string &request)
{
   // The request type is read from byte 8 of the header. A request shorter than a header gets
   // 0xFF, which falls through to the bare success.
   uint8_t type = request.size() >= 16 ? static_cast<uint8_t>(request[8]) : 0xFF;
   switch (type) {
   // List and dependency requests both get the unsorted names "zeta", "alpha". The expected output
   // "alpha\nzeta\n" therefore shows that the client sorts.
   case 3:
   case 6:
      FakePevoServer::WriteAll(fd, Success(ListPayload({"zeta", "alpha"})));
      break;
   case 4:
      FakePevoServer::WriteAll(fd, Success(StatusPayload("all good")));
      break;
   case 14:
      FakePevoServer::WriteAll(fd, Success(LiveCorePayload("/var/core/core.svc.42")));
      break;
   // Every other type gets a payload-free success, which the client accepts for start, stop,
   // restart, update, batch and control requests.
   default:
      FakePevoServer::WriteAll(fd, Success());
   }
}

// A reply that the test changes between runs while the server thread sends it.
class ScriptedReply
{
public:
   // Called on the test thread between runs while the server thread may be reading the reply,
   // hence the lock.
   void Set(const std::string &reply)
   {
      std::lock_guard<std::mutex> lock(mutex_);
      reply_ = reply;
   }
   FakePevoServer::Responder Responder()
   {
      // The reply is copied under the lock and written outside it, so a slow write never holds up
      // Set. The request bytes are ignored.
      return [this](int fd, const std::string &) {
         std::string reply;
         {
            std::lock_guard<std::mutex> lock(mutex_);
            reply = reply_;
         }
         FakePevoServer::WriteAll(fd, reply);
      };
   }

private:
   std::mutex mutex_;
   std::string reply_;
};

class PevoCliTest : public ::testing::Test
{
protected:
   // An ASSERT inside this void helper returns only from Serve, not from the calling test.
   void Serve(FakePevoServer::Responder responder)
   {
      ASSERT_TRUE(server.Start(socketPath, std::move(responder)));
   }
   CliResult Run(std::vector<std::string> args)
   {
      // The fixture's -c goes first, so any -c a case passes later comes after it on the command
      // line.
      args.insert(args.begin(), {"-c", socketPath});
      return RunCli(args);
   }

   PevoTest::TempDir dir;
   // Initialized from dir, so dir must stay declared before socketPath, because members are built
   // in declaration order.
   std::string socketPath = dir.File("pevoserver");
   FakePevoServer server;
};

// One request per invocation, formed by the first request-forming option or else by the
// fallbacks, and the outcome text of its success.
TEST_F(PevoCliTest, OptionsFormTheRequest)
{
   const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
   // The cases fix the precedence. The first start, stop, restart, status, dump, list,
   // dependencies or refresh option decides. Otherwise a batch beats updates and control actions:
   // start beats stop, and the last profile given is used. Then reset beats dumpstat. An update
   // uses the last -U and the later of -S and -R. -S matches by prefix, so "DIS" gives 2, "A"
   // gives 1, and "" gives 0.
   const struct {
      std::vector<std::string> args;
      std::string request;
      std::string out;
   } cases[] = {
       {{"-i", "a"}, Request(0, Name("a")), "Completed Start service request.\n"},
       {{"--start", name40},
        Request(0, name40.substr(0, 32)),
        "Completed Start service request.\n"},
       {{"-k", "svc"}, Request(1, Name("svc")), "Completed Stop service request.\n"},
       {{"--restart", "svc"}, Request(2, Name("svc")), "Completed Restart service request.\n"},
       {{"-s", "svc"}, Request(4, Name("svc")), kStatusLines},
       {{"--status", "svc"}, Request(4, Name("svc")), kStatusLines},
       {{"-d", "svc"},
        Request(14, Name("svc")),
        "Completed dump service livecore request. Created livecore file "
        "/var/core/core.svc.42\n"},
       {{"-l"}, Request(3), "alpha\nzeta\n"},
       {{"--list-dependencies", "svc"}, Request(6, Name("svc")), "alpha\nzeta\n"},
       {{"--refreshhealth"},
        Request(13, std::string("\1\0\0\0", 4)),
        "Successfully performed control action on Pevo.\n"},
       // The first request-forming option wins.
       {{"-i", "a", "-k", "b"}, Request(0, Name("a")), "Completed Start service request.\n"},
       {{"-l", "-i", "svc"}, Request(3), "alpha\nzeta\n"},
       {{"--refreshhealth", "-s", "svc"},
        Request(13, std::string("\1\0\0\0", 4)),
        "Successfully performed control action on Pevo.\n"},
       {{"-i", "a", "--batchstart", "CORE", "-U", "a", "-S", "MANUAL"},
        Request(0, Name("a")),
        "Completed Start service request.\n"},
       // Batches: the last profile wins, start before stop, the ignore-fail flag anywhere.
       {{"--batchstart", "CORE"},
        Request(7, Name("CORE") + std::string(1, '\0')),
        "Successfully started all services.\n"},
       {{"--ignorefail", "--batchstart", "CORE"},
        Request(7, Name("CORE") + std::string(1, '\1')),
        "Successfully started all services.\n"},
       {{"--batchstart", "CORE", "--ignorefail"},
        Request(7, Name("CORE") + std::string(1, '\1')),
        "Successfully started all services.\n"},
       {{"--batchstop", "CORE"},
        Request(8, Name("CORE") + std::string(1, '\0')),
        "Successfully stopped all services.\n"},
       {{"--batchstart", "A", "--batchstop", "B"},
        Request(7, Name("B") + std::string(1, '\0')),
        "Successfully started all services.\n"},
       {{"--batchstop", "B", "--resetcounter"},
        Request(8, Name("B") + std::string(1, '\0')),
        "Successfully stopped all services.\n"},
       // Control actions: reset counters before dump stat; the reset also saves statistics.
       {{"--resetcounter"},
        Request(13, std::string("\0\1\0\0", 4)),
        "Successfully performed control action on Pevo.\n"},
       {{"--dumpstat"},
        Request(13, std::string("\0\0\0\1", 4)),
        "Successfully performed control action on Pevo.\n"},
       {{"--resetcounter", "--dumpstat"},
        Request(13, std::string("\0\1\0\0", 4)),
        "Successfully performed control action on Pevo.\n"},
       {{"--dumpstat", "-U", "svc", "-S", "MANUAL"},
        Request(13, std::string("\0\0\0\1", 4)),
        "Successfully performed control action on Pevo.\n"},
       // Updates: the startup type by case-sensitive prefix, the later of -S and -R.
       {{"-U", "svc", "-S", "DIS"},
        Request(5, LittleEndian(2, 4) + Name("svc")),
        "Completed Service State Update request.\n"},
       {{"--starttype", "AUTOMATIC", "--update", "svc"},
        Request(5, LittleEndian(1, 4) + Name("svc")),
        "Completed Service State Update request.\n"},
       {{"-U", "svc", "-S", ""},
        Request(5, LittleEndian(0, 4) + Name("svc")),
        "Completed Service State Update request.\n"},
       {{"-U", "svc", "-S", "MANUAL", "-R", "root"},
        Request(12, Name("svc") + Field("root", 64)),
        "Successfully set run as user.\n"},
       {{"-U", "svc", "--runasuser", "root", "-S", "A"},
        Request(5, LittleEndian(1, 4) + Name("svc")),
        "Completed Service State Update request.\n"},
       {{"-U", "old", "-U", "svc", "-R", "someone"},
        Request(12, Name("svc") + Field("someone", 64)),
        "Successfully set run as user.\n"},
   };
   // One fake server answers every case, and each run adds exactly one request.
   Serve(AnswerSuccess);
   size_t served = 0;
   for (const auto &c : cases) {
      std::string what = ::testing::PrintToString(c.args);
      CliResult r = Run(c.args);
      // Waits until the count reaches this run's number before reading back(), so the request
      // compared is this run's and not the previous one.
      ASSERT_TRUE(server.WaitForRequests(++served, std::chrono::seconds(10))) << what;
      EXPECT_EQ(c.request, server.Requests().back()) << what;
      EXPECT_EQ(0, r.status) << what;
      EXPECT_EQ(c.out, r.out) << what;
      EXPECT_EQ("", r.err) << what;
   }
}

TEST_F(PevoCliTest, UsageErrorsSendNothing)
{
   // Only the message line is listed. The usage text always follows it, and help requests print
   // the usage alone.
   const struct {
      std::vector<std::string> args;
      std::string message; // the line before the usage, "" for none
   } cases[] = {
       {{}, "Invalid usage of the command.\n"},
       {{"-U", "svc"}, "Invalid usage of the command.\n"},
       {{"-S", "AUTOMATIC"}, "Invalid usage of the command.\n"},
       {{"-R", "root"}, "Invalid usage of the command.\n"},
       {{"--ignorefail"}, "Invalid usage of the command.\n"},
       {{"-U", "svc", "-S", "auto"}, "Invalid starttype.\n"},
       {{"-U", "svc", "-S", "AUTOMATICALLY"}, "Invalid starttype.\n"},
       {{"-U", "svc", "-R", "root", "-S", "x"}, "Invalid starttype.\n"},
       {{"-x"}, "Invalid Option.\n"},
       {{"--bogus"}, "Invalid Option.\n"},
       {{"-i"}, "Invalid Option.\n"},
       {{"--batchstart"}, "Invalid Option.\n"},
       {{"-h"}, ""},
       {{"--help"}, ""},
       {{"-i", "svc", "-h"}, ""},
   };
   // A server is running so that a request sent by mistake would show up in Connections below.
   Serve(AnswerSuccess);
   for (const auto &c : cases) {
      std::string what = ::testing::PrintToString(c.args);
      CliResult r = Run(c.args);
      EXPECT_EQ(1, r.status) << what;
      EXPECT_EQ(c.message + kUsage, r.out) << what;
      // For an unknown option or a missing argument, the option parser writes its own complaint to
      // standard error. Only its presence is checked, not its wording.
      if (c.message == "Invalid Option.\n") {
         EXPECT_NE("", r.err) << what; // the parser's own complaint
      } else {
         EXPECT_EQ("", r.err) << what;
      }
   }
   EXPECT_EQ(0u, server.Connections());
}

// Every failure of the daemon: the request's failure text, " Error: " and the code's text
// on standard error, and the code as the exit status.
TEST_F(PevoCliTest, ErrorRepliesPrintTheFailureAndExitWithTheCode)
{
   // texts[0] is null and never read. The loop starts at code 1, because an error reply with code
   // 0 is rejected as invalid.
   const char *const texts[] = {nullptr,
                                "Operation timed out",
                                "Service crashed while starting",
                                "Operation interrupted",
                                "A system error occurred. Check logs for details",
                                "Operation not allowed in current service state",
                                "Invalid input data",
                                "Unsupported request",
                                "Invalid request format",
                                "Operation not allowed on a disabled service",
                                "Unknown services profile name",
                                "Unable to connect to Pevo"};
   ScriptedReply reply;
   Serve(reply.Responder());
   // Each daemon code from 1 to 11 becomes the exit status itself, and its text follows " Error:
   // ".
   for (uint32_t code = 1; code <= 11; code++) {
      reply.Set(Error(code, ""));
      CliResult r = Run({"-k", "svc"});
      EXPECT_EQ(static_cast<int>(code), r.status);
      EXPECT_EQ(std::string("Stop service request failed. Error: ") + texts[code] + "\n", r.err);
      EXPECT_EQ("", r.out);
   }
}

TEST_F(PevoCliTest, FailureTextOfEachRequest)
{
   // Batch failures put the daemon's message between "Failed to start" or "Failed to stop" and
   // "services". The control-action text carries its own newline before " Error:". Every other
   // request has a fixed text, and the message is ignored.
   const struct {
      std::vector<std::string> args;
      std::string reply;
      std::string err;
   } cases[] = {
       {{"-i", "s"}, Error(5, ""), "Start service request failed."},
       {{"-r", "s"}, Error(5, ""), "Restart service request failed."},
       {{"-l"}, Error(5, ""), "Service List request failed."},
       {{"-s", "s"}, Error(5, ""), "Service Get State request failed."},
       {{"-U", "s", "-S", "MANUAL"}, Error(5, ""), "Service State Update request failed."},
       {{"--list-dependencies", "s"}, Error(5, ""), "Get service dependencies request failed."},
       {{"--batchstart", "P"}, Error(5, "a, b"), "Failed to start a, b services."},
       {{"--batchstop", "P"}, Error(5, "c"), "Failed to stop c services."},
       {{"-U", "s", "-R", "u"}, Error(5, ""), "Failed to set run as user."},
       {{"-d", "s"}, Error(5, ""), "Dump service livecore request failed."},
       {{"--refreshhealth"}, Error(5, "x, y"), "Failed to perform control action on Pevo.\n"},
   };
   ScriptedReply reply;
   Serve(reply.Responder());
   for (const auto &c : cases) {
      reply.Set(c.reply);
      CliResult r = Run(c.args);
      std::string what = ::testing::PrintToString(c.args);
      // The exit status is the code 5 sent in every reply.
      EXPECT_EQ(5, r.status) << what;
      EXPECT_EQ(c.err + " Error: Operation not allowed in current service state\n", r.err) << what;
      EXPECT_EQ("", r.out) << what;
   }
}

// A reply that does not fit its request is reported as a system error, never trusted.
TEST_F(PevoCliTest, InvalidRepliesAreSystemErrors)
{
   // Why each reply is rejected, in order: a start success with a payload; error codes 0 and 12; a
   // 13-byte error whose message length 0 leaves "x" unaccounted; a length of 1 with only a 3-byte
   // trailer; an 8-byte error with no trailer; a header of request type 0; a list count of 3 with
   // no entries; a list with no payload; status replies one byte short; a live-core length of 1
   // with no path; a control success with one extra byte.
   const struct {
      std::vector<std::string> args;
      std::string reply;
      std::string failure;
   } cases[] = {
       {{"-i", "s"}, Success(std::string(4, '\0')), "Start service request failed."},
       {{"-i", "s"}, Error(0, ""), "Start service request failed."},
       {{"-i", "s"}, Error(12, ""), "Start service request failed."},
       {{"-i", "s"},
        PevoHeaderBytes(16, 13) + LittleEndian(6, 4) + LittleEndian(0, 4) + "x" +
            std::string(4, '\0'),
        "Start service request failed."},
       {{"-i", "s"},
        PevoHeaderBytes(16, 12) + LittleEndian(6, 4) + LittleEndian(1, 4) + "x" +
            std::string(3, '\0'),
        "Start service request failed."},
       {{"-i", "s"},
        PevoHeaderBytes(16, 8) + LittleEndian(6, 4) + LittleEndian(0, 4),
        "Start service request failed."},
       {{"-i", "s"}, PevoHeaderBytes(0, 0), "Start service request failed."},
       {{"-l"}, Success(LittleEndian(3, 4) + std::string(4, '\0')), "Service List request failed."},
       {{"-l"}, Success(), "Service List request failed."},
       {{"-s", "s"},
        Success(StatusPayload("").substr(0, 135)),
        "Service Get State request failed."},
       {{"-s", "s"},
        Success(StatusPayload("x").substr(0, 136)),
        "Service Get State request failed."},
       {{"-d", "s"},
        Success(LittleEndian(1, 4) + std::string(4, '\0')),
        "Dump service livecore request failed."},
       // An invalid reply names no failed services.
       {{"--batchstart", "P"}, Error(0, "a, b"), "Failed to start  services."},
       {{"--refreshhealth"}, Success("\1"), "Failed to perform control action on Pevo.\n"},
   };
   ScriptedReply reply;
   Serve(reply.Responder());
   for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
      const auto &c = cases[i];
      reply.Set(c.reply);
      CliResult r = Run(c.args);
      // Exit status 4 is the system-error code from the status table, whatever the request was.
      EXPECT_EQ(4, r.status) << "case " << i;
      EXPECT_EQ(c.failure + kSystemError, r.err) << "case " << i;
      EXPECT_EQ("", r.out) << "case " << i;
   }
}

TEST_F(PevoCliTest, ReplyCutShortIsAReadError)
{
   // Each reply stops before the header or the announced payload is complete. The "half a payload"
   // case announces 136 bytes, the empty-health status size, but sends only 60.
   const struct {
      const char *what;
      std::string sent;
   } cases[] = {
       {"nothing", ""},
       {"half a header", Success().substr(0, 8)},
       {"half a payload", PevoHeaderBytes(15, 136) + std::string(60, '\0')},
   };
   ScriptedReply reply;
   Serve(reply.Responder());
   for (const auto &c : cases) {
      reply.Set(c.sent);
      CliResult r = Run({"-s", "svc"});
      EXPECT_EQ(4, r.status) << c.what;
      EXPECT_EQ("Read error. ErrCode: 2\n", r.err) << c.what; // Asio's end-of-stream code
      EXPECT_EQ("", r.out) << c.what;
   }
}

// The 2 MiB cap: one byte more is refused from the header alone, and the client goes
// away without waiting for a payload that never comes.
TEST_F(PevoCliTest, PayloadOverTwoMebibytesIsNotRead)
{
   // Set on the server thread once the client closes its end, or when 30 seconds pass. get() below
   // reads the outcome.
   std::promise<bool> peerClosed;
   Serve([&peerClosed](int fd, const std::string &) {
      // Only the header is written. The 0x200001 bytes it announces never come, so the client can
      // finish only by refusing from the header.
      FakePevoServer::WriteAll(fd, PevoHeaderBytes(15, 0x200001));
      peerClosed.set_value(FakePevoServer::WaitForPeerClose(fd, std::chrono::seconds(30)));
   });
   CliResult r = Run({"-s", "svc"});
   EXPECT_EQ(4, r.status);
   EXPECT_EQ("Internal communication error. Please file a bug.\n", r.err);
   EXPECT_EQ("", r.out);
   EXPECT_TRUE(peerClosed.get_future().get());
}

TEST_F(PevoCliTest, PayloadOfExactlyTwoMebibytesIsRead)
{
   // The 136 fixed status bytes plus this health data make the payload exactly 0x200000 bytes.
   const std::string health(0x200000 - 136, 'h');
   Serve(FakePevoServer::Reply(Success(StatusPayload(health))));
   CliResult r = Run({"--status-ex", "svc"});
   EXPECT_EQ(0, r.status);
   EXPECT_EQ(kStatusLines, r.out);
   // The whole health data arrives on standard error with a newline, so none of the 2 MiB was
   // lost.
   EXPECT_EQ(health + "\n", r.err);
}

TEST_F(PevoCliTest, ExtendedStatusWritesHealthDataToStandardError)
{
   Serve(FakePevoServer::Reply(Success(StatusPayload("disk almost full"))));
   CliResult r = Run({"--status-ex", "svc"});
   EXPECT_EQ(0, r.status);
   EXPECT_EQ(kStatusLines, r.out);
   EXPECT_EQ("disk almost full\n", r.err);

   // A later --status-ex still asks for the health data of the first status request.
   r = Run({"-s", "svc", "--status-ex", "other"});
   EXPECT_EQ(kStatusLines, r.out);
   EXPECT_EQ("disk almost full\n", r.err);
   // The second run's request still names "svc". --status-ex turns on the health output, but it
   // does not replace the service named by the earlier -s.
   ASSERT_TRUE(server.WaitForRequests(2, std::chrono::seconds(10)));
   EXPECT_EQ(Request(4, Name("svc")), server.Requests().back());
}

TEST_F(PevoCliTest, NoDaemon)
{
   // No socket file.
   CliResult r = Run({"-i", "svc"});
   EXPECT_EQ(11, r.status);
   EXPECT_EQ("Connect error. ErrCode: 2\n", r.err);
   EXPECT_EQ("", r.out);

   // A socket file that nobody listens on any more.
   int fd = socket(AF_UNIX, SOCK_STREAM, 0);
   ASSERT_GE(fd, 0);
   struct sockaddr_un addr = {};
   addr.sun_family = AF_UNIX;
   strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
   // bind creates the socket file. Closing without listen leaves a file that nobody answers on.
   ASSERT_EQ(0, bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr));
   close(fd);
   r = Run({"-i", "svc"});
   EXPECT_EQ(11, r.status);
   EXPECT_EQ("Connect error. ErrCode: 111\n", r.err);
}

TEST_F(PevoCliTest, SocketTheUserMayNotOpenIsASystemError)
{
   // Root is not bound by file permissions, so the chmod below could not deny it.
   if (geteuid() == 0) {
      GTEST_SKIP() << "root opens any socket";
   }
   Serve(AnswerSuccess);
   // Mode 0 on the socket file denies the connect. This is reported with exit 4, not the exit 11
   // used when no daemon listens.
   ASSERT_EQ(0, chmod(socketPath.c_str(), 0));
   CliResult r = Run({"-i", "svc"});
   EXPECT_EQ(4, r.status);
   EXPECT_EQ("Connect error. ErrCode: 13\n", r.err);
}

// sun_path holds 108 bytes with the terminator. The kernel would take a 108-byte path
// without one, so the fake listens there: the client must refuse it on its own.
TEST_F(PevoCliTest, SocketPathLongerThan107BytesIsRefusedBeforeConnecting)
{
   std::string base = dir.path() + "/";
   // A base of at most 100 bytes leaves at least 7 filler bytes for both paths.
   if (base.size() > 100) {
      GTEST_SKIP() << "temporary directory path too long";
   }
   // 107 bytes plus the terminator fill sun_path's 108 bytes exactly. The 108-byte path leaves no
   // room for the terminator.
   std::string path107 = base + std::string(107 - base.size(), 'p');
   std::string path108 = base + std::string(108 - base.size(), 'q');

   FakePevoServer fits;
   ASSERT_TRUE(fits.Start(path107, AnswerSuccess));
   CliResult r = RunCli({"-c", path107, "-i", "svc"});
   EXPECT_EQ(0, r.status);
   EXPECT_EQ("Completed Start service request.\n", r.out);

   FakePevoServer tooLong;
   ASSERT_TRUE(tooLong.Start(path108, AnswerSuccess));
   r = RunCli({"-c", path108, "-i", "svc"});
   EXPECT_EQ(4, r.status);
   EXPECT_EQ("Connect error. ErrCode: 36\n", r.err);
   // Zero connections show that the client refused the path itself, without trying the socket.
   EXPECT_EQ(0u, tooLong.Connections());
}

TEST_F(PevoCliTest, SocketPathComesFromTheDataDirectoryOrTheWorkingDirectory)
{
   Serve(AnswerSuccess);
   // Without KORVEL_DATA_DIR and -c: "pevoserver" in the working directory.
   CliEnv env;
   // No data directory is set, so the client finds "pevoserver" in this working directory, where
   // the fixture's server listens.
   env.cwd = dir.path();
   CliResult r = RunCli({"-i", "svc"}, env);
   EXPECT_EQ(0, r.status) << r.err;
   EXPECT_EQ(1u, server.Connections());

   // With KORVEL_DATA_DIR: <dir>/korvel-pevo/pevoserver.
   ASSERT_EQ(0, mkdir(dir.File("korvel-pevo").c_str(), 0700));
   FakePevoServer daemon;
   ASSERT_TRUE(daemon.Start(dir.File("korvel-pevo/pevoserver"), AnswerSuccess));
   // The working directory is "/", so a success can come only through the path under the data
   // directory.
   env.cwd = "/";
   env.setDataDir = true;
   env.dataDir = dir.path();
   r = RunCli({"-i", "svc"}, env);
   EXPECT_EQ(0, r.status) << r.err;
   EXPECT_EQ(1u, daemon.Connections());

   // -c wins over both, the last one given.
   r = RunCli({"-c", "/nonexistent", "-c", socketPath, "-i", "svc"}, env);
   EXPECT_EQ(0, r.status) << r.err;
   EXPECT_EQ(2u, server.Connections());
   EXPECT_EQ(1u, daemon.Connections());
}

// Ctrl-C and its kin cannot cancel a sent request: each prints the notice, and the client
// goes on waiting and reports the daemon's answer.
TEST_F(PevoCliTest, SignalsWhileWaitingPrintTheNoticeAndTheResultStillComes)
{
   // Lets the fake answer, also when an assertion below ends the test early.
   struct Release {
      // The responder blocks on this promise. It is fulfilled once, by release() or by the
      // destructor, so an ASSERT that ends the test early still lets the server thread answer and
      // finish.
      std::promise<void> promise;
      bool done = false;
      void operator()()
      {
         // The flag keeps set_value from running twice, since a std::promise throws on a second
         // set_value.
         if (!done) {
            promise.set_value();
            done = true;
         }
      }
      ~Release() { (*this)(); }
   } release;
   // A shared_future can be copied into the responder, which runs on the server's thread.
   std::shared_future<void> released = release.promise.get_future().share();
   Serve([released](int fd, const std::string &) {
      released.wait();
      FakePevoServer::WriteAll(fd, Success());
   });
   CliProcess cli({"-c", socketPath, "-i", "svc"});
   // Signals are sent only after the request has reached the fake, so they arrive while the client
   // waits for its reply.
   ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(10)));

   std::string expected;
   // expected grows by one notice per signal, and ReadOutputUntil waits for the whole output so
   // far. Each signal must therefore add exactly one notice.
   for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      cli.Signal(sig);
      expected += kNotice;
      EXPECT_TRUE(cli.ReadOutputUntil(expected, std::chrono::seconds(10))) << sig;
   }
   // Only now does the fake answer. The client must still exit 0 and print the normal success text
   // after the notices.
   release();
   CliResult r = cli.Wait();
   EXPECT_EQ(0, r.status);
   // Exactly the notice text each time: no terminator, no other byte.
   EXPECT_EQ(expected + "Completed Start service request.\n", r.out);
   EXPECT_EQ("", r.err);
}

} // namespace
