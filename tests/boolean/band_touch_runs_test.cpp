// The crossing lists of the half-cylinder block (the cylinder r 1, height 2,
// and the block [-1, 1] x [y0, 0] x [0, 2]) with its side y = y0 within the
// tolerance inside the tangent plane y = -1, after the pass that reads a
// run along an edge as the touch the edge's other face reads: the block's
// bottom edge along that side touches the lateral face once, at the foot
// of the touching ruling, and enters the bottom disc through its circle at
// x = -+h, running along the circle between; the circle likewise runs along
// that edge on the block's bottom and touches the side once.  Afterwards
// each edge meets the other at one point, from the side it lies on beyond
// the stretch on both faces, the two points each other's boundary
// parameters; so too with the cylinder's seam on the touching ruling, the
// circle's run and touch split across its ends.  With the side on the
// tangent plane there is nothing to read, and a run the other face crosses
// (the frustum's base circle poking through a block's side) stays a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "boolean_placements.h"
#include "host_solids.h"
#include "boolean/classification/edge_face_crossings.h"
#include "boolean/records/band_touch_runs_internal.h"
#include "boolean/records/crossing_lookup.h"

namespace {

using namespace boolplace;

const M34 kMoves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2))};

// The crossing points of the list's edges within 0.01 of the local point
// (0, -1, 0) of G, as (entry, point) pairs.
struct Near {
    ks_tefxde *entry;
    ks_tefxdp *point;
};

std::vector<Near> near_foot(ks_tefxdh *list, const M34 &G)
{
    std::vector<Near> out;
    ks_tefxde *e0 = list->tefxde, *e = e0;
    if (!e)
        return out;
    do {
        if (ks_tefxdp *p0 = e->tefxdp) {
            ks_tefxdp *p = p0;
            do {
                double X[3];
                local(G, p->P, X);
                if (std::fabs(X[0]) < 1e-2 && std::fabs(X[1] + 1) < 1e-2 && std::fabs(X[2]) < 1e-9)
                    out.push_back({e, p});
                p = p->next;
            } while (p != p0);
        }
        e = e->next;
    } while (e != e0);
    return out;
}

int hits(const ks_tefxdp *p)
{
    int n = 0;
    const ks_tefxd *h = p->tefxd;
    if (h)
        do {
            ++n;
            h = h->next;
        } while (h != p->tefxd);
    return n;
}

// The hits of the list that start a run along a boundary edge.
int run_starts(ks_tefxdh *list)
{
    int n = 0;
    ks_tefxde *e0 = list->tefxde, *e = e0;
    if (!e)
        return 0;
    do {
        if (ks_tefxdp *p0 = e->tefxdp) {
            ks_tefxdp *p = p0;
            do {
                const ks_tefxd *h = p->tefxd;
                if (h)
                    do {
                        n += h->side_out == 4;
                        h = h->next;
                    } while (h != p->tefxd);
                p = p->next;
            } while (p != p0);
        }
        e = e->next;
    } while (e != e0);
    return n;
}

struct Lists {
    ks_shell *A = nullptr, *B = nullptr;
    ks_tefxdh *xA = nullptr, *xB = nullptr;
    Lists(double e, const M34 &G, double seam = 0.0)
    {
        const double y0 = -1 + e;
        A = kss_box(compose(G, compose(shift(-1, y0, 0), scale(2, -y0, 2))).data());
        B = kss_cyl(1, 2, compose(G, turn(0, 0, 1, seam)).data());
        xA = ks_bld_tefxdh(nullptr);
        xB = ks_bld_tefxdh(nullptr);
        int err = 0;
        ks_x_tes_faces(reinterpret_cast<ks_ob *>(A), reinterpret_cast<ks_ob *>(B), 0.0, 0, xA, &err);
        ks_x_tes_faces(reinterpret_cast<ks_ob *>(B), reinterpret_cast<ks_ob *>(A), 0.0, 0, xB, &err);
        EXPECT_EQ(err, 0);
        ks_tefxhs_consistent(xA, xB);
    }
    ~Lists()
    {
        ks_db_tefxdh(&xA);
        ks_db_tefxdh(&xB);
        ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
        ks_delete(&oa);
        ks_delete(&ob);
    }
};

