// The wire layout of every record, pinned by fixtures written field by field from the
// offset tables, and the shape checks that keep a receiver from reading past a payload.
#include "PevoProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

using Bytes = std::vector<uint8_t>;

// A message laid out by hand: little-endian integers and raw text placed at payload offsets.
class Fixture
{
public:
   // Builds a zero-filled message of 16 header bytes plus the payload, so every byte a test never
   // sets stands for name padding or reserved space; the header goes in through Put with offsets
   // counted back from the payload start.
   Fixture(uint32_t type, uint32_t payloadLength) : bytes_(16 + payloadLength, 0)
   {
      // Offset 0 - 16 lands on byte 0 of the message; magic and version are written as literal
      // numbers rather than the header's constants, so a changed constant shows up as a mismatch
      // against the encoders.
      Put(0 - 16, 0x1422, 4);
      Put(4 - 16, 1, 4);
      Put(8 - 16, type, 4);
      Put(12 - 16, payloadLength, 4);
   }
   // Offsets are relative to the payload; the header sits before it.
   Fixture &Put(long offset, uint64_t value, int width)
   {
      // Writes the low `width` bytes of value little-endian, lowest first; at() throws
      // std::out_of_range for a position outside the message, so a fixture that overruns its
      // record fails the test.
      for (int i = 0; i < width; i++) {
         bytes_.at(16 + offset + i) = static_cast<uint8_t>(value >> (8 * i));
      }
      return *this;
   }
   Fixture &Text(long offset, const std::string &text)
   {
      // Copies the text's bytes raw, with no terminator; the zeros the constructor left after it
      // act as the NUL padding, and a text running past the message throws from at().
      for (size_t i = 0; i < text.size(); i++) {
         bytes_.at(16 + offset + i) = static_cast<uint8_t>(text[i]);
      }
      return *this;
   }
   const Bytes &bytes() const { return bytes_; }
   const uint8_t *payload() const { return bytes_.data() + 16; }
   size_t payloadLength() const { return bytes_.size() - 16; }

private:
   Bytes bytes_;
};

// Forty characters, eight more than a 32-byte name field holds, so every encoder must cut it.
const std::string kName40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

TEST(PevoProtocol, HeaderIsMagicVersionTypeLengthLittleEndian)
{
   uint8_t out[16];
   // GET_STATE is type 4, and 0x01020304 has four different bytes, so the expected array shows the
   // length reversed on the wire as 04 03 02 01.
   PevoEncodeHeader(PEVO_REQ_GET_STATE, 0x01020304, out);
   const uint8_t expected[16] = {0x22, 0x14, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 4, 3, 2, 1};
   EXPECT_EQ(0, memcmp(expected, out, 16));

   // Building the first eight bytes from byte 7 down to byte 0 reads them as one little-endian
   // u64: version 1 lands in the high half and magic 0x1422 in the low half, giving 0x100001422.
   uint64_t firstEight = 0;
   for (int i = 7; i >= 0; i--) {
      firstEight = firstEight << 8 | out[i];
   }
   EXPECT_EQ(0x100001422u, firstEight);
}

TEST(PevoProtocol, HeaderDecodesWhateverMagicAndVersionArrive)
{
   // The magic and version bytes here are not the protocol's values, and the decoder must return
   // them unchanged since receivers do not compare them. The type byte 16 is PEVO_REPLY_ERROR, and
   // 0x80 in the last byte sets the length's top bit, which must come back as the unsigned
   // 0x80000000.
   const uint8_t in[16] = {0xEF, 0xBE, 0xAD, 0xDE, 7, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0x80};
   PevoMsgHeader header = PevoDecodeHeader(in);
   EXPECT_EQ(0xDEADBEEFu, header.magic);
   EXPECT_EQ(7u, header.version);
   EXPECT_EQ(static_cast<uint32_t>(PEVO_REPLY_ERROR), header.type);
   EXPECT_EQ(0x80000000u, header.length);
}

TEST(PevoProtocol, RequestPayloadLengthPerType)
{
   // Types 3 and 9 carry no payload yet count as known, 9 included although the daemon's server
   // refuses it; 15 and 16 are the reply types, and every number above 14 is unknown.
   const struct {
      uint32_t type;
      bool known;
      uint32_t length;
   } cases[] = {
       {0, true, 32},  {1, true, 32},  {2, true, 32},  {3, true, 0},           {4, true, 32},
       {5, true, 36},  {6, true, 32},  {7, true, 33},  {8, true, 33},          {9, true, 0},
       {10, true, 8},  {11, true, 4},  {12, true, 96}, {13, true, 4},          {14, true, 32},
       {15, false, 0}, {16, false, 0}, {17, false, 0}, {0xFFFFFFFF, false, 0},
   };
   for (const auto &c : cases) {
      // 12345 is a sentinel that a known type must overwrite with its length; for unknown types
      // the test does not check what is left in it.
      uint32_t length = 12345;
      EXPECT_EQ(c.known, PevoRequestPayloadLength(c.type, &length)) << c.type;
      if (c.known) {
         EXPECT_EQ(c.length, length) << c.type;
      }
   }
}

