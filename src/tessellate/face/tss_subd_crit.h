/* Subdivision criteria of a face tessellation: must this mesh edge be
 * split, and must this cell of the parameter grid be split, and across
 * which direction.  The setup's switched-on criteria decide: the face
 * tolerance ftol, the chord-height ratio, the smoothing ratios of trimming
 * edges and of the sides of a bare surface, the normal deviation and the
 * largest edge length. */
#ifndef KS_TESSELLATE_FACE_TSS_SUBD_CRIT_H
#define KS_TESSELLATE_FACE_TSS_SUBD_CRIT_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

/* Edge criterion: 0 keep the edge (*split 0); 1 split it at the middle of
 * its u range (*split = (u0 + u1)/2); 2 at the middle of its v range
 * (*split = (v0 + v1)/2), chosen when the u extent is not larger.  Points
 * and normals come from the callbacks with user when given.  An edge is
 * split when it is longer than the largest edge length, when its middle
 * lies off its chord by more than ftol or by more than the applying ratio
 * times its length, or when the normal at its middle turns away from the
 * normal at either end by more than the normal deviation.  A closed chord
 * is kept (with ftol on: only when its middle lies within ftol of an end);
 * a middle that projects beyond the chord keeps the edge. */
KS_API int ks_tss_edge_check_subd_crit_srf_cb(ks_tss_obp *context, ks_tss_edge *edge, ks_tss_setup *setup,
                                              double *split, ks_tss_pt_cb point_cb,
                                              ks_tss_pt_norm_cb point_norm_cb, void *user);
/* The same without callbacks. */
KS_API int ks_tss_edge_check_subd_crit(ks_tss_obp *context, ks_tss_edge *edge, ks_tss_setup *setup,
                                       double *split);

/* Polygon criterion for the cell [umin, umax] x [vmin, vmax]: a mask, 0
 * keep, 1 halve in u, 2 halve in v, 3 both; *uc, *vc always get the
 * cell's centre.  The face tolerance, then the chord-height ratio, then the
 * normal deviation are tried, the first to ask for a split deciding. */
KS_API int ks_tss_poly_check_subd_crit_srf_cb(ks_tss_obp *context, ks_tss_poly *poly, ks_tss_setup *setup,
                                              double umin, double umax, double vmin, double vmax, double *uc,
                                              double *vc, ks_tss_pt_norm_cb point_norm_cb, void *user);
/* The same without callback. */
KS_API int ks_tss_poly_check_subd_crit(ks_tss_obp *context, ks_tss_poly *poly, ks_tss_setup *setup,
                                       double umin, double umax, double vmin, double vmax, double *uc,
                                       double *vc);

/* Hole criterion: 3 when the polygon (a cell [umin, umax] x [vmin, vmax]
 * of a face) has edges on an inner boundary whose parameter box lies
 * strictly inside the cell and its edges form several loops, with (*u, *v)
 * a split point inside the chosen hole's box; else 0.  *u and *v are set
 * to 0 first.  Reorders the polygon's edges into loops. */
KS_API int ks_tss_poly_check_int_bnd(ks_ob *object, ks_tss_poly *poly, double umin, double umax, double vmin,
                                     double vmax, double *u, double *v);

KS_END_DECLS

#ifdef __cplusplus
/* The edge criteria of ks_tss_edge_check_subd_crit_srf_cb for the face
 * driver, whose vertices sit at their ends' surface points already: with
 * ends_at_vertices the chord of an edge off any trimming edge's 3-D curve
 * runs between its vertices instead of the surface points evaluated again
 * at its ends (only the middle is evaluated). */
int ks_tss_edge_check_subd_crit_ends(ks_tss_obp *context, ks_tss_edge *edge, ks_tss_setup *setup, double *split,
                                     ks_tss_pt_cb point_cb, ks_tss_pt_norm_cb point_norm_cb, void *user,
                                     bool ends_at_vertices);
#endif

#endif
