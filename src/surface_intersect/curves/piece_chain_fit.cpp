// Fitting of a run of intersection points into the three curves of a piece.
#include "surface_intersect/curves/piece_chain_fit.h"

#include <algorithm>
#include <cmath>

#include "eval/curve_eval.h"
#include "mapping/fitting/face_piece_fit.h"
#include "mapping/pullback/point_pullback.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "surface_intersect/analytic/plane_crossings.h"

namespace {

void drop(ks_curve **c)
{
    if (*c)
        ks_delete(reinterpret_cast<ks_ob **>(c));
    *c = nullptr;
}

// The domain of srf (umin, vmin, umax, vmax), narrowed per direction by the
// record's uv box where it lies strictly inside.
bool fit_domain(ks_surface *srf, const ks_srfd *sd, double box[4])
{
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), box) != 0)
        return false;
    const ks_mmbox *lim = sd ? static_cast<const ks_mmbox *>(sd->aux) : nullptr;
    if (lim && lim->min && lim->max) {
        for (int d = 0; d < 2; ++d) {
            const double lo = lim->min[d], hi = lim->max[d];
            if (lo > box[d] && lo <= hi && hi < box[d + 2]) {
                box[d] = lo;
                box[d + 2] = hi;
            }
        }
    }
    return true;
}

// Moves piece to start where acc ends and joins it on, so that the three
// curves share one parametrisation even where one of them does not close
// up within the joining tolerance.
void append(ks_curve *acc, ks_curve *piece)
{
    double a[2], p[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(acc), a) == 0 &&
        ks_domain(reinterpret_cast<ks_ob *>(piece), p) == 0)
        ks_crv_chv_ln(piece, a[1], a[1] + (p[1] - p[0]));
    ks_crv_combine(acc, piece);
}

// One end of a step: the point, its unit tangent in the direction of
// travel, its uv and uv direction on each surface.
struct StepEnd {
    double P[3], T[3], uvA[2], dA[2], uvB[2], dB[2];
};

// The three curves of a step (or of its parts joined) with their
// deviations (3-D, on A, on B).
struct StepFit {
    ks_curve *c3 = nullptr, *cA = nullptr, *cB = nullptr;
    double d3 = 0.0, dA = 0.0, dB = 0.0;
    double worst() const { return std::max(d3, std::max(dA, dB)); }
    void drop_all()
    {
        drop(&c3);
        drop(&cA);
        drop(&cB);
    }
};

// What the steps of one run share.
struct StepContext {
    ks_surface *S[2];
    double *box[2];
    double tol;
    // A step whose deviations all lie within this holds the tolerance
    // asked for (the fitter reports nothing between 0 and 1.01 distance
    // tolerances).
    double target;
};

// The deepest halving of a step that misses the tolerance: 2^6 parts of
// the bispan pair's stretch are far more than a cubic needs wherever the
// surfaces cross.
const int kMaxHalvings = 6;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool unit3(double *a)
{
    const double l = std::sqrt(dot3(a, a));
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        a[i] /= l;
    return true;
}

// One fit of the step a .. b to the tolerance asked for: 1 with the curves
// (the uv curves over the 3-D curve's range), 0 when the fitter refused the
// step, found no point between its ends or left no curve.  The fitter is
// asked for that tolerance itself, not for its floor of 100 distance
// tolerances: a step fitted to the floor and then cut and fitted again
// until it holds the tolerance costs every piece several fits, each part's
// samples found anew, where one fit subdivides only where it must.
int fit_once(const StepContext &k, const StepEnd &a, const StepEnd &b, StepFit *f)
{
    *f = StepFit();
    const int r = rma_xff_fit_piece_at(a.P, a.T, b.P, b.T, a.uvA, a.dA, b.uvA, b.dA, a.uvB, a.dB,
                                       b.uvB, b.dB, k.S[0], k.S[1], k.box[0], k.box[1], k.tol,
                                       &f->c3, &f->cA, &f->cB, &f->d3, &f->dA, &f->dB);
    // 2: no point between the ends lies on both surfaces, and the
    // straight lines the fitter leaves are no fit of the run (their
    // deviation is not known).
    if (r == -1 || r == 2 || !f->c3 || !f->cA || !f->cB) {
        f->drop_all();
        return 0;
    }
    // The uv curves take the 3-D curve's range where the fitter left them
    // on another.
    double r3[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(f->c3), r3) == 0) {
        ks_crv_chv_ln(f->cA, r3[0], r3[1]);
        ks_crv_chv_ln(f->cB, r3[0], r3[1]);
    }
    return 1;
}

