// The walls raised over the boundary edges a tube end crosses, and the
// tidying of the trimming curves they cut.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "fit_headers.h"
#include "multi_fillet/tubes/tube_end_walls_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/topology/topology_records.h"
#include "topology/edits/face_shell_edits.h"

namespace {

using namespace msftest;

// A two-dimensional spline through the given (u, v) control points: a line
// for two, else a one-span Bezier, over [t0, t0 + 1].
ks_spline *uv_spline(const std::vector<double> &uv, double t0 = 0.0)
{
    const int npts = static_cast<int>(uv.size() / 2);
    if (npts == 2)
        return ks_bs_line_t2pt(t0, t0 + 1.0, uv.data(), uv.data() + 2, 2);
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, npts - 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    int i = 0;
    for (ks_cnode *c = bs->node0; c && c->Pw && i < npts; c = c->next, ++i) {
        c->Pw[0] = uv[2 * i];
        c->Pw[1] = uv[2 * i + 1];
    }
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (c->t)
            *c->t += t0;
        if (c == bs->noden)
            break;
    }
    return bs;
}

// A curve of the splines in order.
ks_curve *uv_curve(const std::vector<std::vector<double>> &pieces)
{
    ks_curve *c = nullptr;
    double t0 = 0.0;
    for (const std::vector<double> &p : pieces) {
        ks_spline *bs = uv_spline(p, t0);
        if (!bs)
            break;
        if (!c) {
            c = ks_crv_bs(bs);
        } else {
            ks_bs_app_bsl(c->bs0, bs);
            ++c->nbs;
            c->form = -2;
        }
        t0 += 1.0;
    }
    return c;
}

struct TidyCase {
    const char *what;
    std::vector<std::vector<double>> pieces;
    int end;
    double u_end;
    int result;
    double u_lo, u_hi; // control-point u extent of the result
};

// On the unit square: the documented results of tidying.
TEST(MsfTubeTrimTidy, ResultsOnTheUnitSquare)
{
    ks_surface *S = plane_patch(0, 1, 0, 1);
    ASSERT_NE(S, nullptr);
    double dom[4];
    surface_domain(S, dom);
    ASSERT_NEAR(dom[0], 0.0, 1e-15);
    ASSERT_NEAR(dom[1], 0.0, 1e-15);
    ASSERT_NEAR(dom[2], 1.0, 1e-15);
    ASSERT_NEAR(dom[3], 1.0, 1e-15);
    const TidyCase cases[] = {
        {"oblique line", {{0.5, 0, 0.6, 1}}, 1, 1.0, 1, 0.5, 0.6},
        {"running down", {{0.6, 1, 0.5, 0}}, 0, 0.0, 1, 0.5, 0.6},
        {"constant u at the end", {{0.5, 0, 0.5, 1}}, 1, 0.5, 2, 0.5, 0.5},
        {"constant u within the knot tolerance", {{0.5, 0, 0.5 + 5e-11, 1}}, 0, 0.5 + 8e-11, 2,
         0.5 + 8e-11, 0.5 + 8e-11},
        {"constant u elsewhere", {{0.5, 0, 0.5, 1}}, 1, 0.9, 1, 0.5, 0.5},
        {"short of the v-max edge", {{0.5, 0, 0.5, 0.8}}, 1, 1.0, 0, 0, 0},
        {"off the v-min edge by more than the knot tolerance", {{0.5, 2e-10, 0.6, 1}}, 1, 1.0, 0,
         0, 0},
        {"v turning back", {{0.5, 0, 0.6, 0.9, 0.7, 0.2, 0.8, 1}}, 1, 1.0, 0, 0, 0},
        {"two pieces meeting", {{0.5, 0, 0.55, 0.5}, {0.55, 0.5, 0.6, 1}}, 1, 1.0, 1, 0.5, 0.6},
        {"two apart, the smaller u kept at the start",
         {{0.7, 0, 0.75, 1}, {0.3, 0, 0.35, 1}},
         0,
         0.0,
         1,
         0.3,
         0.35},
        {"two apart, the larger u kept at the end",
         {{0.3, 0, 0.35, 1}, {0.7, 0, 0.75, 1}},
         1,
         1.0,
         1,
         0.7,
         0.75},
    };
    for (const TidyCase &k : cases) {
        SCOPED_TRACE(k.what);
        ks_curve *c = uv_curve(k.pieces);
        ASSERT_NE(c, nullptr);
        const int r = msf::msf_tidy_trim_curve(S, k.end, k.u_end, &c);
        EXPECT_EQ(r, k.result);
        ASSERT_NE(c, nullptr);
        if (r != 0) {
            ASSERT_EQ(c->nbs, 1);
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (ks_cnode *n = c->bs0->node0; n && n->Pw; n = n->next) {
                lo = std::fmin(lo, n->Pw[0]);
                hi = std::fmax(hi, n->Pw[0]);
            }
            EXPECT_NEAR(lo, k.u_lo, 1e-12);
            EXPECT_NEAR(hi, k.u_hi, 1e-12);
            // Constant u comes back as the straight line.
            if (k.u_lo == k.u_hi) {
                EXPECT_EQ(c->bs0->m, 1);
                EXPECT_EQ(lo, k.u_lo);
            }
        }
        ks_delete(reinterpret_cast<ks_ob **>(&c));
    }
    ks_curve *none = nullptr;
    EXPECT_EQ(msf::msf_tidy_trim_curve(S, 0, 0.0, &none), 0);
    ks_delete(reinterpret_cast<ks_ob **>(&S));
}

