#include "mapping/face_piece_fit.h"

#include <cmath>
#include <cstring>

#include "curve/curve_records.h"
#include "curve/lines_circles.h"
#include "mapping/cubic_bezier_core.h"
#include "mapping/cubic_fitter.h"
#include "mapping/point_pullback.h"
#include "mapping/spline_cleanup.h"
#include "object/core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object_layer/compact_eval.h"
#include "query/surface_foot.h"

namespace {

const int kDims[3] = {3, 2, 2};
const int kMaxEvaluations = 17;
const double kFractions[5] = {0.5, 0.375, 0.625, 0.25, 0.75};

// What the fitter's callbacks share.  box[k] bounds the inner control
// points of the uv start curves on surface k: the face's box until the
// first point iteration, the surface's domain from then on.
struct PieceData {
    double box[2][4];
    double tol2;
    double conv2;
    double maxd[3]; // squared deviations of the 3-D, A and B channels; -1 none
    ks_surface *srf[2];
};

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dist2(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

bool finite_n(const double *x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

bool unit_n(double *x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += x[i] * x[i];
    const double l = std::sqrt(s);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int i = 0; i < n; ++i)
        x[i] /= l;
    return true;
}

void clamp_uv(double *uv, const double *box)
{
    for (int i = 0; i < 2; ++i)
        uv[i] = std::fmin(std::fmax(uv[i], box[i]), box[i + 2]);
}

// The point where both surfaces and the plane (Q, n) meet, by stepping both
// surfaces in their tangent planes towards the point where the line of the
// two tangent planes crosses the plane.  On entry uv[k] holds the start on
// surface k; on convergence uv[k], S[k] hold the final parameters and
// points and d the unit line direction.  Answers the evaluations made
// (>= 1) on convergence; 0 without convergence; -1 a failed evaluation or
// parallel normals; -2 the line runs parallel to the plane; -3 no step.
int point_iteration(PieceData *pd, const double *Q, const double *n, double uv[2][2],
                    double S[2][3], double d[3])
{
    for (int k = 0; k < 2; ++k) {
        double dom[4];
        if (ks_domain(ob(pd->srf[k]), dom) != 0 || !finite_n(dom, 4))
            return -1;
        std::memcpy(pd->box[k], dom, sizeof dom);
        clamp_uv(uv[k], pd->box[k]);
    }
    for (int it = 1; it <= kMaxEvaluations; ++it) {
        double Su[2][3], Sv[2][3], N[2][3];
        for (int k = 0; k < 2; ++k)
            if (ks_eval2_1normal(uv[k][0], uv[k][1], ob(pd->srf[k]), 1, S[k], Su[k], Sv[k],
                                 N[k]) < 0 ||
                !finite_n(S[k], 3) || !finite_n(N[k], 3))
                return -1;
        cross3(N[1], N[0], d);
        if (dot3(d, d) <= KS_tol_mach || !unit_n(d, 3))
            return -1;
        double e[3];
        cross3(d, N[0], e);
        if (!unit_n(e, 3))
            return -1;
        const double BA[3] = {S[1][0] - S[0][0], S[1][1] - S[0][1], S[1][2] - S[0][2]};
        const double en = dot3(e, N[1]);
        if (en == 0.0)
            return -1;
        const double a = dot3(BA, N[1]) / en;
        double X[3];
        for (int i = 0; i < 3; ++i)
            X[i] = S[0][i] + a * e[i];
        const double dn = dot3(d, n);
        if (std::fabs(dn) <= KS_tol_machsqrt)
            return -2;
        const double QX[3] = {Q[0] - X[0], Q[1] - X[1], Q[2] - X[2]};
        const double b = dot3(QX, n) / dn;
        double Y[3];
        for (int i = 0; i < 3; ++i)
            Y[i] = X[i] + b * d[i];
        if (!finite_n(Y, 3))
            return -1;
        if (dist2(Y, S[0], 3) <= pd->conv2 && dist2(Y, S[1], 3) <= pd->conv2)
            return it;
        if (it == kMaxEvaluations)
            break;
        for (int k = 0; k < 2; ++k) {
            double duv[2];
            if (!ks_tanpl_duv(Y, S[k], Su[k], Sv[k], duv))
                return -3;
            ks_set_duv(uv[k], duv, nullptr, pd->srf[k]);
        }
    }
    return 0;
}

// The sample between the known samples a and b (7 doubles each: x, y, z,
// uA, vA, uB, vB; tangents alike) on the plane bisecting their chord.
// 0, or -1 when no try converged or the uv directions could not be had.
int sample(PieceData *pd, const double *Pa, const double *Ta, const double *Pb,
           const double *Tb, double *Ps, double *Ts)
{
    double Q[3], n[3];
    for (int i = 0; i < 3; ++i) {
        Q[i] = 0.5 * (Pa[i] + Pb[i]);
        n[i] = Pb[i] - Pa[i];
    }
    if (!unit_n(n, 3))
        return -1;
    for (double f : kFractions) {
        double uv[2][2];
        for (int k = 0; k < 2; ++k) {
            const int o = 3 + 2 * k;
            double D0[2] = {Ta[o], Ta[o + 1]}, D1[2] = {Tb[o], Tb[o + 1]};
            if (!unit_n(D0, 2))
                D0[0] = D0[1] = 0.0;
            if (!unit_n(D1, 2))
                D1[0] = D1[1] = 0.0;
            double B1[2], B2[2];
            rma_cr_bez3_from_end_cond(2, Pa + o, D0, Pb + o, D1, B1, B2);
            clamp_uv(B1, pd->box[k]);
            clamp_uv(B2, pd->box[k]);
            rma_ev_bez3(2, Pa + o, B1, B2, Pb + o, f, uv[k], nullptr);
        }
        double S[2][3], d[3];
        if (point_iteration(pd, Q, n, uv, S, d) < 1)
            continue;
        // The line of the tangent planes has no sense of its own: it
        // follows the chord, the direction of travel.
        if (dot3(d, n) < 0.0)
            for (double &c : d)
                c = -c;
        for (int i = 0; i < 3; ++i) {
            Ps[i] = 0.5 * (S[0][i] + S[1][i]);
            Ts[i] = d[i];
        }
        for (int k = 0; k < 2; ++k) {
            double w[2] = {uv[k][0], uv[k][1]}, duv[2];
            if (rma_pullback_P_and_T(S[k], d, pd->srf[k], -1, w, duv) < 0 || !finite_n(duv, 2))
                return -1;
            Ps[3 + 2 * k] = uv[k][0];
            Ps[4 + 2 * k] = uv[k][1];
            Ts[3 + 2 * k] = duv[0];
            Ts[4 + 2 * k] = duv[1];
        }
        return 0;
    }
    return -1;
}

int eval_cb(int, int, void *data, int, const int *, const double *, const double *P_a,
            const double *T_a, const double *, const double *P_b, const double *T_b,
            const double *, double *P_s, double *T_s)
{
    return sample(static_cast<PieceData *>(data), P_a, T_a, P_b, T_b, P_s, T_s);
}

// Squared distance of the points of surface k at two parameter pairs; -1
// when either evaluation fails.
double surface_gap2(PieceData *pd, int k, const double *uv0, const double *uv1)
{
    double A[3], B[3];
    double *oa[1] = {A}, *ob_[1] = {B};
    if (ks_eval2_n(uv0[0], uv0[1], ob(pd->srf[k]), 1, 0, oa) < 0 ||
        ks_eval2_n(uv1[0], uv1[1], ob(pd->srf[k]), 1, 0, ob_) < 0 || !finite_n(A, 3) ||
        !finite_n(B, 3))
        return -1.0;
    return dist2(A, B, 3);
}

void raise(PieceData *pd, int k, double v)
{
    if (v >= 0.0 && v > pd->maxd[k])
        pd->maxd[k] = v;
}

// 3-D first, then surface A at the true and fitted uvA (1), then surface B
// (2).  Below the depth limit the first rejection answers at once; at the
// limit all three are measured and recorded.
int accept_cb(int depth, int max_depth, void *data, int, const int *, const double *Pt,
              const double *Pf)
{
    PieceData *pd = static_cast<PieceData *>(data);
    const bool limit = depth >= max_depth;
    int code = 0;
    double g[3];
    g[0] = dist2(Pt, Pf, 3);
    if (!(g[0] <= pd->tol2)) {
        code = 3;
        if (!limit)
            return code;
    }
    for (int k = 0; k < 2; ++k) {
        g[k + 1] = surface_gap2(pd, k, Pt + 3 + 2 * k, Pf + 3 + 2 * k);
        if (!(g[k + 1] >= 0.0 && g[k + 1] <= pd->tol2) && code == 0) {
            code = k + 1;
            if (!limit)
                return code;
        }
    }
    for (int k = 0; k < 3; ++k)
        raise(pd, k, g[k]);
    return code;
}

double reported(double D, int result, double o)
{
    double K;
    if (D >= 0.0) {
        K = 2.0 * std::sqrt(D);
        K = result != 0 ? 10.0 * (K + o) : std::fmin(K, o);
    } else {
        K = result != 0 ? 1000.0 * (o + 1.0) : o;
    }
    if (K <= KS_tol_mach)
        return 0.0;
    if (K < KS_tol_dist)
        return 1.01 * KS_tol_dist;
    return K;
}

void free_all(ks_spline **bs, ks_curve **c)
{
    for (int k = 0; k < 3; ++k) {
        if (bs[k])
            ks_db_bs(&bs[k]);
        if (c[k])
            ks_db_crv(&c[k]);
    }
}

// A spline of degree above 1 that runs straight within tol becomes a line
// from its first to its last control point over the same knots.  False
// when the line cannot be built (the spline then stays).
bool straighten(ks_spline **bs, double tol)
{
    ks_spline *s = *bs;
    if (s->m <= 1 || s->rat || rma_is_line_segment(s, tol) != 1)
        return true;
    const ks_cnode *last = s->node0;
    while (last->next && last->next->Pw)
        last = last->next;
    ks_spline *line =
        ks_bs_line_t2pt(*s->node0->t, *s->noden->t, s->node0->Pw, last->Pw, s->dim);
    if (!line)
        return false;
    ks_db_bs(bs);
    *bs = line;
    return true;
}

bool box_ok(const double *b)
{
    return finite_n(b, 4) && b[0] <= b[2] && b[1] <= b[3];
}

} // namespace

extern "C" int rma_xff_fit_piece(const double *P0, const double *T0, const double *P1,
                                 const double *T1, const double *uvA0, const double *duvA0,
                                 const double *uvA1, const double *duvA1, const double *uvB0,
                                 const double *duvB0, const double *uvB1, const double *duvB1,
                                 ks_surface *srfA, ks_surface *srfB, const double *boxA,
                                 const double *boxB, double tol, ks_curve **crv,
                                 ks_curve **pcrvA, ks_curve **pcrvB, double *devXYZ,
                                 double *devA, double *devB)
{
    if (crv)
        *crv = nullptr;
    if (pcrvA)
        *pcrvA = nullptr;
    if (pcrvB)
        *pcrvB = nullptr;
    if (!P0 || !T0 || !P1 || !T1 || !uvA0 || !duvA0 || !uvA1 || !duvA1 || !uvB0 || !duvB0 ||
        !uvB1 || !duvB1 || !srfA || !srfB || !boxA || !boxB || !crv || !pcrvA || !pcrvB ||
        !devXYZ || !devA || !devB)
        return -1;
    if (!finite_n(P0, 3) || !finite_n(T0, 3) || !finite_n(P1, 3) || !finite_n(T1, 3) ||
        !finite_n(uvA0, 2) || !finite_n(duvA0, 2) || !finite_n(uvA1, 2) ||
        !finite_n(duvA1, 2) || !finite_n(uvB0, 2) || !finite_n(duvB0, 2) ||
        !finite_n(uvB1, 2) || !finite_n(duvB1, 2) || !box_ok(boxA) || !box_ok(boxB) ||
        !std::isfinite(tol))
        return -1;
    if (ks_dim(ob(srfA)) != 3 || ks_dim(ob(srfB)) != 3)
        return -1;

    const double o = std::fmax(tol, 100.0 * KS_tol_dist);
    PieceData pd;
    std::memcpy(pd.box[0], boxA, 4 * sizeof(double));
    std::memcpy(pd.box[1], boxB, 4 * sizeof(double));
    pd.tol2 = o * o;
    pd.conv2 = (o / 1000.0) * (o / 1000.0);
    pd.maxd[0] = pd.maxd[1] = pd.maxd[2] = -1.0;
    pd.srf[0] = srfA;
    pd.srf[1] = srfB;

    double Pa[7], Ta[7], Pb[7], Tb[7], Pm[7], Tm[7];
    std::memcpy(Pa, P0, 3 * sizeof(double));
    std::memcpy(Ta, T0, 3 * sizeof(double));
    std::memcpy(Pb, P1, 3 * sizeof(double));
    std::memcpy(Tb, T1, 3 * sizeof(double));
    std::memcpy(Pa + 3, uvA0, 2 * sizeof(double));
    std::memcpy(Pa + 5, uvB0, 2 * sizeof(double));
    std::memcpy(Ta + 3, duvA0, 2 * sizeof(double));
    std::memcpy(Ta + 5, duvB0, 2 * sizeof(double));
    std::memcpy(Pb + 3, uvA1, 2 * sizeof(double));
    std::memcpy(Pb + 5, uvB1, 2 * sizeof(double));
    std::memcpy(Tb + 3, duvA1, 2 * sizeof(double));
    std::memcpy(Tb + 5, duvB1, 2 * sizeof(double));

    ks_spline *bs[3] = {nullptr, nullptr, nullptr};
    ks_curve *cv[3] = {nullptr, nullptr, nullptr};
    int result;
    if (sample(&pd, Pa, Ta, Pb, Tb, Pm, Tm) < 0) {
        // No point between the ends: each channel a straight line.
        result = 2;
        int off = 0;
        for (int k = 0; k < 3; ++k) {
            const int dim = kDims[k];
            const double L = std::sqrt(dist2(Pa + off, Pb + off, dim));
            const double t1 = L < KS_tol_knot + KS_tol_dist ? 1.0 : L;
            bs[k] = ks_bs_line_t2pt(0.0, t1, Pa + off, Pb + off, dim);
            off += dim;
        }
        pd.maxd[0] = pd.maxd[1] = pd.maxd[2] = 1e200;
    } else {
        const double t0[3] = {0.0, 0.0, 0.0}, tm[3] = {0.5, 0.5, 0.5}, t1[3] = {1.0, 1.0, 1.0};
        const int st = rma_fitter(accept_cb, eval_cb, &pd, 3, kDims, nullptr, nullptr, t0, Pa,
                                  Ta, tm, Pm, Tm, t1, Pb, Tb, 7, -3, bs);
        if (st == -1)
            for (ks_spline *&s : bs)
                s = nullptr;
        result = st == 0 ? 0 : 1;
    }

    *devXYZ = reported(pd.maxd[0], result, o);
    *devA = reported(pd.maxd[1], result, o);
    *devB = reported(pd.maxd[2], result, o);

    bool ok = bs[0] && bs[1] && bs[2];
    if (ok && result == 0) {
        ok = straighten(&bs[0], 0.5 * std::fmin(o, *devXYZ)) &&
             straighten(&bs[1], 2.0 * KS_tol_knot) && straighten(&bs[2], 2.0 * KS_tol_knot);
    }
    for (int k = 0; k < 3 && ok; ++k) {
        cv[k] = ks_crv_bs(bs[k]);
        if (!cv[k])
            ok = false;
        else
            bs[k] = nullptr;
    }
    if (!ok) {
        free_all(bs, cv);
        return 1;
    }
    *crv = cv[0];
    *pcrvA = cv[1];
    *pcrvB = cv[2];
    return result;
}
