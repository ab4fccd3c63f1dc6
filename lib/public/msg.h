/*
 * msg.h -- user-facing messages, collected per thread and posted together.
 *
 * A module appends message id texts (msgList.h) to the calling thread's
 * list; a post logs the whole list and hands it, as one text, to the post
 * callback, which by default writes it to standard error under the product
 * name and a severity title. There are no translations: every message shows
 * its default English text.
 */
#ifndef PEVO_MSG_H
#define PEVO_MSG_H

#include <stdbool.h>

typedef enum MsgSeverity {
   MSG_INFO = 0,
   MSG_INFO_TIMEOUT = 1,
   MSG_WARNING = 2,
   MSG_ERROR = 3,
} MsgSeverity;

/* Slot 0 of the callback table: shows a posted text. */
typedef void (*MsgPostFn)(unsigned int severity, const char *msgIdText, const char *text);

typedef struct MsgCallback {
   MsgPostFn post;
   /* Slots for questions, hints and progress lines; unused in this system. */
   void *question;
   void *hint;
   void *progress;
} MsgCallback;

/* Replaces the process-wide table (NULL restores the default); answers the old one. */
MsgCallback Msg_SetCallback(const MsgCallback *callback);

void Msg_Append(const char *idFmt, ...) __attribute__((format(printf, 1, 2)));
/* Appends, then posts the thread's whole list with this severity (0 to 3). */
void Msg_Post(unsigned int severity, const char *idFmt, ...) __attribute__((format(printf, 2, 3)));
bool Msg_HasMessages(void);

/* A heap copy of the text to show for a message id text. */
char *Msg_LocalizeText(const char *msgIdText);

/* A heap string describing an errno value in the LC_MESSAGES locale of the environment. */
char *Locale_Errno2LocalString(int errorNumber);

#endif
