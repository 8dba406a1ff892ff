// Upkeep of the analytic property records a surface carries.  C++ only, not
// exported.
#ifndef KS_SURFACE_SURFACE_PROPERTIES_INTERNAL_H
#define KS_SURFACE_SURFACE_PROPERTIES_INTERNAL_H

#include "object/surface/surface_record.h"

// Drops every analytic property record hung on the surface.  The records
// read knot values and control points through raw pointers (the revolution
// record's row views), so every edit of the net in place must call this;
// the next request rebuilds them from the current net.  Other derived data
// stays.
void ks__srf_drop_pro(ks_surface *srf);

#endif
