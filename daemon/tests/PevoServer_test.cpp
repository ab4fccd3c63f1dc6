// The request server on the real poll loop, driven from outside by a raw protocol client:
// header checks, every request type, the reply bytes, time-outs, peers that leave, and the
// socket file. Services are real (/bin/sh children); the service manager is a fake that
// records what it is asked and answers batches when the test says so.
#include "PevoServer.h"

#include "FakePevoServer.h"
#include "RawPevoClient.h"
#include "RequestTargets.h"
#include "ServiceHarness.h"
#include "asyncsocket.h"

// The library's capture (fd 2 to a file), not the gtest-based one beside this file.
#include <LogCapture.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Pevo;
using namespace ServiceTest;
using PevoTest::Field;
using PevoTest::FieldAt;
using PevoTest::LittleEndian;
using PevoTest::LogCapture;
using PevoTest::PevoHeaderBytes;
using PevoTest::RawPevoClient;
using PevoTest::U32At;
using PevoTest::U64At;

namespace
{

// A request with a service-name payload.
std::string NameRequest(uint32_t type, const std::string &name)
{
   // The header's payload length is 32, followed by the name in a 32-byte field.
   return PevoHeaderBytes(type, 32) + Field(name, 32);
}

std::string SuccessBytes()
{
   return PevoHeaderBytes(15, 0);
}

// The list reply with no names: an 8-byte payload holding a count of 0 and 4 reserved bytes, 24
// bytes in all.
std::string EmptyListBytes()
{
   return PevoHeaderBytes(15, 8) + LittleEndian(0, 8);
}

std::string ErrorBytes(uint32_t code, const std::string &message = "")
{
   // 16 header bytes + code + message length + message + 4 zero bytes; the header length is 12
   // plus the message size.
   return PevoHeaderBytes(16, 12 + message.size()) + LittleEndian(code, 4) +
          LittleEndian(message.size(), 4) + message + std::string(4, '\0');
}

// The service manager as the tests want it.
class FakeTargets : public RequestTargets
{
public:
   // One recorded batch call. The callback and its clientData are kept so Finish can answer the
   // request whenever a test chooses.
   struct Batch {
      std::string op;
      std::string profile;
      bool ignoreFail;
      bool parallel;
      BatchDoneCallback done;
      void *clientData;
   };

   // Non-owning pointers: the Service objects are owned by ServerTest::services_.
   std::map<std::string, Service *> services;
   std::vector<std::string> names; // what ListServiceNames gives
   // Every name FindService was asked for, whether or not it was found. The tests use this to see
   // exactly what string a request was looked up by.
   std::vector<std::string> asked; // every FindService name
   std::vector<std::string> calls; // "reload", "reset", "save" in order
   std::vector<Batch> batches;
   bool resetSucceeds = true;

   Service *FindService(const std::string &name) override
   {
      asked.push_back(name);
      auto found = services.find(name);
      return found == services.end() ? nullptr : found->second;
   }
   void ListServiceNames(std::vector<std::string_view> &out) override
   {
      // The views refer to the strings held in `names`.
      out.insert(out.end(), names.begin(), names.end());
   }
   // The batch operations only record the call. The request stays unanswered until the test calls
   // Finish.
   void BatchStart(const std::string &profile, bool ignoreFail, bool parallel,
                   BatchDoneCallback done, void *clientData) override
   {
      batches.push_back({"START", profile, ignoreFail, parallel, done, clientData});
   }
   void BatchStop(const std::string &profile, bool ignoreFail, bool parallel,
                  BatchDoneCallback done, void *clientData) override
   {
      batches.push_back({"STOP", profile, ignoreFail, parallel, done, clientData});
   }
   void BatchApiHealth(const std::string &profile, bool ignoreFail, bool parallel,
                       BatchDoneCallback done, void *clientData) override
   {
      batches.push_back({"API_HEALTH", profile, ignoreFail, parallel, done, clientData});
   }
   bool ReloadAll() override
   {
      calls.push_back("reload");
      return true;
   }
   // The only control action whose result a test can change, through resetSucceeds.
   bool ResetAllFailCounters() override
   {
      calls.push_back("reset");
      return resetSucceeds;
   }
   bool SaveAllStats() override
   {
      calls.push_back("save");
      return true;
   }

   // Calls the stored callback as the manager would when a batch ends. batches.at throws for an
   // index that was never recorded. Calling Finish twice for the same batch is how the
   // double-answer test is built.
   void Finish(size_t batch, uint32_t code, const std::string &failed)
   {
      batches.at(batch).done(code, failed, batches.at(batch).clientData);
   }
};

// Records core-dump notices and answers live cores as a test sets it.
class ServerHooks : public RecordingHooks
{
public:
   // Any nonzero code makes the live-core reply an error with that code. With 0, the reply carries
   // liveCorePath.
   uint32_t liveCoreCode = 7;
   std::string liveCorePath;

   int OnProcessCoreDump(Service &service) override
   {
      calls.push_back("core-dump " + service.GetName());
      return 0;
   }
   // Answers synchronously, inside the call, so the reply depends only on the two fields above.
   void DumpLiveCore(Service &service, LiveCoreCallback callback, void *clientData) override
   {
      calls.push_back("live-core " + service.GetName());
      callback(liveCoreCode, &service, liveCorePath, clientData);
   }
};

class ServerTest : public ::testing::Test
{
protected:
   // A peer that has gone makes the reply's write fail; the daemon ignores SIGPIPE too.
   static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

