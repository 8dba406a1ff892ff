// The answer check of the constant-distance fillet: each fillet surface's
// edges on the filleted surfaces, the rolling ball's centre at both stated
// distances, circular sections on the ball and the fillet's tangency to
// both surfaces along its edges, at the sections the fits made (the u
// knots) and between them.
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

// The foot of E on the side's surface, the surface's unit normal N there
// and the ball centre the contact implies; false when no foot or normal
// can be had.
bool contact(Side &s, double at, const double *E, double *d, double *N, double *C)
{
    double F[3];
    *d = foot(s, at, E, F, N);
    if (!(*d >= 0.0))
        return false;
    for (int k = 0; k < 3; ++k)
        C[k] = F[k] + s.r * N[k];
    return std::isfinite(C[0]) && std::isfinite(C[1]) && std::isfinite(C[2]);
}

// Sine of the angle between two unit normals, whichever way each runs.
double sine(const double *A, const double *B)
{
    const double x = A[1] * B[2] - A[2] * B[1], y = A[2] * B[0] - A[0] * B[2],
                 z = A[0] * B[1] - A[1] * B[0];
    return std::sqrt(x * x + y * y + z * z);
}

struct Surface {
    ks_surface *F;
    double u1;          // the end of the u domain
    double v0, v1;
    Side *first, *last; // the sides at v0 and v1
    bool circular;
    double lim;
    double sinlim;      // the tangency bound; infinite: tangency not measured

    // The fillet's rows at v0, v1 and the middle, read along their
    // iso-curves span by span (null: by the surface's evaluator).
    ks::SplineWalker *row[3];

    bool point(int k, double u, double v, double *P) const
    {
        return row[k] ? row[k]->at(u, P) : ks_eval_srf_0(u, v, F, P) >= 0;
    }

    // The fillet's unit normal on the edge v at u: from its partials where
    // they span a plane, else (where the fillet closes to a point) the
    // one-sided limit from inside the domain; false when it cannot be had.
    bool normal(double u, double v, double *N) const
    {
        double P[3], Su[3], Sv[3];
        if (ks_eval_srf_1(u, v, F, P, Su, Sv) >= 0) {
            N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
            N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
            N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
            const double nn = dot3(N, N), vv = dot3(Sv, Sv), ss = dot3(Su, Su) * vv;
            // Partials nearly parallel, or a section so narrow that its
            // cross partial is round-off (the fillet closes to a point
            // there), leave the normal to the limit below.
            const double wide = 0.01 * KS_tol_dist / (v1 - v0);
            if (nn > 1e-16 * ss && vv > wide * wide && std::isfinite(nn) && std::isfinite(ss)) {
                const double k = 1.0 / std::sqrt(nn);
                for (int i = 0; i < 3; ++i)
                    N[i] *= k;
                return true;
            }
        }
        // Quadrants: 1 from above in u and v, 2 below in u, 3 below in
        // both, 4 below in v.
        const bool top = v >= v1, end = u >= u1;
        const int q = top ? (end ? 3 : 4) : (end ? 2 : 1);
        return ks_eval2_0normal(u, v, ob(F), q, P, N) >= 0 && std::isfinite(N[0]) &&
               std::isfinite(N[1]) && std::isfinite(N[2]);
    }

    // The fillet's normal on both edges against the normals NA and NB of
    // the surfaces at the edge points' feet; the larger sine into *sn.
    int tangent(double u, const double *NA, const double *NB, double *sn) const
    {
        double N[3];
        if (!normal(u, v0, N))
            return KS_FIL_CHECK_UNMEASURED;
        *sn = sine(N, NA);
        if (!normal(u, v1, N))
            return KS_FIL_CHECK_UNMEASURED;
        *sn = std::fmax(*sn, sine(N, NB));
        return *sn <= sinlim ? KS_FIL_CHECK_HOLDS : KS_FIL_CHECK_TANGENT;
    }

    // Every measure at u; the larger sine of the edges into *sn (0 when
    // tangency is not measured).
    int at(double u, double *sn) const
    {
        *sn = 0.0;
        double E0[3], E1[3], C0[3], C1[3], N0[3], N1[3], d0, d1;
        if (!point(0, u, v0, E0) || !point(1, u, v1, E1))
            return KS_FIL_CHECK_UNMEASURED;
        if (!contact(*first, u, E0, &d0, N0, C0) || !contact(*last, u, E1, &d1, N1, C1))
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
        return std::isfinite(sinlim) ? tangent(u, N0, N1, sn) : KS_FIL_CHECK_HOLDS;
    }

    // The edges on their surfaces and their tangency alone at u.
    int tangent_at(double u) const
    {
        double E0[3], E1[3], C[3], N0[3], N1[3], d0, d1, sn;
        if (!point(0, u, v0, E0) || !point(1, u, v1, E1) ||
            !contact(*first, u, E0, &d0, N0, C) || !contact(*last, u, E1, &d1, N1, C))
            return KS_FIL_CHECK_UNMEASURED;
        if (!(d0 <= lim && d1 <= lim))
            return KS_FIL_CHECK_EDGE;
        return tangent(u, N0, N1, &sn);
    }

    // The samples so far: the last u and its larger sine.
    bool started = false;
    double prev_u = 0.0, prev_sine = 0.0;

    // Every measure at u; then, where this sample or the one before it
    // comes within half the tangency bound, the tangency midway between
    // them too.  The angle a fit strays by varies smoothly along a piece,
    // but the fits' own checks see a few samples per piece only, and one
    // that misses in angle misses most between its samples.
    int sample(double u)
    {
        double sn;
        if (const int w = at(u, &sn))
            return w;
        if (started && std::isfinite(sinlim) && std::fmax(sn, prev_sine) > 0.5 * sinlim)
            if (const int w = tangent_at(0.5 * (prev_u + u)))
                return w;
        started = true;
        prev_u = u;
        prev_sine = sn;
        return KS_FIL_CHECK_HOLDS;
    }

    // Each knot span [a, b] at a and three inner u, then the domain's end.
    int walk()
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
                if (const int w = sample(a + (b - a) * k / 4.0))
                    return w;
            a = b;
        }
        if (a < d[2])
            for (int k = 0; k < 4; ++k)
                if (const int w = sample(a + (d[2] - a) * k / 4.0))
                    return w;
        return sample(d[2]);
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
    return ks_fil_answer_check_tangent(list, srf1, srf2, r1, r2, reverse, ftol, HUGE_VAL);
}

int ks_fil_answer_check_tangent(const ks_srfs_list *list, ks_surface *srf1, ks_surface *srf2,
                                double r1, double r2, int reverse, double ftol, double sintol)
{
    if (!list || !srf1 || !srf2 || !(sintol >= 0.0))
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
        Surface S{c->srf, d[2], d[1], d[3], reverse ? &s2 : &s1, reverse ? &s1 : &s2, circular,
                  ks_fil_answer_bound(ftol), sintol, {nullptr, nullptr, nullptr}};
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
