// Handing common normals to the bispan pairs that contain them: the
// duplicate and bispan tests, the classification of touching points into
// reference points and tangential start points, and the copies in every
// pair around a shared corner, side or seam.  Geometry is checked against
// the surfaces' own control nets (independent evaluation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "abort_hook.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fixtures.h"
#include "surface_intersect/analytic/analytic_common_normals.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "query/point_on/pole_test.h"
#include "surface_pair_context.h"

namespace {

using V = std::vector<double>;

double dist3(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// A bilinear plane z = h over [0, nu] x [0, nv] with unit knot steps, x = u
// and y = v.
SurfacePtr grid_plane(int nu, int nv, double h) { return srftest::unit_grid(nu, nv, h); }

// The square z = 0 over [-1, 1]^2 as one bilinear patch on [0, 1]^2.
SurfacePtr unit_plane()
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
}

// The saddle z = s (x^2 - y^2) over [-1, 1]^2, x = 2u - 1, y = 2v - 1, as
// one biquadratic Bezier patch: it touches the plane z = 0 at the origin
// (u = v = 1/2) and meets it along y = x and y = -x.
SurfacePtr saddle(double s = 1.0)
{
    const double a[3] = {1, -1, 1}; // Bezier ordinates of x^2 on [-1, 1]
    const double c[3] = {-1, 0, 1};
    V pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {c[i], c[j], s * (a[i] - a[j])});
    return srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
}

// A common-normal record (a ring of one, freed by the caller).
ks_cnormd *record(int vid, V Va, V Vb, V pVa, V pVb, double dist, int samedir)
{
    ks_cnormd *c = ks_bld_cnormd(nullptr, nullptr);
    EXPECT_NE(c, nullptr);
    c->V_id = vid;
    for (int i = 0; i < 3; ++i) {
        c->Va[i] = Va[i];
        c->Vb[i] = Vb[i];
    }
    for (int i = 0; i < 2; ++i) {
        c->pVa[i] = c->uva[i] = pVa[i];
        c->pVb[i] = c->uvb[i] = pVb[i];
    }
    c->dist = dist;
    c->samedir = samedir;
    return c;
}

ks_cnormd *r_null()
{
    return nullptr;
}

struct Ring {
    ks_cnormd *head = nullptr;
    ~Ring() { ks_db_cnorml(&head); }
};

int cnorm_count(const SurfacePairContext &cx)
{
    int n = 0;
    for (ks_spAspB *p : cx.pairs())
        n += static_cast<int>(SurfacePairContext::ring(p->cnormd0).size());
    return n;
}

bool node_holds(const ks_snode *n, const double *uv)
{
    const double t = 1e-12;
    return *n->u - t <= uv[0] && uv[0] <= *n->unext->u + t && *n->v - t <= uv[1] &&
           uv[1] <= *n->vnext->v + t;
}

// The fixture's own evaluation at uv, the last knot of either direction
// taken from just below (the fixture evaluates half-open spans).
V eval_at(const ks_surface *s, const double *uv)
{
    const double u1 = *s->noden->u, v1 = *s->noden->v;
    const double u = std::min(uv[0], u1 - 1e-14 * (1 + std::fabs(u1)));
    const double v = std::min(uv[1], v1 - 1e-14 * (1 + std::fabs(v1)));
    return srftest::eval(s, u, v);
}

// The number of bispans (by node) whose closed knot box holds uv or, on a
// closed direction, its image one period away.
int holders(const ks_surface *s, const std::vector<ks_snode *> &nodes, const double *uv)
{
    const double pu = *s->noden->u - *s->node0->u, pv = *s->noden->v - *s->node0->v;
    int n = 0;
    for (ks_snode *nd : nodes) {
        bool hit = false;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b) {
                if ((a && !s->formu) || (b && !s->formv))
                    continue;
                const double q[2] = {uv[0] + a * pu, uv[1] + b * pv};
                hit = hit || node_holds(nd, q);
            }
        n += hit ? 1 : 0;
    }
    return n;
}

std::vector<ks_snode *> all_bispans(const ks_surface *s)
{
    std::vector<ks_snode *> out;
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            if (n->unext && n->vnext && *n->unext->u > *n->u && *n->vnext->v > *n->v)
                out.push_back(n);
    return out;
}

// ----------------------------------------------------------- duplicates

