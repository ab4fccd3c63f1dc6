// The raw definition walk and the interface checksum: exact raw texts, the bytes
// that reach the MD5 context, and walks too deep for recursion.
#include "data/RawDefinitionAdapter.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Cadu::Data;
using Cadu::BaseMessage;
using Cadu::Md5;

namespace
{

// Runs the adapter into a string stream and returns everything written. A zero separator, the
// default, writes the tokens back to back. Every call also checks that the adapter appended no
// message, so a walk that reports a problem fails whichever test used this helper.
std::string RawText(const DataDefinitionPtr &definition, char separator = 0)
{
   std::ostringstream out;
   std::list<BaseMessage> messages;
   RawDefinitionAdapter::Adapt(definition, separator, out, messages);
   EXPECT_TRUE(messages.empty());
   return out.str();
}

// Reference digest: MD5 of the given bytes fed straight into a fresh context. Tests compare the
// adapter's hashing against this to show that the adapter fed exactly those bytes.
std::string HexOf(const std::string &bytes)
{
   Md5 md5;
   md5.Update(bytes);
   return md5.HexDigest();
}

// Digest of whatever HashDefinition feeds into a fresh context. Comparing it with
// HexOf(RawText(d)) shows that hashing streams the same bytes as the raw text.
std::string HashedDefinition(const DataDefinitionPtr &definition)
{
   Md5 md5;
   RawDefinitionAdapter::HashDefinition(md5, definition);
   return md5.HexDigest();
}

// An integer definition, whose raw text is "LONG" in every case below.
DataDefinitionPtr Long()
{
   return IntegerDefinition::Create();
}
DataDefinitionPtr String()
{
   return StringDefinition::Create();
}

// The field map is given here in any order; the expected texts below show fields written sorted by
// name.
DataDefinitionPtr Struct(const std::string &name, const DefinitionFieldMap &fields)
{
   return StructDefinition::Create(name, fields);
}

// The shape of the provider's method and interface records that the checksum
// reads; the real ones belong to the runtime core.
class FakeMethod
{
public:
   // Supplies only what the checksum reads: a name, an input and an output definition, and a list
   // of error definitions whose order is kept as given.
   FakeMethod(const std::string &name, DataDefinitionPtr input, DataDefinitionPtr output,
              std::list<DataDefinitionPtr> errors)
       : mName(name), mInput(std::move(input)), mOutput(std::move(output)),
         mErrors(std::move(errors))
   {
   }
   const std::string &GetName() const { return mName; }
   DataDefinitionPtr GetInputDefinition() const { return mInput; }
   DataDefinitionPtr GetOutputDefinition() const { return mOutput; }
   const std::list<DataDefinitionPtr> &ErrorDefinitions() const { return mErrors; }

private:
   std::string mName;
   DataDefinitionPtr mInput, mOutput;
   std::list<DataDefinitionPtr> mErrors;
};

// The interface's identifier; only its name is read.
struct FakeIdentifier {
   std::string name;
};

class FakeInterface
{
public:
   using MethodMap = std::map<std::string, std::shared_ptr<const FakeMethod>>;

