// Fixtures of the closed-form face/face builder tests: faces on analytic
// surfaces without loops, crossing-record rings made by hand, and walks
// over the new-edge rings.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/records/new_edge_records.h"
#include "topology/crossings/face_edge_records.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/point_on/point_on_surface.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "topology/records/topology_builders.h"

namespace cftest {

using V3 = std::vector<double>;

inline double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline V3 unit(const V3 &a)
{
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
inline V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 axpy(const V3 &a, double s, const V3 &b) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }

// A face on srf (taken over) with no loops: every point of the surface is
// inside it.
inline ks_face *bare_face(ks_surface *srf, int flipnorm = 0)
{
    return ks_bld_face(nullptr, nullptr, nullptr, srf, flipnorm, 0, nullptr);
}

// The plane P + uX + vY on [-s, s]^2 as a face.
inline ks_face *plane_face(const V3 &P, const V3 &X, const V3 &Y, double s, int flipnorm = 0)
{
    const double dom[4] = {-s, -s, s, s};
    return bare_face(ks_pln_from_axes_and_box(P.data(), X.data(), Y.data(), dom), flipnorm);
}

// Owns a face pair with its crossing ring and the faces.
struct Pair {
    ks_fAfBxd *p = nullptr;
    Pair(ks_face *a, ks_face *b) { p = ks_bld_fAfBxd(nullptr, a, b, nullptr); }
    ~Pair()
    {
        ks_face *a = p ? p->fA : nullptr, *b = p ? p->fB : nullptr;
        ks_db_fAfBxd(&p);
        ks_ob *o = a;
        if (o)
            ks_delete(&o);
        o = b;
        if (o)
            ks_delete(&o);
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    // Appends a crossing record; uv points and directions as given.
    ks_ffxd *add(int id, const V3 &V, const V3 &dV, int s_e_i, const double *uvA, const double *uvB, int ss_tan = 0,
                 const double *duvA = nullptr, const double *duvB = nullptr)
    {
        ks_ffxd *x = ks_bld_ffxd(p->ffxd, id, id, V.data(), dV.data(), s_e_i, ss_tan, uvA, uvB, duvA, duvB, 0, 0,
                                 nullptr, nullptr, 0.0, 0.0, 0, 0);
        if (!p->ffxd)
            p->ffxd = x;
        return x;
    }
};

// Frees both rings at the end of a scope.
struct Rings {
    KS_TEDL *A = nullptr, *B = nullptr;
    ~Rings() { clear(); }
    void clear()
    {
        if (A)
            ks_db_tedl(&A);
        if (B)
            ks_db_tedl(&B);
        A = B = nullptr;
    }
};

inline int ring_size(KS_TEDL *r)
{
    if (!r)
        return 0;
    int n = 0;
    KS_TEDL *x = r;
    do {
        ++n;
        x = x->next;
    } while (x != r);
    return n;
}

inline std::vector<KS_TEDL *> members(KS_TEDL *r)
{
    std::vector<KS_TEDL *> v;
    if (!r)
        return v;
    KS_TEDL *x = r;
    do {
        v.push_back(x);
        x = x->next;
    } while (x != r);
    return v;
}

inline void domain(ks_curve *c, double *t0, double *t1)
{
    double d[2] = {0, 0};
    ks_domain(reinterpret_cast<ks_ob *>(c), d);
    *t0 = d[0];
    *t1 = d[1];
}

inline V3 eval_crv(ks_curve *c, double t)
{
    V3 P(3, 0.0);
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P.data());
    return P;
}

inline V3 eval_srf(ks_surface *s, double u, double v)
{
    V3 P(3, 0.0);
    ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(s), P.data());
    return P;
}

// uv of P on srf (closed form).
inline std::vector<double> uv_of(ks_surface *srf, const V3 &P)
{
    double u = 0, v = 0;
    int e = 0;
    EXPECT_EQ(ks_pt_on_srf(srf, P.data(), &u, &v, 1e-7, &e), 1);
    return {u, v};
}

} // namespace cftest