   // The request targets and hooks are installed before Create, so the very first request already
   // reaches the fakes. ParallelServiceOperation is false so tests can tell whether a batch
   // follows the config or overrides it.
   void SetUp() override
   {
      d.Open();
      d.Clean();
      d.Configure({{"SocketIOTimeout", "1"}, {"ParallelServiceOperation", "false"}});
      SetRequestTargets(&targets);
      SetServiceHooks(&hooks);
      path = dir.File("pevoserver");
      ASSERT_TRUE(PevoServer::Create(path));
   }
   void TearDown() override
   {
      // Closes the listener first, then lets requests already in flight drain for up to 10 s
      // before anything they use is torn down.
      PevoServer::Close();
      EXPECT_TRUE(Daemon::RunUntil([] { return PevoServer::GetRequestCount() == 0; }, 10));
      // The map is cleared before the services are destroyed, so the fake manager never holds
      // pointers to freed services.
      targets.services.clear();
      services_.clear(); // cancels whatever still runs
      Daemon::RunUntil([] { return !IsEventPublisherBusy(); });
      SetRequestTargets(nullptr);
      SetServiceHooks(nullptr);
      // PevoConfig is process-wide and a test may switch the recovery profile, so it is put back
      // for the next test.
      PevoConfig::Get()->SetRecoveryActionProfile(RecoveryActionProfile::DEFAULT);
      d.Close();
   }

   // One whole exchange: connect, send, and run the loop until the server closes.
   std::string Exchange(const std::string &request, double seconds = 20)
   {
      RawPevoClient client;
      EXPECT_TRUE(client.Connect(path));
      EXPECT_TRUE(client.Send(request));
      EXPECT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }, seconds)) << "no close";
      return client.Received();
   }
   // Runs the loop for a while and tells whether the client got anything meanwhile.
   bool SilentFor(RawPevoClient &client, double seconds)
   {
      bool heard = false;
      Daemon::RunUntil(
          [&] {
             client.Pump();
             heard = heard || !client.Received().empty() || client.Closed();
             return heard;
          },
          seconds);
      return !heard;
   }

   // A service `name` whose main process sleeps, known to the fake manager.
   Service &Make(const std::string &name, const std::string &members = "")
   {
      std::string json = "{\"Name\":" + Q(name) + ",\"StartCommand\":\"/bin/sh\"," +
                         "\"StartCommandArgs\":" + Sh("exec sleep 1000") +
                         (members.empty() ? "" : "," + members) + "}";
      EXPECT_TRUE(WriteFile(d.ServiceDir() + "/" + name + ".json", json));
      std::unique_ptr<Service> service = Service::Create(name + ".json");
      EXPECT_TRUE(service) << json;
      Service &made = *service;
      targets.services[name] = &made;
      services_.push_back(std::move(service));
      return made;
   }
   // True only if the start completed and reported exactly one code, 0.
   bool Started(Service &service)
   {
      Outcome outcome;
      service.SetStart(Outcome::Record, &outcome);
      return Daemon::RunUntil([&] { return outcome.done(); }) &&
             outcome.codes == std::vector<uint32_t>{0};
   }

   Daemon &d = Daemon::Get();
   PevoTest::TempDir dir;
   std::string path;
   FakeTargets targets;
   ServerHooks hooks;
   std::vector<std::unique_ptr<Service>> services_;
};

// ---- The header check ----

// The payload size of every request type, as the protocol fixes it.
const std::vector<std::pair<uint32_t, uint32_t>> kPayloadSizes = {
    {0, 32}, {1, 32}, {2, 32}, {3, 0},  {4, 32},  {5, 36}, {6, 32},
    {7, 33}, {8, 33}, {10, 8}, {11, 4}, {12, 96}, {13, 4}, {14, 32},
};

TEST_F(ServerTest, HeadersThatBreakTheProtocolGetInvalidRequestBeforeAnyPayload)
{
   // Each case's length is wrong for its type or the type itself is refused. The second group
   // comes from kPayloadSizes below.
   std::vector<std::pair<uint32_t, uint32_t>> cases = {
       {9, 0},           // the failover request, which the daemon only sends
       {15, 0},          // the reply types
       {16, 12},         //
       {17, 0},          // past the last type
       {0xFFFFFFFF, 0},  //
       {0, 0xFFFFFFFF},  // a 4 GiB payload
       {12, 0x7FFFFFFF}, //
   };
   // One byte over and one byte under each fixed size. Under is skipped for size 0, where
   // subtracting would wrap to 0xFFFFFFFF. For example, {4, 32} adds {4, 33} and {4, 31}, while
   // {3, 0} adds only {3, 1}.
   for (const auto &size : kPayloadSizes) {
      cases.push_back({size.first, size.second + 1});
      if (size.second > 0) {
         cases.push_back({size.first, size.second - 1});
      }
   }
   LogCapture log;
   for (const auto &c : cases) {
      // Only the header goes out: a server that waited for the payload would time out
      // and close without a reply.
      std::string reply = Exchange(PevoHeaderBytes(c.first, c.second));
      EXPECT_EQ(ErrorBytes(8), reply) << "type " << c.first << " length " << c.second;
      // 28 = 16-byte header + code + length + 4 trailing zero bytes, with an empty message.
      EXPECT_EQ(28u, reply.size());
   }
   std::string text = log.Text();
   EXPECT_EQ(static_cast<int>(cases.size()),
             PevoTest::CountOf(text, "Validation of request failed. Sending Error reply.\n"));
   // The peer's credentials are logged only at dispatch, so their absence shows every case was
   // refused before dispatch.
   EXPECT_EQ(0, PevoTest::CountOf(text, "Client info")) << "nothing was dispatched";
   EXPECT_TRUE(targets.asked.empty());
}

