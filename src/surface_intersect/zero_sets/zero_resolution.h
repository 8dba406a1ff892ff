/* Zero-set resolution: inside every cell of the zero-set grid, which entry
 * root joins which exit root.  Linking splices the point segments of the
 * header so that each entry record is followed by the exit record of the
 * same cell, and gives the entry record's V_id the id of the bispan's
 * derived patch (ks_zero_patch_id), by which the fitter finds the patch.
 * Where the pairing is not evident a cell is split recursively (depth at
 * most 10), at a critical point of f when there is one, else at the widest
 * gap between its roots, with new roots gathered on the split lines. */
#ifndef KS_SURFACE_INTERSECT_ZERO_RESOLUTION_H
#define KS_SURFACE_INTERSECT_ZERO_RESOLUTION_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

/* Routine id reported (kind 904) when the four-root step meets a root on
 * no side of its cell. */
#define KS_ZERO_FOUR_ROOT_ROUTINE 7644

/* Pairs the roots of every cell of the grid.  0 done; 1 when memory was
 * refused (the links made stay, the remaining cells are left unresolved). */
KS_API int ks_zero_resolve(KS_XSS_HEADER *header);

/* Order of two roots along a zero line lying on a split line: 1 when the
 * root at a stays before the root at b (a < b by at least KS_tol_dist, or
 * within it when the root at a is an exit (code > 0) running with dir > 0
 * or an entry running with dir < 0), else 0. */
KS_API int ks_zero_ordered(double a, double b, double dir, int code);

/* Critical point of the derived patch inside its knot range, written to
 * (*u, *v): 7 inside, 5 on a v side, 6 on a u side, 0 none found. */
KS_API int ks_zero_common_normal(ks_surface *patch, double *u, double *v);

/* Newton iteration from (*u, *v) for a point where both partials of the
 * derived patch vanish: 1 found (written back), 0 failed. */
KS_API int ks_zero_cn_iterate(ks_surface *patch, double *u, double *v);

KS_END_DECLS

#endif