TEST(CommonNormalDuplicate, ByUvBoxesOrByBothFeet)
{
    const double k = KS_tol_knot;
    struct Case {
        const char *what;
        V pVa, pVb, Va, Vb;
        int expect;
    } cases[] = {
        {"same A uv", {0.5, 0.5}, {9, 9}, {5, 5, 5}, {6, 6, 6}, 1},
        {"A uv just within the knot tolerance", {0.5 + 0.9 * k, 0.5}, {9, 9}, {5, 5, 5},
         {6, 6, 6}, 1},
        {"A uv beyond the knot tolerance", {0.5 + 3 * k, 0.5}, {9, 9}, {5, 5, 5}, {6, 6, 6}, 0},
        {"same B uv", {7, 7}, {0.25, 0.75}, {5, 5, 5}, {6, 6, 6}, 1},
        {"both feet within tol", {7, 7}, {9, 9}, {1, 0, 0}, {2, 0, 1e-4}, 1},
        {"only A's foot within tol", {7, 7}, {9, 9}, {1, 0, 0}, {2, 0, 0.5}, 0},
        {"only B's foot within tol", {7, 7}, {9, 9}, {1, 0.5, 0}, {2, 0, 0}, 0},
    };
    Ring held;
    held.head = record(1, {1, 0, 0}, {2, 0, 0}, {0.5, 0.5}, {0.25, 0.75}, 1.0, 0);
    // A second held record so the walk has to go round the ring.
    ks_cnormd *far = ks_add_cnormd_refd(&held.head);
    ASSERT_NE(far, nullptr);
    far->pVa[0] = far->pVa[1] = far->pVb[0] = far->pVb[1] = 100.0;
    far->Va[0] = far->Vb[0] = 1000.0;
    for (const Case &c : cases) {
        Ring r;
        r.head = record(2, c.Va, c.Vb, c.pVa, c.pVb, 1.0, 0);
        EXPECT_EQ(ks_q_cnorm_dup(r.head, held.head, 1e-3), c.expect) << c.what;
        EXPECT_EQ(ks_q_cnorm_dup(r.head, nullptr, 1e-3), 0) << c.what;
    }
    // A box held by the record counts instead of its point.
    Ring boxed;
    boxed.head = record(3, {50, 0, 0}, {60, 0, 0}, {0.4, 0.4}, {9, 9}, 1.0, 0);
    ASSERT_EQ(ks_ck_cnorm_uvboxes(boxed.head), 0);
    boxed.head->uvboxa->max[0] = boxed.head->uvboxa->max[1] = 0.5;
    EXPECT_EQ(ks_q_cnorm_dup(boxed.head, held.head, 1e-3), 1);
    boxed.head->uvboxa->max[0] = 0.45;
    EXPECT_EQ(ks_q_cnorm_dup(boxed.head, held.head, 1e-3), 0);
}

TEST(CommonNormalDuplicate, PlaceAgainstTwoBispans)
{
    SurfacePtr A = grid_plane(3, 2, 0.0);
    SurfacePtr B = grid_plane(2, 2, 1.0);
    ks_snode *nA = srftest::rows(A.get())[1][1]; // [1, 2] x [1, 2]
    ks_snode *nB = srftest::rows(B.get())[0][0]; // [0, 1] x [0, 1]
    const double k = KS_tol_knot;
    struct Case {
        V pVa, pVb;
        int expect;
    } cases[] = {
        {{1.5, 1.5}, {0.5, 0.5}, 4},             // both strictly inside
        {{1.0, 1.5}, {0.5, 0.5}, 3},             // A's on its side
        {{1.5, 1.5}, {1.0 + 0.5 * k, 0.5}, 3},   // B's on its side within tol
        {{0.5, 1.5}, {0.5, 0.5}, 2},             // A's outside
        {{1.0 - 0.5 * k, 1.5}, {0.5, 0.5}, 3},   // A's within tol of u0
        {{1.0 - 2.0 * k, 1.5}, {0.5, 0.5}, 2},   // beyond tol
        {{1.5, 1.5}, {1.5, 0.5}, 1},             // B's outside
        {{1.5, 2.5}, {0.5, 1.5}, 0},             // both outside
        {{1.5, 1.5}, {0.5, 1.0 - 0.5 * k}, 3},   // B's within tol of v1 from inside
    };
    for (const auto &c : cases) {
        Ring r;
        r.head = record(1, {0, 0, 0}, {0, 0, 1}, c.pVa, c.pVb, 1.0, 1);
        EXPECT_EQ(ks_q_cnorm_nodes_overlap(r.head, nA, nB), c.expect)
            << c.pVa[0] << " " << c.pVa[1] << " / " << c.pVb[0] << " " << c.pVb[1];
    }
    // Boxes reaching across the bispan: not strictly inside.
    Ring r;
    r.head = record(1, {0, 0, 0}, {0, 0, 1}, {1.5, 1.5}, {0.5, 0.5}, 1.0, 1);
    ASSERT_EQ(ks_ck_cnorm_uvboxes(r.head), 0);
    EXPECT_EQ(ks_q_cnorm_nodes_overlap(r.head, nA, nB), 4);
    r.head->uvboxa->max[0] = 2.5;
    EXPECT_EQ(ks_q_cnorm_nodes_overlap(r.head, nA, nB), 3);
}