// Every request record: the encoder's bytes equal the hand-made fixture, and decoding the
// fixture's payload gives the record back.
TEST(PevoProtocol, ServiceNameRequestLayout)
{
   // The six name-only request types share the 32-byte layout; the fixture writes only the short
   // name and leaves the rest of the field zero, which the encoder must match byte for byte.
   for (uint32_t type : {0u, 1u, 2u, 4u, 6u, 14u}) {
      Fixture f(type, 32);
      f.Text(0, "vmware-svc");
      EXPECT_EQ(f.bytes(), PevoEncodeSvcNameReq(type, {"vmware-svc"})) << type;
      PevoSvcNameReq req;
      ASSERT_TRUE(PevoDecodeSvcNameReq(f.payload(), f.payloadLength(), &req));
      EXPECT_EQ("vmware-svc", req.name);
   }
}

TEST(PevoProtocol, SetSvcStateRequestLayout)
{
   Fixture f(5, 36);
   // Startup type 2 fills the u32 at offset 0 and the name starts at 4, giving the 36-byte record.
   f.Put(0, 2, 4).Text(4, "svc");
   EXPECT_EQ(f.bytes(), PevoEncodeSetSvcStateReq({2, "svc"}));
   SetSvcStateReq req;
   ASSERT_TRUE(PevoDecodeSetSvcStateReq(f.payload(), f.payloadLength(), &req));
   EXPECT_EQ(2u, req.startupType);
   EXPECT_EQ("svc", req.name);
}

TEST(PevoProtocol, BatchRequestLayout)
{
   for (uint32_t type : {7u, 8u}) {
      Fixture f(type, 33);
      // The profile at 0 and the ignore-fail byte at 32 make the odd 33-byte payload.
      f.Text(0, "CORE").Put(32, 1, 1);
      EXPECT_EQ(f.bytes(), PevoEncodeBatchReq(type, {"CORE", 1}));
      PevoBatchReq req;
      ASSERT_TRUE(PevoDecodeBatchReq(f.payload(), f.payloadLength(), &req));
      EXPECT_EQ("CORE", req.profile);
      EXPECT_EQ(1, req.ignoreFail);
   }
}

TEST(PevoProtocol, CoreDumpRequestLayout)
{
   Fixture f(10, 8);
   // A pid of -2 goes on the wire as the u32 0xFFFFFFFE; the four reserved bytes after it stay
   // zero, and decoding must restore the sign.
   f.Put(0, static_cast<uint32_t>(-2), 4);
   EXPECT_EQ(f.bytes(), PevoEncodeCoreDumpReq({-2}));
   PevoCoreDumpReq req;
   ASSERT_TRUE(PevoDecodeCoreDumpReq(f.payload(), f.payloadLength(), &req));
   EXPECT_EQ(-2, req.pid);
}

TEST(PevoProtocol, RecoveryProfileRequestLayout)
{
   Fixture f(11, 4);
   f.Put(0, 1, 4);
   EXPECT_EQ(f.bytes(), PevoEncodeRecoveryProfileReq(1));
   uint32_t profile = 0;
   ASSERT_TRUE(PevoDecodeRecoveryProfileReq(f.payload(), f.payloadLength(), &profile));
   EXPECT_EQ(1u, profile);
}

TEST(PevoProtocol, RunAsUserRequestLayout)
{
   Fixture f(12, 96);
   // The name field covers bytes 0 to 31 and the user field starts at 32, for 96 bytes in all.
   f.Text(0, "svc").Text(32, "svcuser");
   EXPECT_EQ(f.bytes(), PevoEncodeRunAsUserReq({"svc", "svcuser"}));
   PevoRunAsUserReq req;
   ASSERT_TRUE(PevoDecodeRunAsUserReq(f.payload(), f.payloadLength(), &req));
   EXPECT_EQ("svc", req.name);
   EXPECT_EQ("svcuser", req.user);
}

