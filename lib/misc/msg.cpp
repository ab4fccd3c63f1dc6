/*
 * msg.cpp -- console messages: per-thread message lists, posting them to
 * the log and to the post callback.
 *
 * Owns the process-wide message state (created once, never freed) and every
 * thread's state (created on the thread's first use, kept for the process).
 */
#include "msg.h"
#include "config.h"
#include "err.h"
#include "hashTable.h"
#include "log.h"
#include "msgList.h"
#include "panic.h"
#include "product.h"
#include "str.h"
#include "userlock.h"
#include "util.h"

#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

// The rank is handed to the recursive lock that guards msgCallback, msgSeverityTitles and the step
// in Msg_Post that takes a thread's pending list.
#define MSG_LOCK_RANK 0xfeffffffu
#define MSG_THREAD_BUCKETS 128
#define MSG_MAX_ID_LENGTH 128
#define MSG_SEVERITY_COUNT 4

// A thread's pending messages, oldest at head. tail gives appends direct access to the end, and
// Msg_Post resets both to NULL when it takes the list.
typedef struct MsgThreadState {
   MsgList *head;
   MsgList *tail;
   MsgCallback overrides; /* per-thread callback overrides: all empty here */
} MsgThreadState;

// Indexed by severity, so Msg_Post accepts only 0 to 3. Severities 0 and 1 share the same title
// text.
static const char *const msgSeverityIds[MSG_SEVERITY_COUNT] = {
    MSG_MAGIC "(msg.msg.info)Information",
    MSG_MAGIC "(msg.msg.info)Information",
    MSG_MAGIC "(msg.msg.warning)Warning",
    MSG_MAGIC "(msg.msg.error)Error",
};

static void MsgDefaultPost(unsigned int severity, const char *msgIdText, const char *text);

static MXUserRecLock *msgLock;
static HashTable *msgThreadStates;
// Read and replaced only while msgLock is held. Msg_SetCallback(NULL) restores exactly this
// default.
static MsgCallback msgCallback = {MsgDefaultPost, NULL, NULL, NULL};
// Filled under msgLock by Msg_Post. MsgDefaultPost reads them after the lock is released, which
// holds because a post is always preceded by that fill.
static char *msgSeverityTitles[MSG_SEVERITY_COUNT]; /* computed on the first post */

static MXUserRecLock *MsgGetLock(void)
{
   return MXUser_CreateSingletonRecLock(&msgLock, "msgLock", MSG_LOCK_RANK);
}

// Destructor the hash table runs for a thread's state. It frees whatever messages are still
// pending and then the state itself.
static void MsgFreeThreadState(void *value)
{
   MsgThreadState *state = (MsgThreadState *)value;
   MsgList_Free(state->head);
   free(state);
}

// The table is created lazily and is atomic, so no msgLock is needed here. Only the thread itself
// inserts under its own id, so the insert must return the fresh state; anything else stops the
// process through VERIFY.
static MsgThreadState *MsgGetThreadState(void)
{
   HashTable *table = HashTable_AllocLazy(&msgThreadStates, MSG_THREAD_BUCKETS,
                                          HASH_KEY_INTEGER | HASH_FLAG_ATOMIC, MsgFreeThreadState);
   const void *key = HASH_INT_KEY(Util_GetThreadId());
   void *found = NULL;
   if (HashTable_Lookup(table, key, &found)) {
      return (MsgThreadState *)found;
   }
   MsgThreadState *fresh = (MsgThreadState *)Util_CheckedCalloc(1, sizeof *fresh);
   MsgThreadState *state = (MsgThreadState *)HashTable_LookupOrInsert(table, key, fresh);
   VERIFY(state == fresh);
   return state;
}

// Returns the callback that was in force, so a caller can restore it later by passing it back.
MsgCallback Msg_SetCallback(const MsgCallback *callback)
{
   MXUserRecLock *lock = MsgGetLock();
   MXUser_AcquireRecLock(lock);
   MsgCallback previous = msgCallback;
   if (callback != NULL) {
      msgCallback = *callback;
   } else {
      msgCallback = {MsgDefaultPost, NULL, NULL, NULL};
   }
   MXUser_ReleaseRecLock(lock);
   return previous;
}

