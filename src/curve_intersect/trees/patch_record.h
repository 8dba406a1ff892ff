/* The patch record of one bispan of a surface, with the quad-tree of its
 * sub-patches. */
#ifndef KS_CURVE_INTERSECT_PATCH_RECORD_H
#define KS_CURVE_INTERSECT_PATCH_RECORD_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "object/surface/patch_record.h"

KS_BEGIN_DECLS

/* A new record without forms or tree, refs 1; null when memory runs out. */
KS_API ks_biply *ks_bld_biply(void);
/* Gives Bez, hom (when not Bez itself) and pow back to the pool of temporary
 * bi-Bezier patches; when there is a tree, lowers its root's refs by the
 * record's (not below 0) and passes it to ks_db_sp2_tr; frees the record and
 * nulls the caller's pointer.  Nothing for a null address or record. */
KS_API void ks_db_biply(ks_biply **rec);
/* Frees a sub-tree with its cakes unless the node is null, referenced or has
 * a parent: each child is detached and freed likewise (a referenced child
 * survives as a root of its own); nulls the caller's pointer when freed. */
KS_API void ks_db_sp2_tr(ks_sp2_tr **node);

/* The record's Bezier form (a rational one as coordinates and weight).  When
 * absent it is derived from hom (hom itself when not rational, else a copy
 * turned into coordinates and weight); failing that from pow, whose copy
 * turned back into Bezier basis becomes hom first.  The derived forms stay
 * with the record.  Null for a null record, one without forms, or when
 * memory runs out. */
KS_API ks_surface *ks_Bez_biply(ks_biply *rec);
/* The homogeneous Bezier form: Bez itself when not rational, else a copy of
 * Bez in weighted storage (derived through ks_Bez_biply when only pow is
 * held).  Null when there is nothing to derive it from. */
KS_API ks_surface *ks_Bezh_biply(ks_biply *rec);
/* The power form of the homogeneous patch: a copy of the Bezier form in
 * power basis (hom is made first when missing).  Null as above. */
KS_API ks_surface *ks_pow_biply(ks_biply *rec);
/* The sub-patch tree.  Null while *err is set.  Without a tree, a root is
 * built on the Bezier form (ks_sub_pat_init; *err = 1 and null when memory
 * runs out); a record with refs non-zero keeps it and gives the root its
 * refs, one with refs 0 hands it to the caller alone.  A kept tree is
 * returned as it is while refs is non-zero; with refs 0 the record forgets it
 * and hands it over.  Every tree received goes back through ks_db_sp2_tr. */
KS_API ks_sp2_tr *ks_tree_biply(ks_biply *rec, int *err);
/* A root node over the patch's parameter range with its cake (ks_cake_Bez),
 * refs 0, no parent, no children.  A null patch gives [0, 1] x [0, 1] and a
 * zeroed cake.  Null when memory runs out or the cake cannot be filled. */
KS_API ks_sp2_tr *ks_sub_pat_init(ks_surface *patch);
/* Splits the node into its four quadrants ([ua, um] x [va, vm], [um, ub] x
 * [va, vm], [um, ub] x [vm, vb], [ua, um] x [vm, vb], um and vm the middles)
 * unless it has children already.  Each child gets refs 0, the node as
 * parent and the cake of its piece of patch, the homogeneous Bezier form of
 * the record the tree belongs to.  When the patch is null, memory runs out or
 * a child's cake cannot be filled the node stays unsplit, all four children
 * null: callers test child[0]. */
KS_API void ks_sp2_spl(ks_sp2_tr *node, ks_surface *patch);
/* A new record whose Bez is the bispan at srf's cursor as a Bezier patch
 * over the span's knots.  *rec receives the record before the conversion;
 * *err is set when the record cannot be built (*rec null) or the conversion
 * fails (the record then holds no form). */
KS_API void ks_pdat_srf(ks_surface *srf, ks_biply **rec, int *err);

/* Intersection iteration of the span ply and the patch, both in power form
 * (ks_eval_pow, ks_eval_bipow), from (*t, *u, *v): Newton steps on half the
 * squared distance |C(t) - S(u, v)|^2 / 2, the parameters clamped into the
 * closed intervals trange, urange and vrange; at most n iterations.  The
 * final parameters go to *t, *u, *v and the last surface point to S (may be
 * null).  1 when the curve and surface points at the final parameters lie
 * within eps of each other,
 * 0 when they do not or the system is singular, -1 when the iteration is
 * held at a range bound.  0 for null arguments. */
KS_API int ks_x_sp_sp2_it(ks_spline *ply, ks_surface *patch, double eps, int n,
                          const double trange[2], const double urange[2],
                          const double vrange[2], double *t, double *u, double *v, double *S);
/* n passes of alternating closest-point correction from (ts, us, vs): a
 * Newton step of t towards the foot on the span of the surface point, then
 * a Newton step of (u, v) towards the foot on the patch of the curve point,
 * each clamped into its range.  Final parameters to *t, *u, *v, the surface
 * point there to S (may be null).  1, or 0 when the surface step is
 * singular (|det| below KS_tol_dist2^2) or for null arguments. */
KS_API int ks_pt_cor_sp_sp2(ks_spline *ply, ks_surface *patch, int n, const double trange[2],
                            const double urange[2], const double vrange[2], double ts,
                            double us, double vs, double *t, double *u, double *v, double *S);

KS_END_DECLS

#endif
