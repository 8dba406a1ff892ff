// Bounded cones, cylinders and plane patches with their own distance
// measures, the surface/surface header of a pair and samples of its
// curves: the independent truth of the quadric pair tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/records/intersection_records.h"
#include "vec3.h"

namespace quadric_fixtures {

using vec3::cross;
using vec3::dot;
using vec3::unit;
using vec3::V3;
const double kPi = 3.14159265358979323846;

inline V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 add(const V3 &a, const V3 &b, double s = 1.0)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
inline double norm(const V3 &a) { return std::sqrt(dot(a, a)); }
inline double dist(const V3 &a, const V3 &b) { return norm(sub(a, b)); }

// A bounded cone (or cylinder, r0 = r1) about the axis from P0 (radius r0)
// to P1 (radius r1).  off(): distance of X from its side surface when X's
// axial position lies within the length (plus slack), else a large value.
struct Cone {
    V3 P0, P1;
    double r0, r1;
    double off(const V3 &X, double slack = 1e-7) const
    {
        const V3 D = sub(P1, P0);
        const double L = norm(D);
        const V3 U = unit(D);
        const double s = dot(sub(X, P0), U);
        if (s < -slack || s > L + slack)
            return 1e9;
        const V3 F = add(P0, U, s);
        const double r = r0 + (r1 - r0) * s / L;
        // Distance measured normal to the slanted side.
        const double slope = (r1 - r0) / L;
        return std::fabs(dist(X, F) - r) / std::sqrt(1.0 + slope * slope);
    }
};

// A plane patch P + u X + v Y on [-s, s]^2, X and Y unit and orthogonal.
struct Plane {
    V3 P, X, Y;
    double s;
    V3 N() const { return unit(cross(X, Y)); }
    double off(const V3 &Q, double slack = 1e-7) const
    {
        const V3 d = sub(Q, P);
        if (std::fabs(dot(d, X)) > s + slack || std::fabs(dot(d, Y)) > s + slack)
            return 1e9;
        return std::fabs(dot(d, N()));
    }
};

inline SurfacePtr make_cone(const Cone &c)
{
    int err = 0;
    SurfacePtr s(ks_srf_cne(c.P0.data(), c.P1.data(), c.r0, c.r1, &err));
    EXPECT_EQ(err, 0);
    EXPECT_NE(s, nullptr);
    return s;
}

inline SurfacePtr make_plane(const Plane &p)
{
    const double dom[4] = {-p.s, -p.s, p.s, p.s};
    SurfacePtr s(ks_pln_from_axes_and_box(p.P.data(), p.X.data(), p.Y.data(), dom));
    EXPECT_NE(s, nullptr);
    if (s) {
        EXPECT_EQ(ks_get_srf_type(s.get()), 1);
    }
    return s;
}

// A header naming two surfaces; it never owns them.
struct Header {
    KS_XSS_3D_HEADER *h;
    Header(ks_surface *a, ks_surface *b)
    {
        h = static_cast<KS_XSS_3D_HEADER *>(ks_create(KS_XSS_3D_HEADER_ID));
        h->srfA = a;
        h->srfB = b;
        h->ftol = 1e-6;
    }
    ~Header()
    {
        ks_ob *o = h;
        ks_delete(&o);
    }
    ks_crvs_list *crvs() const { return static_cast<ks_crvs_list *>(h->x_crvs); }
    ks_crvs_list *ov() const { return static_cast<ks_crvs_list *>(h->x_crvs_ov); }
    ks_cp_list *pts() const { return static_cast<ks_cp_list *>(h->x_pts); }
};

inline V3 at(ks_curve *crv, double t)
{
    double buf[3] = {0, 0, 0};
    ks_cpoint cell{nullptr, nullptr, buf};
    EXPECT_GE(ks_eval_crv(t, 0, crv, &cell), 0);
    return {buf[0], buf[1], buf[2]};
}

// Points sampled on every spline of every curve of the list (n per curve).
inline std::vector<V3> samples(const ks_crvs_list *l, int n)
{
    std::vector<V3> out;
    if (!l)
        return out;
    for (ks_crvs *c = l->crvs0; c; c = c->next) {
        double d[2] = {0, 0};
        EXPECT_EQ(ks_dom_def_crv(c->crv, d), 0);
        for (int i = 0; i < n; ++i)
            out.push_back(at(c->crv, d[0] + (d[1] - d[0]) * i / (n - 1)));
    }
    return out;
}

inline int nbs_total(const ks_crvs_list *l)
{
    int n = 0;
    for (ks_crvs *c = l ? l->crvs0 : nullptr; c; c = c->next)
        n += c->crv->nbs;
    return n;
}

// Each sampled point of every returned curve lies on both bounded surfaces
// (a and b: Cone or Plane) within tol, each returned point within 1e-6.
template <class A, class B>
inline void expect_on_both(const Header &h, const A &a, const B &b, double tol, const char *what)
{
    for (const V3 &P : samples(h.crvs(), 100)) {
        EXPECT_LT(a.off(P, 1e-6), tol) << what;
        EXPECT_LT(b.off(P, 1e-6), tol) << what;
    }
    for (ks_cpoint *q = h.pts() ? h.pts()->cp1 : nullptr; q; q = q->next) {
        const V3 P = {q->P[0], q->P[1], q->P[2]};
        EXPECT_LT(a.off(P, 1e-6), 1e-6) << what;
        EXPECT_LT(b.off(P, 1e-6), 1e-6) << what;
        if (q == h.pts()->cpn)
            break;
    }
}

// Refuses each allocation of one call in turn: the call either gives the
// full answer or fails with the header untouched; nothing leaks.
template <class Call>
inline void sweep(KsCountingMemory &mem, ks_surface *a, ks_surface *b, Call call, int want_spl)
{
    for (long k = 0;; ++k) {
        Header h(a, b);
        mem.fail_once(k);
        const long before = mem.refusals();
        int err = 0;
        const int r = call(h.h, &err);
        const bool refused = mem.refusals() > before;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(nbs_total(h.crvs()), want_spl);
            break;
        }
        if (r == 1) {
            EXPECT_EQ(nbs_total(h.crvs()), want_spl) << k;
        } else {
            EXPECT_NE(err, 0) << k;
            EXPECT_EQ(h.crvs(), nullptr) << k;
            EXPECT_EQ(h.pts(), nullptr) << k;
        }
        ASSERT_LT(k, 100000);
    }
}

} // namespace quadric_fixtures
