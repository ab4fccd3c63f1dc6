// Data definitions: kinds, text forms, visitor dispatch, predicates and the weak
// structure reference.
#include "data/DataDefinition.h"
#include "data/DefinitionVisitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Cadu::Data;

namespace
{

// Records which operation a definition's Accept reached and what it was handed.
class RecordingVisitor : public DefinitionVisitor
{
public:
   // One entry per operation reached, in order; the tests expect exactly one per Accept.
   std::vector<std::string> calls;
   // Raw pointer of the last definition handed over, compared with the owner's get() to show
   // Accept passes the definition itself.
   const DataDefinition *handed = nullptr;

   void Visit(const std::shared_ptr<const VoidDefinition> &d) override { Note("Void", d.get()); }
   // Kinds without a class of their own get named operations taking the base DataDefinition.
   void VisitOpaque(const std::shared_ptr<const DataDefinition> &d) override
   {
      Note("Opaque", d.get());
   }
   void Visit(const std::shared_ptr<const DynamicStructureDefinition> &d) override
   {
      Note("DynamicStructure", d.get());
   }
   void VisitAnyError(const std::shared_ptr<const DataDefinition> &d) override
   {
      Note("AnyError", d.get());
   }
   void Visit(const std::shared_ptr<const IntegerDefinition> &d) override
   {
      Note("Integer", d.get());
   }
   void Visit(const std::shared_ptr<const DoubleDefinition> &d) override
   {
      Note("Double", d.get());
   }
   void Visit(const std::shared_ptr<const BooleanDefinition> &d) override
   {
      Note("Boolean", d.get());
   }
   void VisitBinary(const std::shared_ptr<const DataDefinition> &d) override
   {
      Note("Binary", d.get());
   }
   void Visit(const std::shared_ptr<const StringDefinition> &d) override
   {
      Note("String", d.get());
   }
   void VisitSecret(const std::shared_ptr<const DataDefinition> &d) override
   {
      Note("Secret", d.get());
   }
   void Visit(const std::shared_ptr<const ErrorDefinition> &d) override { Note("Error", d.get()); }
   void Visit(const std::shared_ptr<const OptionalDefinition> &d) override
   {
      Note("Optional", d.get());
   }
   void Visit(const std::shared_ptr<const ListDefinition> &d) override { Note("List", d.get()); }
   void Visit(const std::shared_ptr<const StructDefinition> &d) override
   {
      Note("Struct", d.get());
   }
   void Visit(const std::shared_ptr<const StructRefDefinition> &d) override
   {
      Note("StructRef", d.get());
   }
   void Visit(const std::shared_ptr<const IsOneOfDefinition> &d) override
   {
      Note("IsOneOf", d.get());
   }
   void Visit(const std::shared_ptr<const UnionCaseDefinition> &d) override
   {
      Note("UnionCase", d.get());
   }

private:
   // Stores both the operation's name and the definition pointer, so a test checks which operation
   // was reached and on what.
   void Note(const char *what, const DataDefinition *definition)
   {
      calls.push_back(what);
      handed = definition;
   }
};

// A non-empty predicate for IsOneOf cases; an empty std::function would throw
// std::bad_function_call when called.
bool AnyString(const std::string &)
{
   return true;
}
// A union-case predicate returning the same state for every tag; it only needs to be non-empty for
// these cases.
int AlwaysSet(const std::string &)
{
   return 1;
}

// make is a factory rather than a stored definition, so each test builds fresh objects; the
// use-count test needs a definition with a single owner. kind is what GetType gives, text is
// ToString and visited is the operation name Accept reaches.
struct DefinitionCase {
   const char *label;
   std::function<DataDefinitionPtr()> make;
   DataType kind;
   const char *text;
   const char *visited;
};

// The table is built once, on first use; each make call still creates new definitions.
const std::vector<DefinitionCase> &DefinitionCases()
{
   static const std::vector<DefinitionCase> cases = {
       {"void", [] { return VoidDefinition::Create(); }, VOID, "VOID", "Void"},
       {"integer", [] { return IntegerDefinition::Create(); }, LONG, "INTEGER", "Integer"},
       {"double", [] { return DoubleDefinition::Create(); }, DOUBLE, "DOUBLE", "Double"},
       {"boolean", [] { return BooleanDefinition::Create(); }, BOOLEAN, "BOOLEAN", "Boolean"},
       {"string", [] { return StringDefinition::Create(); }, STRING, "STRING", "String"},
       {"optional integer", [] { return OptionalDefinition::Create(IntegerDefinition::Create()); },
        OPTIONAL, "OPTIONAL<INTEGER>", "Optional"},
       {"list of strings", [] { return ListDefinition::Create(StringDefinition::Create()); }, LIST,
        "LIST[STRING]", "List"},
       {"list of optional strings",
        [] {
           return ListDefinition::Create(OptionalDefinition::Create(StringDefinition::Create()));
        },
        LIST, "LIST[OPTIONAL<STRING>]", "List"},
       {"optional list of integers",
        [] {
           return OptionalDefinition::Create(ListDefinition::Create(IntegerDefinition::Create()));
        },
        OPTIONAL, "OPTIONAL<LIST[INTEGER]>", "Optional"},
       {"structure",
        [] {
           // The text lists fields by ascending name, x before y though y is given first, and ends
           // with a trailing space that stays inside enclosing brackets, as in the nested list
           // case below.
           return StructDefinition::Create(
               "point", {{"y", OptionalDefinition::Create(DoubleDefinition::Create())},
                         {"x", IntegerDefinition::Create()}});
        },
        STRUCTURE, "{sd{ point : { x : INTEGER, y : OPTIONAL<DOUBLE>, } }} ", "Struct"},
       {"structure without fields", [] { return StructDefinition::Create("point", {}); }, STRUCTURE,
        "{sd{ point : { } }} ", "Struct"},
       {"structure with an empty field definition",
        [] {
           // A null field definition prints as "<unset>" rather than failing.
           return StructDefinition::Create("s", {{"a", nullptr}});
        },
        STRUCTURE, "{sd{ s : { a : <unset>, } }} ", "Struct"},
       {"error",
        [] {
           return ErrorDefinition::Create("com.korvel.cadu.std.errors.not_found",
                                          {{"messages", StringDefinition::Create()}});
        },
        ERROR, "{ed{ com.korvel.cadu.std.errors.not_found : { messages : STRING, } }} ", "Error"},
       {"error without fields", [] { return ErrorDefinition::Create("e", {}); }, ERROR,
        "{ed{ e : { } }} ", "Error"},
       {"structure reference", [] { return StructRefDefinition::Create("a.b"); }, STRUCTURE_REF,
        "StructRefDefinition", "StructRef"},
       {"dynamic structure", [] { return DynamicStructureDefinition::Create(); }, DYNAMIC_STRUCTURE,
        "DynamicStructureDefinition", "DynamicStructure"},
       {"is-one-of", [] { return IsOneOfDefinition::Create(AnyString); }, STRING, "STRING",
        "IsOneOf"},
       {"union case",
        [] { return UnionCaseDefinition::Create(IntegerDefinition::Create(), "tag", AlwaysSet); },
        OPTIONAL, "OPTIONAL", "UnionCase"},
       {"nested structure in a list",
        [] {
           // A list with a null element prints "LIST[<unset>]" inside the structure's field.
           return ListDefinition::Create(
               StructDefinition::Create("in", {{"v", ListDefinition::Create(nullptr)}}));
        },
        LIST, "LIST[{sd{ in : { v : LIST[<unset>], } }} ]", "List"},
   };
   return cases;
}

} // namespace

