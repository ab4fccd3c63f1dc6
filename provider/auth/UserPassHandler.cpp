/*
 * UserPassAuthnData picks the user name and password entries only when "schemeId" names the
 * user/password scheme. Authenticate takes their effective values and checks them against the
 * handler's account database with LocalUser_CheckPasswordIn. It frees the returned record and
 * answers a "UserPassAuthentication" structure whose "userName" RequireUserAuthz later looks up.
 * The password copy is wiped as soon as its scope closes, before anything is logged or answered.
 */
#include "UserPassHandler.h"

#include <string.h>

#include <string>

#include "log/Printable.h"
#include "core/ExecutionContext.h"
#include "log/AppLog.h"

namespace PevoApi
{

namespace
{

const Cadu::Core::SecurityContextWrappedEntry *
Find(const std::map<std::string, Cadu::Core::SecurityContextWrappedEntry> &context, const char *key)
{
   auto entry = context.find(key);
   return entry == context.end() ? nullptr : &entry->second;
}

// Wipes the copy of a password once it has been checked.
struct ScrubbedString {
   explicit ScrubbedString(std::string text) : text(std::move(text)) {}
   // explicit_bzero is not removed as a dead store. For an empty text it writes zero bytes.
   ~ScrubbedString() { explicit_bzero(&text[0], text.size()); }
   std::string text;
};

} // namespace

UserPassAuthnData::UserPassAuthnData(
    const std::map<std::string, Cadu::Core::SecurityContextWrappedEntry> &securityContext)
{
   const Cadu::Core::SecurityContextWrappedEntry *scheme = Find(securityContext, "schemeId");
   // A missing or different scheme leaves valid false and both pointers null.
   if (!scheme || Cadu::Core::EffectiveValue(*scheme).text != Cadu::Core::UserPassScheme) {
      return;
   }
   userName = Find(securityContext, "userName");
   password = Find(securityContext, "password");
   valid = userName && password;
}

void UserPassHandler::Authenticate(const std::shared_ptr<Cadu::Core::AsyncActivation> &activation,
                                   const Continuation &done)
{
   // Activations without a context are checked against this empty map, which never validates.
   static const std::map<std::string, Cadu::Core::SecurityContextWrappedEntry> none;
   UserPassAuthnData data(activation->context ? activation->context->securityContext : none);
   if (!data.valid) {
      done(nullptr);
      return;
   }
   const std::string user = Cadu::Core::EffectiveValue(*data.userName).text;
   LocalUser *account = nullptr;
   {
      ScrubbedString password(Cadu::Core::EffectiveValue(*data.password).text);
      // The check reads C strings: a NUL inside would have it check a shorter text.
      if (user.find('\0') == std::string::npos && password.text.find('\0') == std::string::npos) {
         account = LocalUser_CheckPasswordIn(accounts, user.c_str(), password.text.c_str());
      }
   }
   if (!account) {
      logMessage(4, "error", "Authentication failed for user %s",
                 Cadu::Log::Printable(user).c_str());
      done(nullptr);
      return;
   }
   // The record only signals success and is released at once. The answered name is the caller's
   // text, not the record's pw_name.
   LocalUser_Free(account);
   logMessage(2, "info", "Authentication passed for user %s", Cadu::Log::Printable(user).c_str());
   auto result = Cadu::Data::StructValue::Create("UserPassAuthentication");
   result->SetField("userName", Cadu::Data::StringValue::Create(user));
   done(result);
}

} // namespace PevoApi
