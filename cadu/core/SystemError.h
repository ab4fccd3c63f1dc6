// Operating-system and transport error codes as API error values.
#pragma once

#include <memory>
#include <string>

#include <boost/system/error_code.hpp>

#include "data/DataValue.h"

namespace Cadu
{

// Null for a cleared code; otherwise an error "system_error" carrying one
// message: the id's catalog template filled with the code's text.
std::shared_ptr<const Data::ErrorValue> MakeSystemError(const boost::system::error_code &code,
                                                        const std::string &messageId);

} // namespace Cadu
