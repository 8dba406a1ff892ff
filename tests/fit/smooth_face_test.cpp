// The smooth face over a boundary loop: argument checks, chaining of the
// members in any order and direction, the per-member sample count, the
// initial surface (Coons patch or principal plane), the retries with more
// knots, the face cut out along the loop, the normals that trimming edges
// impose, and what is freed when memory is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit/smooth_face/smooth_face_from_boundary.h"
#include "fit/smooth_face/smooth_face_internal.h"
#include "topology/edits/face_shell_edits.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"
#include "topology_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

struct SmoothFace : BalancedMemoryTest {};

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// A list owning the given members, its cursor on the first.
ks_list *list_of(const std::vector<ks_ob *> &members)
{
    ks_list *l = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    for (ks_ob *m : members)
        ks_add_link(l, m, 1);
    l->link = l->link0;
    return l;
}

void free_list(ks_list *l)
{
    ks_ob *o = ob(l);
    ks_delete(&o);
}

void free_face(ks_face *&f)
{
    if (!f)
        return;
    ks_ob *o = ob(f);
    ks_delete(&o);
    f = nullptr;
}

// The cubic from A to B whose inner control points are the thirds of the
// chord lifted by h in z: z(t) = 3 h t (1 - t) along the chord, at most 0.75 h.
ks_curve *bulged(const std::vector<double> &A, const std::vector<double> &B, double h)
{
    Pts P(4);
    for (int k = 0; k < 4; ++k) {
        P[k].resize(3);
        for (int c = 0; c < 3; ++c)
            P[k][c] = A[c] + (B[c] - A[c]) * k / 3.0;
    }
    P[1][2] += h;
    P[2][2] += h;
    return topotest::curve(3, 0.0, 1.0, P);
}

// The four sides of a loop over the unit square, each bulged in z.
const Pts kCorners = {{0, 0, 0}, {1, 0, 0.1}, {1, 1, 0}, {0, 1, 0.1}};
ks_curve *side(int i, double h = 0.2) { return bulged(kCorners[i], kCorners[(i + 1) % 4], h); }

// Distance from P to the surface, through its global closest point.
double distance_to(ks_surface *s, const double *P)
{
    double uv[2] = {0, 0}, F[3];
    int err = 0;
    if (ks_cls_pt_srf(s, P, uv, &err) != 1)
        return 1e300;
    ks_eval2_0(uv[0], uv[1], ob(s), F);
    return std::sqrt((F[0] - P[0]) * (F[0] - P[0]) + (F[1] - P[1]) * (F[1] - P[1]) +
                     (F[2] - P[2]) * (F[2] - P[2]));
}

// The largest distance of the surface from the curve at n + 1 even
// parameters.
double curve_gap(ks_surface *s, ks_curve *c, int n = 200)
{
    double dom[2];
    ks_domain(ob(c), dom);
    double worst = 0.0;
    for (int k = 0; k <= n; ++k) {
        double P[3];
        ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / n, ob(c), P);
        worst = std::fmax(worst, distance_to(s, P));
    }
    return worst;
}

int count_loops(const ks_face *f)
{
    int n = 0;
    if (const ks_boundary *b = f->ob)
        do {
            ++n;
            b = b->next;
        } while (b != f->ob);
    return n;
}

int count_edges(const ks_boundary *b)
{
    int n = 0;
    const ks_tedge *t = b->te0;
    do {
        ++n;
        t = t->next;
    } while (t != b->te0);
    return n;
}

TEST_F(SmoothFace, ArgumentsAreChecked)
{
    ks_list *l = list_of({ob(side(0)), ob(side(1)), ob(side(2)), ob(side(3))});
    const int knots[3] = {2, 1, 2};
    ks_face *face = reinterpret_cast<ks_face *>(0x1);
    double pt = 0.1, nt = 0.1;
    EXPECT_EQ(smooth_face_from_bndry(l, knots, nullptr, &pt, &nt), -1);
    EXPECT_EQ(smooth_face_from_bndry(nullptr, knots, &face, &pt, &nt), -2);
    EXPECT_EQ(face, nullptr) << "the face pointer is cleared before the list is checked";
    face = reinterpret_cast<ks_face *>(0x1);
    EXPECT_EQ(smooth_face_from_bndry(l, nullptr, &face, &pt, &nt), -3);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(smooth_face_from_bndry(l, knots, &face, nullptr, &nt), -3);
    EXPECT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, nullptr), -3);
    double nan = std::nan("");
    EXPECT_EQ(smooth_face_from_bndry(l, knots, &face, &nan, &nt), -3);
    EXPECT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nan), -3);
    EXPECT_EQ(pt, 0.1);
    EXPECT_EQ(nt, 0.1);
    free_list(l);
}

