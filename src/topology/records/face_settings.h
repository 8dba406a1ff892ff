/* Tolerances of a face and the preparation of its pedges for the ray tests
 * of the parameter plane. */
#ifndef KS_TOPOLOGY_FACE_SETTINGS_H
#define KS_TOPOLOGY_FACE_SETTINGS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* tol raised to cover the 3-D gaps between consecutive trimming edges of
 * every loop of the face (the end of each edge against the start of the
 * next, the last against the first): a gap larger than the tolerance so
 * far makes it twice that gap.  An edge without pedge, or one that cannot
 * be evaluated, ends the computation with the value reached; so do a null
 * face and a loop without edges. */
KS_API double ks_face_calc_tolerance(ks_face *face, double tol);

/* Sets e_tol and pe_tol of every trimming edge of every loop of the face;
 * nothing for a null face. */
KS_API void ks_set_face_tol(ks_face *face, double e_tol, double pe_tol);

/* Prepares every trimming edge of the loop whose mono is 0 on its own
 * (ks_tes_pre_bnd with the surface of the loop's face) and answers how many
 * it prepared; the loop's cached box is dropped when any was.  0 for a null
 * loop, and 0 with *err set at the first failure (the edges prepared before
 * it stay prepared). */
KS_API int ks_set_bnd_mono(ks_boundary *bnd, int *err);

/* ks_set_bnd_mono on every loop of the face: the sum, or 0 with *err set
 * as soon as one fails; 0 for a null face. */
KS_API int ks_set_face_mono(ks_face *face, int *err);

KS_END_DECLS

#endif
