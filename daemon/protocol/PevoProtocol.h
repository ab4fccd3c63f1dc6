// The binary protocol on the daemon's unix sockets: one request message and one reply
// message per connection, each a 16-byte header and a payload of the announced length,
// every integer little-endian. This file is the only place that knows field offsets: the
// request server, the failover client, pevo-cli and the API provider encode and decode here.
#ifndef PEVO_PROTOCOL_H
#define PEVO_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t PEVO_MSG_MAGIC = 0x1422;
constexpr uint32_t PEVO_MSG_VERSION = 1;
constexpr size_t PEVO_MSG_HEADER_LEN = 16;
// Name fields: shorter names are NUL-padded, longer ones cut without terminator; the
// receiver ends every field at its last byte, so 31 (63) characters take effect.
constexpr size_t PEVO_NAME_LEN = 32;
constexpr size_t PEVO_USER_LEN = 64;
// Clients refuse to read a reply payload longer than this.
constexpr uint32_t PEVO_MAX_REPLY_PAYLOAD_LEN = 0x200000;

enum PevoMsgType : uint32_t {
   PEVO_REQ_START = 0,
   PEVO_REQ_STOP = 1,
   PEVO_REQ_RESTART = 2,
   PEVO_REQ_LIST_SERVICES = 3,
   PEVO_REQ_GET_STATE = 4,
   PEVO_REQ_SET_SVC_STATE = 5,
   PEVO_REQ_GET_DEPENDENCIES = 6,
   PEVO_REQ_BATCH_START = 7,
   PEVO_REQ_BATCH_STOP = 8,
   PEVO_REQ_HA_NODE_FAILOVER = 9, // sent by the daemon to the failover listener only
   PEVO_REQ_CORE_DUMP = 10,
   PEVO_REQ_SET_RECOVERY_PROFILE = 11,
   PEVO_REQ_SET_RUN_AS_USER = 12,
   PEVO_REQ_CONTROL_ACTION = 13,
   PEVO_REQ_DUMP_LIVE_CORE = 14,
   PEVO_REPLY_SUCCESS = 15,
   PEVO_REPLY_ERROR = 16,
};

// The numbers an error reply carries. The daemon sends only numbers; the ids and English
// texts live with the clients (PevoStatusTable). An error reply never carries SUCCESS.
enum PevoStatusCode : uint32_t {
   PEVO_STATUS_SUCCESS = 0,
   PEVO_STATUS_TIMEDOUT = 1,
   PEVO_STATUS_SVC_CRASHED = 2,
   PEVO_STATUS_OP_INTERRUPT = 3,
   PEVO_STATUS_SYSTEM_ERROR = 4,
   PEVO_STATUS_INVALID_STATE = 5,
   PEVO_STATUS_INVALID_INPUT = 6,
   PEVO_STATUS_UNSUPPORTED = 7,
   PEVO_STATUS_INVALID_REQUEST = 8,
   PEVO_STATUS_SVC_DISABLED = 9,
   PEVO_STATUS_UNKNOWN_PROFILE = 10,
   PEVO_STATUS_NO_CONNECTION_PEVO = 11, // reported by a client that cannot reach the daemon
};
constexpr uint32_t PEVO_STATUS_COUNT = 12;

// Payload sizes of the request records, and the fixed parts of the reply records (the
// variable part, announced inside the record, comes on top).
constexpr size_t PEVO_SVC_NAME_REQ_LEN = 32;
constexpr size_t PEVO_SET_SVC_STATE_REQ_LEN = 36;
constexpr size_t PEVO_BATCH_REQ_LEN = 33;
constexpr size_t PEVO_CORE_DUMP_REQ_LEN = 8;
constexpr size_t PEVO_RECOVERY_PROFILE_REQ_LEN = 4;
constexpr size_t PEVO_RUN_AS_USER_REQ_LEN = 96;
constexpr size_t PEVO_CONTROL_REQ_LEN = 4;
constexpr size_t PEVO_NAME_LIST_REPLY_FIXED_LEN = 8;
constexpr size_t PEVO_SERVICE_STATUS_FIXED_LEN = 136;
constexpr size_t PEVO_LIVE_CORE_REPLY_FIXED_LEN = 8;
constexpr size_t PEVO_ERROR_REPLY_FIXED_LEN = 12;

// 0 magic, 4 version, 8 type, 12 payload length. Receivers do not compare magic or version.
struct PevoMsgHeader {
   uint32_t magic = PEVO_MSG_MAGIC;
   uint32_t version = PEVO_MSG_VERSION;
   uint32_t type = 0;
   uint32_t length = 0;
};

// Types 0, 1, 2, 4, 6, 14. 0 name[32].
struct PevoSvcNameReq {
   std::string name;
};
// Type 5. 0 u32 StartupType, 4 name[32].
struct SetSvcStateReq {
   uint32_t startupType = 0;
   std::string name;
};
// Types 7, 8. 0 profile[32], 32 u8 ignore-fail (only 1 means "go on past failures").
struct PevoBatchReq {
   std::string profile;
   uint8_t ignoreFail = 0;
};
// Type 10. 0 i32 pid of the process dumping core, 4 reserved[4].
struct PevoCoreDumpReq {
   int32_t pid = 0;
};
// Type 11 is a bare u32 RecoveryActionProfile at 0.
// Type 12. 0 service name[32], 32 user[64].
struct PevoRunAsUserReq {
   std::string name;
   std::string user;
};
// Type 13. One u8 per action, non-zero when requested.
struct PevoControlReq {
   uint8_t refreshHealth = 0; // 0
   uint8_t resetCounters = 0; // 1
   uint8_t reloadConfig = 0;  // 2
   uint8_t saveStats = 0;     // 3
};