   // Methods are keyed by name in a std::map, so iteration is by name whatever the vector's order.
   // A repeated name keeps the method given last.
   FakeInterface(const std::string &name, const std::vector<std::shared_ptr<FakeMethod>> &methods)
       : mIdentifier(std::make_shared<FakeIdentifier>(FakeIdentifier{name}))
   {
      for (const auto &method : methods) {
         mMethods[method->GetName()] = method;
      }
   }
   std::shared_ptr<const FakeIdentifier> GetIdentifier() const { return mIdentifier; }
   const MethodMap &GetMethods() const { return mMethods; }

private:
   std::shared_ptr<const FakeIdentifier> mIdentifier;
   MethodMap mMethods;
};

// Checksum of one interface: HashInterface feeds a fresh context and the hex digest is returned.
std::string InterfaceChecksum(const std::shared_ptr<const FakeInterface> &interface)
{
   Md5 md5;
   RawDefinitionAdapter::HashInterface(md5, interface);
   return md5.HexDigest();
}

TEST(CaduRawDefinition, WritesTheRawTextOfEachDefinitionClass)
{
   auto alwaysAllowed = [](const std::string &) { return true; };
   auto alwaysSet = [](const std::string &) { return 1; };
   // Declared with "y" before "x", yet the expected text lists x first, which shows that field
   // order comes from the map's ordering and not from declaration.
   const DefinitionFieldMap ab = {{"y", OptionalDefinition::Create(String())}, {"x", Long()}};
   // Each row names a definition class and its exact raw text. Is-one-of reads as plain STRING,
   // and a union case reads as OPTIONAL followed by its inner definition. A structure or error
   // with no fields writes no angle brackets at all.
   const struct {
      const char *what;
      DataDefinitionPtr definition;
      std::string raw;
   } cases[] = {
       {"void", VoidDefinition::Create(), "VOID"},
       {"integer", Long(), "LONG"},
       {"double", DoubleDefinition::Create(), "DOUBLE"},
       {"boolean", BooleanDefinition::Create(), "BOOLEAN"},
       {"string", String(), "STRING"},
       {"is-one-of", IsOneOfDefinition::Create(alwaysAllowed), "STRING"},
       {"optional", OptionalDefinition::Create(Long()), "OPTIONALLONG"},
       {"list of reference", ListDefinition::Create(StructRefDefinition::Create("a.b")),
        "LISTSTRUCTURE_REFa.b"},
       {"structure", Struct("a.b", ab), "STRUCTUREa.b<xLONGyOPTIONALSTRING>"},
       {"structure without fields", Struct("a.e", {}), "STRUCTUREa.e"},
       {"error", ErrorDefinition::Create("e.f", {{"code", Long()}}), "ERRORe.f<codeLONG>"},
       {"error without fields", ErrorDefinition::Create("e.g", {}), "ERRORe.g"},
       {"dynamic structure", DynamicStructureDefinition::Create(), "DYNAMIC_STRUCTURE"},
       {"union case", UnionCaseDefinition::Create(String(), "tag", alwaysSet), "OPTIONALSTRING"},
       {"optional list of integers", OptionalDefinition::Create(ListDefinition::Create(Long())),
        "OPTIONALLISTLONG"},
       // Nested structures: a field's name is followed by the whole text of its
       // definition, and each ">" follows its structure's last field.
       {"nested structures",
        Struct("o", {{"b", ListDefinition::Create(String())},
                     {"a", Struct("i", {{"z", Long()}, {"q", Struct("j", {{"k", Long()}})}})}}),
        "STRUCTUREo<aSTRUCTUREi<qSTRUCTUREj<kLONG>zLONG>bLISTSTRING>"},
       // Field names are ordered byte-wise: capitals before lower case.
       {"byte-wise field order", Struct("s", {{"b", Long()}, {"B", String()}, {"a", Long()}}),
        "STRUCTUREs<BSTRINGaLONGbLONG>"},
   };
   // c.what labels the failing row, since the table's rows are not otherwise told apart in the
   // output.
   for (const auto &c : cases) {
      EXPECT_EQ(c.raw, RawText(c.definition)) << c.what;
   }
}

TEST(CaduRawDefinition, WritesTheSeparatorBetweenThePartsOfNamedEntries)
{
   // With a separator, it goes between every pair of tokens: kind, name, "<", each field name,
   // each field kind, ">". Nothing is added before the first token or after the last. A lone kind
   // such as LONG or DYNAMIC_STRUCTURE therefore gets no separator.
   const struct {
      DataDefinitionPtr definition;
      std::string raw;
   } cases[] = {
       {Struct("a.b", {{"x", Long()}, {"y", OptionalDefinition::Create(String())}}),
        "STRUCTURE|a.b|<|x|LONG|y|OPTIONAL|STRING|>"},
       {ListDefinition::Create(StructRefDefinition::Create("a.b")), "LIST|STRUCTURE_REF|a.b"},
       {ErrorDefinition::Create("e", {}), "ERROR|e"},
       {DynamicStructureDefinition::Create(), "DYNAMIC_STRUCTURE"},
       {Long(), "LONG"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.raw, RawText(c.definition, '|'));
   }
}

TEST(CaduRawDefinition, AddsNoMessage)
{
   // A message already in the list must stay, and nothing may be added: Adapt neither clears the
   // list nor appends to it.
   std::list<BaseMessage> messages = {BaseMessage("earlier", "Earlier", {})};
   std::ostringstream out;
   RawDefinitionAdapter::Adapt(Struct("a", {{"x", Long()}}), 0, out, messages);
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("earlier", messages.front().id);
}

TEST(CaduRawDefinition, TheIntegerContributesItsKindNameNotItsTextForm)
{
   // For the integer field only the kind name LONG appears. The other two searches confirm that
   // neither spelling checked here leaks into the text.
   auto point = Struct("point", {{"x", Long()}});
   EXPECT_EQ("STRUCTUREpoint<xLONG>", RawText(point));
   EXPECT_EQ(std::string::npos, RawText(point).find("INTEGER"));
   EXPECT_EQ(std::string::npos, RawText(point).find("{sd{"));
}

TEST(CaduRawDefinition, ASelfReferringStructureEndsAtTheReference)
{
   // The reference is created before the structure that contains it and is resolved afterwards,
   // which closes the cycle node -> next -> reference -> node.
   auto reference = StructRefDefinition::Create("node");
   auto node = std::static_pointer_cast<const StructDefinition>(
       Struct("node", {{"next", OptionalDefinition::Create(reference)}, {"value", Long()}}));
   reference->SetResolved(node);
   ASSERT_EQ(node, reference->GetResolved());
   // The walk writes STRUCTURE_REF and the name without following the resolved structure, so the
   // cycle ends after one step instead of looping.
   EXPECT_EQ("STRUCTUREnode<nextOPTIONALSTRUCTURE_REFnodevalueLONG>", RawText(node));
}

TEST(CaduRawDefinition, MissingDefinitionsContributeNoText)
{
   // A null root writes nothing. A null field still writes its name ("x" followed directly by
   // "y..."). A list of null writes only "LIST".
   EXPECT_EQ("", RawText(nullptr));
   EXPECT_EQ("STRUCTUREs<xyLONG>", RawText(Struct("s", {{"x", nullptr}, {"y", Long()}})));
   EXPECT_EQ("LIST", RawText(ListDefinition::Create(nullptr)));
}

// Digests of the raw texts as any MD5 tool computes them (printf %s TEXT | md5sum).
TEST(CaduRawDefinition, HashesExactlyTheRawText)
{
   // Hard-coded digests of the raw texts. The null definition's row must equal the digest of zero
   // bytes, because it writes no text.
   const struct {
      DataDefinitionPtr definition;
      const char *hex;
   } cases[] = {
       {String(), "63b588d5559f64f89a416e656880b949"},
       {Long(), "c1fabfea54ec6011e694f211f3ffebf3"},
       {OptionalDefinition::Create(Long()), "6b8fd708d3fd4181822164ba799d6f85"},
       {Struct("a.b", {{"x", Long()}, {"y", OptionalDefinition::Create(String())}}),
        "b7149b11d25376ceb42c00d044c6384f"},
       {nullptr, "d41d8cd98f00b204e9800998ecf8427e"},
   };
   for (const auto &c : cases) {
      // Both checks run per row: against the fixed digest, and against MD5 of RawText. On failure
      // the raw text is printed to show which definition it was.
      EXPECT_EQ(c.hex, HashedDefinition(c.definition)) << RawText(c.definition);
      EXPECT_EQ(c.hex, HexOf(RawText(c.definition)));
   }
}

TEST(CaduRawDefinition, HashMethodFeedsNameInputOutputAndErrorsInListOrder)
{
   // The errors are listed z.err before a.err, so a sorted feed would give different bytes.
   auto method = std::make_shared<FakeMethod>(
       "get", Struct("in", {{"id", String()}}), Long(),
       std::list<DataDefinitionPtr>{ErrorDefinition::Create("z.err", {}),
                                    ErrorDefinition::Create("a.err", {{"m", String()}})});
   Md5 md5;
   // Converted to a pointer to const, which is the form passed to HashMethod here.
   RawDefinitionAdapter::HashMethod(md5, std::shared_ptr<const FakeMethod>(method));
   // Name, input text, output text, then each error's raw text in list order, all with no
   // separators.
   const std::string bytes = "getSTRUCTUREin<idSTRING>LONGERRORz.errERRORa.err<mSTRING>";
   EXPECT_EQ(HexOf(bytes), md5.HexDigest());
   EXPECT_EQ("f8044dd44af187ba0cb051f8dafa290c", md5.HexDigest());
}

TEST(CaduRawDefinition, HashInterfaceFeedsTheIdentifierThenTheMethodsInNameOrder)
{
   // Methods a and b are given in both orders below; FakeInterface keys them by name, so both
   // interfaces iterate a then b.
   auto b = std::make_shared<FakeMethod>("b", Long(), String(), std::list<DataDefinitionPtr>{});
   auto a = std::make_shared<FakeMethod>("a", VoidDefinition::Create(), Long(),
                                         std::list<DataDefinitionPtr>{});
   auto forward = std::make_shared<const FakeInterface>(
       "com.x", std::vector<std::shared_ptr<FakeMethod>>{a, b});
   auto backward = std::make_shared<const FakeInterface>(
       "com.x", std::vector<std::shared_ptr<FakeMethod>>{b, a});
   // Identifier name, then for each method in name order its name, input and output; neither
   // method has errors.
   const std::string bytes = "com.xaVOIDLONGbLONGSTRING";
   EXPECT_EQ(HexOf(bytes), InterfaceChecksum(forward));
   EXPECT_EQ("778a575757c08d3197059656e1e5d00d", InterfaceChecksum(forward));
   EXPECT_EQ(InterfaceChecksum(forward), InterfaceChecksum(backward));

   // The overload taking a name and a method map must digest the same bytes as the one taking the
   // interface.
   Md5 byParts;
   RawDefinitionAdapter::HashInterface(byParts, "com.x", forward->GetMethods());
   EXPECT_EQ(InterfaceChecksum(forward), byParts.HexDigest());
}

TEST(CaduRawDefinition, ChecksumFollowsEveryChangeOfTheInterfaceShape)
{
   // Builds a one-method interface "com.x" whose input is a structure "in" with the given fields
   // and whose output is VOID. Only the method name and input fields vary between calls.
   auto checksum = [](const std::string &methodName, const DefinitionFieldMap &inputFields) {
      auto method =
          std::make_shared<FakeMethod>(methodName, Struct("in", inputFields),
                                       VoidDefinition::Create(), std::list<DataDefinitionPtr>{});
      return InterfaceChecksum(std::make_shared<const FakeInterface>(
          "com.x", std::vector<std::shared_ptr<FakeMethod>>{method}));
   };
   // Identical shapes give identical checksums. Renaming a field, making it optional or renaming
   // the method each changes the bytes and so the digest.
   const std::string base = checksum("get", {{"id", Long()}});
   EXPECT_EQ(base, checksum("get", {{"id", Long()}}));
   EXPECT_NE(base, checksum("get", {{"ident", Long()}}));
   EXPECT_NE(base, checksum("get", {{"id", OptionalDefinition::Create(Long())}}));
   EXPECT_NE(base, checksum("put", {{"id", Long()}}));
}

// Keeps every level of a chain so that the chain can be released from the top
// down; letting the outermost level go first would free the levels below it
// one inside another.
struct Chain {
   DataDefinitionPtr root;
   std::vector<DataDefinitionPtr> levels; // innermost first