// Loops that do not close, in several ways: result 1, no face, the
// tolerances left as they were.
TEST_F(SmoothFace, OpenLoopsAnswerOneAndLeaveTheTolerances)
{
    struct Case {
        const char *what;
        std::vector<ks_ob *> (*members)();
    };
    const Case cases[] = {
        {"three sides of four", [] { return std::vector<ks_ob *>{ob(side(0)), ob(side(1)), ob(side(2))}; }},
        {"a side that meets nothing",
         [] {
             return std::vector<ks_ob *>{ob(side(0)), ob(bulged({5, 5, 5}, {6, 5, 5}, 0.1)),
                                         ob(side(1)), ob(side(2)), ob(side(3))};
         }},
        {"a closed member in the middle",
         [] {
             // A closed curve starting and ending at the first side's end.
             ks_curve *ring = topotest::curve(3, 0, 1, {{1, 0, 0.1}, {2, 0, 0.1}, {2, 1, 0.1}, {1, 0, 0.1}});
             return std::vector<ks_ob *>{ob(side(0)), ob(ring), ob(side(1)), ob(side(2)), ob(side(3))};
         }},
        {"a member that is not a curve",
         [] {
             return std::vector<ks_ob *>{ob(side(0)), ob(side(1)), ob(side(2)),
                                         ob(topotest::plane())};
         }},
        {"no member at all", [] { return std::vector<ks_ob *>{}; }},
        {"a side with a coordinate that is not a number",
         [] {
             return std::vector<ks_ob *>{ob(side(0)), ob(side(1)), ob(side(2)),
                                         ob(bulged({0, 1, 0.1}, {0, 0, std::nan("")}, 0.2))};
         }},
    };
    for (const Case &c : cases) {
        ks_list *l = list_of(c.members());
        const int knots[3] = {2, 1, 4};
        ks_face *face = nullptr;
        double pt = 0.25, nt = 0.5;
        EXPECT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nt), 1) << c.what;
        EXPECT_EQ(face, nullptr) << c.what;
        EXPECT_EQ(pt, 0.25) << c.what;
        EXPECT_EQ(nt, 0.5) << c.what;
        free_list(l);
    }
}

// Curves 1, 3, 2, 4 with 3 reversed are chained 1, 2, 3, 4 with 3 turned
// back; the cursor of the list ends where it started.
TEST_F(SmoothFace, MembersAreChainedFromAnyOrderAndDirection)
{
    ks_curve *c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = side(i);
    ks_list *l = list_of({ob(c[0]), ob(c[2]), ob(c[1]), ob(c[3])});
    // Curve 3 given backwards: from corner 0 (0, 1) to corner 2 (1, 1).
    l->link0->next->ob = ob(bulged(kCorners[3], kCorners[2], 0.2));
    ks_ob *old = ob(c[2]);
    ks_delete(&old);
    c[2] = reinterpret_cast<ks_curve *>(l->link0->next->ob);
    ks_list_link *cursor = l->link;
    ks_smooth_face *sf = nullptr;
    double dev[2];
    ASSERT_EQ(ks_smooth::attempt(l, 4, &sf, dev), 0);
    EXPECT_EQ(l->link, cursor);
    ASSERT_EQ(sf->nseg, 4);
    const ks_curve *want[4] = {c[0], c[1], c[2], c[3]};
    const int rev[4] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sf->segs[i].ob, ob(const_cast<ks_curve *>(want[i]))) << i;
        EXPECT_EQ(sf->segs[i].rev, rev[i]) << i;
        EXPECT_EQ(sf->segs[i].type, KS_CURVE_ID);
        // Start and end in chain direction are the loop's corners.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(sf->segs[i].P0[k], kCorners[i][k], 1e-15) << i;
            EXPECT_NEAR(sf->segs[i].P1[k], kCorners[(i + 1) % 4][k], 1e-15) << i;
        }
    }
    // The reversed member's domain is (-1, 0), its samples run from
    // corner 2 to corner 3, and its copy runs that way.
    EXPECT_EQ(sf->segs[2].t0, -1.0);
    EXPECT_EQ(sf->segs[2].t1, 0.0);
    const int n = sf->segs[2].n;
    EXPECT_NEAR(sf->segs[2].P[0], 1.0, 1e-15);
    EXPECT_NEAR(sf->segs[2].P[3 * (n - 1)], 0.0, 1e-15);
    // Four single-spline sides: a Coons initial surface, no plane.
    EXPECT_NE(sf->isrf, nullptr);
    EXPECT_EQ(sf->plane, nullptr);
    EXPECT_EQ(sf->bcrv->nbs, 4);
    // The fitted surface passes through every vertex of the loop.
    for (int i = 0; i < 4; ++i) {
        double F[3];
        ASSERT_GE(ks_eval2_0(sf->segs[i].uv[0], sf->segs[i].uv[1], ob(sf->fsrf), F), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(F[k], kCorners[i][k], 1e-9) << i;
    }
    ks_smooth::context_free(&sf);
    free_list(l);
}

