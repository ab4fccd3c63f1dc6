// The exception family and the in-memory streams.
#include "saml/Exception.h"
#include "saml/Stream.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Throws an E and catches it as the root Saml::Exception, so each instantiation also checks that E
// derives from that root; the message comes back through what().
template <typename E> std::string MessageOf(const std::string &text)
{
   try {
      throw E(text);
   } catch (const Saml::Exception &e) {
      return e.what();
   }
}

TEST(SamlException, WhatReturnsTheConstructorTextForEveryClass)
{
   EXPECT_EQ(MessageOf<Saml::Exception>("root"), "root");
   EXPECT_EQ(MessageOf<Saml::SsoException>("sso"), "sso");
   EXPECT_EQ(MessageOf<Saml::InvalidTokenException>("token"), "token");
   EXPECT_EQ(MessageOf<Saml::InvalidSignatureException>("signature"), "signature");
   EXPECT_EQ(MessageOf<Saml::ParseException>("parse"), "parse");
   EXPECT_EQ(MessageOf<Saml::InvalidArgumentException>("argument"), "argument");
   // An empty message must come back empty rather than being replaced by some default text.
   EXPECT_EQ(MessageOf<Saml::ParseException>(""), "");
}

TEST(SamlException, ParseExceptionIsAnInvalidTokenAndSsoError)
{
   // A ParseException is expected to be catchable both as InvalidTokenException and as
   // SsoException; InvalidSignatureException is also expected to be an InvalidTokenException.
   EXPECT_THROW(throw Saml::ParseException("p"), Saml::InvalidTokenException);
   EXPECT_THROW(throw Saml::ParseException("p"), Saml::SsoException);
   EXPECT_THROW(throw Saml::InvalidSignatureException("s"), Saml::InvalidTokenException);
}

TEST(SamlException, TypeMismatchIsCaughtOnlyAsTheRootAndNamesBothTypes)
{
   // Set only if the inner SsoException handler catches; TypeMismatchException is expected to pass
   // it by and reach the outer root handler instead.
   bool caughtAsSso = false;
   try {
      try {
         throw Saml::TypeMismatchException(typeid(int), typeid(double));
      } catch (const Saml::SsoException &) {
         caughtAsSso = true;
      }
   } catch (const Saml::Exception &e) {
      // The message joins the expected type name and the found type name, in that order, as given
      // by typeid(...).name().
      EXPECT_EQ(std::string(e.what()),
                std::string("Type Mismatch: expected: ") + typeid(int).name() +
                    ", found: " + typeid(double).name());
   }
   EXPECT_FALSE(caughtAsSso);
}

TEST(SamlStream, StringReaderHandsOutChunksThenKeepsAnsweringEnd)
{
   Saml::StringReader reader("abcde");
   char buffer[8];
   std::string collected;
   // Reading "abcde" two bytes at a time yields 2, 2, then 1 for the short tail, and every later
   // call yields -1. End is reported as -1, not 0, and it keeps being reported.
   const int expected[] = {2, 2, 1, -1, -1};
   for (int n : expected) {
      int32_t got = reader.Read(buffer, 2);
      ASSERT_EQ(got, n);
      if (got > 0) {
         collected.append(buffer, got);
      }
   }
   EXPECT_EQ(collected, "abcde");

   Saml::StringReader empty("");
   // An empty reader reports end on its very first read.
   EXPECT_EQ(empty.Read(buffer, 8), -1);
}

TEST(SamlStream, StringWriterAppendsInOrder)
{
   Saml::StringWriter writer;
   writer.Write("ab", 2);
   // Only the given length is written, so the trailing NUL of "c\0" never reaches the writer.
   writer.Write("c\0", 1);
   EXPECT_EQ(writer.Str(), "abc");
}

} // namespace
