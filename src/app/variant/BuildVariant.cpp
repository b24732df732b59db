// Compiled once into each build: without QB_EXTENSION_BUILD into umbrix-rw,
// with QB_EXTENSION_BUILD=1 into the photo-library editing extension. The
// switches are set by a static initialiser, so they hold before main runs
// (or before the extension's library hands out anything).
#include "app/QBBuildVariant.h"

#ifndef QB_EXTENSION_BUILD
#define QB_EXTENSION_BUILD 0
#endif

namespace {
const bool gVariantApplied = (QBBuildVariant::apply(QB_EXTENSION_BUILD != 0), true);
}  // namespace
