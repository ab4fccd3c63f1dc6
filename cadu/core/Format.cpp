// The placeholder grammar, the argument writers and the printf conversions
// built from placeholder specs.
#include "core/Format.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/ErrorCategories.h"

namespace Cadu
{

namespace
{

// A printf format is built in a buffer of this size, as the catalogs' specs
// were written for; longer specs cannot form a conversion.
constexpr size_t formatBufferSize = 16;

// Flags, width and precision: nothing that consumes an argument ("*") or
// starts a second conversion ("%").
bool IsPlainSpecText(std::string_view text)
{
   return text.find_first_not_of("-+ #0123456789.") == std::string_view::npos;
}

bool IsLetter(char c)
{
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Builds "%" + spec + length + conversion into fmt. A spec ending in a letter
// names the conversion itself; any length letters before it are replaced by
// the argument's own length so that the conversion matches what is passed.
// Returns false when the spec cannot make a conversion for this type.
bool BuildConversion(std::string_view spec, const char *length, const char *defaultConversion,
                     const char *allowedConversions, char (&fmt)[formatBufferSize])
{
   std::string_view body = spec;
   std::string conversion = defaultConversion;
   if (!spec.empty() && IsLetter(spec.back())) {
      char letter = spec.back();
      if (std::strchr(allowedConversions, letter) == nullptr) {
         return false;
      }
      body.remove_suffix(1);
      while (!body.empty() && std::strchr("hlLqjzt", body.back()) != nullptr) {
         body.remove_suffix(1);
      }
      conversion = std::string(length) + letter;
   }
   if (!IsPlainSpecText(body)) {
      return false;
   }
   int written = std::snprintf(fmt, sizeof fmt, "%%%.*s%s", static_cast<int>(body.size()),
                               body.data(), conversion.c_str());
   return written >= 0 && static_cast<size_t>(written) < sizeof fmt;
}

// Measures first, then formats into a buffer of exactly that size: the output
// is never cut, however wide the spec asks it to be.
template <typename T> void WritePrintf(std::ostream &out, const char *fmt, T value)
{
   int needed = std::snprintf(nullptr, 0, fmt, value);
   if (needed <= 0) {
      return;
   }
   std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(needed) + 1]);
   std::snprintf(buffer.get(), static_cast<size_t>(needed) + 1, fmt, value);
   out.write(buffer.get(), needed);
}

template <typename T>
void WriteNumber(std::ostream &out, std::string_view spec, T value, const char *length,
                 const char *defaultConversion, const char *allowedConversions)
{
   char fmt[formatBufferSize];
   if (!BuildConversion(spec, length, defaultConversion, allowedConversions, fmt)) {
      std::snprintf(fmt, sizeof fmt, "%%%s", defaultConversion);
   }
   WritePrintf(out, fmt, value);
}

constexpr const char *integerConversions = "diouxX";
constexpr const char *doubleConversions = "fFeEgGaA";

} // namespace

void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, int value)
{
   WriteNumber(out, spec, value, "", "d", integerConversions);
}

void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, unsigned long value)
{
   WriteNumber(out, spec, value, "l", "lu", integerConversions);
}

void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, long long value)
{
   WriteNumber(out, spec, value, "ll", "lld", integerConversions);
}

void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, double value)
{
   WriteNumber(out, spec, value, "l", "lf", doubleConversions);
}

void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, bool value)
{
   // Widened to unsigned int and written as the 32-bit integer: 1 or 0.
   FormatWithPrintfSpec(out, spec, static_cast<int>(static_cast<unsigned int>(value)));
}

void WriteStringArg(std::ostream &out, std::string_view spec, std::string_view value)
{
   char fmt[formatBufferSize];
   if (spec.empty() || spec == "s" || !IsPlainSpecText(spec) ||
       spec.size() + 2 >= formatBufferSize) {
      out.write(value.data(), static_cast<std::streamsize>(value.size()));
      return;
   }
   std::snprintf(fmt, sizeof fmt, "%%%.*ss", static_cast<int>(spec.size()), spec.data());
   // printf needs a terminated string; the value may be a view into a longer text.
   std::string terminated(value);
   WritePrintf(out, fmt, terminated.c_str());
}

void WriteOptionalStringArg(std::ostream &out, const std::string *value)
{
   if (value != nullptr) {
      out << *value;
   } else {
      out << "optinal<T> is unset";
   }
}

void WriteErrorCodeArg(std::ostream &out, const char *categoryName, int value)
{
   out << categoryName << ':' << value;
}

uint64_t ParseUnsignedDecimal(std::string_view text, size_t *consumed)
{
   char buffer[21] = {};
   size_t length = text.size() < 20 ? text.size() : 20;
   std::memcpy(buffer, text.data(), length);
   char *end = buffer;
   uint64_t value = std::strtoull(buffer, &end, 10);
   if (consumed != nullptr) {
      *consumed = static_cast<size_t>(end - buffer);
   }
   return value;
}

std::string_view SliceStringView(std::string_view view, size_t begin, size_t end)
{
   if (begin >= view.size()) {
      return std::string_view();
   }
   if (end < begin || end > view.size()) {
      end = view.size();
   }
   return view.substr(begin, end - begin);
}

void FormatImpl(std::ostream &out, std::string_view templ, const FormatArg *args, size_t count,
                std::error_code &error)
{
   size_t automaticIndex = 0;
   ScanTemplate(
       templ,
       [&out](std::string_view text) {
          out.write(text.data(), static_cast<std::streamsize>(text.size()));
       },
       [&](std::string_view body) {
          std::string_view indexText = body;
          std::string_view spec;
          size_t colon = body.find(':');
          if (colon != std::string_view::npos) {
             indexText = body.substr(0, colon);
             spec = body.substr(colon + 1);
          }
          uint64_t number = ParseUnsignedDecimal(indexText);
          uint64_t index = number == 0 ? automaticIndex : number - 1;
          if (index >= count) {
             error = std::error_code(MoreSpecifiersThanExpected, GetFormatCategory());
             return false;
          }
          args[index].writer(out, spec, args[index].value);
          ++automaticIndex;
          return true;
       });
}

std::string FormatImpl(std::string_view templ, const FormatArg *args, size_t count,
                       std::error_code &error)
{
   std::ostringstream out;
   FormatImpl(out, templ, args, count, error);
   return out.str();
}

std::string FormatImplContainer(std::string_view templ, const std::vector<std::string> &args,
                                std::error_code &error)
{
   constexpr size_t onStack = 32;
   std::array<FormatArg, onStack> stackArgs;
   std::unique_ptr<FormatArg[]> heapArgs;
   FormatArg *argv = stackArgs.data();
   if (args.size() > onStack) {
      heapArgs.reset(new FormatArg[args.size()]);
      argv = heapArgs.get();
   }
   for (size_t i = 0; i < args.size(); ++i) {
      argv[i] = MakeFormatArg(args[i]);
   }
   return FormatImpl(templ, argv, args.size(), error);
}

} // namespace Cadu
