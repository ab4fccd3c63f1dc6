// Product strings with nothing configured, as in this system.
#include "product.h"

#include <gtest/gtest.h>

TEST(Product, DefaultsWhenNothingIsSet)
{
   // With nothing configured, each getter falls back to its built-in default text.
   EXPECT_STREQ("build-00000", Product_GetBuildString());
   EXPECT_STREQ("e.x.p", Product_GetVersion());
   EXPECT_STREQ("Release", Product_GetBuildType());
   EXPECT_STREQ("Pevo", Product_GetName());
}

TEST(Product, BuildStringIsMadeOnce)
{
   // EXPECT_EQ compares the two pointers, not the text, so both calls must return the same buffer.
   EXPECT_EQ(Product_GetBuildString(), Product_GetBuildString());
}

TEST(Product, UnsetProductSetCountsAsTheServerKind)
{
   // With no product set configured, any mask holding the server bit matches; desktop alone and
   // zero do not.
   EXPECT_TRUE(Product_IsPresent(PRODUCT_SERVER));
   EXPECT_TRUE(Product_IsPresent(PRODUCT_SERVER | PRODUCT_DESKTOP));
   EXPECT_FALSE(Product_IsPresent(PRODUCT_DESKTOP));
   EXPECT_FALSE(Product_IsPresent(0));
}
