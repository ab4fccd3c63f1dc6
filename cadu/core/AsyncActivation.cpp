/*
 * Gives a call's localization context: the stored localizer and locale settings when both are
 * usable, otherwise the runtime default.
 */
#include "core/AsyncActivation.h"

namespace Cadu
{
namespace Core
{

L10n::LocalizationContext AsyncActivation::GetLocalizationContext() const
{
   return L10n::LocalizationContext{localizer, localeSpec};
}

L10n::LocalizationContext AsyncActivation::GetLocalizationContextOrDefault() const
{
   if (localizer && !localizer->IsIncomplete() && localeSpec) {
      return GetLocalizationContext();
   }
   return L10n::GetDefaultLocalizationContext();
}

} // namespace Core
} // namespace Cadu