// ------------------------------------------------------- classification

// The common-normal records of the first pair of bispans (asked in order)
// that holds one of length 0, into found; the last such record, or null.
ks_cnormd *touching_record(ks_surface *A, ks_surface *B, SurfacePairContext &cx, Ring *found,
                           ks_spAspB **pair)
{
    int vid = 0, err = 0;
    for (ks_snode *na : all_bispans(A)) {
        for (ks_snode *nb : all_bispans(B)) {
            ks_spAspB *p = nullptr;
            if (ks_xss_find_AB(&cx.h, na, nb, &p) != 1)
                return nullptr;
            ks_cnormd *list = nullptr;
            ks_find_cnorm_spec(&cx.h, p, &list, &vid, &err);
            EXPECT_EQ(err, 0);
            ks_cnormd *last = nullptr;
            for (ks_cnormd *c : SurfacePairContext::ring(list))
                if (std::fabs(c->dist) <= KS_tol_dist)
                    last = c;
            if (last) {
                found->head = list;
                *pair = p;
                return last;
            }
            ks_db_cnorml(&list);
        }
    }
    ADD_FAILURE() << "no common normal of length 0";
    return nullptr;
}

// Two spheres touching externally: one common normal of length 0, the
// height difference definite, so no branch: one reference point of type -1
// (normals opposite) and no intersection point.  The common normal goes to
// every bispan pair holding the contact point.
int spheres_touching(const double *cb)
{
    int err = 0;
    const double ca[3] = {0, 0, 0};
    SurfacePtr A(ks_srf_sph(ca, 1.0, &err));
    SurfacePtr B(ks_srf_sph(cb, 1.0, &err));
    if (!A || !B)
        return -1;
    const double touch[3] = {cb[0] / 2, cb[1] / 2, cb[2] / 2};
    SurfacePairContext cx(A.get(), B.get());
    if (ks_Hspsp_cnormh_init(&cx.h) != 0)
        return -1;
    ks_spAspB *pair = nullptr;
    Ring found;
    ks_cnormd *touching = touching_record(A.get(), B.get(), cx, &found, &pair);
    if (!touching)
        return -1;
    const std::vector<ks_snode *> nodesA = all_bispans(A.get()), nodesB = all_bispans(B.get());
    EXPECT_LT(dist3(touching->Va, touch), 1e-9);

    // At a pole the sphere's partials give no tangent plane, but the
    // sphere has one: the contact is classified from the shape a hair off
    // the pole, like any other.
    ks_xss_dstrb_cnl(found.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    EXPECT_EQ(err, 0);
    if (err)
        return -1;
    auto refs = SurfacePairContext::ring(cx.hs.refpt0);
    EXPECT_EQ(refs.size(), 1u);
    if (refs.size() != 1u)
        return -1;
    EXPECT_EQ(refs[0]->ptype, -1);
    EXPECT_EQ(refs[0]->V_id, touching->V_id);
    EXPECT_LT(dist3(refs[0]->Va, touch), 1e-9);
    EXPECT_LT(std::fabs(refs[0]->dist), KS_tol_dist);
    EXPECT_EQ(cx.h.xssd0, nullptr) << "no intersection point at an isolated touch";

    // Copies of the touching record: each in a pair whose bispans hold its
    // own uv, that uv mapping onto the touching point; and every bispan
    // pair holding the point has one.
    int copies = 0;
    std::set<std::pair<ks_snode *, ks_snode *>> with_copy;
    for (ks_spAspB *p : cx.pairs())
        for (ks_cnormd *c : SurfacePairContext::ring(p->cnormd0)) {
            if (c->V_id != touching->V_id)
                continue;
            ++copies;
            with_copy.insert({p->owner->nodeA, p->nodeB});
            EXPECT_TRUE(node_holds(p->owner->nodeA, c->pVa));
            EXPECT_TRUE(node_holds(p->nodeB, c->pVb));
            EXPECT_LT(srftest::dist(eval_at(A.get(), c->pVa),
                                    V(touch, touch + 3)),
                      1e-9);
            EXPECT_LT(srftest::dist(eval_at(B.get(), c->pVb),
                                    V(touch, touch + 3)),
                      1e-9);
            EXPECT_EQ(c->uvboxa->min[0], c->pVa[0]);
            EXPECT_EQ(c->uvboxa->max[1], c->pVa[1]);
            EXPECT_EQ(c->uvboxb->min[1], c->pVb[1]);
        }
    // Independent count: the bispans whose closed knot box holds the
    // parameter point or its image across a closed seam.
    const int holdA = holders(A.get(), nodesA, touching->pVa);
    const int holdB = holders(B.get(), nodesB, touching->pVb);
    EXPECT_GE(holdA, 1);
    EXPECT_GE(holdB, 1);
    EXPECT_EQ(copies, holdA * holdB);
    EXPECT_EQ(static_cast<size_t>(copies), with_copy.size()) << "one copy per pair";
    return copies;
}

TEST(CommonNormalDistribution, SpheresTouchingExternallyGiveOneReferencePoint)
{
    // Contacts inside a bispan, on knot lines and seams of the spheres, and
    // at their poles (on their axis, x).
    const double centres[][3] = {{1.2, 1.6, 0}, {0, -1.2, 1.6}, {0, 2, 0},  {0, 0, 2},
                                 {0, 0, -2},    {0, -2, 0},     {2, 0, 0},  {-2, 0, 0},
                                 {1.6, 0, 1.2},  {0.72, 0.96, 1.6}};
    std::set<int> counts;
    for (const auto &cb : centres) {
        SCOPED_TRACE(testing::Message() << cb[0] << " " << cb[1] << " " << cb[2]);
        counts.insert(spheres_touching(cb));
    }
    // Every contact, the poles' included, gives its copies; single pairs
    // and points shared by several bispans both met.
    EXPECT_EQ(counts.count(0), 0u) << ::testing::PrintToString(counts);
    EXPECT_EQ(counts.count(-1), 0u);
    EXPECT_EQ(counts.count(1), 1u) << ::testing::PrintToString(counts);
    EXPECT_GT(*counts.rbegin(), 1);
}

// The unit sphere and the cylinder of radius 1/2 about the line x = 1/2,
// y = 0 touch at (1, 0, 0), a pole of the sphere, where Viviani's curve
// crosses itself with the branches (0, 1, +-1) / sqrt 2.  The contact is
// classified from a regular chart of the sphere there: a reference point of
// type 1 (normals agree) and four start and end points along the branches,
// each on the sphere at the start of the meridian that leaves the pole in
// its direction, and on the cylinder at the contact.
TEST(CommonNormalDistribution, CrossingAtAPoleStartsOnTheBranchesMeridians)
{
    for (bool sphere_first : {true, false}) {
        SCOPED_TRACE(sphere_first ? "sphere first" : "cylinder first");
        int err = 0;
        const double O[3] = {0, 0, 0}, C0[3] = {0.5, 0, -2}, C1[3] = {0.5, 0, 2};
        SurfacePtr S(ks_srf_sph(O, 1.0, &err)), C(ks_srf_cyl(C0, C1, 0.5, &err));
        ASSERT_TRUE(S && C);
        ks_surface *A = sphere_first ? S.get() : C.get(), *B = sphere_first ? C.get() : S.get();
        SurfacePairContext cx(A, B);
        ASSERT_EQ(ks_Hspsp_cnormh_init(&cx.h), 0);
        ks_spAspB *pair = nullptr;
        Ring found;
        ks_cnormd *touching = touching_record(A, B, cx, &found, &pair);
        ASSERT_NE(touching, nullptr);
        const double pole[3] = {1, 0, 0};
        ASSERT_LT(dist3(touching->Va, pole), 1e-9);
        ks_xss_dstrb_cnl(found.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
        ASSERT_EQ(err, 0);
        auto refs = SurfacePairContext::ring(cx.hs.refpt0);
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0]->ptype, 1);
        auto pts = SurfacePairContext::ring(cx.h.xssd0);
        ASSERT_EQ(pts.size(), 4u);
        for (const ks_xssd *x : pts) {
            EXPECT_LT(dist3(x->V, pole), 1e-9);
            // The chart is read a hair (about 1e-5) off the pole: the
            // directions are right to that order.
            EXPECT_NEAR(std::fabs(x->dV[0]), 0.0, 2e-5);
            EXPECT_NEAR(std::fabs(x->dV[1]), std::sqrt(0.5), 2e-5);
            EXPECT_NEAR(std::fabs(x->dV[2]), std::sqrt(0.5), 2e-5);
            const ks_xssd_side &s = sphere_first ? x->a : x->b;
            // On the pole, on the meridian whose direction leaving it,
            // found by differences, is the branch's.
            const V at = eval_at(S.get(), s.pV);
            EXPECT_LT(srftest::dist(at, V(pole, pole + 3)), 1e-9);
            const double h = 1e-5;
            const double next[2] = {s.pV[0] + h * s.dpV[0], s.pV[1] + h * s.dpV[1]};
            const V ahead = eval_at(S.get(), next);
            const double d[3] = {ahead[0] - 1, ahead[1], ahead[2]};
            const double n = std::hypot(d[0], d[1], d[2]);
            ASSERT_GT(n, 0.0);
            EXPECT_GT((d[0] * x->dV[0] + d[1] * x->dV[1] + d[2] * x->dV[2]) / n, std::cos(1e-3));
        }
    }
}