TEST(DataDefinitionTest, KindAndTextFormOfEveryClass)
{
   for (const auto &c : DefinitionCases()) {
      DataDefinitionPtr definition = c.make();
      EXPECT_EQ(c.kind, definition->GetType()) << c.label;
      EXPECT_EQ(c.text, definition->ToString()) << c.label;
   }
}

// IsOneOf has kind STRING and a union case kind OPTIONAL, yet each reaches its
// own operation; the visitor is handed the very definition that accepted it.
TEST(DataDefinitionTest, AcceptReachesTheOperationOfTheClassNotOfTheKind)
{
   for (const auto &c : DefinitionCases()) {
      DataDefinitionPtr definition = c.make();
      RecordingVisitor visitor;
      definition->Accept(visitor);
      // ASSERT stops at the first case that reaches no operation or several, before calls[0] is
      // read.
      ASSERT_EQ(1u, visitor.calls.size()) << c.label;
      EXPECT_EQ(c.visited, visitor.calls[0]) << c.label;
      EXPECT_EQ(definition.get(), visitor.handed) << c.label;
   }
}

TEST(DataDefinitionTest, GetSharedReturnsTheOwningPointer)
{
   for (const auto &c : DefinitionCases()) {
      DataDefinitionPtr definition = c.make();
      std::shared_ptr<const DataDefinition> shared = definition->GetShared();
      EXPECT_EQ(definition.get(), shared.get()) << c.label;
      // A use count of 2 (the test's pointer plus the returned one) shows GetShared shares the
      // existing ownership; a pointer with separate ownership would leave the count at 1.
      EXPECT_EQ(2, definition.use_count()) << c.label;
      // The non-const overload is reached by casting away const on the owning pointer.
      std::shared_ptr<DataDefinition> mutableShared =
          std::const_pointer_cast<DataDefinition>(definition)->GetShared();
      EXPECT_EQ(definition.get(), mutableShared.get()) << c.label;
   }
}

