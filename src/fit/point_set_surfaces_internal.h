/* Steps of the point-set surface and face drivers.  Not exported. */
#ifndef KS_FIT_POINT_SET_SURFACES_INTERNAL_H
#define KS_FIT_POINT_SET_SURFACES_INTERNAL_H

#include "fit/boundary_engine/engine_context.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* *cap = 1 + over the first nsets sets of the chain n for every set whose
 * tol is below KS_tol_mach and n again for every set whose atol is.  0; 1
 * for a null cap or a capacity beyond an int (*cap 0 then). */
int ks_ffb_hard_capacity(int nsets, ks_pnt_set *chain, int *cap);

/* The context's surface becomes a face with its natural boundary (the
 * context lets go of it), and every face of the ring is split along every
 * segment curve of every trimming boundary, with tolerance min(1000
 * KS_tol_dist, the boundary's tol); faces split off one face are not split
 * again by the same curve.  0 with *nfaces the number of faces and *face
 * the first (the one made from the surface); 1 for a null argument, a face
 * that cannot be made, a failed split or a refused allocation: the faces
 * made are freed and nothing is written. */
int ks_ffb_face_split(ks_ffb *ffb, int *nfaces, ks_face **face);

KS_END_DECLS

#endif
