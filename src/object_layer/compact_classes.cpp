// Placeholder records of the compact classes.  Their objects are built by
// the object layer; until then creation gives null and the file body can be
// neither read nor written, so a stored compact record fails to load cleanly
// instead of producing an object nobody can evaluate.
#include "object_layer/compact_classes.h"

#include "object/model/class_registration_internal.h"

namespace {

ks_class_record g_compact_surface;
ks_class_record g_compact_spline;

} // namespace

extern "C" {

ks_class_record *ks__register_COMPACT_SURFACE_ID(ks_class_record **registry)
{
    return ks__enrol_placeholder_class(&g_compact_surface, KS_COMPACT_SURFACE_ID, KS_POB2_ID,
                                       "KS_COMPACT_SURFACE", registry);
}

ks_class_record *ks__register_COMPACT_SPLINE_ID(ks_class_record **registry)
{
    return ks__enrol_placeholder_class(&g_compact_spline, KS_COMPACT_SPLINE_ID, KS_POB1_ID,
                                       "KS_COMPACT_SPLINE", registry);
}

} // extern "C"