// With four members and knot count 4 every member gets 4 x 4 / 4 + 30 =
// 34 samples; the count is kept for a later call with knot count 0.
TEST_F(SmoothFace, SampleCountFollowsTheKnotCount)
{
    ks_list *l4 = list_of({ob(side(0)), ob(side(1)), ob(side(2)), ob(side(3))});
    ks_smooth_face *sf = nullptr;
    double dev[2];
    ASSERT_EQ(ks_smooth::attempt(l4, 4, &sf, dev), 0);
    EXPECT_EQ(ks_smooth::sample_count(), 34);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sf->segs[i].n, 34);
        // Even parameters, the last exactly at the end.
        EXPECT_EQ(sf->segs[i].t[0], 0.0);
        EXPECT_EQ(sf->segs[i].t[33], 1.0);
        EXPECT_NEAR(sf->segs[i].t[11], 1.0 / 3.0, 1e-15);
    }
    ks_smooth::context_free(&sf);
    // Knot count 0 keeps the count of the last attempt.
    ASSERT_EQ(ks_smooth::attempt(l4, 0, &sf, dev), 0);
    EXPECT_EQ(sf->segs[0].n, 34);
    ks_smooth::context_free(&sf);
    // Seven members at knot count 6: 36 / 7 + 30 = 35 in integer arithmetic.
    const double h = 0.0;
    ks_list *l7 = list_of({ob(bulged({0, 0, 0}, {1, 0, 0}, h)), ob(bulged({1, 0, 0}, {2, 0, 0}, h)),
                           ob(bulged({2, 0, 0}, {2, 1, 0}, h)), ob(bulged({2, 1, 0}, {1, 2, 0}, h)),
                           ob(bulged({1, 2, 0}, {0, 2, 0}, h)), ob(bulged({0, 2, 0}, {0, 1, 0}, h)),
                           ob(bulged({0, 1, 0}, {0, 0, 0}, h))});
    ASSERT_EQ(ks_smooth::attempt(l7, 6, &sf, dev), 0);
    EXPECT_EQ(sf->segs[6].n, 35);
    EXPECT_EQ(ks_smooth::sample_count(), 35);
    ks_smooth::context_free(&sf);
    free_list(l4);
    free_list(l7);
}

// Four single-spline sides: the face is the whole fitted surface with its
// natural boundary, the surface has the start's knots plus a - 1 per
// direction, and it runs along every side.
TEST_F(SmoothFace, FourSidesGiveTheWholeFittedSurface)
{
    ks_curve *c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = side(i);
    ks_list *l = list_of({ob(c[0]), ob(c[1]), ob(c[2]), ob(c[3])});
    const int knots[3] = {4, 0, 4};
    ks_face *face = nullptr;
    double pt = 1e-2, nt = 1.0;
    ASSERT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nt), 0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(count_loops(face), 1);
    EXPECT_EQ(count_edges(face->ob), 4);
    EXPECT_EQ(face->srf->mu, 3);
    EXPECT_EQ(face->srf->mv, 3);
    EXPECT_EQ(face->srf->nu, 4);
    EXPECT_EQ(face->srf->nv, 4);
    EXPECT_EQ(nt, 0.0) << "no trimming edge, no normal deviation";
    EXPECT_GT(pt, 0.0);
    EXPECT_LT(pt, 1e-3);
    for (int i = 0; i < 4; ++i)
        EXPECT_LT(curve_gap(face->srf, c[i]), 2.0 * pt + 1e-9) << i;
    free_face(face);
    free_list(l);
}

