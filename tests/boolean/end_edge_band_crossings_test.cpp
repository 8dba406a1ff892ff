// The crossings of half a cylinder (r 1, height 2, on the z axis) and the
// block [x0, x1] x [-1, 0] x [0, 2] whose bottom lies on the cylinder's
// bottom disc, one side x = +-1 moved inside its tangent plane by e, within
// the tolerance.  The block's bottom edge along that side then runs from
// the corner on the tangent ruling, e inside the circle, to where it
// crosses the circle sqrt(2 e - e^2) away, and the circle, from that
// crossing to the corner, lies within the tolerance of the edge, of the
// block's bottom and of the side: all within the band about the exact
// tangency, which touches at the corner only.  So, as at the exact
// tangency, against one face at a time:
// - the bottom edge meets the disc at the corner alone, touching it (no
//   run along the circle to the crossing);
// - the circle lies on the block's bottom up to the corner (no point where
//   it crosses the side's line);
// - the circle touches the side at the corner alone;
// - the circle crosses the block's face through the axis twice, at
//   (-1, 0) and at the corner (the second a hair beyond the face's edge).
// The seam of the cylinder on the tangent ruling through the corner, on
// the other ruling through the axis, or elsewhere; the pair placed as
// built or turned and shifted.  A few hundred tolerances inside, the
// stretch leaves the band: the edge enters the disc at the corner and
// leaves it where the line meets the circle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "placed_edges.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"

