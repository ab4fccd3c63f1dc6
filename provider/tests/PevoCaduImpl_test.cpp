// The service API implementation against a scripted daemon (what each call
// sends, how every reply becomes a result or a standard error) and, on the
// main road, against the real sandboxed daemon.
#include "PevoCaduImpl.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DaemonClientSocket.h"
#include "FakePevoServer.h"
#include "JsonQuote.h"
#include "PevoProtocol.h"
#include "SandboxDaemon.h"
#include "log/tests/LogCapture.h"
#include "provider/tests/ProviderTesting.h"
#include "std/Errors.h"

namespace Com::Korvel::Appliance::Pevo::ServiceSvc
{
namespace
{

using ::Cadu::Provider::Testing::IdsOf;
using ::Cadu::Provider::Testing::MessagesOf;
using PevoTest::FakePevoServer;
using PevoTest::ScopedFakeDaemon;
using ErrorPtr = std::shared_ptr<const Data::ErrorValue>;
namespace Errors = ::Com::Korvel::Cadu::Std::Errors;

// This is how long Call::Wait waits for a delivery before it records a failure. The sandbox tests
// run real daemon exchanges within this limit.
constexpr auto patience = std::chrono::seconds(60);

// Bytes are turned into strings so that sent and expected requests compare with EXPECT_EQ and
// print readably.
std::string Bytes(const std::vector<uint8_t> &bytes)
{
   return std::string(bytes.begin(), bytes.end());
}

// This gives the encoded bytes a request builder produces, for comparison with what the scripted
// daemon recorded.
std::string Sent(const std::unique_ptr<PevoCliRequest> &request)
{
   return Bytes(request->Request());
}

std::string Success()
{
   return Bytes(PevoEncodeSuccessReply());
}

// The error reply carries one daemon status code; StatusCases gives the meaning of codes 1 to 11.
std::string ErrorReply(uint32_t code)
{
   PevoErrorReply reply;
   reply.code = code;
   return Bytes(PevoEncodeErrorReply(reply));
}

std::string NameList(const std::vector<std::string> &names)
{
   PevoNameListReply reply;
   reply.names = names;
   return Bytes(PevoEncodeNameListReply(reply));
}

// With the defaults, startupType 0 reads back as MANUAL and health 1 as HEALTHY; an empty
// healthData yields no health messages.
PevoServiceStatus Status(const std::string &name, uint32_t runState, uint32_t startupType = 0,
                         uint32_t health = 1, const std::string &healthData = "")
{
   PevoServiceStatus status;
   status.name = name;
   status.runState = runState;
   status.startupType = startupType;
   status.healthState = health;
   status.healthData = healthData;
   return status;
}

std::string StatusReply(const PevoServiceStatus &status)
{
   return Bytes(PevoEncodeServiceStatusReply(status));
}

// What one call delivered.
template <class T> struct Outcome {
   // delivered stays false only in the default Outcome that Wait returns when it times out.
   bool delivered = false;
   boost::optional<T> value;
   ErrorPtr error;
};

// Hands out a result of the operation's type and waits for its one delivery.
template <class Result, class T> struct Call {
   // The promise is shared so that the callback moved into the Result keeps it alive whatever the
   // lifetimes of this Call and the Result.
   std::shared_ptr<std::promise<Outcome<T>>> done = std::make_shared<std::promise<Outcome<T>>>();
   std::future<Outcome<T>> future = done->get_future();

   Result Make()
   {
      // Only the full-form callback is set. Its native error and progress arguments are ignored;
      // only the value and the error are kept.
      typename Result::ResultCb callbacks;
      callbacks.fullForm = [done = done](const boost::optional<T> &value, const ErrorPtr &error,
                                         const boost::optional<Data::NativeError> &,
                                         const ::Cadu::Progress &) {
         done->set_value(Outcome<T>{true, value, error});
      };
      return Result(std::move(callbacks));
   }
   Outcome<T> Wait()
   {
      // After waiting the full patience without a delivery, Wait records a failure and returns a
      // default Outcome whose delivered is false.
      if (future.wait_for(patience) != std::future_status::ready) {
         ADD_FAILURE() << "the call was never completed";
         return {};
      }
      return future.get();
   }
};

using VoidCall = Call<VoidResult, ::Cadu::Void>;
using InfoCall = Call<InfoResult, std::shared_ptr<const Info>>;
using MapCall = Call<InfoMapResult, Info::Map>;

std::shared_ptr<const UpdateSpec> Spec(boost::optional<StartupType> startupType)
{
   auto spec = UpdateSpec::Create();
   spec->startup_type = startupType;
   return spec;
}

// The void operations by name, so that tables can name them.
Outcome<::Cadu::Void> RunVoid(PevoCaduImpl &impl, const std::string &operation,
                              const std::string &service)
{
   // Any name other than start, stop or restart runs Update with a DISABLED startup type, which
   // VoidOperations expects to be sent as 2.
   VoidCall call;
   if (operation == "start") {
      impl.Start(service, nullptr, call.Make());
   } else if (operation == "stop") {
      impl.Stop(service, nullptr, call.Make());
   } else if (operation == "restart") {
      impl.Restart(service, nullptr, call.Make());
   } else {
      impl.Update(service, Spec(StartupType(StartupType::DISABLED)), nullptr, call.Make());
   }
   return call.Wait();
}

Outcome<std::shared_ptr<const Info>> RunGet(PevoCaduImpl &impl, const std::string &service)
{
   InfoCall call;
   impl.Get(service, nullptr, call.Make());
   return call.Wait();
}

Outcome<Info::Map> RunList(PevoCaduImpl &impl)
{
   MapCall call;
   impl.ListDetails(nullptr, call.Make());
   return call.Wait();
}

// The type and service name of a request as the daemon receives it.
uint32_t TypeOf(const std::string &request)
{
   // The request type is the little-endian 32-bit value in bytes 8 to 11; for example, bytes 03 00
   // 00 00 give 3. Anything shorter than 12 bytes gives ~0u, which matches no request type. The
   // top byte is widened to uint32_t before the shift by 24 so the shift is done unsigned.
   return request.size() < 12
              ? ~0u
              : static_cast<uint8_t>(request[8]) | static_cast<uint8_t>(request[9]) << 8 |
                    static_cast<uint8_t>(request[10]) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(request[11])) << 24;
}

std::string NameOf(const std::string &request)
{
   // The service name is a NUL-padded 32-byte field at offset 16. It is cut at the first NUL; a
   // field with no NUL keeps all 32 bytes, and a request under 48 bytes gives "".
   std::string field = request.size() >= 48 ? request.substr(16, 32) : "";
   return field.substr(0, field.find('\0'));
}

// The log lines as "<level> <text>", without the time and the program's tag.
std::vector<std::string> Texts(const LogCapture &log)
{
   std::vector<std::string> texts;
   for (const auto &line : log.Lines()) {
      // The level is the word just before the tag, found by searching backwards from the space
      // ahead of the tag. For example, "T info pevoapi Done" becomes "info Done". A line with no
      // tag, or with the tag at its start, is kept whole.
      size_t tag = line.find(" pevoapi ");
      size_t level =
          tag == std::string::npos || tag == 0 ? std::string::npos : line.rfind(' ', tag - 1);
      if (level == std::string::npos) {
         texts.push_back(line);
      } else {
         texts.push_back(line.substr(level + 1, tag - level - 1) +
                         line.substr(tag + std::string(" pevoapi").size()));
      }
   }
   return texts;
}

// This is a substring match against every line, for tests that check one line among others that
// may vary.
bool Logged(const std::vector<std::string> &lines, const std::string &text)
{
   for (const auto &line : lines) {
      if (line.find(text) != std::string::npos) {
         return true;
      }
   }
   return false;
}

struct OperationCase {
   const char *operation;
   std::unique_ptr<PevoCliRequest> expected;
   const char *failureLine;
   const char *successLine;
};

std::vector<OperationCase> VoidOperations()
{
   std::vector<OperationCase> cases;
   // Each row gives the operation name, the request it must send for "svc", and its failure and
   // success log lines in the Texts format.
   cases.push_back({"start", BuildStartRequest("svc"), "error Start service request failed",
                    "info Completed Start service request"});
   cases.push_back({"stop", BuildStopRequest("svc"), "error Stop service request failed",
                    "info Completed Stop service request"});
   cases.push_back({"restart", BuildRestartRequest("svc"), "error Restart service request failed",
                    "info Completed Restart service request"});
   cases.push_back({"update", BuildSetSvcStateRequest("svc", 2), "error Update request failed",
                    "info Completed Update request"});
   return cases;
}

TEST(PevoCaduImpl, EachVoidOperationSendsItsRequestAndSucceedsOnASuccessReply)
{
   PevoCaduImpl impl;
   for (const auto &c : VoidOperations()) {
      SCOPED_TRACE(c.operation);
      ScopedFakeDaemon daemon(FakePevoServer::Reply(Success()));
      LogCapture log;
      auto outcome = RunVoid(impl, c.operation, "svc");
      EXPECT_TRUE(outcome.delivered);
      EXPECT_TRUE(outcome.value);
      EXPECT_FALSE(outcome.error);
      EXPECT_EQ(std::vector<std::string>{Sent(c.expected)}, daemon.server.Requests());
      EXPECT_EQ(std::vector<std::string>{c.successLine}, Texts(log));
   }
}

struct StatusCase {
   uint32_t code;
   std::string error; // canonical name of the standard error
   std::string id;
   std::string text;
};

std::vector<StatusCase> StatusCases()
{
   // A daemon code with no more specific standard error maps to the generic Error.
   const std::string error = Errors::Error::GetCanonicalName();
   const std::string prefix = "com.korvel.appliance.pevo.";
   // Each row is a daemon code, the standard error it becomes, and the one message's id and
   // default text. Code 6, invalid input, becomes NotFound.
   return {
       {1, Errors::TimedOut::GetCanonicalName(), prefix + "timedout", "Operation timed out"},
       {2, error, prefix + "svc_crashed", "Service crashed while starting"},
       {3, error, prefix + "op_interrupt", "Operation interrupted"},
       {4, error, prefix + "system_error", "A system error occurred. Check logs for details"},
       {5, Errors::NotAllowedInCurrentState::GetCanonicalName(), prefix + "invalid_state",
        "Operation not allowed in current service state"},
       {6, Errors::NotFound::GetCanonicalName(), prefix + "invalid_input", "Invalid input data"},
       {7, Errors::Unsupported::GetCanonicalName(), prefix + "unsupported", "Unsupported request"},
       {8, error, prefix + "invalid_request", "Invalid request format"},
       {9, Errors::NotAllowedInCurrentState::GetCanonicalName(), prefix + "svc_disabled",
        "Operation not allowed on a disabled service"},
       {10, error, prefix + "unknown_profile", "Unknown services profile name"},
       {11, error, prefix + "no_connection_pevo", "Unable to connect to Pevo"},
   };
}

// The error must carry exactly one message, with the row's id and text and no arguments.
void ExpectOneMessage(const ErrorPtr &error, const StatusCase &c)
{
   ASSERT_TRUE(error);
   EXPECT_EQ(c.error, error->GetName());
   auto messages = MessagesOf(error);
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ(c.id, messages[0].id);
   EXPECT_EQ(c.text, messages[0].defaultMessage);
   EXPECT_TRUE(messages[0].args.empty());
}

TEST(PevoCaduImpl, EveryDaemonStatusCodeBecomesItsStandardErrorForEveryOperation)
{
   PevoCaduImpl impl;
   for (const auto &c : StatusCases()) {
      SCOPED_TRACE(c.code);
      // One scripted daemon per code answers every request with the same error reply, so every
      // call in the row meets it.
      ScopedFakeDaemon daemon(FakePevoServer::Reply(ErrorReply(c.code)));
      for (const auto &operation : VoidOperations()) {
         SCOPED_TRACE(operation.operation);
         LogCapture log;
         auto outcome = RunVoid(impl, operation.operation, "svc");
         EXPECT_FALSE(outcome.value);
         ExpectOneMessage(outcome.error, c);
         EXPECT_EQ(std::vector<std::string>{operation.failureLine}, Texts(log));
      }
      LogCapture log;
      // List fails already on its first request, the service list, because that request gets the
      // same error reply.
      auto got = RunGet(impl, "svc");
      EXPECT_FALSE(got.value);
      ExpectOneMessage(got.error, c);
      auto listed = RunList(impl);
      EXPECT_FALSE(listed.value);
      ExpectOneMessage(listed.error, c);
      EXPECT_EQ((std::vector<std::string>{"error Get request failed",
                                          "error List Details request failed"}),
                Texts(log));
   }
}

TEST(PevoCaduImpl, ABrokenReplyIsASystemError)
{
   // Row 3 is code 4, the system_error row, which every broken reply below must become.
   const StatusCase systemError = StatusCases()[3];
   const std::string cases[] = {
       ErrorReply(0),                                            // a failure that claims success
       ErrorReply(12),                                           // a code with no row
       PevoTest::PevoHeaderBytes(PEVO_REPLY_ERROR, 0),           // no code at all
       PevoTest::PevoHeaderBytes(7, 0),                          // not a reply type
       PevoTest::PevoHeaderBytes(PEVO_REPLY_SUCCESS, 3) + "abc", // a start carries no payload
   };
   PevoCaduImpl impl;
   for (const auto &reply : cases) {
      ScopedFakeDaemon daemon(FakePevoServer::Reply(reply));
      // start expects an empty success, so each malformed, unknown or over-long reply must end as
      // the system error.
      auto outcome = RunVoid(impl, "start", "svc");
      EXPECT_FALSE(outcome.value);
      ExpectOneMessage(outcome.error, systemError);
   }
   // A success reply to get that holds no status.
   ScopedFakeDaemon daemon(FakePevoServer::Reply(Success()));
   auto got = RunGet(impl, "svc");
   EXPECT_FALSE(got.value);
   ExpectOneMessage(got.error, systemError);
}

// A failed exchange says nothing about the daemon's side: Error, no messages.
TEST(PevoCaduImpl, WithoutADaemonEveryOperationFailsWithAnErrorWithoutMessages)
{
   PevoCaduImpl impl;
   // Inside the lambda, an ASSERT returns only from the lambda, so the remaining operations are
   // still checked. The error carries a message list, and that list is empty.
   const auto check = [](const ErrorPtr &error) {
      ASSERT_TRUE(error);
      EXPECT_EQ(Errors::Error::GetCanonicalName(), error->GetName());
      ASSERT_TRUE(error->GetMessages());
      EXPECT_TRUE(error->GetMessages()->empty());
   };
   const std::pair<const char *, FakePevoServer::Responder> daemons[] = {
       {"no daemon", nullptr},
       {"closed without a reply", FakePevoServer::CloseWithoutReply()},
   };
   for (const auto &d : daemons) {
      SCOPED_TRACE(d.first);
      std::unique_ptr<ScopedFakeDaemon> daemon;
      // Removing the socket leaves nothing to connect to in the "no daemon" case, whatever an
      // earlier test left behind.
      unlink(PevoTest::DaemonClientSocketPath().c_str());
      if (d.second) {
         daemon = std::make_unique<ScopedFakeDaemon>(d.second);
      }
      for (const auto &c : VoidOperations()) {
         LogCapture log;
         auto outcome = RunVoid(impl, c.operation, "svc");
         EXPECT_FALSE(outcome.value);
         check(outcome.error);
         // Only presence is checked, since a failed exchange may log more than the operation's
         // failure line.
         EXPECT_TRUE(Logged(Texts(log), c.failureLine));
      }
      check(RunGet(impl, "svc").error);
      check(RunList(impl).error);
   }
}

TEST(PevoCaduImpl, UpdateWithoutAStartupTypeSendsNothingAndSucceedsAtOnce)
{
   unlink(PevoTest::DaemonClientSocketPath().c_str()); // any request would fail
   PevoCaduImpl impl;
   LogCapture log;
   VoidCall call;
   impl.Update("svc", Spec(boost::none), nullptr, call.Make());
   // A wait of zero seconds proves that the result was delivered before Update returned, with no
   // exchange at all.
   ASSERT_EQ(std::future_status::ready, call.future.wait_for(std::chrono::seconds(0)));
   auto outcome = call.future.get();
   EXPECT_TRUE(outcome.value);
   EXPECT_FALSE(outcome.error);
   EXPECT_TRUE(Texts(log).empty());
}

TEST(PevoCaduImpl, UpdateSendsTheStartupTypeNumber)
{
   // A name outside the enum still reaches the daemon, encoded as 3, so the code passes unknown
   // startup types on rather than refusing them.
   const std::pair<StartupType, uint32_t> cases[] = {
       {StartupType(StartupType::MANUAL), 0},
       {StartupType(StartupType::AUTOMATIC), 1},
       {StartupType(StartupType::DISABLED), 2},
       {StartupType::FromString("SOMETIMES"), 3},
   };
   PevoCaduImpl impl;
   for (const auto &c : cases) {
      // Code 8 ends each call quickly as invalid_request; only the bytes sent are under test here.
      ScopedFakeDaemon daemon(FakePevoServer::Reply(ErrorReply(8)));
      VoidCall call;
      impl.Update("svc", Spec(c.first), nullptr, call.Make());
      auto outcome = call.Wait();
      EXPECT_EQ(std::vector<std::string>{Sent(BuildSetSvcStateRequest("svc", c.second))},
                daemon.server.Requests());
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(std::vector<std::string>{"com.korvel.appliance.pevo.invalid_request"},
                IdsOf(outcome.error));
   }
}

TEST(PevoCaduImpl, GetMapsTheStatusAndFillsHealthOnlyWhenStarted)
{
   struct Case {
      PevoServiceStatus status;
      std::string state, startupType;
      const char *health; // null: unset, and no health messages either
   };
   // runState 3 is STOPPED, 0 STARTING, 1 STOPPING and 2 STARTED, with anything else _UNKNOWN.
   // Health is read only in state 2: 0 DEGRADED, 1 HEALTHY, 2 HEALTHY_WITH_WARNINGS, and any other
   // value _UNKNOWN.
   const Case cases[] = {
       {Status("cron", 3, 0), "STOPPED", "MANUAL", nullptr},
       {Status("cron", 0, 1), "STARTING", "AUTOMATIC", nullptr},
       {Status("cron", 1, 2), "STOPPING", "DISABLED", nullptr},
       {Status("cron", 9, 7), "_UNKNOWN", "_UNKNOWN", nullptr},
       {Status("cron", 2, 1, 0), "STARTED", "AUTOMATIC", "DEGRADED"},
       {Status("cron", 2, 1, 1), "STARTED", "AUTOMATIC", "HEALTHY"},
       {Status("cron", 2, 1, 2), "STARTED", "AUTOMATIC", "HEALTHY_WITH_WARNINGS"},
       {Status("cron", 2, 1, 3), "STARTED", "AUTOMATIC", "_UNKNOWN"},
       {Status("cron", 2, 1, 4), "STARTED", "AUTOMATIC", "_UNKNOWN"},
       {Status("cron", 2, 1, 77), "STARTED", "AUTOMATIC", "_UNKNOWN"},
   };
   PevoCaduImpl impl;
   for (const auto &c : cases) {
      SCOPED_TRACE(c.state + " " + (c.health ? c.health : "-"));
      ScopedFakeDaemon daemon(FakePevoServer::Reply(StatusReply(c.status)));
      LogCapture log;
      auto outcome = RunGet(impl, "cron");
      EXPECT_EQ(std::vector<std::string>{Sent(BuildGetStateRequest("cron"))},
                daemon.server.Requests());
      EXPECT_FALSE(outcome.error);
      ASSERT_TRUE(outcome.value && *outcome.value);
      const Info &info = **outcome.value;
      // Both keys are built from the service name that was asked for.
      EXPECT_EQ("zul.cron.ServiceName", info.name_key);
      EXPECT_EQ("zul.cron.ServiceDescription", info.description_key);
      EXPECT_EQ(c.state, State::ToString(info.state));
      EXPECT_EQ(c.startupType, StartupType::ToString(info.startup_type));
      if (c.health) {
         ASSERT_TRUE(info.health);
         EXPECT_EQ(c.health, HealthState::ToString(*info.health));
         ASSERT_TRUE(info.health_messages);
         // Empty health data gives a present but empty message list, not an unset one.
         EXPECT_TRUE(info.health_messages->empty());
      } else {
         EXPECT_FALSE(info.health);
         EXPECT_FALSE(info.health_messages);
      }
      EXPECT_EQ(std::vector<std::string>{"info Completed Get request for the service cron"},
                Texts(log));
   }
}

TEST(PevoCaduImpl, TheLoggedServiceNameCannotForgeLines)
{
   PevoCaduImpl impl;
   // The reply's name "a\nb", not the requested "a", is what gets logged, and its newline is
   // written as \x0a so it cannot begin a new log line.
   ScopedFakeDaemon daemon(FakePevoServer::Reply(StatusReply(Status("a\nb", 3))));
   LogCapture log;
   EXPECT_TRUE(RunGet(impl, "a").value);
   EXPECT_EQ(std::vector<std::string>{"info Completed Get request for the service a\\x0ab"},
             Texts(log));
}

struct HealthCase {
   const char *name;
   std::string data;
   std::vector<std::vector<std::string>> messages; // id, default message, args...
   std::vector<std::string> logged;
};

TEST(PevoCaduImpl, HealthDataBecomesHealthMessagesAndBadPartsAreSkipped)
{
   const std::string skipped = "warn Non String entry in localizable args. Skipping.";
   // A message is kept only if it is an object with a string id, a string default_message and an
   // array args of strings. A non-string argument drops the whole message. Warnings follow the
   // order of the skipped elements. With a repeated name, the first member wins, both inside a
   // message and at the top level, where the later localizable_msgs of 7 is ignored. A run of
   // 1048576 brackets fails at an offset equal to its length. An escaped NUL stays inside the id,
   // making it three bytes.
   const HealthCase cases[] = {
       {"empty", "", {}, {}},
       {"two strings in args",
        R"({"localizable_msgs":[{"id":"a.b","default_message":"A {0} {1}","args":["x","y"]}]})",
        {{"a.b", "A {0} {1}", "x", "y"}},
        {}},
       {"a number in args",
        R"({"localizable_msgs":[{"id":"a.b","default_message":"A","args":["x",1]}]})",
        {},
        {skipped}},
       {"bad elements skipped, good ones kept in order",
        R"({"localizable_msgs":[1,{"id":"i","args":[]},{"id":2,"default_message":"d","args":[]},)"
        R"({"id":"i","default_message":"d","args":{}},{"id":"one","default_message":"1","args":[]},)"
        R"({"id":"two","default_message":"2","args":[]}]})",
        {{"one", "1"}, {"two", "2"}},
        {"warn Invalid localizable msg type found. Skipping.",
         "warn Invalid default msg type in localizable msgs. Skipping.",
         "warn Invalid id type in localizable msgs. Skipping.",
         "warn Invalid args type in localizable msgs. Skipping."}},
       {"the first member of a name counts",
        R"({"localizable_msgs":[{"id":"first","id":"second","default_message":"d","args":[]}],)"
        R"("localizable_msgs":7})",
        {{"first", "d"}},
        {}},
       {"no list",
        R"({"other":[]})",
        {},
        {"error Field localizable_msgs is not found or is invalid."}},
       {"list not an array",
        R"({"localizable_msgs":{}})",
        {},
        {"error Field localizable_msgs is not found or is invalid."}},
       {"root an array", "[]", {}, {"error Invalid health details string json type."}},
       {"not JSON",
        "all good",
        {},
        {"error Invalid health details string json type.",
         "error Parse error details: 3 Offset: 0"}},
       {"nested far too deep",
        std::string(1 << 20, '['),
        {},
        {"error Invalid health details string json type.",
         "error Parse error details: 3 Offset: 1048576"}},
       {"embedded NUL",
        std::string(R"({"localizable_msgs":[{"id":"a\u0000b","default_message":"d","args":[]}]})"),
        {{std::string("a\0b", 3), "d"}},
        {}},
   };
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      LogCapture log;
      MessagePtrList parsed = ParseHealthMessages(c.data);
      std::vector<std::vector<std::string>> got;
      for (const auto &message : parsed) {
         std::vector<std::string> fields{message->id, message->default_message};
         fields.insert(fields.end(), message->args.begin(), message->args.end());
         got.push_back(fields);
         // Parsed messages never set params or localized.
         EXPECT_FALSE(message->params);
         EXPECT_FALSE(message->localized);
      }
      EXPECT_EQ(c.messages, got);
      EXPECT_EQ(c.logged, Texts(log));
   }
}

