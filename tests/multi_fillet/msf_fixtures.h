// Shared construction of multi-surface fillet headers for the tests: side
// members, free-rail pieces on them and cross-sections along a rail.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "multi_fillet/records/msf_records.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"

namespace msftest {

inline ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// The plane z = z0 over [x0, x1] x [y0, y1], u along x and v along y.
inline ks_surface *plane_patch(double x0, double x1, double y0, double y1, double z0 = 0.0)
{
    const double P0[3] = {x0, y0, z0}, P1[3] = {x1, y0, z0}, P2[3] = {x0, y1, z0};
    return ks_srf_pln(P0, P1, P2);
}

// The right-angle corner of the two-sided tests: the floor z = 0 over
// [0, w] x [0, w] (u along x, v along y, normal +z) and the wall x = 0 over
// y in [y0, y1], z in [0, w] (u along y, v along z, normal +x).  With both
// normals into the corner a ball of radius r touching both has its centre
// on the line x = z = r.
inline ks_surface *corner_floor(double w = 4.0) { return plane_patch(0, w, 0, w); }
inline ks_surface *corner_wall(double y0 = 0.0, double y1 = 4.0, double w = 4.0)
{
    const double P0[3] = {0, y0, 0}, P1[3] = {0, y1, 0}, P2[3] = {0, y0, w};
    return ks_srf_pln(P0, P1, P2);
}

// The last member of side's ring.
inline as_msf_multiSrf_srf *last_member(as_msf_header *h, int side)
{
    return h->multiSrf[side] && h->multiSrf[side]->head ? h->multiSrf[side]->head->prev : nullptr;
}

// Appends a free-rail piece on member m whose parameter-plane curve runs
// straight from uv a at rail parameter t0 to uv b at t1 (the header takes
// the curve).  Makes the free-rail record when there is none.
inline void add_rail_piece(as_msf_header *h, int side, as_msf_multiSrf_srf *m, double t0,
                           double t1, const double a[2], const double b[2])
{
    if (!h->freeRail) {
        ASSERT_EQ(as_msf_freeRail_init(h, 0, 0, 0, nullptr, 0, 0, 0, 0), 0);
    }
    auto *p = static_cast<as_msf_freeRail_piece *>(ks_al_mem(sizeof(as_msf_freeRail_piece)));
    ASSERT_NE(p, nullptr);
    std::memset(static_cast<void *>(p), 0, sizeof(*p));
    p->srf = m;
    p->pcrv = ks_crv_bs(ks_bs_line_t2pt(t0, t1, a, b, 2));
    ASSERT_NE(p->pcrv, nullptr);
    as_msf_freeRail_piece **head = side == 0 ? &h->freeRail->pieces0 : &h->freeRail->pieces1;
    int *count = side == 0 ? &h->freeRail->count0 : &h->freeRail->count1;
    if (!*head) {
        p->next = p->prev = p;
        *head = p;
    } else {
        p->prev = (*head)->prev;
        p->next = *head;
        (*head)->prev->next = p;
        (*head)->prev = p;
    }
    ++*count;
}

inline double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace msftest
