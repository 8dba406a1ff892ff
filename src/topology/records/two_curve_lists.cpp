#include "topology/records/two_curve_lists.h"

#include <atomic>
#include <cmath>
#include <cstddef>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "eval/arc_length.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/pullback/pushforward.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_record.h"

namespace {

// Off at start-up; read once per 3D build so one build sees one setting.
std::atomic<int> g_prj_fixes{0};

// sin 2 degrees: how far a direction may turn off a side and still count
// as running along it, and the share of a point's distance to the surface
// allowed beyond a side.
const double kSin2 = 0.034899497;

// Option word of the curve mappings, handed on unchanged.
const int kMapDepth = 10;

// Point classes.
const int kUMin = 1, kVMin = 2, kUMax = 4, kVMax = 8;
const int kUBits = kUMin | kUMax, kVBits = kVMin | kVMax, kSideBits = kUBits | kVBits;
const int kAlong = 0x10, kPole = 0x20;
const int kBeyond = -1, kFailed = -2;

bool finite2(const double *uv) { return std::isfinite(uv[0]) && std::isfinite(uv[1]); }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to unit length; false (v left) when it has none.
bool unit3(double *v)
{
    const double n = std::sqrt(dot3(v, v));
    if (!(n > 0.0) || !std::isfinite(n))
        return false;
    v[0] /= n;
    v[1] /= n;
    v[2] /= n;
    return true;
}

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dot3(d, d));
}

ks_2crvl *new_node(ks_curve *uvcrv, ks_curve *xyzcrv)
{
    ks_2crvl *n = static_cast<ks_2crvl *>(ks_al_mem(sizeof(ks_2crvl)));
    if (!n)
        return nullptr;
    n->next = n->prev = n;
    n->uvcrv = uvcrv;
    n->xyzcrv = xyzcrv;
    return n;
}

// Appends the pair; false, the list unchanged, when memory is refused.
bool append(ks_2crvl **list, ks_curve *uvcrv, ks_curve *xyzcrv)
{
    const bool empty = *list == nullptr;
    ks_2crvl *first = ks_append_crvs_2crvl(list, uvcrv, xyzcrv);
    return empty ? *list != nullptr : first != nullptr;
}

void delete_curve(ks_curve **crv)
{
    if (*crv) {
        ks_ob *o = *crv;
        ks_delete(&o);
        *crv = nullptr;
    }
}

// The curve of a fitted spline, or null (the spline freed) when memory is
// refused.
ks_curve *wrap(ks_spline *bs)
{
    ks_curve *c = ks_crv_bs(bs);
    if (!c)
        ks_db_bs(&bs);
    return c;
}