// Tolerances that are never met: attempts at a = start, start + step ...
// until one with a >= max; the face of the last attempt with its
// deviations.  A step that does not grow makes only the first attempt.
TEST_F(SmoothFace, RetriesRaiseTheKnotCountUpToTheLimit)
{
    ks_list *l = list_of({ob(side(0)), ob(side(1)), ob(side(2)), ob(side(3))});
    struct Case {
        int knots[3];
        double pt, nt;
        int spans; // of the face's surface: the last attempt's a
    };
    const Case cases[] = {
        {{4, 2, 8}, 0.0, 0.0, 8},  {{4, 2, 9}, 0.0, 0.0, 10}, {{4, 3, 8}, 0.0, 0.0, 10},
        {{4, 0, 8}, 0.0, 0.0, 4},  {{4, -2, 8}, 0.0, 0.0, 4}, {{4, 2, 8}, 1.0, 1.0, 4},
        {{8, 2, 4}, 0.0, 0.0, 8},
    };
    for (const Case &c : cases) {
        ks_face *face = nullptr;
        double pt = c.pt, nt = c.nt;
        ASSERT_EQ(smooth_face_from_bndry(l, c.knots, &face, &pt, &nt), 0);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->srf->nu, c.spans) << c.knots[0] << " " << c.knots[1] << " " << c.knots[2];
        EXPECT_EQ(face->srf->nv, c.spans);
        // The deviations handed back are those of the last attempt.
        ks_smooth_face *sf = nullptr;
        double dev[2];
        ASSERT_EQ(ks_smooth::attempt(l, c.spans, &sf, dev), 0);
        EXPECT_EQ(pt, dev[0]);
        EXPECT_EQ(nt, dev[1]);
        ks_smooth::context_free(&sf);
        free_face(face);
    }
    free_list(l);
}

// A pentagon in the plane z = 1 (a regular one stretched to twice its width
// in x, so that its principal axes are x and y): no Coons surface, the plane of
// the principal axes with 10% margins, and the face cut out of the fitted
// surface along the boundary.
TEST_F(SmoothFace, PentagonIsCutFromThePrincipalPlane)
{
    const double pi = std::acos(-1.0);
    Pts V(5);
    for (int i = 0; i < 5; ++i)
        V[i] = {2.0 * std::cos(2 * pi * i / 5), std::sin(2 * pi * i / 5), 1.0};
    std::vector<ks_ob *> m;
    for (int i = 0; i < 5; ++i)
        m.push_back(ob(topotest::line(V[i], V[(i + 1) % 5])));
    ks_list *l = list_of(m);
    ks_smooth_face *sf = nullptr;
    double dev[2];
    ASSERT_EQ(ks_smooth::attempt(l, 2, &sf, dev), 0);
    ASSERT_NE(sf->plane, nullptr);
    EXPECT_EQ(sf->bcrv->nbs, 5);
    // The samples span x in [2 cos 144, 2] and y in [-sin 72, sin 72]; with
    // 10% margins the plane's sides measure 1.2 times those widths.
    const double dom[4] = {*sf->plane->node0->u, *sf->plane->noden->u, *sf->plane->node0->v,
                           *sf->plane->noden->v};
    const double wx = 2.0 - 2.0 * std::cos(4 * pi / 5), wy = 2.0 * std::sin(2 * pi / 5);
    const double a = std::fmax(dom[1] - dom[0], dom[3] - dom[2]);
    const double b = std::fmin(dom[1] - dom[0], dom[3] - dom[2]);
    EXPECT_NEAR(a, 1.2 * wx, 1e-9);
    EXPECT_NEAR(b, 1.2 * wy, 1e-9);
    ks_smooth::context_free(&sf);

    const int knots[3] = {2, 1, 2};
    ks_face *face = nullptr;
    double pt = 1e-6, nt = 1.0;
    ASSERT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nt), 0);
    ASSERT_NE(face, nullptr);
    EXPECT_LT(pt, 1e-9) << "planar data are met";
    EXPECT_EQ(count_loops(face), 1);
    EXPECT_EQ(face->next, face);
    // Every trimming edge runs along the pentagon, on the plane z = 1, and
    // every corner of the pentagon is an end of an edge.
    std::vector<bool> corner_met(5, false);
    const ks_tedge *t = face->ob->te0;
    int edges = 0;
    do {
        ++edges;
        const ks_curve *e = t->edge ? t->edge : t->twin->edge;
        double d[2];
        ks_domain(ob(const_cast<ks_curve *>(e)), d);
        for (int k = 0; k <= 20; ++k) {
            double P[3];
            ks_eval1_0(d[0] + (d[1] - d[0]) * k / 20, ob(const_cast<ks_curve *>(e)), P);
            EXPECT_NEAR(P[2], 1.0, 1e-6);
            // Distance to the nearest side of the pentagon.
            double best = 1e300;
            for (int i = 0; i < 5; ++i) {
                const std::vector<double> &A = V[i], &B = V[(i + 1) % 5];
                const double ab[2] = {B[0] - A[0], B[1] - A[1]};
                double s = ((P[0] - A[0]) * ab[0] + (P[1] - A[1]) * ab[1]) / (ab[0] * ab[0] + ab[1] * ab[1]);
                s = std::fmin(1.0, std::fmax(0.0, s));
                best = std::fmin(best, std::hypot(P[0] - A[0] - s * ab[0], P[1] - A[1] - s * ab[1]));
            }
            EXPECT_LT(best, 1e-3);
            for (int i = 0; i < 5; ++i)
                if (std::hypot(P[0] - V[i][0], P[1] - V[i][1]) < 1e-6)
                    corner_met[i] = true;
        }
        t = t->next;
    } while (t != face->ob->te0);
    EXPECT_GE(edges, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(corner_met[i]) << i;
    free_face(face);
    free_list(l);
}

