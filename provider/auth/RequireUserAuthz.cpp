/*
 * Decides for each call whether it may reach the next provider. Invoke first matches the method's
 * interface name exactly, then requires an authentication result, then branches on that result's
 * structure name: a user/password result passes when its "userName" resolves through lookupUser to
 * user id 0, and a SAML result passes when its "isAdministrator" field is true. Admitted calls are
 * forwarded at once with the same arguments. Refusals are wrapped in GenerateUnauthenticated or
 * GenerateUnauthorized and posted to the executor, which later delivers them as terminating errors
 * through Refuse.
 */
#include "RequireUserAuthz.h"

#include "log/Printable.h"
#include "data/DataValueHelper.h"
#include "log/AppLog.h"
#include "std/Errors.h"

namespace PevoApi
{

namespace
{

namespace StdErrors = Com::Korvel::Cadu::Std::Errors;

// Delivers the error as the call's final result: final progress and a null follow-up, so the
// caller gets no output and nothing more after it.
void Refuse(Cadu::Core::AsyncApiResultFn &resultFn,
            const std::shared_ptr<const Cadu::Data::ErrorValue> &error)
{
   Cadu::InvokeTerminatingResultCb(resultFn, Cadu::Core::MethodResult::MakeError(error),
                                   Cadu::FinalProgress, nullptr);
}

} // namespace

void GenerateUnauthenticated::operator()()
{
   // The empty initializer gives the error an empty message list.
   Refuse(resultFn, StdErrors::Unauthenticated::MakeErrorValue({}));
}

void GenerateUnauthorized::operator()()
{
   Refuse(resultFn, StdErrors::Unauthorized::MakeErrorValue({}));
}

RequireUserAuthz::RequireUserAuthz(CreateKey, Executor executor, std::string protectedInterface,
                                   std::shared_ptr<Cadu::Core::AsyncApiProvider> next,
                                   UserLookup lookupUser)
    : executor(std::move(executor)), protectedInterface(std::move(protectedInterface)),
      next(std::move(next)), lookupUser(lookupUser)
{
}

// CreateKey is private, so Create is the only way to build a filter, and each one is owned by a
// shared_ptr.
std::shared_ptr<RequireUserAuthz>
RequireUserAuthz::Create(Executor executor, std::string protectedInterface,
                         std::shared_ptr<Cadu::Core::AsyncApiProvider> next, UserLookup lookupUser)
{
   return std::make_shared<RequireUserAuthz>(CreateKey(), std::move(executor),
                                             std::move(protectedInterface), std::move(next),
                                             lookupUser);
}

void RequireUserAuthz::Invoke(
    const std::shared_ptr<const Cadu::Core::MethodIdentifier> &methodIdentifier,
    const Cadu::Data::DataValuePtr &input,
    const std::shared_ptr<Cadu::Core::AsyncActivation> &activation,
    const Cadu::Core::AsyncApiResultFn &resultFn)
{
   // Every call is logged, protected or not. Printable escapes the name, so a crafted method name
   // cannot split the log line.
   logMessage(0, "debug", "Authz::Invoke method : %s",
              Cadu::Log::Printable(methodIdentifier->GetFullName()).c_str());
   // Unprotected interfaces skip every check, so even a call with no authentication result reaches
   // next.
   if (!IsProtectedInterface(*methodIdentifier)) {
      next->Invoke(methodIdentifier, input, activation, resultFn);
      return;
   }
   // A null result means no handler authenticated the caller. The refusal is posted instead of
   // delivered here, so resultFn never runs inside Invoke.
   if (!activation->authnResult) {
      executor(GenerateUnauthenticated{resultFn});
      return;
   }
   // Starting at false makes any other structure name, or a result that is not a structure, end as
   // Unauthorized rather than Unauthenticated. For example, "OAuthAuthentication" is refused.
   bool authorized = false;
   if (auto authData = Cadu::Data::CastToStructValue(activation->authnResult)) {
      if (authData->GetName() == "UserPassAuthentication") {
         authorized = IsRootUser(*authData);
      } else if (authData->GetName() == "SamlHokTokenAuthentication") {
         authorized = IsAdministrator(*authData);
      }
   }
   if (authorized) {
      next->Invoke(methodIdentifier, input, activation, resultFn);
   } else {
      executor(GenerateUnauthorized{resultFn});
   }
}

bool RequireUserAuthz::IsProtectedInterface(const Cadu::Core::MethodIdentifier &method) const
{
   // The comparison is exact, so a longer name or a prefix of the protected name is not protected.
   // A method with no interface is treated as unprotected.
   return method.interface && method.interface->name == protectedInterface;
}

void RequireUserAuthz::ReadAuthDataString(const Cadu::Data::StructValue &authData,
                                          const std::string &key, std::string &value)
{
   Cadu::Data::DataValuePtr field;
   Cadu::Data::MessageList messages;
   // On a missing field or a failed conversion, value keeps whatever the caller passed in.
   // IsRootUser passes an empty string, so such a failure leaves "".
   if (!authData.GetField(key, field, messages)) {
      logMessage(3, "warn", "Field not found for key %s", key.c_str());
      return;
   }
   std::string text;
   // The Strict conversion refuses a value of another kind. For example, the integer 0 is not read
   // as a string.
   if (!Cadu::Data::DataValueHelper::ToNative<Cadu::Data::DataValueHelper::Strict>(field, text,
                                                                                   messages)) {
      logMessage(3, "warn", "Cannot retrieve value from authData for key %s", key.c_str());
      return;
   }
   value = text;
}

bool RequireUserAuthz::ReadAuthDataBool(const Cadu::Data::StructValue &authData,
                                        const std::string &key)
{
   Cadu::Data::DataValuePtr field;
   Cadu::Data::MessageList messages;
   if (!authData.GetField(key, field, messages)) {
      logMessage(3, "warn", "Field not found for key %s", key.c_str());
      return false;
   }
   bool flag = false;
   // Strict refuses a non-boolean such as the string "true". Every failure answers false, so an
   // absent or malformed flag means not an administrator.
   if (!Cadu::Data::DataValueHelper::ToNative<Cadu::Data::DataValueHelper::Strict>(field, flag,
                                                                                   messages)) {
      logMessage(3, "warn", "Cannot retrieve value from authData for key %s", key.c_str());
      return false;
   }
   return flag;
}

bool RequireUserAuthz::IsRootUser(const Cadu::Data::StructValue &authData) const
{
   std::string userName;
   // A failed read leaves userName empty, and the empty name is still looked up, which normally
   // finds no account.
   ReadAuthDataString(authData, "userName", userName);
   // getpwnam reads a C string: a NUL inside would have it look up a shorter name.
   if (userName.find('\0') == std::string::npos) {
      const struct passwd *account = lookupUser(userName.c_str());
      // Root is recognised by user id 0, not by name, so any account with id 0 passes. An unknown
      // name returns null and is refused.
      if (account && account->pw_uid == 0) {
         return true;
      }
   }
   // Every refusal from this method is logged here, including names with a NUL and failed reads,
   // with the name escaped.
   logMessage(4, "error", "User %s is not a root user", Cadu::Log::Printable(userName).c_str());
   return false;
}

bool RequireUserAuthz::IsAdministrator(const Cadu::Data::StructValue &authData)
{
   return ReadAuthDataBool(authData, "isAdministrator");
}

} // namespace PevoApi
