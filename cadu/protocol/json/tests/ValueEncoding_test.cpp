// The value encoding of the protocol: number text of doubles, strings, and
// both forms of every value kind, nested.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "protocol/json/JsonFormat.h"
#include "protocol/json/JsonWriter.h"

using namespace Cadu;
using namespace Cadu::Protocol::Json;
using namespace Cadu::Data;

namespace
{

// Writes one value through a JsonWriter on a string buffer with the given adapter helper. Any
// message the writer collected fails the test, so each case also proves the encoding raised no
// diagnostic.
template <class Helper> std::string Write(const DataValuePtr &value)
{
   std::stringbuf buffer;
   ORange range(buffer);
   JsonWriter writer{StreamSink<ORange>(range)};
   WriteValue<Helper>(writer, value);
   EXPECT_TRUE(writer.messages.empty());
   return buffer.str();
}

std::string Standard(const DataValuePtr &value)
{
   // The tagged form, wrapping values in kind keys such as STRUCTURE or BINARY.
   return Write<ValueToJsonAdapterHelper>(value);
}

std::string Direct(const DataValuePtr &value)
{
   // The untagged form, writing only the plain JSON value.
   return Write<DirectValueToJsonAdapterHelper>(value);
}

// Fields are set in list order; the output order does not depend on it, as a later test shows.
std::shared_ptr<StructValue>
Struct(const std::string &name, std::initializer_list<std::pair<std::string, DataValuePtr>> fields)
{
   auto value = StructValue::Create(name);
   for (const auto &field : fields) {
      value->SetField(field.first, field.second);
   }
   return value;
}

std::shared_ptr<ListValue> List(int32_t kind, std::initializer_list<DataValuePtr> elements)
{
   // Kind 0 makes a list created without a kind; any other number goes to CreateWithKind. The
   // cases label kind 1 lists as native lists, kind 3 as native maps and kind 0 as read lists.
   auto list = kind == 0 ? ListValue::Create() : ListValue::CreateWithKind(kind);
   for (const auto &element : elements) {
      list->push_back(element);
   }
   return list;
}

DataValuePtr MapEntry(DataValuePtr key, DataValuePtr value)
{
   // In direct form, a map whose entries are built this way turns each entry into an object
   // member.
   return Struct("map-entry", {{"key", key}, {"value", value}});
}

DataValuePtr Str(const std::string &text)
{
   return StringValue::Create(text);
}

DataValuePtr Int(int64_t value)
{
   return IntegerValue::Create(value);
}

} // namespace

// The cases show the format: one digit before the point, at most 16 significant digits, at least
// one digit after it, and "E" with an exponent that has no plus sign or leading zeros. NaN and
// both infinities become null. For example, 0.30000000000000004 rounded to 16 digits is
// 3.000000000000000; after trailing zeros are dropped it becomes 3.0E-1. 1234567890123456789
// rounds to 1.234567890123457E18.
TEST(FormatDouble, SixteenSignificantDigitsWithoutTrailingZerosOrExponentPadding)
{
   const struct {
      double value;
      const char *text;
   } cases[] = {
       {1.5, "1.5E0"},
       {100, "1.0E2"},
       {0, "0.0E0"},
       {-0.00025, "-2.5E-4"},
       {0.1, "1.0E-1"},
       {123456.789, "1.23456789E5"},
       {1e-300, "1.0E-300"},
       {0.30000000000000004, "3.0E-1"},
       {-1, "-1.0E0"},
       {1e300, "1.0E300"},
       {1.7976931348623157e308, "1.797693134862316E308"},
       {std::numeric_limits<double>::denorm_min(), "4.940656458412465E-324"},
       {1234567890123456789.0, "1.234567890123457E18"},
       {std::nan(""), "null"},
       {std::numeric_limits<double>::infinity(), "null"},
       {-std::numeric_limits<double>::infinity(), "null"},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.text, FormatDouble(c.value)) << c.value;
   }
}

