#include "object/parametric.h"

extern "C" int ks_display_pob2(ks_ob *)
{
    // The iso-curve display needs the parametric dispatchers, which are not
    // built yet; report failure rather than pretend to have drawn anything.
    return -1;
}