TEST(PevoProtocol, ControlRequestLayout)
{
   Fixture f(13, 4);
   // Bytes 0, 2 and 3 are set and byte 1 is zero, so swapping any two flags changes the bytes;
   // resetCounters keeps its default in `in` to match.
   f.Put(0, 1, 1).Put(1, 0, 1).Put(2, 1, 1).Put(3, 1, 1);
   PevoControlReq in;
   in.refreshHealth = 1;
   in.reloadConfig = 1;
   in.saveStats = 1;
   EXPECT_EQ(f.bytes(), PevoEncodeControlReq(in));
   PevoControlReq out;
   ASSERT_TRUE(PevoDecodeControlReq(f.payload(), f.payloadLength(), &out));
   EXPECT_EQ(1, out.refreshHealth);
   EXPECT_EQ(0, out.resetCounters);
   EXPECT_EQ(1, out.reloadConfig);
   EXPECT_EQ(1, out.saveStats);
}

// A long name is cut to the field without a terminator; the receiver keeps 31 characters.
TEST(PevoProtocol, LongNamesAreCutAndArriveShortened)
{
   // The 40-character name becomes a 48-byte message, 16 header plus 32 field bytes holding its
   // first 32 characters with no terminator; the decoder keeps 31 because it ends the field at its
   // last byte.
   Bytes message = PevoEncodeSvcNameReq(PEVO_REQ_START, {kName40});
   ASSERT_EQ(48u, message.size());
   EXPECT_EQ(0, memcmp(message.data() + 16, kName40.data(), 32));
   PevoSvcNameReq req;
   ASSERT_TRUE(PevoDecodeSvcNameReq(message.data() + 16, 32, &req));
   EXPECT_EQ(kName40.substr(0, 31), req.name);

   // Seventy characters overflow the 64-byte user field; payload byte 95, the field's last, holds
   // 'u' rather than a NUL, and the decoded user has 63 characters.
   std::string user70(70, 'u');
   message = PevoEncodeRunAsUserReq({kName40, user70});
   EXPECT_EQ(uint8_t('u'), message[16 + 95]);
   PevoRunAsUserReq runAs;
   ASSERT_TRUE(PevoDecodeRunAsUserReq(message.data() + 16, 96, &runAs));
   EXPECT_EQ(kName40.substr(0, 31), runAs.name);
   EXPECT_EQ(std::string(63, 'u'), runAs.user);
}

TEST(PevoProtocol, RequestDecodersWantTheExactSize)
{
   // 128 zero bytes exceed the largest record, 96, so the size + 1 calls still point into this
   // buffer and only the return value decides each case.
   const uint8_t buf[128] = {};
   PevoSvcNameReq name;
   SetSvcStateReq state;
   PevoBatchReq batch;
   PevoCoreDumpReq core;
   uint32_t profile;
   PevoRunAsUserReq runAs;
   PevoControlReq control;
   const struct {
      size_t size;
      std::function<bool(size_t)> decode;
   } cases[] = {
       {32, [&](size_t n) { return PevoDecodeSvcNameReq(buf, n, &name); }},
       {36, [&](size_t n) { return PevoDecodeSetSvcStateReq(buf, n, &state); }},
       {33, [&](size_t n) { return PevoDecodeBatchReq(buf, n, &batch); }},
       {8, [&](size_t n) { return PevoDecodeCoreDumpReq(buf, n, &core); }},
       {4, [&](size_t n) { return PevoDecodeRecoveryProfileReq(buf, n, &profile); }},
       {96, [&](size_t n) { return PevoDecodeRunAsUserReq(buf, n, &runAs); }},
       {4, [&](size_t n) { return PevoDecodeControlReq(buf, n, &control); }},
   };
   // Each record decodes at exactly its size and is refused one byte short or one byte long; for
   // the 4-byte records that means 3 and 5 fail.
   for (const auto &c : cases) {
      EXPECT_TRUE(c.decode(c.size)) << c.size;
      EXPECT_FALSE(c.decode(c.size - 1)) << c.size;
      EXPECT_FALSE(c.decode(c.size + 1)) << c.size;
   }
}

TEST(PevoProtocol, EmptyNameListReplyIs24Bytes)
{
   // Type 15 with an 8-byte payload, a zero count and four reserved bytes, is 24 bytes in all;
   // both encoder overloads must produce it from an empty list.
   Fixture f(15, 8);
   EXPECT_EQ(f.bytes(), PevoEncodeNameListReply(PevoNameListReply{}));
   EXPECT_EQ(f.bytes(), PevoEncodeNameListReply(std::vector<std::string_view>{}));
   PevoNameListReply reply;
   // Pre-filled so a successful decode is shown to replace the list rather than append to it.
   reply.names = {"stale"};
   ASSERT_TRUE(PevoDecodeNameListReply(f.payload(), f.payloadLength(), &reply));
   EXPECT_TRUE(reply.names.empty());
}