// The paraboloid z = 0.3 (x^2 + y^2) over [-1, 1]^2 as a biquadratic face.
ks_face *paraboloid_face()
{
    std::vector<double> pts;
    const double c[3] = {1.0, -1.0, 1.0};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            pts.push_back(-1.0 + i);
            pts.push_back(-1.0 + j);
            pts.push_back(0.3 * (c[i] + c[j]));
        }
    ks_surface *s = srftest::make_surface(3, 2, 2, {-1, -1, 1, 1}, {-1, -1, 1, 1}, pts);
    return ks_face_srf(s);
}

// A loop of trimming edges: the fitted surface's normal follows the
// normals of the edges' face, exactly at each edge's start.
TEST_F(SmoothFace, TrimmingEdgesImposeTheirNormals)
{
    ks_face *src = paraboloid_face();
    ASSERT_NE(src, nullptr);
    std::vector<ks_ob *> edges;
    const ks_tedge *t = src->ob->te0;
    do {
        edges.push_back(ob(const_cast<ks_tedge *>(t)));
        t = t->next;
    } while (t != src->ob->te0);
    ASSERT_EQ(edges.size(), 4u);
    // The list does not own the edges: they stay in their face.
    ks_list *l = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    for (size_t i = 0; i < edges.size(); ++i)
        ks_add_link(l, edges[(i * 3) % 4], 0); // order 0, 3, 2, 1
    l->link = l->link0;

    ks_smooth_face *sf = nullptr;
    double dev[2];
    ASSERT_EQ(ks_smooth::attempt(l, 3, &sf, dev), 0);
    for (int i = 0; i < sf->nseg; ++i) {
        const ks_smooth_face_seg &s = sf->segs[i];
        ASSERT_EQ(s.type, KS_TEDGE_ID);
        ASSERT_NE(s.N, nullptr);
        for (int k = 0; k < s.n; k += s.n - 1) {
            // The sample's normal is the paraboloid's: (-0.6 x, -0.6 y, 1)
            // normalised, up to sign.
            const double *P = s.P + 3 * k, *N = s.N + 3 * k;
            const double g[3] = {-0.6 * P[0], -0.6 * P[1], 1.0};
            const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + 1.0);
            const double sg = N[2] > 0 ? 1.0 : -1.0;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(sg * N[c], g[c] / len, 1e-12);
            EXPECT_NEAR(P[2], 0.3 * (P[0] * P[0] + P[1] * P[1]), 1e-12);
        }
        // At the edge's start the fitted normal meets the edge's normal.
        double F[3], m[3];
        ASSERT_GE(ks_eval2_0normal(s.uv[0], s.uv[1], ob(sf->fsrf), 1, F, m), 0);
        const double dot = m[0] * s.N[0] + m[1] * s.N[1] + m[2] * s.N[2];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(F[c], s.P[c], 1e-9) << i;
    }
    EXPECT_LT(dev[1], 0.05);
    EXPECT_LT(dev[0], 0.01);
    ks_smooth::context_free(&sf);

    const int knots[3] = {3, 1, 4};
    ks_face *face = nullptr;
    double pt = 1e-9, nt = 1e-9;
    ASSERT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nt), 0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->srf->nu, 4) << "attempts at 3 and 4";
    ASSERT_EQ(ks_smooth::attempt(l, 4, &sf, dev), 0);
    EXPECT_EQ(pt, dev[0]);
    EXPECT_EQ(nt, dev[1]);
    ks_smooth::context_free(&sf);
    free_face(face);
    free_list(l);
    free_face(src);
}

