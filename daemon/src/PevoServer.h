/*
 * PevoServer.h -- STAND-IN for the request server on the socket "pevoserver",
 * until it is built: it listens on nothing and always succeeds. The real
 * server replaces this file and PevoServer.cpp with the same entry points.
 */
#ifndef PEVO_PEVOSERVER_H
#define PEVO_PEVOSERVER_H

#include <string>

namespace Pevo
{

class PevoServer
{
public:
   // True when the server listens on socketPath with its owner, group and mode.
   static bool Create(const std::string &socketPath);
   // True when the listening socket is closed (also when it already was).
   static bool Close();
};

} // namespace Pevo

#endif
