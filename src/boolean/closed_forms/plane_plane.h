/* New trimming edges where a planar face meets a planar face. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_PLANE_PLANE_H
#define KS_BOOLEAN_CLOSED_FORMS_PLANE_PLANE_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Faces A and B of pair on planes (surface types 1 or 21): the straight
 * pieces of their common line between crossings (ks_tedls_linear with tol
 * ftol, cosmin KS_tol_parall, gcon 0, codes 1, -1, -1, 1), appended to the
 * rings.  Parallel planes, other surface types or a pair without crossings
 * give nothing.  When memory is refused this call adds nothing (the
 * pieces it made are taken out again), so that the caller's fallback for a
 * pair with crossings but no edges applies. */
KS_API void ks_te_pln_pln(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB);

KS_END_DECLS

#endif
