/* Class KS_BOUNDARY: one closed loop of trimming edges in the parameter
 * plane of a face's surface.  The outer loop of a face runs
 * counter-clockwise in (u, v), its inner loops clockwise.  The class
 * operations are reached through the generic dispatchers (ks_check,
 * ks_copy, ks_delete, ks_print, ks_read, ks_write, ks_box ...); the
 * orientation functions below are called directly. */
#ifndef KS_OBJECT_TOPOLOGY_BOUNDARY_CLASS_H
#define KS_OBJECT_TOPOLOGY_BOUNDARY_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The signed area that one 2-D curve (a KS_CURVE, such as a trimming edge's
 * pedge) adds to the loop it belongs to: half the sum over the chain of
 * points of each spline of (x_prev - x) * (y_prev + y), so a closed
 * counter-clockwise loop has a positive area.  n = 0 takes the control
 * polygon with its ends on the curve; n > 0 samples each knot interval at
 * k = min(n / spans + 1, n) points.  0 with *area set; -1 for a null curve,
 * one that is no KS_CURVE of at least 2 dimensions, a spline ring that does
 * not close, a failed evaluation or a non-positive weight. */
KS_API int ks_get_te_delta_area(struct ks_curve *curve, double *area, int n);

/* The orientation of a loop: the sum of the areas of its pedges (at density
 * n) from te0 in ring order; 1 when above KS_tol_knot, -1 when below
 * -KS_tol_knot, else 0.  Also 0 for a null loop, a broken ring or a failed
 * area. */
KS_API int ks_get_bnd_dir_n(ks_boundary *bnd, int n);
/* ks_get_bnd_dir_n(bnd, 2). */
KS_API int ks_get_bnd_dir(ks_boundary *bnd);

/* Registers the class under id 26 (parent KS_GOB); start-up calls it. */
KS_API ks_class_record *ks__register_BOUNDARY_ID(ks_class_record **registry);

KS_END_DECLS

#endif
