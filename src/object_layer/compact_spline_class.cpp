// Class KS_COMPACT_SPLINE, held as a placeholder until the compact spline
// exists: creation and copying give null and the file body can be neither
// read nor written, so a stored compact spline record fails to load cleanly
// instead of producing an object nobody can evaluate.
#include "object/model/class_registration_internal.h"
#include "object_layer/compact_classes.h"

namespace {

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_COMPACT_SPLINE_ID(ks_class_record **registry)
{
    return ks__enrol_placeholder_class(&g_record, KS_COMPACT_SPLINE_ID, KS_POB1_ID,
                                       "KS_COMPACT_SPLINE", registry);
}
