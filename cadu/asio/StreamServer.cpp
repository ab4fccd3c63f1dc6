/*
 * Renders an accept result as one log line: the error text, then each set flag's name and any
 * message, joined by semicolons.
 */
#include "asio/StreamServer.h"

namespace Cadu
{
namespace Asio
{

std::string AcceptResultToString(const AcceptResult &result)
{
   // A flag without an error code still takes the long form.
   if (!result.error && result.flags == 0) {
      return "NoError";
   }
   std::string text = ErrorCodeToString(result.error);
   if (result.flags & AcceptResult::TerminalAcceptError) {
      text += ";TerminalAcceptError";
   }
   if (result.flags & AcceptResult::DelayAcceptError) {
      text += ";DelayAcceptError";
   }
   if (!result.message.empty()) {
      text += ";" + result.message;
   }
   return text;
}

} // namespace Asio
} // namespace Cadu
