// The native input of an operation that takes no parameters: a record of one
// validity flag whose structure is named "operation-input".
#pragma once

#include "data/DataDefinition.h"
#include "data/DataValue.h"

namespace Cadu
{

struct OperationInput {
   using DefinitionFunction = Data::DataDefinitionPtr (*)();
   using FromValueFunction = bool (*)(const Data::DataValuePtr &, OperationInput &,
                                      Data::MessageList &);

   static const char *GetCanonicalName();
   // An empty structure definition named "operation-input".
   static Data::DataDefinitionPtr GetDefinition();
   // Any structure is accepted without a message; one with fields clears
   // `valid`, so that operations that refuse parameters can tell. A value that
   // is no structure is reported as a structure reader reports it.
   static bool FromValue(const Data::DataValuePtr &value, OperationInput &input,
                         Data::MessageList &messages);

   // For the generated method builders, which take plain function pointers.
   static DefinitionFunction DefinitionFn() { return &GetDefinition; }
   static FromValueFunction FromValueFn() { return &FromValue; }

   bool valid = true; // no field was given
};

} // namespace Cadu