// Refuses each allocation of one call in turn: every refused call answers
// 7 with no face, the tolerances holding the last measured deviations or
// 1e10, and nothing left allocated; the call that meets no refusal makes
// the face.  Answers the allocations of the unrefused call.
long sweep(KsCountingMemory &mem, ks_list *l, const int *knots, double pt0, double nt0,
           const char *what)
{
    ks_face *whole = nullptr;
    double wpt = pt0, wnt = nt0;
    const long before = mem.allocations();
    EXPECT_EQ(smooth_face_from_bndry(l, knots, &whole, &wpt, &wnt), 0) << what;
    const long needed = mem.allocations() - before;
    free_face(whole);
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_face *face = nullptr;
        double pt = pt0, nt = nt0;
        const int rc = smooth_face_from_bndry(l, knots, &face, &pt, &nt);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(rc, 0) << what;
            EXPECT_EQ(pt, wpt) << what;
            EXPECT_EQ(nt, wnt) << what;
            free_face(face);
            break;
        }
        EXPECT_EQ(rc, 7) << what << " allocation " << k;
        EXPECT_EQ(face, nullptr) << what << " allocation " << k;
        EXPECT_TRUE(pt == 1e10 || pt == wpt || pt < 1.0) << what << " allocation " << k;
        EXPECT_EQ(mem.live(), live) << what << " allocation " << k;
        if (face)
            free_face(face);
    }
    return needed;
}

TEST_F(SmoothFace, RefusedAllocationsFailWhole)
{
    ks_list *four = list_of({ob(side(0)), ob(side(1)), ob(side(3)), ob(side(2))});
    // Two attempts: the retry frees the first attempt's context.
    const int retry[3] = {1, 1, 2};
    EXPECT_GT(sweep(mem, four, retry, 0.0, 0.0, "four sides, retried"), 0);
    free_list(four);

    std::vector<ks_ob *> m;
    const Pts V = {{0, 0, 0}, {2, 0, 0}, {2.5, 1, 0.2}, {1, 2, 0}, {-0.5, 1, 0.2}};
    for (int i = 0; i < 5; ++i)
        m.push_back(ob(topotest::line(V[i], V[(i + 1) % 5])));
    ks_list *five = list_of(m);
    const int once[3] = {1, 0, 1};
    EXPECT_GT(sweep(mem, five, once, 1.0, 1.0, "pentagon cut out"), 0);
    free_list(five);

    ks_face *src = paraboloid_face();
    ks_list *edges = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    const ks_tedge *t = src->ob->te0;
    do {
        ks_add_link(edges, ob(const_cast<ks_tedge *>(t)), 0);
        t = t->next;
    } while (t != src->ob->te0);
    edges->link = edges->link0;
    EXPECT_GT(sweep(mem, edges, once, 1.0, 1.0, "trimming edges"), 0);
    free_list(edges);
    free_face(src);
}

