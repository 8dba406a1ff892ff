// The answer check of the constant-distance fillet: each fillet surface's
// edges on the filleted surfaces, the rolling ball's centre at both stated
// distances and circular sections on the ball, at the sections the fits
// made (the u knots) and between them.
#include "fillet/constant_distance/surface_fillet_answer_check.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"
#include "curve/procedural/iso_curve.h"
#include "eval/surface_eval.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// One filleted surface as the check walks along a fillet surface: its
// signed distance and the parameters of the last foot found, from which
// the next search starts.
struct Side {
    ks_surface *srf;
    double r;
    double uv[2];    // the last foot, found for u1
    bool hinted;
    double prev[2];  // the foot before it, found for u0
    double u0, u1;
    bool moving;     // prev, u0 and u1 are set
};

// The side's foot found for the fillet's u.
void moved(Side &s, double at, double u, double v)
{
    s.prev[0] = s.uv[0];
    s.prev[1] = s.uv[1];
    s.u0 = s.u1;
    s.moving = true;
    s.uv[0] = u;
    s.uv[1] = v;
    s.u1 = at;
}

// The foot F of E on the side's surface and the unit normal N there: the
// surface's local search from the last foot, taken only where E - F stands
// along the normal (as ks::fillet_foot_distance takes it, here keeping the
// partials for the normal), else the shared measure's global search.  The
// distance |E - F|, negative when no foot or normal can be had.
double foot(Side &s, double at, const double *E, double *F, double *N)
{
    ks_ob *so = ob(s.srf);
    if (s.hinted) {
        // The feet so far carried on along the rail to this u: the
        // samples step evenly within a knot span.
        double u = s.uv[0], v = s.uv[1], Gu[3], Gv[3];
        if (s.moving && s.u1 > s.u0) {
            const double k = (at - s.u1) / (s.u1 - s.u0);
            if (k > 0.0 && k <= 1.5) {
                u += k * (s.uv[0] - s.prev[0]);
                v += k * (s.uv[1] - s.prev[1]);
            }
        }
        {
            double qu = u, qv = v;
            const double quick = ks::fillet_quick_foot(s.srf, E, &qu, &qv, F, N);
            if (quick >= 0.0) {
                moved(s, at, qu, qv);
                return quick;
            }
        }
        if (ks_cls_pt_srf_uv(s.srf, E, &u, &v, F, KS_tol_dist) == 1 && ks_eval2_1(u, v, so, F, Gu, Gv) >= 0) {
            const double r[3] = {E[0] - F[0], E[1] - F[1], E[2] - F[2]};
            const double rr = dot3(r, r), uu = dot3(Gu, Gu), vv = dot3(Gv, Gv);
            N[0] = Gu[1] * Gv[2] - Gu[2] * Gv[1];
            N[1] = Gu[2] * Gv[0] - Gu[0] * Gv[2];
            N[2] = Gu[0] * Gv[1] - Gu[1] * Gv[0];
            const double nn = dot3(N, N);
            if (std::isfinite(rr) && nn > 1e-24 * uu * vv && std::isfinite(nn) && ks::fillet_is_foot(E, F, Gu, Gv)) {
                const double k = 1.0 / std::sqrt(nn);
                for (int i = 0; i < 3; ++i)
                    N[i] *= k;
                moved(s, at, u, v);
                return std::sqrt(rr);
            }
        }
    }
    double uv[2], P[3];
    const double d = ks::fillet_foot_distance(s.srf, E, nullptr, uv, F);
    if (!(d >= 0.0) || ks_eval2_0normal(uv[0], uv[1], so, 1, P, N) < 0)
        return -1.0;
    if (!s.hinted) {
        s.hinted = true;
        s.moving = false;
        s.uv[0] = uv[0];
        s.uv[1] = uv[1];
        s.u1 = at;
    } else {
        moved(s, at, uv[0], uv[1]);
    }
    return d;
}

// The foot of E on the side's surface and the ball centre it implies;
// false when no foot or normal can be had.
bool contact(Side &s, double at, const double *E, double *d, double *C)
{
    double F[3], N[3];
    *d = foot(s, at, E, F, N);
    if (!(*d >= 0.0))
        return false;
    for (int k = 0; k < 3; ++k)
        C[k] = F[k] + s.r * N[k];
    return std::isfinite(C[0]) && std::isfinite(C[1]) && std::isfinite(C[2]);
}

struct Surface {
    ks_surface *F;
    double v0, v1;
    Side *first, *last; // the sides at v0 and v1
    bool circular;
    double lim;

    // The fillet's rows at v0, v1 and the middle, read along their
    // iso-curves span by span (null: by the surface's evaluator).
    ks::SplineWalker *row[3];

