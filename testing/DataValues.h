// Small builders and readers of the API runtime's data values, for tests that
// feed inputs to generated bindings and look into what they wrote. Header only:
// the tests that use it link the runtime themselves.
#ifndef PEVO_TESTING_DATA_VALUES_H
#define PEVO_TESTING_DATA_VALUES_H

#include <map>
#include <memory>
#include <string>

#include "data/DataValue.h"

namespace PevoTest
{

inline Cadu::Data::DataValuePtr Text(const std::string &text)
{
   return Cadu::Data::StringValue::Create(text);
}

inline std::shared_ptr<Cadu::Data::StructValue>
Struct(const std::string &name, std::map<std::string, Cadu::Data::DataValuePtr> fields)
{
   auto value = Cadu::Data::StructValue::Create(name);
   for (auto &field : fields) {
      value->SetField(field.first, field.second);
   }
   return value;
}

// The field of a structure or error value; null when there is none.
inline Cadu::Data::DataValuePtr FieldOf(const Cadu::Data::DataValuePtr &compound,
                                        const std::string &name)
{
   Cadu::Data::DataValuePtr field;
   Cadu::Data::MessageList ignored;
   if (auto value = std::dynamic_pointer_cast<const Cadu::Data::CompoundValue>(compound)) {
      value->GetField(name, field, ignored);
   }
   return field;
}

inline std::string TextOf(const Cadu::Data::DataValuePtr &value)
{
   auto text = Cadu::Data::CastToStringValue(value);
   return text ? text->GetValue() : "<not a string>";
}

} // namespace PevoTest

#endif