// Loops that close but cannot be fitted: samples that span no plane (2)
// and a side that cannot be evaluated inside (7); no deviation was
// measured, so both tolerances receive 1e10.
TEST_F(SmoothFace, LoopsThatCannotBeFittedWriteUnmeasuredDeviations)
{
    struct Case {
        const char *what;
        std::vector<ks_ob *> (*members)();
        int rc;
    };
    const Case cases[] = {
        {"there and back along one line",
         [] {
             return std::vector<ks_ob *>{ob(topotest::line({0, 0, 0}, {1, 1, 1})),
                                         ob(topotest::line({1, 1, 1}, {0, 0, 0}))};
         },
         2},
        {"a side whose inner control points are not numbers",
         [] {
             return std::vector<ks_ob *>{ob(side(0)), ob(side(1)), ob(side(2)),
                                         ob(side(3, std::nan("")))};
         },
         7},
    };
    for (const Case &c : cases) {
        ks_list *l = list_of(c.members());
        const int knots[3] = {2, 1, 4};
        ks_face *face = nullptr;
        double pt = 0.25, nt = 0.5;
        EXPECT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nt), c.rc) << c.what;
        EXPECT_EQ(face, nullptr) << c.what;
        EXPECT_EQ(pt, 1e10) << c.what;
        EXPECT_EQ(nt, 1e10) << c.what;
        free_list(l);
    }
}

// A wall through the segment A B (z = 0), leaning outwards by tilt: the
// surface A + u (B - A) + v (tilt o + (0, 0, 1)), o the horizontal unit
// vector to the right of B - A, over [0, 1] x [-1, 1], as a face whose one
// trimming edge runs along v = 0 from A to B.
ks_face *wall(const std::vector<double> &A, const std::vector<double> &B, double tilt)
{
    const double dx = B[0] - A[0], dy = B[1] - A[1], len = std::hypot(dx, dy);
    const double o[2] = {dy / len, -dx / len};
    std::vector<double> pts;
    for (double v : {-1.0, 1.0})
        for (int i = 0; i < 2; ++i) {
            const std::vector<double> &Q = i ? B : A;
            pts.push_back(Q[0] + v * tilt * o[0]);
            pts.push_back(Q[1] + v * tilt * o[1]);
            pts.push_back(Q[2] + v);
        }
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {-1, 1}, pts);
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line(A, B));
    return topotest::hand_face(s, 0, te);
}

// Trimming edges whose normals lie in the plane of the loop, or lean out
// of it by far less than the square root of the machine epsilon: every
// normal is (nearly) perpendicular to the initial surface's, so no usable
// partial target can be made and none is imposed (one would be of the
// order of 1 / tilt); the fit stays flat and the normal deviation is that
// of the flat surface, sqrt 2.
TEST_F(SmoothFace, NormalsPerpendicularToTheInitialSurfaceAreLeftOut)
{
  for (double tilt : {0.0, 1e-10}) {
    ks_face *walls[4];
    for (int i = 0; i < 4; ++i) {
        std::vector<double> A = {kCorners[i][0], kCorners[i][1], 0.0};
        std::vector<double> B = {kCorners[(i + 1) % 4][0], kCorners[(i + 1) % 4][1], 0.0};
        walls[i] = wall(A, B, tilt);
    }
    ks_list *l = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    for (ks_face *w : walls)
        ks_add_link(l, ob(w->ob->te0), 0);
    l->link = l->link0;
    const int knots[3] = {2, 0, 2};
    ks_face *face = nullptr;
    double pt = 1.0, nt = 2.0;
    ASSERT_EQ(smooth_face_from_bndry(l, knots, &face, &pt, &nt), 0) << tilt;
    ASSERT_NE(face, nullptr);
    EXPECT_LT(pt, 1e-9) << tilt;
    EXPECT_NEAR(nt, std::sqrt(2.0), 1e-9) << tilt;
    free_face(face);
    free_list(l);
    for (ks_face *&w : walls)
        free_face(w);
  }
}