TEST(ValueEncoding, ScalarsInBothForms)
{
   // Scalars print the same in both forms except blobs and secrets, which the standard form wraps
   // in a BINARY or SECRET object. INT64_MIN prints in full, a NaN double prints null, and a
   // forward slash is not escaped.
   const struct {
      DataValuePtr value;
      const char *standard;
      const char *direct;
   } cases[] = {
       {VoidValue::Create(), "null", "null"},
       {Int(0), "0", "0"},
       {Int(-42), "-42", "-42"},
       {Int(INT64_MIN), "-9223372036854775808", "-9223372036854775808"},
       {Int(INT64_MAX), "9223372036854775807", "9223372036854775807"},
       {DoubleValue::Create(1.5), "1.5E0", "1.5E0"},
       {DoubleValue::Create(std::nan("")), "null", "null"},
       {BooleanValue::Create(true), "true", "true"},
       {BooleanValue::Create(false), "false", "false"},
       {Str(""), "\"\"", "\"\""},
       {Str("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"", "\"a\\\"b\\\\c/d\""},
       {BlobValue::Create({'a', 'b', 'c', 'd'}), "{\"BINARY\":\"YWJjZA==\"}", "\"YWJjZA==\""},
       {BlobValue::Create({}), "{\"BINARY\":\"\"}", "\"\""},
       {SecretValue::Create("pw"), "{\"SECRET\":\"pw\"}", "\"pw\""},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.standard, Standard(c.value)) << c.value->ToString();
      EXPECT_EQ(c.direct, Direct(c.value)) << c.value->ToString();
   }
}

TEST(ValueEncoding, StringsEscapeOnlyQuoteBackslashAndControlBytes)
{
   // Input: every byte from 0x00 to 0x1F, then DEL, a slash, a multi-byte sequence and 0xFF.
   std::string raw;
   for (int c = 0; c < 0x20; ++c) {
      raw += static_cast<char>(c);
   }
   raw += "\x7f/\xe2\x82\xac\xff";
   std::string expected = "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n"
                          "\\u000B\\f\\r\\u000E\\u000F\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015"
                          "\\u0016\\u0017\\u0018\\u0019\\u001A\\u001B\\u001C\\u001D\\u001E\\u001F"
                          "\x7f/\xe2\x82\xac\xff\"";
   EXPECT_EQ(expected, Standard(Str(raw)));
   // The one named in the wire rules: 0x01 then the euro sign's bytes unchanged.
   EXPECT_EQ("\"\\u0001\xe2\x82\xac\"", Direct(Str("\x01\xe2\x82\xac")));
}

