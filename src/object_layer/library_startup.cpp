// The 32-bit edition readies the kernel while the library loads, so that a
// host may call it without ks_init first (a later ks_init does nothing).

#include "object/core/startup.h"

#ifdef PNKS_EDITION_32

namespace {

const int startedAtLoad = ks_init();

} // namespace

#endif