   // The root is reset first so that each level's last owner is its own slot in the vector.
   // Popping from the back then frees the outermost level while its child is still held by the
   // slot below, so each pop frees exactly one object.
   ~Chain()
   {
      root.reset();
      while (!levels.empty()) {
         levels.pop_back();
      }
   }
};

// Nesting depth for the chains below: one hundred thousand wrapping levels over the leaf.
const int kDeep = 100000;

TEST(CaduRawDefinition, WalksAListNestedDeeperThanTheStackWouldAllow)
{
   Chain chain;
   // levels[0] is the leaf and each later entry wraps the one before, so levels.back() is the
   // outermost list.
   chain.levels.push_back(String());
   for (int i = 0; i < kDeep; i++) {
      chain.levels.push_back(ListDefinition::Create(chain.levels.back()));
   }
   chain.root = chain.levels.back();
   std::string expected;
   for (int i = 0; i < kDeep; i++) {
      expected += "LIST";
   }
   // The expected text is 100000 copies of "LIST" then "STRING": 400006 bytes in all.
   expected += "STRING";
   EXPECT_EQ(expected, RawText(chain.root));
   // The text is far longer than the stream's buffer: all of it reaches the context.
   EXPECT_EQ(HexOf(expected), HashedDefinition(chain.root));
}

TEST(CaduRawDefinition, WalksStructuresNestedDeeperThanTheStackWouldAllow)
{
   Chain chain;
   chain.levels.push_back(Long());
   for (int i = 0; i < kDeep; i++) {
      // Each level is a structure "s" with one field "f" holding the previous level.
      chain.levels.push_back(Struct("s", {{"f", chain.levels.back()}}));
   }
   chain.root = chain.levels.back();
   std::string expected;
   for (int i = 0; i < kDeep; i++) {
      expected += "STRUCTUREs<f";
   }
   // All ">" come at the end: the innermost structure closes first, after its LONG field, and each
   // outer structure closes after the field holding the structure inside it.
   expected += "LONG" + std::string(kDeep, '>');
   EXPECT_EQ(expected, RawText(chain.root));
}

} // namespace