TEST(PevoCaduImpl, GetOfAStartedServiceCarriesItsHealthMessages)
{
   PevoCaduImpl impl;
   const std::string data =
       R"({"localizable_msgs":[{"id":"disk.low","default_message":"Disk {0} low","args":["/"]}]})";
   ScopedFakeDaemon daemon(FakePevoServer::Reply(StatusReply(Status("db", 2, 1, 0, data))));
   auto outcome = RunGet(impl, "db");
   ASSERT_TRUE(outcome.value && *outcome.value);
   const Info &info = **outcome.value;
   ASSERT_TRUE(info.health_messages);
   ASSERT_EQ(1u, info.health_messages->size());
   const auto &message = *info.health_messages->front();
   EXPECT_EQ("disk.low", message.id);
   EXPECT_EQ("Disk {0} low", message.default_message);
   EXPECT_EQ(std::vector<std::string>{"/"}, message.args);
}

// A daemon that lists `names` and answers each status request from `statuses`
// by the name asked for (invalid_input for a name it does not hold).
FakePevoServer::Responder ListingDaemon(std::vector<std::string> names,
                                        std::map<std::string, std::string> statuses)
{
   // List requests get the scripted names. Any other request is looked up by the name field in its
   // bytes: an unknown name gets code 6, and an empty reply string writes nothing, so the exchange
   // ends without a reply.
   return [names, statuses](int fd, const std::string &request) {
      if (TypeOf(request) == PEVO_REQ_LIST_SERVICES) {
         FakePevoServer::WriteAll(fd, NameList(names));
         return;
      }
      auto found = statuses.find(NameOf(request));
      if (found == statuses.end()) {
         FakePevoServer::WriteAll(fd, ErrorReply(6));
      } else if (!found->second.empty()) {
         FakePevoServer::WriteAll(fd, found->second);
      }
   };
}

