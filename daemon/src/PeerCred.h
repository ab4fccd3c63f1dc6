/*
 * PeerCred.h -- who is at the other end of a connection on the daemon's
 * socket: the pid, uid and gid the kernel reports (SO_PEERCRED), and a line
 * of text naming the peer process and its ancestors for the request log.
 */
#ifndef PEVO_PEERCRED_H
#define PEVO_PEERCRED_H

#include <sys/types.h>

#include <string>

typedef struct AsyncSocket AsyncSocket;

namespace Pevo
{

class PeerCred
{
public:
   // The credentials of the socket's peer, owned by the caller; null (after its message)
   // when the kernel does not give them.
   static PeerCred *Create(AsyncSocket *socket);

   // "Uid=%d,Gid=%d,Pid=%d", then ",Comm=%s,PPid=%d" for the peer and up to four ancestors.
   virtual std::string ToString() const = 0;
   virtual ~PeerCred() {}
   // The peer's user id: requests only root may send are checked against it.
   virtual uid_t GetUid() const = 0;
};

class PeerCredImpl : public PeerCred
{
public:
   PeerCredImpl(pid_t pid, uid_t uid, gid_t gid) : pid_(pid), uid_(uid), gid_(gid) {}
   std::string ToString() const override;
   uid_t GetUid() const override { return uid_; }

private:
   pid_t pid_;
   uid_t uid_;
   gid_t gid_;
};

} // namespace Pevo

#endif
