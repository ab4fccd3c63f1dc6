// pevo and pevo-sandbox: the same daemon over the real or the sandboxed platform layer.
#include "PevoMain.h"
#include "platform/Platform.h"
#include "platform/PlatformSyslog.h"

#include <unistd.h>

int main(int argc, char **argv)
{
   // The sandbox must know its directory before anything can touch a platform path.
   if (!Pevo::Platform::Init()) {
      _exit(1);
   }
   Pevo::Platform::RouteSyslog();
   // No exit handlers or static destructors: other threads may still be using what they free.
   _exit(Pevo::PevoMain(argc, argv));
}
