/* New trimming edges of a face pair on a sphere (face A) against a plane, a
 * cylinder or another sphere (face B), where the intersection is made of
 * circles.  Each start crossing is joined to the end crossing reached first
 * when turning about the circle's axis; the arc between them is broken at
 * the planar knot lines of the surfaces, and its parameter-space curve on a
 * sphere is an exact uv line when the circle is a latitude or a meridian of
 * that sphere, a fitted curve otherwise.  Sphere/plane and sphere/sphere
 * also give a whole circle when the pair has no crossings and a point of the
 * circle lies inside both faces.
 *
 * Every edge pair is appended to *ringA and *ringB as two KS_TEDL records
 * (the caller's, freed with ks_db_tedl).  A failure sets *err and ends the
 * builder; records appended before it stay in the rings. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_SPHERE_PAIRS_H
#define KS_BOOLEAN_CLOSED_FORMS_SPHERE_PAIRS_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Sphere A against plane B (a true plane or a planar patch).  Both rings are
 * emptied (freed) first.  A whole circle takes *V_count + 1 as the vertex id
 * of both ends and stores it back. */
KS_API void ks_te_sph_pln(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                          KS_TEDL **ringB, int *err);

/* Sphere A against cylinder B: 1 handled (also with nothing built: no
 * intersection, a touching point, no crossings), 0 declined (a general
 * intersection curve, surfaces of other types) or after a failure. */
KS_API int ks_te_sph_cyl(ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB,
                         int *err);

/* Sphere A against sphere B.  Both rings are emptied (freed) first; the
 * vertex counter as for ks_te_sph_pln. */
KS_API void ks_te_sph_sph(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA,
                          KS_TEDL **ringB, int *err);

/* The parameter-space curve on the sphere srf of the circular arc arc
 * running from crossing X to crossing Y; side 0 reads the crossings' data
 * of face A, side 1 that of face B.  With exact set and both crossings
 * given: the uv line between their uv points, with a knot wherever the
 * arc's spline has an interior knot, placed so that the line follows the
 * arc's angle parametrisation there.  Otherwise a span-wise fit within ftol
 * (srfdat the surface-data record of srf).  A new two-dimensional curve, or
 * null (with *err set by a failing callee, or 1 for refused memory). */
KS_API ks_curve *ks_xff_pe_cirsph(ks_ffxd *X, ks_ffxd *Y, int side, double ftol, ks_surface *srf,
                                  ks_srfd *srfdat, ks_curve *arc, int exact, int *err);

KS_END_DECLS

#endif
