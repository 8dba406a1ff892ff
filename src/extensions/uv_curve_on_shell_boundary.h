/* Placing a parameter-space curve that runs along a face's boundary onto the
 * trimming edges of the matching face of a shell. */
#ifndef KS_EXTENSIONS_UV_CURVE_ON_SHELL_BOUNDARY_H
#define KS_EXTENSIONS_UV_CURVE_ON_SHELL_BOUNDARY_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* q is a curve in the parameter plane of f's surface (a 2-D spline or
 * curve) that runs along f's boundary.  The face g of sh that coincides
 * with f is the first of its ring whose surface, at a point inside f, lies
 * within KS_tol_dist of f's and whose loops hold that point.  Then q's
 * start, end and an interior point (at 0.600279 t0 + 0.399721 t1 of q's
 * domain [t0, t1]) must each lie within tol = 1e-4 (umax - umin + vmax -
 * vmin) of f's surface domain from the trimming edges of one loop of g.
 *
 * 1 when they do: *face = g; *dir = 1 when q runs with the loop's trimming
 * edges at the interior point, -1 against them; *first and *t_first the
 * trimming edge and pcurve parameter at q's start, *last and *t_last at its
 * end (a point at a shared end of two trimming edges belongs to the one q
 * runs along); *count the trimming edges from *first to *last inclusive,
 * walking next for dir 1 and prev for -1.  0 otherwise: no point inside f,
 * a point within KS_tol_knot of its surface domain's sides, no coinciding
 * face, a point off the boundary, the points on different loops, and for
 * null arguments.  The outputs start as null, 0 and *dir 1 and may be
 * partly written on an answer 0. */
KS_API int ks_map_uv_crv_to_sh_bnd(ks_face *f, ks_ob *q, ks_shell *sh, ks_face **face,
                                   int *count, ks_tedge **first, ks_tedge **last,
                                   double *t_first, double *t_last, int *dir);

KS_END_DECLS

#endif