TEST(BandTouchRuns, RunAlongTheCircleReadAsTheTouch)
{
    for (double e : {9e-7, 4e-7})
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE("side inside by " + std::to_string(e) + ", placement " + std::to_string(m));
            const M34 &G = kMoves[m];
            Lists L(e, G);
            // Before: three points on each edge (two run ends and the touch).
            EXPECT_EQ(near_foot(L.xA, G).size(), 3u);
            EXPECT_EQ(near_foot(L.xB, G).size(), 3u);
            EXPECT_EQ(ks::tefxhs_band_touches(L.xA, L.xB, 1e-6), 2) << "the bottom and top edges with their circles";
            const std::vector<Near> a = near_foot(L.xA, G), b = near_foot(L.xB, G);
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            // Each touch point holds a hit on both faces of the other edge,
            // at the other's point.
            for (const Near *n : {&a[0], &b[0]}) {
                const Near &o = n == &a[0] ? b[0] : a[0];
                ASSERT_EQ(hits(n->point), 2);
                double X[3];
                local(G, n->point->P, X);
                EXPECT_NEAR(X[0], 0.0, 1e-6);
                const ks_tefxd *h = n->point->tefxd;
                for (int k = 0; k < 2; ++k, h = h->next) {
                    EXPECT_EQ(h->side_in, h->side_out) << "a touch";
                    EXPECT_TRUE(h->bte == o.entry->te || h->bte == o.entry->te->twin);
                    EXPECT_DOUBLE_EQ(h->bt, o.point->t);
                }
            }
            // The block's edge touches the disc from outside (0), the
            // circle the block's bottom from inside (3).
            for (const Near *n : {&a[0], &b[0]}) {
                const ks_tefxd *h = n->point->tefxd;
                int outside = 0, inside = 0;
                for (int k = 0; k < 2; ++k, h = h->next) {
                    outside += h->side_in == 0;
                    inside += h->side_in == 3;
                }
                EXPECT_EQ(n == &a[0] ? outside : inside, 1);
            }
            EXPECT_EQ(ks::tefxhs_band_touches(L.xA, L.xB, 1e-6), 0) << "read once";
        }
}

