// Peer credentials of a connection on the daemon's socket, and their text for the log.
#include "PeerCred.h"

#include "asyncsocket.h"
#include "log.h"
#include "str.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

namespace Pevo
{

namespace
{
// The peer and at most four of its ancestors.
const int kMaxProcessEntries = 5;
} // namespace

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
   char entry[64];
   Str_Snprintf(entry, sizeof entry, "Uid=%d,Gid=%d,Pid=%d", static_cast<int>(uid_),
                static_cast<int>(gid_), static_cast<int>(pid_));
   std::string text = entry;

   int pid = pid_;
   for (int step = 0; step < kMaxProcessEntries && pid > 0; step++) {
      char path[32];
      Str_Snprintf(path, sizeof path, "/proc/%d/stat", pid);
      FILE *file = fopen(path, "r");
      if (file == nullptr) {
         break;
      }
      char line[64];
      bool read = fgets(line, sizeof line, file) != nullptr;
      fclose(file);
      if (!read) {
         break;
      }
      /*
       * The command name is whatever the peer calls itself: the field width keeps
       * it inside its buffer, as the cut line would anyway.
       */
      int statPid;
      char command[64];
      char state;
      int parent;
      if (sscanf(line, "%d %63s %c %d", &statPid, command, &state, &parent) < 4) {
         break;
      }
      Str_Snprintf(entry, sizeof entry, ",Comm=%s,PPid=%d", command, parent);
      text += entry;
      pid = parent;
   }
   return text;
}

} // namespace Pevo