// MsgList_VAppend links its new node at *end. Pointing end at tail->next (or at head when the list
// is empty) therefore appends, and *end is afterwards the new node, which becomes the tail.
static void MsgVAppend(MsgThreadState *state, const char *idFmt, va_list args)
{
   MsgList **end = state->tail != NULL ? &state->tail->next : &state->head;
   MsgList_VAppend(end, idFmt, args);
   state->tail = *end;
}

// Only queues the message on this thread's list. Nothing is logged or shown until Msg_Post.
void Msg_Append(const char *idFmt, ...)
{
   va_list args;
   va_start(args, idFmt);
   MsgVAppend(MsgGetThreadState(), idFmt, args);
   va_end(args);
}

bool Msg_HasMessages(void)
{
   return MsgGetThreadState()->head != NULL;
}

/* The id of a message id text; a malformed id is an internal error. */
static bool MsgParseId(const char *msgIdText, const char **id, size_t *length, const char **text)
{
   if (!Msg_ParseMsgID(msgIdText, id, length, text)) {
      return false;
   }
   // An empty id such as "()" or one longer than 128 characters stops the process rather than
   // being treated as plain text.
   VERIFY(*length >= 1 && *length <= MSG_MAX_ID_LENGTH);
   return true;
}

// Returns a heap copy that the caller frees. For an id text it is the default text after ')'. For
// anything else it is the whole input.
char *Msg_LocalizeText(const char *msgIdText)
{
   const char *id;
   size_t length;
   const char *text;
   if (!MsgParseId(msgIdText, &id, &length, &text)) {
      return Util_CheckedStrdup(msgIdText);
   }
   return Util_CheckedStrdup(text);
}

/* Button labels mark their access key with "_"; the shown text drops it. */
static char *MsgShowArgument(const char *msgIdText)
{
   const char *id;
   size_t length;
   const char *text;
   // Example: id "button.save" with text "_Save__As" is shown as "Save_As". A single '_' is
   // dropped and "__" becomes one '_'. Ids without the "button." prefix are only localized.
   char *shown = Msg_LocalizeText(msgIdText);
   if (MsgParseId(msgIdText, &id, &length, &text) && length >= 7 &&
       strncmp(id, "button.", 7) == 0) {
      char *out = shown;
      for (const char *in = shown; *in != '\0'; in++) {
         if (*in == '_' && in[1] == '_') {
            *out++ = '_';
            in++;
         } else if (*in != '_') {
            *out++ = *in;
         }
      }
      *out = '\0';
   }
   return shown;
}

char *Locale_Errno2LocalString(int errorNumber)
{
   static bool reported;
   // The atomic exchange lets exactly one call in the process log the locale settings, even when
   // threads race.
   if (!__atomic_exchange_n(&reported, true, __ATOMIC_ACQ_REL)) {
      const char *all = setlocale(LC_ALL, NULL);
      const char *messages = setlocale(LC_MESSAGES, NULL);
      Log_Info("%s: \"%s\" locale found. LC_ALL=%s, LANG=%s\n", "Locale_Errno2LocalString", all,
               getenv("LC_ALL"), getenv("LANG"));
      Log_Info("%s: locale(LC_ALL)=%s locale(LC_MESSAGES)=%s\n", "Locale_Errno2LocalString", all,
               messages);
   }
   // A messages locale is built from the environment on each call and freed afterwards. When it
   // can't be built, or strerror_l gives NULL, the library's own errno text is used. The caller
   // frees the result.
   locale_t locale = newlocale(LC_MESSAGES_MASK, "", (locale_t)0);
   if (locale == (locale_t)0) {
      return Util_CheckedStrdup(Err_ErrnoToString(errorNumber));
   }
   const char *text = strerror_l(errorNumber, locale);
   char *copy = Util_CheckedStrdup(text != NULL ? text : Err_ErrnoToString(errorNumber));
   freelocale(locale);
   return copy;
}

