// Localizable messages: the record of one message, the runtime's catalog of
// message ids with their English templates, and the builders that fill a
// template with arguments and keep each argument's text.
#pragma once

#include <list>
#include <string>

#include "core/Format.h"

namespace Cadu
{

// One message: a dotted id, the English text already filled in, and each
// argument's text in order (the n-th is what "{n}" received).
struct BaseMessage {
   BaseMessage(const std::string &id, const std::string &defaultMessage,
               const std::list<std::string> &args)
       : id(id), defaultMessage(defaultMessage), args(args)
   {
   }

   bool operator==(const BaseMessage &other) const
   {
      return id == other.id && defaultMessage == other.defaultMessage && args == other.args;
   }

   std::string id;
   std::string defaultMessage;
   std::list<std::string> args;
};

struct MessageCatalogRow {
   const char *id; // null in the row that ends a catalog
   const char *text;
};

// The runtime's general messages; the rows are looked up in this order.
extern const MessageCatalogRow RuntimeMessageCatalog[];

// The English template of the id, or "Unknown message." for an id not in the
// runtime's catalog. Ids are compared exactly.
const char *GetDefaultMessage(const std::string &id);

// The message id, the template filled with all the arguments, and each
// argument formatted alone with "{1}" (strings unchanged, numbers as printf
// writes them by default).
template <typename... Args>
BaseMessage MakeMessageFromTemplate(const std::string &id, std::string_view templ,
                                    const Args &...args)
{
   return BaseMessage(id, Format(templ, args...), std::list<std::string>{Format("{1}", args)...});
}

// As above with the catalog's template. With no argument the template is kept
// as it is, placeholders included, and the argument list is empty.
template <typename... Args> BaseMessage MakeMessage(const std::string &id, const Args &...args)
{
   if constexpr (sizeof...(Args) == 0) {
      return BaseMessage(id, GetDefaultMessage(id), std::list<std::string>());
   } else {
      return MakeMessageFromTemplate(id, GetDefaultMessage(id), args...);
   }
}

// Append one argument's text to a message's argument list being assembled.
void AppendMessageArg(std::list<std::string> &args, const char *arg);
void AppendTextMessage(std::list<std::string> &args, const std::string &arg);

} // namespace Cadu
