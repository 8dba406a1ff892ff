/* Surface/surface intersection into curve segments: every intersection
 * curve of two surfaces as three curves at once, the 3-D curve and its
 * parameter-space curves on both surfaces, with the vertex ids, end
 * tangency codes and side codes of its ends.  Boundary pieces along which
 * the surfaces coincide compete with the traced intersection: a significant
 * overlap is the answer by itself, a short one is kept only when it is
 * longer than what the tracing finds. */
#ifndef KS_SURFACE_INTERSECT_SURFACE_SEGMENTS_H
#define KS_SURFACE_INTERSECT_SURFACE_SEGMENTS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;
struct ks_biply;

/* ks_xss_3cvs_ll(header, opt, 1, err) with the header's eps set to
 * KS_tol_dist for the call (restored afterwards).  opt is handed to the
 * bispan trees (which ignore it); callers pass 0. */
KS_API void ks_xss_3cvs(KS_XSS_HEADER *hsegs, int opt, int *err);

/* Intersects the header's srfA and srfB within its eps, fitting within its
 * ftol, into the header's rings: curve segments (each with crv, pcrvA and
 * pcrvB), their point segments and reference points.  Nothing is added when
 * the surfaces' boxes are apart by more than eps.  The overlap segments
 * along shared boundary pieces come first; when their total length exceeds
 * ftol or a thousandth of the surfaces' size they are the result (keep 1)
 * or the header is emptied (keep 0); otherwise the traced result replaces
 * them unless it is empty or shorter.  *err (may be null) is set by a
 * failing stage (1 for a null header or surface, a non-finite tolerance or
 * refused memory; -1 when the host's abort hook asked to stop); the header
 * then keeps what the interrupted run left in it. */
KS_API void ks_xss_3cvs_ll(KS_XSS_HEADER *hsegs, int opt, int keep, int *err);

/* Fits every point segment of the header into a curve segment added at the
 * end of its curve segments (the surfaces are treated as open for the
 * call); a segment that cannot be fitted is dropped.  Returns the number of
 * curve segments made; -1 when memory for a curve segment was refused (the
 * segments made before stay). */
KS_API int ks_xss3_fit_segs(ks_Hspsp *hspsp, KS_XSS_HEADER *hsegs);

/* The three curves of one point segment, fitted span pair by span pair
 * along its chain of records and joined: 1 with the new curves in *crv,
 * *pcrvA, *pcrvB; 0 with all three null when the chain has fewer than two
 * records, a record lacks its span pair or leaf, a span pair holds a single
 * record of the chain, or a piece cannot be fitted. */
KS_API int ks_xss3_fit_seg(ks_Hspsp *hspsp, double ftol, ks_xss_ptseg *pseg,
                           struct ks_curve **crv, struct ks_curve **pcrvA,
                           struct ks_curve **pcrvB);

/* Fits the run first .. last of one span pair, first on the Bezier forms of
 * the two bispan patch records and, unless all three deviations of that fit
 * are below ftol, again on the whole surfaces; the fit with the smaller sum
 * of deviations wins (a tie goes to the whole-surface fit).  1 with the
 * three new curves; 0 with nulls when neither fit succeeds. */
KS_API int ks_xss3_fit_spsp(struct ks_surface *srfA, struct ks_surface *srfB,
                            struct ks_biply *patchA, struct ks_biply *patchB, ks_xssd *first,
                            ks_xssd *last, double ftol, struct ks_curve **crv,
                            struct ks_curve **pcrvA, struct ks_curve **pcrvB);

KS_END_DECLS

#endif