TEST_F(ServerTest, MagicAndVersionAreNotCompared)
{
   // Magic 0 and version 7, then type 3 (list) and length 0. The first 8 bytes are not checked,
   // and the list is served.
   std::string header =
       LittleEndian(0, 4) + LittleEndian(7, 4) + LittleEndian(3, 4) + LittleEndian(0, 4);
   EXPECT_EQ(EmptyListBytes(), Exchange(header));
}

// ---- Replies at once ----

TEST_F(ServerTest, ListReplyHoldsEachNameInAThirtyTwoByteField)
{
   // 35 characters: the reply holds only the first 32, which fill the whole field.
   const std::string longName(35, 'x');
   std::vector<std::vector<std::string>> lists = {{}, {"a", "bb", longName}};
   for (const auto &list : lists) {
      targets.names = list;
      std::string reply = Exchange(PevoHeaderBytes(3, 0));
      size_t n = list.size();
      ASSERT_EQ(32 * n + 24, reply.size());
      EXPECT_EQ(15u, U32At(reply, 8));
      // The payload is the 4-byte count, 32 bytes per name, and 4 reserved bytes.
      EXPECT_EQ(32 * n + 8, U32At(reply, 12));
      EXPECT_EQ(n, U32At(reply, 16));
      for (size_t i = 0; i < n; i++) {
         EXPECT_EQ(list[i].substr(0, 32), FieldAt(reply, 20 + 32 * i, 32));
      }
      EXPECT_EQ(0u, U32At(reply, 20 + 32 * n)) << "reserved";
   }
}

TEST_F(ServerTest, EveryDispatchLogsThePeerCredentials)
{
   LogCapture log;
   Exchange(PevoHeaderBytes(3, 0));
   // The peer's command name follows "Comm=(" and is not compared.
   std::string self = "Client info Uid=" + std::to_string(getuid()) +
                      ",Gid=" + std::to_string(getgid()) + ",Pid=" + std::to_string(getpid()) +
                      ",Comm=(";
   EXPECT_TRUE(log.Contains(self)) << log.Text();
}

TEST_F(ServerTest, UnknownServiceNamesGetInvalidInputWithAnEmptyMessage)
{
   const std::string name = "nosuch";
   // The startup-type payload puts its 4-byte type before the name. The run-as payload puts a
   // 64-byte user field after the name.
   std::vector<std::pair<std::string, std::string>> requests = {
       {"start", NameRequest(0, name)},
       {"stop", NameRequest(1, name)},
       {"restart", NameRequest(2, name)},
       {"status", NameRequest(4, name)},
       {"startup type", PevoHeaderBytes(5, 36) + LittleEndian(0, 4) + Field(name, 32)},
       {"dependencies", NameRequest(6, name)},
       {"run-as user", PevoHeaderBytes(12, 96) + Field(name, 32) + Field("nobody", 64)},
       {"live core", NameRequest(14, name)},
   };
   for (const auto &request : requests) {
      targets.asked.clear();
      EXPECT_EQ(ErrorBytes(6), Exchange(request.second)) << request.first;
      // Exactly one lookup per request, and it uses the name as sent.
      EXPECT_EQ(std::vector<std::string>{name}, targets.asked) << request.first;
   }
}

TEST_F(ServerTest, OnlyTheFirstThirtyOneCharactersOfANameTakeEffect)
{
   const std::string name = "abcdefghijklmnopqrstuvwxyz01234"; // 31
   Make(name);
   // A 40-character name is sent, but the lookup receives only its first 31 characters.
   std::string reply = Exchange(NameRequest(4, name + "567890123"));
   EXPECT_EQ(std::vector<std::string>{name}, targets.asked);
   // 152 bytes means the reply carries no health detail.
   ASSERT_EQ(152u, reply.size());
   EXPECT_EQ(name, FieldAt(reply, 16, 32));
}

