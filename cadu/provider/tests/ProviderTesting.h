// Shared pieces of the provider tests: a result function that records what it
// receives, and readers for the messages of an error value.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/MethodResult.h"
#include "data/DataValue.h"
#include "l10n/LocalizableMessage.h"

namespace Cadu
{
namespace Provider
{
namespace Testing
{

struct Delivery {
   std::shared_ptr<const Core::MethodResult> result;
   Progress progress;
   Core::AsyncApiNextResultFn next;
};

// Every call of the function it hands out, in order.
struct Recorder {
   Core::AsyncApiResultFn Fn()
   {
      return
          [deliveries = deliveries](const std::shared_ptr<const Core::MethodResult> &result,
                                    const Progress &progress, Core::AsyncApiNextResultFn &&next) {
             deliveries->push_back(Delivery{result, progress, std::move(next)});
          };
   }

   const Delivery &Only() const
   {
      EXPECT_EQ(deliveries->size(), 1u);
      return deliveries->back();
   }

   std::shared_ptr<std::vector<Delivery>> deliveries = std::make_shared<std::vector<Delivery>>();
};

// The messages of an error value, converted back; fails the test when the
// list does not convert.
inline std::vector<BaseMessage> MessagesOf(const std::shared_ptr<const Data::ErrorValue> &error)
{
   std::vector<BaseMessage> messages;
   auto list = error ? error->GetMessages() : nullptr;
   if (!list) {
      return messages;
   }
   for (const auto &element : *list) {
      BaseMessage message("", "", {});
      Data::MessageList failures;
      EXPECT_TRUE(L10n::ValueToBaseMessage(element, message, failures));
      messages.push_back(message);
   }
   return messages;
}

inline std::vector<std::string> IdsOf(const std::shared_ptr<const Data::ErrorValue> &error)
{
   std::vector<std::string> ids;
   for (const auto &message : MessagesOf(error)) {
      ids.push_back(message.id);
   }
   return ids;
}

// A field of a structure value; fails the test when there is none.
inline Data::DataValuePtr Field(const Data::DataValuePtr &value, const std::string &name)
{
   auto compound = Data::CastToCompoundValue(value);
   EXPECT_TRUE(compound) << "no structure for " << name;
   Data::DataValuePtr field;
   Data::MessageList messages;
   if (compound) {
      EXPECT_TRUE(compound->GetField(name, field, messages)) << name;
   }
   return field;
}
// The text of a string value; fails the test for any other value.
inline std::string TextOf(const Data::DataValuePtr &value)
{
   auto text = Data::CastToStringValue(value);
   EXPECT_TRUE(text);
   return text ? text->GetValue() : std::string();
}

} // namespace Testing
} // namespace Provider
} // namespace Cadu