TEST(PevoCaduImpl, ListDetailsWithoutServicesSendsOneListRequest)
{
   PevoCaduImpl impl;
   ScopedFakeDaemon daemon(ListingDaemon({}, {}));
   LogCapture log;
   auto outcome = RunList(impl);
   EXPECT_FALSE(outcome.error);
   ASSERT_TRUE(outcome.value);
   EXPECT_TRUE(outcome.value->empty());
   // With no names listed, no status request follows the list request.
   EXPECT_EQ(std::vector<std::string>{Sent(BuildListServicesRequest())}, daemon.server.Requests());
   EXPECT_EQ(std::vector<std::string>{"info Completed List Details request"}, Texts(log));
}

TEST(PevoCaduImpl, ListDetailsAsksForEachServiceInNameOrder)
{
   PevoCaduImpl impl;
   // The daemon's list order is not the order asked in; a repeated name is
   // asked once; the map is keyed by the names the status replies carry.
   ScopedFakeDaemon daemon(ListingDaemon({"web", "Web", "db", "web"},
                                         {{"web", StatusReply(Status("web", 3))},
                                          {"Web", StatusReply(Status("Web", 2, 1, 1))},
                                          {"db", StatusReply(Status("database", 2, 0, 2))}}));
   LogCapture log;
   auto outcome = RunList(impl);
   EXPECT_FALSE(outcome.error);
   ASSERT_TRUE(outcome.value);
   // Names are asked in byte order, so "Web" comes before "db" and "web", and the repeated "web"
   // is asked only once.
   EXPECT_EQ((std::vector<std::string>{
                 Sent(BuildListServicesRequest()), Sent(BuildGetStateRequest("Web")),
                 Sent(BuildGetStateRequest("db")), Sent(BuildGetStateRequest("web"))}),
             daemon.server.Requests());
   std::map<std::string, std::string> states;
   for (const auto &[name, info] : *outcome.value) {
      states[name] = State::ToString(info->state) +
                     (info->health ? " " + HealthState::ToString(*info->health) : "");
   }
   // The "db" entry appears under "database", the name its status reply carries, and only STARTED
   // entries show a health.
   EXPECT_EQ((std::map<std::string, std::string>{{"Web", "STARTED HEALTHY"},
                                                 {"database", "STARTED HEALTHY_WITH_WARNINGS"},
                                                 {"web", "STOPPED"}}),
             states);
   EXPECT_EQ(std::vector<std::string>{"info Completed List Details request"}, Texts(log));
}