// A trimming edge without a 3-D curve uses its twin's: the loop of the
// paraboloid's edges with one of them replaced by an edgeless twin on a
// copy of the face gives the same fit as the loop of the originals.
TEST_F(SmoothFace, AnEdgelessTrimmingEdgeUsesItsTwinsCurve)
{
    ks_face *src = paraboloid_face();
    std::vector<ks_tedge *> e;
    ks_tedge *t = src->ob->te0;
    do {
        e.push_back(t);
        t = t->next;
    } while (t != src->ob->te0);
    ASSERT_EQ(e.size(), 4u);
    ASSERT_NE(e[1]->edge, nullptr);
    ks_tedge *twin = topotest::tedge(reinterpret_cast<ks_curve *>(ks_copy(ob(e[1]->pedge))), nullptr,
                                     e[1]->revedge, -1, 0.0, 0.0, e[1]);
    ks_face *other = topotest::hand_face(reinterpret_cast<ks_surface *>(ks_copy(ob(src->srf))), 0, twin);
    ks_list *orig = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_list *with_twin = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    for (int i = 0; i < 4; ++i) {
        ks_add_link(orig, ob(e[i]), 0);
        ks_add_link(with_twin, ob(i == 1 ? twin : e[i]), 0);
    }
    orig->link = orig->link0;
    with_twin->link = with_twin->link0;
    ks_smooth_face *a = nullptr, *b = nullptr;
    double da[2], db[2];
    ASSERT_EQ(ks_smooth::attempt(orig, 2, &a, da), 0);
    ASSERT_EQ(ks_smooth::attempt(with_twin, 2, &b, db), 0);
    EXPECT_EQ(b->segs[1].ob, ob(twin));
    EXPECT_EQ(da[0], db[0]);
    EXPECT_EQ(da[1], db[1]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(a->segs[1].P0[k], b->segs[1].P0[k]);
        EXPECT_EQ(a->segs[1].P1[k], b->segs[1].P1[k]);
    }
    ks_smooth::context_free(&a);
    ks_smooth::context_free(&b);
    free_list(orig);
    free_list(with_twin);
    twin->twin = nullptr;
    e[1]->twin = nullptr;
    free_face(other);
    free_face(src);
}

// The knot-jump fairing's coefficients against the surface's own
// derivatives: for a cubic direction with simple and double interior
// knots, the combination of the row's control points equals the jump of
// the third u-derivative across the knot (right minus left limit).
TEST_F(SmoothFace, KnotJumpCoefficientsGiveTheDerivativeJump)
{
    struct Case {
        std::vector<double> uk; // stored u knots of a cubic
        double knot;
        int sl, sr;
    };
    const Case cases[] = {
        {{0, 0, 0, 1, 2.5, 3, 3, 3}, 1.0, 0, 1},
        {{0, 0, 0, 1, 2.5, 3, 3, 3}, 2.5, 1, 2},
        {{0, 0, 0, 1, 1, 3, 3, 3}, 1.0, 0, 2},
        {{0, 0, 0, 0.5, 1, 1.25, 4, 4, 4}, 1.25, 2, 3},
    };
    for (const Case &c : cases) {
        const int nu = static_cast<int>(c.uk.size()) - 5, npw = nu + 3;
        std::vector<double> pts;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < npw; ++i) {
                pts.push_back(i + 0.3 * std::sin(1.7 * i + j));
                pts.push_back(std::cos(0.9 * i * i) + j);
                pts.push_back(0.5 * i * i - 0.2 * i * j);
            }
        ks_surface *s = srftest::make_surface(3, 3, 1, c.uk, {0, 1}, pts);
        ASSERT_NE(s, nullptr);
        double coef[40];
        const int count = ks_smooth::jump_coefficients(c.uk.data() + 2, 3, c.sl, c.sr, coef);
        ASSERT_EQ(count, c.sr - c.sl + 4);
        const double at[2] = {c.knot, 0.0};
        const int right[2] = {3, 0}, left[2] = {-3, 0};
        double R[3], L[3];
        ASSERT_GE(ks_eval_n1(at, ob(s), right, R), 0);
        ASSERT_GE(ks_eval_n1(at, ob(s), left, L), 0);
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int i = 0; i < count; ++i)
                sum += coef[i] * pts[3 * (c.sl + i) + k];
            EXPECT_NEAR(sum, R[k] - L[k], 1e-9 * (1.0 + std::fabs(R[k] - L[k]))) << c.knot;
        }
        // Degree 1 at knots ta < tb < tc: 1 / (tb - ta), -(tc - ta) / ((tb - ta) (tc - tb)), 1 / (tc - tb).
        ks_ob *o = ob(s);
        ks_delete(&o);
    }
    const double K1[] = {0.0, 2.0, 5.0};
    double c1[3];
    ASSERT_EQ(ks_smooth::jump_coefficients(K1, 1, 0, 1, c1), 3);
    EXPECT_DOUBLE_EQ(c1[0], 1.0 / 2.0);
    EXPECT_DOUBLE_EQ(c1[1], -5.0 / (2.0 * 3.0));
    EXPECT_DOUBLE_EQ(c1[2], 1.0 / 3.0);
}

} // namespace
