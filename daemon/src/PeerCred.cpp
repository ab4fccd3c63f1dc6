// Peer credentials of a connection on the daemon's socket, and their text for the log.
#include "PeerCred.h"

#include "asyncsocket.h"
#include "log.h"
#include "str.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

namespace Pevo
{

namespace
{
// The peer and at most four of its ancestors.
const int kMaxProcessEntries = 5;
// The walk reads a stat line as fgets into a buffer of this size does.
const size_t kStatLineSize = 64;
// An entry of the text, cut to this size less one as the bounded formatting cuts it.
const size_t kEntrySize = 64;

// The "C" locale's white space, which is what sscanf skips here.
bool IsSpace(char c)
{
   return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

const char *SkipSpace(const char *at)
{
   while (IsSpace(*at)) {
      at++;
   }
   return at;
}

// A "%d" conversion: a sign and digits after white space; a long that saturates, cut to int.
bool ScanInt(const char *&at, int &out)
{
   const char *p = SkipSpace(at);
   bool negative = *p == '-';
   if (*p == '-' || *p == '+') {
      p++;
   }
   if (*p < '0' || *p > '9') {
      return false;
   }
   const long limit = negative ? LONG_MIN : LONG_MAX;
   long value = 0;
   bool saturated = false;
   for (; *p >= '0' && *p <= '9'; p++) {
      int digit = *p - '0';
      if (!saturated &&
          (negative ? value < (LONG_MIN + digit) / 10 : value > (LONG_MAX - digit) / 10)) {
         saturated = true;
      }
      if (!saturated) {
         value = value * 10 + (negative ? -digit : digit);
      }
   }
   out = static_cast<int>(saturated ? limit : value);
   at = p;
   return true;
}

void AppendInt(std::string &text, int value)
{
   char digits[16];
   text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

/*
 * The first line of an open stat file as fgets reads it into kStatLineSize
 * bytes: up to and including the first newline, at most kStatLineSize - 1
 * bytes. Reading from offset 0 makes the kernel write the file anew, so an
 * old descriptor reads what a fresh open would. False when nothing or an
 * error came back.
 */
bool ReadFirstLine(int fd, char (&line)[kStatLineSize])
{
   size_t length = 0;
   while (length < sizeof line - 1 && memchr(line, '\n', length) == nullptr) {
      ssize_t got = pread(fd, line + length, sizeof line - 1 - length, static_cast<off_t>(length));
      if (got < 0 && errno == EINTR) {
         continue;
      }
      if (got < 0) {
         return false;
      }
      if (got == 0) {
         break;
      }
      length += static_cast<size_t>(got);
   }
   if (length == 0) {
      return false;
   }
   const char *newline = static_cast<const char *>(memchr(line, '\n', length));
   line[newline != nullptr ? newline - line + 1 : length] = '\0';
   return true;
}

/*
 * The stat files of recent peers and their ancestors, kept open. Requests
 * come from a few long-lived shells and programs, and opening a file under
 * /proc costs more than reading it. An open stat file stays bound to its
 * process: once that process has gone, reading fails even when its pid now
 * belongs to another, and the entry is dropped and the path opened afresh.
 * So the text is the one a fresh walk gives.
 */
class StatFiles
{
public:
   ~StatFiles()
   {
      for (Entry &entry : entries_) {
         if (entry.fd >= 0) {
            close(entry.fd);
         }
      }
   }

   bool ReadLine(pid_t pid, char (&line)[kStatLineSize])
   {
      std::lock_guard<std::mutex> hold(lock_);
      for (Entry &entry : entries_) {
         if (entry.fd >= 0 && entry.pid == pid) {
            if (ReadFirstLine(entry.fd, line)) {
               entry.used = ++clock_;
               return true;
            }
            close(entry.fd);
            entry = Entry();
            break;
         }
      }
      char path[32] = "/proc/";
      char *end = std::to_chars(path + 6, path + sizeof path, static_cast<int>(pid)).ptr;
      memcpy(end, "/stat", sizeof "/stat");
      int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
         return false;
      }
      if (!ReadFirstLine(fd, line)) {
         close(fd);
         return false;
      }
      Entry *oldest = &entries_[0];
      for (Entry &entry : entries_) {
         if (entry.used < oldest->used) {
            oldest = &entry;
         }
      }
      if (oldest->fd >= 0) {
         close(oldest->fd);
      }
      *oldest = Entry{pid, fd, ++clock_};
      return true;
   }

private:
   struct Entry {
      pid_t pid = 0;
      int fd = -1;       // owned; -1 for a free entry
      uint64_t used = 0; // 0 for a free entry, so that it is taken first
   };
   // A peer and four ancestors, and as many again for a second client or a changing peer.
   static constexpr size_t kEntries = 10;

   std::mutex lock_;
   Entry entries_[kEntries];
   uint64_t clock_ = 0;
};

bool ReadStatLine(pid_t pid, char (&line)[kStatLineSize])
{
   // Never destroyed: the daemon ends with _exit, and a destroyed cache would serve no one.
   static StatFiles *files = new StatFiles();
   return files->ReadLine(pid, line);
}

} // namespace

bool ParseProcessStatLine(const char *line, ProcessStatLine &out)
{
   ProcessStatLine parsed;
   const char *at = line;
   if (!ScanInt(at, parsed.pid)) {
      return false;
   }
   at = SkipSpace(at);
   const char *command = at;
   while (*at != '\0' && !IsSpace(*at) && at - command < 63) {
      at++;
   }
   if (at == command) {
      return false;
   }
   parsed.command.assign(command, at);
   at = SkipSpace(at);
   if (*at == '\0') {
      return false;
   }
   parsed.state = *at++;
   if (!ScanInt(at, parsed.parent)) {
      return false;
   }
   out = parsed;
   return true;
}

PeerCred *PeerCred::Create(AsyncSocket *socket)
{
   struct ucred cred;
   socklen_t length = sizeof cred;
   if (getsockopt(AsyncSocket_GetFd(socket), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
      Log_Write(VMW_LOG_ERROR, "Failed to get peer data. Err %s\n", strerror(errno));
      return nullptr;
   }
   return new PeerCredImpl(cred.pid, cred.uid, cred.gid);
}

std::string PeerCredImpl::ToString() const
{
   // Every request logs this text, so it is built in place without the formatting engine
   // where nothing can be cut: the ids always fit their 64-byte entry.
   std::string text;
   text.reserve(kEntrySize * (1 + kMaxProcessEntries));
   text += "Uid=";
   AppendInt(text, static_cast<int>(uid_));
   text += ",Gid=";
   AppendInt(text, static_cast<int>(gid_));
   text += ",Pid=";
   AppendInt(text, static_cast<int>(pid_));

   int pid = pid_;
   ProcessStatLine stat;
   for (int step = 0; step < kMaxProcessEntries && pid > 0; step++) {
      char line[kStatLineSize];
      if (!ReadStatLine(pid, line) || !ParseProcessStatLine(line, stat)) {
         break;
      }
      size_t start = text.size();
      text += ",Comm=";
      text += stat.command;
      text += ",PPid=";
      AppendInt(text, stat.parent);
      if (text.size() - start >= kEntrySize) {
         // Too long for the entry: cut where the bounded formatting cuts.
         char entry[kEntrySize];
         Str_Snprintf(entry, sizeof entry, ",Comm=%s,PPid=%d", stat.command.c_str(), stat.parent);
         text.replace(start, std::string::npos, entry);
      }
      pid = stat.parent;
   }
   return text;
}

} // namespace Pevo