// A tangential crossing of branches: the saddle z = x^2 - y^2 on the plane
// z = 0 at the origin.  One reference point (normals agree: type 1) and four
// start/end points along y = x and y = -x, ring order +d1, -d2, +d2, -d1.
TEST(CommonNormalDistribution, TangentialCrossingGivesFourStartAndEndPoints)
{
    SurfacePtr A = unit_plane();
    SurfacePtr B = saddle();
    SurfacePairContext cx(A.get(), B.get());
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, A->node0, B->node0, &pair), 1);
    Ring r;
    r.head = record(7, {0, 0, 0}, {0, 0, 0}, {0.5, 0.5}, {0.5, 0.5}, 0.0, 1);
    int err = 0;
    ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    auto refs = SurfacePairContext::ring(cx.hs.refpt0);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0]->ptype, 1);
    EXPECT_EQ(refs[0]->V_id, 7);
    auto pts = SurfacePairContext::ring(cx.h.xssd0);
    ASSERT_EQ(pts.size(), 4u);
    const int sei[4] = {2, -2, -2, 2};
    for (int k = 0; k < 4; ++k) {
        const ks_xssd *x = pts[k];
        EXPECT_EQ(x->s_e_i, sei[k]) << k;
        EXPECT_EQ(x->V_id, 7);
        EXPECT_EQ(x->ss_tan, 1);
        EXPECT_EQ(x->m_seg, 0);
        EXPECT_EQ(x->spAspB, nullptr);
        EXPECT_EQ(x->a.node, A->node0);
        EXPECT_EQ(x->b.node, B->node0);
        EXPECT_NEAR(dist3(x->V, refs[0]->Va), 0.0, 1e-12);
        EXPECT_NEAR(std::hypot(x->dV[0], x->dV[1], x->dV[2]), 1.0, 1e-12);
        // Along a line of the intersection: |x| = |y|, z = 0.
        EXPECT_NEAR(std::fabs(x->dV[0]), std::sqrt(0.5), 1e-9) << k;
        EXPECT_NEAR(std::fabs(x->dV[1]), std::sqrt(0.5), 1e-9) << k;
        EXPECT_NEAR(x->dV[2], 0.0, 1e-9);
        // Both patches map du, dv to dx = 2 du, dy = 2 dv: the unit uv
        // direction is the (x, y) direction.
        for (const ks_xssd_side *sd : {&x->a, &x->b}) {
            EXPECT_EQ(sd->pV[0], 0.5);
            EXPECT_EQ(sd->pV[1], 0.5);
            EXPECT_NEAR(sd->dpV[0], x->dV[0] / std::sqrt(0.5) * std::sqrt(0.5), 1e-9);
            EXPECT_NEAR(sd->dpV[1], x->dV[1], 1e-9);
            EXPECT_EQ(sd->sing + sd->udir + sd->vdir + sd->pc_on_s + sd->lhs + sd->rhs, 0);
        }
    }
    // +d1 and -d1 are ring members 0 and 3, +d2 and -d2 members 2 and 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pts[0]->dV[i], -pts[3]->dV[i], 1e-15);
        EXPECT_NEAR(pts[2]->dV[i], -pts[1]->dV[i], 1e-15);
    }
    const double cross = pts[0]->dV[0] * pts[2]->dV[0] + pts[0]->dV[1] * pts[2]->dV[1];
    EXPECT_NEAR(cross, 0.0, 1e-9) << "the two branches are the two diagonals";
    // The record itself went to its pair.
    auto held = SurfacePairContext::ring(pair->cnormd0);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->V_id, 7);

    // With B's normal reversed (the saddle mirrored) the normals oppose:
    // the reference point is of type -1.
    SurfacePtr B2 = saddle(-1.0);
    SurfacePairContext cx2(A.get(), B2.get());
    ASSERT_EQ(ks_xss_find_AB(&cx2.h, A->node0, B2->node0, &pair), 1);
    Ring r2;
    r2.head = record(8, {0, 0, 0}, {0, 0, 0}, {0.5, 0.5}, {0.5, 0.5}, 0.0, 0);
    ks_xss_dstrb_cnl(r2.head, pair, &cx2.h, &cx2.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(SurfacePairContext::ring(cx2.hs.refpt0).size(), 1u);
    EXPECT_EQ(cx2.hs.refpt0->ptype, -1);
    EXPECT_EQ(SurfacePairContext::ring(cx2.h.xssd0).size(), 4u);
}