// Success reply of types 3 and 6. 0 u32 count, 4 count x name[32], then reserved[4].
struct PevoNameListReply {
   std::vector<std::string> names;
};
// Success reply of type 4. 0 name[32], 32 u32 run state, 36 u32 startup type, 40 u32 health,
// 44 u8 fail-stop, 45 reserved[3], 48 u64 ms in run state, 56 i32 pid, 60 user[64],
// 124 u32 L, 128 L bytes health data, 128+L reserved[8].
struct PevoServiceStatus {
   std::string name;
   uint32_t runState = 0;
   uint32_t startupType = 0;
   uint32_t healthState = 0;
   uint8_t failStop = 0;
   uint64_t timeInStateMs = 0;
   int32_t pid = 0;
   std::string runAsUser;
   std::string healthData; // exactly L bytes, no terminator on the wire
};
// Success reply of type 14. 0 u32 L, 4 L bytes path, 4+L reserved[4].
struct PevoLiveCoreReply {
   std::string path;
};
// Every error reply. 0 u32 code, 4 u32 L, 8 L bytes message, 8+L reserved[4].
struct PevoErrorReply {
   uint32_t code = 0;
   std::string message;
};

// Header of every message.
void PevoEncodeHeader(uint32_t type, uint32_t length, uint8_t *out);
PevoMsgHeader PevoDecodeHeader(const uint8_t *in);

// The payload length a request type must carry; false for the reply types and for every
// number above 14. (The daemon's own server also refuses type 9, which it only sends.)
bool PevoRequestPayloadLength(uint32_t type, uint32_t *length);

// Encoders return the whole message, header and payload, ready for one send. Reserved
// bytes and name padding are zero.
std::vector<uint8_t> PevoEncodeMessage(uint32_t type, uint32_t payloadLength); // zero payload
std::vector<uint8_t> PevoEncodeSvcNameReq(uint32_t type, const PevoSvcNameReq &req);
std::vector<uint8_t> PevoEncodeSetSvcStateReq(const SetSvcStateReq &req);
std::vector<uint8_t> PevoEncodeBatchReq(uint32_t type, const PevoBatchReq &req);
std::vector<uint8_t> PevoEncodeCoreDumpReq(const PevoCoreDumpReq &req);
std::vector<uint8_t> PevoEncodeRecoveryProfileReq(uint32_t profile);
std::vector<uint8_t> PevoEncodeRunAsUserReq(const PevoRunAsUserReq &req);
std::vector<uint8_t> PevoEncodeControlReq(const PevoControlReq &req);
std::vector<uint8_t> PevoEncodeSuccessReply();
std::vector<uint8_t> PevoEncodeNameListReply(const PevoNameListReply &reply);
// The same reply from names held elsewhere: the daemon lists its services without copying them.
std::vector<uint8_t> PevoEncodeNameListReply(const std::vector<std::string_view> &names);
std::vector<uint8_t> PevoEncodeServiceStatusReply(const PevoServiceStatus &reply);
std::vector<uint8_t> PevoEncodeLiveCoreReply(const PevoLiveCoreReply &reply);
std::vector<uint8_t> PevoEncodeErrorReply(const PevoErrorReply &reply);

// Decoders read a received payload of `length` bytes. They return false, leaving *out
// alone, when the bytes do not have the record's shape: a request payload must have
// exactly its size; a reply must hold its fixed part and the variable part it announces
// (an error reply exactly that much, the other replies at least that much). Names come
// back cut at their field's last byte.
bool PevoDecodeSvcNameReq(const uint8_t *payload, size_t length, PevoSvcNameReq *out);
bool PevoDecodeSetSvcStateReq(const uint8_t *payload, size_t length, SetSvcStateReq *out);
bool PevoDecodeBatchReq(const uint8_t *payload, size_t length, PevoBatchReq *out);
bool PevoDecodeCoreDumpReq(const uint8_t *payload, size_t length, PevoCoreDumpReq *out);
bool PevoDecodeRecoveryProfileReq(const uint8_t *payload, size_t length, uint32_t *profile);
bool PevoDecodeRunAsUserReq(const uint8_t *payload, size_t length, PevoRunAsUserReq *out);
bool PevoDecodeControlReq(const uint8_t *payload, size_t length, PevoControlReq *out);
bool PevoDecodeNameListReply(const uint8_t *payload, size_t length, PevoNameListReply *out);
bool PevoDecodeServiceStatus(const uint8_t *payload, size_t length, PevoServiceStatus *out);
bool PevoDecodeLiveCoreReply(const uint8_t *payload, size_t length, PevoLiveCoreReply *out);
bool PevoDecodeErrorReply(const uint8_t *payload, size_t length, PevoErrorReply *out);

#endif