// The point of both surfaces in the plane normal to the fitted step at the
// middle of its range, from the fitted curves' values there: false when
// the iteration does not settle, leaves the neighbourhood of the fit or
// meets surfaces that do not cross.
bool middle_of(const StepContext &k, const StepEnd &a, const StepEnd &b, const StepFit &f, StepEnd *m)
{
    double r3[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(f.c3), r3) != 0)
        return false;
    const double t = 0.5 * (r3[0] + r3[1]);
    double Q[3], T[3], uv[2][2];
    if (ks_eval_crv_0_t(t, reinterpret_cast<ks_ob *>(f.c3), Q, T) < 0 ||
        ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(f.cA), uv[0]) < 0 ||
        ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(f.cB), uv[1]) < 0 || !unit3(T))
        return false;
    double P[2][3], Su[2][3], Sv[2][3], N[2][3];
    ks_mmbox lim[2] = {{k.box[0], k.box[0] + 2}, {k.box[1], k.box[1] + 2}};
    ks_srfd sd[2];
    for (int s = 0; s < 2; ++s)
        sd[s] = ks_srfd{k.S[s], uv[s], P[s], Su[s], Sv[s], N[s], nullptr, &lim[s]};
    double X[3];
    if (ks_x_sspl_it(&sd[0], &sd[1], Q, T, X, 1e-3 * k.target) < 1)
        return false;
    // The surfaces at the parameters the iteration ended on, their normals'
    // line the tangent, turned the way the fit runs.
    for (int s = 0; s < 2; ++s)
        if (ks_eval2_1normal(uv[s][0], uv[s][1], reinterpret_cast<ks_ob *>(k.S[s]), 1, P[s], Su[s], Sv[s],
                             N[s]) < 0)
            return false;
    double D[3] = {N[1][1] * N[0][2] - N[1][2] * N[0][1], N[1][2] * N[0][0] - N[1][0] * N[0][2],
                   N[1][0] * N[0][1] - N[1][1] * N[0][0]};
    if (!unit3(D))
        return false;
    if (dot3(D, T) < 0.0)
        for (double &c : D)
            c = -c;
    double gap2 = 0.0, off2 = 0.0, chord2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        m->P[i] = 0.5 * (P[0][i] + P[1][i]);
        m->T[i] = D[i];
        gap2 += (P[0][i] - P[1][i]) * (P[0][i] - P[1][i]);
        off2 += (m->P[i] - Q[i]) * (m->P[i] - Q[i]);
        chord2 += (b.P[i] - a.P[i]) * (b.P[i] - a.P[i]);
    }
    // On both surfaces, and the crossing of the plane near the fit, well
    // inside the step (not another branch the plane also meets).
    if (!(gap2 <= k.target * k.target) || !(off2 <= 0.0625 * chord2) || dot3(D, T) < 0.5)
        return false;
    m->uvA[0] = uv[0][0], m->uvA[1] = uv[0][1];
    m->uvB[0] = uv[1][0], m->uvB[1] = uv[1][1];
    double w[2][2] = {{uv[0][0], uv[0][1]}, {uv[1][0], uv[1][1]}};
    if (rma_pullback_P_and_T(P[0], D, k.S[0], -1, w[0], m->dA) < 0 ||
        rma_pullback_P_and_T(P[1], D, k.S[1], -1, w[1], m->dB) < 0)
        return false;
    for (double x : {m->dA[0], m->dA[1], m->dB[0], m->dB[1]})
        if (!std::isfinite(x))
            return false;
    return true;
}

// Joins hi onto lo into *f (the former curves of *f freed): the curves
// appended, the deviations the larger of the two.
void join_halves(StepFit *lo, StepFit *hi, StepFit *f)
{
    append(lo->c3, hi->c3);
    append(lo->cA, hi->cA);
    append(lo->cB, hi->cB);
    lo->d3 = std::max(lo->d3, hi->d3);
    lo->dA = std::max(lo->dA, hi->dA);
    lo->dB = std::max(lo->dB, hi->dB);
    hi->drop_all();
    f->drop_all();
    *f = *lo;
    *lo = StepFit();
}

