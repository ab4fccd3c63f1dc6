// pevo-sandbox answering its socket, driven by a raw protocol client from outside: the
// header check, replies with their exact bytes, a start answered when the service has
// started, a failing batch, control actions, the recovery profile, the core-dump notice,
// and the socket file at start-up.
#include "FakePevoServer.h"
#include "LogCapture.h"
#include "RawPevoClient.h"
#include "SandboxDaemon.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using PevoTest::CountOf;
using PevoTest::Field;
using PevoTest::FieldAt;
using PevoTest::LittleEndian;
using PevoTest::PevoHeaderBytes;
using PevoTest::RawPevoClient;
using PevoTest::ReadFile;
using PevoTest::Q;
using PevoTest::SandboxDaemon;
using PevoTest::U32At;
using PevoTest::WriteFile;

// A name-only request: header with the given type and payload length 32, then the name in a
// 32-byte field; 32 is the size the protocol fixes for name requests such as start (0), status (4)
// and live core (14).
std::string NameRequest(uint32_t type, const std::string &name)
{
   return PevoHeaderBytes(type, 32) + Field(name, 32);
}

// Type 15 with an empty payload: the 16-byte reply for a request that succeeded and carries no
// data.
std::string SuccessBytes()
{
   return PevoHeaderBytes(15, 0);
}

// Error reply: type 16, then a 4-byte code, a 4-byte message length, the message and 4 zero bytes,
// so the header length is 12 plus the message size. For example, ErrorBytes(8) is 16 + 12 = 28
// bytes, and ErrorBytes(2, "a, b") is 16 + 16 = 32 bytes.
std::string ErrorBytes(uint32_t code, const std::string &message = "")
{
   return PevoHeaderBytes(16, 12 + message.size()) + LittleEndian(code, 4) +
          LittleEndian(message.size(), 4) + message + std::string(4, '\0');
}

// One sandboxed daemon per test. Service files and profiles are written before Run, `config` is
// turned into the daemon's JSON config at Run, and Ask opens a fresh connection for each request.
class Daemon
{
public:
   Daemon()
   {
      // The control-action test deletes and re-reads stats_<name>.json files here, so the
      // directory has to exist before the daemon starts.
      mkdir((sandbox.DataDir() + "/.svcStats").c_str(), 0755);
      // The values in `config` are raw JSON text, so "1" is written as the number 1. A one-second
      // socket time-out keeps the silent-client test short.
      config["SocketIOTimeout"] = "1";
   }

   // The path comes from the data directory alone, so a second daemon pointed at the same data
   // directory gets the same socket path.
   std::string Socket() const { return sandbox.DataDir() + "/pevoserver"; }
   std::string Work(const std::string &name) const { return sandbox.WorkDir() + "/" + name; }

   // A service whose main process is /bin/sh running `script`, with more JSON members.
   void AddService(const std::string &name, const std::string &script,
                   const std::string &members = "")
   {
      // `members` is appended after a comma exactly as given, so it must be complete JSON object
      // members, for example "\"StartupType\":\"MANUAL\"".
      std::string json = "{\"Name\":" + Q(name) +
                         ",\"StartCommand\":\"/bin/sh\",\"StartCommandArgs\":[\"-c\"," + Q(script) +
                         "]" + (members.empty() ? "" : "," + members) + "}";
      // ASSERT inside a void helper only returns from the helper; the calling test keeps running
      // after a failed write.
      ASSERT_TRUE(WriteFile(sandbox.ConfigDir() + "/svcCfgfiles/" + name + ".json", json));
   }
   void SetProfiles(const std::string &json)
   {
      // Maps each profile name to its member services, for example {"P":["a","b","c"]} for the
      // batch test.
      ASSERT_TRUE(WriteFile(sandbox.ConfigDir() + "/profiles.json", json));
   }