TEST(PevoProtocol, NameListReplyLayout)
{
   Fixture f(15, 8 + 2 * 32);
   // The count 2 sits at 0, the names at 4 and 36 (4 + 32), and four reserved bytes close the
   // 72-byte payload; the second name appears as its first 32 characters, as the encoder cuts it.
   f.Put(0, 2, 4).Text(4, "alpha").Text(36, kName40.substr(0, 32));
   EXPECT_EQ(f.bytes(), PevoEncodeNameListReply(PevoNameListReply{{"alpha", kName40}}));
   // Views are not NUL-terminated: the field ends where the view ends.
   std::string held = "alphabet" + kName40;
   // The first view is "alpha" taken out of "alphabet", so the encoder must stop at the view's
   // length; reading on to a NUL would carry "bet" and more into the field.
   EXPECT_EQ(f.bytes(),
             PevoEncodeNameListReply(std::vector<std::string_view>{
                 std::string_view(held).substr(0, 5), std::string_view(held).substr(8)}));
   PevoNameListReply reply;
   ASSERT_TRUE(PevoDecodeNameListReply(f.payload(), f.payloadLength(), &reply));
   EXPECT_EQ((std::vector<std::string>{"alpha", kName40.substr(0, 31)}), reply.names);
}

TEST(PevoProtocol, StatusReplyWithEmptyHealthDataIs152Bytes)
{
   PevoServiceStatus status;
   status.name = "svc";
   status.runAsUser = "root";
   // Empty health data leaves only the 136-byte fixed part, which with the 16-byte header gives
   // 152.
   EXPECT_EQ(152u, PevoEncodeServiceStatusReply(status).size());
}

TEST(PevoProtocol, StatusReplyLayout)
{
   // Nine bytes with a NUL inside, so a decoder that stopped at the first NUL would return only
   // "disk".
   const std::string health("disk\0full", 9);
   // The payload is the 136-byte fixed part plus nine health bytes; health data starts at 128, and
   // the eight reserved bytes after it stay zero, ending at 145.
   Fixture f(15, 136 + 9);
   // The eight distinct bytes of the time value expose any byte-order slip in the 64-bit field,
   // and -7 goes on the wire as its two's complement u32.
   f.Text(0, "svc")
       .Put(32, 2, 4)
       .Put(36, 1, 4)
       .Put(40, 3, 4)
       .Put(44, 1, 1)
       .Put(48, 0x0102030405060708ull, 8)
       .Put(56, static_cast<uint32_t>(-7), 4)
       .Text(60, "svcuser")
       .Put(124, 9, 4)
       .Text(128, health);

   PevoServiceStatus in;
   in.name = "svc";
   in.runState = 2;
   in.startupType = 1;
   in.healthState = 3;
   in.failStop = 1;
   in.timeInStateMs = 0x0102030405060708ull;
   in.pid = -7;
   in.runAsUser = "svcuser";
   in.healthData = health;
   EXPECT_EQ(f.bytes(), PevoEncodeServiceStatusReply(in));

   PevoServiceStatus out;
   ASSERT_TRUE(PevoDecodeServiceStatus(f.payload(), f.payloadLength(), &out));
   EXPECT_EQ("svc", out.name);
   EXPECT_EQ(2u, out.runState);
   EXPECT_EQ(1u, out.startupType);
   EXPECT_EQ(3u, out.healthState);
   EXPECT_EQ(1, out.failStop);
   EXPECT_EQ(0x0102030405060708ull, out.timeInStateMs);
   EXPECT_EQ(-7, out.pid);
   EXPECT_EQ("svcuser", out.runAsUser);
   EXPECT_EQ(health, out.healthData); // health data is taken whole, NULs included
}

TEST(PevoProtocol, LiveCoreReplyLayout)
{
   // The 13-byte path follows its length at offset 4, and four reserved bytes close the 8 + 13
   // byte payload.
   Fixture f(15, 8 + 13);
   f.Put(0, 13, 4).Text(4, "/tmp/core.123");
   EXPECT_EQ(f.bytes(), PevoEncodeLiveCoreReply({"/tmp/core.123"}));
   PevoLiveCoreReply reply;
   ASSERT_TRUE(PevoDecodeLiveCoreReply(f.payload(), f.payloadLength(), &reply));
   EXPECT_EQ("/tmp/core.123", reply.path);
}

