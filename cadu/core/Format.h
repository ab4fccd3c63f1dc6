// The message formatter: fills numbered placeholders ("{1}", "{2:05}", "{}")
// in a template with typed arguments. Every argument is written by the writer
// of its kind; numbers go through a printf conversion built from the spec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/optional.hpp>
#include <boost/system/error_code.hpp>

namespace Cadu
{

// One formatter argument: the address of the caller's value and the writer of
// its kind. The value is borrowed for the length of one formatting call.
struct FormatArg {
   using Writer = void (*)(std::ostream &out, std::string_view spec, const void *value);
   const void *value;
   Writer writer;
};

// Walks a template as both formatters read it: literal runs go to `text` (a
// doubled brace as one brace), and each placeholder's body to `placeholder`,
// which returns false to end the walk. The body of a lone "}" or of an
// unclosed "{" is the rest of the template.
template <class Text, class Placeholder>
void ScanTemplate(std::string_view templ, Text text, Placeholder placeholder)
{
   size_t position = 0;
   while (position < templ.size()) {
      char current = templ[position];
      if (current != '{' && current != '}') {
         size_t next = templ.find_first_of("{}", position);
         if (next == std::string_view::npos) {
            next = templ.size();
         }
         text(templ.substr(position, next - position));
         position = next;
         continue;
      }
      if (position + 1 < templ.size() && templ[position + 1] == current) {
         text(templ.substr(position, 1));
         position += 2;
         continue;
      }
      std::string_view body;
      size_t close = current == '{' ? templ.find('}', position) : std::string_view::npos;
      if (close == std::string_view::npos) {
         body = templ.substr(position + 1);
         position = templ.size();
      } else {
         body = templ.substr(position + 1, close - position - 1);
         position = close + 1;
      }
      if (!placeholder(body)) {
         return;
      }
   }
}

// Writes the template to the stream. A placeholder naming a missing argument
// sets Format error 3 and stops; what was written so far stays written.
// The error code is never cleared here.
void FormatImpl(std::ostream &out, std::string_view templ, const FormatArg *args, size_t count,
                std::error_code &error);

// The same into a fresh string, returned whether or not an error was set.
std::string FormatImpl(std::string_view templ, const FormatArg *args, size_t count,
                       std::error_code &error);

// For templates whose arguments are all strings held in a vector.
std::string FormatImplContainer(std::string_view templ, const std::vector<std::string> &args,
                                std::error_code &error);

// strtoull over at most the first 20 characters of the view; *consumed, when
// asked for, is the number of characters read.
uint64_t ParseUnsignedDecimal(std::string_view text, size_t *consumed = nullptr);

// [begin, end) of the view, clipped to its length; an end below begin means
// the rest of the view.
std::string_view SliceStringView(std::string_view view, size_t begin, size_t end);

// Number writers: "%" + spec + the type's conversion ("d", "lu", "lld", "lf"),
// or "%" + spec when the spec ends in a conversion letter. A spec that would
// not make one well-formed conversion of the argument's own type is ignored
// and the value written with the default conversion, so that a template can
// never make printf read an argument of the wrong type.
void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, int value);
void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, unsigned long value);
void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, long long value);
void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, double value);
void FormatWithPrintfSpec(std::ostream &out, std::string_view spec, bool value);

// Writers of the non-numeric kinds.
void WriteStringArg(std::ostream &out, std::string_view spec, std::string_view value);
void WriteOptionalStringArg(std::ostream &out, const std::string *value);
void WriteErrorCodeArg(std::ostream &out, const char *categoryName, int value);

// The writer of each argument kind. Only the kinds below may be formatted; any
// other type fails to compile rather than being converted into a temporary.
template <typename T> struct FormatArgWriter;