TEST(PevoCaduImpl, TheFirstFailedReplyEndsListDetails)
{
   struct Case {
      const char *name;
      std::map<std::string, std::string> statuses;
      std::string error;
      std::vector<std::string> ids;
      size_t requests;
   };
   // Each case lists a, b and c. A missing b ends with NotFound after three requests, and c is
   // never asked. An unanswered b ends with a generic Error with no ids. A status-less success for
   // a ends after two requests as system_error.
   const Case cases[] = {
       {"a service gone meanwhile",
        {{"a", StatusReply(Status("a", 3))}},
        Errors::NotFound::GetCanonicalName(),
        {"com.korvel.appliance.pevo.invalid_input"},
        3},
       {"a connection closed without a reply",
        {{"a", StatusReply(Status("a", 3))}, {"b", ""}},
        Errors::Error::GetCanonicalName(),
        {},
        3},
       {"the first status broken",
        {{"a", Success()}, {"b", StatusReply(Status("b", 3))}},
        Errors::Error::GetCanonicalName(),
        {"com.korvel.appliance.pevo.system_error"},
        2},
   };
   PevoCaduImpl impl;
   for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ScopedFakeDaemon daemon(ListingDaemon({"a", "b", "c"}, c.statuses));
      LogCapture log;
      auto outcome = RunList(impl);
      EXPECT_FALSE(outcome.value);
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(c.error, outcome.error->GetName());
      EXPECT_EQ(c.ids, IdsOf(outcome.error));
      EXPECT_EQ(c.requests, daemon.server.Requests().size());
      EXPECT_TRUE(Logged(Texts(log), "error List Details request failed"));
      EXPECT_FALSE(Logged(Texts(log), "Completed List Details request"));
   }
}