/* Builds the posted text: every message with its arguments made showable. */
static char *MsgBuildText(MsgList *messages)
{
   // Each argument's p receives a showable copy that the formatter prefers over the stored value.
   // These copies are freed and reset after each message, so the list can be formatted again.
   std::string text;
   for (MsgList *m = messages; m != NULL; m = m->next) {
      for (int i = 0; i < m->numArgs; i++) {
         MsgFmt_Arg *arg = &m->args[i];
         if (arg->type == MSGFMT_ARG_STRING8 && arg->v.string8 != NULL &&
             Msg_ParseMsgID(arg->v.string8, NULL, NULL, NULL)) {
            arg->p = MsgShowArgument(arg->v.string8);
         } else if (arg->type == MSGFMT_ARG_ERRNO && arg->e.type == MSGFMT_ERROR_ERRNO) {
            arg->p = Locale_Errno2LocalString(arg->e.number);
         }
      }
      size_t length = 0;
      char *formatted = MsgFmt_Asprintf(&length, m->format, m->args, m->numArgs);
      VERIFY(formatted != NULL);
      text.append(formatted, length);
      // Every message ends in exactly one newline of its own. Example: "Disk full" becomes "Disk
      // full\n", while "Done\n" stays as it is.
      if (length == 0 || formatted[length - 1] != '\n') {
         text.push_back('\n');
      }
      free(formatted);
      for (int i = 0; i < m->numArgs; i++) {
         free((char *)m->args[i].p);
         m->args[i].p = NULL;
      }
   }
   return Util_CheckedStrdup(text.c_str());
}

/* Whether configuration answers the message; this system's never does. */
static bool MsgIsAnswered(const char *id)
{
   char *answer = Config_GetString(NULL, "answer.%s", id);
   bool autoAnswer = Config_GetBool(false, "msg.autoAnswer");
   bool answered = answer != NULL || autoAnswer;
   free(answer);
   return answered;
}

// Appends the message, then under msgLock detaches the whole pending list, so later appends start
// a new one. It logs that list and picks the post function. Building the text and calling post
// happen after the lock is released.
void Msg_Post(unsigned int severity, const char *idFmt, ...)
{
   VERIFY(severity < MSG_SEVERITY_COUNT);
   MsgThreadState *state = MsgGetThreadState();
   va_list args;
   va_start(args, idFmt);
   MsgVAppend(state, idFmt, args);
   va_end(args);

   MXUserRecLock *lock = MsgGetLock();
   MXUser_AcquireRecLock(lock);
   MsgPostFn post = state->overrides.post != NULL ? state->overrides.post : msgCallback.post;
   // Entry 0 serves as the marker that all titles were computed. All of them are filled together
   // under the lock.
   if (msgSeverityTitles[0] == NULL) {
      for (int i = 0; i < MSG_SEVERITY_COUNT; i++) {
         msgSeverityTitles[i] = Msg_LocalizeText(msgSeverityIds[i]);
      }
   }
   const char *title = msgSeverityTitles[severity];
   MsgList *messages = state->head;
   // The tail is the message this call just appended, so its id decides whether configuration
   // answers the post.
   MsgList *posted = state->tail;
   state->head = NULL;
   state->tail = NULL;
   Log_Info("%s:%s%s\n", "Msg_Post", " ", title);
   MsgList_Log(messages);
   Log_Info("----------------------------------------\n");
   MXUser_ReleaseRecLock(lock);

   if (!MsgIsAnswered(posted->id)) {
      char *text = MsgBuildText(messages);
      if (post != NULL) {
         post(severity, idFmt, text);
      }
      free(text);
   }
   MsgList_Free(messages);
}

static void MsgDefaultPost(unsigned int severity, const char *, const char *text)
{
   char *title = msgSeverityTitles[severity];
   size_t length = 0;
   // The output is "\n<product> <title>:\n<text>\n". When formatting fails, nothing is written.
   char *out = Str_Asprintf(&length, "\n%s %s:\n%s\n", Product_GetName(), title, text);
   if (out == NULL) {
      return;
   }
   const char *p = out;
   // Keeps writing until all bytes are out. It retries after EINTR, continues after partial
   // writes, and gives up on any other error or a zero-length write.
   while (length > 0) {
      ssize_t n = write(STDERR_FILENO, p, length);
      if (n < 0 && errno == EINTR) {
         continue;
      }
      if (n <= 0) {
         break;
      }
      p += n;
      length -= (size_t)n;
   }
   free(out);
}

/*
 * The panic tells the user through these; installed before main so that a
 * panic at any time can post.
 */
static struct MsgPanicSteps {
   MsgPanicSteps()
   {
      // Hooks start zeroed, so every hook not set here stays null.
      PanicHooks hooks = {};
      hooks.msgHasMessages = Msg_HasMessages;
      hooks.msgAppend = Msg_Append;
      hooks.msgPost = Msg_Post;
      Panic_SetHooks(&hooks);
   }
} msgPanicSteps;