TEST_F(ServerTest, StatusOfAStartedServiceCarriesItsRunStatePidAndRoot)
{
   Service &service = Make("svc");
   ASSERT_TRUE(Started(service));
   std::string reply = Exchange(NameRequest(4, "svc"));
   // Payload layout: name 0..31, run state 32, startup type 36, health 40, fail-stop and reserved
   // 44, a 64-bit value at 48, pid 56, user 60..123, detail length 124, detail at 128, then 8
   // reserved bytes.
   const size_t p = 16; // the payload's offsets follow the header
   size_t healthLength = service.GetHealthDetail().size();
   ASSERT_EQ(healthLength + 152, reply.size());
   EXPECT_EQ(15u, U32At(reply, 8));
   // The header length counts the payload only: 128 fixed bytes + detail + 8 reserved bytes.
   EXPECT_EQ(healthLength + 136, U32At(reply, 12));
   EXPECT_EQ("svc", FieldAt(reply, p + 0, 32));
   EXPECT_EQ(2u, U32At(reply, p + 32)) << "STARTED";
   EXPECT_EQ(1u, U32At(reply, p + 36)) << "AUTOMATIC";
   EXPECT_EQ(static_cast<uint32_t>(service.GetHealth()), U32At(reply, p + 40));
   EXPECT_EQ(0u, U32At(reply, p + 44)) << "fail-stop and reserved";
   // For a service that has only just started, this 64-bit field stays below 60000.
   EXPECT_LT(U64At(reply, p + 48), 60000u);
   EXPECT_EQ(static_cast<uint32_t>(service.GetMainProcess().GetPid()), U32At(reply, p + 56));
   EXPECT_GT(service.GetMainProcess().GetPid(), 0);
   EXPECT_EQ("root", FieldAt(reply, p + 60, 64));
   EXPECT_EQ(healthLength, U32At(reply, p + 124));
   EXPECT_EQ(service.GetHealthDetail(), reply.substr(p + 128, healthLength));
   EXPECT_EQ(0u, U64At(reply, p + 128 + healthLength)) << "reserved";
}

TEST_F(ServerTest, StatusOfAStoppedServiceHasNoPidAndNamesItsUser)
{
   Make("svc", "\"RunAsUser\":\"nobody\",\"StartupType\":\"MANUAL\"");
   std::string reply = Exchange(NameRequest(4, "svc"));
   ASSERT_EQ(152u, reply.size());
   EXPECT_EQ(3u, U32At(reply, 16 + 32)) << "STOPPED";
   EXPECT_EQ(0u, U32At(reply, 16 + 36)) << "MANUAL";
   EXPECT_EQ(0u, U32At(reply, 16 + 56)) << "no pid";
   EXPECT_EQ("nobody", FieldAt(reply, 16 + 60, 64));
}

TEST_F(ServerTest, DependenciesComeInTheirConfiguredOrder)
{
   // The reply lists "b" before "a": dependencies keep the order written in DependsOn.
   Make("svc", "\"DependsOn\":[\"b\",\"a\"]");
   std::string reply = Exchange(NameRequest(6, "svc"));
   ASSERT_EQ(2 * 32 + 24u, reply.size());
   EXPECT_EQ(2u, U32At(reply, 16));
   EXPECT_EQ("b", FieldAt(reply, 20, 32));
   EXPECT_EQ("a", FieldAt(reply, 52, 32));
}

TEST_F(ServerTest, StartupTypeAndRunAsUserAnswerWithTheServicesOwnCode)
{
   Service &service = Make("svc");
   EXPECT_EQ(SuccessBytes(),
             Exchange(PevoHeaderBytes(5, 36) + LittleEndian(2, 4) + Field("svc", 32)));
   EXPECT_EQ(StartupType::DISABLED, service.GetStartupType());
   EXPECT_EQ(ErrorBytes(6),
             Exchange(PevoHeaderBytes(5, 36) + LittleEndian(7, 4) + Field("svc", 32)));

   EXPECT_EQ(SuccessBytes(),
             Exchange(PevoHeaderBytes(12, 96) + Field("svc", 32) + Field("nobody", 64)));
   EXPECT_EQ("nobody", service.GetRunAsUser());
   // An unknown user is refused with error 6 and leaves the run-as user unchanged.
   EXPECT_EQ(ErrorBytes(6),
             Exchange(PevoHeaderBytes(12, 96) + Field("svc", 32) + Field("no-such-user-q", 64)));
   EXPECT_EQ("nobody", service.GetRunAsUser());
}

TEST_F(ServerTest, RecoveryProfileTwoIsRefusedAndOneSelectsFailover)
{
   PevoConfig &config = *PevoConfig::Get();
   LogCapture log;
   EXPECT_EQ(ErrorBytes(6), Exchange(PevoHeaderBytes(11, 4) + LittleEndian(2, 4)));
   EXPECT_EQ(RecoveryActionProfile::DEFAULT, config.GetRecoveryActionProfile());

   EXPECT_EQ(SuccessBytes(), Exchange(PevoHeaderBytes(11, 4) + LittleEndian(1, 4)));
   EXPECT_EQ(RecoveryActionProfile::FAILOVER, config.GetRecoveryActionProfile());
   EXPECT_TRUE(log.Contains("Set recovery action profile to FAILOVER.\n"));

   EXPECT_EQ(SuccessBytes(), Exchange(PevoHeaderBytes(11, 4) + LittleEndian(0, 4)));
   EXPECT_EQ(RecoveryActionProfile::DEFAULT, config.GetRecoveryActionProfile());
   EXPECT_TRUE(log.Contains("Set recovery action profile to DEFAULT.\n"));
}

