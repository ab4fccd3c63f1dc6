// One call's activation: the execution context plus what the runtime chose for
// the call (request id, authentication outcome, localizer and locale
// settings). Every layer taking part in the call shares it until the result
// has been delivered.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/ExecutionContext.h"
#include "data/DataValue.h"
#include "l10n/Localizer.h"

namespace Cadu
{
namespace Core
{

class AsyncActivation
{
public:
   explicit AsyncActivation(std::shared_ptr<ExecutionContext> context = nullptr)
       : context(std::move(context))
   {
   }

   // The pair as stored; localizer must be set.
   L10n::LocalizationContext GetLocalizationContext() const;
   // The stored pair when the localizer is set and complete and the settings
   // are set, else the default localizer and settings, so that error messages
   // can always be localized.
   L10n::LocalizationContext GetLocalizationContextOrDefault() const;

   std::shared_ptr<ExecutionContext> context;
   std::shared_ptr<const Data::DataValue> authnResult; // set by the authentication filter
   std::map<std::string, std::string> properties;      // "request_id"
   std::shared_ptr<L10n::Localizer> localizer;         // replaced by the method signal
   std::shared_ptr<const L10n::LocaleSpec> localeSpec;
};

} // namespace Core
} // namespace Cadu
