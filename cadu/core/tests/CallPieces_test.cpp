// Method names, request ids in protocol errors, and the empty operation input.
#include <set>

#include <gtest/gtest.h>

#include "core/MethodIdentifier.h"
#include "core/OperationInput.h"
#include "core/RequestId.h"

namespace
{

using namespace Cadu;
using namespace Cadu::Core;
using namespace Cadu::Data;

// The full name is the interface name, a dot and the method name, with no other separators added.
TEST(MethodIdentifierTest, TheFullNameJoinsInterfaceAndMethodWithADot)
{
   EXPECT_EQ(MethodIdentifier::Create(InterfaceIdentifier::Create("a.b"), "c")->GetFullName(),
             "a.b.c");
   EXPECT_EQ(MethodIdentifier::Create(
                 InterfaceIdentifier::Create("com.korvel.appliance.pevo.service"), "start")
                 ->GetFullName(),
             "com.korvel.appliance.pevo.service.start");
}

TEST(MethodIdentifierTest, SetsOrderByInterfaceThenMethodWithEmptyPointersFirst)
{
   auto a = InterfaceIdentifier::Create("a");
   auto b = InterfaceIdentifier::Create("b");
   // Five pointers go in but four names come out. The null sorts first, and ordering is by
   // interface then method name. The last entry equals "b.a" by name, so the comparator drops it
   // as a duplicate even though it is a different object.
   std::set<std::shared_ptr<const MethodIdentifier>, MethodIdentifierLess> methods = {
       MethodIdentifier::Create(b, "a"), MethodIdentifier::Create(a, "z"),
       MethodIdentifier::Create(InterfaceIdentifier::Create("a"), "m"), nullptr,
       // Equal by name to an earlier one though a different object.
       MethodIdentifier::Create(InterfaceIdentifier::Create("b"), "a")};
   std::vector<std::string> names;
   for (const auto &method : methods) {
      names.push_back(method ? method->GetFullName() : "<none>");
   }
   EXPECT_EQ(names, (std::vector<std::string>{"<none>", "a.m", "a.z", "b.a"}));
}

TEST(RequestIdTest, TheIdIsAddedOnceAndReadBackOnlyAsAString)
{
   auto error = ErrorValue::Create("com.korvel.cadu.std.errors.invalid_request");
   // The second add leaves "42" in place because an existing field is kept.
   AddRequestIdField(*error, "42");
   AddRequestIdField(*error, "43");
   std::string id;
   EXPECT_TRUE(GetRequestId(error->GetFields(), id));
   EXPECT_EQ(id, "42");

   // A field already present stays, whatever it holds.
   struct Case {
      DataValuePtr present; // null: no field before the add
      bool readable;
      const char *id;
   };
   // An empty string already present reads back as the empty id. An integer already present blocks
   // the add and makes the read fail, leaving "unchanged".
   const Case cases[] = {
       {nullptr, true, "new"},
       {StringValue::Create(""), true, ""},
       {IntegerValue::Create(42), false, "unchanged"},
   };
   for (const Case &c : cases) {
      auto other = ErrorValue::Create("e");
      if (c.present) {
         other->SetField("request_id", c.present);
      }
      AddRequestIdField(*other, "new");
      std::string out = "unchanged";
      EXPECT_EQ(GetRequestId(other->GetFields(), out), c.readable);
      EXPECT_EQ(out, c.id);
   }
}

TEST(OperationInputTest, AnyStructureIsAcceptedFieldsClearTheFlagAndOtherValuesReported)
{
   auto withFields = StructValue::Create("anything");
   withFields->SetField("x", IntegerValue::Create(1));
   struct Case {
      DataValuePtr value;
      const char *messageId; // null: accepted
      bool valid;            // no field given
   };
   // An error value is accepted without a message, like a structure, and an empty string counts as
   // an absent structure. A non-empty string or an integer yields one message, and a null value is
   // reported as an invalid type.
   const Case cases[] = {
       {withFields, nullptr, false},
       {StructValue::Create("operation-input"), nullptr, true},
       {ErrorValue::Create("e"), nullptr, true},
       {StringValue::Create(""), nullptr, true},
       {StringValue::Create("x"), "cadu.data.bad.cast1", true},
       {IntegerValue::Create(3), "cadu.data.invalid.type", true},
       {nullptr, "cadu.data.invalid.type", true},
   };
   for (const Case &c : cases) {
      OperationInput input;
      MessageList messages;
      // Calling through the function pointer checks that what builders receive is the same reader.
      // The return is true exactly when no message was added.
      EXPECT_EQ(OperationInput::FromValueFn()(c.value, input, messages), c.messageId == nullptr);
      EXPECT_EQ(input.valid, c.valid);
      ASSERT_EQ(messages.size(), c.messageId ? 1u : 0u);
      if (c.messageId) {
         EXPECT_EQ(messages.front().id, c.messageId);
      }
   }
}

TEST(OperationInputTest, TheDefinitionIsAnEmptyStructureNamedOperationInput)
{
   EXPECT_STREQ(OperationInput::GetCanonicalName(), "operation-input");
   auto definition = OperationInput::DefinitionFn()();
   ASSERT_NE(definition, nullptr);
   ASSERT_EQ(definition->GetType(), STRUCTURE);
   // The cast relies on the STRUCTURE type checked just above.
   const auto &structure = static_cast<const StructDefinition &>(*definition);
   EXPECT_EQ(structure.GetName(), std::optional<std::string>("operation-input"));
   ASSERT_TRUE(structure.GetFields().has_value());
   // The fields are present but empty, as opposed to absent.
   EXPECT_TRUE(structure.GetFields()->empty());
}

} // namespace
