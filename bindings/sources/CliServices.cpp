/*
 * Serves the command and namespace calls of the command-line metadata from the shared container,
 * completing each AsyncResult with SetResult or SetError before the method returns. A lookup that
 * finds nothing becomes a NotFound error whose message pairs one of the ids below with either the
 * requested path or the identity's dotted name.
 */
#include "sources/CliServices.h"

#include "std/Errors.h"

namespace Cadu
{
namespace Provider
{
namespace Metadata
{
namespace Cli
{
namespace
{

using NotFound = Com::Korvel::Cadu::Std::Errors::NotFound;

// The identity as one dotted name; the name alone at the top level.
template <class Identity> std::string FullName(const Identity &identity)
{
   // For path "a.b" and name "c" this gives "a.b.c"; for an empty path and name "c" it gives just
   // "c".
   return identity.path.empty() ? identity.name : identity.path + "." + identity.name;
}

// Wraps one message, built from the id and its single argument, into a NotFound error value.
ErrorPtr NotFoundError(const char *id, const std::string &argument)
{
   return NotFound::MakeErrorValue({MakeMessage(id, argument)});
}

// These are message ids handed to MakeMessage, not text shown as is.
const char NamespaceNotFound[] = "cadu.metada.cli.namespace.not.found";
const char CommandNotFound[] = "cadu.metada.cli.command.not.found";

} // namespace

namespace CommandSvc
{

void AsyncServiceImpl::List(const boost::optional<std::string> &path, const Bound::Activation &,
                            const Bound::AsyncResult<Data::RecordList<CommandIdentity>> &result)
{
   Data::RecordList<CommandIdentity> identities = container->ListCommands(path);
   // With no path an empty list is a valid answer; only a requested path that yields nothing is
   // turned into an error, with the path as its argument.
   if (path && identities.empty()) {
      result.SetError(NotFoundError(NamespaceNotFound, *path));
      return;
   }
   result.SetResult(std::move(identities));
}

void AsyncServiceImpl::Get(const IdentityPtr<CommandIdentity> &identity, const Bound::Activation &,
                           const Bound::AsyncResult<std::shared_ptr<const CommandInfo>> &result)
{
   // An empty pointer from the container means no such command and falls through to the error
   // below.
   if (auto record = container->GetCommand(identity)) {
      result.SetResult(std::move(record));
      return;
   }
   // The error names the command by its dotted path, so nested and top-level commands are reported
   // alike.
   result.SetError(NotFoundError(CommandNotFound, FullName(*identity)));
}

void AsyncServiceImpl::Fingerprint(const Bound::Activation &,
                                   const Bound::AsyncResult<std::string> &result)
{
   result.SetResult(container->GetCommandFingerprint());
}

} // namespace CommandSvc

namespace Namespace_Svc
{

void AsyncServiceImpl::List(const Bound::Activation &,
                            const Bound::AsyncResult<Data::RecordList<NamespaceIdentity>> &result)
{
   result.SetResult(container->ListNamespaces());
}

void AsyncServiceImpl::Get(const IdentityPtr<NamespaceIdentity> &identity,
                           const Bound::Activation &,
                           const Bound::AsyncResult<std::shared_ptr<const NamespaceInfo>> &result)
{
   // As with commands, an empty pointer means the namespace is absent.
   if (auto record = container->GetNamespace(identity)) {
      result.SetResult(std::move(record));
      return;
   }
   result.SetError(NotFoundError(NamespaceNotFound, FullName(*identity)));
}

void AsyncServiceImpl::Fingerprint(const Bound::Activation &,
                                   const Bound::AsyncResult<std::string> &result)
{
   result.SetResult(container->GetNamespaceFingerprint());
}

} // namespace Namespace_Svc
} // namespace Cli
} // namespace Metadata
} // namespace Provider
} // namespace Cadu