   // Starts with the startup profile "NONE", which names no profile: nothing starts.
   bool Run(const std::string &profile = "NONE")
   {
      // std::map iterates in key order, so the object's members come out sorted. A comma goes
      // before every member except the first, which is the case while json is still just "{".
      std::string json = "{";
      for (const auto &entry : config) {
         json += (json.size() > 1 ? "," : "") + Q(entry.first) + ":" + entry.second;
      }
      sandbox.WriteConfig(json + "}");
      // -c config directory, -d data directory, -s startup profile to start with.
      sandbox.Start({"-c", sandbox.ConfigDir(), "-d", sandbox.DataDir(), "-s", profile});
      // True once the daemon is running. The regular-file test calls Run knowing that start-up
      // will fail and checks the exit status through Wait instead.
      return sandbox.WaitUntilRunning();
   }

   // A reply is taken as complete only when the server closes the connection. EXPECT rather than
   // ASSERT lets a failed step still return whatever bytes arrived, so the caller's comparison
   // shows them.
   std::string Ask(const std::string &request, int seconds = 30)
   {
      RawPevoClient client;
      EXPECT_TRUE(client.Connect(Socket())) << sandbox.Log();
      EXPECT_TRUE(client.Send(request));
      EXPECT_TRUE(client.WaitForClose(std::chrono::seconds(seconds))) << "no close";
      return client.Received();
   }

   SandboxDaemon sandbox;
   std::map<std::string, std::string> config;
};

// `exec` replaces the shell with sleep under the same pid, so the pid a service writes with `echo
// $$` before exec is the pid of its main process.
const char kSleeper[] = "exec sleep 1000";

