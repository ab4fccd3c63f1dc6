// The authorization filter of the provider chain: operations of one protected
// interface reach the next provider only for root (by user name and
// password) or an administrator (by SAML token); every other interface passes
// unchecked. Refusals are answered later on the event loop, never inside
// Invoke, so the caller's stack has unwound before its result function runs.
#pragma once

#include <pwd.h>

#include <functional>
#include <memory>
#include <string>

#include "provider/AsyncApiProvider.h"

namespace PevoApi
{

// Answer one refused call with the standard error of their name and an
// empty message list, as the call's final result.
struct GenerateUnauthenticated {
   void operator()();

   Cadu::Core::AsyncApiResultFn resultFn;
};

struct GenerateUnauthorized {
   void operator()();

   Cadu::Core::AsyncApiResultFn resultFn;
};

class RequireUserAuthz : public Cadu::Core::AsyncApiProvider
{
   struct CreateKey {
      explicit CreateKey() = default;
   };

public:
   // Posts a task onto the server's event loop; the local provider's executor.
   using Executor = std::function<void(std::function<void()>)>;
   // The user database, getpwnam(3) unless a test supplies its own.
   using UserLookup = struct passwd *(*)(const char *name);

   RequireUserAuthz(CreateKey, Executor executor, std::string protectedInterface,
                    std::shared_ptr<Cadu::Core::AsyncApiProvider> next, UserLookup lookupUser);

   static std::shared_ptr<RequireUserAuthz>
   Create(Executor executor, std::string protectedInterface,
          std::shared_ptr<Cadu::Core::AsyncApiProvider> next, UserLookup lookupUser = &getpwnam);

   std::string GetName() const override { return "AsyncAuthzFilter"; }
   void Invoke(const std::shared_ptr<const Cadu::Core::MethodIdentifier> &methodIdentifier,
               const Cadu::Data::DataValuePtr &input,
               const std::shared_ptr<Cadu::Core::AsyncActivation> &activation,
               const Cadu::Core::AsyncApiResultFn &resultFn) override;

private:
   bool IsProtectedInterface(const Cadu::Core::MethodIdentifier &method) const;
   // The field of the authentication result, or "" / false with a warning.
   static void ReadAuthDataString(const Cadu::Data::StructValue &authData, const std::string &key,
                                  std::string &value);
   static bool ReadAuthDataBool(const Cadu::Data::StructValue &authData, const std::string &key);
   bool IsRootUser(const Cadu::Data::StructValue &authData) const;
   static bool IsAdministrator(const Cadu::Data::StructValue &authData);

   const Executor executor;
   const std::string protectedInterface;
   const std::shared_ptr<Cadu::Core::AsyncApiProvider> next;
   const UserLookup lookupUser; // static storage
};

} // namespace PevoApi
