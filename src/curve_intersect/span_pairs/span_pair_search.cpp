/* Capsule-tree search of span pairs and the damped Newton iteration for
 * their crossings and tangential contacts. */
#include "curve_intersect/span_pairs/span_pair_search.h"
#include "curve_intersect/span_pairs/span_pair_search_internal.h"

#include <algorithm>
#include <cmath>

#include "curve/procedural/procedural_spline.h"
#include "eval/span_conversion.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/closed_forms/closed_form_crossings.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/span_record.h"
#include "eval/curve_eval_internal.h"
#include "eval/derivative_algebra.h"
#include "eval/power_basis.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"

namespace {

// Counts pair visits to pace the abort poll.  Unsigned, so that a host that
// runs for a very long time only sees it wrap, never overflow.  Shared by
// all callers; the kernel is not re-entrant here.
unsigned int g_pair_calls = 0;
const unsigned int kAbortPollPeriod = 5000;

// Tangents whose squared sine lies below this are nearly parallel: there
// the intersection iteration converges only linearly.
const double kNearlyParallel = 1e-4;

// The largest power form the plane crossing can take (its roots buffer).
const int kMaxDegree = 63;

double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += a[k] * b[k];
    return s;
}

double dist2(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Point and derivatives 0 .. n (n <= 3) of a power-form span at t into
// out[(n + 1) * dim]; false when it cannot be evaluated.  ws, when given, is
// a workspace open for the order, degree and dimension at hand, which spares
// opening one for each evaluation.
bool eval_pow(ks_spline *pw, double t, int n, double *out, ks_span_ws *ws = nullptr)
{
    const int dim = pw->dim;
    ks_cpoint cells[4];
    for (int k = 0; k <= n; ++k) {
        cells[k].P = out + k * dim;
        cells[k].prev = k > 0 ? &cells[k - 1] : nullptr;
        cells[k].next = k < n ? &cells[k + 1] : nullptr;
    }
    if ((ws ? ks_eval_pow_ws(t, n, pw, cells, ws) : ks_eval_pow(t, n, pw, cells)) != 0)
        return false;
    for (int k = 0; k < (n + 1) * dim; ++k)
        if (!std::isfinite(out[k]))
            return false;
    return true;
}

// The knot range of a power form: [0, 1] for the normalised form.
void pow_range(const ks_spline *pw, double *a, double *b)
{
    if (pw->ctype == KS_POWER01 || !pw->node0 || !pw->noden || !pw->node0->t ||
        !pw->noden->t) {
        *a = 0.0;
        *b = 1.0;
        return;
    }
    *a = *pw->node0->t;
    *b = *pw->noden->t;
}

// Bounds of one span pair's search.  Every level halves a node, so the
// depth is bounded by the resolution of the parameters; the visits bound
// the work when caps stay undecided over many levels (coordinates far
// apart in magnitude make every cap long and fat), which would otherwise
// grow as four to the power of the depth.
const int kMaxSearchDepth = 200;
const long kMaxPairVisits = 1L << 16;

struct PairSearch {
    ks_plyd *X;
    ks_spline *bezA, *bezB; // forms the nodes are split with
    ks_spline *powA, *powB; // forms the iteration runs on
    double kA0, kA1, kB0, kB1; // knot ranges of the power forms
    int dim;
    double eps;
    long visits; // pair visits of this search
};

// 0 apart, 1 to be split further, 2 clearly crossing, 3 nearly parallel or
// close; -1 when a cap is not finite (no split would make it so).
int classify(const ks_cap *CA, const ks_cap *CB, double eps, int dim)
{
    const double d = ks_d_cap2(CA, CB, dim);
    if (!std::isfinite(d) || !std::isfinite(CA->len) || !std::isfinite(CB->len) ||
        !std::isfinite(CA->bend) || !std::isfinite(CB->bend))
        return -1;
    if (d > eps)
        return 0;
    const double small = 0.01 * KS_tol_dist;
    if ((CA->len < small && CA->rad < small) || (CB->len < small && CB->rad < small))
        return 0;
    if (CA->bend > 0.09 || CB->bend > 0.09)
        return 1;
    const double c = dot(CA->D, CB->D, dim);
    const double g = 1.0 - c * c;
    if (g > 2.0 * (CA->bend + CB->bend) + KS_tol_machsqrt)
        return d <= KS_tol_dist ? 2 : 3;
    const double h = CA->len < CB->len ? CA->len : CB->len;
    if (10.0 * eps * eps > h * h * g || (CA->bend < 0.02 && CB->bend < 0.02))
        return 3;
    return 1;
}

// The widened search range of a node: its interval with a margin of about
// KS_tol_dist in length on either side.
void widened(const ks_ss_tr *node, double *lo, double *hi)
{
    const double m = (node->t1 - node->t0) / node->cap->len * KS_tol_dist + KS_tol_knot;
    *lo = node->t0 - m;
    *hi = node->t1 + m;
}

// Builds the record of the root (s, t) and puts it into the pair's ring;
// false when the record cannot be built.
bool record_root(PairSearch &P, double s, double t, double ds, double dt)
{
    int berr = 0;
    ks_ccxd_eps *d = ks_st_to_ply_plyd(s, t, P.X, &berr);
    if (!d || berr != 0) {
        if (d)
            ks_db_ccxd_eps(&d);
        return false;
    }
    if (ks_plyd_ins(P.X, d, ds, dt) == 0)
        ks_db_ccxd_eps(&d);
    return true;
}

// Squared distance, its gradient and Hessian in (s, t) of the two power
// forms, F = |B(t) - A(s)|^2 / 2; false when they cannot be evaluated.
struct DistModel {
    double F, gs, gt, h11, h12, h22;
    double sin2; // squared sine of the angle between the tangents
};

bool dist_model(PairSearch &P, double s, double t, ks_span_ws *ws, DistModel &M)
{
    const int dim = P.dim;
    double EA[9], EB[9];
    if (!eval_pow(P.powA, s, 2, EA, ws) || !eval_pow(P.powB, t, 2, EB, ws))
        return false;
    const double *A1 = EA + dim, *A2 = EA + 2 * dim, *B1 = EB + dim, *B2 = EB + 2 * dim;
    double d[3];
    for (int k = 0; k < dim; ++k)
        d[k] = EB[k] - EA[k];
    const double aa = dot(A1, A1, dim), bb = dot(B1, B1, dim), ab = dot(A1, B1, dim);
    M.F = 0.5 * dot(d, d, dim);
    M.gs = -dot(A1, d, dim);
    M.gt = dot(B1, d, dim);
    M.h11 = aa - dot(A2, d, dim);
    M.h12 = -ab;
    M.h22 = bb + dot(B2, d, dim);
    M.sin2 = aa > 0.0 && bb > 0.0 ? (aa * bb - ab * ab) / (aa * bb) : 1.0;
    return std::isfinite(M.F) && std::isfinite(M.gs) && std::isfinite(M.gt) &&
           std::isfinite(M.h11) && std::isfinite(M.h12) && std::isfinite(M.h22);
}

// The nearest approach of the two spans from (s, t) within [a0, a1] x
// [b0, b1]: Newton on the squared distance, shifted where its Hessian is
// not positive, with the step halved until the distance does not grow.
// The intersection iteration moves towards where the tangent lines meet,
// which for two curves that touch or pass within eps of each other without
// crossing lies far off; this one settles on the common normal, with
// quadratic convergence where the curves stay apart and linear where they
// touch.  A bounded number of steps; false when the forms cannot be
// evaluated.  *dist receives the distance reached, *ds and *dt the last
// steps.
bool nearest_approach(PairSearch &P, double a0, double a1, double b0, double b1, double *s,
                      double *t, double *dist, double *ds, double *dt)
{
    const int kSteps = 60, kHalvings = 30;
    ks_span_ws wspace;
    ks_span_ws *ws =
        ks__span_ws_open(&wspace, 2, P.powA->m > P.powB->m ? P.powA->m : P.powB->m, P.dim) == 0
            ? &wspace
            : nullptr;
    bool ok = true;
    DistModel M;
    double cs = *s, ct = *t, ls = 0.0, lt = 0.0;
    if (!dist_model(P, cs, ct, ws, M))
        ok = false;
    for (int it = 0; ok && it < kSteps && M.F > 0.0; ++it) {
        double h11 = M.h11, h22 = M.h22;
        const double tr = 0.5 * (h11 + h22);
        const double lmin = tr - std::sqrt(0.25 * (h11 - h22) * (h11 - h22) + M.h12 * M.h12);
        const double scale = std::fabs(h11) + std::fabs(h22) + std::fabs(M.h12);
        if (!(scale > 0.0))
            break;
        if (lmin <= 1e-12 * scale) {
            const double shift = 1e-12 * scale - lmin + 1e-6 * scale;
            h11 += shift;
            h22 += shift;
        }
        const double det = h11 * h22 - M.h12 * M.h12;
        if (!(det > 0.0))
            break;
        double Ds = -(h22 * M.gs - M.h12 * M.gt) / det;
        double Dt = -(h11 * M.gt - M.h12 * M.gs) / det;
        bool moved = false;
        for (int h = 0; h < kHalvings; ++h) {
            const double ns = clamp(cs + Ds, a0, a1), nt = clamp(ct + Dt, b0, b1);
            if (ns == cs && nt == ct)
                break;
            DistModel N;
            if (!dist_model(P, ns, nt, ws, N)) {
                ok = false;
                break;
            }
            if (N.F <= M.F) {
                ls = std::fabs(ns - cs);
                lt = std::fabs(nt - ct);
                cs = ns;
                ct = nt;
                M = N;
                moved = true;
                break;
            }
            Ds *= 0.5;
            Dt *= 0.5;
        }
        if (!moved)
            break;
    }
    if (ws)
        ks__span_ws_close(ws);
    if (!ok)
        return false;
    *s = cs;
    *t = ct;
    *dist = std::sqrt(2.0 * M.F);
    *ds = ls;
    *dt = lt;
    return true;
}

// One iteration from the middles of both nodes (class 2).  0, or 1 when the
// search failed.
int single_root(PairSearch &P, ks_ss_tr *nA, ks_ss_tr *nB)
{
    if (nA->cap->len < KS_tol_mach || nB->cap->len < KS_tol_mach)
        return 1;
    double a0, a1, b0, b1;
    widened(nA, &a0, &a1);
    widened(nB, &b0, &b1);
    double s = 0.0, t = 0.0, ds = 0.0, dt = 0.0;
    int near = 0, ierr = 0;
    const int r = ks_x_pow_pow_it(P.powA, P.powB, 10, a0, a1, b0, b1, 0.5 * (nA->t0 + nA->t1),
                                  0.5 * (nB->t0 + nB->t1), &s, &t, P.eps, &near, &ds, &dt, &ierr);
    if (ierr != 0)
        return 1;
    if (r == 1 && !record_root(P, s, t, ds, dt))
        return 1;
    return 0;
}

// Up to three iterations (class 3): from the middles, then from the ends of
// the widened ranges matching the axes' direction.  Roots on the widened
// ranges' ends or on the spans' ends are left to the end records.  0, or 1
// when an iteration or a record failed.
//
// The roots of all starts are gathered before any is recorded.  At a
// tangential contact Newton converges only linearly, so one start may stop
// short of the contact with a large uncertainty while another lands on it;
// two roots that lie within the larger of their uncertainties are the same
// point, and the one known more precisely is kept.  Recording the first
// root at once would leave the imprecise one in the ring beside the
// precise one.
int two_start(PairSearch &P, ks_ss_tr *nA, ks_ss_tr *nB)
{
    double a0, a1, b0, b1;
    widened(nA, &a0, &a1);
    widened(nB, &b0, &b1);
    int failed = 0;
    auto inside = [&](double s, double t) {
        return s != a0 && s != a1 && t != b0 && t != b1 && s > P.kA0 && s < P.kA1 && t > P.kB0 &&
               t < P.kB1;
    };

    struct Root {
        double s, t, ds, dt;
    };
    Root roots[3];
    int nroots = 0;
    auto keep = [&](double s, double t, double ds, double dt) {
        for (int k = 0; k < nroots; ++k) {
            Root &o = roots[k];
            const double ms = std::max(ds, o.ds), mt = std::max(dt, o.dt);
            if (std::fabs(s - o.s) >= ms && std::fabs(t - o.t) >= mt)
                continue;
            if (ds + dt < o.ds + o.dt)
                o = Root{s, t, ds, dt};
            return;
        }
        roots[nroots++] = Root{s, t, ds, dt};
    };

    const bool same = dot(nA->cap->D, nB->cap->D, P.dim) > 0.0;
    const double starts[3][2] = {{0.5 * (nA->t0 + nA->t1), 0.5 * (nB->t0 + nB->t1)},
                                 {a1, same ? b1 : b0},
                                 {a0, same ? b0 : b1}};
    for (int k = 0; k < 3; ++k) {
        double s = 0.0, t = 0.0, ds = 0.0, dt = 0.0;
        int near = 0, ierr = 0;
        const int r = ks_x_pow_pow_it(P.powA, P.powB, 10, a0, a1, b0, b1, starts[k][0],
                                      starts[k][1], &s, &t, P.eps, &near, &ds, &dt, &ierr);
        if (ierr != 0) {
            failed = 1;
            continue;
        }
        if (r == 1 && inside(s, t))
            keep(s, t, ds, dt);
    }

    // Where the curves touch or pass within eps without crossing, the
    // starts above run off to the ends of the ranges (or stop short of a
    // contact, which they reach only linearly): the nearest approach from
    // the middles, or from a root where the tangents are nearly parallel,
    // finds the point pair itself.
    auto approach = [&](double s, double t, Root *onto) {
        double d = 0.0, ls = 0.0, lt = 0.0;
        if (!nearest_approach(P, a0, a1, b0, b1, &s, &t, &d, &ls, &lt)) {
            failed = 1;
            return;
        }
        if (!(d <= P.eps) || !inside(s, t))
            return;
        const double ds = 3.0 * (KS_tol_knot + ls), dt = 3.0 * (KS_tol_knot + lt);
        if (onto)
            *onto = Root{s, t, ds, dt};
        else
            keep(s, t, ds, dt);
    };
    bool close = false;
    for (int k = 0, n = nroots; k < n; ++k) {
        DistModel M;
        if (!dist_model(P, roots[k].s, roots[k].t, nullptr, M))
            continue;
        if (M.F > 0.0 && M.sin2 <= kNearlyParallel) {
            approach(roots[k].s, roots[k].t, &roots[k]);
            if (!dist_model(P, roots[k].s, roots[k].t, nullptr, M))
                continue;
        }
        if (std::sqrt(2.0 * M.F) <= P.eps)
            close = true;
    }
    if (!close)
        approach(starts[0][0], starts[0][1], nullptr);
    for (int k = 0; k < nroots; ++k)
        if (!record_root(P, roots[k].s, roots[k].t, roots[k].ds, roots[k].dt))
            failed = 1;
    return failed;
}

// A node can still be refined while its interval is at least KS_tol_dist
// long and its middle lies strictly inside it (knots of large magnitude
// reach the resolution of doubles first).
bool refinable(const ks_ss_tr *node)
{
    const double m = 0.5 * (node->t0 + node->t1);
    return node->t1 - node->t0 >= KS_tol_dist && node->t0 < m && m < node->t1;
}

// The recursive pair search.  *err: 1 single-root search failed, 2
// two-start search failed, 3 a split failed, the pair cannot be refined
// while undecided, a cap is not finite or the search ran out of its
// bounds, 4 the host asked to abort (ends the whole search).  Every level
// halves the interval of at least one node that is still refinable, and a
// pair with neither refinable stops; the depth and the number of visits
// are bounded besides (running out ends the whole search with err 3).
void pair_search(PairSearch &P, ks_ss_tr *nA, ks_ss_tr *nB, int depth, int *err)
{
    ++g_pair_calls;
    if (g_pair_calls % kAbortPollPeriod == 0 && ks_check_abort() != 0) {
        *err = 4;
        return;
    }
    if (++P.visits > kMaxPairVisits || depth > kMaxSearchDepth) {
        P.visits = kMaxPairVisits + 1;
        *err = 3;
        return;
    }
    const int cls = classify(nA->cap, nB->cap, P.eps, P.dim);
    if (cls == 0)
        return;
    if (cls < 0) {
        *err = 3;
        return;
    }
    if (cls == 2) {
        if (single_root(P, nA, nB) != 0)
            *err = 1;
        return;
    }
    if (cls == 3) {
        if (two_start(P, nA, nB) != 0)
            *err = 2;
        return;
    }
    if (!refinable(nA) && !refinable(nB)) {
        *err = 3;
        return;
    }
    int serr = 0;
    if (ks_ss_tr_spl(nA, P.bezA, &serr) != 0 || serr != 0 || !nA->left || !nA->right) {
        *err = 3;
        return;
    }
    if (ks_ss_tr_spl(nB, P.bezB, &serr) != 0 || serr != 0 || !nB->left || !nB->right) {
        *err = 3;
        return;
    }
    ks_ss_tr *const As[2] = {nA->left, nA->right};
    ks_ss_tr *const Bs[2] = {nB->left, nB->right};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            pair_search(P, As[i], Bs[j], depth + 1, err);
            if (*err == 4 || P.visits > kMaxPairVisits)
                return;
        }
}

} // namespace