    bool point(int k, double u, double v, double *P) const
    {
        return row[k] ? row[k]->at(u, P) : ks_eval_srf_0(u, v, F, P) >= 0;
    }

    int at(double u) const
    {
        double E0[3], E1[3], C0[3], C1[3], d0, d1;
        if (!point(0, u, v0, E0) || !point(1, u, v1, E1))
            return KS_FIL_CHECK_UNMEASURED;
        if (!contact(*first, u, E0, &d0, C0) || !contact(*last, u, E1, &d1, C1))
            return KS_FIL_CHECK_UNMEASURED;
        if (!(d0 <= lim && d1 <= lim))
            return KS_FIL_CHECK_EDGE;
        if (!(std::fabs(dist3(C0, E1) - std::fabs(last->r)) <= lim &&
              std::fabs(dist3(C1, E0) - std::fabs(first->r)) <= lim))
            return KS_FIL_CHECK_CENTRE;
        if (circular) {
            double M[3], C[3];
            if (!point(2, u, 0.5 * (v0 + v1), M))
                return KS_FIL_CHECK_UNMEASURED;
            for (int k = 0; k < 3; ++k)
                C[k] = 0.5 * (C0[k] + C1[k]);
            if (!(std::fabs(dist3(C, M) - std::fabs(first->r)) <= lim))
                return KS_FIL_CHECK_CIRCLE;
        }
        return KS_FIL_CHECK_HOLDS;
    }

    // Each knot span [a, b] at a and three inner u, then the domain's end.
    int walk() const
    {
        double d[4];
        if (ks_domain(ob(F), d) != 0 || !(d[2] > d[0]) || !F->node0)
            return KS_FIL_CHECK_UNMEASURED;
        ks_snode *n = F->node0;
        while (n->uprev)
            n = n->uprev;
        double a = d[0];
        for (; n; n = n->unext) {
            if (!n->u)
                continue;
            const double b = std::min(*n->u, d[2]);
            if (!(b > a))
                continue;
            for (int k = 0; k < 4; ++k)
                if (const int w = at(a + (b - a) * k / 4.0))
                    return w;
            a = b;
        }
        if (a < d[2])
            for (int k = 0; k < 4; ++k)
                if (const int w = at(a + (d[2] - a) * k / 4.0))
                    return w;
        return at(d[2]);
    }
};

} // namespace

double ks_fil_answer_bound(double ftol)
{
    return std::max(2.0 * ftol, 10.0 * KS_tol_dist);
}

int ks_fil_answer_check(const ks_srfs_list *list, ks_surface *srf1, ks_surface *srf2, double r1,
                        double r2, int reverse, double ftol)
{
    if (!list || !srf1 || !srf2)
        return KS_FIL_CHECK_UNMEASURED;
    Side s1{srf1, r1, {0.0, 0.0}, false, {0.0, 0.0}, 0.0, 0.0, false};
    Side s2{srf2, r2, {0.0, 0.0}, false, {0.0, 0.0}, 0.0, 0.0, false};
    const bool circular = std::fabs(std::fabs(r1) - std::fabs(r2)) <= KS_tol_dist;
    for (const ks_srfs *c = list->srfs0; c; c = c->next) {
        if (!c->srf)
            return KS_FIL_CHECK_UNMEASURED;
        double d[4];
        if (ks_domain(ob(c->srf), d) != 0)
            return KS_FIL_CHECK_UNMEASURED;
        // Each surface starts its own foot searches afresh.
        s1.hinted = s2.hinted = false;
        Surface S{c->srf, d[1], d[3], reverse ? &s2 : &s1, reverse ? &s1 : &s2, circular,
                  ks_fil_answer_bound(ftol), {nullptr, nullptr, nullptr}};
        // The rows' iso-curves: in u on the surface's own u knots, so read
        // at the surface's u (without memory, the surface answers alone).
        ks_spline *iso[3] = {nullptr, nullptr, nullptr};
        const double vs[3] = {d[1], d[3], 0.5 * (d[1] + d[3])};
        for (int k = 0; k < (circular ? 3 : 2); ++k)
            iso[k] = ks_bs_srf_v(vs[k], c->srf, nullptr);
        ks::SplineWalker walkers[3] = {ks::SplineWalker(iso[0]), ks::SplineWalker(iso[1]), ks::SplineWalker(iso[2])};
        for (int k = 0; k < 3; ++k)
            if (iso[k] && iso[k]->dim == 3 && *iso[k]->node0->t == d[0] && *iso[k]->noden->t == d[2])
                S.row[k] = &walkers[k];
        const int w = S.walk();
        for (int k = 0; k < 3; ++k)
            if (iso[k])
                ks_db_bs(&iso[k]);
        if (w)
            return w;
    }
    return KS_FIL_CHECK_HOLDS;
}
