// Test helpers that read into value trees: a field of a structure, a list's
// elements, the content of an optional. A missing piece fails the test and
// reads as null, so one wrong shape does not crash the rest of the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/DataValue.h"

namespace Cadu
{
namespace Data
{
namespace Probe
{

inline DataValuePtr Field(const DataValuePtr &value, const std::string &name)
{
   auto compound = CastToCompoundValue(value);
   if (!compound) {
      ADD_FAILURE() << "not a compound: " << ValueText(value);
      return nullptr;
   }
   auto found = compound->GetFields().find(name);
   if (found == compound->GetFields().end()) {
      ADD_FAILURE() << "no field " << name << " in " << compound->ToString();
      return nullptr;
   }
   return found->second;
}

inline std::string Text(const DataValuePtr &value)
{
   auto string = CastToStringValue(value);
   if (!string) {
      ADD_FAILURE() << "not a string: " << ValueText(value);
      return "";
   }
   return string->GetValue();
}

inline bool IsUnsetOptional(const DataValuePtr &value)
{
   auto optional = CastToOptionalValue(value);
   return optional && !optional->IsSet();
}

// The content of a set optional.
inline DataValuePtr Content(const DataValuePtr &value)
{
   auto optional = CastToOptionalValue(value);
   if (!optional || !optional->IsSet()) {
      ADD_FAILURE() << "not a set optional: " << ValueText(value);
      return nullptr;
   }
   return optional->GetValue();
}

inline std::vector<DataValuePtr> Elements(const DataValuePtr &value, int32_t kind)
{
   MessageList messages;
   auto list = CastToListValue(value, messages);
   if (!list) {
      ADD_FAILURE() << "not a list: " << ValueText(value);
      return {};
   }
   EXPECT_EQ(kind, list->GetKind());
   return std::vector<DataValuePtr>(list->begin(), list->end());
}

inline std::string Name(const DataValuePtr &value)
{
   auto compound = CastToCompoundValue(value);
   return compound ? compound->GetName() : "<not a compound>";
}

} // namespace Probe
} // namespace Data
} // namespace Cadu