extern "C" {

void ks_md_inc_cxc(const double *CA, const double *CB, int dim, int n, double lo, double hi,
                   double *dA, double *dB, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (dA)
        *dA = 0.0;
    if (dB)
        *dB = 0.0;
    if (!CA || !CB || !dA || !dB || dim < 2 || dim > 3 || n < 1 || n > 3 || !(lo <= hi)) {
        *err = 1;
        return;
    }

    // Common tangent: the bisector of the two unit tangents, turned alike.
    double M[3], TA[3], TB[3], T[3];
    const double la = std::sqrt(dot(CA + dim, CA + dim, dim));
    const double lb = std::sqrt(dot(CB + dim, CB + dim, dim));
    if (!(la > KS_tol_mach * KS_tol_mach) || !(lb > KS_tol_mach * KS_tol_mach) ||
        !std::isfinite(la) || !std::isfinite(lb)) {
        *err = 1;
        return;
    }
    for (int k = 0; k < dim; ++k) {
        M[k] = 0.5 * (CA[k] + CB[k]);
        TA[k] = CA[dim + k] / la;
        TB[k] = CB[dim + k] / lb;
    }
    if (dot(TA, TB, dim) < 0.0)
        for (int k = 0; k < dim; ++k)
            TB[k] = -TB[k];
    for (int k = 0; k < dim; ++k)
        T[k] = TA[k] + TB[k];
    const double lt = std::sqrt(dot(T, T, dim));
    if (!(lt > KS_tol_mach)) {
        *err = 1;
        return;
    }
    for (int k = 0; k < dim; ++k)
        T[k] /= lt;

    // The side of the separation across the tangent.
    double sep[3], Y[3] = {0.0, 0.0, 0.0};
    double sum = 0.0;
    for (int k = 0; k < dim; ++k) {
        sep[k] = CA[k] - CB[k];
        sum += std::fabs(sep[k]);
    }
    if (sum <= KS_tol_dist * KS_tol_mach)
        return;
    if (dim == 2) {
        Y[0] = -T[1];
        Y[1] = T[0];
        if (dot(Y, sep, 2) < 0.0) {
            Y[0] = -Y[0];
            Y[1] = -Y[1];
        }
    } else {
        const double a = dot(sep, T, 3);
        double w[3], wsum = 0.0;
        for (int k = 0; k < 3; ++k) {
            w[k] = sep[k] - a * T[k];
            wsum += std::fabs(w[k]);
        }
        if (wsum <= KS_tol_mach) {
            double U[3], W2[3];
            ks_V_basis_3d(T, U, Y, W2);
        } else {
            const double lw = std::sqrt(dot(w, w, 3));
            for (int k = 0; k < 3; ++k)
                Y[k] = w[k] / lw;
        }
    }

    // Both curves as graphs over the common tangent.
    ks_cpoint cellsA[4], cellsB[4];
    for (int k = 0; k <= n; ++k) {
        cellsA[k].P = const_cast<double *>(CA + k * dim);
        cellsB[k].P = const_cast<double *>(CB + k * dim);
        cellsA[k].prev = k > 0 ? &cellsA[k - 1] : nullptr;
        cellsB[k].prev = k > 0 ? &cellsB[k - 1] : nullptr;
        cellsA[k].next = k < n ? &cellsA[k + 1] : nullptr;
        cellsB[k].next = k < n ? &cellsB[k + 1] : nullptr;
    }
    double yA[4], tA[4], yB[4], tB[4], diff[4], q[4];
    ks_der1_crv_xy(cellsA, n, M, T, Y, yA, tA, dim);
    ks_der1_crv_xy(cellsB, n, M, T, Y, yB, tB, dim);
    for (int k = 0; k <= n; ++k) {
        diff[k] = yA[k] - yB[k];
        if (!std::isfinite(diff[k]) || !std::isfinite(tA[k]) || !std::isfinite(tB[k])) {
            *err = 1;
            return;
        }
    }
    ks_der1_to_pow_1(diff, q, n);

    // Where the graphs meet nearest the two points, else come closest.
    double roots[8];
    const int nz = ks_ply_zero(q, n, lo, 0, hi, 0, roots);
    double x = 0.0;
    bool found = false;
    for (int i = 0; i < nz; ++i) {
        if (!(roots[i] > lo && roots[i] < hi))
            continue;
        if (!found || std::fabs(roots[i]) < std::fabs(x))
            x = roots[i];
        found = true;
    }
    if (!found) {
        double dq[3];
        for (int k = 1; k <= n; ++k)
            dq[k - 1] = k * q[k];
        const int nd = n - 1 >= 1 ? ks_ply_zero(dq, n - 1, lo, 0, hi, 0, roots) : 0;
        double nlo = lo, nhi = hi;
        for (int i = 0; i < nd; ++i) {
            const double r = roots[i];
            if (r > 0.0 && r < nhi)
                nhi = r;
            if (r < 0.0 && r > nlo)
                nlo = r;
        }
        lo = nlo;
        hi = nhi;
        const double qlo = std::fabs(ks_eval_taylor_fn_0(lo, diff, n));
        const double q0 = std::fabs(diff[0]);
        const double qhi = std::fabs(ks_eval_taylor_fn_0(hi, diff, n));
        if (qlo < (q0 < qhi ? q0 : qhi))
            x = lo;
        else if (q0 <= qhi)
            x = 0.0;
        else
            x = hi;
    }

    // The parameters' increments along the graphs.
    tA[0] = 0.0;
    tB[0] = 0.0;
    *dA = ks_eval_taylor_fn_0(x, tA, n);
    *dB = ks_eval_taylor_fn_0(x, tB, n);
}

int ks_x_pow_pow_it(ks_spline *powA, ks_spline *powB, int n, double a0, double a1, double b0,
                    double b1, double s, double t, double *s_out, double *t_out, double eps,
                    int *near, double *ds, double *dt, int *err)
{
    int local_err = 0, local_near = 0;
    double local_ds = 0.0, local_dt = 0.0, local_s = 0.0, local_t = 0.0;
    if (!err)
        err = &local_err;
    if (!near)
        near = &local_near;
    if (!ds)
        ds = &local_ds;
    if (!dt)
        dt = &local_dt;
    if (!s_out)
        s_out = &local_s;
    if (!t_out)
        t_out = &local_t;
    *err = 0;
    *near = 0;
    *ds = 3.0 * KS_tol_knot;
    *dt = 3.0 * KS_tol_knot;
    *s_out = s;
    *t_out = t;
    if (!powA || !powB || powA->dim != powB->dim || powA->dim < 1 || powA->dim > 3 ||
        powA->m > kMaxDegree || !(a0 <= a1) || !(b0 <= b1) || !std::isfinite(s) ||
        !std::isfinite(t)) {
        *err = 1;
        return 0;
    }
    const int dim = powA->dim;
    const bool prcA = ks_q_bs_prc(powA) != 0;
    // One workspace for every evaluation below (orders up to 3); without it
    // each evaluation opens its own.
    ks_span_ws wspace;
    ks_span_ws *ws =
        ks__span_ws_open(&wspace, 3, powA->m > powB->m ? powA->m : powB->m, dim) == 0 ? &wspace
                                                                                   : nullptr;
    const double w = 1.0 + 2.0 * KS_tol_dist;

    double EA[12], EB[12];       // points and derivatives at the current s, t
    double PAprev[3], PBprev[3]; // points of the previous evaluation
    double prev_total = -1.0, prev2_total = -1.0;
    double last_s_step = 0.0, last_t_step = 0.0;
    double test = -1.0; // the tangential separation of the last computed step
    bool evaluated = false;
    int result = 0;
    bool no_root = false;

    for (int i = 0; i < n; ++i) {
        const double f = i == 0 ? 0.1 : (i == 1 ? 0.3 : (i == 2 ? 0.7 : 1.0));
        if (evaluated)
            for (int k = 0; k < dim; ++k) {
                PAprev[k] = EA[k];
                PBprev[k] = EB[k];
            }
        if (!eval_pow(powA, s, 1, EA, ws) || !eval_pow(powB, t, 1, EB, ws)) {
            *err = 1;
            break;
        }
        const double *PA = EA, *dA1 = EA + dim, *PB = EB, *dB1 = EB + dim;
        double d[3];
        for (int k = 0; k < dim; ++k)
            d[k] = PB[k] - PA[k];
        *near = dist2(PA, PB, dim) <= eps * eps ? 1 : 0;

        if (i >= 1) {
            if (prev_total == 0.0)
                break;
            if (prev2_total >= 0.0 && prev2_total <= 4.0 * prev_total &&
                (prev_total <= KS_tol_knot || (dist2(PA, PAprev, dim) <= KS_tol_dist2 &&
                                               dist2(PB, PBprev, dim) <= KS_tol_dist2)))
                break;
        }
        evaluated = true;

        const double aa = dot(dA1, dA1, dim), bb = dot(dB1, dB1, dim), ab = dot(dA1, dB1, dim);
        const double da = dot(d, dA1, dim), db = dot(d, dB1, dim);
        test = (bb > 0.0 ? db * db / bb : 0.0) + (aa > 0.0 ? da * da / aa : 0.0);

        double Ds, Dt;
        const double det = aa * bb - ab * ab;
        if (std::fabs(det) > (aa * bb + ab * ab) * 1e4 * KS_tol_mach) {
            Ds = (bb * da - ab * db) / det;
            Dt = (ab * da - aa * db) / det;
        } else {
            // Nearly parallel tangents: move along the local graphs of both
            // curves from where A crosses B's normal plane.
            double CB[12], CA[12], roots[kMaxDegree + 2];
            if (!eval_pow(powB, t, 3, CB, ws)) {
                *err = 1;
                break;
            }
            int nr;
            if (prcA)
                nr = ks_x_ipl_prc_bs(CB, CB + dim, powA, roots, 10);
            else
                nr = ks_x_pow_ipl(powA, CB, CB + dim, roots);
            if (nr == -2) {
                *err = 1;
                break;
            }
            if (nr <= 0) {
                no_root = true;
                break;
            }
            int pick = 0;
            double best = -1.0;
            for (int r = 0; r < nr; ++r) {
                if (r > 0 && !(roots[r] >= a0 && roots[r] <= a1))
                    continue;
                if (!eval_pow(powA, roots[r], 0, CA, ws)) {
                    *err = 1;
                    break;
                }
                const double dd = dist2(CA, CB, dim);
                if (r == 0 || dd < best) {
                    best = dd;
                    pick = r;
                }
            }
            if (*err != 0)
                break;
            const double s0 = roots[pick];
            if (!eval_pow(powA, s0, 3, CA, ws)) {
                *err = 1;
                break;
            }
            double dBinc = 0.0, dAinc = 0.0;
            int merr = 0;
            ks_md_inc_cxc(CB, CA, dim, 3, (b0 - t) * w, (b1 - t) * w, &dBinc, &dAinc, &merr);
            if (merr != 0) {
                *err = 1;
                break;
            }
            Dt = dBinc;
            Ds = s0 + dAinc - s;
        }
        if (!std::isfinite(Ds) || !std::isfinite(Dt)) {
            *err = 1;
            break;
        }
        const double sn = clamp(s + f * Ds, a0, a1);
        const double tn = clamp(t + f * Dt, b0, b1);
        last_s_step = std::fabs(sn - s);
        last_t_step = std::fabs(tn - t);
        s = sn;
        t = tn;
        prev2_total = prev_total;
        prev_total = last_s_step + last_t_step;
    }

    if (ws)
        ks__span_ws_close(ws);
    *ds = 3.0 * (KS_tol_knot + last_s_step);
    *dt = 3.0 * (KS_tol_knot + last_t_step);
    *s_out = s;
    *t_out = t;
    if (*err == 0 && !no_root && test >= 0.0 && test < KS_tol_dist2)
        result = 1;
    return result;
}

} // extern "C"