TEST_F(ServerTest, ControlActionsRunInOrderAndAnswerWithTheirCombinedResult)
{
   struct Case {
      std::string flags; // refresh, reset, reload, save
      bool resetSucceeds;
      std::vector<std::string> calls;
      std::string reply;
      std::string log;
   };
   // Any nonzero flag byte counts as set: "\0\2\3\4" sets reset, reload and save. Those three
   // always run in the order reload, reset, save. A failed reset makes the whole reply error 4
   // even though reload and save still ran.
   const std::vector<Case> cases = {
       {std::string(4, '\0'), true, {}, SuccessBytes(), "Succeeded"},
       {std::string("\0\1\0\0", 4), true, {"reset"}, SuccessBytes(), "Succeeded"},
       {std::string("\0\0\1\0", 4), true, {"reload"}, SuccessBytes(), "Succeeded"},
       {std::string("\0\0\0\1", 4), true, {"save"}, SuccessBytes(), "Succeeded"},
       {std::string("\0\2\3\4", 4), false, {"reload", "reset", "save"}, ErrorBytes(4), "Failed"},
   };
   for (const Case &c : cases) {
      targets.calls.clear();
      targets.resetSucceeds = c.resetSucceeds;
      LogCapture log;
      EXPECT_EQ(c.reply, Exchange(PevoHeaderBytes(13, 4) + c.flags));
      EXPECT_EQ(c.calls, targets.calls);
      EXPECT_TRUE(log.Contains(c.log + " in performing control action on all services\n"));
   }
   // Refresh is never set in these cases, so no batch starts.
   EXPECT_TRUE(targets.batches.empty());
}

TEST_F(ServerTest, RefreshRunsOnlyTheHealthBatchAndAnswersWhenItEnds)
{
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(path));
   // All four flags are set; refresh takes precedence, so none of the other actions run.
   ASSERT_TRUE(client.Send(PevoHeaderBytes(13, 4) + std::string("\1\1\1\1", 4)));
   ASSERT_TRUE(Daemon::RunUntil([&] { return !targets.batches.empty(); }));
   const FakeTargets::Batch &batch = targets.batches[0];
   EXPECT_EQ("API_HEALTH", batch.op);
   EXPECT_EQ("ALL", batch.profile);
   EXPECT_TRUE(batch.ignoreFail);
   // A refresh batch always runs in parallel, ignores failures and covers the ALL profile,
   // whatever the config says.
   EXPECT_TRUE(batch.parallel) << "whatever ParallelServiceOperation says";
   EXPECT_TRUE(targets.calls.empty());
   // No reply is sent while the batch is still running.
   EXPECT_TRUE(SilentFor(client, 0.3));
   // Code 2 with failed names becomes an error reply whose message is those names.
   targets.Finish(0, 2, "a, b");
   ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
   EXPECT_EQ(ErrorBytes(2, "a, b"), client.Received());
}

TEST_F(ServerTest, BatchesAnswerWhenTheyEndWithTheFailedServices)
{
   struct Case {
      uint32_t type;
      uint8_t ignoreByte;
      std::string op;
      bool ignoreFail;
      uint32_t code;
      std::string failed;
      std::string reply;
   };
   // Only an ignore byte of exactly 1 gives ignoreFail; 0 and 2 both give false. By contrast, any
   // nonzero byte counts for the control flags.
   const std::vector<Case> cases = {
       {7, 1, "START", true, 2, "a, b", ErrorBytes(2, "a, b")},
       {8, 2, "STOP", false, 0, "", SuccessBytes()},
       {7, 0, "START", false, 10, "", ErrorBytes(10)},
   };
   for (const Case &c : cases) {
      targets.batches.clear();
      RawPevoClient client;
      ASSERT_TRUE(client.Connect(path));
      ASSERT_TRUE(client.Send(PevoHeaderBytes(c.type, 33) + Field("PROFILE", 32) +
                              std::string(1, static_cast<char>(c.ignoreByte))));
      ASSERT_TRUE(Daemon::RunUntil([&] { return !targets.batches.empty(); }));
      EXPECT_EQ(c.op, targets.batches[0].op);
      EXPECT_EQ("PROFILE", targets.batches[0].profile);
      EXPECT_EQ(c.ignoreFail, targets.batches[0].ignoreFail);
      EXPECT_FALSE(targets.batches[0].parallel) << "ParallelServiceOperation is false here";
      EXPECT_TRUE(SilentFor(client, 0.2));
      targets.Finish(0, c.code, c.failed);
      ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
      EXPECT_EQ(c.reply, client.Received());
   }
   // The batch reply for "a, b" is 32 bytes, as the sandbox test expects of the real daemon.
   EXPECT_EQ(32u, ErrorBytes(2, "a, b").size());
}

// ---- Service operations ----

TEST_F(ServerTest, AStartIsAnsweredOnlyOnceTheServiceHasStarted)
{
   Service &service = Make("svc");
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(path));
   ASSERT_TRUE(client.Send(NameRequest(0, "svc")));
   ServiceRunState stateAtReply = ServiceRunState::STOPPED;
   // The run state is sampled the moment the first reply bytes arrive, so a reply sent before the
   // start ended would record STARTING.
   ASSERT_TRUE(Daemon::RunUntil([&] {
      client.Pump();
      if (client.Received().empty()) {
         return false;
      }
      stateAtReply = service.GetRunState();
      return true;
   }));
   EXPECT_EQ(ServiceRunState::STARTED, stateAtReply);
   ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
   EXPECT_EQ(SuccessBytes(), client.Received());
}

