// Micro rows: knot spans so narrow that every iso-curve across them is
// shorter than the tolerance are cut out; the boundary at a cut end stays
// exactly, a middle cut is closed with three collinear control points, and
// a surface without them is left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "eval/surface_eval.h"
#include "fillet/surface_fits/micro_rows.h"
#include "ks_test.h"
#include "surface/control_net/surface_copy.h"
#include "topology_fixtures.h"

namespace {

// Greville abscissae of the clamped knot vector with the given interior
// knots over [a, b] for degree 3.
std::vector<double> greville(double a, double b, const std::vector<double> &inner)
{
    std::vector<double> t = {a, a, a, a};
    t.insert(t.end(), inner.begin(), inner.end());
    t.insert(t.end(), {b, b, b, b});
    std::vector<double> g;
    for (size_t j = 0; j + 4 < t.size(); ++j)
        g.push_back((t[j + 1] + t[j + 2] + t[j + 3]) / 3.0);
    return g;
}

// The stored knots (two extra at each end) for make_surface.
std::vector<double> stored(double a, double b, const std::vector<double> &inner)
{
    std::vector<double> k = {a, a, a};
    k.insert(k.end(), inner.begin(), inner.end());
    k.insert(k.end(), {b, b, b});
    return k;
}

// A bicubic whose control points sit at the Greville abscissae, so that x
// = u and y = v exactly, with a gentle height: knot spans are as long in
// space as in parameter.  transpose swaps the roles of u and v.
ks_surface *sheet(double ub, const std::vector<double> &ui, double vb,
                  const std::vector<double> &vi)
{
    const std::vector<double> gu = greville(0, ub, ui), gv = greville(0, vb, vi);
    std::vector<double> pts;
    for (double y : gv)
        for (double x : gu)
            pts.insert(pts.end(), {x, y, 0.1 * std::sin(x + 2 * y)});
    return srftest::make_surface(3, 3, 3, stored(0, ub, ui), stored(0, vb, vi), pts);
}

std::vector<double> knots_of(ks_surface *s, int d)
{
    std::vector<double> k;
    ks_snode *n = s->node0;
    const int spans = d ? s->nv : s->nu;
    for (int i = 0; i <= spans && n; ++i, n = d ? n->vnext : n->unext) {
        const double x = d ? *n->v : *n->u;
        if (k.empty() || x > k.back())
            k.push_back(x);
    }
    return k;
}

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

struct Owned {
    ks_surface *s;
    explicit Owned(ks_surface *p) : s(p) {}
    ~Owned()
    {
        if (s)
            ks_db_srf(&s);
    }
};

} // namespace

TEST(MicroRows, SurfaceWithoutThemIsLeftAlone)
{
    Owned s(sheet(2, {0.7}, 2, {1.0, 1.3}));
    std::vector<std::vector<double>> before;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j)
            before.push_back(at(s.s, i / 4.0, j / 4.0));
    int status = -7;
    EXPECT_EQ(as_srf_rm_micro_rows(s.s, 0.01, &status), nullptr);
    EXPECT_EQ(status, 0);
    size_t k = 0;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j)
            expect_near_all(at(s.s, i / 4.0, j / 4.0), before[k++], 1e-12);
}

TEST(MicroRows, SingleSpanThatIsMicroGivesStatusTwo)
{
    // One v span 0.001 long; the u direction has a micro row of its own,
    // which must not be removed.
    Owned s(sheet(2, {1.0, 1.001}, 0.001, {}));
    int status = 0;
    EXPECT_EQ(as_srf_rm_micro_rows(s.s, 0.01, &status), nullptr);
    EXPECT_EQ(status, 2);
}

