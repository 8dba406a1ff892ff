// Steps shared by the two zero-set fitters (3-D curves, and 3-D curves with
// parameter-space curves).  C++ only, not exported.
#ifndef KS_SURFACE_INTERSECT_ZERO_SET_FIT_INTERNAL_H
#define KS_SURFACE_INTERSECT_ZERO_SET_FIT_INTERNAL_H

#include "object/curve/curve_record.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"

namespace ks {

// The conic shape of a piece: its tangent rays' points and type, the mid
// chord point and cutting-plane normal, rho and the shoulder parameter.
struct ZeroConic {
    double X0[3], X1[3];
    int rays;
    double M[3], N[3];
    double rho, s;
    int ok;
};

// Tangent rays and cutting plane of the piece (ends bound).
void zero_piece_rays(const ks_qdata *qd, ZeroConic *k);
// rho and shoulder parameter once the middle point is known.
void zero_piece_rho(const ks_qdata *qd, ZeroConic *k, double tol);
// The inner control points (coordinates and weight) of the piece's rational
// cubic; false when they are not finite or a weight is not positive.
bool zero_inner_points(const ks_qdata *qd, const ZeroConic &k, double Q1[4], double Q2[4]);
// The one-span rational cubic of the piece; null when its data are unusable,
// or (with *err = 2) when memory runs out.
ks_spline *zero_first_span(const ks_qdata *qd, const ZeroConic &k, int *err);
// Appends the piece's span after bs's end, moving qd's parameters to
// continue the spline; 1, or 0 with bs unchanged (*err = 2 when memory runs
// out).
int zero_append_span(ks_spline *bs, ks_qdata *qd, const ZeroConic &k, int *err);
// Splits the span at bs's cursor at parent's middle: 0; -1 with bs
// unchanged when the halves give no usable points or memory runs out
// (*err = 2).
int zero_split_span(ks_spline *bs, const ks_qdata *parent, const ks_qdata *left,
                    const ZeroConic &kL, const ks_qdata *right, const ZeroConic &kR, int *err);
// bs is a 3-D rational cubic whose cursor starts a whole span.
bool zero_span_ok(const ks_spline *bs);
// A curve of dimension 3 (or bs's dimension) over the ring, spline count
// set, neighbours merged, form marked not computed; null for an empty ring,
// or (ring freed, *err = 2) when memory runs out.
ks_curve *zero_curve_of(ks_spline *ring, int *err);
// Appends a lone spline to a ring of splines (made when empty).
void zero_ring_append(ks_spline **ring, ks_spline *bs);

// The two surface records a zero-set fit evaluates into: drv for the
// derived function (one value and its two partials) and sd for the surface
// itself, each bound to storage of its own.  Not copyable: the records
// point into it.
struct ZeroFitRecords {
    double uvD[2] = {0.0, 0.0}, f = 0.0, fu = 0.0, fv = 0.0;
    double uvS[2] = {0.0, 0.0}, P[3] = {}, Su[3] = {}, Sv[3] = {};
    ks_srfd drv = ks_srfd(), sd = ks_srfd();

    explicit ZeroFitRecords(ks_surface *srf)
    {
        drv.uv = uvD;
        drv.P = &f;
        drv.Su = &fu;
        drv.Sv = &fv;
        sd.srf = srf;
        sd.uv = uvS;
        sd.P = P;
        sd.Su = Su;
        sd.Sv = Sv;
    }
    ZeroFitRecords(const ZeroFitRecords &) = delete;
    ZeroFitRecords &operator=(const ZeroFitRecords &) = delete;
};

} // namespace ks

#endif