// The gap decides: beyond KS_tol_dist nothing is classified; a branch
// crossing with a gap between 0.1 KS_tol_dist and KS_tol_dist is not a
// start point either.  Each record still goes to its pair.
TEST(CommonNormalDistribution, GapsMakeNoPoints)
{
    SurfacePtr A = unit_plane();
    SurfacePtr B = saddle();
    const double t = KS_tol_dist;
    for (double gap : {0.5 * t, 0.9 * t, 1.5 * t, 0.3}) {
        SCOPED_TRACE(gap);
        SurfacePairContext cx(A.get(), B.get());
        ks_spAspB *pair = nullptr;
        ASSERT_EQ(ks_xss_find_AB(&cx.h, A->node0, B->node0, &pair), 1);
        Ring r;
        r.head = record(3, {0, 0, 0}, {0, 0, gap}, {0.5, 0.5}, {0.5, 0.5}, gap, 1);
        int err = 0;
        ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(cx.h.xssd0, nullptr);
        EXPECT_EQ(cx.hs.refpt0, nullptr);
        EXPECT_EQ(SurfacePairContext::ring(pair->cnormd0).size(), 1u);
    }
    // Just below 0.1 KS_tol_dist the crossing gives its points.
    SurfacePairContext cx(A.get(), B.get());
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, A->node0, B->node0, &pair), 1);
    Ring r;
    r.head = record(3, {0, 0, 0}, {0, 0, 0.09 * t}, {0.5, 0.5}, {0.5, 0.5}, 0.09 * t, 1);
    int err = 0;
    ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(SurfacePairContext::ring(cx.h.xssd0).size(), 4u);
    EXPECT_EQ(SurfacePairContext::ring(cx.hs.refpt0).size(), 1u);
}

