// Sections of the shape tests: ball sections in the right-angle corner of
// two planes and in a plane, free rails along that corner, and an
// independent Bezier evaluation.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "msf_fixtures.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "object/list/curve_surface_lists.h"
#include "surface_fixtures.h"
#include "object/parametric/parametric.h"

namespace shapetest {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::ob;

inline const double *P(const as_msf_xsection *x, int i) { return x->ctrl + 3 * i; }

// Independent Bezier evaluation by the Bernstein sum.
inline void bernstein_point(int n, const double *C, double s, double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    for (int i = 0; i <= n; ++i) {
        double c = 1.0;
        for (int j = 0; j < i; ++j)
            c = c * (n - j) / (j + 1);
        const double w = c * std::pow(s, i) * std::pow(1.0 - s, n - i);
        for (int k = 0; k < 3; ++k)
            out[k] += w * C[3 * i + k];
    }
}

// Curvature at s by central finite differences of the Bernstein sum.
inline double fd_curvature(int n, const double *C, double s)
{
    const double h = 1e-4;
    double a[3], b[3], c[3], d1[3], d2[3], x[3];
    bernstein_point(n, C, s - h, a);
    bernstein_point(n, C, s, b);
    bernstein_point(n, C, s + h, c);
    for (int k = 0; k < 3; ++k) {
        d1[k] = (c[k] - a[k]) / (2 * h);
        d2[k] = (c[k] - 2 * b[k] + a[k]) / (h * h);
    }
    x[0] = d1[1] * d2[2] - d1[2] * d2[1];
    x[1] = d1[2] * d2[0] - d1[0] * d2[2];
    x[2] = d1[0] * d2[1] - d1[1] * d2[0];
    const double l = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
    return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) / (l * l * l);
}

inline bool all_finite(const as_msf_xsection *x)
{
    for (double v : x->ctrl)
        if (!std::isfinite(v))
            return false;
    return true;
}

// A two-sided header over the right-angle corner: floor z = 0 (side 0,
// normal +z) and wall x = 0 (side 1, normal +x).
inline as_msf_header *corner_header(int type, double p1 = 0.0, double p2 = 0.5, int variant = 0)
{
    const double params[2] = {p1, p2};
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 1e-3, type, params, variant);
    if (!h)
        return nullptr;
    as_msf_add_srf_to_multiSrf(h, ob(corner_floor(8.0)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(corner_wall(0.0, 8.0, 8.0)), 1, 1, 0);
    return h;
}

// The ball section of radius a at height y of the corner: centre (a, y, a),
// contacts (a, y, 0) on the floor and (0, y, a) on the wall, with their
// surface parameters.
inline as_msf_xsection *corner_section(as_msf_header *h, double a, double y = 2.0)
{
    const double M[3] = {a, y, a};
    double ctrl[12] = {a, y, 0, 0, 0, 0, 0, 0, 0, 0, y, a};
    double uv0[2], uv1[2];
    ks_close_point(h->multiSrf[0]->head->srf, ctrl, uv0);
    ks_close_point(h->multiSrf[1]->head->srf, ctrl + 9, uv1);
    return as_msf_new_xsection(0.5, a, 3, h->multiSrf[0]->head, h->multiSrf[1]->head, uv0, uv1,
                               M, ctrl);
}

// A ball section of radius a in the plane z = 0 about the origin spanning
// the angle th from the x axis (no side members).
inline as_msf_xsection *arc_section(double a, double th)
{
    const double M[3] = {0, 0, 0};
    double ctrl[12] = {a, 0, 0, 0, 0, 0, 0, 0, 0, a * std::cos(th), a * std::sin(th), 0};
    return as_msf_new_xsection(0.0, a, 3, nullptr, nullptr, nullptr, nullptr, M, ctrl);
}

// A one-rail header over the corner with straight free rails along y: on
// the floor at x = d0 and on the wall at z = d1, both over rail parameters
// [0, 1] for y from 0 to 4.  Kinds k0, k1; flip0 turns the floor member.
inline as_msf_header *rail_header(int type, double p1, double p2, double d0, double d1, int k0 = 0,
                           int k1 = 0, int flip0 = 0, bool reverse = false)
{
    const double params[2] = {p1, p2};
    as_msf_header *h = as_msf_header_bld(1, 1e-4, 1e-3, type, params, 0);
    if (!h)
        return nullptr;
    as_msf_add_srf_to_multiSrf(h, ob(corner_floor(8.0)), 0, 1, flip0);
    as_msf_add_srf_to_multiSrf(h, ob(corner_wall(0.0, 8.0, 8.0)), 1, 1, 0);
    const double y0 = reverse ? 4 : 0, y1 = 4 - y0;
    const double A0[3] = {d0, y0, 0}, B0[3] = {d0, y1, 0}, A1[3] = {0, y0, d1},
                 B1[3] = {0, y1, d1};
    double a[2], b[2];
    ks_close_point(h->multiSrf[0]->head->srf, A0, a);
    ks_close_point(h->multiSrf[0]->head->srf, B0, b);
    msftest::add_rail_piece(h, 0, h->multiSrf[0]->head, 0, 1, a, b);
    ks_close_point(h->multiSrf[1]->head->srf, A1, a);
    ks_close_point(h->multiSrf[1]->head->srf, B1, b);
    msftest::add_rail_piece(h, 1, h->multiSrf[1]->head, 0, 1, a, b);
    h->freeRail->side0 = k0;
    h->freeRail->side1 = k1;
    return h;
}

inline as_msf_xsection *rail_section(double u)
{
    return as_msf_new_xsection(u, -1, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}


// The fillet surface swept by the Bezier section C (degree n, in a plane
// y = const) along y from 0 to 4: u along y (degree 1), v across.
inline ks_surface *swept_section(int n, const double *C)
{
    std::vector<double> vk(static_cast<size_t>(2 * n), 0.0), pts;
    for (int j = n; j < 2 * n; ++j)
        vk[static_cast<size_t>(j)] = 1.0;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i < 2; ++i)
            pts.insert(pts.end(), {C[3 * j], 4.0 * i, C[3 * j + 2]});
    return srftest::make_surface(3, 1, n, {0, 1}, vk, pts);
}

// Hands the header the neighbouring fillet surface srf with its two edge
// rails and asks for the matching.
inline void add_neighbour(as_msf_header *h, ks_surface *srf)
{
    ks_srfs_list *l = ks_bld_srfl(srf);
    ASSERT_NE(l, nullptr);
    h->freeRail->orig_filSrfs = l;
    h->freeRail->orig_rail0 = ob(as_msf_get_filSrf_rail(0, l));
    h->freeRail->orig_rail1 = ob(as_msf_get_filSrf_rail(1, l));
    ASSERT_NE(h->freeRail->orig_rail0, nullptr);
    ASSERT_NE(h->freeRail->orig_rail1, nullptr);
    h->freeRail->align = 1;
    h->freeRail->align_kind = 0;
}

} // namespace shapetest
