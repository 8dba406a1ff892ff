// Headers with their cross-sections built for the surface fitting tests:
// the right-angle corner between the floor z = 0 (side 0) and the wall
// x = 0 (side 1) rounded by radius 1 about the line x = z = 1; the torus
// fillet of fillet_sections.h; and a tube of radius 1 lying on the floor
// along the y axis.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fillet_sections.h"
#include "msf_fixtures.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"
#include "core/hooks.h"
#include "object/surface/surface_record.h"
#include "object/spline/spline_record.h"
#include "object/parametric/parametric.h"

namespace msftest {

constexpr double kQuarter = 0.5523; // inner-point factor of a cubic quarter arc

// Corner sections at y = 0, 1, ..., count - 1 (u = y / (count - 1)): the
// cubic quarter arc from (1, y, 0) on the floor to (0, y, 1) on the wall,
// centre (1, y, 1), radius 1.
inline as_msf_header *corner_header(int count = 11, double dist_tol = 1e-3,
                                    double angle_tol = 0.01, ks_surface *floor = nullptr)
{
    as_msf_header *h = as_msf_header_bld(0, dist_tol, angle_tol, 0, nullptr, 0);
    if (!h)
        return nullptr;
    h->radius = 1.0;
    const double span = count - 1;
    const double W0[3] = {0, -1, -1}, W1[3] = {0, span + 1, -1}, W2[3] = {0, -1, 2};
    as_msf_add_srf_to_multiSrf(h, ob(floor ? floor : plane_patch(-1, 3, -1, span + 1)), 0, 1,
                               0);
    as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(W0, W1, W2)), 1, 1, 0);
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *B = h->multiSrf[1]->head;
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < count; ++i) {
        const double y = i;
        const double ctrl[12] = {1, y, 0, 1 - kQuarter, y, 0, 0, y, 1 - kQuarter, 0, y, 1};
        const double aux[3] = {1, y, 1};
        double uv0[2], uv1[2];
        const double P0[3] = {1, y, 0}, P3[3] = {0, y, 1};
        ks_close_point(ob(A->srf), P0, uv0);
        ks_close_point(ob(B->srf), P3, uv1);
        as_msf_xsection *x = as_msf_new_xsection(y / span, 1.0, 3, A, B, uv0, uv1, aux, ctrl);
        as_msf_add_xsection(h, x, prev);
        prev = x;
    }
    return h;
}

// The torus fillet's ideal sections as a header (radius 0.2 between the
// plane z = 2 and the cylinder of radius 0.5 about x = y = 1).
inline as_msf_header *torus_header(const IdealSections &s, double dist_tol = 1e-4)
{
    as_msf_header *h = as_msf_header_bld(0, dist_tol, 0.01, 0, nullptr, 0);
    if (!h)
        return nullptr;
    h->radius = kFilletR;
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(-1, 3, -1, 3, 2)), 0, 1, 0);
    const double C0[3] = {1.5, -1, 0}, C1[3] = {1.5, 3, 0}, C2[3] = {1.5, -1, 3};
    as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(C0, C1, C2)), 1, 1, 0);
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *B = h->multiSrf[1]->head;
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < s.count; ++i) {
        const double *P = &s.ctrl[static_cast<size_t>(12 * i)];
        const double aux[3] = {P[0], P[1], P[2] + kFilletR};
        as_msf_xsection *x = as_msf_new_xsection(s.u[static_cast<size_t>(i)], kFilletR, 3, A, B,
                                                 nullptr, nullptr, aux, P);
        as_msf_add_xsection(h, x, prev);
        prev = x;
    }
    return h;
}

// A tube of radius 1 about the line x = 0, z = 1 lying on the floor z = 0:
// cubic quarter arcs from the floor contact (0, y, 0) round to (-1, y, 1),
// y = 0 .. count - 1.  The arc template is a cubic over [0, 1]; u_axis as
// given.  bump moves section `bumped` up by that much and gives it a
// second floor member tilted by `tilt` radians about the y axis.
inline as_msf_header *tube_header(int count, double u_axis, double dist_tol = 1e-3,
                                  int bumped = -1, double bump = 0.0, double tilt = 0.0)
{
    as_msf_header *h = as_msf_header_bld(1, dist_tol, 0.01, 0, nullptr, 0);
    if (!h)
        return nullptr;
    h->rail_kind = 1;
    h->radius = 1.0;
    auto *t = static_cast<as_msf_tube_data *>(ks_al_mem(sizeof(as_msf_tube_data)));
    std::memset(static_cast<void *>(t), 0, sizeof(*t));
    t->dir[0] = 1;
    t->u_axis = u_axis;
    t->arc_deg = 3;
    t->arc_spans = 1;
    t->ang_start = 0;
    t->ang_end = 90;
    t->arc = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    const double tmpl[12] = {1, 0, 0, 1, kQuarter, 0, kQuarter, 1, 0, 0, 1, 0};
    int j = 0;
    for (ks_cnode *c = t->arc->node0; c && c->Pw; c = c->next, ++j)
        std::memcpy(c->Pw, tmpl + 3 * j, 3 * sizeof(double));
    h->tube = t;
    const double span = count - 1;
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(-3, 3, -1, span + 1)), 0, 1, 0);
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *T = A;
    if (bumped >= 0) {
        const double Q0[3] = {0, -1, 0}, Q1[3] = {std::cos(tilt), -1, -std::sin(tilt)},
                     Q2[3] = {0, span + 1, 0};
        as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(Q0, Q1, Q2)), 0, 1, 0);
        T = A->next;
    }
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < count; ++i) {
        const double y = i;
        const double z = i == bumped ? bump : 0.0;
        as_msf_multiSrf_srf *M = i == bumped ? T : A;
        const double ctrl[12] = {0,  y, z,     -kQuarter, y, z, -1, y, 1 - kQuarter + z,
                                 -1, y, 1 + z};
        const double P0[3] = {0, y, z};
        double uv0[2];
        ks_close_point(ob(M->srf), P0, uv0);
        as_msf_xsection *x =
            as_msf_new_xsection(y / span, 1.0, 3, M, nullptr, uv0, nullptr, nullptr, ctrl);
        as_msf_add_xsection(h, x, prev);
        prev = x;
    }
    return h;
}

inline std::vector<as_msf_xsection *> section_ring(const as_msf_header *h)
{
    std::vector<as_msf_xsection *> v;
    if (!h->xsections)
        return v;
    as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < h->xsections->count; ++i, x = x->next)
        v.push_back(x);
    return v;
}

inline ks_surface *first_surface(const as_msf_header *h)
{
    return h->filSrfs && h->filSrfs->srfs0 ? h->filSrfs->srfs0->srf : nullptr;
}

inline void surface_domain(ks_surface *s, double dom[4])
{
    ASSERT_EQ(ks_domain(ob(s), dom), 0);
}

} // namespace msftest