// A common normal on the corner shared by four bispans of A and the side
// shared by two bispans of B goes into the eight pairs, each copy with its
// own pair's uv (here the same values, the knots being shared).
TEST(CommonNormalDistribution, CornerCommonNormalCopiedIntoEightPairs)
{
    SurfacePtr A = grid_plane(3, 2, 0.0);
    SurfacePtr B = grid_plane(2, 1, 0.5);
    SurfacePairContext cx(A.get(), B.get());
    srftest::Rows ga = srftest::rows(A.get()), gb = srftest::rows(B.get());
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, ga[1][1], gb[0][1], &pair), 1);
    Ring r;
    r.head = record(4, {1, 1, 0}, {1, 1, 0.5}, {1, 1}, {1, 0.5}, 0.5, 1);
    int err = 0;
    ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(cx.hs.refpt0, nullptr);
    EXPECT_EQ(cx.h.xssd0, nullptr);
    std::set<std::pair<ks_snode *, ks_snode *>> expect;
    for (int i : {0, 1})
        for (int j : {0, 1})
            for (int k : {0, 1})
                expect.insert({ga[j][i], gb[0][k]});
    std::set<std::pair<ks_snode *, ks_snode *>> got;
    for (ks_spAspB *p : cx.pairs()) {
        auto held = SurfacePairContext::ring(p->cnormd0);
        ASSERT_EQ(held.size(), 1u);
        const ks_cnormd *c = held[0];
        got.insert({p->owner->nodeA, p->nodeB});
        EXPECT_EQ(c->V_id, 4);
        EXPECT_EQ(c->dist, 0.5);
        EXPECT_EQ(c->pVa[0], 1.0);
        EXPECT_EQ(c->pVa[1], 1.0);
        EXPECT_EQ(c->pVb[0], 1.0);
        EXPECT_EQ(c->pVb[1], 0.5);
        EXPECT_TRUE(node_holds(p->owner->nodeA, c->pVa));
        EXPECT_TRUE(node_holds(p->nodeB, c->pVb));
        EXPECT_EQ(c->uvboxa->min[0], 1.0);
        EXPECT_EQ(c->uvboxa->max[1], 1.0);
        EXPECT_EQ(c->uvboxb->max[1], 0.5);
    }
    EXPECT_EQ(got, expect);
    EXPECT_EQ(cnorm_count(cx), 8);

    // The same record again, and a second one whose A uv box overlaps it,
    // are duplicates: nothing more is distributed.
    ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    Ring dup;
    dup.head = record(5, {1, 1, 0}, {1.2, 0.7, 0.5}, {1 + 0.5 * KS_tol_knot, 1}, {1.2, 0.7}, 0.5,
                      1);
    ks_xss_dstrb_cnl(dup.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(cnorm_count(cx), 8);
}

