// The status table, indexed by code.
#include "PevoStatusTable.h"

#include <cstring>

// Each row must sit at the index equal to its code. PevoStatusMessage and PevoStatusMessageId
// index the array directly by the number, so a row out of order would give another code's id and
// text.
const PevoStatusEntry PevoStatusTable[PEVO_STATUS_COUNT] = {
    {PEVO_STATUS_SUCCESS, "com.korvel.appliance.pevo.success", "Operation completed successfully"},
    {PEVO_STATUS_TIMEDOUT, "com.korvel.appliance.pevo.timedout", "Operation timed out"},
    {PEVO_STATUS_SVC_CRASHED, "com.korvel.appliance.pevo.svc_crashed",
     "Service crashed while starting"},
    {PEVO_STATUS_OP_INTERRUPT, "com.korvel.appliance.pevo.op_interrupt", "Operation interrupted"},
    {PEVO_STATUS_SYSTEM_ERROR, "com.korvel.appliance.pevo.system_error",
     "A system error occurred. Check logs for details"},
    {PEVO_STATUS_INVALID_STATE, "com.korvel.appliance.pevo.invalid_state",
     "Operation not allowed in current service state"},
    {PEVO_STATUS_INVALID_INPUT, "com.korvel.appliance.pevo.invalid_input", "Invalid input data"},
    {PEVO_STATUS_UNSUPPORTED, "com.korvel.appliance.pevo.unsupported", "Unsupported request"},
    {PEVO_STATUS_INVALID_REQUEST, "com.korvel.appliance.pevo.invalid_request",
     "Invalid request format"},
    {PEVO_STATUS_SVC_DISABLED, "com.korvel.appliance.pevo.svc_disabled",
     "Operation not allowed on a disabled service"},
    {PEVO_STATUS_UNKNOWN_PROFILE, "com.korvel.appliance.pevo.unknown_profile",
     "Unknown services profile name"},
    {PEVO_STATUS_NO_CONNECTION_PEVO, "com.korvel.appliance.pevo.no_connection_pevo",
     "Unable to connect to Pevo"},
};

const char *PevoStatusMessage(uint32_t code)
{
   // The unsigned comparison leaves no negative case. Any code at or past PEVO_STATUS_COUNT yields
   // null instead of reading past the array.
   return code < PEVO_STATUS_COUNT ? PevoStatusTable[code].text : nullptr;
}

const char *PevoStatusMessageId(uint32_t code)
{
   return code < PEVO_STATUS_COUNT ? PevoStatusTable[code].id : nullptr;
}

const char *PevoStatusDefaultMessage(const char *id)
{
   // This check comes before the loop, so strcmp is never given a null id.
   if (id == nullptr) {
      return nullptr;
   }
   // A linear scan through the rows; the first row whose id matches supplies the text.
   for (const PevoStatusEntry &entry : PevoStatusTable) {
      if (std::strcmp(entry.id, id) == 0) {
         return entry.text;
      }
   }
   return nullptr;
}
