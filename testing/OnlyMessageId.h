// The message id of an API error value that carries exactly one message
// (header-only, so that only the test programs that link the runtime
// include it); empty when it carries none or several.
#pragma once

#include <string>

#include "data/DataValue.h"

inline std::string OnlyMessageId(const Cadu::Data::ErrorValue &error)
{
   auto messages = error.GetMessages();
   if (!messages || messages->size() != 1) {
      return "";
   }
   auto message = Cadu::Data::CastToStructValue(messages->front());
   return message ? Cadu::Data::ErrorValue::GetMessageFieldText(*message, "id") : "";
}
