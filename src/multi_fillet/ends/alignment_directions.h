/* Section directions for a fillet rebuilt with aligned ends.  The two
 * contact curves of a finished fillet become the free rails of a
 * temporary header T; here they get the alignment record (extensions of
 * a shorter contact curve, the range in which the old fillet's sections
 * stay), section directions at chosen rail points with a law of section
 * angles along each rail, and a pairing of the two rails so that facing
 * points share a rail parameter.
 *
 * Rail frame of side k at u: point P, unit tangent T, unit signed surface
 * normal N, cross direction X = N x T; the angle of a direction D is
 * atan2(D.X, D.T).  An alignment point is eight doubles (u, P, D, angle),
 * a pair fourteen (u0, u1, P0, D0, P1, D1). */
#ifndef KS_MULTI_FILLET_ALIGNMENT_DIRECTIONS_H
#define KS_MULTI_FILLET_ALIGNMENT_DIRECTIONS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_cp_list;
struct ks_crvs_list;

/* The frame of side's free rail at u (P, unit T, unit signed N).  0; -1
 * when the rail cannot be evaluated there or its tangent vanishes. */
KS_API int as_msf_align_frame(as_msf_header *T, int side, double u, double P[3], double Tn[3],
                              double N[3]);

/* The angle, in side's frame at u, of the chord from side's rail point to
 * the other rail's point at the same u.  0; -1 when a frame is missing. */
KS_API int as_msf_align_chord_angle(as_msf_header *T, int side, double u, double *angle);

/* How far the pair (side-0 parameter a, side-1 parameter b) is from a
 * section: the section directions come from T's angle laws (a missing law
 * reads as the chord) and the measure is the middle leg of the section's
 * control polygon over its whole length.  0 with *measure and, when pair
 * is given, the pair (u0, u1, P0, D0, P1, D1); -1 when there is no measure
 * (a frame is missing or the points coincide). */
KS_API int as_msf_align_pair_measure(as_msf_header *T, double a, double b, double *measure,
                                     double pair[14]);

/* The partner on the other side of the point at x on side: x itself
 * inside the kept range of A (A may be null), else the other rail's
 * parameter of smallest pair measure found by a 20-pass shrinking search.
 * Candidates without a measure are skipped.  0; -1 when a pass finds no
 * measurable candidate or the other rail has no pieces. */
KS_API int as_msf_align_partner(as_msf_header *T, const as_msf_align_data *A, int side,
                                double x, double *partner);

/* The alignment record of two trim lists (one-spline or longer curves in
 * the uv of the members whose index their splines carry as special-form
 * code, laid end to end along the rail): u_range, the kept range and,
 * with ext_ends asking for them, straight uv extensions of a contact
 * curve shorter than the other on a half of the first or last fillet
 * surface of H (added to H's side list, not owned, and to the trim list).
 * req[1] 1 becomes 2 when neither list changes member.  0; 3 when there
 * is nothing to align; -1 on failure (empty lists, refused memory). */
KS_API int as_msf_align_record(as_msf_header *H, struct ks_crvs_list *trims0,
                               struct ks_crvs_list *trims1, int req[3], as_msf_align_data *A);

/* The alignment points of side's rail of T (new list, dimension 8,
 * ascending u): the rail ends by the start and end cuts of req, the ends
 * of the kept range with the old fillet's section direction (H's fillet
 * surfaces), with req[1] 1 the member changes; face-edge points take the
 * direction of the trimming edge the rail meets.  Null on failure. */
KS_API struct ks_cp_list *as_msf_align_points(as_msf_header *T, as_msf_header *H,
                                              const as_msf_align_data *A, const int req[3],
                                              int side);

/* The degree-1 law of section angles of side over its alignment points:
 * mode 0 the angle relative to the chord, mode 1 the angle re-expressed in
 * a frame built on the chord and both normals.  Null when the points are
 * fewer than two, not strictly ascending, or a frame is missing. */
KS_API struct ks_spline *as_msf_align_law(as_msf_header *T, int side,
                                          const struct ks_cp_list *points, int mode);

/* Pairs T's rails: facing points (ends, and each interior alignment
 * point with its partner) are paired, T's side 1 is mapped onto side 0
 * through them, and the matching alignment points are paired again.  The
 * pairs stay in A->obj[4].  The answer of the final synchronisation (0);
 * -1 on failure. */
KS_API int as_msf_align_pair_rails(as_msf_header *T, as_msf_header *H, as_msf_align_data *A,
                                   const int req[3]);

/* The final alignment points of both sides (with a point at each interior
 * pair) and their chord-frame angle laws into T's align_law0 and
 * align_law1.  0; -1 on failure. */
KS_API int as_msf_align_final_laws(as_msf_header *T, as_msf_header *H, as_msf_align_data *A,
                                   const int req[3]);

KS_END_DECLS

#endif
