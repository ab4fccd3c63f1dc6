// Releasing value and definition trees: a tree nested as deep as a remote
// request can make is freed without running out of machine stack, completely,
// and without harming any part of it that is still held elsewhere.
#include "data/DataDefinition.h"
#include "data/DataValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace Cadu;
using namespace Cadu::Data;

namespace
{

// Deep enough that freeing one level per stack frame overflows the stack.
const int deepLevels = 200000;

// Wraps a value (or definition) in one more level of a container kind.
using ValueWrap = std::function<DataValuePtr(DataValuePtr)>;
using DefinitionWrap = std::function<DataDefinitionPtr(DataDefinitionPtr)>;

// A container kind for the value tests: a name for SCOPED_TRACE and a function that adds one
// level.
struct ValueKind {
   const char *name;
   ValueWrap wrap;
};

// The nested value sits between an integer and a null element, so each level also holds a sibling
// and a null the release must pass over.
DataValuePtr WrapInList(DataValuePtr inner)
{
   auto list = ListValue::Create();
   list->push_back(IntegerValue::Create(1));
   list->push_back(std::move(inner));
   list->push_back(nullptr);
   return list;
}

DataValuePtr WrapInOptional(DataValuePtr inner)
{
   return OptionalValue::CreateWithValue(std::move(inner));
}

// Each level carries a string "label" field beside the "next" field holding the inner value.
DataValuePtr WrapInStruct(DataValuePtr inner)
{
   auto structure = StructValue::Create("node");
   structure->SetField("label", StringValue::Create("x"));
   structure->SetField("next", std::move(inner));
   return structure;
}

// The inner value sits inside a "cause" structure inside the error's "data" field. Each level
// therefore adds two containers, plus an empty "messages" list.
DataValuePtr WrapInError(DataValuePtr inner)
{
   auto error = ErrorValue::Create("failure");
   auto cause = StructValue::Create("cause");
   cause->SetField("inner", std::move(inner));
   error->SetField("data", std::move(cause));
   error->SetField("messages", ListValue::Create());
   return error;
}

// Cycles through every container kind, one per level.
DataValuePtr WrapInAnyKind(DataValuePtr inner)
{
   // The counter is static and never reset, so which kind a given call picks depends on every
   // earlier call. It cycles list, optional, struct, error.
   static int level = 0;
   const ValueWrap wraps[] = {WrapInList, WrapInOptional, WrapInStruct, WrapInError};
   return wraps[level++ % 4](std::move(inner));
}

// One row per container kind plus "mixed", which rotates through all four.
const ValueKind valueKinds[] = {
    {"list", WrapInList},   {"optional", WrapInOptional}, {"struct", WrapInStruct},
    {"error", WrapInError}, {"mixed", WrapInAnyKind},
};

struct DefinitionKind {
   const char *name;
   DefinitionWrap wrap;
};

DataDefinitionPtr WrapInOptionalDefinition(DataDefinitionPtr inner)
{
   return OptionalDefinition::Create(std::move(inner));
}

DataDefinitionPtr WrapInListDefinition(DataDefinitionPtr inner)
{
   return ListDefinition::Create(std::move(inner));
}

DataDefinitionPtr WrapInUnionCaseDefinition(DataDefinitionPtr inner)
{
   // A union case with tag "tag" and a fixed selector, wrapping the inner definition.
   return UnionCaseDefinition::Create(std::move(inner), "tag",
                                      [](const std::string &) { return 2; });
}

DataDefinitionPtr WrapInStructDefinition(DataDefinitionPtr inner)
{
   // Like the value form: a string "label" field beside the "next" field.
   return StructDefinition::Create("node",
                                   {{"label", StringDefinition::Create()}, {"next", inner}});
}

DataDefinitionPtr WrapInErrorDefinition(DataDefinitionPtr inner)
{
   // The inner definition sits two containers down, inside the "cause" structure in the "data"
   // field.
   return ErrorDefinition::Create(
       "failure", {{"data", StructDefinition::Create("cause", {{"inner", inner}})}});
}

DataDefinitionPtr WrapInAnyDefinitionKind(DataDefinitionPtr inner)
{
   // Static as well, cycling through all five definition kinds one call after another.
   static int level = 0;
   const DefinitionWrap wraps[] = {WrapInOptionalDefinition, WrapInListDefinition,
                                   WrapInUnionCaseDefinition, WrapInStructDefinition,
                                   WrapInErrorDefinition};
   return wraps[level++ % 5](std::move(inner));
}

const DefinitionKind definitionKinds[] = {
    {"optional", WrapInOptionalDefinition},    {"list", WrapInListDefinition},
    {"union case", WrapInUnionCaseDefinition}, {"struct", WrapInStructDefinition},
    {"error", WrapInErrorDefinition},          {"mixed", WrapInAnyDefinitionKind},
};

// Applies wrap levels times and returns the outermost result. With levels at 0 it returns inner
// unchanged.
template <typename Ptr, typename Wrap> Ptr Nest(Ptr inner, const Wrap &wrap, int levels)
{
   for (int i = 0; i < levels; ++i) {
      inner = wrap(std::move(inner));
   }
   return inner;
}

TEST(TeardownTest, DeepValueTreesAreFreedCompletelyFromTheRoot)
{
   for (const auto &kind : valueKinds) {
      SCOPED_TRACE(kind.name);
      auto leaf = StringValue::Create("leaf");
      // The weak pointers watch the leaf and the first level without owning them, so their expiry
      // shows that the release reached the bottom.
      std::weak_ptr<const DataValue> leafWatch = leaf;
      auto nearLeaf = kind.wrap(std::move(leaf));
      std::weak_ptr<const DataValue> nearLeafWatch = nearLeaf;
      // The root is deepLevels + 1 wraps above the leaf, counting nearLeaf.
      DataValuePtr root = Nest(std::move(nearLeaf), kind.wrap, deepLevels);
      // The chain still owns the leaf here, so an expired watch now would mean the test built the
      // tree wrongly.
      ASSERT_FALSE(leafWatch.expired());

      // Dropping the only owner must free the whole chain; both watches expiring proves that even
      // the innermost levels were freed.
      root.reset();
      EXPECT_TRUE(leafWatch.expired());
      EXPECT_TRUE(nearLeafWatch.expired());
   }
}

TEST(TeardownTest, SharedValueSubtreeSurvivesItsParentsRelease)
{
   for (const auto &kind : valueKinds) {
      SCOPED_TRACE(kind.name);
      // The subtree kept: a small structure over a deep list, so that its
      // own later release is deep as well.
      auto deepLeaf = StringValue::Create("deep leaf");
      std::weak_ptr<const DataValue> deepLeafWatch = deepLeaf;
      auto kept = StructValue::Create("kept");
      kept->SetField("name", StringValue::Create("survivor"));
      // The kept structure's own subtree is deepLevels lists over deepLeaf. Once deepLeaf is reset
      // below, only that list chain holds the leaf.
      kept->SetField("below", Nest<DataValuePtr>(deepLeaf, WrapInList, deepLevels));
      deepLeaf.reset();
      auto otherLeaf = StringValue::Create("other");
      std::weak_ptr<const DataValue> otherLeafWatch = otherLeaf;

      // Two deep chains meet at one parent: one over the kept structure, one
      // over a leaf nothing else holds.
      auto parent = ListValue::Create();
      // kept is passed by copy, so the test still holds it and its count is 2 until the chain is
      // released.
      parent->push_back(Nest<DataValuePtr>(kept, kind.wrap, deepLevels));
      parent->push_back(Nest<DataValuePtr>(std::move(otherLeaf), kind.wrap, deepLevels));
      DataValuePtr root = Nest<DataValuePtr>(std::move(parent), kind.wrap, deepLevels);

      root.reset();
      EXPECT_TRUE(otherLeafWatch.expired());
      // After the release, the test's own pointer must be the only owner left. The kept structure
      // and all of its fields must come through intact.
      ASSERT_EQ(1, kept.use_count());
      EXPECT_FALSE(deepLeafWatch.expired());
      EXPECT_EQ("kept", kept->GetName());
      ASSERT_EQ(2u, kept->GetFields().size());
      EXPECT_EQ("survivor", ValueText(kept->GetFields().at("name")));
      MessageList messages;
      auto below = CastToListValue(kept->GetFields().at("below"), messages);
      ASSERT_TRUE(below);
      // WrapInList puts three elements in each list: the integer, the inner value and the null.
      EXPECT_EQ(3u, below->size());

      // The last two owners go here, so this release must free the deep list under "below" by
      // itself.
      below.reset();
      kept.reset();
      EXPECT_TRUE(deepLeafWatch.expired());
   }
}

TEST(TeardownTest, SmallSharedValueKeepsItsText)
{
   auto shared = StructValue::Create("S");
   shared->SetField("a", IntegerValue::Create(1));
   shared->SetField("b", OptionalValue::CreateWithValue(StringValue::Create("two")));
   // Text captured before the release, for a structure that appears twice in one list inside an
   // optional inside an error.
   const std::string before = shared->ToString();
   auto owner = ListValue::Create();
   owner->push_back(shared);
   owner->push_back(shared);
   DataValuePtr root = WrapInError(WrapInOptional(std::move(owner)));

   root.reset();
   EXPECT_EQ(1, shared.use_count());
   // Releasing the tree around the shared structure must not empty or alter its fields, since the
   // test still holds it.
   EXPECT_EQ(before, shared->ToString());
}

TEST(TeardownTest, DeepTreesAreFreedOnAnyThread)
{
   // The release keeps its pending work per thread: two threads freeing deep
   // trees at once must not mix their work.
   auto releaseDeepList = []() {
      auto leaf = StringValue::Create("leaf");
      std::weak_ptr<const DataValue> leafWatch = leaf;
      DataValuePtr root = Nest<DataValuePtr>(std::move(leaf), WrapInList, deepLevels);
      root.reset();
      return leafWatch.expired();
   };
   bool expiredA = false;
   bool expiredB = false;
   // Each thread writes only its own flag, and the flags are read only after both joins.
   std::thread a([&]() { expiredA = releaseDeepList(); });
   std::thread b([&]() { expiredB = releaseDeepList(); });
   a.join();
   b.join();
   EXPECT_TRUE(expiredA);
   EXPECT_TRUE(expiredB);
}

TEST(TeardownTest, DeepDefinitionTreesAreFreedCompletelyFromTheRoot)
{
   for (const auto &kind : definitionKinds) {
      SCOPED_TRACE(kind.name);
      auto leaf = StringDefinition::Create();
      std::weak_ptr<const DataDefinition> leafWatch = leaf;
      auto nearLeaf = kind.wrap(std::move(leaf));
      std::weak_ptr<const DataDefinition> nearLeafWatch = nearLeaf;
      DataDefinitionPtr root = Nest(std::move(nearLeaf), kind.wrap, deepLevels);
      // The chain holds the leaf definition until the root is reset.
      ASSERT_FALSE(leafWatch.expired());

      root.reset();
      EXPECT_TRUE(leafWatch.expired());
      EXPECT_TRUE(nearLeafWatch.expired());
   }
}

TEST(TeardownTest, SharedDefinitionSubtreeSurvivesItsParentsRelease)
{
   for (const auto &kind : definitionKinds) {
      SCOPED_TRACE(kind.name);
      auto deepLeaf = StringDefinition::Create();
      std::weak_ptr<const DataDefinition> deepLeafWatch = deepLeaf;
      DataDefinitionPtr kept = StructDefinition::Create(
          "kept", {{"count", IntegerDefinition::Create()},
                   {"below", Nest<DataDefinitionPtr>(deepLeaf, WrapInListDefinition, 3)}});
      deepLeaf.reset();
      const std::string before = kept->ToString();
      auto otherLeaf = StringDefinition::Create();
      std::weak_ptr<const DataDefinition> otherLeafWatch = otherLeaf;

      auto parent = StructDefinition::Create(
          "parent",
          {{"kept", Nest<DataDefinitionPtr>(kept, kind.wrap, deepLevels)},
           {"other", Nest<DataDefinitionPtr>(std::move(otherLeaf), kind.wrap, deepLevels)}});
      DataDefinitionPtr root = Nest<DataDefinitionPtr>(std::move(parent), kind.wrap, deepLevels);

      root.reset();
      EXPECT_TRUE(otherLeafWatch.expired());
      // After the parent tree goes, the test's pointer is the only owner, and the kept
      // definition's text must be unchanged.
      EXPECT_EQ(1, kept.use_count());
      EXPECT_FALSE(deepLeafWatch.expired());
      EXPECT_EQ(before, kept->ToString());

      kept.reset();
      EXPECT_TRUE(deepLeafWatch.expired());
   }
}

TEST(TeardownTest, SelfReferringStructureIsFreedAndItsReferenceOutlivesIt)
{
   // The reference to the enclosing structure owns nothing, so the structure
   // goes with its last owner and a reference held elsewhere just stops resolving.
   auto ref = StructRefDefinition::Create("node");
   DataDefinitionPtr node = StructDefinition::Create(
       "node", {{"next", OptionalDefinition::Create(ref)}, {"name", StringDefinition::Create()}});
   // Closes the cycle node -> next -> ref -> node. The test keeps ref itself, so it outlives the
   // structure.
   ref->SetResolved(std::static_pointer_cast<const StructDefinition>(node));
   std::weak_ptr<const DataDefinition> nodeWatch = node;
   DataDefinitionPtr root =
       Nest<DataDefinitionPtr>(std::move(node), WrapInListDefinition, deepLevels);
   // Resolved while the list chain still holds the structure.
   ASSERT_TRUE(ref->GetResolved());

   root.reset();
   EXPECT_TRUE(nodeWatch.expired());
   // The structure is freed even though ref pointed at it, which shows that resolving gives no
   // ownership. The reference then stops resolving.
   EXPECT_FALSE(ref->GetResolved());
   EXPECT_EQ("StructRefDefinition", ref->ToString());
}

} // namespace
