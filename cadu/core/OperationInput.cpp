/*
 * Reads the parameterless operation input from a data value and builds its empty structure
 * definition. FromValue reports success by whether it appended any message, and it signals given
 * parameters only through the input's flag.
 */
#include "core/OperationInput.h"

namespace Cadu
{

const char *OperationInput::GetCanonicalName()
{
   return "operation-input";
}

Data::DataDefinitionPtr OperationInput::GetDefinition()
{
   return Data::StructDefinition::Create(GetCanonicalName(), Data::DefinitionFieldMap());
}

bool OperationInput::FromValue(const Data::DataValuePtr &value, OperationInput &input,
                               Data::MessageList &messages)
{
   // Counting from the current size lets a caller share one message list across several readers.
   const size_t before = messages.size();
   if (auto text = Data::CastToStringValue(value)) {
      // An empty string stands for an absent structure, as in every reader.
      if (!text->GetValue().empty()) {
         messages.push_back(MakeMessage("cadu.data.bad.cast1", text->GetValue()));
      }
   } else if (auto compound = Data::CastToCompoundValue(value)) {
      if (!compound->GetFields().empty()) {
         input.valid = false;
      }
   } else {
      messages.push_back(MakeMessage("cadu.data.invalid.type"));
   }
   return messages.size() == before;
}

} // namespace Cadu