TEST(MicroRows, EndRowsKeepTheirBoundaryExactly)
{
    // Direction 1: micro rows in v, direction 0: the same in u.
    struct Case {
        int d;
        bool first;
    } cases[] = {{1, true}, {1, false}, {0, true}, {0, false}};
    for (const Case &c : cases) {
        const std::vector<double> inner =
            c.first ? std::vector<double>{0.001, 1.0} : std::vector<double>{1.0, 1.999};
        Owned s(c.d ? sheet(2, {0.8}, 2, inner) : sheet(2, inner, 2, {0.8}));
        int status = -7;
        Owned r(as_srf_rm_micro_rows(s.s, 0.01, &status));
        ASSERT_NE(r.s, nullptr) << c.d << c.first;
        // The status is the last scan's (u after v): 1 when that scan ended
        // on removing its last row.
        EXPECT_EQ(status, c.d == 0 && !c.first ? 1 : 0) << c.d << c.first;
        const std::vector<double> k = knots_of(r.s, c.d);
        ASSERT_EQ(k.size(), 3u);
        EXPECT_DOUBLE_EQ(k.front(), 0.0);
        EXPECT_NEAR(k.back(), 1.999, 1e-12);
        // The boundary at the cut end is the input's, point for point.
        const double end_old = c.first ? 0.0 : 2.0, end_new = c.first ? 0.0 : 1.999;
        for (int i = 0; i <= 20; ++i) {
            const double x = i / 10.0;
            const auto P = c.d ? at(r.s, x, end_new) : at(r.s, end_new, x);
            const auto Q = c.d ? at(s.s, x, end_old) : at(s.s, end_old, x);
            expect_near_all(P, Q, 1e-12);
        }
        // The other knots of the cut direction are where they were (less
        // the width of the cut row when they lay after it).
        EXPECT_NEAR(k[1], c.first ? 0.999 : 1.0, 1e-12);
    }
}

TEST(MicroRows, AdjacentMiddleRowsAreBothRemovedWithCollinearJoints)
{
    for (int d : {1, 0}) {
        const std::vector<double> inner = {1.0, 1.001, 1.002};
        Owned s(d ? sheet(2, {0.6}, 2, inner) : sheet(2, inner, 2, {0.6}));
        int status = -7;
        Owned r(as_srf_rm_micro_rows(s.s, 0.01, &status));
        ASSERT_NE(r.s, nullptr) << d;
        EXPECT_EQ(status, 0);
        const std::vector<double> k = knots_of(r.s, d);
        ASSERT_EQ(k.size(), 3u) << d;
        EXPECT_NEAR(k[1], 1.0, 1e-12);
        EXPECT_NEAR(k[2], 1.998, 1e-12);
        // The joint is the last control row of the part before the cut (one
        // cubic span, so row 3): rows 2, 3 and 4 are collinear in every
        // column across.
        const int across = d ? r.s->nu + r.s->mu : r.s->nv + r.s->mv;
        for (int c = 0; c < across; ++c) {
            std::vector<const double *> p;
            for (int j = 2; j <= 4; ++j) {
                ks_snode *n = r.s->node0;
                for (int a = 0; a < c; ++a)
                    n = d ? n->unext : n->vnext;
                for (int a = 0; a < j; ++a)
                    n = d ? n->vnext : n->unext;
                p.push_back(n->Pw);
            }
            double A[3], B[3];
            for (int e = 0; e < 3; ++e) {
                A[e] = p[1][e] - p[0][e];
                B[e] = p[2][e] - p[1][e];
            }
            const double cx = A[1] * B[2] - A[2] * B[1], cy = A[2] * B[0] - A[0] * B[2],
                         cz = A[0] * B[1] - A[1] * B[0];
            EXPECT_LT(std::sqrt(cx * cx + cy * cy + cz * cz), 1e-12) << d << " " << c;
        }
        // Away from the cut the surface is the input's, shifted past it.
        for (double t : {0.3, 0.8, 1.3, 1.9})
            for (double x : {0.0, 0.7, 2.0}) {
                const double t_old = t <= 1.0 ? t : t + 0.002;
                const auto P = d ? at(r.s, x, t) : at(r.s, t, x);
                const auto Q = d ? at(s.s, x, t_old) : at(s.s, t_old, x);
                EXPECT_LT(std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]), 0.01) << t;
            }
    }
}

