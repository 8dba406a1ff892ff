/* Fitting the point segments of a surface/surface intersection into 3-D
 * curves.
 *
 * Every point segment becomes one curve of rational cubic pieces, one piece
 * between each pair of consecutive points, built from the two end points
 * and tangents and a further point of the true intersection near the middle
 * of the chord.  The points are fitted span pair by span pair (a run of
 * points on one pair of bispans gives one spline) and the splines of a
 * segment are joined into one curve.  The zero-length step from the end of
 * one traced run to the start of the next (a joint) is never fitted.
 *
 * *err is the caller's flag: these routines never clear it and report
 * nothing to the error hook; a refused allocation sets it to 2. */
#ifndef KS_SURFACE_INTERSECT_POINT_SEGMENT_FITTING_H
#define KS_SURFACE_INTERSECT_POINT_SEGMENT_FITTING_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_biply;

/* Points the end slots of the piece record at the fields of the two
 * points: P0, T0, uv0A, d0A, uv0B, d0B at xssd0's V, dV and the pV and dpV
 * of its two sides, the end slots at xssd1's.  Nothing when an argument is
 * null. */
KS_API void ks_qd_xss_spsp_upd(ks_xssd *xssd0, ks_xssd *xssd1, ks_qdata *qd);

/* One rational cubic spline through the points first .. last (along next)
 * of one span pair, one span per step, each checked against both surfaces
 * within ftol when fitopt is non-zero.  With use_power the surfaces
 * evaluated are the power forms of the two bispans' patch records bspA and
 * bspB, otherwise srfA and srfB.  The step from an end code to the start
 * code after it is not fitted.  Null (nothing left behind) when first is
 * null or equal to last, last is not met within one turn of the ring, a
 * piece cannot be built or does not fit, a start code follows no end code,
 * a point after an end code is no start, or *err was set. */
KS_API ks_spline *ks_xss_fit_bs_to_spsp(struct ks_surface *srfA, struct ks_surface *srfB,
                                        struct ks_biply *bspA, struct ks_biply *bspB,
                                        ks_xssd *first, ks_xssd *last, double ftol, int fitopt,
                                        int use_power, int *err);

/* The 3-D curve of one point segment, or null.  The points are walked in
 * runs of one span pair each (a run of one point ends the walk); each run is
 * fitted on the surfaces, failing that on the power forms of its bispans,
 * and left out when neither fits.  The splines are joined in walk order and
 * merged where they meet; the curve's form is left to be computed.  Null
 * for a segment of fewer than two points, when no run fits, or with *err
 * set (nothing left behind). */
KS_API ks_curve *ks_xss_fit_cvseg(ks_Hspsp *hspsp, double ftol, ks_xss_ptseg *pseg, int fitopt,
                                  int *err);

/* Fits every point segment of segs (ks_xss_fit_cvseg with segs' ftol) and
 * appends a curve segment for each curve to segs->cseg0, whose earlier
 * ring is freed first: the vertex ids and tangency codes of the segment's first and
 * last points and its side codes, no parameter-space curves.  A surface of
 * periodic form counts as closed during the call and is periodic again
 * afterwards, whatever the outcome.  Answers the number of curve segments
 * made; on *err the count so far, the segments made staying in cseg0.  0
 * for null arguments or no point segments. */
KS_API int ks_xss_fit_crv_segs(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, int fitopt, int *err);

KS_END_DECLS

#endif