int ks__plyd_tree_search(ks_plyd *X, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!X || !X->plyA || !X->plyB || X->plyA->dim != X->plyB->dim || X->plyA->dim < 1 ||
        X->plyA->dim > 3) {
        *err = 1;
        return 1;
    }
    PairSearch P;
    P.X = X;
    P.dim = X->plyA->dim;
    P.eps = X->eps;
    P.bezA = ks_Bez_ply(X->plyA);
    P.bezB = ks_Bez_ply(X->plyB);
    P.powA = ks_pow_ply(X->plyA);
    P.powB = ks_pow_ply(X->plyB);
    if (!P.bezA || !P.bezB || !P.powA || !P.powB) {
        *err = 1;
        return 1;
    }
    pow_range(P.powA, &P.kA0, &P.kA1);
    pow_range(P.powB, &P.kB0, &P.kB1);
    P.visits = 0;

    int terr = 0;
    ks_ss_tr *rootA = ks_tree_ply(X->plyA, &terr);
    if (!rootA || terr != 0) {
        ks_db_ss_tr(&rootA);
        *err = 1;
        return 1;
    }
    ks_ss_tr *rootB = ks_tree_ply(X->plyB, &terr);
    if (!rootB || terr != 0) {
        ks_db_ss_tr(&rootA);
        ks_db_ss_tr(&rootB);
        *err = 1;
        return 1;
    }

    int serr = 0;
    pair_search(P, rootA, rootB, 0, &serr);
    // Trees that their span records keep hold a count and stay.
    ks_db_ss_tr(&rootA);
    ks_db_ss_tr(&rootB);
    if (serr != 0) {
        *err = 2;
        return 1;
    }
    return 0;
}
