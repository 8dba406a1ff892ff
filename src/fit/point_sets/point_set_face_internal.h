// The steps of the face from a boundary and a point set, open to the tests.
#ifndef KS_FIT_POINT_SETS_POINT_SET_FACE_INTERNAL_H
#define KS_FIT_POINT_SETS_POINT_SET_FACE_INTERNAL_H

#include "fit/point_sets/point_set_face.h"
#include "object/curve/curve_record.h"

// The 3-D curve of a boundary object (a curve, or a trimming edge's 3-D
// curve); null for any other object or a missing curve.
ks_curve *pset_face_curve_of(ks_ob *ob);

// The plane through the boundary: every curve of every loop sampled by
// length (density 5) as one point set, plane_from_points with margin 0.01.
// 0 with the new plane in *out; 2 (nothing kept) for a wrong object, a
// failed sampling or plane.
int pset_face_boundary_plane(int nloops, const int *counts, ks_ob ***curves, ks_surface **out);

// The cloud points chosen for the face (trimmed face `tface` on the
// parameter surface psrf; its boundary k pairs with the bands of loop
// |codes[k]| - 1, walked forward for a positive code): in the region, with
// an accepted foot on psrf, inside the face unless within a narrowing band
// of an edge, outside only within a widening band.  *count pointers into
// the cloud in *array with room for *capacity (ks_al_mem; grows by 100).
// 0; 4 (nothing kept, 0, 0, null) on a region or band test error or when
// memory runs out.
int pset_face_select(ks_cp_list *pset, int mode, const pset_region *region, ks_surface *psrf,
                     ks_face *tface, int nloops, const int *counts, double **bands,
                     const int *codes, int *count, int *capacity, double ***array);

#endif
