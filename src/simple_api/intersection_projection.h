/* Where a curve meets a surface, and objects projected onto a plane, for
 * the simplified interface. */
#ifndef KS_SIMPLE_API_INTERSECTION_PROJECTION_H
#define KS_SIMPLE_API_INTERSECTION_PROJECTION_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* The parameters on crv (anything Ks_convert_to_crv accepts) of its
 * intersections with srf (anything Ks_convert_to_srf accepts) within twice
 * the object tolerance, in increasing order: *params a new array of *count
 * doubles owned by the caller, freed with ks_dal_dbl(params, count).  -1
 * count or params null (otherwise both are cleared first); -2 crv or srf
 * null; -3 crv, -4 srf does not convert (or holds values that are not
 * finite); -5 the intersection failed or found nothing (also when memory
 * runs out). */
KS_API int Ks_isect_crv_srf_t(ks_ob *crv, ks_ob *srf, int *count, double **params);

/* Projects ob orthogonally onto the plane through P with normal N (3
 * doubles each).  When *result already holds ob, ob itself is projected;
 * otherwise *result receives a projected copy.  N is normalised in place
 * (the caller's array changes) once it is known to be usable.  -1 result
 * null; -2 ob, P or N null; -3 the projection failed (P or N not finite, N
 * of no length, an object that is not three-dimensional, a class that does
 * not project, memory): a copy is freed,
 * ob stays as it was; -99 the projected object fails ks_check while
 * checking is on: a copy is freed and *result nulled, an object projected
 * in place stays projected and in *result. */
KS_API int Ks_project_obj_onto_plane(ks_ob *ob, const double *P, double *N, ks_ob **result);

KS_END_DECLS

#endif