TEST(DataDefinitionTest, EachCreateMakesANewObject)
{
   // Create is not cached: two calls give two distinct objects even for kinds without parameters.
   EXPECT_NE(StringDefinition::Create(), StringDefinition::Create());
   EXPECT_NE(VoidDefinition::Create(), VoidDefinition::Create());
}

TEST(DataDefinitionTest, CreateCopiesTheFieldMap)
{
   DefinitionFieldMap fields = {{"a", StringDefinition::Create()}};
   auto definition =
       std::static_pointer_cast<const StructDefinition>(StructDefinition::Create("s", fields));
   // Adding "b" to the caller's map after Create leaves the definition with its single field,
   // because Create took a copy.
   fields["b"] = IntegerDefinition::Create();
   ASSERT_TRUE(definition->GetFields().has_value());
   EXPECT_EQ(1u, definition->GetFields()->size());
   EXPECT_EQ("s", definition->GetName().value());
}

TEST(DataDefinitionTest, DynamicStructureDeclaresAnEmptyFieldMap)
{
   auto definition = std::static_pointer_cast<const DynamicStructureDefinition>(
       DynamicStructureDefinition::Create());
   ASSERT_TRUE(definition->GetDeclaredFields().has_value());
   // The declared field map is present but empty, not absent.
   EXPECT_TRUE(definition->GetDeclaredFields()->empty());
}

TEST(DataDefinitionTest, PredicatesAnswerForTheirDefinitions)
{
   auto colour = std::static_pointer_cast<const IsOneOfDefinition>(
       IsOneOfDefinition::Create([](const std::string &s) { return s == "RED" || s == "GREEN"; }));
   EXPECT_TRUE(colour->IsAllowed("RED"));
   // The predicate is used as given, so the test is case-sensitive and "red" is refused.
   EXPECT_FALSE(colour->IsAllowed("red"));
   EXPECT_FALSE(colour->IsAllowed(""));

   auto unionCase = std::static_pointer_cast<const UnionCaseDefinition>(
       UnionCaseDefinition::Create(StringDefinition::Create(), "kind",
                                   [](const std::string &tag) { return tag == "A" ? 1 : 0; }));
   EXPECT_EQ("kind", unionCase->GetTagFieldName());
   EXPECT_EQ(STRING, unionCase->GetElement()->GetType());
   // GetCaseState returns the predicate's number unchanged: 1 for "A", 0 for anything else.
   EXPECT_EQ(1, unionCase->GetCaseState("A"));
   EXPECT_EQ(0, unionCase->GetCaseState("B"));
}

