/*
 * QName.h -- a namespace URI and a local name: how the SAML library names the
 * elements and attributes it looks for.
 */
#ifndef SAML_QNAME_H
#define SAML_QNAME_H

#include <string>
#include <tuple>

namespace Saml
{

struct QName {
   std::string namespaceURI;
   std::string localName;

   QName() = default;
   QName(const std::string &uri, const std::string &local) : namespaceURI(uri), localName(local) {}

   bool operator==(const QName &other) const
   {
      return namespaceURI == other.namespaceURI && localName == other.localName;
   }
   bool operator!=(const QName &other) const { return !(*this == other); }
   bool operator<(const QName &other) const
   {
      return std::tie(namespaceURI, localName) < std::tie(other.namespaceURI, other.localName);
   }
};

} // namespace Saml

#endif
