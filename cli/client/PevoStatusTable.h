// The clients' table of the daemon's status codes: for each number an error reply can carry
// (and 11, which a client reports itself when the daemon cannot be reached), the message id
// and the English default text. pevo-cli shows the text; the API provider maps both.
#ifndef PEVO_STATUS_TABLE_H
#define PEVO_STATUS_TABLE_H

#include "PevoProtocol.h"

struct PevoStatusEntry {
   PevoStatusCode code;
   const char *id;   // "com.korvel.appliance.pevo." and the code's name
   const char *text; // no final full stop
};

extern const PevoStatusEntry PevoStatusTable[PEVO_STATUS_COUNT];

// The English text of a code, or null for a number outside the table.
const char *PevoStatusMessage(uint32_t code);
// The message id of a code, or null for a number outside the table.
const char *PevoStatusMessageId(uint32_t code);
// The English text of the row with this message id, or null when no row has it.
const char *PevoStatusDefaultMessage(const char *id);

#endif
