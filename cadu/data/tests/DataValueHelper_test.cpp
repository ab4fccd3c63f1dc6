// Values into native scalars, strict and loose, and native scalars into values.
#include "data/DataValueHelper.h"
#include "data/NativeToValueAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace Cadu;
using namespace Cadu::Data;
using namespace Cadu::Data::DataValueHelper;

namespace
{

// Every kind of value, named as the converters name it in their messages.
struct NamedValue {
   // Name the converters print for this kind in their bad-cast messages, for example
   // "SecretString" or "OPTIONAL". It is also the key the accepted sets are checked against.
   const char *kindName;
   DataValuePtr value;
};

// Builds eleven fresh values, one per kind. The string payload "5" parses as a number, so a loose
// conversion to Long or Double from it succeeds. The blob's single '5' byte shows that loose mode
// still rejects blobs even when their bytes look numeric.
std::vector<NamedValue> AllKinds()
{
   return {
       {"Void", VoidValue::Create()},
       {"Long", IntegerValue::Create(5)},
       {"Double", DoubleValue::Create(2.5)},
       {"Boolean", BooleanValue::Create(true)},
       {"Blob", BlobValue::Create({'5'})},
       {"String", StringValue::Create("5")},
       {"SecretString", SecretValue::Create("5")},
       {"ERROR", ErrorValue::Create("e")},
       {"OPTIONAL", OptionalValue::CreateWithValue(IntegerValue::Create(5))},
       {"LIST", ListValue::Create()},
       {"STRUCTURE", StructValue::Create("s")},
   };
}

// Converts every kind with one instance: the accepted kinds succeed, every
// other fails with one bad-cast message and leaves the target alone.
template <typename Mode, typename T>
void ExpectOnlyAccepts(const std::set<std::string> &accepted, const char *nativeName, T sentinel)
{
   // Each kind gets its own sentinel-filled target and its own empty message list, so a failure on
   // one kind cannot hide or add to the checks on the next.
   for (const NamedValue &named : AllKinds()) {
      T target = sentinel;
      MessageList messages;
      bool ok = ToNative<Mode>(named.value, target, messages);
      if (accepted.count(named.kindName) != 0) {
         EXPECT_TRUE(ok) << nativeName << " from " << named.kindName;
         EXPECT_TRUE(messages.empty());
         continue;
      }
      EXPECT_FALSE(ok) << nativeName << " from " << named.kindName;
      // The sentinel must survive a rejection, which proves a failed conversion writes nothing
      // into the target.
      EXPECT_TRUE(target == sentinel) << nativeName << " from " << named.kindName;
      ASSERT_EQ(1u, messages.size());
      // A rejection always carries the two-argument id, with the source kind name first and the
      // native name second. An example is "Bad cast: Blob -> Long" with args {"Blob", "Long"}.
      EXPECT_EQ(BaseMessage("cadu.data.bad.cast2",
                            std::string("Bad cast: ") + named.kindName + " -> " + nativeName,
                            {named.kindName, nativeName}),
                messages.front());
   }
}

// Loose mode widens only Long and Double to also take String. Loose std::string still rejects
// SecretString, and bool is checked in Strict mode only.
TEST(ValueToNativeTest, EachInstanceAcceptsOnlyItsKinds)
{
   ExpectOnlyAccepts<Strict, long long>({"Long"}, "Long", -1);
   ExpectOnlyAccepts<Loose, long long>({"Long", "String"}, "Long", -1);
   ExpectOnlyAccepts<Strict, double>({"Double"}, "Double", -1.0);
   ExpectOnlyAccepts<Loose, double>({"Double", "String"}, "Double", -1.0);
   ExpectOnlyAccepts<Strict, bool>({"Boolean"}, "Boolean", false);
   ExpectOnlyAccepts<Strict, std::string>({"String"}, "String", std::string("sentinel"));
   ExpectOnlyAccepts<Loose, std::string>({"String"}, "String", std::string("sentinel"));
}

TEST(ValueToNativeTest, AcceptedKindsStoreThePayload)
{
   MessageList messages;
   long long integer = 0;
   EXPECT_TRUE(ToNative<Strict>(IntegerValue::Create(5), integer, messages));
   EXPECT_EQ(5, integer);
   double real = 0;
   EXPECT_TRUE(ToNative<Strict>(DoubleValue::Create(-2.25), real, messages));
   EXPECT_EQ(-2.25, real);
   bool flag = false;
   EXPECT_TRUE(ToNative<Strict>(BooleanValue::Create(true), flag, messages));
   EXPECT_TRUE(flag);
   std::string text;
   // The length-3 constructor keeps the embedded '\0'. Equality then shows that the full payload
   // length is copied, not just the part up to the NUL.
   EXPECT_TRUE(ToNative<Loose>(StringValue::Create(std::string("a\0b", 3)), text, messages));
   EXPECT_EQ(std::string("a\0b", 3), text);
   EXPECT_TRUE(messages.empty());
}

// Loose Long takes a whole decimal text with an optional sign and nothing else. Surrounding
// spaces, a fraction, hex, an exponent, an empty or sign-only text, and anything outside the long
// long range all fail.
TEST(ValueToNativeTest, LooseLongParsesTheWholeText)
{
   struct {
      const char *text;
      bool ok;
      long long value;
   } cases[] = {
       {"5", true, 5},
       {"-5", true, -5},
       {"+5", true, 5},
       {"0", true, 0},
       {"9223372036854775807", true, std::numeric_limits<long long>::max()},
       {"-9223372036854775808", true, std::numeric_limits<long long>::min()},
       {" 5", false, 0},
       {"5 ", false, 0},
       {"5.0", false, 0},
       {"", false, 0},
       {"99999999999999999999", false, 0},
       {"9223372036854775808", false, 0},
       {"0x10", false, 0},
       {"1e3", false, 0},
       {"-", false, 0},
   };
   for (const auto &c : cases) {
      // 77 is not any expected result, so a failed parse that wrote a partial value would be
      // caught.
      long long target = 77;
      MessageList messages;
      EXPECT_EQ(c.ok, ToNative<Loose>(StringValue::Create(c.text), target, messages)) << c.text;
      EXPECT_EQ(c.ok ? c.value : 77, target) << c.text;
      EXPECT_EQ(c.ok ? 0u : 1u, messages.size()) << c.text;
      if (!c.ok && !messages.empty()) {
         // Parse failures report the same two args, String then Long, as a kind mismatch does.
         EXPECT_EQ((std::list<std::string>{"String", "Long"}), messages.front().args);
      }
   }
}

// Loose Double accepts exponents, a leading sign or dot, and case-insensitive nan (also
// "nan(123)"), inf and "Infinity". It rejects an incomplete exponent, a leading space, trailing
// characters and the truncated "infinit".
TEST(ValueToNativeTest, LooseDoubleParsesTheWholeText)
{
   const double inf = std::numeric_limits<double>::infinity();
   struct {
      const char *text;
      bool ok;
      double value; // NaN means "expect a NaN"
   } cases[] = {
       {"1e3", true, 1000}, {"-2.5", true, -2.5},    {"+.5", true, 0.5},
       {"42", true, 42},    {"NaN", true, NAN},      {"nAn", true, NAN},
       {"-nan", true, NAN}, {"nan(123)", true, NAN}, {"-INF", true, -inf},
       {"inf", true, inf},  {"Infinity", true, inf}, {"1e", false, 0},
       {"1e+", false, 0},   {"1-", false, 0},        {"", false, 0},
       {" 1", false, 0},    {"1.5x", false, 0},      {"infinit", false, 0},
   };
   for (const auto &c : cases) {
      double target = 77;
      MessageList messages;
      EXPECT_EQ(c.ok, ToNative<Loose>(StringValue::Create(c.text), target, messages)) << c.text;
      if (!c.ok) {
         EXPECT_EQ(77, target) << c.text;
         ASSERT_EQ(1u, messages.size()) << c.text;
         EXPECT_EQ("Bad cast: String -> Double", messages.front().defaultMessage);
      } else if (std::isnan(c.value)) {
         EXPECT_TRUE(std::isnan(target)) << c.text;
      } else {
         EXPECT_EQ(c.value, target) << c.text;
      }
   }
}

// Strict and loose modes both parse DateTime from a string the same way. A text that fails to
// parse gets the three-argument id, which carries the offending text.
TEST(ValueToNativeTest, DateTimeIsParsedInBothModes)
{
   for (bool loose : {false, true}) {
      DateTime target;
      MessageList messages;
      auto value = StringValue::Create("1970-01-01T00:00:01.000Z");
      bool ok = loose ? ToNative<Loose>(value, target, messages)
                      : ToNative<Strict>(value, target, messages);
      EXPECT_TRUE(ok);
      // One second after the epoch gives GetSeconds() == 1, and GetText() reproduces the input
      // text exactly.
      EXPECT_EQ(1, target.GetSeconds());
      EXPECT_EQ("1970-01-01T00:00:01.000Z", target.GetText());

      // The target is first given a real parsed value, so the check that follows can show a failed
      // parse leaves it unchanged.
      DateTime untouched;
      DateTime::Parse("2001-02-03T04:05:06.000Z", untouched);
      DateTime before = untouched;
      auto bad = StringValue::Create("yesterday");
      ok = loose ? ToNative<Loose>(bad, untouched, messages)
                 : ToNative<Strict>(bad, untouched, messages);
      EXPECT_FALSE(ok);
      EXPECT_EQ(before, untouched);
      ASSERT_EQ(1u, messages.size());
      EXPECT_EQ(BaseMessage("cadu.data.bad.cast3", "Bad cast: String -> DateTime : yesterday",
                            {"String", "DateTime", "yesterday"}),
                messages.front());

      // A new list is used so its single entry is the wrong-kind message. That message has the
      // two-argument form with no text, unlike the parse failure above.
      MessageList wrongKind;
      EXPECT_FALSE(loose ? ToNative<Loose>(IntegerValue::Create(0), untouched, wrongKind)
                         : ToNative<Strict>(IntegerValue::Create(0), untouched, wrongKind));
      ASSERT_EQ(1u, wrongKind.size());
      EXPECT_EQ("Bad cast: Long -> DateTime", wrongKind.front().defaultMessage);
   }
   // The epoch itself maps to 0 seconds.
   DateTime epoch;
   MessageList messages;
   EXPECT_TRUE(ToNative<Strict>(StringValue::Create("1970-01-01T00:00:00.000Z"), epoch, messages));
   EXPECT_EQ(0, epoch.GetSeconds());
}

// A null pointer is reported as the kind "<unset>" in a normal bad-cast message, and the target
// keeps its 3.
TEST(ValueToNativeTest, NullValueIsABadCastNotACrash)
{
   long long target = 3;
   MessageList messages;
   EXPECT_FALSE(ToNative<Strict>(nullptr, target, messages));
   EXPECT_EQ(3, target);
   ASSERT_EQ(1u, messages.size());
   EXPECT_EQ("Bad cast: <unset> -> Long", messages.front().defaultMessage);
}

// Messages pile up across the calls: the secret, integer and null failures add one each, three in
// total. The target keeps "text" from the first, successful call.
TEST(ValueToNativeTest, ToNativeStringChoosesTheModeByKind)
{
   std::string target = "kept";
   MessageList messages;
   EXPECT_TRUE(ToNativeString(StringValue::Create("text"), target, messages));
   EXPECT_EQ("text", target);
   EXPECT_FALSE(ToNativeString(SecretValue::Create("pw"), target, messages));
   EXPECT_FALSE(ToNativeString(IntegerValue::Create(1), target, messages));
   EXPECT_FALSE(ToNativeString(nullptr, target, messages));
   EXPECT_EQ("text", target);
   ASSERT_EQ(3u, messages.size());
   EXPECT_EQ("Bad cast: SecretString -> String", messages.front().defaultMessage);
}

// Each adapter returns a non-null value of its kind. Doubles print with six decimals, false prints
// "0", void prints "NULL", and a secret prints masked.
TEST(NativeToValueTest, ScalarsBecomeValuesOfTheirKind)
{
   struct {
      DataValuePtr value;
      DataType type;
      std::string text;
   } cases[] = {
       {NativeToValueAdapter::ToIntegerValue(-3), LONG, "-3"},
       {NativeToValueAdapter::ToDoubleValue(0.5), DOUBLE, "0.500000"},
       {NativeToValueAdapter::ToBooleanValue(false), BOOLEAN, "0"},
       {NativeToValueAdapter::ToBlobValue({'o', 'k'}), BINARY, "ok"},
       {NativeToValueAdapter::ToStringValue("s"), STRING, "s"},
       {NativeToValueAdapter::ToSecretValue("pw"), SECRET, "<secret>"},
       {NativeToValueAdapter::ToVoidValue(), VOID, "NULL"},
   };
   for (const auto &c : cases) {
      ASSERT_NE(nullptr, c.value);
      EXPECT_EQ(c.type, c.value->GetType());
      EXPECT_EQ(c.text, c.value->ToString());
   }
   // Only ToString masks a secret. GetValue still returns the stored "pw".
   auto value = NativeToValueAdapter::ToSecretValue("pw");
   EXPECT_EQ("pw", std::static_pointer_cast<const SecretValue>(value)->GetValue());
}

} // namespace