namespace {

using namespace boolplace;

const M34 kMoves[] = {identity(), compose(shift(0.7, -2.1, 1.3), turn(0.4, -0.8, 1.1, 2.2))};

// The face of the shell all of whose boundary edges' ends have local
// coordinate axis equal to at; null where there is none.
ks_face *face_at(ks_shell *shell, const M34 &G, int axis, double at)
{
    for (ks_face *f = shell->face0;; f = f->next) {
        bool all = true;
        ks_tedge *t0 = f->ob->te0, *te = t0;
        do {
            ks_curve *c = ks_edge_of_te(te);
            double dom[2] = {0, 0}, P[3], X[3];
            ks_domain(c, dom);
            for (double t : {dom[0], 0.5 * (dom[0] + dom[1]), dom[1]}) {
                ks_eval1_0(t, c, P);
                local(G, P, X);
                all = all && std::fabs(X[axis] - at) < 1e-9;
            }
            te = te->next;
        } while (all && te != t0);
        if (all)
            return f;
        if (f->next == shell->face0)
            return nullptr;
    }
}

struct Pair {
    ks_shell *cyl = nullptr, *block = nullptr;
    double x0 = -1, x1 = 1, corner = 1; // the moved side's x
    Pair(int side, double e, double seam, const M34 &G)
    {
        (side > 0 ? x1 : x0) += side > 0 ? -e : e;
        corner = side > 0 ? x1 : x0;
        cyl = kss_cyl(1, 2, compose(G, turn(0, 0, 1, seam)).data());
        block = kss_box(compose(G, compose(shift(x0, -1, 0), scale(x1 - x0, 1, 2))).data());
    }
    ~Pair()
    {
        ks_ob *a = reinterpret_cast<ks_ob *>(cyl), *b = reinterpret_cast<ks_ob *>(block);
        ks_delete(&a);
        ks_delete(&b);
    }
    // The bottom circle as an edge of the lateral face.
    ks_tedge *circle(const M34 &G) const
    {
        return edge_where(cyl, G, true, [](const double a[3], const double b[3]) {
            return std::fabs(a[2]) < 1e-9 && std::fabs(b[2]) < 1e-9;
        });
    }
};

struct Ring {
    ks_tefxdp *head = nullptr;
    int err = 0;
    Ring(ks_tedge *te, ks_face *face)
    {
        int status = 0;
        ks_x_te_face_eps(te, face, 0.0, &head, &status, &err);
    }
    ~Ring() { ks_db_tefxdpl(&head); }
    std::vector<ks_tefxdp *> points() const
    {
        std::vector<ks_tefxdp *> v;
        if (ks_tefxdp *p = head)
            do {
                v.push_back(p);
                p = p->next;
            } while (p != head);
        return v;
    }
};

bool near_local(const M34 &G, const double P[3], double x, double y, double z, double tol)
{
    double X[3];
    local(G, P, X);
    return std::fabs(X[0] - x) <= tol && std::fabs(X[1] - y) <= tol && std::fabs(X[2] - z) <= tol;
}

struct Setting {
    int side; // +1: x = 1 moved to 1 - e, -1: x = -1 moved to -1 + e
    double e, seam;
};

std::vector<Setting> settings()
{
    std::vector<Setting> v;
    for (int side : {1, -1})
        for (double e : {4e-7, 9e-7})
            for (double seam : {0.0, M_PI, 2.3})
                v.push_back({side, e, seam});
    return v;
}

std::string label(const Setting &s, int m)
{
    char b[120];
    std::snprintf(b, sizeof b, "side x = %+d inside by %.1e, seam %.4f, placement %d", s.side, s.e, s.seam, m);
    return b;
}

TEST(EndEdgeBandCrossings, BottomEdgeTouchesTheDiscAtTheCornerOnly)
{
    for (const Setting &s : settings())
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(label(s, m));
            const M34 &G = kMoves[m];
            Pair P(s.side, s.e, s.seam, G);
            ks_tedge *edge = edge_where(P.block, G, true, [&](const double a[3], const double b[3]) {
                return std::fabs(a[0] - P.corner) < 1e-9 && std::fabs(b[0] - P.corner) < 1e-9;
            });
            ks_face *disc = face_at(P.cyl, G, 2, 0.0);
            ASSERT_TRUE(edge && disc);
            Ring r(edge, disc);
            EXPECT_EQ(r.err, 0);
            const std::vector<ks_tefxdp *> pts = r.points();
            ASSERT_EQ(pts.size(), 1u) << "the corner alone";
            EXPECT_TRUE(near_local(G, pts[0]->P, P.corner, 0, 0, 1e-9));
            for (ks_tefxd *h = pts[0]->tefxd, *h0 = h; h; h = h->next == h0 ? nullptr : h->next) {
                EXPECT_EQ(h->side_in, 0) << "from outside the disc";
                EXPECT_EQ(h->side_out, 0) << "no run along the circle";
                EXPECT_NE(h->bte, nullptr) << "on the circle";
            }
        }
}

TEST(EndEdgeBandCrossings, CircleLiesOnTheBlockBottomUpToTheCorner)
{
    for (const Setting &s : settings())
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(label(s, m));
            const M34 &G = kMoves[m];
            Pair P(s.side, s.e, s.seam, G);
            ks_tedge *circle = P.circle(G);
            ks_face *bottom = face_at(P.block, G, 2, 0.0);
            ASSERT_TRUE(circle && bottom);
            Ring r(circle, bottom);
            EXPECT_EQ(r.err, 0);
            const double h = std::sqrt(s.e * (2 - s.e));
            bool corner = false;
            for (ks_tefxdp *p : r.points()) {
                EXPECT_FALSE(near_local(G, p->P, P.corner, -h, 0, 1e-7)) << "a point where it crosses the side's line";
                if (near_local(G, p->P, P.corner, 0, 0, 2 * s.e)) {
                    corner = true;
                    for (ks_tefxd *g = p->tefxd, *g0 = g; g; g = g->next == g0 ? nullptr : g->next) {
                        EXPECT_NE(g->side_in, 4) << "no run along the side's edge";
                        EXPECT_NE(g->side_out, 4) << "no run along the side's edge";
                    }
                }
            }
            EXPECT_TRUE(corner) << "the circle leaves the bottom at the corner";
        }
}