// The main road against the real daemon, on two small services.
class AgainstSandbox : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // The socket's directory is the daemon's data directory; an earlier
      // daemon of this process must leave no state behind in it.
      for (const auto &entry :
           std::filesystem::directory_iterator(PevoTest::DaemonClientDataDir())) {
         // Everything in the data directory is removed, so each daemon starts from an empty one.
         std::filesystem::remove_all(entry.path());
      }
      std::filesystem::create_directory(PevoTest::DaemonClientDataDir() + "/.svcStats");
      // The liveness check is turned off in the daemon's config before it starts.
      ASSERT_TRUE(daemon.WriteConfig("{\"EnableLivenessCheck\":false}"));
      // Neither starts with the daemon, so every state below is the calls' doing.
      AddService("beta", "\"StartupType\":\"MANUAL\"");
      AddService("alpha", "\"StartupType\":\"DISABLED\"");
      daemon.Start({"-c", daemon.ConfigDir(), "-d", PevoTest::DaemonClientDataDir()});
      ASSERT_TRUE(daemon.WaitUntilRunning()) << daemon.Log();
   }
   void TearDown() override
   {
      // The daemon must stop with status 0. Unlinking its socket leaves no stale socket for the
      // tests that use scripted daemons.
      EXPECT_EQ(0, daemon.Stop());
      unlink(PevoTest::DaemonClientSocketPath().c_str());
   }

   void AddService(const std::string &name, const std::string &members)
   {
      using PevoTest::Q;
      // Each service runs a shell that replaces itself with a long sleep, so a started service
      // stays up until it is stopped with SIGTERM.
      std::string json = "{\"Name\":" + Q(name) +
                         ",\"StopSignal\":\"SIGTERM\",\"StartCommand\":\"/bin/sh\","
                         "\"StartCommandArgs\":[\"-c\",\"exec sleep 1000\"]," +
                         members + "}";
      ASSERT_TRUE(PevoTest::WriteFile(daemon.ConfigDir() + "/svcCfgfiles/" + name + ".json", json));
   }

   std::string StateOf(const std::string &name)
   {
      // Any error or missing Info gives "failed". Otherwise the result is "<state> <startup
      // type>", with " health" added when a health is set, which happens only for STARTED
      // services.
      auto outcome = RunGet(impl, name);
      if (outcome.error || !outcome.value || !*outcome.value) {
         return "failed";
      }
      const Info &info = **outcome.value;
      return State::ToString(info.state) + " " + StartupType::ToString(info.startup_type) +
             (info.health ? " health" : "");
   }

   PevoTest::SandboxDaemon daemon;
   PevoCaduImpl impl;
};

