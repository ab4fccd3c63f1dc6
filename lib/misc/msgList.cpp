/*
 * msgList.cpp -- messages kept with their collected arguments, to be
 * formatted or logged later, possibly by another layer.
 */
#include "msgList.h"
#include "log.h"
#include "panic.h"
#include "util.h"

#include <stdlib.h>
#include <string.h>

// The expected form is MSG_MAGIC, '(', id, ')', text. Example: for MSG_MAGIC "(a.b)Hi", id points
// at "a.b)Hi" with length 3 and text is "Hi". The id is not NUL-terminated. Any output pointer may
// be NULL.
bool Msg_ParseMsgID(const char *idText, const char **id, size_t *idLength, const char **text)
{
   if (idText == NULL || strncmp(idText, MSG_MAGIC, MSG_MAGIC_LEN) != 0 ||
       idText[MSG_MAGIC_LEN] != '(') {
      return false;
   }
   const char *start = idText + MSG_MAGIC_LEN + 1;
   const char *close = strchr(start, ')');
   if (close == NULL) {
      return false;
   }
   if (id != NULL) {
      *id = start;
   }
   if (idLength != NULL) {
      *idLength = (size_t)(close - start);
   }
   if (text != NULL) {
      *text = close + 1;
   }
   return true;
}

const char *Msg_StripMSGID(const char *idText)
{
   const char *text;
   // Returns a pointer into idText, never a copy.
   return Msg_ParseMsgID(idText, NULL, NULL, &text) ? text : idText;
}

void MsgList_VAppend(MsgList **list, const char *idFmt, va_list args)
{
   if (list == NULL) {
      return;
   }
   const char *id;
   size_t idLength;
   const char *text;
   // Text without an id becomes a "msg.literal" message carrying the text as its only "%s"
   // argument, so a '%' inside it is never read as a directive.
   if (!Msg_ParseMsgID(idFmt, &id, &idLength, &text)) {
      /* A plain text is never parsed as a format. */
      MsgList_Append(list, MSG_MAGIC "(msg.literal)%s", idFmt);
      return;
   }
   MsgList *m = (MsgList *)Util_CheckedCalloc(1, sizeof *m);
   m->id = Util_CheckedStrndup(id, idLength);
   m->format = Util_CheckedStrdup(text);
   char *error = NULL;
   va_list ap;
   va_copy(ap, args);
   // The caller's va_list is copied, so it stays usable. Any error in the format or its arguments
   // panics, and the node then owns the collected arguments.
   bool collected = MsgFmt_GetArgs(m->format, ap, &m->args, &m->numArgs, &error);
   va_end(ap);
   if (!collected) {
      Panic("%s error: %s\nformat <%s>\n", "MsgList_VAppend", error, m->format);
   }
   // The new node goes in at *list, ahead of whatever *list held before.
   m->next = *list;
   *list = m;
}

void MsgList_Append(MsgList **list, const char *idFmt, ...)
{
   va_list args;
   va_start(args, idFmt);
   MsgList_VAppend(list, idFmt, args);
   va_end(args);
}

MsgList *MsgList_VCreate(const char *idFmt, va_list args)
{
   MsgList *list = NULL;
   MsgList_VAppend(&list, idFmt, args);
   return list;
}

MsgList *MsgList_Create(const char *idFmt, ...)
{
   va_list args;
   va_start(args, idFmt);
   MsgList *list = MsgList_VCreate(idFmt, args);
   va_end(args);
   return list;
}

// Frees the whole chain from messages onward, including each node's id, format and collected
// arguments.
void MsgList_Free(MsgList *messages)
{
   while (messages != NULL) {
      MsgList *next = messages->next;
      free(messages->format);
      free(messages->id);
      MsgFmt_FreeArgs(messages->args, messages->numArgs);
      free(messages);
      messages = next;
   }
}

void MsgList_Log(const MsgList *messages)
{
   for (const MsgList *m = messages; m != NULL; m = m->next) {
      // A message whose formatting fails is logged as "(null)". A newline is added only when the
      // text lacks a trailing one.
      char *text = MsgFmt_Asprintf(NULL, m->format, m->args, m->numArgs);
      const char *shown = text != NULL ? text : "(null)";
      size_t len = strlen(shown);
      Log_Info("[%s] %s%s", m->id, shown, len > 0 && shown[len - 1] == '\n' ? "" : "\n");
      free(text);
   }
}