// The push-forward of the uv curve over its whole domain as a new curve;
// null when none comes back.  *refused is set when memory ran out.
ks_curve *push_forward(ks_curve *uvcrv, ks_surface *srf, double tol, bool *refused)
{
    *refused = false;
    double dom[2];
    if (ks_dom_def_crv(uvcrv, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
        return nullptr;
    ks_spline *res = nullptr;
    rma_pushforward(uvcrv, srf, dom[0], nullptr, nullptr, dom[1], nullptr, nullptr, tol, kMapDepth,
                    &res);
    if (!res)
        return nullptr;
    ks_curve *c = wrap(res);
    *refused = !c;
    return c;
}

// Whether the curve's tangent direction breaks at t (no tangent counts as a
// break), as the list splitter tells breaks.
bool tangent_break(ks_curve *crv, double t)
{
    double R[3], L[3];
    const int r = ks_eval1_t(t, crv, R);
    if (r < 0)
        return true;
    if (r == 0)
        return false;
    return ks_evalb1_t(t, crv, L) < 0 || !ks_q_V_parallel(R, L, crv->dim);
}

// Whether the curve still has a tangent break at an inner knot or joint:
// after the list's curves were split, one is left only where the split was
// cut short by refused memory (which the splitter does not always tell).
bool has_tangent_break(ks_curve *crv)
{
    if (!crv || !crv->bs0 || crv->dim < 1 || crv->dim > 3)
        return crv && crv->dim > 3;
    ks_spline *s = crv->bs0;
    for (int k = 0; s && k < crv->nbs; ++k, s = s->next) {
        if (!s->node0 || !s->node0->t || !s->noden)
            return true;
        for (ks_cnode *nd = s->node0->next; nd && nd != s->noden; nd = nd->next) {
            if (!nd->t || nd->t == nd->prev->t || *nd->t == *nd->prev->t)
                continue;
            if (tangent_break(crv, *nd->t))
                return true;
        }
        if (k + 1 < crv->nbs && s->next && s->next != crv->bs0 && s->noden->t &&
            tangent_break(crv, *s->noden->t))
            return true;
    }
    return false;
}

// ------------------------------------------------- the 3D-to-uv builder

struct Build {
    ks_surface *srf;
    ks_curve *crv; // what remains of the input curve
    double tol;
    bool fixes;
    double u0, v0, u1, v1;
    int formu, formv, poleu, polev;
    double T[3]; // tangent at the point last classified
};

// The side test of one candidate: uv is moved onto its sides; kBeyond when
// P lies beyond one of them by more than max(tol, |P - S| sin 2deg), else
// the candidate's bits with kAlong when it has one side only and the
// tangent runs along it; kFailed when the surface cannot be evaluated.
int side_test(const Build &b, int cand, const double *P, double uv[2])
{
    if (!(cand & kSideBits))
        return kFailed;
    int qu = 1, qv = 1; // +1 larger u (v), -1 smaller
    if (cand & kUMin) {
        uv[0] = b.u0;
    } else if (cand & kUMax) {
        uv[0] = b.u1;
        qu = -1;
    } else if (uv[0] > 0.5 * (b.u0 + b.u1)) {
        qu = -1;
    }
    if (cand & kVMin) {
        uv[1] = b.v0;
    } else if (cand & kVMax) {
        uv[1] = b.v1;
        qv = -1;
    } else if (uv[1] > 0.5 * (b.v0 + b.v1)) {
        qv = -1;
    }
    const int quadrant = qu > 0 ? (qv > 0 ? 1 : 4) : (qv > 0 ? 2 : 3);
    double S[3], Su[3], Sv[3], N[3];
    if (ks_eval2_1normal(uv[0], uv[1], b.srf, quadrant, S, Su, Sv, N) < 0)
        return kFailed;
    double Du[3], Dv[3];
    cross3(Sv, N, Du);
    cross3(N, Su, Dv);
    const bool du_ok = unit3(Du), dv_ok = unit3(Dv);
    const double d[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
    const double m = std::fmax(b.tol, std::sqrt(dot3(d, d)) * kSin2);
    const double f = du_ok ? dot3(d, Du) : 0.0, h = dv_ok ? dot3(d, Dv) : 0.0;
    if (((cand & kUMin) && -f > m) || ((cand & kUMax) && f > m) || ((cand & kVMin) && -h > m) ||
        ((cand & kVMax) && h > m))
        return kBeyond;
    int result = cand & kSideBits;
    const bool one_u = (cand & kUBits) && (cand & kUBits) != kUBits && !(cand & kVBits);
    const bool one_v = (cand & kVBits) && (cand & kVBits) != kVBits && !(cand & kUBits);
    double T[3] = {b.T[0], b.T[1], b.T[2]};
    if ((one_u || one_v) && unit3(T)) {
        const double across = one_u ? (du_ok ? dot3(T, Du) : 1.0) : (dv_ok ? dot3(T, Dv) : 1.0);
        if (std::fabs(across) <= kSin2)
            result |= kAlong;
    }
    return result;
}

// The class of the curve's point at t, its uv on the surface into uv.
int classify(Build &b, double t, double uv[2])
{
    double P[3];
    if (ks_eval1_1(t, b.crv, P, b.T) < 0)
        return kFailed;
    const int r = rma_clspt_srf(b.srf, P, 0, uv);
    if (r < 0 || !finite2(uv))
        return kFailed;
    int cls = r >= 1 && r <= 4 ? kPole : 0;
    if (std::fabs(uv[0] - b.u0) <= KS_tol_knot)
        cls |= kUMin;
    else if (std::fabs(uv[0] - b.u1) <= KS_tol_knot)
        cls |= kUMax;
    if ((cls & kUBits) && b.formu > 0)
        cls |= kUBits;
    if (std::fabs(uv[1] - b.v0) <= KS_tol_knot)
        cls |= kVMin;
    else if (std::fabs(uv[1] - b.v1) <= KS_tol_knot)
        cls |= kVMax;
    if ((cls & kVBits) && b.formv > 0)
        cls |= kVBits;
    if (cls == 0)
        return 0;

    int cands[4], n = 0;
    const int low = cls & kSideBits;
    if (low == kSideBits) {
        cands[0] = kUMin | kVMin;
        cands[1] = kUMax | kVMin;
        cands[2] = kUMin | kVMax;
        cands[3] = kUMax | kVMax;
        n = 4;
    } else if (low == kUBits || ((cls & kPole) && (cls & kVBits))) {
        cands[0] = kUMin;
        cands[1] = kUMax;
        n = 2;
    } else if (low == kVBits || ((cls & kPole) && (cls & kUBits))) {
        cands[0] = kVMin;
        cands[1] = kVMax;
        n = 2;
    } else {
        cands[0] = cls;
        n = 1;
    }
    double w[2] = {uv[0], uv[1]};
    for (int i = 0; i < n; ++i) {
        w[0] = uv[0];
        w[1] = uv[1];
        const int res = side_test(b, cands[i], P, w);
        if (res == kFailed)
            return kFailed;
        if (res != kBeyond) {
            // A point on one side sits exactly on it; a seam point keeps the
            // end the closest-point search gave (the end fixes settle it).
            if ((cls & kUBits) == kUMin)
                uv[0] = b.u0;
            else if ((cls & kUBits) == kUMax)
                uv[0] = b.u1;
            if ((cls & kVBits) == kVMin)
                uv[1] = b.v0;
            else if ((cls & kVBits) == kVMax)
                uv[1] = b.v1;
            return cls | (res & kAlong);
        }
    }
    uv[0] = w[0];
    uv[1] = w[1];
    return kBeyond;
}

bool on_u_seam(int cls) { return cls >= 0 && (cls & kUBits) == kUBits; }
bool on_v_seam(int cls) { return cls >= 0 && (cls & kVBits) == kVBits; }

// A jump between consecutive uvs a (class ca) and bb on a surface with a
// closed direction or a pole: the class of the seam or pole crossed, else 0.
int jump(const Build &b, const double *a, int ca, const double *bb)
{
    const double du = (b.u1 - b.u0) / 4.0, dv = (b.v1 - b.v0) / 4.0;
    const double uq = b.u0 + du, u3q = b.u0 + 3.0 * du;
    const double vq = b.v0 + dv, v3q = b.v0 + 3.0 * dv;
    const bool has_u = ca > 0 && (ca & kUBits), has_v = ca > 0 && (ca & kVBits);
    if (b.formu > 0 && !on_u_seam(ca) &&
        ((a[0] < uq && bb[0] > u3q) || (a[0] > u3q && bb[0] < uq)))
        return kUBits;
    if (!has_u && dv > 0.0) {
        const bool quarter = std::floor((a[1] - b.v0) / dv) != std::floor((bb[1] - b.v0) / dv);
        if ((b.poleu & 1) && a[0] < uq && bb[0] < uq && quarter)
            return kPole | kUMin;
        if ((b.poleu & 2) && a[0] > u3q && bb[0] > u3q && quarter)
            return kPole | kUMax;
    }
    if (b.formv > 0 && !on_v_seam(ca) &&
        ((a[1] < vq && bb[1] > v3q) || (a[1] > v3q && bb[1] < vq)))
        return kVBits;
    if (!has_v && du > 0.0) {
        const bool quarter = std::floor((a[0] - b.u0) / du) != std::floor((bb[0] - b.u0) / du);
        if ((b.polev & 1) && a[1] < vq && bb[1] < vq && quarter)
            return kPole | kVMin;
        if ((b.polev & 2) && a[1] > v3q && bb[1] > v3q && quarter)
            return kPole | kVMax;
    }
    return 0;
}

struct Sample {
    double t;
    double uv[2];
    int cls;
};

// The class the curve takes right after leaving the class c at s.t on
// [s.t, t1] (at_end the sample at t1); kFailed when a point cannot be
// placed.
int class_after(Build &b, const Sample &s, double t1, const Sample &at_end, int m)
{
    const int E = at_end.cls;
    const int c = s.cls;
    if (c == kBeyond || c == 0 || (c & kAlong))
        return c;
    const int steps = 3 * m + 1;
    double lo = s.t, hi = t1;
    int cand = E;
    for (int pass = 0; pass < 6; ++pass) {
        const double step = (hi - lo) / steps;
        if (!(step >= KS_tol_knot))
            break;
        bool differs = false;
        for (int i = 1; i <= steps; ++i) {
            const double x = i == steps ? hi : lo + i * step;
            double uv[2];
            // The end of the span is classified once, by the caller.
            const int k = x == t1 ? at_end.cls : classify(b, x, uv);
            if (k == kFailed)
                return kFailed;
            if (k != c) {
                hi = x;
                lo = x - step;
                cand = k;
                differs = true;
                break;
            }
        }
        if (!differs)
            return c;
    }
    return cand;
}

// The end of the piece that starts at s, searched up to t1, the end of the
// spline holding s.t; the piece class into *P.  false when a point cannot
// be placed.
bool piece_end(Build &b, const Sample &s, double t1, int m, int *P, Sample *end)
{
    Sample e;
    e.t = t1;
    e.cls = classify(b, t1, e.uv);
    if (e.cls == kFailed)
        return false;
    const int E = e.cls;
    const Sample at_end = e;
    const int pc = class_after(b, s, t1, at_end, m);
    if (pc == kFailed)
        return false;
    *P = pc;

    // The passes narrow a change down until a step is below the knot
    // tolerance: where the curve enters or leaves the domain the piece must
    // end on the side itself, not a coarse step short of it.  Each pass
    // that goes on shrinks the interval 3m + 1 times; one that cannot
    // (parameters too close for the sampling to tell apart) ends the search,
    // and kMaxPasses bounds it whatever the parameters' size.
    constexpr int kMaxPasses = 200;
    const int steps = 3 * m + 1;
    Sample lo = s;
    double hi = t1;
    double width = INFINITY;
    bool probed = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const double step = (hi - lo.t) / steps;
        if (!(step >= KS_tol_knot) || !(hi - lo.t < width))
            break;
        width = hi - lo.t;
        Sample prev = lo, before_last = lo;
        bool changed = false;
        for (int i = 1; i <= steps; ++i) {
            Sample x;
            x.t = i == steps ? hi : lo.t + i * step;
            if (x.t == t1)
                x = at_end;
            else
                x.cls = classify(b, x.t, x.uv);
            if (x.cls == kFailed)
                return false;
            bool change = x.cls != pc && x.cls != lo.cls;
            if (!change && pc == 0) {
                const int j = jump(b, prev.uv, prev.cls, x.uv);
                if (j) {
                    change = true;
                    // An interior point past a seam or pole ends the piece
                    // there: it carries the class of what was crossed.
                    if (x.cls == 0)
                        x.cls = j;
                } else if (b.fixes && x.cls != prev.cls && x.cls > 0 && (x.cls & kSideBits)) {
                    change = true;
                }
            }
            if (change && !probed && x.t == t1 && pc == 0 && prev.cls == 0 && prev.t > lo.t &&
                (on_u_seam(x.cls) || on_v_seam(x.cls))) {
                // The change is the spline's end itself, which lies on a
                // seam.  When the curve is still interior, on the same side,
                // as close before the end as the narrowing can tell apart
                // (its last interval is steps knot tolerances wide), the
                // narrowing would only close in on the end: the piece runs
                // to it.
                // One probe answers for every pass.
                probed = true;
                Sample y;
                y.t = t1 - steps * KS_tol_knot;
                if (y.t > prev.t) {
                    y.cls = classify(b, y.t, y.uv);
                    if (y.cls == kFailed)
                        return false;
                    if (y.cls == 0 && !jump(b, prev.uv, prev.cls, y.uv)) {
                        *end = at_end;
                        return true;
                    }
                }
            }
            if (change) {
                lo = prev;
                hi = x.t;
                e = x;
                changed = true;
                break;
            }
            before_last = prev;
            prev = x;
        }
        if (changed)
            continue;
        // prev is the last sample (at hi), before_last the one before it.
        if (prev.cls == pc) {
            if (E != pc) {
                lo = prev;
                continue;
            }
            // The piece runs to t1, unless (with the fixes) the last step
            // jumps across a seam or pole.
            e = at_end;
            if (b.fixes && pc == 0 && before_last.t > s.t &&
                jump(b, before_last.uv, before_last.cls, at_end.uv))
                e = before_last;
            *end = e;
            return true;
        }
        lo = before_last;
        hi = prev.t;
        e = prev;
    }
    *end = e;
    return true;
}

// Box diagonal of the curve's control points (their box holds the curve).
double control_diagonal(const ks_curve *crv)
{
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    const ks_spline *bs = crv->bs0;
    for (int k = 0; bs && k < crv->nbs; ++k, bs = bs->next) {
        for (const ks_cnode *n = bs->node0; n; n = n->next) {
            if (!n->Pw)
                continue;
            const double w = bs->rat < 0 ? n->Pw[3] : 1.0;
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::fmin(lo[i], n->Pw[i] / w);
                hi[i] = std::fmax(hi[i], n->Pw[i] / w);
            }
        }
    }
    const double d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    return std::sqrt(dot3(d, d));
}

// The pole-piece test: 1 and the pole class (uvs set to the pole corner)
// when the piece is a tiny one at a pole, 0 when not, -1 on a failed
// evaluation.
int pole_piece(const Build &b, ks_curve *piece, double *uv_a, double *uv_b, int *cls)
{
    if (!b.poleu && !b.polev)
        return 0;
    const double diag = control_diagonal(piece);
    if (!(diag <= b.tol))
        return 0;
    double A[3], B[3], C[3];
    if (ks_eval2_0(uv_a[0], uv_a[1], b.srf, A) < 0 || ks_eval2_0(uv_b[0], uv_b[1], b.srf, B) < 0)
        return -1;
    if ((b.poleu & 1) || (b.polev & 1)) {
        if (ks_eval2_0(b.u0, b.v0, b.srf, C) < 0)
            return -1;
        if (dist3(A, C) <= b.tol && dist3(B, C) <= b.tol) {
            uv_a[0] = uv_b[0] = b.u0;
            uv_a[1] = uv_b[1] = b.v0;
            *cls = kPole | ((b.poleu & 1) ? kUMin : 0) | ((b.polev & 1) ? kVMin : 0);
            return 1;
        }
    }
    if ((b.poleu & 2) || (b.polev & 2)) {
        if (ks_eval2_0(b.u1, b.v1, b.srf, C) < 0)
            return -1;
        if (dist3(A, C) <= b.tol && dist3(B, C) <= b.tol) {
            uv_a[0] = uv_b[0] = b.u1;
            uv_a[1] = uv_b[1] = b.v1;
            *cls = kPole | ((b.poleu & 2) ? kUMax : 0) | ((b.polev & 2) ? kVMax : 0);
            return 1;
        }
    }
    return 0;
}

// The surface parameters of the piece's point at t; false on failure.
bool inside_uv(const Build &b, ks_curve *piece, double t, double uv[2])
{
    double P[3];
    if (ks_eval1_0(t, piece, P) < 0)
        return false;
    return rma_clspt_srf(b.srf, P, 0, uv) >= 0 && finite2(uv);
}

// Puts a seam end (dir 0 u, 1 v) on the side the piece leaves it for, as
// told by the piece's point one step s inside.
bool seam_end(const Build &b, ks_curve *piece, double t, double s, int dir, double *uv)
{
    double w[2];
    if (!inside_uv(b, piece, t + s, w))
        return false;
    const double lo = dir == 0 ? b.u0 : b.v0, hi = dir == 0 ? b.u1 : b.v1;
    const double q = (hi - lo) / 4.0;
    if (w[dir] < lo + q)
        uv[dir] = lo;
    else if (w[dir] > hi - q)
        uv[dir] = hi;
    return true;
}

// The end fixes of an interior piece from ta (uv_a, class ca) to tb.
bool end_fixes(const Build &b, ks_curve *piece, double ta, double *uv_a, int ca, double tb,
               double *uv_b, int cb)
{
    const int m = piece->bs0 ? piece->bs0->m : 1;
    const double s = (tb - ta) / (12 * m + 1);
    const struct {
        double t, dir;
        double *uv;
        int cls;
    } ends[2] = {{ta, 1.0, uv_a, ca}, {tb, -1.0, uv_b, cb}};
    bool pole_set[2][2] = {{false, false}, {false, false}}; // [end][dir]
    for (int k = 0; k < 2; ++k) {
        const auto &end = ends[k];
        if (end.cls < 0 || !(end.cls & kPole))
            continue;
        const bool free_u = b.polev && (end.cls & kVBits);
        const bool free_v = b.poleu && (end.cls & kUBits);
        if (!free_u && !free_v)
            continue;
        pole_set[k][0] = free_u;
        pole_set[k][1] = free_v;
        double w1[2], w2[2];
        if (!inside_uv(b, piece, end.t + end.dir * s, w1) ||
            !inside_uv(b, piece, end.t + 2.0 * end.dir * s, w2))
            return false;
        if (free_u)
            end.uv[0] = std::fmin(b.u1, std::fmax(b.u0, 2.0 * w1[0] - w2[0]));
        if (free_v)
            end.uv[1] = std::fmin(b.v1, std::fmax(b.v0, 2.0 * w1[1] - w2[1]));
    }
    // At a pole the closest-point search puts the free coordinate on the
    // seam whatever the curve does there: the value taken from the curve
    // above stands, the seam fix would throw it away.
    for (int k = 0; k < 2; ++k) {
        const auto &end = ends[k];
        for (int dir = 0; dir < 2; ++dir) {
            if (pole_set[k][dir])
                continue;
            const bool seam = dir == 0 ? on_u_seam(end.cls) : on_v_seam(end.cls);
            if (seam && !seam_end(b, piece, end.t, end.dir * s, dir, end.uv))
                return false;
        }
    }
    return true;
}

// The constant coordinate of a piece on a side, and the seam fix of the
// other direction.
bool side_piece(const Build &b, ks_curve *piece, int P, double ta, double *uv_a, int ca,
                double tb, double *uv_b, int cb)
{
    const bool on_u = P & kUBits, on_v = P & kVBits;
    if (on_u) {
        uv_a[0] = uv_b[0] = (P & kUMin) ? b.u0 : b.u1;
    } else {
        uv_a[1] = uv_b[1] = (P & kVMin) ? b.v0 : b.v1;
    }
    const int m = piece->bs0 ? piece->bs0->m : 1;
    const double s = (tb - ta) / (12 * m + 1);
    // v is fixed for pieces on a u side, u for pieces on a v side only.
    for (int dir = 0; dir < 2; ++dir) {
        if (dir == 0 ? !(on_v && !on_u) : !on_u)
            continue;
        if (dir == 0 ? on_u_seam(ca) : on_v_seam(ca))
            if (!seam_end(b, piece, ta, s, dir, uv_a))
                return false;
        if (dir == 0 ? on_u_seam(cb) : on_v_seam(cb))
            if (!seam_end(b, piece, tb, -s, dir, uv_b))
                return false;
    }
    return true;
}

// The first spline of the curve holding t: [a - tol, b) for the first,
// [a, b) for the others; null when none does.
ks_spline *spline_at(ks_curve *crv, double t)
{
    ks_spline *bs = crv->bs0;
    for (int k = 0; bs && k < crv->nbs; ++k, bs = bs->next) {
        if (!bs->node0 || !bs->node0->t || !bs->noden || !bs->noden->t)
            return nullptr;
        const double a = *bs->node0->t - (k == 0 ? KS_tol_knot : 0.0), e = *bs->noden->t;
        if (t >= a && t < e - KS_tol_knot)
            return bs;
    }
    return nullptr;
}

int build_3d(Build &b, ks_2crvl **list, int keep3d)
{
    double dom[2];
    if (ks_dom_def_crv(b.crv, dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
        return -1;
    Sample cur;
    cur.t = dom[0];
    cur.cls = classify(b, cur.t, cur.uv);
    if (cur.cls == kFailed)
        return -1;
    while (b.crv) {
        ks_spline *bs = spline_at(b.crv, cur.t);
        if (!bs)
            return -1;
        int P = 0;
        Sample end;
        if (!piece_end(b, cur, *bs->noden->t, bs->m > 0 ? bs->m : 1, &P, &end))
            return -1;
        if (!(end.t > cur.t))
            return -1;
        ks_curve *piece = ks_crv_div(b.crv, end.t);
        if (!piece)
            return -1;
        if (piece == b.crv) {
            b.crv = nullptr;
        } else if (ks_dom_def_crv(b.crv, dom) != 0) {
            delete_curve(&piece);
            return -1;
        }
        // What the piece spans; the remaining curve starts at the end.
        double pdom[2];
        if (ks_dom_def_crv(piece, pdom) != 0) {
            delete_curve(&piece);
            return -1;
        }
        Sample start = cur;
        if (b.crv)
            end.t = dom[0];
        cur = end;
        double uv_a[2] = {start.uv[0], start.uv[1]}, uv_b[2] = {end.uv[0], end.uv[1]};
        int ca = start.cls, cb = end.cls;
        if (P < 0 || !(P & kPole)) {
            int pc = 0;
            const int r = pole_piece(b, piece, uv_a, uv_b, &pc);
            if (r < 0) {
                delete_curve(&piece);
                return -1;
            }
            if (r > 0) {
                P = cb = ca = pc;
                cur.cls = pc;
                cur.uv[0] = uv_b[0];
                cur.uv[1] = uv_b[1];
            }
        }
        if (b.fixes) {
            int err = 0;
            const double len = ks_crvd_fs_crv(piece, pdom[1], KS_tol_dist, &err);
            if (len < 1e-5) {
                delete_curve(&piece);
                continue;
            }
        }
        ks_spline *uvs = nullptr;
        if (P == 0) {
            if (!end_fixes(b, piece, pdom[0], uv_a, ca, pdom[1], uv_b, cb)) {
                delete_curve(&piece);
                return -1;
            }
            if (rma_pullback(b.srf, piece, pdom[0], uv_a, nullptr, pdom[1], uv_b, nullptr, b.tol,
                             kMapDepth, &uvs) < 0) {
                if (uvs)
                    ks_db_bs(&uvs);
                delete_curve(&piece);
                return -1;
            }
        } else if (P == kBeyond || (P & kPole)) {
            delete_curve(&piece);
            continue;
        } else {
            if (!side_piece(b, piece, P, pdom[0], uv_a, ca, pdom[1], uv_b, cb)) {
                delete_curve(&piece);
                return -1;
            }
            uvs = ks_bs_line_t2pt(pdom[0], pdom[1], uv_a, uv_b, 2);
            if (!uvs) { // the line is not tested: only refused memory fails
                delete_curve(&piece);
                return -1;
            }
        }
        if (!uvs) {
            delete_curve(&piece);
            continue;
        }
        ks_curve *uvcrv = wrap(uvs);
        if (!uvcrv) {
            delete_curve(&piece);
            return -1;
        }
        if (!keep3d) {
            bool refused = false;
            ks_curve *img = push_forward(uvcrv, b.srf, b.tol, &refused);
            if (refused) {
                delete_curve(&uvcrv);
                delete_curve(&piece);
                return -1;
            }
            if (img) {
                delete_curve(&piece);
                piece = img;
            }
        }
        if (!append(list, uvcrv, piece)) {
            delete_curve(&uvcrv);
            delete_curve(&piece);
            return -1;
        }
    }
    return 0;
}

} // namespace

extern "C" {

ks_2crvl *ks_bld_2crvl(ks_curve *uvcrv, ks_curve *xyzcrv) { return new_node(uvcrv, xyzcrv); }

ks_2crvl *ks_append_crvs_2crvl(ks_2crvl **list, ks_curve *uvcrv, ks_curve *xyzcrv)
{
    if (!list)
        return nullptr;
    ks_2crvl *n = new_node(uvcrv, xyzcrv);
    if (!n)
        return nullptr;
    ks_2crvl *first = *list;
    if (!first) {
        *list = n;
        return nullptr;
    }
    ks_2crvl *last = first->prev;
    n->prev = last;
    n->next = first;
    last->next = n;
    first->prev = n;
    return first;
}

void ks_db_2crvl(ks_2crvl **list, int delete_curves)
{
    if (!list || !*list)
        return;
    ks_2crvl *first = *list;
    // Open the ring so the walk ends at its last node even when it was
    // reached through a broken back link.
    if (first->prev)
        first->prev->next = nullptr;
    for (ks_2crvl *n = first; n;) {
        ks_2crvl *next = n->next;
        if (delete_curves) {
            delete_curve(&n->uvcrv);
            delete_curve(&n->xyzcrv);
        }
        void *p = n;
        ks_dal_mem(&p, sizeof(ks_2crvl));
        n = next == first ? nullptr : next;
    }
    *list = nullptr;
}

int ks_2d_crv_and_srf_to_2crvl(ks_curve *uvcrv, ks_surface *srf, double tol, ks_2crvl **list)
{
    if (!uvcrv)
        return 1;
    if (!srf || !list || std::isnan(tol)) {
        delete_curve(&uvcrv);
        return 1;
    }
    if (!(tol >= KS_tol_dist))
        tol = KS_tol_dist;
    bool refused = false;
    ks_curve *img = push_forward(uvcrv, srf, tol, &refused);
    if (!img || !append(list, uvcrv, img)) {
        delete_curve(&img);
        delete_curve(&uvcrv);
        return 1;
    }
    return 0;
}

int ks_2d_crvlist_and_srf_to_2crvl(ks_crvs_list *uvlist, ks_surface *srf, double tol,
                                   ks_2crvl **list)
{
    if (!uvlist)
        return 0;
    // Refused memory leaves every curve whole but not split: nothing is
    // mapped then.
    if (ks_crvl_split_crvs_g1(uvlist))
        return 1;
    for (ks_crvs *cell = uvlist->crvs0; cell; cell = cell->next)
        if (cell->crv && has_tangent_break(cell->crv))
            return 1;
    int ret = 0;
    for (ks_crvs *cell = uvlist->crvs0; cell; cell = cell->next) {
        if (!cell->crv)
            return 1;
        ks_curve *copy = static_cast<ks_curve *>(ks_copy(cell->crv));
        if (!copy)
            return 1;
        if (ks_2d_crv_and_srf_to_2crvl(copy, srf, tol, list) != 0)
            ret = 1;
    }
    return ret;
}

int ks_3d_crv_and_srf_to_2crvl(ks_curve *crv, ks_surface *srf, int keep3d, double tol,
                               ks_2crvl **list)
{
    if (!crv)
        return -1;
    if (!srf || !list || std::isnan(tol) || crv->dim != 3 || srf->dim != 3) {
        delete_curve(&crv);
        return -1;
    }
    Build b;
    b.srf = srf;
    b.crv = crv;
    b.tol = tol >= KS_tol_dist ? tol : KS_tol_dist;
    b.fixes = g_prj_fixes.load(std::memory_order_relaxed) != 0;
    b.T[0] = b.T[1] = b.T[2] = 0.0;
    ks_set_formuv(srf);
    double d[4];
    int ret = -1;
    if (ks_domain(srf, d) == 0 && std::isfinite(d[0]) && std::isfinite(d[1]) &&
        std::isfinite(d[2]) && std::isfinite(d[3]) && d[0] < d[2] && d[1] < d[3]) {
        b.u0 = d[0];
        b.v0 = d[1];
        b.u1 = d[2];
        b.v1 = d[3];
        b.formu = srf->formu;
        b.formv = srf->formv;
        b.poleu = srf->poleu;
        b.polev = srf->polev;
        ret = build_3d(b, list, keep3d);
    }
    delete_curve(&b.crv);
    return ret;
}

int ks_3d_crvlist_and_srf_to_2crvl(ks_crvs_list *list3d, ks_surface *srf, int keep3d, double tol,
                                   ks_2crvl **list)
{
    if (!list3d)
        return 0;
    int ret = 0;
    for (ks_crvs *cell = list3d->crvs0; cell; cell = cell->next) {
        if (!cell->crv)
            return 1;
        ks_curve *copy = static_cast<ks_curve *>(ks_copy(cell->crv));
        if (!copy)
            return 1;
        if (ks_3d_crv_and_srf_to_2crvl(copy, srf, keep3d, tol, list) != 0)
            ret = 1;
    }
    return ret;
}

int ks_use_prj_cvsrf_fixes(int on)
{
    g_prj_fixes.store(on != 0 ? 1 : 0, std::memory_order_relaxed);
    return on != 0 ? 1 : 0;
}

} // extern "C"