TEST(DataDefinitionTest, EmptyPredicatesThrowBadFunctionCall)
{
   auto oneOf = std::static_pointer_cast<const IsOneOfDefinition>(
       IsOneOfDefinition::Create(IsOneOfDefinition::Predicate()));
   // The empty predicate is stored without complaint and throws only when first called.
   EXPECT_THROW(oneOf->IsAllowed("x"), std::bad_function_call);
   auto unionCase = std::static_pointer_cast<const UnionCaseDefinition>(UnionCaseDefinition::Create(
       StringDefinition::Create(), "t", UnionCaseDefinition::CasePredicate()));
   EXPECT_THROW(unionCase->GetCaseState("x"), std::bad_function_call);
}

// The reference does not own its target: a self-referring tree is not a cycle,
// and once the structure is released the reference no longer resolves.
TEST(DataDefinitionTest, StructureReferenceResolvesOnlyWhileTheStructureIsOwned)
{
   // A fresh reference is unresolved: GetResolved is null until SetResolved is called.
   std::shared_ptr<StructRefDefinition> reference = StructRefDefinition::Create("tree");
   EXPECT_EQ("tree", reference->GetName().value());
   EXPECT_EQ(nullptr, reference->GetResolved());

   // The structure owns the reference through its optional "child" field, and the reference points
   // back to it; an owning back pointer would form a shared-pointer cycle.
   auto tree = std::static_pointer_cast<const StructDefinition>(
       StructDefinition::Create("tree", {{"child", OptionalDefinition::Create(reference)}}));
   reference->SetResolved(tree);
   EXPECT_EQ(tree, reference->GetResolved());

   std::weak_ptr<const StructDefinition> watch = tree;
   // Resetting the local pointer drops the structure's only owner, so it is freed and the
   // reference reads as null afterwards.
   tree.reset();
   EXPECT_TRUE(watch.expired()) << "the reference must not keep its structure alive";
   EXPECT_EQ(nullptr, reference->GetResolved());
}

// The "type" of a data_definition is the definition's own kind, not its class.
TEST(DataDefinitionTest, DataTypeToValueGivesTheKindName)
{
   struct {
      DataDefinitionPtr definition;
      const char *type;
   } cases[] = {
       {IntegerDefinition::Create(), "LONG"},
       {UnionCaseDefinition::Create(StringDefinition::Create(), "t", AlwaysSet), "OPTIONAL"},
       {IsOneOfDefinition::Create(AnyString), "STRING"},
       {StructRefDefinition::Create("a.b"), "STRUCTURE_REF"},
       {DynamicStructureDefinition::Create(), "DYNAMIC_STRUCTURE"},
       {StructDefinition::Create("s", {}), "STRUCTURE"},
   };
   // The converter handed out is the very function DataTypeToValue.
   DataTypeToValueConverter convert = GetDataTypeToValueConverter();
   ASSERT_EQ(&DataTypeToValue, convert);
   for (const auto &c : cases) {
      // Each kind becomes a STRING value holding the kind's name, e.g. a union case gives
      // "OPTIONAL" and an IsOneOf gives "STRING".
      std::shared_ptr<StringValue> value = convert(c.definition->GetType());
      ASSERT_NE(nullptr, value);
      EXPECT_EQ(STRING, value->GetType());
      EXPECT_EQ(c.type, value->GetValue());
   }
   // UNKNOWN prints as "_UNKNOWN", while INTERNALC prints under its own name.
   EXPECT_EQ("_UNKNOWN", DataTypeToValue(UNKNOWN)->GetValue());
   EXPECT_EQ("INTERNALC", DataTypeToValue(INTERNALC)->GetValue());
}
