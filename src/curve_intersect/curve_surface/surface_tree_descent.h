/* The general stage of curve/surface intersection: a joint descent of a box
 * tree over the curve's spans and one over the surface's bispans, down to
 * pairs of one span and one bispan, each handed to the span/patch engine. */
#ifndef KS_CURVE_INTERSECT_SURFACE_TREE_DESCENT_H
#define KS_CURVE_INTERSECT_SURFACE_TREE_DESCENT_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/span_patch_pair.h"

KS_BEGIN_DECLS

/* Intersects hdr->crv with hdr->srf within hdr->eps by descending the two
 * box trees, merging the points found into hdr's ring (working side codes
 * are left for the caller to finish).  crvtree and srftree are optional
 * addresses of the trees: a NULL tree found there is built; with keepcrv
 * (keepsrf) positive the tree is stored back and survives the call, with
 * all its splits, otherwise the address receives NULL and the tree is freed
 * before returning.  Without an address a tree is built and freed.  Nothing
 * is built when the two objects' boxes lie farther apart than KS_tol_dist +
 * eps.  *err 0 on success; otherwise the code of the failing step: 1 a tree
 * or leaf record could not be built (refused memory, a span that cannot be
 * converted), or the engine's own code (2 when its search reached its bound,
 * 5836 when the host asked to abort).
 * Points merged before a failure stay in the ring.  Returns 0; does nothing
 * for a null header, curve, surface or err. */
KS_API int ks_crvsrf_x_eps(KS_XCS_HEADER *hdr, ks_box_tr **crvtree, ks_box_tr **srftree,
                           int keepcrv, int keepsrf, int *err);

/* Builds into *biply the patch record of the bispan that the surface-tree
 * leaf names: srf's span cursor moves to it and its Bezier form (special
 * form 103, the bispan's knot range) becomes the record's Bez; for a surface
 * stored weighted it becomes the record's hom and Bez is derived from it as
 * coordinates and weight.  When the
 * leaf's box was still the coarse box of its B-spline control points it
 * becomes the box of the Bezier form, the leaf's nu becomes 0 and the
 * result is 1; otherwise 0.  *err 1 (result 0, *biply NULL, nothing left
 * allocated, the leaf unchanged) for a null or non-leaf node, a failed
 * conversion or refused memory. */
KS_API int ks_pdat_s_init(ks_box_tr *leaf, ks_surface *srf, ks_biply **biply, int *err);

KS_END_DECLS

#endif
