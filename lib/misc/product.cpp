/*
 * product.cpp -- the product's identity for log headers and user messages.
 *
 * Name, version and product set are unset in this system, so the defaults
 * answer. The build string is made once and published by compare-and-swap.
 */
#include "product.h"

#include "str.h"

#include <stdlib.h>

#ifndef PEVO_BUILD_NUMBER
#define PEVO_BUILD_NUMBER 0
#endif

#define PRODUCT_DEFAULT_NAME "Pevo"
#define PRODUCT_DEFAULT_VERSION "e.x.p"

static const unsigned int productBuildNumber = PEVO_BUILD_NUMBER;
static const char *productName;
static const char *productVersion;
static ProductMask productSet;
static char *productBuildString;

const char *Product_GetBuildString(void)
{
   char *s = __atomic_load_n(&productBuildString, __ATOMIC_ACQUIRE);
   if (s != NULL) {
      return s;
   }
   char *fresh = productBuildNumber == 0 ? Str_SafeAsprintf(NULL, "build-%05u", productBuildNumber)
                                         : Str_SafeAsprintf(NULL, "build-%u", productBuildNumber);
   if (__atomic_compare_exchange_n(&productBuildString, &s, fresh, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE)) {
      return fresh;
   }
   free(fresh);
   return s;
}

const char *Product_GetName(void)
{
   return productName != NULL ? productName : PRODUCT_DEFAULT_NAME;
}

const char *Product_GetVersion(void)
{
   return productVersion != NULL ? productVersion : PRODUCT_DEFAULT_VERSION;
}

const char *Product_GetBuildType(void)
{
   return "Release";
}

bool Product_IsPresent(ProductMask bits)
{
   ProductMask set = productSet != 0 ? productSet : PRODUCT_SERVER;
   return (bits & set) != 0;
}