// The floor z = 0 over x in [-3, 3], y in [-1, 11] (u along x, v along y)
// in a tube header; its side 2 is the edge y = 11.  The wall over that
// edge stands along the floor's normal +z, d high, and reaches d down
// through the floor.
TEST(MsfTubeEndWall, WallOverTheCrossedEdgeReachesThroughTheMember)
{
    for (bool face : {false, true}) {
        SCOPED_TRACE(face ? "face" : "bare surface");
        as_msf_header *h = tube_header(11, -2.0);
        ASSERT_NE(h, nullptr);
        as_msf_multiSrf_srf *A = h->multiSrf[0]->head;
        ks_tedge *edge = nullptr;
        int side = 2;
        if (face) {
            ks_face *f = ks_face_srf(reinterpret_cast<ks_surface *>(A->srf));
            ASSERT_NE(f, nullptr);
            A->srf = ob(f);
            edge = f->ob->te0->next->next;
            side = -1;
        }
        const double d = 0.8;
        ks_surface *W = msf::msf_end_wall(h, d, A, edge, side);
        ASSERT_NE(W, nullptr);
        double dom[4];
        surface_domain(W, dom);
        double xlo = HUGE_VAL, xhi = -HUGE_VAL;
        for (int i = 0; i <= 12; ++i)
            for (int j = 0; j <= 4; ++j) {
                double P[3];
                const double u = dom[0] + i * (dom[2] - dom[0]) / 12.0;
                const double v = dom[1] + j * (dom[3] - dom[1]) / 4.0;
                ASSERT_GE(ks_eval2_0(u, v, ob(W), P), 0);
                EXPECT_NEAR(P[1], 11.0, 1e-6) << i << " " << j;
                if (j == 0) {
                    EXPECT_NEAR(P[2], -d, 1e-6) << i;
                }
                if (j == 4) {
                    EXPECT_NEAR(P[2], d, 1e-6) << i;
                }
                xlo = std::fmin(xlo, P[0]);
                xhi = std::fmax(xhi, P[0]);
            }
        EXPECT_NEAR(xlo, -3.0, 1e-6);
        EXPECT_NEAR(xhi, 3.0, 1e-6);
        ks_delete(reinterpret_cast<ks_ob **>(&W));
        // No wall without a height, past the four sides, or with an edge
        // on a bare surface.
        EXPECT_EQ(msf::msf_end_wall(h, 0.0, A, edge, side), nullptr);
        EXPECT_EQ(msf::msf_end_wall(h, NAN, A, edge, side), nullptr);
        if (!face) {
            EXPECT_EQ(msf::msf_end_wall(h, d, A, nullptr, 4), nullptr);
            EXPECT_EQ(msf::msf_end_wall(h, d, A, nullptr, -1), nullptr);
        }
        as_msf_header_dbl(&h);
    }
}

} // namespace
