/* Booleans of the simplified interface on any two objects that
 * Ks_convert_to_sh accepts (a shell, a face, a surface, a one-member list
 * of one).  Both are converted to shells, the kernel boolean runs at the
 * interface's fitting tolerance, and when the shells do not cut each other
 * containment at twice the object tolerance decides.  The inputs are never
 * changed; the result is a new object owned by the caller.
 *
 * Codes: 0 the shells intersect, the result is the kernel's new shell;
 * 1 b lies inside a (union: a's shell; intersection: b's shell; difference:
 * a new KS_PART of a's shell with b's shell, normals turned over, as a
 * cavity); 2 a lies inside b (union: b's shell; intersection: a's shell);
 * -1 null result pointer; -2 a or b null; -3 a and b compare equal; -4 a,
 * -5 b does not convert to a shell (a shell that is not closed fails the
 * conversion's check while checking is on); -6 the kernel boolean failed
 * (at once, before any intersection, for a shell that is not closed); -7 no
 * intersection and neither inside the other (difference: a inside b, the
 * difference is empty); -8 no result object (difference: neither inside
 * the other); -9 (difference only) no result object; -99 the result fails
 * ks_check while checking is on. */
#ifndef KS_SIMPLE_API_BOOLEANS_H
#define KS_SIMPLE_API_BOOLEANS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

KS_API int Ks_bool_union(ks_ob *a, ks_ob *b, ks_ob **result);
KS_API int Ks_bool_intersection(ks_ob *a, ks_ob *b, ks_ob **result);
/* a minus b. */
KS_API int Ks_bool_difference(ks_ob *a, ks_ob *b, ks_ob **result);

KS_END_DECLS

#endif
