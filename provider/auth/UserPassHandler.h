// Authenticates callers of the user/password scheme against the local
// accounts. Calls of any other scheme are left to the next handler.
#pragma once

#include <memory>

#include "authn/AuthnHandler.h"
#include "core/ExecutionContext.h"
#include "LocalUser.h"

namespace PevoApi
{

// The user/password entries of a security context, borrowed from it.
struct UserPassAuthnData {
   explicit UserPassAuthnData(
       const std::map<std::string, Cadu::Core::SecurityContextWrappedEntry> &securityContext);

   bool valid = false;
   const Cadu::Core::SecurityContextWrappedEntry *userName = nullptr;
   const Cadu::Core::SecurityContextWrappedEntry *password = nullptr;
};

class UserPassHandler : public Cadu::Authn::AuthnHandler
{
public:
   // accounts: where users are looked up; tests pass their own.
   explicit UserPassHandler(const LocalUserDb *accounts = &LocalUser_SystemDb) : accounts(accounts)
   {
   }

   // Answers "UserPassAuthentication" with the caller's "userName" when the
   // password is right, else nothing; never an error.
   void Authenticate(const std::shared_ptr<Cadu::Core::AsyncActivation> &activation,
                     const Continuation &done) override;

private:
   const LocalUserDb *accounts; // static storage
};

} // namespace PevoApi
