/*
 * product.h -- the product's name, version and build strings.
 *
 * The daemon hands these to the log for its file header. The build number
 * is fixed at build time (PEVO_BUILD_NUMBER, 0 for developer builds).
 */
#ifndef PEVO_PRODUCT_H
#define PEVO_PRODUCT_H

#include <stdbool.h>
#include <stdint.h>

typedef uint32_t ProductMask;

/* Product kinds. An unset product set counts as PRODUCT_SERVER. */
#define PRODUCT_SERVER ((ProductMask)1 << 0)
#define PRODUCT_DESKTOP ((ProductMask)1 << 1) /* has a Help menu */

/* "build-%05u" for build number 0, otherwise "build-%u". */
const char *Product_GetBuildString(void);
const char *Product_GetName(void);
const char *Product_GetVersion(void);
const char *Product_GetBuildType(void);
/* True when any of bits is in the product set. */
bool Product_IsPresent(ProductMask bits);

#endif