TEST(ValueEncoding, CompoundValuesInBothForms)
{
   auto unsetOptional = OptionalValue::Create();
   // In direct form optionals vanish: an unset one prints null, a set one prints its content, and
   // a set optional holding an unset one also prints null. Structures and errors lose their name
   // and keep only their fields. Lists print the same in both forms unless they are treated as
   // maps.
   const struct {
      const char *what;
      DataValuePtr value;
      const char *standard;
      const char *direct;
   } cases[] = {
       {"unset optional in a structure", Struct("s", {{"o", unsetOptional}}),
        "{\"STRUCTURE\":{\"s\":{\"o\":{\"OPTIONAL\":null}}}}", "{\"o\":null}"},
       {"set optional holding an unset one",
        OptionalValue::CreateWithValue(OptionalValue::Create()),
        "{\"OPTIONAL\":{\"OPTIONAL\":null}}", "null"},
       {"set optional", OptionalValue::CreateWithValue(Int(3)), "{\"OPTIONAL\":3}", "3"},
       {"structure without fields", StructValue::Create("empty"), "{\"STRUCTURE\":{\"empty\":{}}}",
        "{}"},
       {"error",
        [] {
           // Built in a lambda so the field can be set before the value goes into the constant
           // table.
           auto e = ErrorValue::Create("com.x.not_found");
           e->SetField("what", Str("w"));
           return DataValuePtr(e);
        }(),
        "{\"ERROR\":{\"com.x.not_found\":{\"what\":\"w\"}}}", "{\"what\":\"w\"}"},
       {"empty list", List(1, {}), "[]", "[]"},
       {"list of mixed kinds",
        List(0, {Int(1), Str("a"), VoidValue::Create(), BooleanValue::Create(false)}),
        "[1,\"a\",null,false]", "[1,\"a\",null,false]"},
       {"list of lists", List(1, {List(1, {}), List(2, {Int(1), Int(2)})}), "[[],[1,2]]",
        "[[],[1,2]]"},
       {"native map with string and integer keys",
        List(3,
             {MapEntry(Str("b"), Int(1)), MapEntry(Int(-7), Str("x")), MapEntry(Str("b"), Int(2))}),
        "[{\"STRUCTURE\":{\"map-entry\":{\"key\":\"b\",\"value\":1}}},"
        "{\"STRUCTURE\":{\"map-entry\":{\"key\":-7,\"value\":\"x\"}}},"
        "{\"STRUCTURE\":{\"map-entry\":{\"key\":\"b\",\"value\":2}}}]",
        "{\"b\":1,\"-7\":\"x\",\"b\":2}"},
       {"map entries with boolean keys", List(3, {MapEntry(BooleanValue::Create(true), Int(1))}),
        "[{\"STRUCTURE\":{\"map-entry\":{\"key\":true,\"value\":1}}}]", "{}"},
       {"empty native map", List(3, {}), "[]", "{}"},
       {"read list whose first element is a map entry", List(0, {MapEntry(Str("k"), Int(1))}),
        "[{\"STRUCTURE\":{\"map-entry\":{\"key\":\"k\",\"value\":1}}}]", "{\"k\":1}"},
       {"native list of map entries stays an array", List(1, {MapEntry(Str("k"), Int(1))}),
        "[{\"STRUCTURE\":{\"map-entry\":{\"key\":\"k\",\"value\":1}}}]",
        "[{\"key\":\"k\",\"value\":1}]"},
       {"read list whose first element is another structure",
        List(0, {Struct("other", {}), MapEntry(Str("k"), Int(1))}),
        "[{\"STRUCTURE\":{\"other\":{}}},{\"STRUCTURE\":{\"map-entry\":{\"key\":\"k\",\"value\":1}}"
        "}]",
        "[{},{\"key\":\"k\",\"value\":1}]"},
       {"map values in direct form",
        List(3, {MapEntry(Str("m"), Struct("v", {{"b", BlobValue::Create({1})}}))}),
        "[{\"STRUCTURE\":{\"map-entry\":{\"key\":\"m\",\"value\":{\"STRUCTURE\":{\"v\":{\"b\":{"
        "\"BINARY\":\"AQ==\"}}}}}}}]",
        "{\"m\":{\"b\":\"AQ==\"}}"},
       {"void inside a structure", Struct("s", {{"v", VoidValue::Create()}}),
        "{\"STRUCTURE\":{\"s\":{\"v\":null}}}", "{\"v\":null}"},
   };
   // Map rules shown by the cases, direct form only. A kind 3 list becomes an object: integer keys
   // become strings, so -7 gives "-7", and a repeated key is written twice, not merged. Entries
   // with a boolean key are left out, and an empty kind 3 list gives {}. A kind 0 list counts as a
   // map when its first element is a map entry. A kind 1 list stays an array. Map values are
   // themselves written in direct form.
   for (const auto &c : cases) {
      EXPECT_EQ(c.standard, Standard(c.value)) << c.what;
      EXPECT_EQ(c.direct, Direct(c.value)) << c.what;
   }
}

TEST(ValueEncoding, FieldsComeOutInAscendingByteOrderWhateverTheInsertionOrder)
{
   auto value = StructValue::Create("s");
   // Names go in as z, b, a, B, _; byte order puts B (0x42) before _ (0x5F) before the lower-case
   // letters.
   for (const char *name : {"z", "b", "a", "B", "_"}) {
      value->SetField(name, Str(name));
   }
   EXPECT_EQ(
       "{\"STRUCTURE\":{\"s\":{\"B\":\"B\",\"_\":\"_\",\"a\":\"a\",\"b\":\"b\",\"z\":\"z\"}}}",
       Standard(value));
   EXPECT_EQ("{\"B\":\"B\",\"_\":\"_\",\"a\":\"a\",\"b\":\"b\",\"z\":\"z\"}", Direct(value));
}

