// Coincidence of two free-form surfaces by sampling each onto the other.
#include "boolean/face_face/coincident_surfaces.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/recognition/surface_properties.h"

namespace {

// A grid of points of one surface with their parameters, for the start of
// foot searches on it.
struct Grid {
    ks_surface *srf = nullptr;
    double dom[4] = {0, 0, 0, 0};
    int nu = 0, nv = 0;
    double *pts = nullptr; // nu * nv records of u, v, x, y, z
    size_t bytes = 0;

    ~Grid()
    {
        if (pts) {
            void *p = pts;
            ks_dal_mem(&p, bytes);
        }
    }
    // 1 built, 0 a point cannot be evaluated, -1 memory refused.
    int build(ks_surface *s)
    {
        srf = s;
        if (ks_domain(reinterpret_cast<ks_ob *>(s), dom) != 0)
            return 0;
        nu = std::min(std::max(4 * s->nu + 1, 5), 33);
        nv = std::min(std::max(4 * s->nv + 1, 5), 33);
        bytes = sizeof(double) * 5 * static_cast<size_t>(nu) * static_cast<size_t>(nv);
        pts = static_cast<double *>(ks_al_mem(bytes));
        if (!pts)
            return -1;
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                double *r = pts + 5 * (static_cast<size_t>(j) * nu + i);
                r[0] = dom[0] + (dom[2] - dom[0]) * i / (nu - 1);
                r[1] = dom[1] + (dom[3] - dom[1]) * j / (nv - 1);
                if (ks_eval_srf_0(r[0], r[1], s, r + 2) < 0 || !std::isfinite(r[2]) || !std::isfinite(r[3]) ||
                    !std::isfinite(r[4]))
                    return 0;
            }
        return 1;
    }
    // Whether P lies on the surface within tol with a normal parallel to N.
    // The foot is sought from the nearest grid points in turn: from one on
    // a seam the search may stop at the domain's edge while the foot lies
    // just across it.
    bool holds(const double P[3], const double N[3], double tol) const
    {
        constexpr int kStarts = 4;
        const double *best[kStarts] = {nullptr, nullptr, nullptr, nullptr};
        double bd[kStarts] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
        for (size_t k = 0; k < static_cast<size_t>(nu) * nv; ++k) {
            const double *r = pts + 5 * k;
            double d = ks_v_dist(P, r + 2, 3);
            if (!(d < bd[kStarts - 1]))
                continue;
            int i = kStarts - 1;
            for (; i > 0 && d < bd[i - 1]; --i) {
                bd[i] = bd[i - 1];
                best[i] = best[i - 1];
            }
            bd[i] = d;
            best[i] = r;
        }
        for (int i = 0; i < kStarts && best[i]; ++i)
            if (foot_holds(P, N, best[i], tol))
                return true;
        return false;
    }
    bool foot_holds(const double P[3], const double N[3], const double *start, double tol) const
    {
        double uv[2] = {start[0], start[1]}, S[3], Su[3], Sv[3], M[3], Q[3];
        ks_spoint tri[3];
        ks_set_sp1(&tri[0], &tri[1], &tri[2], S, Su, Sv);
        ks_srfd sd;
        ks_set_srfdat(srf, uv, S, Su, Sv, M, &tri[0], nullptr, &sd);
        if (ks_d_pt_srf_it(P, &sd, Q, tol) <= 0 || !(ks_v_dist(P, S, 3) <= tol))
            return false;
        double X[3];
        ks_V_AxB(N, M, X);
        return ks_v_dot(X, X, 3) <= 1e-8;
    }
};

// The point and unit normal of srf at the sample (i + 1/2, j + 1/2) of an
// n x n grid over its domain.
bool sample(ks_surface *srf, const double dom[4], int n, int i, int j, double P[3], double N[3])
{
    const double u = dom[0] + (dom[2] - dom[0]) * (i + 0.5) / n;
    const double v = dom[1] + (dom[3] - dom[1]) * (j + 0.5) / n;
    return ks_eval_srf_0_n(u, v, srf, P, N) >= 0 && std::isfinite(P[0]) && std::isfinite(P[1]) &&
           std::isfinite(P[2]) && std::isfinite(N[0]) && std::isfinite(N[1]) && std::isfinite(N[2]);
}

// Whether every sample of S lies on the grid's surface: the middle first.
int lies_on(ks_surface *S, const Grid &other, double tol)
{
    double dom[4];
    if (ks_domain(reinterpret_cast<ks_ob *>(S), dom) != 0)
        return 0;
    double P[3], N[3];
    if (ks_eval_srf_0_n(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), S, P, N) < 0 || !other.holds(P, N, tol))
        return 0;
    const int n = std::min(std::max(3 * std::max(S->nu, S->nv), 6), 24);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (!sample(S, dom, n, i, j, P, N) || !other.holds(P, N, tol))
                return 0;
    return 1;
}

// Whether the middle of S's domain lies in the box of O widened by tol:
// one evaluation that turns away nearly every pair of other surfaces.
bool middle_in_box(ks_surface *S, ks_surface *O, double tol)
{
    double dom[4], P[3];
    const ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(O));
    if (!b || ks_domain(reinterpret_cast<ks_ob *>(S), dom) != 0 ||
        ks_eval_srf_0(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), S, P) < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (!(P[i] >= b->min[i] - tol && P[i] <= b->max[i] + tol))
            return false;
    return true;
}

// Whether the point of S at the fractions (fu, fv) of its domain lies on O
// within tol with parallel normals, by O's global closest point: a probe
// that turns away surfaces that merely share a box before any grid is made.
// -1 when memory is refused.
int probe_lies_on(ks_surface *S, ks_surface *O, double fu, double fv, double tol)
{
    double dom[4], P[3], N[3];
    if (ks_domain(reinterpret_cast<ks_ob *>(S), dom) != 0 ||
        ks_eval_srf_0_n(dom[0] + fu * (dom[2] - dom[0]), dom[1] + fv * (dom[3] - dom[1]), S, P, N) < 0)
        return 0;
    double uv[2] = {0.0, 0.0}, Q[3], M[3], X[3];
    int e = 0;
    if (ks_cls_pt_srf(O, P, uv, &e) != 1)
        return e ? -1 : 0;
    if (ks_eval_srf_0_n(uv[0], uv[1], O, Q, M) < 0 || !(ks_v_dist(P, Q, 3) <= tol))
        return 0;
    ks_V_AxB(N, M, X);
    return ks_v_dot(X, X, 3) <= 1e-8 ? 1 : 0;
}

} // namespace

namespace ks {

int free_surfaces_coincide(ks_surface *SA, ks_surface *SB, double tol)
{
    if (!SA || !SB || SA->dim != 3 || SB->dim != 3 || !std::isfinite(tol))
        return 0;
    tol = std::max(tol, KS_tol_dist);
    if (!middle_in_box(SA, SB, tol) || !middle_in_box(SB, SA, tol))
        return 0;
    for (const auto &f : {std::make_pair(0.5, 0.5), std::make_pair(0.3, 0.7)}) {
        int p = probe_lies_on(SA, SB, f.first, f.second, tol);
        if (p == 1)
            p = probe_lies_on(SB, SA, f.first, f.second, tol);
        if (p <= 0)
            return p;
    }
    Grid gb;
    int r = gb.build(SB);
    if (r <= 0)
        return r;
    if (!lies_on(SA, gb, tol))
        return 0;
    Grid ga;
    r = ga.build(SA);
    if (r <= 0)
        return r;
    return lies_on(SB, ga, tol);
}

} // namespace ks