template <> struct FormatArgWriter<std::string> {
   static void Write(std::ostream &out, std::string_view spec, const void *value)
   {
      WriteStringArg(out, spec, *static_cast<const std::string *>(value));
   }
};
template <> struct FormatArgWriter<std::string_view> {
   static void Write(std::ostream &out, std::string_view spec, const void *value)
   {
      WriteStringArg(out, spec, *static_cast<const std::string_view *>(value));
   }
};
template <> struct FormatArgWriter<const char *> {
   static void Write(std::ostream &out, std::string_view spec, const void *value)
   {
      const char *text = *static_cast<const char *const *>(value);
      WriteStringArg(out, spec, text ? std::string_view(text) : std::string_view());
   }
};
template <> struct FormatArgWriter<char *> : FormatArgWriter<const char *> {
};
template <size_t N> struct FormatArgWriter<char[N]> {
   static void Write(std::ostream &out, std::string_view spec, const void *value)
   {
      WriteStringArg(out, spec, std::string_view(static_cast<const char *>(value)));
   }
};

// Numbers: each native width goes through the writer of its own width.
template <typename T, typename As> struct NumberArgWriter {
   static void Write(std::ostream &out, std::string_view spec, const void *value)
   {
      FormatWithPrintfSpec(out, spec, static_cast<As>(*static_cast<const T *>(value)));
   }
};
template <> struct FormatArgWriter<int> : NumberArgWriter<int, int> {
};
template <> struct FormatArgWriter<unsigned int> : NumberArgWriter<unsigned int, unsigned long> {
};
template <> struct FormatArgWriter<long> : NumberArgWriter<long, long long> {
};
template <> struct FormatArgWriter<long long> : NumberArgWriter<long long, long long> {
};
template <> struct FormatArgWriter<unsigned long> : NumberArgWriter<unsigned long, unsigned long> {
};
template <>
struct FormatArgWriter<unsigned long long> : NumberArgWriter<unsigned long long, unsigned long> {
};
template <> struct FormatArgWriter<double> : NumberArgWriter<double, double> {
};
template <> struct FormatArgWriter<bool> : NumberArgWriter<bool, bool> {
};

template <> struct FormatArgWriter<boost::optional<std::string>> {
   static void Write(std::ostream &out, std::string_view, const void *value)
   {
      const auto &optional = *static_cast<const boost::optional<std::string> *>(value);
      WriteOptionalStringArg(out, optional ? &*optional : nullptr);
   }
};
template <> struct FormatArgWriter<std::optional<std::string>> {
   static void Write(std::ostream &out, std::string_view, const void *value)
   {
      const auto &optional = *static_cast<const std::optional<std::string> *>(value);
      WriteOptionalStringArg(out, optional ? &*optional : nullptr);
   }
};
template <> struct FormatArgWriter<std::error_code> {
   static void Write(std::ostream &out, std::string_view, const void *value)
   {
      const auto &code = *static_cast<const std::error_code *>(value);
      WriteErrorCodeArg(out, code.category().name(), code.value());
   }
};
template <> struct FormatArgWriter<boost::system::error_code> {
   static void Write(std::ostream &out, std::string_view, const void *value)
   {
      const auto &code = *static_cast<const boost::system::error_code *>(value);
      WriteErrorCodeArg(out, code.category().name(), code.value());
   }
};

// The argument must outlive the formatting call: the front ends below only
// pass references to their own parameters.
template <typename T> FormatArg MakeFormatArg(const T &value)
{
   return FormatArg{static_cast<const void *>(&value), &FormatArgWriter<T>::Write};
}

// Typed front ends: format with a local error code, which is dropped; a
// placeholder past the arguments therefore just cuts the text there.
template <typename... Args> std::string Format(std::string_view templ, const Args &...args)
{
   std::error_code error;
   if constexpr (sizeof...(Args) == 0) {
      return FormatImpl(templ, nullptr, 0, error);
   } else {
      const FormatArg argv[] = {MakeFormatArg(args)...};
      return FormatImpl(templ, argv, sizeof...(Args), error);
   }
}

} // namespace Cadu