// The same with the cylinder's seam on the touching ruling: the circle's
// touch on the side and its run along the bottom edge are split across
// its ends (the seam point at both), the run reaching the seam from its
// last point but one and going on from the start.  Afterwards the circle
// meets the block at its two ends alone, as at the exact tangency: each
// end touches the side and lies on the block's bottom from inside (3)
// beyond the stretch, entering it from the start and leaving it to the
// end; the bottom edge's one point touches both faces of the circle, the
// disc from outside, at the circle's end; no run is left.
TEST(BandTouchRuns, RunAcrossTheCircleSeamReadAsTheTouch)
{
    for (double e : {9e-7, 4e-7})
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE("side inside by " + std::to_string(e) + ", placement " + std::to_string(m));
            const M34 &G = kMoves[m];
            Lists L(e, G, -M_PI / 2);
            EXPECT_GT(run_starts(L.xA) + run_starts(L.xB), 0);
            EXPECT_EQ(ks::tefxhs_band_touches(L.xA, L.xB, 1e-6), 2) << "the bottom and top edges with their circles";
            EXPECT_EQ(run_starts(L.xA) + run_starts(L.xB), 0);
            const std::vector<Near> a = near_foot(L.xA, G), b = near_foot(L.xB, G);
            ASSERT_EQ(a.size(), 1u) << "the bottom edge's touch";
            // The circle: the entry whose last point lies at the foot too.
            const ks_tefxde *circle = nullptr;
            for (const Near &n : b)
                if (n.point == n.entry->tefxdp->prev && n.entry->tefxdp != n.point)
                    circle = n.entry;
            ASSERT_TRUE(circle);
            int at_ends = 0;
            for (const Near &n : b) {
                if (n.entry != circle)
                    continue;
                const bool first = n.point == circle->tefxdp;
                ASSERT_TRUE(first || n.point == circle->tefxdp->prev);
                ++at_ends;
                double X[3];
                local(G, n.point->P, X);
                EXPECT_NEAR(X[0], 0.0, 1e-9);
                ASSERT_EQ(hits(n.point), 2);
                const ks_tefxd *h = n.point->tefxd;
                int bottom = 0, side = 0;
                for (int k = 0; k < 2; ++k, h = h->next) {
                    EXPECT_TRUE(h->bte == a[0].entry->te || h->bte == a[0].entry->te->twin);
                    EXPECT_DOUBLE_EQ(h->bt, a[0].point->t);
                    if (std::abs(h->side_in) == 2 || std::abs(h->side_out) == 2) {
                        ++side;
                        EXPECT_EQ(std::abs(first ? h->side_out : h->side_in), 2) << "the touch on the side";
                        EXPECT_EQ(first ? h->side_in : h->side_out, 0) << "the curve's end";
                    } else {
                        ++bottom;
                        EXPECT_EQ(first ? h->side_in : h->side_out, 0) << "the curve's end";
                        EXPECT_EQ(first ? h->side_out : h->side_in, 3) << "on the bottom beyond the stretch";
                    }
                }
                EXPECT_EQ(bottom, 1);
                EXPECT_EQ(side, 1);
            }
            EXPECT_EQ(at_ends, 2);
            // The bottom edge touches the lateral face (at both of its
            // circle ends) and the disc, from outside, at a circle's end.
            double X[3];
            local(G, a[0].point->P, X);
            EXPECT_NEAR(X[0], 0.0, 1e-9);
            const ks_tefxd *h0 = a[0].point->tefxd, *h = h0;
            int disc = 0;
            do {
                EXPECT_EQ(h->side_in, h->side_out) << "a touch";
                EXPECT_TRUE(h->bte == circle->te || h->bte == circle->te->twin);
                if (h->bte != circle->te) {
                    ++disc;
                    EXPECT_EQ(h->side_in, 0) << "the disc from outside";
                    EXPECT_TRUE(h->bt == circle->tefxdp->t || h->bt == circle->tefxdp->prev->t);
                }
                h = h->next;
            } while (h != h0);
            EXPECT_EQ(disc, 1);
            EXPECT_EQ(ks::tefxhs_band_touches(L.xA, L.xB, 1e-6), 0) << "read once";
        }
}

TEST(BandTouchRuns, NothingToReadOnTheTangentPlane)
{
    Lists L(0.0, identity());
    EXPECT_EQ(ks::tefxhs_band_touches(L.xA, L.xB, 1e-6), 0);
    EXPECT_EQ(near_foot(L.xA, identity()).size(), 1u);
}

// A frustum r 2 + 9e-7 -> 1 on the block [0, 4] x [0, 5] x [0, 4] at (2,
// 2.5): its base circle pokes through the side x = 4 and the bottom edge
// there runs along the circle, but the side cuts the lateral face: no
// touch, and the run stays.
TEST(BandTouchRuns, RunTheOtherFaceCutsStays)
{
    ks_shell *A = kss_box(scale(4, 5, 4).data());
    ks_shell *B = kss_cone(2 + 9e-7, 1, 4, shift(2, 2.5, 0).data());
    ks_tefxdh *xA = ks_bld_tefxdh(nullptr), *xB = ks_bld_tefxdh(nullptr);
    int err = 0;
    ks_x_tes_faces(reinterpret_cast<ks_ob *>(A), reinterpret_cast<ks_ob *>(B), 0.0, 0, xA, &err);
    ks_x_tes_faces(reinterpret_cast<ks_ob *>(B), reinterpret_cast<ks_ob *>(A), 0.0, 0, xB, &err);
    EXPECT_EQ(err, 0);
    const int runs = run_starts(xA) + run_starts(xB);
    EXPECT_GT(runs, 0) << "the bottom edge runs along the circle";
    EXPECT_EQ(ks::tefxhs_band_touches(xA, xB, 1e-6), 0);
    EXPECT_EQ(run_starts(xA) + run_starts(xB), runs);
    ks_db_tefxdh(&xA);
    ks_db_tefxdh(&xB);
    ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
    ks_delete(&oa);
    ks_delete(&ob);
}

} // namespace