// The fit *f of the step a .. b, where it still misses the tolerance asked
// for (the fitter kept a piece outside it), halved at a point of both
// surfaces and each half fitted the same way, up to depth halvings.  The
// halves replace the whole only when they come closer, and a stretch where
// neither half does costs two fits and no more; the deviations stay those
// the fits report.  Whatever fails on the way
// (no middle point, a half the fitter cannot make) leaves *f as it was.
void refine(const StepContext &k, const StepEnd &a, const StepEnd &b, int depth, StepFit *f)
{
    if (f->worst() <= k.target || depth <= 0)
        return;
    StepEnd m;
    if (!middle_of(k, a, b, *f, &m))
        return;
    StepFit lo, hi;
    if (!fit_once(k, a, m, &lo))
        return;
    // A half may come out no closer than the whole although halving
    // helps: the halves are refined on unless neither came closer.
    if (!fit_once(k, m, b, &hi) || !(std::min(lo.worst(), hi.worst()) < f->worst())) {
        lo.drop_all();
        hi.drop_all();
        return;
    }
    refine(k, a, m, depth - 1, &lo);
    refine(k, m, b, depth - 1, &hi);
    // Halves that come no more than a hair closer than the whole mark a
    // deviation that halving does not remove (an end of the step off the
    // exact curve by more than the tolerance, as a crossing read where the
    // surfaces lie within it of touching): halved on, the step would end
    // in parts a tenth of a thousandth long, each fitted short of its own
    // ends' tangents, and the curve would kink where they meet.  Only
    // halves at least a hundredth closer replace the whole.
    if (std::max(lo.worst(), hi.worst()) < 0.99 * f->worst()) {
        join_halves(&lo, &hi, f);
    } else {
        lo.drop_all();
        hi.drop_all();
    }
}

} // namespace

extern "C" int ks_xff_fit_piece(ks_srfd *sdA, ks_srfd *sdB, ks_surface *srfA, ks_surface *srfB,
                                double tol, ks_xssd *first, ks_xssd *last, ks_curve **crv,
                                ks_curve **pcA, ks_curve **pcB, double *dev, double *devA,
                                double *devB)
{
    ks_curve *c3 = nullptr, *cA = nullptr, *cB = nullptr;
    double d3 = 0.0, dA = 0.0, dB = 0.0;
    auto hand_out = [&](int ok) {
        if (!ok) {
            drop(&c3);
            drop(&cA);
            drop(&cB);
            d3 = dA = dB = 0.0;
        }
        if (crv)
            *crv = c3;
        else
            drop(&c3);
        if (pcA)
            *pcA = cA;
        else
            drop(&cA);
        if (pcB)
            *pcB = cB;
        else
            drop(&cB);
        if (dev)
            *dev = d3;
        if (devA)
            *devA = dA;
        if (devB)
            *devB = dB;
        return ok;
    };
    hand_out(1); // every output starts null and zero
    if (!first)
        return 1;
    ks_surface *SA = srfA ? srfA : (sdA ? sdA->srf : nullptr);
    ks_surface *SB = srfB ? srfB : (sdB ? sdB->srf : nullptr);
    double boxA[4], boxB[4];
    if (!last || !SA || !SB || !fit_domain(SA, sdA, boxA) || !fit_domain(SB, sdB, boxB))
        return hand_out(0);

    StepContext k = {{SA, SB}, {boxA, boxB}, tol, std::fmax(tol, 1.01 * KS_tol_dist)};
    ks_xssd *h = first;
    for (;;) {
        // An interior point (code 0) after the first step continues the run.
        if (h->s_e_i > 0 || (h->s_e_i == 0 && h == first))
            return hand_out(0);
        ks_xssd *g = h->next;
        if (!g || g == h || g == first || g->s_e_i < 0)
            return hand_out(0);
        StepEnd a, b;
        for (int i = 0; i < 3; ++i)
            a.P[i] = h->V[i], a.T[i] = h->dV[i], b.P[i] = g->V[i], b.T[i] = g->dV[i];
        for (int i = 0; i < 2; ++i) {
            a.uvA[i] = h->a.pV[i], a.dA[i] = h->a.dpV[i], a.uvB[i] = h->b.pV[i], a.dB[i] = h->b.dpV[i];
            b.uvA[i] = g->a.pV[i], b.dA[i] = g->a.dpV[i], b.uvB[i] = g->b.pV[i], b.dB[i] = g->b.dpV[i];
        }
        StepFit sf;
        if (!fit_once(k, a, b, &sf))
            return hand_out(0);
        refine(k, a, b, kMaxHalvings, &sf);
        ks_curve *p3 = sf.c3, *pA = sf.cA, *pB = sf.cB;
        const double e3 = sf.d3, eA = sf.dA, eB = sf.dB;
        if (!c3) {
            c3 = p3, cA = pA, cB = pB;
            d3 = e3, dA = eA, dB = eB;
        } else {
            append(c3, p3);
            append(cA, pA);
            append(cB, pB);
            drop(&p3);
            drop(&pA);
            drop(&pB);
            d3 = std::max(d3, e3);
            dA = std::max(dA, eA);
            dB = std::max(dB, eB);
        }
        if (g == last)
            return hand_out(1);
        h = g->s_e_i > 0 ? g->next : g;
        if (!h || h == first)
            return hand_out(0);
    }
}
