// The daemon client's socket path for the tests of one program, and a scripted
// daemon serving it (header-only, for the programs that link the provider).
// The path is fixed once per process, so every test serves the same path in
// turn and removes the socket file when done.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DaemonClient.h"
#include "FakePevoServer.h"
#include "TempDir.h"

namespace PevoTest
{

inline const std::string &DaemonClientSocketPath()
{
   // Removed at exit only by this process: forked children of other tests run
   // exit handlers too, and would remove it under the later tests.
   struct OwnedDir {
      pid_t owner = getpid();
      std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
      ~OwnedDir()
      {
         if (getpid() != owner) {
            (void)dir.release();
         }
      }
   };
   static OwnedDir shared;
   static const std::string path = [] {
      startDaemonClient(shared.dir->File("pevoserver"), 2);
      return shared.dir->File("pevoserver");
   }();
   return path;
}

// The data directory that holds the socket, for a real daemon to serve it.
inline std::string DaemonClientDataDir()
{
   const std::string &path = DaemonClientSocketPath();
   return path.substr(0, path.rfind('/'));
}

struct ScopedFakeDaemon {
   FakePevoServer server;
   explicit ScopedFakeDaemon(FakePevoServer::Responder responder)
   {
      EXPECT_TRUE(server.Start(DaemonClientSocketPath(), std::move(responder)));
   }
   ~ScopedFakeDaemon()
   {
      server.Stop();
      unlink(DaemonClientSocketPath().c_str());
   }
};

} // namespace PevoTest
