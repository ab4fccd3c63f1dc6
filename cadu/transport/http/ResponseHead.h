// The head of every answer, appended as pieces to a gather list that the
// caller writes in one go: status line, framing line, the answer's headers,
// the Server line and the blank line. Nothing is copied; the pieces point at
// literals, at the header bytes and at the transaction's length scratch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "transport/Header.h"

namespace Cadu
{
namespace Transport
{
namespace Http
{
namespace HttpDetail
{

constexpr std::string_view statusPseudoHeader = ":status";
constexpr std::string_view reasonPseudoHeader = ":reason";

inline void AppendPiece(std::vector<boost::asio::const_buffer> &pieces, std::string_view bytes)
{
   pieces.emplace_back(bytes.data(), bytes.size());
}

inline bool IsConnectMethod(std::string_view method)
{
   constexpr std::string_view connect = "connect";
   if (method.size() != connect.size())
      return false;
   for (std::size_t i = 0; i < method.size(); ++i) {
      if ((method[i] | 0x20) != (connect[i] | 0x20))
         return false;
   }
   return true;
}

} // namespace HttpDetail

// Transaction offers requestMethod (a string view) and lengthScratch (32
// characters), which must stay untouched until the gather write has ended.
// contentLength is ignored for a chunked answer.
template <typename Transaction>
void WriteResponseHead(Transaction &transaction, const std::shared_ptr<HeaderRange> &headers,
                       const std::shared_ptr<std::vector<boost::asio::const_buffer>> &pieces,
                       std::uint64_t contentLength, bool chunked)
{
   using HttpDetail::AppendPiece;
   std::string_view status;
   std::string_view reason;
   for (; !headers->AtEnd(); headers->Next()) {
      const Header &header = headers->Current();
      if (header.Name() == HttpDetail::reasonPseudoHeader)
         reason = header.Value();
      else if (header.Name() == HttpDetail::statusPseudoHeader)
         status = header.Value();
      if (!status.empty() && !reason.empty())
         break;
   }
   AppendPiece(*pieces, "HTTP/1.1 ");
   AppendPiece(*pieces, status);
   AppendPiece(*pieces, " ");
   AppendPiece(*pieces, reason);
   AppendPiece(*pieces, "\r\n");

   if (chunked) {
      AppendPiece(*pieces, "Transfer-Encoding: chunked\r\n");
   } else {
      bool withoutBody = status == "204" || (!status.empty() && status[0] == '1') ||
                         HttpDetail::IsConnectMethod(transaction.requestMethod);
      if (contentLength != 0 || !withoutBody) {
         int digits = std::snprintf(transaction.lengthScratch, sizeof transaction.lengthScratch,
                                    "%llu", static_cast<unsigned long long>(contentLength));
         AppendPiece(*pieces, "Content-Length: ");
         AppendPiece(*pieces, std::string_view(transaction.lengthScratch, digits));
         AppendPiece(*pieces, "\r\n");
      }
   }

   headers->Reset();
   for (; !headers->AtEnd(); headers->Next()) {
      const Header &header = headers->Current();
      if (header.Name() == HttpDetail::reasonPseudoHeader ||
          header.Name() == HttpDetail::statusPseudoHeader)
         continue;
      AppendPiece(*pieces, header.Name());
      AppendPiece(*pieces, ": ");
      AppendPiece(*pieces, header.Value());
      AppendPiece(*pieces, "\r\n");
   }
   AppendPiece(*pieces, "Server: Cadu-PicoHttp\r\n");
   AppendPiece(*pieces, "\r\n");
}

} // namespace Http
} // namespace Transport
} // namespace Cadu