TEST(ValueEncoding, DeeplyNestedValuesDoNotGrowTheMachineStack)
{
   // 100000 single-element lists around 1, so both forms must print 100000 '[' characters, then 1,
   // then 100000 ']' characters.
   const int depth = 100000;
   DataValuePtr value = Int(1);
   for (int i = 0; i < depth; ++i) {
      value = List(1, {value});
   }
   std::string expected = std::string(depth, '[') + "1" + std::string(depth, ']');
   EXPECT_EQ(expected, Standard(value));
   EXPECT_EQ(expected, Direct(value));

   // Each level is a set optional around a structure with field o. In direct form the optional
   // vanishes, so every level adds one {"o": prefix and one closing brace.
   DataValuePtr optional = Int(2);
   for (int i = 0; i < depth; ++i) {
      optional = OptionalValue::CreateWithValue(Struct("n", {{"o", optional}}));
   }
   std::string direct;
   for (int i = 0; i < depth; ++i) {
      direct += "{\"o\":";
   }
   EXPECT_EQ(direct + "2" + std::string(depth, '}'), Direct(optional));
}

TEST(ProtocolErrorValue, CarriesCodeMessageMessagesAndTheIdWhenGiven)
{
   MessageList messages{MakeJsonMessage("cadu.protocol.json.invalid.token", "long")};
   std::string id = "r1";
   // The error is named "invalid_request" even though the code given is MethodNotFound; code
   // -32601 and its message text are stored as fields.
   auto withId = MakeProtocolError(MethodNotFound, messages, &id);
   EXPECT_EQ("invalid_request", withId->GetName());
   DataValuePtr code, text, requestId, list;
   MessageList ignored;
   ASSERT_TRUE(withId->GetField("code", code, ignored));
   EXPECT_EQ(-32601, std::static_pointer_cast<const IntegerValue>(code)->GetValue());
   ASSERT_TRUE(withId->GetField("message", text, ignored));
   EXPECT_EQ("Method not found.", std::static_pointer_cast<const StringValue>(text)->GetValue());
   ASSERT_TRUE(withId->GetField("request_id", requestId, ignored));
   EXPECT_EQ("r1", std::static_pointer_cast<const StringValue>(requestId)->GetValue());
   // The one message passed in is kept on the error value, though the response writers leave it
   // out of the wire text.
   ASSERT_TRUE(withId->GetMessages());
   EXPECT_EQ(1u, withId->GetMessages()->size());

   auto withoutId = MakeProtocolError(ParseError, {}, nullptr);
   // With a null id pointer the request_id field is absent, and GetField reports false.
   EXPECT_FALSE(withoutId->GetField("request_id", requestId, ignored));
}

TEST(JsonMessages, CatalogTextsFilledWithTheArgument)
{
   // Arguments fill the catalog text in order. An unknown id gives "Unknown message.", and the
   // arguments are kept as given, as the check on the first case shows.
   const struct {
      BaseMessage message;
      const char *text;
   } cases[] = {
       {MakeJsonMessage("cadu.protocol.json.invalid.type", "X"), "Invalid type: X"},
       {MakeJsonMessage("cadu.protocol.json.invalid.base64", "Truncated Base64!"),
        "Invalid Base64: Truncated Base64!"},
       {MakeJsonMessage("cadu.protocol.json.incomplete.request"), "Incomplete request"},
       {MakeJsonMessage("cadu.protocol.json.request.invalid.params"), "Invalid parameters"},
       {MakeJsonMessage("cadu.protocol.json.rpc.error", "a", "b", "c"),
        "JsonRpc error: a, code: b, data: c"},
       {MakeJsonMessage("cadu.protocol.json.nope"), "Unknown message."},
   };
   for (const auto &c : cases) {
      EXPECT_EQ(c.text, c.message.defaultMessage);
   }
   EXPECT_EQ(std::list<std::string>{"X"}, cases[0].message.args);
}
