// Native records to values: the records here are written the way generated
// bindings write theirs (a ToValue function with a compound helper and one
// setter per member).
#include "data/NativeToValueAdapter.h"
#include "data/tests/ValueProbe.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Cadu
{
namespace Data
{
namespace
{

using namespace Probe;
using Adapter = NativeToValueAdapter;
using StructHelper = Adapter::CompoundHelper<StructValue>;

// A record that holds every kind of member, itself included.
struct Tree {
   // Written out through SetStringField, so it becomes a string value.
   std::string label;
   long long weight = 0;
   // Printed with six decimals, so 2.5 reads "2.500000".
   double ratio = 0;
   bool leaf = false;
   // Becomes a BINARY value whose bytes are kept exactly, the zero byte included.
   std::vector<uint8_t> blob;
   // Written through SetSecretField, so its value has type SECRET instead of a string type.
   std::string password;
   // Becomes an optional value, which is set only when the optional holds a string.
   boost::optional<std::string> note;
   // Becomes a list of kind 3 of "map-entry" structures in key order, whatever order the entries
   // were inserted in.
   std::map<std::string, long long> counts;
   // Becomes a list of kind 2 in the set's own sorted order.
   std::set<std::string> tags;
   // Becomes a list of kind 1 of this same structure, which makes the record recursive.
   std::vector<Tree> children;
   // Extra fields that WriteUnknownFields copies into the output structure next to the named
   // members.
   std::shared_ptr<StructValue> unknownFields;

   // The shape of a native converter: source, output slot, adapter, messages. The message list is
   // unused here, because failures go through the adapter.
   static void ToValue(const Tree *source, DataValuePtr *destination, Adapter &adapter,
                       MessageList &)
   {
      // The helper places the "test.tree" structure in destination before any field converts, and
      // each setter queues that field's conversion.
      StructHelper helper("test.tree", destination, adapter);
      helper.SetStringField("label", &source->label);
      helper.SetField("weight", &source->weight);
      helper.SetField("ratio", &source->ratio);
      helper.SetField("leaf", &source->leaf);
      helper.SetField("blob", &source->blob);
      helper.SetSecretField("password", &source->password);
      helper.SetOptionalStringField("note", &source->note);
      helper.SetField("counts", &source->counts);
      helper.SetField("tags", &source->tags);
      helper.SetField("children", &source->children);
      Adapter::StructWriter::WriteUnknownFields(*source, helper);
   }
};

TEST(NativeToValueAdapter, EveryMemberKindBecomesItsValue)
{
   Tree tree;
   tree.label = "root";
   tree.weight = -7;
   tree.ratio = 2.5;
   tree.leaf = true;
   tree.blob = {0x41, 0x00, 0x42};
   tree.password = "hunter2";
   tree.note = std::string("n");
   tree.counts = {{"b", 2}, {"a", 1}};
   tree.tags = {"y", "x"};
   // Two default children, each with an empty children vector of its own.
   tree.children.resize(2);
   tree.children[0].label = "first";
   tree.children[1].label = "second";

   DataValuePtr out;
   MessageList messages;
   // Adapt returns true on success and leaves messages empty.
   ASSERT_TRUE(Adapter::Adapt(tree, &out, messages));
   EXPECT_TRUE(messages.empty());

   ASSERT_EQ(STRUCTURE, out->GetType());
   EXPECT_EQ("test.tree", Name(out));
   EXPECT_EQ("root", Text(Field(out, "label")));
   EXPECT_EQ("-7", Field(out, "weight")->ToString());
   EXPECT_EQ(LONG, Field(out, "weight")->GetType());
   EXPECT_EQ("2.500000", Field(out, "ratio")->ToString());
   EXPECT_EQ("1", Field(out, "leaf")->ToString());
   EXPECT_EQ(BOOLEAN, Field(out, "leaf")->GetType());
   // The expected string is built with an explicit length of 3, so the embedded zero byte is
   // compared too and does not end the string.
   EXPECT_EQ(std::string("A\0B", 3), Field(out, "blob")->ToString());
   EXPECT_EQ(BINARY, Field(out, "blob")->GetType());
   EXPECT_EQ(SECRET, Field(out, "password")->GetType());
   EXPECT_EQ("n", Text(Content(Field(out, "note"))));

   // A map is a list of kind 3 of "map-entry" structures in key order.
   auto counts = Elements(Field(out, "counts"), 3);
   ASSERT_EQ(2u, counts.size());
   EXPECT_EQ("{{ map-entry : { key : a, value : 1, } }} ", counts[0]->ToString());
   EXPECT_EQ("{{ map-entry : { key : b, value : 2, } }} ", counts[1]->ToString());

   auto tags = Elements(Field(out, "tags"), 2);
   ASSERT_EQ(2u, tags.size());
   EXPECT_EQ("x", Text(tags[0]));
   EXPECT_EQ("y", Text(tags[1]));

   auto children = Elements(Field(out, "children"), 1);
   ASSERT_EQ(2u, children.size());
   EXPECT_EQ("first", Text(Field(children[0], "label")));
   EXPECT_EQ("second", Text(Field(children[1], "label")));
   // A record with no children still gets an empty children list, not an absent field.
   EXPECT_TRUE(Elements(Field(children[0], "children"), 1).empty());
}

// An empty string counts as set. Only boost::none gives an unset optional.
TEST(NativeToValueAdapter, OptionalStringsUnsetOrSetEvenWhenEmpty)
{
   struct Case {
      boost::optional<std::string> note;
      bool set;
   } cases[] = {
       {boost::none, false},
       {std::string(), true},
       {std::string("x"), true},
   };
   for (const Case &c : cases) {
      DataValuePtr out;
      MessageList messages;
      ASSERT_TRUE(Adapter::Adapt(c.note, &out, messages));
      auto optional = CastToOptionalValue(out);
      ASSERT_TRUE(optional);
      EXPECT_EQ(c.set, optional->IsSet());
      if (c.set) {
         EXPECT_EQ(*c.note, Text(optional->GetValue()));
      }
   }
}

TEST(NativeToValueAdapter, EmptyContainersGiveEmptyListsOfTheirKind)
{
   DataValuePtr out;
   MessageList messages;
   ASSERT_TRUE(Adapter::Adapt(std::map<std::string, std::string>(), &out, messages));
   // The list kind records the source container: 3 for a map, 2 for a set, 1 for a sequence such
   // as std::list.
   EXPECT_TRUE(Elements(out, 3).empty());
   ASSERT_TRUE(Adapter::Adapt(std::set<long long>(), &out, messages));
   EXPECT_TRUE(Elements(out, 2).empty());
   ASSERT_TRUE(Adapter::Adapt(std::list<double>(), &out, messages));
   EXPECT_TRUE(Elements(out, 1).empty());
}

// Records the order in which fields are converted; a field named "fail"
// fails its conversion.
std::vector<std::string> converted;

// Records the value before it checks it, so the failing field also appears in the order. On "fail"
// it reports through the adapter and leaves the slot empty.
void RecordingConvert(const std::string *source, DataValuePtr *destination, Adapter &adapter,
                      MessageList &messages)
{
   converted.push_back(*source);
   if (*source == "fail") {
      adapter.Fail(MakeMessage("cadu.data.invalid.type"), messages);
      return;
   }
   *destination = StringValue::Create(*source);
}

// Each entry of fields is used as both a field name and that field's value.
struct Recorded {
   std::vector<std::string> fields;

   static void ToValue(const Recorded *source, DataValuePtr *destination, Adapter &adapter,
                       MessageList &)
   {
      StructHelper helper("test.recorded", destination, adapter);
      for (const std::string &field : source->fields) {
         // SetFieldWith queues the field with the given converter instead of the default one for
         // the member's type.
         helper.SetFieldWith<std::string, &RecordingConvert>(field, &field);
      }
   }
};

TEST(NativeToValueAdapter, FieldsQueuedFirstAreConvertedLast)
{
   converted.clear();
   Recorded record{{"a", "b", "c"}};
   DataValuePtr out;
   MessageList messages;
   ASSERT_TRUE(Adapter::Adapt(record, &out, messages));
   // Pending conversions run last in, first out: queuing a, b, c converts c, then b, then a.
   EXPECT_EQ((std::vector<std::string>{"c", "b", "a"}), converted);
   // ToString lists fields by name, whatever order they were converted in.
   EXPECT_EQ("{{ test.recorded : { a : a, b : b, c : c, } }} ", out->ToString());
}

TEST(NativeToValueAdapter, AFailingConverterDropsEveryPendingConversion)
{
   converted.clear();
   Recorded record{{"a", "fail", "c"}};
   DataValuePtr out;
   MessageList messages{MakeMessage("cadu.data.bad.cast1", "earlier")};
   // After c converts and "fail" fails, a is never converted. Adapt returns false and the failure
   // message is appended after the one already in the list.
   EXPECT_FALSE(Adapter::Adapt(record, &out, messages));
   EXPECT_EQ((std::vector<std::string>{"c", "fail"}), converted);
   ASSERT_EQ(2u, messages.size());
   EXPECT_EQ("cadu.data.invalid.type", messages.back().id);
   // The partial tree stays, with the dropped slots empty.
   EXPECT_EQ("{{ test.recorded : { a : <unset>, c : c, fail : <unset>, } }} ", out->ToString());
}

// The record's own structure must already be in the destination when its
// first field converts: a parent holds a child before the child is filled.
const DataValuePtr *probedDestination;
// Set by Check while the field converts. The test reads it once Adapt returns.
bool sawParent;

struct Probed {
   std::string field;
   static void Check(const std::string *, DataValuePtr *slot, Adapter &, MessageList &)
   {
      // Reads the caller's output slot while the field converts. It is true only if the
      // "test.probed" structure is already stored there.
      sawParent = *probedDestination && Name(*probedDestination) == "test.probed";
      *slot = VoidValue::Create();
   }
   static void ToValue(const Probed *source, DataValuePtr *out, Adapter &adapter, MessageList &)
   {
      StructHelper helper("test.probed", out, adapter);
      helper.SetFieldWith<std::string, &Check>("field", &source->field);
   }
};

TEST(NativeToValueAdapter, EveryValueIsInItsSlotBeforeItsPartsAreConverted)
{
   DataValuePtr out;
   // Points the probe at the same slot that Adapt writes the structure into.
   probedDestination = &out;
   sawParent = false;
   MessageList messages;
   ASSERT_TRUE(Adapter::Adapt(Probed{}, &out, messages));
   EXPECT_TRUE(sawParent);
}

TEST(NativeToValueAdapter, UnknownFieldsOfARecordAreWrittenBack)
{
   Tree tree;
   tree.label = "kept";
   // The unknown fields use names that are not members of Tree, so their presence in the output
   // can only come from WriteUnknownFields.
   tree.unknownFields = StructValue::Create("test.tree");
   tree.unknownFields->SetField("extra", StringValue::Create("from the request"));
   tree.unknownFields->SetField("later", IntegerValue::Create(3));

   DataValuePtr out;
   MessageList messages;
   ASSERT_TRUE(Adapter::Adapt(tree, &out, messages));
   EXPECT_EQ("from the request", Text(Field(out, "extra")));
   EXPECT_EQ("3", Field(out, "later")->ToString());
   EXPECT_EQ("kept", Text(Field(out, "label")));
}

TEST(NativeToValueAdapter, MessageListsBecomeLocalizableMessages)
{
   std::list<BaseMessage> native{
       MakeMessage("cadu.data.bad.cast2", std::string("Long"), std::string("String")),
       MakeMessage("cadu.data.invalid.type"),
   };
   DataValuePtr out;
   MessageList messages;
   // This Adapt overload takes the converter explicitly. ConvertMessageList turns each message
   // into a localizable message structure.
   ASSERT_TRUE(Adapter::Adapt(native, &Adapter::ConvertMessageList, &out, messages));

   auto elements = Elements(out, 1);
   ASSERT_EQ(2u, elements.size());
   EXPECT_EQ("com.korvel.cadu.std.localizable_message", Name(elements[0]));
   EXPECT_EQ("cadu.data.bad.cast2", Text(Field(elements[0], "id")));
   // The default message is the message template filled with the two arguments, in order.
   EXPECT_EQ("Bad cast: Long -> String", Text(Field(elements[0], "default_message")));
   auto args = Elements(Field(elements[0], "args"), 1);
   ASSERT_EQ(2u, args.size());
   EXPECT_EQ("Long", Text(args[0]));
   EXPECT_EQ("String", Text(args[1]));
   EXPECT_EQ("cadu.data.invalid.type", Text(Field(elements[1], "id")));
   // A message with no arguments still gets an empty args list.
   EXPECT_TRUE(Elements(Field(elements[1], "args"), 1).empty());

   // The error values that carry such lists print them the same way.
   auto error = ErrorValue::Create("test.error");
   error->SetField("messages", out);
   // An error built directly from the native list prints the same as one whose messages field was
   // set from the adapter's output.
   EXPECT_EQ(ErrorValue::CreateWithMessages("test.error", native)->ToString(), error->ToString());
}

TEST(NativeToValueAdapter, AMissingRequiredDefinitionFailsTheConversion)
{
   // One null definition pointer stands where a required definition is expected.
   std::vector<DataDefinitionPtr> definitions{nullptr};
   DataValuePtr out;
   MessageList messages;
   EXPECT_FALSE(Adapter::Adapt(definitions, &out, messages));
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("cadu.data.unset.non.optional.field", messages.front().id);
   // The null element is reported as an unset required field, and the message's only argument is
   // the name of the data_definition structure.
   EXPECT_EQ("Unset required field: com.korvel.cadu.std.introspection.operation.data_definition",
             messages.front().defaultMessage);
   EXPECT_EQ(std::list<std::string>{"com.korvel.cadu.std.introspection.operation.data_definition"},
             messages.front().args);
}

// A chain of records nested far deeper than any recursive conversion could go
// on a small stack. Native and value chains are taken apart link by link:
// their destructors would recurse.
void DismantleChain(Tree &root)
{
   // Each step takes the single child out, clears the vector that held it, then moves the child
   // into root. The old level goes away without a destructor ever reaching more than one level
   // down.
   while (!root.children.empty()) {
      Tree child = std::move(root.children.front());
      root.children.clear();
      root = std::move(child);
   }
}

// Works on the converted values: each step keeps the only child in next, clears the list that held
// it, then releases the current structure.
void DismantleValueChain(DataValuePtr value)
{
   while (value) {
      // The conversion result is held as const, so the cast is needed to clear its lists in place.
      auto structure = std::const_pointer_cast<StructValue>(CastToStructValue(value));
      ASSERT_TRUE(structure);
      MessageList messages;
      auto children = std::const_pointer_cast<ListValue>(
          CastToListValue(structure->GetFields()["children"], messages));
      ASSERT_TRUE(children);
      // An empty children list is the bottom link and ends the loop.
      DataValuePtr next = children->empty() ? nullptr : children->front();
      children->clear();
      value = next;
   }
}

// Carries the input, the result and the success flag between the test thread and the worker
// thread.
struct DeepRun {
   const Tree *root;
   DataValuePtr out;
   bool ok = false;
};

// The worker's entry point. It runs the whole conversion on the worker's small stack.
void *RunDeep(void *argument)
{
   auto *run = static_cast<DeepRun *>(argument);
   MessageList messages;
   run->ok = Adapter::Adapt(*run->root, &run->out, messages);
   return nullptr;
}

TEST(NativeToValueAdapter, DeepNestingRunsOnASmallStack)
{
   // 50000 links below the root, each with exactly one child. The last link is labelled "bottom".
   const int depth = 50000;
   Tree root;
   Tree *link = &root;
   for (int i = 0; i < depth; i++) {
      link->label = std::to_string(i);
      link->children.resize(1);
      link = &link->children.front();
   }
   link->label = "bottom";

   // The output slot starts null, and Adapt fills it on the worker thread.
   DeepRun run{&root, nullptr};
   pthread_attr_t attributes;
   ASSERT_EQ(0, pthread_attr_init(&attributes));
   // Only 256 KiB of stack. The test relies on a conversion that recursed once per level not
   // fitting in it at this depth.
   ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, 256 * 1024));
   pthread_t thread;
   ASSERT_EQ(0, pthread_create(&thread, &attributes, &RunDeep, &run));
   // The join finishes before the results are read, so run.ok and run.out are seen fully written.
   ASSERT_EQ(0, pthread_join(thread, nullptr));
   pthread_attr_destroy(&attributes);
   EXPECT_TRUE(run.ok);

   // Walks down the single child of each link and counts the links until the one labelled
   // "bottom". The count has to equal depth.
   int levels = 0;
   DataValuePtr value = run.out;
   while (value && Text(Field(value, "label")) != "bottom") {
      auto children = Elements(Field(value, "children"), 1);
      ASSERT_EQ(1u, children.size());
      value = children.front();
      levels++;
   }
   EXPECT_EQ(depth, levels);
   // Drops the walk's reference to the bottom link before the chain is taken apart.
   value.reset();
   // Both chains are taken apart step by step, so neither is freed by a destructor that recurses
   // through every level.
   DismantleValueChain(std::move(run.out));
   DismantleChain(root);
}

} // namespace
} // namespace Data
} // namespace Cadu
