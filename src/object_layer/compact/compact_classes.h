/* Class records of the compact copies of surfaces and splines, so that a
 * compact surface or spline travels through the kernel's generic operations
 * like any other object: KS_COMPACT_SURFACE (id 34, a two-parameter class)
 * and KS_COMPACT_SPLINE (id 35, a one-parameter class).
 *
 * An object of either class wraps one compact object, made and owned by the
 * record (null in a record just created).  Its object-file body is a flag
 * int, 1 with a compact object and 0 without, and after a 1 the complete
 * record of the compact object converted to a KS_SURFACE or KS_SPLINE.
 * Operations the compact forms do not offer themselves (display, closest
 * point, point-on test, the file body) run on such a temporary conversion.
 * The write converts the compact object again after ks_write's trial run,
 * so memory refused to that second conversion leaves the class name alone
 * in the stream (ks_write answers -1).  The maps (mirror, scale, transform,
 * translate, box_set) leave a compact record unchanged; compare answers -5
 * for any two records. */
#ifndef KS_OBJECT_LAYER_COMPACT_CLASSES_H
#define KS_OBJECT_LAYER_COMPACT_CLASSES_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* KS_COMPACT_SURFACE: parent KS_POB2, stored under id 34. */
KS_API ks_class_record *ks__register_COMPACT_SURFACE_ID(ks_class_record **registry);
/* KS_COMPACT_SPLINE: parent KS_POB1, stored under id 35. */
KS_API ks_class_record *ks__register_COMPACT_SPLINE_ID(ks_class_record **registry);

KS_END_DECLS

#ifdef __cplusplus

namespace zmKS {
class ksCompactSurface;
class ksCompactSpline;
} // namespace zmKS

/* The object records.  The compact object is the record's: the delete
 * operation destroys it and gives its block back through the kernel's
 * memory hooks, so one placed here by hand must come from ks_al_mem of the
 * class's own size (with placement new). */
struct ks_compact_surface_record {
    ks_class_id id; /* KS_COMPACT_SURFACE_ID */
    zmKS::ksCompactSurface *compact;
    struct ks_mmbox *box; /* made by the first box request; always 3-D */
};

struct ks_compact_spline_record {
    ks_class_id id; /* KS_COMPACT_SPLINE_ID */
    zmKS::ksCompactSpline *compact;
    struct ks_mmbox *box; /* made by the first box request */
};

#endif

#endif