TEST(PevoProtocol, ErrorReplyLayout)
{
   // With an empty message the reply is code, zero length and reserved bytes: a 12-byte payload
   // and 28 bytes in all.
   Fixture empty(16, 12);
   empty.Put(0, 6, 4);
   EXPECT_EQ(empty.bytes(), PevoEncodeErrorReply({6, ""}));
   EXPECT_EQ(28u, empty.bytes().size());

   Fixture f(16, 12 + 4);
   // Code 10 at 0, message length 4 at 4, the four message bytes at 8, then four reserved bytes:
   // 16 payload bytes.
   f.Put(0, 10, 4).Put(4, 4, 4).Text(8, "a, b");
   EXPECT_EQ(f.bytes(), PevoEncodeErrorReply({10, "a, b"}));
   PevoErrorReply reply;
   ASSERT_TRUE(PevoDecodeErrorReply(f.payload(), f.payloadLength(), &reply));
   EXPECT_EQ(10u, reply.code);
   EXPECT_EQ("a, b", reply.message);
}

// Reply shapes: a payload of `length` bytes whose length-or-count field holds `announced`.
// The huge announcements would look covered if the sums were made in 32 bits.
TEST(PevoProtocol, ReplyDecodersRefusePayloadsThatDoNotCoverTheRecord)
{
   enum Kind { LIST, STATUS, LIVE_CORE, ERROR };
   // In 32 bits a count of 0x08000000 names gives 0x08000000 x 32 = 2^32, which wraps to 0, so 8 +
   // 0 would seem to fit an 8-byte payload; likewise 136 + 0xFFFFFF78 is 2^32 and wraps to 0. The
   // decoders must refuse both.
   const struct {
      Kind kind;
      size_t length;
      uint32_t announced;
      bool ok;
   } cases[] = {
       {LIST, 7, 0, false},
       {LIST, 8, 0, true},
       {LIST, 8, 3, false},
       {LIST, 8 + 96, 3, true},
       {LIST, 8 + 96 + 5, 3, true}, // extra bytes beyond the record are tolerated
       {LIST, 8, 0x08000000, false},
       {STATUS, 135, 0, false},
       {STATUS, 136, 0, true},
       {STATUS, 136, 1, false},
       {STATUS, 137, 1, true},
       {STATUS, 200, 0xFFFFFF78, false},
       {LIVE_CORE, 7, 0, false},
       {LIVE_CORE, 8, 0, true},
       {LIVE_CORE, 8, 1, false},
       {LIVE_CORE, 9, 1, true},
       {LIVE_CORE, 8, 0xFFFFFFFC, false},
       {ERROR, 11, 0, false},
       {ERROR, 12, 0, true},
       {ERROR, 13, 0, false}, // an error reply must add up exactly
       {ERROR, 12, 1, false},
       {ERROR, 16, 4, true},
       {ERROR, 16, 0xFFFFFFF8, false},
   };
   for (const auto &c : cases) {
      // Eight spare zero bytes lie beyond the length passed, so a decoder reading slightly past
      // its length stays inside this vector and the case is judged by the return value alone.
      std::vector<uint8_t> payload(c.length + 8, 0);
      // The length-or-count field sits at 0 for the list and live-core replies, at 124 for the
      // status reply, and at 4, after the code, for the error reply.
      size_t field = c.kind == LIST ? 0 : c.kind == STATUS ? 124 : c.kind == LIVE_CORE ? 0 : 4;
      // The announced value is written only when its whole field lies inside the payload under
      // test.
      if (field + 4 <= c.length) {
         for (int i = 0; i < 4; i++) {
            payload[field + i] = static_cast<uint8_t>(c.announced >> (8 * i));
         }
      }
      bool ok = false;
      switch (c.kind) {
      case LIST: {
         PevoNameListReply r;
         ok = PevoDecodeNameListReply(payload.data(), c.length, &r);
         break;
      }
      case STATUS: {
         PevoServiceStatus r;
         ok = PevoDecodeServiceStatus(payload.data(), c.length, &r);
         break;
      }
      case LIVE_CORE: {
         PevoLiveCoreReply r;
         ok = PevoDecodeLiveCoreReply(payload.data(), c.length, &r);
         break;
      }
      case ERROR: {
         PevoErrorReply r;
         ok = PevoDecodeErrorReply(payload.data(), c.length, &r);
         break;
      }
      }
      EXPECT_EQ(c.ok, ok) << "kind " << c.kind << " length " << c.length << " announced "
                          << c.announced;
   }
}

} // namespace
