/*
 * msgList.h -- chains of messages with their arguments already collected.
 *
 * A message id text is the marker "@&!*@*@", "(", a dotted id, ")" and the
 * English default text, which is a printf-style format:
 * "@&!*@*@(msg.asyncsocket.timeout)Time-out error". Lists pass up through
 * layers and are formatted or logged later; each message owns its copies.
 */
#ifndef PEVO_MSGLIST_H
#define PEVO_MSGLIST_H

#include "msgfmt.h"

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#define MSG_MAGIC "@&!*@*@"
#define MSG_MAGIC_LEN 7

typedef struct MsgList {
   struct MsgList *next;
   char *id;     /* heap copy, e.g. "msg.literal" */
   char *format; /* heap copy of the default text */
   MsgFmt_Arg *args;
   int numArgs;
} MsgList;

/*
 * Inserts a new message at *list (its next is the former *list): pass the
 * address of a head to put it first, of a last next pointer to append. A
 * format without a message id is stored as "@&!*@*@(msg.literal)%s" with the
 * format as its argument. A format whose arguments cannot be collected is a
 * panic. A NULL list does nothing.
 */
void MsgList_Append(MsgList **list, const char *idFmt, ...) __attribute__((format(printf, 2, 3)));
void MsgList_VAppend(MsgList **list, const char *idFmt, va_list args);
MsgList *MsgList_VCreate(const char *idFmt, va_list args);
MsgList *MsgList_Create(const char *idFmt, ...) __attribute__((format(printf, 1, 2)));
void MsgList_Free(MsgList *messages); /* the whole chain; NULL accepted */
/* Logs each message at info as "[id] text", ending in one newline. */
void MsgList_Log(const MsgList *messages);

/*
 * Splits a message id text: the id (not terminated, idLength bytes) and the
 * default text after ")". False when the text carries no id.
 */
bool Msg_ParseMsgID(const char *idText, const char **id, size_t *idLength, const char **text);
/* The default text of a message id text, or the text itself when it has no id. */
const char *Msg_StripMSGID(const char *idText);

#endif
