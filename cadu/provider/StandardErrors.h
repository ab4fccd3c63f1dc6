// The standard errors that the runtime raises on its own and that every
// operation may return besides the errors it declares.
#pragma once

#include <list>

#include "data/DataDefinition.h"

namespace Cadu
{
namespace Provider
{

inline constexpr const char *UnexpectedInputError = "com.korvel.cadu.std.errors.unexpected_input";
inline constexpr const char *OperationNotFoundError =
    "com.korvel.cadu.std.errors.operation_not_found";
inline constexpr const char *InternalServerError =
    "com.korvel.cadu.std.errors.internal_server_error";
inline constexpr const char *InvalidArgumentError = "com.korvel.cadu.std.errors.invalid_argument";

// A copy of `declared` followed by the four standard errors above, in that
// order, each an error definition with the name only. Declared definitions come
// first so that an operation's own definition of a standard name wins.
std::list<Data::DataDefinitionPtr>
AddStandardErrorDefinitions(const std::list<Data::DataDefinitionPtr> &declared);

} // namespace Provider
} // namespace Cadu
