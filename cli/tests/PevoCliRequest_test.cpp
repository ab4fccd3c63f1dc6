// The client codec in-process: the bytes each builder sends, the reply check against the
// request, the decoders and the status table. Replies are fed the way a transport does,
// through ReplyHeaderBuffer and ReplyPayloadBuffer.
#include "PevoCliRequest.h"
#include "PevoStatusTable.h"

#include "FakePevoServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace
{

using PevoTest::Field;
using PevoTest::LittleEndian;
using PevoTest::PevoHeaderBytes;

// Turns the encoded request bytes into a string, so they compare directly with the strings that
// PevoHeaderBytes and Field build.
std::string Str(const std::vector<uint8_t> &bytes)
{
   return std::string(bytes.begin(), bytes.end());
}

// Feeds a whole reply message; false when the client refuses the announced payload.
bool Receive(PevoCliRequest &req, const std::string &reply)
{
   // Copies exactly the 16 header bytes first, because ReplyPayloadBuffer sizes the payload from
   // the header it finds there. Every reply handed in must therefore hold at least 16 bytes.
   memcpy(req.ReplyHeaderBuffer(), reply.data(), 16);
   uint8_t *payload = nullptr;
   size_t length = 0;
   if (!req.ReplyPayloadBuffer(&payload, &length)) {
      return false;
   }
   // The bytes after the header are cut or zero-padded to the length the client accepted, so the
   // memcpy below never runs past the payload buffer. In this file every reply is built with a
   // header length that matches what follows.
   std::string rest = reply.substr(16);
   rest.resize(length, '\0');
   // The copy is skipped for length 0 because the client then hands back a null payload pointer,
   // as PayloadOverTwoMebibytesIsRefused checks.
   if (length != 0) {
      memcpy(payload, rest.data(), length);
   }
   return true;
}

// Type 15 with the payload's own length. An empty payload gives the bare 16-byte success reply.
std::string Success(const std::string &payload = "")
{
   return PevoHeaderBytes(15, payload.size()) + payload;
}

// The error payload is the 4-byte code, the 4-byte message length, the message and a 4-byte zero
// trailer, hence 12 + size. For example, "a, b" gives a 16-byte payload.
std::string Error(uint32_t code, const std::string &message)
{
   return PevoHeaderBytes(16, 12 + message.size()) + LittleEndian(code, 4) +
          LittleEndian(message.size(), 4) + message + std::string(4, '\0');
}

// An error reply whose length field says `announced` while `message` is what follows.
std::string ErrorShape(uint32_t code, uint32_t announced, const std::string &message)
{
   // No trailer is added, and the header counts only what is present. So ErrorShape(6, 0, "x") is
   // a 9-byte payload whose length field says 0 while one message byte follows it.
   std::string payload = LittleEndian(code, 4) + LittleEndian(announced, 4) + message;
   return PevoHeaderBytes(16, payload.size()) + payload;
}

std::string ListPayload(const std::vector<std::string> &names)
{
   // A 4-byte count, one 32-byte field per name, then a 4-byte trailer. Two names make 4 + 64 + 4
   // = 72 bytes.
   std::string payload = LittleEndian(names.size(), 4);
   for (const std::string &n : names) {
      payload += Field(n, 32);
   }
   return payload + std::string(4, '\0');
}

std::string StatusPayload(uint32_t runState, uint8_t failStop, int32_t pid,
                          const std::string &health, const std::string &name = "svc",
                          const std::string &user = "root")
{
   // The layout is a 32-byte name, the run state, two 4-byte fields fixed at 1, the fail-stop byte
   // and 3 pad bytes, an 8-byte time in state of 1234, the pid, a 64-byte user, the health length,
   // the health bytes and an 8-byte trailer. With empty health that is 32+4+4+4+4+8+4+64+4+8 = 136
   // bytes.
   return Field(name, 32) + LittleEndian(runState, 4) + LittleEndian(1, 4) + LittleEndian(1, 4) +
          std::string(1, char(failStop)) + std::string(3, '\0') + LittleEndian(1234, 8) +
          LittleEndian(static_cast<uint32_t>(pid), 4) + Field(user, 64) +
          LittleEndian(health.size(), 4) + health + std::string(8, '\0');
}

std::string LiveCorePayload(const std::string &path)
{
   // A length-prefixed path with a 4-byte trailer, so "/c" gives 4 + 2 + 4 = 10 bytes.
   return LittleEndian(path.size(), 4) + path + std::string(4, '\0');
}

// This name is 40 bytes, longer than the 32-byte name field. It shows truncation to 32 bytes on
// the way out and to 31 bytes on the way back.
const std::string kName40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

TEST(PevoCliRequest, BuildersEncodeEachRequest)
{
   const struct {
      std::unique_ptr<PevoCliRequest> req;
      uint32_t type;
      std::string payload;
   } cases[] = {
       {BuildListServicesRequest(), 3, ""},
       {BuildStartRequest("svc"), 0, Field("svc", 32)},
       {BuildStopRequest("svc"), 1, Field("svc", 32)},
       {BuildRestartRequest("svc"), 2, Field("svc", 32)},
       {BuildGetStateRequest("svc"), 4, Field("svc", 32)},
       {BuildGetDependenciesRequest("svc"), 6, Field("svc", 32)},
       {BuildDumpLiveCoreRequest("svc"), 14, Field("svc", 32)},
       {BuildStartRequest(kName40), 0, kName40.substr(0, 32)},
       {BuildSetSvcStateRequest("svc", 2), 5, LittleEndian(2, 4) + Field("svc", 32)},
       {BuildSetRunAsUserRequest("svc", "someone"), 12, Field("svc", 32) + Field("someone", 64)},
       {BuildBatchStartRequest("CORE", false), 7, Field("CORE", 32) + std::string(1, '\0')},
       {BuildBatchStartRequest("CORE", true), 7, Field("CORE", 32) + std::string(1, '\1')},
       {BuildBatchStopRequest("CORE", true), 8, Field("CORE", 32) + std::string(1, '\1')},
       {BuildControlRequest(true, false, false), 13, std::string("\0\1\0\0", 4)},
       {BuildControlRequest(false, true, true), 13, std::string("\0\0\1\1", 4)},
       {BuildRefreshHealthRequest(), 13, std::string("\1\0\0\0", 4)},
   };
   // The control cases give the byte layout: byte 0 is set only by BuildRefreshHealthRequest, and
   // the three BuildControlRequest flags land in bytes 1 to 3 in argument order.
   for (const auto &c : cases) {
      EXPECT_EQ(c.type, c.req->Type());
      // The whole message is compared, header included, so a wrong type or length in the header
      // fails here just as a wrong payload does.
      EXPECT_EQ(PevoHeaderBytes(c.type, c.payload.size()) + c.payload, Str(c.req->Request()))
          << "type " << c.type;
   }
}

TEST(PevoCliRequest, StatusTableIdsAndTexts)
{
   // Both tables are indexed by code, so names[i] and texts[i] belong to code i. Their 12 entries
   // cover codes 0 to 11.
   const char *const names[] = {"success",       "timedout",        "svc_crashed",
                                "op_interrupt",  "system_error",    "invalid_state",
                                "invalid_input", "unsupported",     "invalid_request",
                                "svc_disabled",  "unknown_profile", "no_connection_pevo"};
   const char *const texts[] = {"Operation completed successfully",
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
   // Each code is checked both ways: from the code to its id and text, and from the id back to the
   // same text through PevoStatusDefaultMessage.
   for (uint32_t code = 0; code < 12; code++) {
      EXPECT_EQ(code, PevoStatusTable[code].code);
      EXPECT_EQ(std::string("com.korvel.appliance.pevo.") + names[code], PevoStatusMessageId(code));
      EXPECT_STREQ(texts[code], PevoStatusMessage(code));
      const std::string id = std::string("com.korvel.appliance.pevo.") + names[code];
      EXPECT_STREQ(texts[code], PevoStatusDefaultMessage(id.c_str()));
   }
   // Lookups outside the table return null, not a text. This covers code 12, 0xFFFFFFFF, an
   // unknown suffix, an id with text after a known name, and a null id.
   EXPECT_EQ(nullptr, PevoStatusMessage(12));
   EXPECT_EQ(nullptr, PevoStatusMessageId(0xFFFFFFFF));
   EXPECT_EQ(nullptr, PevoStatusDefaultMessage("com.korvel.appliance.pevo.nosuchcode"));
   EXPECT_EQ(nullptr, PevoStatusDefaultMessage("com.korvel.appliance.pevo.success.x"));
   EXPECT_EQ(nullptr, PevoStatusDefaultMessage(nullptr));
}

// Each reply judged against the request it answers: (request type, reply) -> validity and
// the code GetStatusCode gives.
TEST(PevoCliRequest, ReplyIsCheckedAgainstTheRequest)
{
   // The sizes behind the invalid cases. A status reply needs 136 bytes plus its health length, so
   // 135 bytes with no health, or 136 bytes with one health byte, is short. A list of count 3
   // needs 8 + 96 bytes. Count 0x08000000 times 32 is 2^32, which 32-bit arithmetic wraps to 0,
   // and it must still be refused. A live-core reply needs at least 8 bytes.
   const struct {
      uint32_t requestType;
      std::string reply;
      bool valid;
      uint32_t code;
   } cases[] = {
       // Bare success for the requests whose success carries nothing.
       {0, Success(), true, 0},
       {1, Success(), true, 0},
       {2, Success(), true, 0},
       {5, Success(), true, 0},
       {7, Success(), true, 0},
       {8, Success(), true, 0},
       {12, Success(), true, 0},
       {13, Success(), true, 0},
       {0, Success(std::string(4, '\0')), false, 4},
       // Name lists.
       {3, Success(ListPayload({})), true, 0},
       {6, Success(ListPayload({"a", "b"})), true, 0},
       {3, Success(), false, 4},
       {3, Success(LittleEndian(3, 4) + std::string(4, '\0')), false, 4},
       {3, Success(LittleEndian(0x08000000, 4) + std::string(4, '\0')), false, 4},
       // Status.
       {4, Success(StatusPayload(2, 0, 1, "")), true, 0},
       {4, Success(StatusPayload(2, 0, 1, "").substr(0, 135)), false, 4},
       {4, Success(StatusPayload(2, 0, 1, "x").substr(0, 136)), false, 4},
       {4, Success(StatusPayload(2, 0, 1, "x")), true, 0},
       // Live core.
       {14, Success(LiveCorePayload("/c")), true, 0},
       {14, Success(LittleEndian(1, 4) + std::string(4, '\0')), false, 4},
       {14, Success(std::string(7, '\0')), false, 4},
       // Success is never the answer to what this client does not ask.
       {9, Success(), false, 4},
       {10, Success(), false, 4},
       {11, Success(), false, 4},
       {15, Success(), false, 4},
       // Error replies, to any request.
       {0, Error(1, ""), true, 1},
       {7, Error(10, "a, b"), true, 10},
       {4, Error(11, ""), true, 11},
       {0, Error(12, ""), false, 4},
       {0, Error(0, ""), false, 4}, // a failure claiming success is not believed
       {0, ErrorShape(6, 0, "x"), false, 4},
       {0, ErrorShape(6, 1, ""), false, 4},
       {0, PevoHeaderBytes(16, 8) + LittleEndian(6, 4) + LittleEndian(0, 4), false, 4},
       // Neither success nor error.
       {0, PevoHeaderBytes(3, 0), false, 4},
       {0, PevoHeaderBytes(17, 0), false, 4},
   };
   for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
      const auto &c = cases[i];
      // The request carries only a header of the given type. These cases judge the reply against
      // nothing but that type.
      PevoCliRequest req(c.requestType, BuildRequestHeader(c.requestType, 0));
      // Every reply here announces far less than the 2 MiB cap, so Receive must accept it.
      // Validity is judged afterwards.
      ASSERT_TRUE(Receive(req, c.reply)) << "case " << i;
      EXPECT_EQ(c.valid, req.ValidateReply()) << "case " << i;
      // The code starts at 99, so the check below proves GetStatusCode always writes a code. It
      // writes 4 for an invalid reply, the daemon's code for a valid error, and 0 for a valid
      // success, and it returns true only in that last case.
      uint32_t code = 99;
      EXPECT_EQ(c.valid && c.code == 0, req.GetStatusCode(&code)) << "case " << i;
      EXPECT_EQ(c.code, code) << "case " << i;
   }
}

TEST(PevoCliRequest, PayloadOverTwoMebibytesIsRefused)
{
   auto req = BuildGetStateRequest("svc");
   uint8_t *payload = nullptr;
   size_t length = 0;
   // Before any header has been written, the client has no length to size a buffer from.
   EXPECT_FALSE(req->ReplyPayloadBuffer(&payload, &length)); // no header received yet

   // 0x200001 is one byte over the 2 MiB cap, so it is refused from the header alone.
   memcpy(req->ReplyHeaderBuffer(), PevoHeaderBytes(15, 0x200001).data(), 16);
   EXPECT_FALSE(req->ReplyPayloadBuffer(&payload, &length));

   memcpy(req->ReplyHeaderBuffer(), PevoHeaderBytes(15, 0x200000).data(), 16);
   // At exactly 0x200000 bytes the client grows Reply to header plus payload and points the
   // payload just past the 16 header bytes.
   ASSERT_TRUE(req->ReplyPayloadBuffer(&payload, &length));
   EXPECT_EQ(0x200000u, length);
   EXPECT_EQ(req->Reply().data() + 16, payload);
   EXPECT_EQ(16u + 0x200000, req->Reply().size());

   // The same request object is reused: each new header replaces the last one. A zero-length
   // payload yields a null pointer and length 0.
   memcpy(req->ReplyHeaderBuffer(), PevoHeaderBytes(15, 0).data(), 16);
   ASSERT_TRUE(req->ReplyPayloadBuffer(&payload, &length));
   EXPECT_EQ(nullptr, payload);
   EXPECT_EQ(0u, length);
}

TEST(PevoCliRequest, ServiceNamesAreSortedOnceEachAndEndAtTheLastByte)
{
   auto req = BuildListServicesRequest();
   // The input holds a duplicate "zeta" and a 40-byte name that Field cuts to 32 bytes.
   ASSERT_TRUE(Receive(*req, Success(ListPayload({"zeta", "alpha", kName40, "zeta", "Beta"}))));
   std::set<std::string> names;
   ASSERT_TRUE(req->GetServiceNames(&names));
   // The set drops the duplicate and orders the names bytewise. The last byte of each 32-byte
   // field is never part of a name, so the long name comes back as 31 bytes.
   EXPECT_EQ((std::set<std::string>{"Beta", kName40.substr(0, 31), "alpha", "zeta"}), names);
   EXPECT_EQ("Beta", *names.begin()); // bytewise: upper case first
}

TEST(PevoCliRequest, LiveCorePathAndErrorMessage)
{
   auto core = BuildDumpLiveCoreRequest("svc");
   ASSERT_TRUE(Receive(*core, Success(LiveCorePayload("/var/core/core.42"))));
   EXPECT_EQ("/var/core/core.42", core->GetLiveCorePath());
   // The announced length is 4, but the decoded path stops at the embedded NUL.
   ASSERT_TRUE(Receive(*core, Success(LiveCorePayload(std::string("/a\0b", 4)))));
   EXPECT_EQ("/a", core->GetLiveCorePath());

   auto batch = BuildBatchStartRequest("CORE", false);
   ASSERT_TRUE(Receive(*batch, Error(2, "a, b")));
   EXPECT_EQ("a, b", batch->GetErrorMessage());
   // A later success on the same object clears the earlier error message.
   ASSERT_TRUE(Receive(*batch, Success()));
   EXPECT_EQ("", batch->GetErrorMessage());
}

TEST(PevoCliRequest, ServiceStatusFields)
{
   auto req = BuildGetStateRequest("svc");
   // The 40-byte name and the 64 'u' bytes show the last-byte rule again, giving 31 and 63 bytes.
   // The health data is length-prefixed, so it keeps its embedded NUL.
   ASSERT_TRUE(Receive(*req, Success(StatusPayload(2, 0, 4321, std::string("ok\0!", 4), kName40,
                                                   std::string(64, 'u')))));
   PevoServiceStatus s;
   ASSERT_TRUE(req->GetServiceStatus(&s));
   EXPECT_EQ(kName40.substr(0, 31), s.name);
   EXPECT_EQ(std::string(63, 'u'), s.runAsUser);
   EXPECT_EQ(2u, s.runState);
   EXPECT_EQ(4321, s.pid);
   EXPECT_EQ(1234u, s.timeInStateMs);
   EXPECT_EQ(std::string("ok\0!", 4), s.healthData);
}

// The status outcome: FailStop and MainProcessId depend on whether the service is stopped.
TEST(PevoCliRequest, StatusLines)
{
   // Run states 0, 2 and 3 print as names and other values print as digits. FailStop shows TRUE or
   // FALSE only in state 3, and MainProcessId only outside state 3; otherwise each prints N/A.
   const struct {
      uint32_t runState;
      uint8_t failStop;
      int32_t pid;
      const char *lines;
   } cases[] = {
       {
           2,
           0,
           4321,
           "RunState: STARTED\n",
       },
       {3, 1, 0, "RunState: STOPPED\n"},
       {3, 0, 0, "RunState: STOPPED\n"},
       {0, 0, -5, "RunState: STARTING\n"},
       {7, 0, 9, "RunState: 7\n"},
   };
   // tails[i] belongs to cases[i].
   const char *const tails[] = {
       "FailStop: N/A\nMainProcessId: 4321\n",  "FailStop: TRUE\nMainProcessId: N/A\n",
       "FailStop: FALSE\nMainProcessId: N/A\n", "FailStop: N/A\nMainProcessId: -5\n",
       "FailStop: N/A\nMainProcessId: 9\n",
   };
   for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
      const auto &c = cases[i];
      auto req = BuildGetStateRequest("svc");
      // The health data "fine" must not appear on either stream while extended status is off.
      ASSERT_TRUE(Receive(*req, Success(StatusPayload(c.runState, c.failStop, c.pid, "fine"))));
      std::ostringstream out;
      std::ostringstream err;
      EXPECT_EQ(0, req->PrintResult(out, err));
      EXPECT_EQ(std::string("Name: svc\nStarttype: AUTOMATIC\n") + c.lines +
                    "RunAsUser: root\nCurrentRunStateDuration(ms): 1234\nHealthState: HEALTHY\n" +
                    tails[i],
                out.str());
      EXPECT_EQ("", err.str());
   }

   auto req = BuildGetStateRequest("svc");
   // Extended status sends the health data to the error stream, followed by a newline.
   req->SetExtendedStatus(true);
   ASSERT_TRUE(Receive(*req, Success(StatusPayload(2, 0, 1, "disk almost full"))));
   std::ostringstream out;
   std::ostringstream err;
   EXPECT_EQ(0, req->PrintResult(out, err));
   EXPECT_EQ("disk almost full\n", err.str());
}

} // namespace