TEST_F(ServerTest, RestartAndStopAnswerWhenTheyAreDone)
{
   Service &service = Make("svc");
   ASSERT_TRUE(Started(service));
   pid_t first = service.GetMainProcess().GetPid();
   // A restart answers only once the service runs again, under a new main pid.
   EXPECT_EQ(SuccessBytes(), Exchange(NameRequest(2, "svc")));
   EXPECT_EQ(ServiceRunState::STARTED, service.GetRunState());
   EXPECT_NE(first, service.GetMainProcess().GetPid());
   EXPECT_EQ(SuccessBytes(), Exchange(NameRequest(1, "svc")));
   EXPECT_EQ(ServiceRunState::STOPPED, service.GetRunState());
}

TEST_F(ServerTest, LiveCoreRepliesCarryThePathOrTheCode)
{
   Make("svc");
   hooks.liveCoreCode = 0;
   hooks.liveCorePath = "/var/core/live.svc.42";
   std::string reply = Exchange(NameRequest(14, "svc"));
   size_t length = hooks.liveCorePath.size();
   // On success the payload is a 4-byte path length, the path, and 4 reserved bytes, so the reply
   // is the path length plus 24 bytes.
   ASSERT_EQ(length + 24, reply.size());
   EXPECT_EQ(15u, U32At(reply, 8));
   EXPECT_EQ(length + 8, U32At(reply, 12));
   EXPECT_EQ(length, U32At(reply, 16));
   EXPECT_EQ(hooks.liveCorePath, reply.substr(20, length));
   EXPECT_EQ(0u, U32At(reply, 20 + length));

   hooks.liveCoreCode = 7;
   EXPECT_EQ(ErrorBytes(7), Exchange(NameRequest(14, "svc")));
   // The hook is called once per request, whether the reply carries the path or an error.
   EXPECT_EQ(2, hooks.Count("live-core svc"));
}

TEST_F(ServerTest, CoreDumpNoticeFromRootReachesTheService)
{
   if (getuid() != 0) {
      GTEST_SKIP() << "the notice is accepted from root only";
   }
   Service &service = Make("svc");
   ASSERT_TRUE(Started(service));
   // The pid of the service's main process, followed by 4 zero bytes.
   std::string notice = PevoHeaderBytes(10, 8) +
                        LittleEndian(service.GetMainProcess().GetPid(), 4) + LittleEndian(0, 4);
   EXPECT_EQ(SuccessBytes(), Exchange(notice));
   EXPECT_EQ(1, hooks.Count("core-dump svc"));
   // A pid the daemon does not run is answered the same way.
   EXPECT_EQ(SuccessBytes(), Exchange(PevoHeaderBytes(10, 8) + LittleEndian(1, 8)));
}