TEST_F(AgainstSandbox, ServicesAreListedStartedStoppedRestartedAndUpdated)
{
   auto listed = RunList(impl);
   ASSERT_FALSE(listed.error) << IdsOf(listed.error).size();
   ASSERT_TRUE(listed.value);
   std::map<std::string, std::string> states;
   for (const auto &[name, info] : *listed.value) {
      states[name] = State::ToString(info->state) + " " + StartupType::ToString(info->startup_type);
   }
   EXPECT_EQ((std::map<std::string, std::string>{{"alpha", "STOPPED DISABLED"},
                                                 {"beta", "STOPPED MANUAL"}}),
             states);

   // A successful start leaves beta STARTED with a health, while its startup type stays MANUAL.
   auto started = RunVoid(impl, "start", "beta");
   EXPECT_FALSE(started.error) << IdsOf(started.error).size();
   EXPECT_EQ("STARTED MANUAL health", StateOf("beta"));

   auto restarted = RunVoid(impl, "restart", "beta");
   EXPECT_FALSE(restarted.error);
   EXPECT_EQ("STARTED MANUAL health", StateOf("beta"));

   auto stopped = RunVoid(impl, "stop", "beta");
   EXPECT_FALSE(stopped.error);
   EXPECT_EQ("STOPPED MANUAL", StateOf("beta"));

   VoidCall update;
   impl.Update("alpha", Spec(StartupType(StartupType::AUTOMATIC)), nullptr, update.Make());
   EXPECT_FALSE(update.Wait().error);
   EXPECT_EQ("STOPPED AUTOMATIC", StateOf("alpha"));

   VoidCall unchanged;
   // With no startup type, Update sends nothing, so alpha keeps the AUTOMATIC type set just
   // before.
   impl.Update("alpha", Spec(boost::none), nullptr, unchanged.Make());
   EXPECT_FALSE(unchanged.Wait().error);
   EXPECT_EQ("STOPPED AUTOMATIC", StateOf("alpha"));
}