// A closed surface: a point on the seam belongs to the bispans on both
// sides, the far one with the last knot value.
TEST(CommonNormalDistribution, SeamPointGoesToBothSides)
{
    SurfacePtr A = srftest::cylinder();
    A->formu = 1;
    SurfacePtr B = grid_plane(1, 1, 5.0);
    SurfacePairContext cx(A.get(), B.get());
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, A->node0, B->node0, &pair), 1);
    Ring r;
    r.head = record(9, {1, 0, 0.5}, {1, 0, 5}, {0.0, 0.5}, {0.5, 0.5}, 4.5, 1);
    int err = 0;
    ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
    ASSERT_EQ(err, 0);
    auto pairs = cx.pairs();
    ASSERT_EQ(pairs.size(), 2u);
    std::set<double> us;
    for (ks_spAspB *p : pairs) {
        auto held = SurfacePairContext::ring(p->cnormd0);
        ASSERT_EQ(held.size(), 1u);
        us.insert(held[0]->pVa[0]);
        EXPECT_TRUE(node_holds(p->owner->nodeA, held[0]->pVa));
        EXPECT_LT(srftest::dist(eval_at(A.get(), held[0]->pVa), V{1, 0, 0.5}), 1e-9);
    }
    EXPECT_EQ(us, (std::set<double>{0.0, 1.0}));
}

