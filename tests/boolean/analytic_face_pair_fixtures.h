// Faces on analytic surfaces covering their whole domain, face pairs with
// hand-made crossing records, and measures of the new trimming edges that
// the closed-form face/face builders hand back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "boolean/face_face/crossing_directions.h"
#include "topology/records/new_edge_records.h"
#include "curve/conics/lines_circles.h"
#include "topology/crossings/face_edge_records.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_inversion.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace cfpair {

using V3 = std::vector<double>;
const double kPi = 3.14159265358979323846;

inline V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 add(const V3 &a, const V3 &b, double s = 1.0)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
inline double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(const V3 &a) { return std::sqrt(dot(a, a)); }
inline V3 unit(const V3 &a)
{
    const double l = norm(a);
    return {a[0] / l, a[1] / l, a[2] / l};
}
inline V3 scale(const V3 &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// A uv line curve from A to B over [0, 1].
inline ks_curve *uv_line(double a0, double a1, double b0, double b1)
{
    const double A[2] = {a0, a1}, B[2] = {b0, b1};
    return ks_crv_line_t2pt(0.0, 1.0, A, B, 2);
}

// The domain {umin, umax, vmin, vmax} of a surface.
inline std::vector<double> domain(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

// A face on srf (taken over) whose one loop is the counter-clockwise
// rectangle d = {umin, umax, vmin, vmax}, its edges holding only their
// pedges; domain_face takes the whole domain.
inline ks_face *rect_face(ks_surface *srf, int flipnorm, const std::vector<double> &d)
{
    const double c[4][2] = {{d[0], d[2]}, {d[1], d[2]}, {d[1], d[3]}, {d[0], d[3]}};
    ks_tedge *te0 = nullptr;
    for (int i = 0; i < 4; ++i) {
        const double *A = c[i], *B = c[(i + 1) % 4];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1,
                                 uv_line(A[0], A[1], B[0], B[1]), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    return ks_bld_face(nullptr, nullptr, nullptr, srf, flipnorm, 0, bnd);
}

inline ks_face *domain_face(ks_surface *srf, int flipnorm)
{
    return rect_face(srf, flipnorm, domain(srf));
}

// uv of a point on an analytic surface (plane, patch, cylinder, cone,
// sphere); false when it is not on it.
inline bool invert(ks_surface *srf, const V3 &P, double *uv)
{
    double Q[3] = {P[0], P[1], P[2]};
    int err = 0, on = 0;
    switch (srf->stype) {
    case KS_PLANE:
        on = ks_pnt_on_pln(srf, Q, &uv[0], &uv[1], 1e-7, &err);
        break;
    case KS_PLNQUAD:
        on = ks_pnt_on_plq(srf, Q, &uv[0], &uv[1], 1e-7);
        break;
    case KS_CYLINDER:
        on = ks_pnt_on_cyl(srf, Q, &uv[0], &uv[1], 1e-7, &err);
        break;
    case KS_CONE:
        on = ks_pnt_on_cne(srf, Q, &uv[0], &uv[1], 1e-7, &err);
        break;
    case KS_SPHERE:
        on = ks_pnt_on_sph(srf, Q, &uv[0], &uv[1], 1e-7, &err);
        break;
    default:
        break;
    }
    return on == 1 && err == 0;
}

// The unit uv direction on srf at uv that maps to the 3-D direction D.
inline void uv_dir(ks_surface *srf, const double *uv, const V3 &D, double *out)
{
    double P[3], Su[3], Sv[3];
    int err = 0;
    out[0] = out[1] = 0.0;
    if (ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) >= 0)
        ks_set_pdir_ffx(0, D.data(), Su, Sv, out, &err);
}

// Two faces with their pair record; everything is freed at the end.
struct FacePair {
    ks_face *fA = nullptr, *fB = nullptr;
    ks_fAfBxd *pair = nullptr;
    KS_TEDL *ringA = nullptr, *ringB = nullptr;

    FacePair(ks_surface *a, int flipA, ks_surface *b, int flipB)
    {
        fA = domain_face(a, flipA);
        fB = domain_face(b, flipB);
        pair = ks_bld_fAfBxd(nullptr, fA, fB, nullptr);
    }
    FacePair(ks_face *a, ks_face *b) : fA(a), fB(b)
    {
        pair = ks_bld_fAfBxd(nullptr, fA, fB, nullptr);
    }
    FacePair(const FacePair &) = delete;
    FacePair &operator=(const FacePair &) = delete;
    ~FacePair()
    {
        clear_rings();
        ks_db_fAfBxd(&pair);
        ks_ob *a = fA, *b = fB;
        ks_delete(&a);
        ks_delete(&b);
    }
    void clear_rings()
    {
        ks_db_tedl(&ringA);
        ringA = nullptr;
        ks_db_tedl(&ringB);
        ringB = nullptr;
    }

    // Adds a crossing at P running along D (start when start is set, else
    // end) with vertex id vid; the uv data are computed on both surfaces.
    ks_ffxd *cross_at(const V3 &P, const V3 &D, bool start, int vid, int tan = 0)
    {
        double uvA[2] = {0, 0}, uvB[2] = {0, 0}, dA[2], dB[2];
        EXPECT_TRUE(invert(fA->srf, P, uvA)) << "crossing not on A";
        EXPECT_TRUE(invert(fB->srf, P, uvB)) << "crossing not on B";
        uv_dir(fA->srf, uvA, D, dA);
        uv_dir(fB->srf, uvB, D, dB);
        ks_ffxd *x = ks_bld_ffxd(pair->ffxd, vid, vid, P.data(), D.data(), start ? -2 : 2, tan,
                                 uvA, uvB, dA, dB, 0, 0, nullptr, nullptr, 0.0, 0.0, 0, 0);
        if (!pair->ffxd)
            pair->ffxd = x;
        return x;
    }
};

// Number of records in a KS_TEDL ring.
inline int ring_size(KS_TEDL *r)
{
    int n = 0;
    if (r) {
        KS_TEDL *x = r;
        do {
            ++n;
            x = x->next;
        } while (x && x != r && n < 100000);
    }
    return n;
}

inline std::vector<double> domain_of(ks_curve *c)
{
    return {*c->bs0->node0->t, *c->bs0->prev->noden->t};
}

inline V3 point_of(ks_curve *c, double t)
{
    V3 P(3, 0.0);
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P.data());
    return P;
}

inline V3 srf_point(ks_surface *s, double u, double v)
{
    V3 P(3, 0.0);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

// Distance of X from the circle of centre O, unit axis n and radius R.
inline double off_circle(const V3 &X, const V3 &O, const V3 &n, double R)
{
    const V3 d = sub(X, O);
    const double h = dot(d, n);
    const V3 r = add(d, n, -h);
    return std::hypot(h, norm(r) - R);
}

// Checks every edge pair of the rings: the 3-D curve lies within tol3 of
// both surfaces (dA, dB measure a point's distance from them) at 50
// samples, and the image of each pedge on its surface (sA, sB) lies within
// its pe_tol of the 3-D curve (curve_off measures that distance), or within
// tol3 when pe_tol is 0; the pedges start and end where the 3-D curve does.
inline void expect_edges_on(KS_TEDL *ringA, KS_TEDL *ringB, ks_surface *sA, ks_surface *sB,
                            const std::function<double(const V3 &)> &dA,
                            const std::function<double(const V3 &)> &dB,
                            const std::function<double(const V3 &)> &curve_off, double tol3,
                            const char *what)
{
    ASSERT_EQ(ring_size(ringA), ring_size(ringB)) << what;
    KS_TEDL *a = ringA, *b = ringB;
    for (int k = 0, n = ring_size(ringA); k < n; ++k, a = a->next, b = b->next) {
        ks_tedge *ta = a->te, *tb = b->te;
        ASSERT_NE(ta, nullptr) << what;
        ASSERT_NE(tb, nullptr) << what;
        ASSERT_NE(ta->edge, nullptr) << what;
        EXPECT_EQ(tb->edge, nullptr) << what;
        EXPECT_EQ(ta->twin, tb) << what;
        EXPECT_EQ(tb->twin, ta) << what;
        const std::vector<double> d = domain_of(ta->edge);
        for (int i = 0; i <= 50; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 50.0;
            const V3 P = point_of(ta->edge, t);
            EXPECT_LT(dA(P), tol3) << what << " 3-D off A at " << t;
            EXPECT_LT(dB(P), tol3) << what << " 3-D off B at " << t;
        }
        const V3 E0 = point_of(ta->edge, d[0]), E1 = point_of(ta->edge, d[1]);
        for (int side = 0; side < 2; ++side) {
            ks_tedge *te = side == 0 ? ta : tb;
            ks_surface *s = side == 0 ? sA : sB;
            ASSERT_NE(te->pedge, nullptr) << what;
            ASSERT_EQ(te->pedge->dim, 2) << what;
            // A fitted p-curve meets its tolerance at the fitter's samples;
            // between them it may stray a little beyond it.
            const double lim = te->pe_tol > 0.0 ? te->pe_tol * 1.1 : tol3;
            // Spline by spline: a p-curve that runs across a seam is a ring
            // of splines that do not join.
            ks_spline *bs = te->pedge->bs0;
            do {
                const double s0 = *bs->node0->t, s1 = *bs->noden->t;
                for (int i = 0; i <= 50; ++i) {
                    const double t = s0 + (s1 - s0) * i / 50.0;
                    double uv[3] = {0, 0, 0};
                    ASSERT_GE(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), uv), 0) << what;
                    const V3 Q = srf_point(s, uv[0], uv[1]);
                    EXPECT_LT(curve_off(Q), lim) << what << " side " << side << " pedge at " << t;
                }
                bs = bs->next;
            } while (bs && bs != te->pedge->bs0);
            const std::vector<double> pd = {*te->pedge->bs0->node0->t,
                                            *te->pedge->bs0->prev->noden->t};
            EXPECT_NEAR(pd[0], d[0], 1e-9) << what << " side " << side << " domain";
            EXPECT_NEAR(pd[1], d[1], 1e-9) << what << " side " << side << " domain";
            double uv0[3] = {0, 0, 0}, uv1[3] = {0, 0, 0};
            ks_eval_bs_0(pd[0], reinterpret_cast<ks_ob *>(te->pedge->bs0), uv0);
            ks_eval_bs_0(pd[1], reinterpret_cast<ks_ob *>(te->pedge->bs0->prev), uv1);
            EXPECT_LT(norm(sub(srf_point(s, uv0[0], uv0[1]), E0)), std::max(lim, 1e-7))
                << what << " side " << side << " start";
            EXPECT_LT(norm(sub(srf_point(s, uv1[0], uv1[1]), E1)), std::max(lim, 1e-7))
                << what << " side " << side << " end";
        }
    }
}

} // namespace cfpair