TEST_F(AgainstSandbox, RefusalsOfTheDaemonComeBackAsStandardErrors)
{
   auto unknown = RunVoid(impl, "start", "nosuchservice");
   ASSERT_TRUE(unknown.error);
   EXPECT_EQ(Errors::NotFound::GetCanonicalName(), unknown.error->GetName());
   EXPECT_EQ(std::vector<std::string>{"com.korvel.appliance.pevo.invalid_input"},
             IdsOf(unknown.error));

   auto gone = RunGet(impl, "nosuchservice");
   ASSERT_TRUE(gone.error);
   EXPECT_EQ(Errors::NotFound::GetCanonicalName(), gone.error->GetName());

   VoidCall disable;
   // Once beta is disabled, the daemon refuses to start it with svc_disabled, which maps to
   // NotAllowedInCurrentState.
   impl.Update("beta", Spec(StartupType(StartupType::DISABLED)), nullptr, disable.Make());
   EXPECT_FALSE(disable.Wait().error);
   auto refused = RunVoid(impl, "start", "beta");
   ASSERT_TRUE(refused.error);
   EXPECT_EQ(Errors::NotAllowedInCurrentState::GetCanonicalName(), refused.error->GetName());
   EXPECT_EQ(std::vector<std::string>{"com.korvel.appliance.pevo.svc_disabled"},
             IdsOf(refused.error));
}

} // namespace
} // namespace Com::Korvel::Appliance::Pevo::ServiceSvc
