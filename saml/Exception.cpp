// The one exception whose message is assembled rather than given.
#include "saml/Exception.h"

namespace Saml
{

namespace
{

std::string TypeName(const std::type_info &type)
{
   const char *name = type.name();
   // Some platforms mark the names of local types with a leading asterisk.
   if (*name == '*') {
      name++;
   }
   return name;
}

} // namespace

TypeMismatchException::TypeMismatchException(const std::type_info &expected,
                                             const std::type_info &found)
    : Exception("Type Mismatch: expected: " + TypeName(expected) + ", found: " + TypeName(found))
{
}

} // namespace Saml
