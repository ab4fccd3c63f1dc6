// Codec of the daemon socket protocol: records to little-endian bytes and back. Fields are
// written byte by byte at their offsets, never through packed structs, so the layout does
// not depend on the compiler or on the host's byte order.
#include "PevoProtocol.h"

#include <algorithm>
#include <cstring>

namespace
{

// Request record offsets.
constexpr size_t SET_SVC_STATE_TYPE = 0;
// The name starts at byte 4, right after the 4-byte startup type, so the whole record is one u32
// followed by one name field.
constexpr size_t SET_SVC_STATE_NAME = 4;
constexpr size_t BATCH_PROFILE = 0;
// The flag byte sits right after the profile name field, at the offset that a 32-byte name field
// would end at.
constexpr size_t BATCH_IGNORE_FAIL = 32;
constexpr size_t RUN_AS_USER_NAME = 0;
constexpr size_t RUN_AS_USER_USER = 32;

// Reply record offsets.
constexpr size_t LIST_COUNT = 0;
constexpr size_t LIST_NAMES = 4;
constexpr size_t STATUS_NAME = 0;
// The status record keeps the 4-byte fields on 4-byte offsets: the one-byte fail-stop flag at 44
// is followed by three zero bytes, so the 64-bit time starts at 48.
constexpr size_t STATUS_RUN_STATE = 32;
constexpr size_t STATUS_STARTUP_TYPE = 36;
constexpr size_t STATUS_HEALTH_STATE = 40;
constexpr size_t STATUS_FAIL_STOP = 44;
constexpr size_t STATUS_TIME_IN_STATE = 48;
constexpr size_t STATUS_PID = 56;
// The offsets leave 64 bytes between the user name field and the health length, and the health
// bytes follow right after that length.
constexpr size_t STATUS_USER = 60;
constexpr size_t STATUS_HEALTH_LEN = 124;
constexpr size_t STATUS_HEALTH_DATA = 128;
constexpr size_t LIVE_CORE_LEN = 0;
constexpr size_t LIVE_CORE_PATH = 4;
constexpr size_t ERROR_CODE = 0;
constexpr size_t ERROR_LEN = 4;
constexpr size_t ERROR_MESSAGE = 8;

// Stores v least significant byte first; for example 0x01020304 becomes the bytes 04 03 02 01 at
// p[0]..p[3].
void PutU32(uint8_t *p, uint32_t v)
{
   for (int i = 0; i < 4; i++) {
      p[i] = static_cast<uint8_t>(v >> (8 * i));
   }
}

void PutU64(uint8_t *p, uint64_t v)
{
   for (int i = 0; i < 8; i++) {
      p[i] = static_cast<uint8_t>(v >> (8 * i));
   }
}

// Reassembles the bytes that PutU32 wrote, so 04 03 02 01 reads back as 0x01020304 on any host.
uint32_t GetU32(const uint8_t *p)
{
   return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t GetU64(const uint8_t *p)
{
   // The low half comes from the first four bytes and the high half from the next four, matching
   // PutU64's byte order.
   return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32;
}

// Bounded copy into a zeroed field, as strncpy does: stops at the name's first NUL, pads
// with NULs, and leaves no terminator when the name fills the field.
void PutName(uint8_t *field, size_t width, std::string_view name)
{
   // A byte loop: names are short, and a list reply puts a thousand of them.
   size_t n = std::min(name.size(), width);
   // Nothing is written past the name, so the NUL padding comes from the zero-filled buffer that
   // PevoEncodeMessage creates, not from this loop.
   for (size_t i = 0; i < n && name[i] != '\0'; i++) {
      field[i] = static_cast<uint8_t>(name[i]);
   }
}

// The receiver's reading of a name field: it ends at the field's last byte at the latest.
std::string GetName(const uint8_t *field, size_t width)
{
   const char *chars = reinterpret_cast<const char *>(field);
   // strnlen bounds the scan, so a field without a NUL is never read past, and the returned string
   // never contains a NUL.
   return std::string(chars, strnlen(chars, width - 1));
}

std::string GetBytes(const uint8_t *p, size_t n)
{
   return std::string(reinterpret_cast<const char *>(p), n);
}

void PutBytes(uint8_t *p, const std::string &bytes)
{
   // The caller must already have sized the message to hold bytes.size() more bytes at p; each
   // encoder does this by adding the variable length to the payload length it passes to
   // PevoEncodeMessage.
   memcpy(p, bytes.data(), bytes.size());
}

uint8_t *Payload(std::vector<uint8_t> &message)
{
   // The pointer is into the vector's storage, so it is only usable while the message is not
   // resized.
   return message.data() + PEVO_MSG_HEADER_LEN;
}

} // namespace

void PevoEncodeHeader(uint32_t type, uint32_t length, uint8_t *out)
{
   // The four header words go at offsets 0, 4, 8 and 12, each little-endian, and the length counts
   // only the payload that follows the header.
   PutU32(out + 0, PEVO_MSG_MAGIC);
   PutU32(out + 4, PEVO_MSG_VERSION);
   PutU32(out + 8, type);
   PutU32(out + 12, length);
}

PevoMsgHeader PevoDecodeHeader(const uint8_t *in)
{
   // The fields are returned as read; magic and version are not compared against the expected
   // values here.
   PevoMsgHeader header;
   header.magic = GetU32(in + 0);
   header.version = GetU32(in + 4);
   header.type = GetU32(in + 8);
   header.length = GetU32(in + 12);
   return header;
}

bool PevoRequestPayloadLength(uint32_t type, uint32_t *length)
{
   // Indexed directly by request type, so the entries must stay in the order of the request type
   // numbers; a zero entry means the request is a bare header.
   static const uint32_t sizes[] = {
       PEVO_SVC_NAME_REQ_LEN,         // START
       PEVO_SVC_NAME_REQ_LEN,         // STOP
       PEVO_SVC_NAME_REQ_LEN,         // RESTART
       0,                             // LIST_SERVICES
       PEVO_SVC_NAME_REQ_LEN,         // GET_STATE
       PEVO_SET_SVC_STATE_REQ_LEN,    // SET_SVC_STATE
       PEVO_SVC_NAME_REQ_LEN,         // GET_DEPENDENCIES
       PEVO_BATCH_REQ_LEN,            // BATCH_START
       PEVO_BATCH_REQ_LEN,            // BATCH_STOP
       0,                             // HA_NODE_FAILOVER
       PEVO_CORE_DUMP_REQ_LEN,        // CORE_DUMP
       PEVO_RECOVERY_PROFILE_REQ_LEN, // SET_RECOVERY_PROFILE
       PEVO_RUN_AS_USER_REQ_LEN,      // SET_RUN_AS_USER
       PEVO_CONTROL_REQ_LEN,          // CONTROL_ACTION
       PEVO_SVC_NAME_REQ_LEN,         // DUMP_LIVE_CORE
   };
   // Adding a request type without adding its size here fails to compile instead of reading past
   // the table.
   static_assert(sizeof sizes / sizeof sizes[0] == PEVO_REQ_DUMP_LIVE_CORE + 1,
                 "one size per request type");
   // The type is unsigned, so this single upper-bound check covers every value outside the table.
   if (type > PEVO_REQ_DUMP_LIVE_CORE) {
      return false;
   }
   *length = sizes[type];
   return true;
}

std::vector<uint8_t> PevoEncodeMessage(uint32_t type, uint32_t payloadLength)
{
   // Zero-filled so every byte an encoder does not write, such as name padding and the gap after
   // the fail-stop flag, goes out as zero.
   std::vector<uint8_t> message(PEVO_MSG_HEADER_LEN + payloadLength, 0);
   PevoEncodeHeader(type, payloadLength, message.data());
   return message;
}

std::vector<uint8_t> PevoEncodeSvcNameReq(uint32_t type, const PevoSvcNameReq &req)
{
   std::vector<uint8_t> message = PevoEncodeMessage(type, PEVO_SVC_NAME_REQ_LEN);
   PutName(Payload(message), PEVO_NAME_LEN, req.name);
   return message;
}

std::vector<uint8_t> PevoEncodeSetSvcStateReq(const SetSvcStateReq &req)
{
   std::vector<uint8_t> message =
       PevoEncodeMessage(PEVO_REQ_SET_SVC_STATE, PEVO_SET_SVC_STATE_REQ_LEN);
   PutU32(Payload(message) + SET_SVC_STATE_TYPE, req.startupType);
   PutName(Payload(message) + SET_SVC_STATE_NAME, PEVO_NAME_LEN, req.name);
   return message;
}

std::vector<uint8_t> PevoEncodeBatchReq(uint32_t type, const PevoBatchReq &req)
{
   std::vector<uint8_t> message = PevoEncodeMessage(type, PEVO_BATCH_REQ_LEN);
   PutName(Payload(message) + BATCH_PROFILE, PEVO_NAME_LEN, req.profile);
   Payload(message)[BATCH_IGNORE_FAIL] = req.ignoreFail;
   return message;
}

std::vector<uint8_t> PevoEncodeCoreDumpReq(const PevoCoreDumpReq &req)
{
   std::vector<uint8_t> message = PevoEncodeMessage(PEVO_REQ_CORE_DUMP, PEVO_CORE_DUMP_REQ_LEN);
   // The pid's bit pattern is sent as is; -1 goes out as FF FF FF FF and the decoder's cast back
   // to int32 yields -1 again.
   PutU32(Payload(message), static_cast<uint32_t>(req.pid));
   return message;
}

std::vector<uint8_t> PevoEncodeRecoveryProfileReq(uint32_t profile)
{
   std::vector<uint8_t> message =
       PevoEncodeMessage(PEVO_REQ_SET_RECOVERY_PROFILE, PEVO_RECOVERY_PROFILE_REQ_LEN);
   PutU32(Payload(message), profile);
   return message;
}

std::vector<uint8_t> PevoEncodeRunAsUserReq(const PevoRunAsUserReq &req)
{
   std::vector<uint8_t> message =
       PevoEncodeMessage(PEVO_REQ_SET_RUN_AS_USER, PEVO_RUN_AS_USER_REQ_LEN);
   PutName(Payload(message) + RUN_AS_USER_NAME, PEVO_NAME_LEN, req.name);
   PutName(Payload(message) + RUN_AS_USER_USER, PEVO_USER_LEN, req.user);
   return message;
}

std::vector<uint8_t> PevoEncodeControlReq(const PevoControlReq &req)
{
   std::vector<uint8_t> message = PevoEncodeMessage(PEVO_REQ_CONTROL_ACTION, PEVO_CONTROL_REQ_LEN);
   uint8_t *p = Payload(message);
   // Each flag takes a whole byte at offsets 0 to 3 rather than being packed into bits.
   p[0] = req.refreshHealth;
   p[1] = req.resetCounters;
   p[2] = req.reloadConfig;
   p[3] = req.saveStats;
   return message;
}

std::vector<uint8_t> PevoEncodeSuccessReply()
{
   return PevoEncodeMessage(PEVO_REPLY_SUCCESS, 0);
}

std::vector<uint8_t> PevoEncodeNameListReply(const std::vector<std::string_view> &names)
{
   uint32_t count = static_cast<uint32_t>(names.size());
   // The payload grows by one name field per entry; three names give the fixed part plus three
   // PEVO_NAME_LEN fields.
   std::vector<uint8_t> message = PevoEncodeMessage(
       PEVO_REPLY_SUCCESS, PEVO_NAME_LIST_REPLY_FIXED_LEN + PEVO_NAME_LEN * count);
   PutU32(Payload(message) + LIST_COUNT, count);
   for (uint32_t i = 0; i < count; i++) {
      PutName(Payload(message) + LIST_NAMES + PEVO_NAME_LEN * i, PEVO_NAME_LEN, names[i]);
   }
   return message;
}

std::vector<uint8_t> PevoEncodeNameListReply(const PevoNameListReply &reply)
{
   // The views borrow the strings in reply.names, which outlive this call, so no name is copied
   // before encoding.
   return PevoEncodeNameListReply(
       std::vector<std::string_view>(reply.names.begin(), reply.names.end()));
}

std::vector<uint8_t> PevoEncodeServiceStatusReply(const PevoServiceStatus &reply)
{
   // The health data is raw bytes of any content, its length written at STATUS_HEALTH_LEN and the
   // bytes appended after the fixed part.
   uint32_t healthLen = static_cast<uint32_t>(reply.healthData.size());
   std::vector<uint8_t> message =
       PevoEncodeMessage(PEVO_REPLY_SUCCESS, PEVO_SERVICE_STATUS_FIXED_LEN + healthLen);
   uint8_t *p = Payload(message);
   PutName(p + STATUS_NAME, PEVO_NAME_LEN, reply.name);
   PutU32(p + STATUS_RUN_STATE, reply.runState);
   PutU32(p + STATUS_STARTUP_TYPE, reply.startupType);
   PutU32(p + STATUS_HEALTH_STATE, reply.healthState);
   p[STATUS_FAIL_STOP] = reply.failStop;
   PutU64(p + STATUS_TIME_IN_STATE, reply.timeInStateMs);
   PutU32(p + STATUS_PID, static_cast<uint32_t>(reply.pid));
   PutName(p + STATUS_USER, PEVO_USER_LEN, reply.runAsUser);
   PutU32(p + STATUS_HEALTH_LEN, healthLen);
   PutBytes(p + STATUS_HEALTH_DATA, reply.healthData);
   return message;
}

std::vector<uint8_t> PevoEncodeLiveCoreReply(const PevoLiveCoreReply &reply)
{
   // The path is sent as a counted byte string with no terminator; an empty path yields just the
   // fixed part with a zero length.
   uint32_t pathLen = static_cast<uint32_t>(reply.path.size());
   std::vector<uint8_t> message =
       PevoEncodeMessage(PEVO_REPLY_SUCCESS, PEVO_LIVE_CORE_REPLY_FIXED_LEN + pathLen);
   PutU32(Payload(message) + LIVE_CORE_LEN, pathLen);
   PutBytes(Payload(message) + LIVE_CORE_PATH, reply.path);
   return message;
}

std::vector<uint8_t> PevoEncodeErrorReply(const PevoErrorReply &reply)
{
   uint32_t messageLen = static_cast<uint32_t>(reply.message.size());
   std::vector<uint8_t> message =
       PevoEncodeMessage(PEVO_REPLY_ERROR, PEVO_ERROR_REPLY_FIXED_LEN + messageLen);
   PutU32(Payload(message) + ERROR_CODE, reply.code);
   PutU32(Payload(message) + ERROR_LEN, messageLen);
   PutBytes(Payload(message) + ERROR_MESSAGE, reply.message);
   return message;
}

bool PevoDecodeSvcNameReq(const uint8_t *payload, size_t length, PevoSvcNameReq *out)
{
   // Request records have a fixed size, so any length other than the exact one is rejected before
   // out is touched.
   if (length != PEVO_SVC_NAME_REQ_LEN) {
      return false;
   }
   out->name = GetName(payload, PEVO_NAME_LEN);
   return true;
}

bool PevoDecodeSetSvcStateReq(const uint8_t *payload, size_t length, SetSvcStateReq *out)
{
   if (length != PEVO_SET_SVC_STATE_REQ_LEN) {
      return false;
   }
   out->startupType = GetU32(payload + SET_SVC_STATE_TYPE);
   out->name = GetName(payload + SET_SVC_STATE_NAME, PEVO_NAME_LEN);
   return true;
}

bool PevoDecodeBatchReq(const uint8_t *payload, size_t length, PevoBatchReq *out)
{
   if (length != PEVO_BATCH_REQ_LEN) {
      return false;
   }
   out->profile = GetName(payload + BATCH_PROFILE, PEVO_NAME_LEN);
   // The raw byte is taken as the flag, with no check that it is 0 or 1.
   out->ignoreFail = payload[BATCH_IGNORE_FAIL];
   return true;
}

bool PevoDecodeCoreDumpReq(const uint8_t *payload, size_t length, PevoCoreDumpReq *out)
{
   if (length != PEVO_CORE_DUMP_REQ_LEN) {
      return false;
   }
   // Reverses the encoder's cast, so negative pids survive the round trip.
   out->pid = static_cast<int32_t>(GetU32(payload));
   return true;
}

bool PevoDecodeRecoveryProfileReq(const uint8_t *payload, size_t length, uint32_t *profile)
{
   if (length != PEVO_RECOVERY_PROFILE_REQ_LEN) {
      return false;
   }
   *profile = GetU32(payload);
   return true;
}

bool PevoDecodeRunAsUserReq(const uint8_t *payload, size_t length, PevoRunAsUserReq *out)
{
   if (length != PEVO_RUN_AS_USER_REQ_LEN) {
      return false;
   }
   out->name = GetName(payload + RUN_AS_USER_NAME, PEVO_NAME_LEN);
   out->user = GetName(payload + RUN_AS_USER_USER, PEVO_USER_LEN);
   return true;
}

bool PevoDecodeControlReq(const uint8_t *payload, size_t length, PevoControlReq *out)
{
   if (length != PEVO_CONTROL_REQ_LEN) {
      return false;
   }
   out->refreshHealth = payload[0];
   out->resetCounters = payload[1];
   out->reloadConfig = payload[2];
   out->saveStats = payload[3];
   return true;
}

// The variable parts are added in 64 bits so that a huge announced count or length can
// never wrap around into something that looks covered.

bool PevoDecodeNameListReply(const uint8_t *payload, size_t length, PevoNameListReply *out)
{
   // The fixed part has to be present before the count can be read from it.
   if (length < PEVO_NAME_LIST_REPLY_FIXED_LEN) {
      return false;
   }
   // The count comes from the peer and is only trusted after the length check below shows that
   // many fields are actually present.
   uint32_t count = GetU32(payload + LIST_COUNT);
   if (static_cast<uint64_t>(length) <
       PEVO_NAME_LIST_REPLY_FIXED_LEN + static_cast<uint64_t>(PEVO_NAME_LEN) * count) {
      return false;
   }
   PevoNameListReply reply;
   // Reserving only after the length check keeps a forged count from requesting a large
   // allocation.
   reply.names.reserve(count);
   for (uint32_t i = 0; i < count; i++) {
      reply.names.push_back(GetName(payload + LIST_NAMES + PEVO_NAME_LEN * i, PEVO_NAME_LEN));
   }
   *out = std::move(reply);
   return true;
}

bool PevoDecodeServiceStatus(const uint8_t *payload, size_t length, PevoServiceStatus *out)
{
   if (length < PEVO_SERVICE_STATUS_FIXED_LEN) {
      return false;
   }
   uint32_t healthLen = GetU32(payload + STATUS_HEALTH_LEN);
   // For example, a healthLen of 0xFFFFFFFF would wrap past zero in 32 bits to just under the
   // fixed length, while in 64 bits the sum stays near 4 GB and exceeds any real payload length.
   if (static_cast<uint64_t>(length) <
       PEVO_SERVICE_STATUS_FIXED_LEN + static_cast<uint64_t>(healthLen)) {
      return false;
   }
   PevoServiceStatus status;
   status.name = GetName(payload + STATUS_NAME, PEVO_NAME_LEN);
   status.runState = GetU32(payload + STATUS_RUN_STATE);
   status.startupType = GetU32(payload + STATUS_STARTUP_TYPE);
   status.healthState = GetU32(payload + STATUS_HEALTH_STATE);
   status.failStop = payload[STATUS_FAIL_STOP];
   status.timeInStateMs = GetU64(payload + STATUS_TIME_IN_STATE);
   status.pid = static_cast<int32_t>(GetU32(payload + STATUS_PID));
   status.runAsUser = GetName(payload + STATUS_USER, PEVO_USER_LEN);
   // healthLen was checked above, so this copy stays inside the payload.
   status.healthData = GetBytes(payload + STATUS_HEALTH_DATA, healthLen);
   *out = std::move(status);
   return true;
}

bool PevoDecodeLiveCoreReply(const uint8_t *payload, size_t length, PevoLiveCoreReply *out)
{
   if (length < PEVO_LIVE_CORE_REPLY_FIXED_LEN) {
      return false;
   }
   uint32_t pathLen = GetU32(payload + LIVE_CORE_LEN);
   // As with the other replies, the declared path length must fit inside the payload, and bytes
   // beyond it are ignored.
   if (static_cast<uint64_t>(length) <
       PEVO_LIVE_CORE_REPLY_FIXED_LEN + static_cast<uint64_t>(pathLen)) {
      return false;
   }
   out->path = GetBytes(payload + LIVE_CORE_PATH, pathLen);
   return true;
}

bool PevoDecodeErrorReply(const uint8_t *payload, size_t length, PevoErrorReply *out)
{
   if (length < PEVO_ERROR_REPLY_FIXED_LEN) {
      return false;
   }
   uint32_t messageLen = GetU32(payload + ERROR_LEN);
   // Unlike the other replies, the error record must end exactly at its message, so a single
   // trailing byte makes decoding fail.
   if (static_cast<uint64_t>(length) !=
       PEVO_ERROR_REPLY_FIXED_LEN + static_cast<uint64_t>(messageLen)) {
      return false;
   }
   // The code is read only after both length checks pass, so out stays untouched on any failure.
   out->code = GetU32(payload + ERROR_CODE);
   out->message = GetBytes(payload + ERROR_MESSAGE, messageLen);
   return true;
}