// Only a 16-byte header is sent: a server that waited for the payload would time out and close
// with no reply instead of sending error 8.
TEST(PevoServerSandbox, HeadersThatBreakTheProtocolAreRefusedAfterSixteenBytes)
{
   Daemon d;
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   // Type 9 and the reply types 15 and 17 are refused outright. The other cases miss the fixed
   // payload size by a little: list (3) takes 0 bytes, start (0) takes 32, startup type (5) takes
   // 36, and run-as user (12) takes 96.
   const std::vector<std::pair<uint32_t, uint32_t>> cases = {
       {9, 0}, {15, 0}, {17, 0}, {3, 1}, {0, 31}, {5, 32}, {12, 97}, {0, 0xFFFFFFFF},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(ErrorBytes(8), d.Ask(PevoHeaderBytes(c.first, c.second)))
          << "type " << c.first << " length " << c.second;
   }
   // One validation log line per refused header, so each case went through the refusal path
   // exactly once.
   EXPECT_EQ(static_cast<int>(cases.size()),
             CountOf(d.sandbox.Log(), "Validation of request failed. Sending Error reply.\n"));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, ASilentClientIsDroppedAfterTheTimeoutWithoutAReply)
{
   Daemon d;
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(d.Socket()));
   auto begin = std::chrono::steady_clock::now();
   ASSERT_TRUE(client.WaitForClose(std::chrono::seconds(20)));
   // 900 ms is the lower bound for the one-second SocketIOTimeout, with some slack for timing.
   EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(900));
   EXPECT_EQ("", client.Received());
   // State 1 is what the timer logs for a connection that has not yet delivered a whole header.
   EXPECT_TRUE(d.sandbox.WaitForLog("Timer Callback fired in state 1\n"));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, NamesAreLookedUpByTheirFirstThirtyOneCharacters)
{
   Daemon d;
   // 31 characters; the request sends 40 by adding 9 more characters to it.
   const std::string name = "abcdefghijklmnopqrstuvwxyz01234"; // 31
   d.AddService(name, kSleeper, "\"StartupType\":\"MANUAL\"");
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   // An unknown name gets error 6 for start and for live core alike.
   EXPECT_EQ(ErrorBytes(6), d.Ask(NameRequest(0, "nosuch")));
   EXPECT_EQ(ErrorBytes(6), d.Ask(NameRequest(14, "nosuch")));
   std::string reply = d.Ask(NameRequest(4, name + "567890123"));
   // The status reply is 152 bytes plus the health-detail length read at payload offset 124: 16
   // header + 128 fixed payload bytes + detail + 8 reserved bytes.
   ASSERT_EQ(152u + U32At(reply, 16 + 124), reply.size());
   EXPECT_EQ(name, FieldAt(reply, 16, 32));
   // Run state 3 at payload offset 32: a MANUAL service under the NONE start-up profile is never
   // started.
   EXPECT_EQ(3u, U32At(reply, 16 + 32)) << "STOPPED";
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, ListAndStatusRepliesCarryTheServicesAsTheyRun)
{
   Daemon d;
   for (const std::string name : {"alpha", "beta", "gamma"}) {
      // Each service writes its pid before exec, so the status reply's pid can be checked against
      // the file.
      d.AddService(name, "echo $$ > " + d.Work(name + ".pid") + "; " + kSleeper);
   }
   ASSERT_TRUE(d.Run("ALL")) << d.sandbox.Log();
   // The start batch must have finished before the list and status requests, or the services could
   // still be STARTING.
   ASSERT_TRUE(d.sandbox.WaitForLog("Successfully executed service batch operation START.\n"))
       << d.sandbox.Log();

   std::string list = d.Ask(PevoHeaderBytes(3, 0));
   // List reply: header 16 + count 4 + 32 bytes per name + 4 reserved bytes, which is 120 bytes
   // for three names. The names sit at offsets 20, 52 and 84.
   ASSERT_EQ(32 * 3 + 24u, list.size());
   EXPECT_EQ(3u, U32At(list, 16));
   EXPECT_EQ("alpha", FieldAt(list, 20, 32));
   EXPECT_EQ("beta", FieldAt(list, 52, 32));
   EXPECT_EQ("gamma", FieldAt(list, 84, 32));

   std::string status = d.Ask(NameRequest(4, "beta"));
   uint32_t healthLength = U32At(status, 16 + 124);
   ASSERT_EQ(healthLength + 152, status.size());
   EXPECT_EQ(15u, U32At(status, 8));
   EXPECT_EQ(2u, U32At(status, 16 + 32)) << "STARTED";
   std::string pid = ReadFile(d.Work("beta.pid"));
   EXPECT_EQ(std::stoul(pid), U32At(status, 16 + 56));
   // The run-as user is a 64-byte field at payload offset 60. No RunAsUser is configured here, and
   // the field reads root.
   EXPECT_EQ("root", FieldAt(status, 16 + 60, 64));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, AStartIsAnsweredOnlyWhenTheServiceHasStarted)
{
   Daemon d;
   std::string ready = d.Work("ready");
   // The health command exits 0 only once the `ready` file exists. StartTimeout 40 keeps the start
   // pending, rather than failing, while the test holds the file back.
   d.AddService("slow", kSleeper,
                "\"StartupType\":\"MANUAL\",\"StartTimeout\":40,"
                "\"ApiHealthCommand\":\"/bin/sh\",\"ApiHealthCommandArgs\":[\"-c\"," +
                    Q("[ -e " + ready + " ] && exit 0; exit 63") + "]");
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(d.Socket()));
   ASSERT_TRUE(client.Send(NameRequest(0, "slow")));
   // With no close and no bytes after 2.5 s, the start request is still being held open.
   EXPECT_FALSE(client.WaitForClose(std::chrono::milliseconds(2500)));
   EXPECT_EQ("", client.Received()) << "answered before the service was healthy";
   // A second connection is served while the first waits: its status shows run state 0, STARTING.
   std::string status = d.Ask(NameRequest(4, "slow"));
   EXPECT_EQ(0u, U32At(status, 16 + 32)) << "STARTING";
   // Once the file exists the health check passes, the service becomes STARTED, and only then does
   // the held start request get its success reply.
   ASSERT_TRUE(WriteFile(ready, ""));
   ASSERT_TRUE(client.WaitForClose(std::chrono::seconds(30)));
   EXPECT_EQ(SuccessBytes(), client.Received());
   EXPECT_EQ(2u, U32At(d.Ask(NameRequest(4, "slow")), 16 + 32)) << "STARTED";
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, ABatchStartThatFailsForTwoServicesNamesBoth)
{
   Daemon d;
   d.AddService("a", "exit 1");
   d.AddService("b", "exit 1");
   d.AddService("c", kSleeper);
   // Services a and b exit at once and c keeps running, so the batch for profile P fails on two of
   // its three members.
   d.SetProfiles("{\"P\":[\"a\",\"b\",\"c\"]}");
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   // Batch start (type 7): a 32-byte profile field plus one ignore-fail byte, which is 0 here, so
   // the failures are reported.
   std::string reply = d.Ask(PevoHeaderBytes(7, 33) + Field("P", 32) + std::string(1, '\0'));
   ASSERT_EQ(32u, reply.size()) << "\"a, b\" is 4 bytes";
   EXPECT_EQ(16u, U32At(reply, 8));
   // Only a nonzero code is required here; the failed names are carried in the message.
   EXPECT_NE(0u, U32At(reply, 16));
   EXPECT_EQ(4u, U32At(reply, 20));
   // The batch names its failed members in no fixed order.
   std::string message = reply.substr(24, 4);
   EXPECT_TRUE(message == "a, b" || message == "b, a") << message;
   // Batch stop (type 8) with a profile that profiles.json does not define gets error 10, even
   // with the ignore-fail byte set.
   EXPECT_EQ(ErrorBytes(10), d.Ask(PevoHeaderBytes(8, 33) + Field("NOPE", 32) + '\1'));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, ControlActionsRefreshOnlyOrResetAndSaveEveryService)
{
   Daemon d;
   d.AddService("a", kSleeper, "\"StartupType\":\"MANUAL\"");
   d.AddService("b", kSleeper, "\"StartupType\":\"MANUAL\"");
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   std::string stats = d.sandbox.DataDir() + "/.svcStats/stats_";

   // Refresh wins over every other flag: only the health batch runs.
   EXPECT_EQ(SuccessBytes(), d.Ask(PevoHeaderBytes(13, 4) + std::string("\1\1\0\0", 4)));
   std::string log = d.sandbox.Log();
   EXPECT_EQ(1, CountOf(log, "Executing service batch op API_HEALTH. IgnoreFail=1"));
   EXPECT_EQ(0, CountOf(log, "Reset fail counters of service."));
   EXPECT_EQ(0, CountOf(log, "in performing control action on all services"));

   // The stats files are removed before a reset-only request. Their return shows that resetting
   // the fail counters rewrites each service's stats file, even though the save flag is 0.
   unlink((stats + "a.json").c_str());
   unlink((stats + "b.json").c_str());
   EXPECT_EQ(SuccessBytes(), d.Ask(PevoHeaderBytes(13, 4) + std::string("\0\1\0\0", 4)));
   log = d.sandbox.Log();
   EXPECT_EQ(1, CountOf(log, "<a> Reset fail counters of service.\n"));
   EXPECT_EQ(1, CountOf(log, "<b> Reset fail counters of service.\n"));
   EXPECT_EQ(1, CountOf(log, "Succeeded in performing control action on all services\n"));
   EXPECT_NE("", ReadFile(stats + "a.json"));
   EXPECT_NE("", ReadFile(stats + "b.json"));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, RecoveryProfileTwoIsRefusedAndOneSelectsFailover)
{
   Daemon d;
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   // The payload is the 4-byte profile value. Value 2 is refused with error 6, and value 1 selects
   // FAILOVER.
   EXPECT_EQ(ErrorBytes(6), d.Ask(PevoHeaderBytes(11, 4) + LittleEndian(2, 4)));
   EXPECT_EQ(SuccessBytes(), d.Ask(PevoHeaderBytes(11, 4) + LittleEndian(1, 4)));
   EXPECT_TRUE(d.sandbox.WaitForLog("Set recovery action profile to FAILOVER.\n"));
   // DEFAULT is never logged because only value 1 was accepted.
   EXPECT_EQ(0, CountOf(d.sandbox.Log(), "Set recovery action profile to DEFAULT."));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, TheCoreDumpNoticeIsTakenFromRootOnly)
{
   struct passwd *nobody = getpwnam("nobody");
   // Switching to another uid requires root, and the refusal can only be seen from a non-root
   // peer.
   if (getuid() != 0 || nobody == nullptr) {
      GTEST_SKIP() << "needs root to run a client as nobody";
   }
   Daemon d;
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   // Type 10 with an 8-byte payload: a 4-byte pid (12345 here) and 4 zero bytes. From root it is
   // answered with success even though no service runs that pid.
   std::string notice = PevoHeaderBytes(10, 8) + LittleEndian(12345, 4) + LittleEndian(0, 4);
   EXPECT_EQ(SuccessBytes(), d.Ask(notice));

   // nobody reaches the socket as a member of its group, as an operator would.
   for (const std::string &dir : {d.sandbox.Root(), d.sandbox.DataDir()}) {
      // Mode 0711 lets nobody pass through the directories to the socket by its path without being
      // able to list them.
      ASSERT_EQ(0, chmod(dir.c_str(), 0711));
   }
   struct stat info;
   // The child takes the socket's group as its gid, so the group bits of the 0775 socket allow it
   // to connect.
   ASSERT_EQ(0, stat(d.Socket().c_str(), &info));
   uid_t uid = nobody->pw_uid;
   int result[2];
   ASSERT_EQ(0, pipe(result));
   pid_t child = fork();
   if (child == 0) {
      close(result[0]);
      // The order matters: supplementary groups are dropped and the gid is set while still root,
      // because after setuid nobody could no longer change them. Exit codes 2, 3 and 4 tell which
      // step failed.
      if (setgroups(0, nullptr) != 0 || setgid(info.st_gid) != 0 || setuid(uid) != 0) {
         _exit(2);
      }
      RawPevoClient client;
      if (!client.Connect(d.Socket()) || !client.Send(notice) ||
          !client.WaitForClose(std::chrono::seconds(20))) {
         _exit(3);
      }
      const std::string &bytes = client.Received();
      // The child passes the reply bytes back through the pipe and exits 0 only if the whole reply
      // was written.
      _exit(write(result[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0
                                                                                               : 4);
   }
   ASSERT_GT(child, 0);
   // The parent closes its write end so the read loop sees end-of-file as soon as the child exits.
   close(result[1]);
   std::string reply;
   char buffer[256];
   ssize_t n;
   while ((n = read(result[0], buffer, sizeof buffer)) > 0) {
      reply.append(buffer, static_cast<size_t>(n));
   }
   close(result[0]);
   int status = -1;
   ASSERT_EQ(child, waitpid(child, &status, 0));
   // A nonzero status points to the failed step in the child, as numbered above.
   ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
   // The refusal uses the same error code, 8, as a header that fails validation.
   EXPECT_EQ(ErrorBytes(8), reply);
   EXPECT_TRUE(d.sandbox.WaitForLog("Core dump notice from uid " + std::to_string(uid) +
                                    " refused: only root may send it.\n"));
   EXPECT_EQ(0, d.sandbox.Stop());
}

// ---- The socket file ----

TEST(PevoServerSandbox, TheSocketHasItsOwnerGroupAndMode)
{
   Daemon d;
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   struct stat info;
   // lstat examines the path itself, so a symlink at the path would not pass as a socket.
   ASSERT_EQ(0, lstat(d.Socket().c_str(), &info));
   EXPECT_TRUE(S_ISSOCK(info.st_mode));
   EXPECT_EQ(0775u, info.st_mode & 07777);
   // The sandbox's socket belongs to its caller, which here is root as on the appliance.
   EXPECT_EQ(getuid(), info.st_uid);
   struct passwd *account = getpwnam("pevoapi");
   // The socket's group is the primary group of the pevoapi account when that account exists, and
   // otherwise the test process's own gid.
   EXPECT_EQ(account != nullptr ? account->pw_gid : getgid(), info.st_gid);
   EXPECT_EQ(0, d.sandbox.Stop());
}

// A socket file at the path, bound and then closed, or still listening when `listening`.
int BindSocketFile(const std::string &path, bool listening)
{
   // Returns -1 if bind fails, 0 after binding and closing, or the listening fd. Binding creates
   // the socket file, and closing without unlinking leaves a socket file that nobody listens on.
   int fd = socket(AF_UNIX, SOCK_STREAM, 0);
   struct sockaddr_un address = {};
   address.sun_family = AF_UNIX;
   // The address is zero-initialised and strncpy copies at most size - 1 bytes, so the path stays
   // NUL-terminated.
   strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
   if (bind(fd, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
   }
   if (!listening) {
      close(fd);
      return 0;
   }
   listen(fd, 5);
   return fd;
}

TEST(PevoServerSandbox, AStaleSocketFileIsReplaced)
{
   Daemon d;
   // A stale socket file: it is a socket, but nothing listens on it.
   ASSERT_EQ(0, BindSocketFile(d.Socket(), false));
   ASSERT_TRUE(d.Run()) << d.sandbox.Log();
   // An empty list reply: a payload length of 8, holding a count of 0 and 4 reserved zero bytes.
   // Getting one proves the daemon replaced the stale file and is listening.
   EXPECT_EQ(PevoHeaderBytes(15, 8) + LittleEndian(0, 8), d.Ask(PevoHeaderBytes(3, 0)));
   EXPECT_EQ(0, d.sandbox.Stop());
}

TEST(PevoServerSandbox, ARegularFileAtTheSocketPathIsLeftAloneAndStartupFails)
{
   Daemon d;
   ASSERT_TRUE(WriteFile(d.Socket(), "keep me"));
   // Start-up is expected to fail here, so Run's result is not asserted.
   d.Run();
   // The daemon exits with status 1 rather than removing the file.
   EXPECT_EQ(1, d.sandbox.Wait());
   EXPECT_EQ("keep me", ReadFile(d.Socket()));
   EXPECT_NE(std::string::npos,
             d.sandbox.Log().find(d.Socket() + " exists and is not a socket; leaving it alone.\n"))
       << d.sandbox.Log();
}

TEST(PevoServerSandbox, ASecondDaemonDoesNotTakeOverTheSocketOfARunningOne)
{
   Daemon first;
   ASSERT_TRUE(first.Run()) << first.sandbox.Log();
   // The second daemon has directories of its own but is pointed at the first one's data.
   SandboxDaemon second;
   second.WriteConfig("{}");
   // Because the second daemon uses the first daemon's data directory, it tries the same socket
   // path.
   second.Start({"-c", second.ConfigDir(), "-d", first.sandbox.DataDir(), "-s", "NONE"});
   EXPECT_EQ(1, second.Wait());
   EXPECT_NE(std::string::npos, second.Log().find("Another Pevo server is listening on " +
                                                  first.Socket() + "; leaving its socket alone.\n"))
       << second.Log();
   // The first daemon's socket was left untouched, so it still answers a list request.
   EXPECT_EQ(PevoHeaderBytes(15, 8) + LittleEndian(0, 8), first.Ask(PevoHeaderBytes(3, 0)))
       << "the first daemon still answers";
   EXPECT_EQ(0, first.sandbox.Stop());
}

} // namespace
