// STAND-IN request server: nothing listens yet.
#include "PevoServer.h"

namespace Pevo
{

bool PevoServer::Create(const std::string &)
{
   return true;
}

bool PevoServer::Close()
{
   return true;
}

} // namespace Pevo