TEST_F(ServerTest, CoreDumpNoticeFromAnyoneButRootIsRefused)
{
   struct passwd *nobody = getpwnam("nobody");
   if (getuid() != 0 || nobody == nullptr) {
      GTEST_SKIP() << "needs root to run a client as nobody";
   }
   Service &service = Make("svc");
   ASSERT_TRUE(Started(service));
   std::string notice = PevoHeaderBytes(10, 8) +
                        LittleEndian(service.GetMainProcess().GetPid(), 4) + LittleEndian(0, 4);
   // nobody reaches the socket as a member of its group, as an operator would.
   ASSERT_EQ(0, chmod(dir.path().c_str(), 0711));
   gid_t group;
   // The child takes the socket's group, and the group bits of the 0775 socket let it connect.
   ASSERT_TRUE(Platform::GetSocketGroup(group));
   uid_t uid = nobody->pw_uid;
   int result[2];
   ASSERT_EQ(0, pipe(result));
   LogCapture log;
   pid_t child = fork();
   if (child == 0) {
      close(result[0]);
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(uid) != 0) {
         _exit(2);
      }
      RawPevoClient client;
      if (!client.Connect(path) || !client.Send(notice) ||
          !client.WaitForClose(std::chrono::seconds(20))) {
         _exit(3);
      }
      const std::string &bytes = client.Received();
      _exit(write(result[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0
                                                                                               : 4);
   }
   ASSERT_GT(child, 0);
   close(result[1]);
   // The harness's reaper collects the child; the end of its pipe says it is done.
   fcntl(result[0], F_SETFL, O_NONBLOCK);
   std::string reply;
   bool ended = Daemon::RunUntil([&] {
      char buffer[256];
      ssize_t n = read(result[0], buffer, sizeof buffer);
      if (n > 0) {
         reply.append(buffer, static_cast<size_t>(n));
      }
      // A read of 0 is end-of-file: the child has written what it had and exited.
      return n == 0;
   });
   close(result[0]);
   ASSERT_TRUE(ended);
   EXPECT_EQ(ErrorBytes(8), reply);
   EXPECT_EQ(0, hooks.Count("core-dump svc"));
   // The credentials are logged before the refusal, so the notice was dispatched and then refused
   // by uid.
   EXPECT_TRUE(log.Contains("Client info Uid=" + std::to_string(uid) + ","));
   EXPECT_TRUE(log.Contains("Core dump notice from uid " + std::to_string(uid) +
                            " refused: only root may send it.\n"));
}

// ---- Time-outs and peers that leave ----

TEST_F(ServerTest, APeerThatStopsSendingIsDroppedAfterTheTimeoutWithoutAReply)
{
   struct Case {
      std::string sent;
      int state;
   };
   // The cases send nothing, 8 of the 16 header bytes, or a whole header plus 11 of the 32 name
   // bytes. The timer logs state 1 while the header is incomplete and state 2 once it is waiting
   // for the payload.
   const std::vector<Case> cases = {
       {"", 1},
       {PevoHeaderBytes(0, 32).substr(0, 8), 1},
       {PevoHeaderBytes(0, 32) + "half a name", 2},
   };
   for (const Case &c : cases) {
      LogCapture log;
      RawPevoClient client;
      ASSERT_TRUE(client.Connect(path));
      ASSERT_TRUE(c.sent.empty() || client.Send(c.sent));
      uint64_t begin = Hostinfo_MonotonicTimeNs();
      ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
      // The monotonic clock is in nanoseconds; dividing by 1e9 gives seconds.
      double waited = (Hostinfo_MonotonicTimeNs() - begin) / 1e9;
      EXPECT_GE(waited, 0.9) << "SocketIOTimeout is 1 s";
      EXPECT_EQ("", client.Received());
      EXPECT_TRUE(log.Contains("Timer Callback fired in state " + std::to_string(c.state) + "\n"))
          << log.Text();
      // A timed-out request is freed, not left behind.
      EXPECT_TRUE(Daemon::RunUntil([] { return PevoServer::GetRequestCount() == 0; }));
   }
   EXPECT_TRUE(targets.asked.empty());
}

TEST_F(ServerTest, APeerThatLeavesWhileReceivingIsCleanedUp)
{
   for (const std::string &sent : {std::string(), PevoHeaderBytes(4, 32) + "part"}) {
      LogCapture log;
      {
         RawPevoClient client;
         ASSERT_TRUE(client.Connect(path));
         ASSERT_TRUE(sent.empty() || client.Send(sent));
         // The server must have accepted the connection and counted the request before the peer
         // leaves.
         ASSERT_TRUE(Daemon::RunUntil([] { return PevoServer::GetRequestCount() == 1; }));
      }
      EXPECT_TRUE(Daemon::RunUntil([] { return PevoServer::GetRequestCount() == 0; }, 5));
      EXPECT_TRUE(log.Contains("Error Callback fired with error "));
   }
}

TEST_F(ServerTest, APeerThatLeavesDuringAStartIsCleanedUpWhenTheStartEnds)
{
   Service &service = Make("svc");
   LogCapture log;
   {
      RawPevoClient client;
      ASSERT_TRUE(client.Connect(path));
      ASSERT_TRUE(client.Send(NameRequest(0, "svc")));
      // The peer leaves while the start is under way.
      ASSERT_TRUE(
          Daemon::RunUntil([&] { return service.GetRunState() == ServiceRunState::STARTING; }));
   }
   ASSERT_TRUE(Daemon::RunUntil([&] { return service.GetRunState() == ServiceRunState::STARTED; }));
   EXPECT_TRUE(Daemon::RunUntil([] { return PevoServer::GetRequestCount() == 0; }));
   // The request is freed only after the start ends, and the peer's departure does not stop the
   // start.
   EXPECT_EQ(ServiceRunState::STARTED, service.GetRunState()) << "the start is not cancelled";
}

TEST_F(ServerTest, AnErrorWhileProcessingLeavesTheRequestToItsOperation)
{
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(path));
   ASSERT_TRUE(client.Send(PevoHeaderBytes(7, 33) + Field("ALL", 32) + std::string(1, '\0')));
   ASSERT_TRUE(Daemon::RunUntil([&] { return !targets.batches.empty(); }));
   LogCapture log;
   // The batch holds the request; the connection fails under it.
   PevoRequest::OnError(ASOCKERR_REMOTE_DISCONNECT, nullptr, targets.batches[0].clientData);
   Daemon::RunFor(0.2);
   // The request outlives the error because the batch still refers to it.
   EXPECT_EQ(1u, PevoServer::GetRequestCount()) << "freed under the batch";
   targets.Finish(0, 0, "");
   EXPECT_TRUE(Daemon::RunUntil([] { return PevoServer::GetRequestCount() == 0; }));
   // Once the batch ends, the reply cannot be sent, and the request is then cleaned up.
   EXPECT_TRUE(log.Contains("Failed to send reply for the request. Cleaning up...\n"));
   ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
   EXPECT_EQ("", client.Received());
}

TEST_F(ServerTest, ASecondAnswerForTheSameRequestIsIgnored)
{
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(path));
   ASSERT_TRUE(client.Send(PevoHeaderBytes(8, 33) + Field("ALL", 32) + std::string(1, '\0')));
   ASSERT_TRUE(Daemon::RunUntil([&] { return !targets.batches.empty(); }));
   targets.Finish(0, 0, "");
   // The second answer for the same request is dropped, so the client sees only the first.
   targets.Finish(0, 3, "x");
   ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
   EXPECT_EQ(SuccessBytes(), client.Received());
}