TEST(EndEdgeBandCrossings, CircleTouchesTheSideAtTheCorner)
{
    for (const Setting &s : settings())
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(label(s, m));
            const M34 &G = kMoves[m];
            Pair P(s.side, s.e, s.seam, G);
            ks_tedge *circle = P.circle(G);
            ks_face *side = face_at(P.block, G, 0, P.corner);
            ASSERT_TRUE(circle && side);
            Ring r(circle, side);
            EXPECT_EQ(r.err, 0);
            const std::vector<ks_tefxdp *> pts = r.points();
            ASSERT_FALSE(pts.empty());
            // One point, or one on each end of the circle where its seam
            // passes the corner (the start's side before it none).
            bool touch = false;
            for (ks_tefxdp *p : pts) {
                EXPECT_TRUE(near_local(G, p->P, P.corner, 0, 0, 2 * s.e)) << "a point off the corner";
                for (ks_tefxd *g = p->tefxd, *g0 = g; g; g = g->next == g0 ? nullptr : g->next) {
                    touch = touch || std::abs(g->side_in) == 2 || std::abs(g->side_out) == 2;
                    EXPECT_NE(g->side_in, 3);
                    EXPECT_NE(g->side_out, 3);
                    EXPECT_NE(g->side_in, 4);
                    EXPECT_NE(g->side_out, 4);
                }
            }
            EXPECT_TRUE(touch) << "touching the side";
        }
}

TEST(EndEdgeBandCrossings, CircleCrossesTheFaceThroughTheAxisAtBothEnds)
{
    for (const Setting &s : settings())
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(label(s, m));
            const M34 &G = kMoves[m];
            Pair P(s.side, s.e, s.seam, G);
            ks_tedge *circle = P.circle(G);
            ks_face *through = face_at(P.block, G, 1, 0.0);
            ASSERT_TRUE(circle && through);
            Ring r(circle, through);
            EXPECT_EQ(r.err, 0);
            // The circle meets the plane y = 0 at (+-1, 0, 0); a point on
            // the seam comes once per end of the circle.
            bool at[2] = {false, false};
            for (ks_tefxdp *p : r.points())
                for (int k = 0; k < 2; ++k)
                    if (near_local(G, p->P, k ? 1.0 : -1.0, 0, 0, 2 * s.e)) {
                        at[k] = true;
                        const ks_tefxd *g = p->tefxd;
                        ASSERT_NE(g, nullptr);
                        EXPECT_TRUE(std::abs(g->side_in) == 1 || std::abs(g->side_out) == 1)
                            << g->side_in << " " << g->side_out << ": a crossing";
                    }
            EXPECT_TRUE(at[0]) << "at (-1, 0)";
            EXPECT_TRUE(at[1]) << "at (1, 0)";
        }
}

// A few hundred tolerances inside, the edge enters the disc at the corner
// and leaves it through the circle where the line meets it.
TEST(EndEdgeBandCrossings, BottomEdgeFarInsideLeavesTheDiscWhereTheLineMeetsTheCircle)
{
    const double e = 3e-4, h = std::sqrt(e * (2 - e));
    for (double seam : {0.0, 2.3})
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE("seam " + std::to_string(seam) + ", placement " + std::to_string(m));
            const M34 &G = kMoves[m];
            Pair P(1, e, seam, G);
            ks_tedge *edge = edge_where(P.block, G, true, [&](const double a[3], const double b[3]) {
                return std::fabs(a[0] - P.corner) < 1e-9 && std::fabs(b[0] - P.corner) < 1e-9;
            });
            ks_face *disc = face_at(P.cyl, G, 2, 0.0);
            ASSERT_TRUE(edge && disc);
            Ring r(edge, disc);
            EXPECT_EQ(r.err, 0);
            bool crossing = false;
            for (ks_tefxdp *p : r.points())
                crossing = crossing || near_local(G, p->P, P.corner, -h, 0, 1e-9);
            EXPECT_TRUE(crossing) << "where x = 1 - e meets the circle";
        }
}

} // namespace