// Without leaves (no bispan trees hung on the record) the stage makes the
// common-normal header and distributes nothing; the abort poll runs once per
// leaf, so none is made.
TEST(CommonNormalDistribution, StageWithoutLeaves)
{
    int e = 0;
    const double ca[3] = {0, 0, 0}, cb[3] = {2, 0, 0};
    SurfacePtr A(ks_srf_sph(ca, 1.0, &e));
    SurfacePtr B(ks_srf_sph(cb, 1.0, &e));
    SurfacePairContext cx(A.get(), B.get());
    int vid = 0, err = 0;
    AbortHook hook(1);
    EXPECT_EQ(ks_xss_dstrb_cnorm(&cx.h, &cx.hs, 0.0, &vid, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_NE(cx.h.cnormh, nullptr);
    EXPECT_EQ(cx.h.cnormh->state, 0);
    EXPECT_EQ(cx.h.spA0, nullptr);
    EXPECT_EQ(g_abort_calls, 0);
    err = 0;
    EXPECT_EQ(ks_xss_dstrb_cnorm(nullptr, &cx.hs, 0.0, &vid, &err), 0);
    EXPECT_NE(err, 0);
    err = 0;
    ks_xss_dstrb_cnl(r_null(), nullptr, &cx.h, &cx.hs, KS_tol_dist, &err);
    EXPECT_EQ(err, 0) << "an empty list is nothing to do";

    // The header cannot be made: a failure, no header.
    SurfacePairContext cx2(A.get(), B.get());
    {
        KsCountingMemory mem;
        mem.fail_once(0);
        err = 0;
        EXPECT_EQ(ks_xss_dstrb_cnorm(&cx2.h, &cx2.hs, 0.0, &vid, &err), 0);
        EXPECT_NE(err, 0);
        EXPECT_EQ(cx2.h.cnormh, nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
}

// Over real bispan trees whose roots are apart: the abort poll runs once per
// leaf of A (six leaves of a 3 x 2 grid), no pair is touched; an abort at
// the first poll stops the stage.
TEST(CommonNormalDistribution, StageOverTreesApart)
{
    SurfacePtr A = grid_plane(3, 2, 0.0);
    SurfacePtr B = grid_plane(2, 1, 10.0);
    SurfacePairContext cx(A.get(), B.get());
    int vid = 1, err = 0;
    ks_xss_tree_prep(A.get(), B.get(), 0, KS_tol_dist, &cx.h.treeA, &cx.h.treeB, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(cx.h.treeA, nullptr);
    {
        AbortHook hook(0);
        EXPECT_EQ(ks_xss_dstrb_cnorm(&cx.h, &cx.hs, 0.0, &vid, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(g_abort_calls, 6);
        EXPECT_EQ(cx.h.spA0, nullptr);
    }
    {
        AbortHook hook(3);
        EXPECT_EQ(ks_xss_dstrb_cnorm(&cx.h, &cx.hs, 0.0, &vid, &err), 3);
        EXPECT_EQ(err, -1);
        EXPECT_EQ(g_abort_calls, 1);
    }
    EXPECT_EQ(vid, 1);
    ks_xss_db_tree(&cx.h.treeA);
    ks_xss_db_tree(&cx.h.treeB);
}

// Refusing each allocation in turn: a refused run reports the failure and
// leaves no reference point, no intersection point and no copy behind;
// everything is freed.
TEST(CommonNormalDistribution, RefusedAllocations)
{
    SurfacePtr A = unit_plane();
    SurfacePtr B = saddle();
    SurfacePtr G = grid_plane(3, 2, 0.0);
    SurfacePtr H = grid_plane(2, 1, 0.5);
    struct Case {
        ks_surface *A, *B;
        V Va, Vb, pVa, pVb;
        double dist;
        int pairs;
    } cases[] = {
        {A.get(), B.get(), {0, 0, 0}, {0, 0, 0}, {0.5, 0.5}, {0.5, 0.5}, 0.0, 1},
        {G.get(), H.get(), {1, 1, 0}, {1, 1, 0.5}, {1, 1}, {1, 0.5}, 0.5, 8},
    };
    for (const Case &c : cases) {
        bool passed = false;
        for (long k = 0; !passed && k < 1000; ++k) {
            KsCountingMemory mem;
            {
                SurfacePairContext cx(c.A, c.B);
                ks_spAspB *pair = nullptr;
                ASSERT_EQ(ks_xss_find_AB(&cx.h, c.A->node0, c.B->node0, &pair), 1);
                Ring r;
                r.head = record(1, c.Va, c.Vb, c.pVa, c.pVb, c.dist, 1);
                mem.fail_once(k);
                int err = 0;
                ks_xss_dstrb_cnl(r.head, pair, &cx.h, &cx.hs, KS_tol_dist, &err);
                if (mem.refusals() == 0) {
                    EXPECT_EQ(err, 0);
                    EXPECT_EQ(cnorm_count(cx), c.pairs);
                    passed = true;
                } else {
                    EXPECT_NE(err, 0) << k;
                    EXPECT_EQ(cx.hs.refpt0, nullptr) << k;
                    EXPECT_EQ(cx.h.xssd0, nullptr) << k;
                    EXPECT_EQ(cnorm_count(cx), 0) << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
        EXPECT_TRUE(passed);
    }
}

} // namespace
