// Placeholder records of the triangular Bezier patch and plate classes: the
// ids resolve to names and parents, and a stored record of either fails to
// load cleanly until the constructions that make them are in place.
#include "surface/surface_placeholder_classes.h"

#include "object/model/class_registration_internal.h"

namespace {

ks_class_record g_triangle;
ks_class_record g_plate;

} // namespace

extern "C" {

ks_class_record *ks__register_TRIANGLE_ID(ks_class_record **registry)
{
    return ks__enrol_placeholder_class(&g_triangle, KS_TRIANGLE_ID, KS_POB2_ID, "KS_TRIBEZIER",
                                       registry);
}

ks_class_record *ks__register_PLATE_ID(ks_class_record **registry)
{
    return ks__enrol_placeholder_class(&g_plate, KS_PLATE_ID, KS_GOB_ID,
                                       "KS_PLATE", registry);
}

} // extern "C"