TEST(MicroRows, RefusedAllocationsLeaveNothing)
{
    Owned s(sheet(2, {0.6}, 2, {1.0, 1.001, 1.002}));
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int status = 0;
        ks_surface *r = as_srf_rm_micro_rows(s.s, 0.01, &status);
        if (mem.refusals() == 0) {
            ASSERT_NE(r, nullptr);
            ks_db_srf(&r);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        EXPECT_EQ(status, -1) << k;
        if (r)
            ks_db_srf(&r);
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 100000);
    }
}

TEST(MicroRowsFace, FaceOnDomainSidesGetsNoSplits)
{
    ks_face *face = ks_face_srf(sheet(2, {0.6}, 2, {1.0, 1.001, 1.002}));
    ASSERT_NE(face, nullptr);
    int status = -7;
    ks_face *out = as_face_rm_srf_micro_rows(face, 0.01, &status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(knots_of(out->srf, 1).size(), 3u);
    // One face with its natural loop of four edges.
    EXPECT_TRUE(out->next == nullptr || out->next == out);
    ASSERT_NE(out->ob, nullptr);
    EXPECT_TRUE(out->ob->next == nullptr || out->ob->next == out->ob);
    EXPECT_EQ(topotest::edges_of(out).size(), 4u);
    topotest::free_hand_face(out);
    topotest::free_hand_face(face);

    // A face without micro rows gives nothing, with the surface's status.
    ks_face *plain = ks_face_srf(sheet(2, {0.6}, 2, {1.0}));
    status = -7;
    EXPECT_EQ(as_face_rm_srf_micro_rows(plain, 0.01, &status), nullptr);
    EXPECT_EQ(status, 0);
    topotest::free_hand_face(plain);
}

TEST(MicroRowsFace, InteriorHoleIsImposedAgain)
{
    ks_surface *srf = sheet(2, {0.6}, 2, {1.0, 1.001, 1.002});
    ks_face *face = ks_face_srf(srf);
    ASSERT_NE(face, nullptr);
    // A square hole away from the cut, its 3-D edges the chords between
    // the surface points of its corners.
    const std::vector<std::vector<double>> c = {{0.4, 0.3}, {0.4, 0.6}, {0.7, 0.6}, {0.7, 0.3}};
    ks_tedge *te0 = nullptr;
    for (size_t i = 0; i < 4; ++i) {
        const auto &A = c[i], &B = c[(i + 1) % 4];
        const auto PA = at(srf, A[0], A[1]), PB = at(srf, B[0], B[1]);
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, topotest::line(PA, PB), 0.0, 0, -1, 1,
                                 topotest::line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ASSERT_NE(ks_bld_bnd(nullptr, face->ob, face, 1, te0), nullptr);
    int status = -7;
    ks_face *out = as_face_rm_srf_micro_rows(face, 0.01, &status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, 0);
    // The hole's four edges are back among the new faces' edges, starting
    // on the hole's sides in the parameter plane.
    int hole_edges = 0, faces = 0;
    ks_face *f = out;
    do {
        ++faces;
        for (ks_tedge *te : topotest::edges_of(f)) {
            const auto P = topotest::point_at(reinterpret_cast<ks_ob *>(te->pedge), 
                                              topotest::domain_of(reinterpret_cast<ks_ob *>(te->pedge))[0], 2);
            if (P[0] > 0.39 && P[0] < 0.71 && P[1] > 0.29 && P[1] < 0.61)
                ++hole_edges;
        }
        f = f->next;
    } while (f && f != out);
    // The face with the hole and the piece cut out, each with the four.
    EXPECT_EQ(faces, 2);
    EXPECT_EQ(hole_edges, 8);
    while (out->next && out->next != out) {
        ks_face *n = out->next;
        out->next = n->next == n ? nullptr : n->next;
        if (out->next)
            out->next->prev = out;
        n->next = n->prev = nullptr;
        topotest::free_hand_face(n);
    }
    out->next = out->prev = nullptr;
    topotest::free_hand_face(out);
    topotest::free_hand_face(face);
}