TEST_F(ServerTest, ManyConnectionsAreServedAtOnce)
{
   std::vector<std::unique_ptr<RawPevoClient>> clients;
   for (size_t i = 0; i < 20; i++) {
      clients.emplace_back(new RawPevoClient);
      ASSERT_TRUE(clients.back()->Connect(path));
      ASSERT_TRUE(
          clients.back()->Send(PevoHeaderBytes(8, 33) + Field("P", 32) + std::string(1, '\0')));
      // The listen backlog is short: accept before the next connect would have to wait.
      ASSERT_TRUE(Daemon::RunUntil([&] { return targets.batches.size() == i + 1; }));
   }
   // All 20 requests are held at the same time, each waiting on its own batch.
   EXPECT_EQ(clients.size(), PevoServer::GetRequestCount());
   // The batches are finished in reverse order, from 19 down to 0. Each reply still has to reach
   // its own client.
   for (size_t i = clients.size(); i-- > 0;) {
      targets.Finish(i, 0, "");
   }
   for (auto &client : clients) {
      ASSERT_TRUE(Daemon::RunUntil([&] { return client->Pump(); }));
      EXPECT_EQ(SuccessBytes(), client->Received());
   }
}

// ---- The socket file ----

TEST_F(ServerTest, SocketBelongsToItsOwnerAndGroupWithModeRwxrwxrx)
{
   struct stat info;
   ASSERT_EQ(0, lstat(path.c_str(), &info));
   EXPECT_TRUE(S_ISSOCK(info.st_mode));
   // 0775: read, write and execute for owner and group, read and execute for others.
   EXPECT_EQ(0775u, info.st_mode & 07777);
   gid_t group;
   ASSERT_TRUE(Platform::GetSocketGroup(group));
   EXPECT_EQ(group, info.st_gid);
   EXPECT_EQ(Platform::GetSocketOwner(), info.st_uid);
   if (getuid() == 0) {
      EXPECT_EQ(0u, info.st_uid) << "owned by root";
   }
}

TEST_F(ServerTest, CreatingAgainKeepsTheOneListener)
{
   LogCapture log;
   // A second Create returns true and keeps the listener that is already running.
   EXPECT_TRUE(PevoServer::Create(path));
   EXPECT_TRUE(log.Contains("Server instance already exists, returning existing instance\n"));
   EXPECT_EQ(EmptyListBytes(), Exchange(PevoHeaderBytes(3, 0)));
}

TEST_F(ServerTest, AStaleSocketIsReplaced)
{
   // Close does not remove the socket file, which leaves a stale socket at the path.
   ASSERT_TRUE(PevoServer::Close());
   struct stat info;
   ASSERT_EQ(0, lstat(path.c_str(), &info)) << "the socket file stays behind";
   ASSERT_TRUE(S_ISSOCK(info.st_mode));
   ASSERT_TRUE(PevoServer::Create(path));
   EXPECT_EQ(EmptyListBytes(), Exchange(PevoHeaderBytes(3, 0)));
}

TEST_F(ServerTest, ARegularFileAtThePathIsLeftAloneAndCreateFails)
{
   ASSERT_TRUE(PevoServer::Close());
   // The socket file is removed first so that the regular file takes its place.
   ASSERT_EQ(0, unlink(path.c_str()));
   ASSERT_TRUE(WriteFile(path, "not a socket"));
   LogCapture log;
   EXPECT_FALSE(PevoServer::Create(path));
   EXPECT_EQ("not a socket", ReadFile(path));
   EXPECT_TRUE(log.Contains(path + " exists and is not a socket; leaving it alone.\n"));
}

TEST_F(ServerTest, ALiveServerKeepsItsSocketAndCreateFails)
{
   ASSERT_TRUE(PevoServer::Close());
   ASSERT_EQ(0, unlink(path.c_str()));
   int other = socket(AF_UNIX, SOCK_STREAM, 0);
   struct sockaddr_un address = {};
   address.sun_family = AF_UNIX;
   strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
   // Another listener now owns the path, standing in for a live server.
   ASSERT_EQ(0, bind(other, reinterpret_cast<struct sockaddr *>(&address), sizeof address));
   ASSERT_EQ(0, listen(other, 5));
   struct stat before;
   ASSERT_EQ(0, lstat(path.c_str(), &before));
   LogCapture log;
   EXPECT_FALSE(PevoServer::Create(path));
   EXPECT_TRUE(log.Contains("Another Pevo server is listening on " + path +
                            "; leaving its socket alone.\n"));
   struct stat after;
   ASSERT_EQ(0, lstat(path.c_str(), &after));
   // The same inode means the file was neither removed nor recreated.
   EXPECT_EQ(before.st_ino, after.st_ino);
   RawPevoClient client;
   EXPECT_TRUE(client.Connect(path)) << "the other server still answers";
   // The other listener is closed at the end of the test; TearDown's own Close has nothing left to
   // close.
   close(other);
}

TEST_F(ServerTest, ClosingStopsAcceptingButRequestsInFlightFinish)
{
   RawPevoClient client;
   ASSERT_TRUE(client.Connect(path));
   ASSERT_TRUE(client.Send(PevoHeaderBytes(7, 33) + Field("ALL", 32) + std::string(1, '\1')));
   ASSERT_TRUE(Daemon::RunUntil([&] { return !targets.batches.empty(); }));
   EXPECT_TRUE(PevoServer::Close());
   // A second Close also returns true.
   EXPECT_TRUE(PevoServer::Close()) << "already closed";
   RawPevoClient late;
   // No new connections are accepted after Close, yet the request already held by its batch is
   // still answered once the batch ends.
   EXPECT_FALSE(late.Connect(path));
   targets.Finish(0, 0, "");
   ASSERT_TRUE(Daemon::RunUntil([&] { return client.Pump(); }));
   EXPECT_EQ(SuccessBytes(), client.Received());
}

} // namespace
