/* Directions of objects for the simplified interface: reversing an object
 * in place and telling whether two curves run the same way. */
#ifndef KS_SIMPLE_API_DIRECTIONS_H
#define KS_SIMPLE_API_DIRECTIONS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Reverses *ob in place: a spline or curve runs the other way over the same
 * domain (every curve of a KS_CRVS_LIST too); a surface has u and v
 * exchanged and a face is transposed, so their normals turn over; a shell,
 * every shell of a part and of every part of an assembly has its normals
 * turned over; a KS_LIST has each member reversed by this function (null
 * members skipped).  0; -1 when ob or *ob is null; -2 for any other class,
 * also for a member of a list or a list nested deeper than 64 levels, and
 * for a spline without spans or a broken ring of shells or parts: the list
 * is looked through before anything changes, so a -2 leaves it as it was. */
KS_API int Ks_flip_direction(ks_ob **ob);

/* 1 when the curves a and b (splines, curves, trimming edges, or anything
 * Ks_convert_to_crv turns into a curve) run the same way, 0 when they run
 * opposite ways: the unit tangents at both pairs of domain ends are
 * compared, and when their dot products cancel out within KS_tol_ortho the
 * tangents at the middles are added.  -1 a or b null; -2, -3 a, b has no
 * domain (or does not convert); -4, -5 a unit tangent of a, of b cannot be
 * evaluated; -6 undecided (perpendicular curves, values that are not
 * finite).  Neither curve is changed. */
KS_API int Ks_crvs_have_same_dir(ks_ob *a, ks_ob *b);

KS_END_DECLS

#endif
