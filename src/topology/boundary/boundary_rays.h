/* Rays against boundaries: axis-parallel lines in a face's parameter plane
 * intersected with the pedges of its loops.  The pedges must be prepared
 * (mono = 1: every pedge spline monotone in u and in v).
 *
 * Crossing lists are 1-D point lists kept sorted ascending; a null list
 * pointer is created on the first value.  Every family member exists for
 * vertical lines (u = const, names with u) and horizontal lines (v = const,
 * names with v). */
#ifndef KS_TOPOLOGY_BOUNDARY_RAYS_H
#define KS_TOPOLOGY_BOUNDARY_RAYS_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The number of crossings of the ray from (u, v) towards increasing v with
 * the pedge of te; -1 when (u, v) lies on the pedge.  *flag is set to 0,
 * then 1 when a spline solve was uncertain (a failed solve counts as no
 * crossing).  Vertices on the ray line are counted once where the loop
 * passes through them and not at all where it turns back. */
KS_API int ks_x_bnd_ray(double u, double v, ks_tedge *te, int *flag);

/* ks_x_bnd_rayu_eps with eps 0 and target 1e10: 0, or -1 as there. */
KS_API int ks_x_bnd_rayu(double u, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                         int *err);
KS_API int ks_x_bnd_rayv(double v, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                         int *err);

/* Adds to the sorted lists the v values where the line u = const meets the
 * ring of loops that bnd belongs to: true crossings into *cross, touchings
 * into *touch (touch may be null when not wanted).  The values are clamped
 * into the v range of the surface of the first loop's face.  Answers 1 as
 * soon as a recorded value lies within eps of target (the lists are then
 * incomplete), else 0; *err 1 when a solve was uncertain.  -1 when a value
 * could not be recorded because memory was refused: lists that were null on
 * entry are then freed and nulled again. */
KS_API int ks_x_bnd_rayu_eps(double u, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                             double eps, double target, int *err);
KS_API int ks_x_bnd_rayv_eps(double v, ks_boundary *bnd, ks_cp_list **cross, ks_cp_list **touch,
                             double eps, double target, int *err);

/* The crossing of the line u = const with one spline in its interior,
 * inserted into *cross: 1 when its v lies within eps of target, 0 when not,
 * when there is no crossing or cross is null, -1 when memory was refused.
 * *flag as ks_x_bs_rayu_v. */
KS_API int ks_x_bs_rayu(double u, ks_spline *bs, ks_cp_list **cross, double eps, double target,
                        int *flag);
KS_API int ks_x_bs_rayv(double v, ks_spline *bs, ks_cp_list **cross, double eps, double target,
                        int *flag);

/* The vertex at the end of spline bs of tedge te when the line u = ue
 * passes through it: where the loop passes through the line one crossing,
 * where it turns back two crossings or two touchings, a run along the line
 * two touchings.  1 when a tested value lies within eps of target, else 0;
 * -1 when memory was refused. */
KS_API int ks_x_bs_rayu_e(double ue, ks_spline *bs, ks_tedge *te, ks_cp_list **cross,
                          ks_cp_list **touch, double eps, double target);
KS_API int ks_x_bs_rayv_e(double ve, ks_spline *bs, ks_tedge *te, ks_cp_list **cross,
                          ks_cp_list **touch, double eps, double target);

/* The lowest crossing of the line u = const with the loop bnd at or below
 * *v: 1 with *v, the tedge, its pedge parameter *t and a code (1 at a knot
 * or a vertex, 2 when a whole spline lies on the line); -1 when none.  Slot
 * edges are passed over.  x is not used.  *err 1 when a solve was
 * uncertain. */
KS_API int ks_x_bnd_rayu_vmin(double u, ks_boundary *bnd, double x, double *v, ks_tedge **te,
                              double *t, int *code, int *err);
/* The leftmost crossing of the line v = const at or left of *u. */
KS_API int ks_x_bnd_rayv_umin(double v, ks_boundary *bnd, double x, double *u, ks_tedge **te,
                              double *t, int *code, int *err);
/* The same over one tedge's pedge (tol: closeness of a crossing to a knot
 * for code 1): 1 when found, else 0. */
KS_API int ks_x_te_rayu_vmin(double u, ks_tedge *te, double tol, double *v, double *t, int *code,
                             int *flag);
KS_API int ks_x_te_rayv_umin(double v, ks_tedge *te, double tol, double *u, double *t, int *code,
                             int *flag);
/* The same over one spline met in its interior: 1 when its crossing lies
 * below *v or within tol of a knot (code 1), else 0.  *t is written
 * whenever a crossing was found. */
KS_API int ks_x_bs_rayu_vmin(double u, ks_spline *bs, double tol, double *v, double *t, int *code,
                             int *flag);
KS_API int ks_x_bs_rayv_umin(double v, ks_spline *bs, double tol, double *u, double *t, int *code,
                             int *flag);
/* The same when the line u = ue passes through the spline's end: code 1 at
 * the end point, 2 when the whole spline lies on the line (its lower end
 * taken). */
KS_API int ks_x_bs_rayu_vmin_e(double ue, ks_spline *bs, double *v, double *t, int *code);
KS_API int ks_x_bs_rayv_umin_e(double ve, ks_spline *bs, double *u, double *t, int *code);

KS_END_DECLS

#endif
