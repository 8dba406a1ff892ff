/* Preparation of the two surface sets of a multi-surface fillet: how a set
 * of surfaces or faces joins and where it kinks, which way each side's
 * offsets must go for the two sides to meet, and a radius for which every
 * side-0 member has a side-1 partner. */
#ifndef KS_MULTI_FILLET_SURFACE_SETS_H
#define KS_MULTI_FILLET_SURFACE_SETS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_cp_list;

/* Joins copies of the n surfaces or faces into a temporary shell (join_tol
 * for both join tolerances) and writes per object into flags_out: 1 when
 * the join turned its orientation, 0 when it joined without turning, 2
 * when it did not join to another object.  With orient 0 (1) the flags are
 * inverted where needed so that object 0 reads 0 (1).  Answers the kink
 * samples along the shared edges as points of 14 values (point on the
 * edge's surface, point on the twin's surface, the two unit normals, the
 * edge's and the twin's object index + 0.001): per edge its largest kink
 * when above kink_tol, or with orient 10 every sample.  The list is the
 * caller's; null when there is none.  n = 1: flags_out[0] = orient (0 for
 * 10), null.  When memory is refused or a tolerance is not finite every
 * flag is 2 and the answer null. */
KS_API struct ks_cp_list *as_msf_validate_multisrf(int n, ks_ob **objs, int orient,
                                                   double join_tol, double kink_tol,
                                                   int *flags_out);

/* Chooses the flip flags of both sides so that the offsets by radius of
 * some side-0 object and some side-1 object meet: the first pair (side 0
 * outer, side 1 inner) that meets with the flags as given (0), side 0's
 * negated (1), side 1's negated (2) or both negated (3) decides, and the
 * arrays are negated accordingly.  -1, nothing changed, when no pair
 * meets, for nsrf0 or nsrf1 below 1 and a radius that is not finite. */
KS_API int as_msf_guess_multisrfs_side(int nsrf0, ks_ob **srfs0, int *flips0, int nsrf1,
                                       ks_ob **srfs1, int *flips1, double radius);

/* A radius for which every side-0 member's offset meets the offset of a
 * side-1 member (members' flip flags): a doubling and halving search from
 * 0.1 or from the distance of the members' box centres.  -1 when none is
 * found, or for a header without both sides. */
KS_API double as_msf_find_radius(as_msf_header *hdr);

KS_END_DECLS

/* 1 when the offsets by radius of the two surfaces or faces (their offset
 * sides reversed by flip and by a face's flipnorm) meet near the middle of
 * their domains, else 0. */
int as_msf_offsets_meet(ks_ob *a, int flip_a, ks_ob *b, int flip_b, double radius);

#endif
