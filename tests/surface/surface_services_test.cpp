// Surface services used by the surface record: copying, knot insertion, end
// clamping and trimming to a parameter box.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/editing/sub_surface.h"
#include "surface/control_net/surface_copy.h"
#include "surface_fixtures.h"

using srftest::dist;
using srftest::eval;
using srftest::rows;

namespace {

// Tests place parameters relative to this value: 0.5 * kTol from a knot must count as on the knot,
// while 2 * kTol must count as a separate parameter.
const double kTol = 1e-10; // KS_tol_knot

// Points of a smooth, non-planar net; weights varying when rational.
std::vector<double> net(int cols, int rows_, int dim, int ratu, int ratv)
{
    // Points go in row by row, with the column index running fastest. The 0.05 * i * i and sine
    // terms bend the net so that a wrong blend of neighbouring points shows up as a measurable
    // deviation.
    std::vector<double> pts;
    for (int j = 0; j < rows_; ++j)
        for (int i = 0; i < cols; ++i) {
            // Weights cycle through 1.0, 1.15 and 1.3, so neighbouring points in a row differ in
            // weight and a routine that ignores weights cannot pass by luck.
            const double w = 1.0 + 0.15 * ((2 * i + j) % 3);
            const double P[3] = {i + 0.1 * j, j - 0.05 * i * i, std::sin(0.7 * i + 0.4 * j)};
            // A flag of -1 in either direction stores coordinates already multiplied by the
            // weight; a flag of 1 stores them plain. For i = 1, j = 0 the weight is 1.3, so x is
            // stored as 1.3 with -1 and as 1.0 with 1.
            for (int e = 0; e < dim; ++e)
                pts.push_back(ratu == -1 || ratv == -1 ? P[e] * w : P[e]);
            // Any nonzero flag appends the weight, making four doubles per point instead of three.
            // The copy test relies on this difference in size.
            if (ratu || ratv)
                pts.push_back(w);
        }
    return pts;
}

// Builds a surface from degrees and knot vectors alone and derives the net size from them, so a
// test states just its knots. The caller releases the result with ks_db_srf.
ks_surface *surface(int mu, int mv, const std::vector<double> &uk, const std::vector<double> &vk,
                    int ratu = 0, int ratv = 0)
{
    // A knot vector holds nu + 2 * mu - 1 values, and the domain runs from index mu - 1 to mu - 1
    // + nu. Seven knots at degree 3 give 7 - 6 + 1 = 2 spans and 2 + 3 = 5 columns of points. A
    // repeated inner knot counts as a span of zero length.
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    const int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    return srftest::make_surface(3, mu, mv, uk, vk, net(nu + mu, nv + mv, 3, ratu, ratv), ratu,
                                 ratv);
}

// Largest distance between the two surfaces over an interior sample of the
// box [u0, u1] x [v0, v1].
double deviation(const ks_surface *a, const ks_surface *b, double u0, double u1, double v0,
                 double v1)
{
    double worst = 0.0;
    // Samples sit at 1/12 to 11/12 of the box, so the box edges themselves are not evaluated. That
    // keeps the comparison meaningful when one surface ends exactly at the box and the other
    // continues past it.
    for (int i = 1; i < 12; ++i)
        for (int j = 1; j < 12; ++j) {
            const double u = u0 + (u1 - u0) * i / 12.0, v = v0 + (v1 - v0) * j / 12.0;
            worst = std::fmax(worst, dist(eval(a, u, v), eval(b, u, v)));
        }
    return worst;
}

// Counts knot addresses, not knot values, along the first row. Equal knots held in separate
// doubles count separately, which is how the tests tell shared knots from merely equal ones.
size_t distinct_u(const ks_surface *s)
{
    std::set<const double *> p;
    const auto g = rows(s);
    for (ks_snode *n : g[0])
        p.insert(n->u);
    return p.size();
}

struct ServicesTest : BalancedMemoryTest {};

} // namespace

// ================================================================= copy

TEST_F(ServicesTest, CopyKeepsKnotSharingPointsFlagsAndValidBox)
{
    // Eight cubic u knots give three spans, the middle one empty because of the double knot 1. The
    // v knots are unclamped with domain [0.5, 1], so the outer knots have to be copied too.
    ks_surface *s = surface(3, 2, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0.5, 1, 1.5}, 1, 0);
    s->stype = 9;
    s->poleu = 2;
    s->polev = 1;
    s->formv = 1;
    s->box = ks_bld_mmbox(3);
    // Gives min (0, -1, -2) and max (1, 2, 3). No axis is reversed, so the box counts as valid and
    // has to be copied.
    for (int e = 0; e < 3; ++e) {
        s->box->min[e] = -e;
        s->box->max[e] = e + 1;
    }
    ks_surface *c = ks_srf_copy(s, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, s);
    EXPECT_EQ(srftest::grid_fault(c), "");
    EXPECT_EQ(srftest::u_knots(c), srftest::u_knots(s));
    EXPECT_EQ(srftest::v_knots(c), srftest::v_knots(s));
    EXPECT_EQ(distinct_u(c), distinct_u(s)) << "the double knot stays one shared value";
    EXPECT_EQ(rows(c)[0][3]->u, rows(c)[0][4]->u);
    // This compares addresses. Sharing a double with the source would let a later knot change on
    // one surface alter the other.
    EXPECT_NE(rows(c)[0][3]->u, rows(s)[0][3]->u) << "own values";
    EXPECT_EQ(srftest::points(c), srftest::points(s));
    EXPECT_EQ(c->stype, 9);
    EXPECT_EQ(c->ratu, 1);
    EXPECT_EQ(c->poleu, 2);
    EXPECT_EQ(c->polev, 1);
    EXPECT_EQ(c->formv, 1);
    ASSERT_NE(c->box, nullptr);
    EXPECT_NE(c->box, s->box);
    EXPECT_EQ(c->box->max[2], 3.0);
    EXPECT_EQ(c->box->min[1], -1.0);
    ks_db_srf(&c);

    // A stale box is not copied.
    s->box->min[0] = 1;
    // Reversing the first axis alone, min 1 above max -1, is enough to make the box stale; the
    // other two axes still hold their valid ranges.
    s->box->max[0] = -1;
    c = ks_srf_copy(s, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->box, nullptr);
    ks_db_srf(&c);
    ks_db_srf(&s);
    EXPECT_EQ(ks_srf_copy(nullptr, nullptr), nullptr);
}

TEST_F(ServicesTest, OnePatchCopyKeepsItsOwnKnots)
{
    // A single span per direction, on [2, 5] and [-1, 4]. Ranges away from [0, 1] reveal a copy
    // that fills in unit knots rather than taking the source's.
    ks_surface *s = surface(2, 3, {2, 2, 5, 5}, {-1, -1, -1, 4, 4, 4});
    ks_surface *c = ks_srf_copy(s, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(srftest::u_knots(c), (std::vector<double>{2, 2, 5, 5}));
    EXPECT_EQ(srftest::v_knots(c), (std::vector<double>{-1, -1, -1, 4, 4, 4}));
    EXPECT_EQ(srftest::points(c), srftest::points(s));
    EXPECT_EQ(srftest::grid_fault(c), "");
    ks_db_srf(&c);
    ks_db_srf(&s);
}

TEST_F(ServicesTest, CopyIntoATargetReusesItsGrid)
{
    ks_surface *s = surface(2, 2, {0, 1, 1, 3, 4}, {0, 2, 3}, 0, -1);
    // The target matches the source in net size, in point size and in the place of its double
    // knot. Its flags are swapped, but either pair stores four doubles per point, so the data fits
    // and the flags can be taken over.
    ks_surface *t = surface(2, 2, {5, 6, 6, 7, 8}, {1, 2, 9}, -1, 0);
    // Holds the node addresses, so the later comparison proves that the grid was filled in place
    // and not rebuilt.
    const auto nodes_before = rows(t);
    t->box = ks_bld_mmbox(3);
    ks_surface *r = ks_srf_copy(s, t);
    EXPECT_EQ(r, t);
    EXPECT_EQ(rows(t), nodes_before) << "the same nodes";
    EXPECT_EQ(srftest::u_knots(t), srftest::u_knots(s));
    EXPECT_EQ(srftest::v_knots(t), srftest::v_knots(s));
    EXPECT_EQ(srftest::points(t), srftest::points(s));
    EXPECT_EQ(t->ratu, 0);
    EXPECT_EQ(t->ratv, -1);
    EXPECT_EQ(t->box, nullptr) << "the source has no valid box";

    // A target of another shape or point size is refused and left alone.
    ks_surface *other = surface(2, 2, {0, 1, 2, 3, 4}, {0, 2, 3});
    const auto pts = srftest::points(other);
    EXPECT_EQ(ks_srf_copy(s, other), nullptr) << "no room for the weights";
    // Six u knots give three spans against the source's two. The point size matches here, so the
    // refusal comes from the shape alone.
    ks_surface *wider = surface(2, 2, {0, 1, 2, 3, 4, 5}, {0, 2, 3}, 0, -1);
    EXPECT_EQ(ks_srf_copy(s, wider), nullptr);
    EXPECT_EQ(srftest::points(other), pts);
    ks_db_srf(&s);
    ks_db_srf(&t);
    ks_db_srf(&other);
    ks_db_srf(&wider);
}

namespace {
int g_frees_run = 0;
// Counts calls and releases nothing, which it must not do because the record's data is a static
// int.
void count_free(ks_prc_srf **, int, int) { ++g_frees_run; }
} // namespace

TEST_F(ServicesTest, ProceduralRecordTravelsWithTheCopy)
{
    ks_surface *s = surface(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(ks_q_srf_prc(s), 0);
    // A surface without a procedural record counts as success, so 1 here does not mean that a
    // record was copied.
    EXPECT_EQ(ks_srf_copy_prc(s, s, 0), 1) << "nothing to copy";
    auto *rec = static_cast<ks_prc_srf *>(ks_al_mem(sizeof(ks_prc_srf)));
    auto *ops = static_cast<ks_prc_srf_ops *>(ks_al_mem(sizeof(ks_prc_srf_ops)));
    *ops = ks_prc_srf_ops{};
    ops->free_fn = count_free;
    static int data = 42;
    *rec = ks_prc_srf{s, 1.5, 1, nullptr, &data, ops, nullptr};
    // A record that names itself as owner is responsible for the data. The copy's record keeps
    // pointing here instead, which is why deleting the copy must not run free_fn and deleting the
    // original must run it once.
    rec->owner = rec;
    // The test does not free rec or ops itself after this point; they go with the surface they are
    // attached to.
    ASSERT_EQ(ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, sizeof(ks_prc_srf), 1), 1);
    EXPECT_EQ(ks_q_srf_prc(s), 1);

    g_frees_run = 0;
    ks_surface *c = ks_srf_copy(s, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ks_q_srf_prc(c), 1);
    auto *crec = static_cast<ks_prc_srf *>(ks_sub_str_get(&c->sub, KS_SUB_PRC_SURFACE));
    EXPECT_NE(crec, rec);
    EXPECT_EQ(crec->srf, c);
    EXPECT_EQ(crec->owner, rec);
    EXPECT_EQ(crec->data, &data);
    EXPECT_EQ(crec->num, 1.5);
    EXPECT_NE(crec->ops, ops) << "its own table";
    EXPECT_EQ(crec->ops->free_fn, count_free);
    ks_db_srf(&c);
    EXPECT_EQ(g_frees_run, 0) << "a copy does not own the data";
    ks_db_srf(&s);
    EXPECT_EQ(g_frees_run, 1);
}

// ======================================================= knot insertion

TEST_F(ServicesTest, InsertionKeepsTheSurface)
{
    // mult is the multiplicity wanted at t, not the number of knots to add, and it is capped at
    // the degree. At u = 0.25, asking for 9 gives 3; at the existing single knot 0.5, asking for 3
    // adds 2 and asking for 1 adds nothing.
    struct Case {
        double t;
        int mult;
        bool along_v;
        int ratu, ratv;
        int inserted;
    };
    const Case cases[] = {
        {0.25, 1, false, 0, 0, 1},  {0.25, 3, false, 0, 0, 3}, {0.25, 9, false, 1, 1, 3},
        {0.5, 3, false, 0, 0, 2},   {0.5, 1, false, 0, 0, 0},  {0.5 + 0.5 * kTol, 2, false, 0, 0, 1},
        {0.8, 2, false, -1, -1, 2}, {0.8, 2, false, 0, 1, 2},  {0.8, 2, false, 1, 0, 2},
        {1.3, 2, true, 0, 0, 2},    {0.75, 2, true, 1, 1, 1},  {0.1, 2, true, 0, 1, 2},
        {1.9, 1, true, -1, -1, 1},
    };
    for (const Case &c : cases) {
        ks_surface *s = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2}, c.ratu, c.ratv);
        // Insertion changes the surface in place, so an identical twin is built to serve as the
        // reference shape.
        ks_surface *orig = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2}, c.ratu,
                                   c.ratv);
        const int k = c.along_v ? ks_srf_add_vknot(c.t, c.mult, s, kTol)
                                : ks_srf_add_uknot(c.t, c.mult, s, kTol);
        EXPECT_EQ(k, c.inserted) << c.t;
        // Both directions start with two spans, and an inserted knot adds one span even when it
        // falls on an existing knot.
        EXPECT_EQ(c.along_v ? s->nv : s->nu, 2 + c.inserted) << c.t;
        EXPECT_EQ(srftest::grid_fault(s), "") << c.t;
        EXPECT_LT(deviation(s, orig, 0, 1, 0, 2), 1e-12) << c.t << " rat " << c.ratu << c.ratv;
        ks_db_srf(&s);
        ks_db_srf(&orig);
    }
}

TEST_F(ServicesTest, InsertionSnapsToKnotsAndRefusesTheEnds)
{
    ks_surface *s = surface(3, 1, {0, 0, 0, 0.5, 1, 1, 1}, {0, 1});
    // Node index equals knot index along a row, so entry 3 is the knot 0.5. Its address is kept to
    // check that raising the multiplicity shares this double.
    double *half = rows(s)[0][3]->u;
    // Within tol above the knot 0.5: the knot is raised, keeping its value
    // and its pointer.
    EXPECT_EQ(ks_srf_add_uknot(0.5 + 0.5 * kTol, 3, s, kTol), 2);
    const auto g = rows(s);
    EXPECT_EQ(g[0][3]->u, half);
    EXPECT_EQ(g[0][4]->u, half);
    EXPECT_EQ(g[0][5]->u, half);
    EXPECT_EQ(*half, 0.5);
    EXPECT_EQ(ks_srf_add_uknot(0.5, 3, s, kTol), 0) << "already at full multiplicity";
    // Parameters within tol of either domain end insert nothing, even when a single knot is asked
    // for.
    EXPECT_EQ(ks_srf_add_uknot(0.5 * kTol, 1, s, kTol), 0);
    EXPECT_EQ(ks_srf_add_uknot(1 - 0.5 * kTol, 1, s, kTol), 0);
    EXPECT_EQ(ks_srf_add_uknot(2 * kTol, 1, s, kTol), 1) << "just far enough from the start";
    EXPECT_EQ(ks_srf_add_uknot(0.3, 1, nullptr, kTol), 0);
    EXPECT_EQ(srftest::grid_fault(s), "");
    ks_db_srf(&s);
}

TEST_F(ServicesTest, InsertionResetsBezierTypeAndMarksTheBox)
{
    ks_surface *s = surface(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1});
    s->stype = 103;
    s->box = ks_bld_mmbox(3);
    // Setting the first axis is enough here, because the checks below read staleness from min[0]
    // and max[0] alone.
    s->box->min[0] = 0;
    s->box->max[0] = 1;
    EXPECT_EQ(ks_srf_add_uknot(0.5, 1, s, kTol), 1);
    EXPECT_EQ(s->stype, 0);
    EXPECT_EQ(s->box->max[0], 1) << "the plain insertion leaves the box";
    // Unlike ks_srf_add_uknot above, the ks_srf_add_knu and ks_srf_add_knv calls also reverse the
    // box when they insert something.
    EXPECT_EQ(ks_srf_add_knv(0.5, 1, s, kTol), 1);
    EXPECT_GT(s->box->min[0], s->box->max[0]) << "stale";
    // The box is made valid again before each further call, so a stale result can be traced to
    // that call and not to the one before.
    s->box->min[0] = 0;
    s->box->max[0] = 1;
    EXPECT_EQ(ks_srf_add_knu(0.5, 2, s, kTol), 1) << "raises 0.5 to a double knot";
    EXPECT_GT(s->box->min[0], s->box->max[0]);
    s->box->min[0] = 0;
    s->box->max[0] = 1;
    // The knot 0.5 is already double, which is the full multiplicity for degree 2.
    EXPECT_EQ(ks_srf_add_knu(0.5, 2, s, kTol), 0);
    EXPECT_EQ(s->box->max[0], 1) << "nothing inserted, box kept";
    ks_db_srf(&s);
}

TEST_F(ServicesTest, PeriodicInsertionNearTheSeamKeepsTheWrap)
{
    // Cubic, periodic in u over [0, 5] (knots -2 .. 7 each in its own
    // double, P(5 + k) = P(k)), clamped linear in v.
    const int mu = 3, nu = 5;
    std::vector<double> uk;
    for (int i = 1 - mu; i <= nu + mu - 1; ++i)
        uk.push_back(i);
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < nu + mu; ++i) {
            // The index wraps with i % nu, so columns 5, 6 and 7 repeat columns 0, 1 and 2
            // exactly. That overlap of mu columns is what closes the surface.
            const double a = 2 * M_PI * (i % nu) / nu;
            pts.insert(pts.end(), {std::cos(a), std::sin(a), 1.0 * j + 0.1 * (i % nu)});
        }
    // 0.4 lies in the first span, 4.6 in the last and 2.5 in the middle one. A double knot is
    // requested each time, but next to the seam a single insertion is expected.
    for (double t : {0.4, 4.6, 2.5}) {
        ks_surface *s = srftest::make_surface(3, mu, 1, uk, {0, 1}, pts, 0, 0, 2, 0);
        ks_surface *orig = srftest::make_surface(3, mu, 1, uk, {0, 1}, pts, 0, 0, 2, 0);
        EXPECT_EQ(ks_srf_add_kn(t, 2, s, 0, kTol), t == 2.5 ? 2 : 1) << t;
        EXPECT_EQ(srftest::grid_fault(s), "") << t;
        EXPECT_LT(deviation(s, orig, 0, 5, 0, 1), 1e-12) << t;
        // Still periodic: the wrapped points repeat the first ones and the
        // outer knots continue the inner steps by one period.
        const auto g = rows(s);
        const auto u = srftest::u_knots(s);
        const int n = s->nu;
        // The last mu points must equal the first mu exactly, with no tolerance. With n = 6 this
        // compares nodes 8, 9 and 10 with nodes 2, 3 and 4.
        for (int k = 0; k < mu; ++k)
            for (int j = 0; j < 2; ++j)
                for (int e = 0; e < 3; ++e)
                    EXPECT_EQ(g[j][mu - 1 + n + k]->Pw[e], g[j][mu - 1 + k]->Pw[e]) << t;
        // Inserting 0.4 gives inner knots 0, 0.4, 1, 2, 3, 4, 5 at indices 2 to 8. The outer ones
        // must then be -2 and -1 in front, and 5.4 and 6 behind, so the new knot shows up again
        // one period later.
        for (int k = 1; k < mu; ++k) {
            EXPECT_DOUBLE_EQ(u[mu - 1 - k], u[mu - 1 + n - k] - 5.0) << t;
            EXPECT_DOUBLE_EQ(u[mu - 1 + n + k], u[mu - 1 + k] + 5.0) << t;
        }
        ks_db_srf(&s);
        ks_db_srf(&orig);
    }
}

// =============================================================== clamping

TEST_F(ServicesTest, ClampingUnclampedEndsKeepsTheSurface)
{
    const std::vector<double> uk = {-2, -1, 0, 1, 2, 3, 4}; // cubic, domain [0, 2]
    for (int rat : {0, 1, -1}) {
        ks_surface *s = surface(3, 1, uk, {0, 1}, rat, rat);
        ks_surface *orig = surface(3, 1, uk, {0, 1}, rat, rat);
        // The ends given are the domain ends, so nothing is cut off. Only the outer knots move, -2
        // and -1 to 0 and 3 and 4 to 2, and the points have to change to compensate.
        ks_srf_knmeu(0.0, 2.0, s);
        EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
        EXPECT_EQ(distinct_u(s), 3u) << "each end one shared value";
        EXPECT_EQ(srftest::grid_fault(s), "");
        EXPECT_LT(deviation(s, orig, 0, 2, 0, 1), 1e-12) << rat;
        // The end columns now hold the boundary curves.
        for (double v : {0.25, 0.5}) {
            const auto P = eval(orig, 1e-13, v);
            const auto Q = eval(s, 1e-13, v);
            EXPECT_LT(dist(P, Q), 1e-9);
        }
        ks_db_srf(&s);
        ks_db_srf(&orig);
    }
}

TEST_F(ServicesTest, ClampingInsideTheEndSpansCutsThere)
{
    // The domain is [0, 1] with spans [0, 0.5] and [0.5, 1], clamped at the start but not at the
    // end. The cuts at 0.2 and 0.9 fall one in each span, so the knot 0.5 survives.
    ks_surface *s = surface(2, 3, {0, 0, 0.5, 1, 1.5}, {0, 0, 0, 1, 1, 1}, 1, 0); // quadratic u
    ks_surface *orig = surface(2, 3, {0, 0, 0.5, 1, 1.5}, {0, 0, 0, 1, 1, 1}, 1, 0);
    s->box = ks_bld_mmbox(3);
    s->box->min[0] = 0;
    s->box->max[0] = 1;
    ks_srf_knmeu(0.2, 0.9, s);
    EXPECT_EQ(*s->node0->u, 0.2);
    EXPECT_EQ(*s->noden->u, 0.9);
    EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0.2, 0.2, 0.5, 0.9, 0.9}));
    EXPECT_LT(deviation(s, orig, 0.2, 0.9, 0, 1), 1e-12);
    EXPECT_GT(s->box->min[0], s->box->max[0]);
    ks_db_srf(&s);
    ks_db_srf(&orig);

    // Already clamped: nothing changes.
    s = surface(3, 1, {0, 0, 0, 1, 2, 2, 2}, {0, 1});
    const auto pts = srftest::points(s);
    ks_srf_knmeu(0, 2, s);
    // The values -1 and 5 lie outside the v domain [0, 1]. They must not stretch the surface, so
    // the points checked next stay the same.
    ks_srf_knmev(-1, 5, s);
    EXPECT_EQ(srftest::points(s), pts);
    EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    ks_db_srf(&s);
}

// ================================================================ trimming

TEST_F(ServicesTest, TrimToTheWholeDomainOnlyMarksTheBox)
{
    ks_surface *s = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2});
    s->box = ks_bld_mmbox(3);
    s->box->min[0] = 0;
    s->box->max[0] = 1;
    const auto pts = srftest::points(s);
    // Entry 0 is u and entry 1 is v. The box reaches past the domain [0, 1] x [0, 2] on all four
    // sides and is limited to it, so no cut remains to be made.
    const double lo[2] = {-1, -1}, hi[2] = {3, 3};
    ks_srf_sub_trim(lo, hi, s);
    EXPECT_EQ(srftest::points(s), pts);
    EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
    EXPECT_EQ(s->nu, 2);
    EXPECT_GT(s->box->min[0], s->box->max[0]);
    ks_db_srf(&s);
}

TEST_F(ServicesTest, TrimInsideOneSpanLeavesOneClampedPatch)
{
    for (int rat : {0, 1, -1}) {
        ks_surface *s = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2}, rat, rat);
        ks_surface *orig = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2}, rat, rat);
        s->formu = 1;
        // The u range lies between the knots 0.5 and 1, the v range between 0.75 and 2. No inner
        // knot is left inside the box, so one span per direction remains, with end knots repeated
        // as often as the degree.
        const double lo[2] = {0.55, 0.8}, hi[2] = {0.9, 1.9};
        ks_srf_sub_trim(lo, hi, s);
        EXPECT_EQ(srftest::grid_fault(s), "");
        EXPECT_EQ(s->nu, 1);
        EXPECT_EQ(s->nv, 1);
        EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0.55, 0.55, 0.55, 0.9, 0.9, 0.9}));
        EXPECT_EQ(srftest::v_knots(s), (std::vector<double>{0.8, 0.8, 1.9, 1.9}));
        EXPECT_EQ(s->formu, 0) << "cut open";
        EXPECT_LT(deviation(s, orig, 0.55, 0.9, 0.8, 1.9), 1e-12) << rat;
        ks_db_srf(&s);
        ks_db_srf(&orig);
    }
}

TEST_F(ServicesTest, TrimSnapsToANearbyKnot)
{
    ks_surface *s = surface(2, 1, {0, 1, 2, 3, 4}, {0, 1}); // quadratic u, domain [1, 3]
    ks_surface *orig = surface(2, 1, {0, 1, 2, 3, 4}, {0, 1});
    // The lower cut falls 5e-11 in front of the knot 2. Inserting it as a separate knot would
    // leave a sliver span and nu = 2, so the cut has to move onto the knot and the result starts
    // at exactly 2.0.
    const double lo[2] = {2 - 0.5 * kTol, 0}, hi[2] = {3, 1};
    ks_srf_sub_trim(lo, hi, s);
    EXPECT_EQ(s->nu, 1) << "no tiny span in front of the knot";
    EXPECT_EQ(*s->node0->u, 2.0);
    EXPECT_EQ(*s->noden->u, 3.0);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_LT(deviation(s, orig, 2, 3, 0, 1), 1e-12);
    ks_db_srf(&s);

    // Trimming works in place, so the surface is built afresh for the mirrored case, where the
    // upper cut falls just behind the knot 2. The reference surface was not touched and is used
    // again.
    s = surface(2, 1, {0, 1, 2, 3, 4}, {0, 1});
    const double lo2[2] = {1, 0}, hi2[2] = {2 + 0.5 * kTol, 1};
    ks_srf_sub_trim(lo2, hi2, s);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(*s->noden->u, 2.0);
    EXPECT_LT(deviation(s, orig, 1, 2, 0, 1), 1e-12);
    ks_db_srf(&s);
    ks_db_srf(&orig);
}

TEST_F(ServicesTest, ThinBoxesChangeNothing)
{
    ks_surface *s = surface(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1});
    const auto pts = srftest::points(s);
    const auto uk = srftest::u_knots(s);
    struct Box {
        double lo[2], hi[2];
    };
    // A box can be too thin after clipping or snapping even if it looks wide enough. The fourth
    // shrinks to 0.5 * kTol once 5.0 is limited to the domain end 2; the last is 1.1 * kTol wide,
    // yet both its sides land on the knot 1.
    const Box boxes[] = {
        {{0.5, 0.2}, {0.5 + 0.5 * kTol, 0.8}},  // thinner than the knot tolerance in u
        {{0.5, 0.2}, {0.9, 0.2}},               // flat in v
        {{1.0, 0.2}, {0.5, 0.8}},               // reversed
        {{2 - 0.5 * kTol, 0.2}, {5.0, 0.8}},    // grazes the domain's end
        {{-4.0, 0.2}, {-1.0, 0.8}},             // outside
        {{1 - 0.4 * kTol, 0.2}, {1 + 0.7 * kTol, 0.8}}, // both cuts snap onto the knot 1
    };
    // One surface serves all the boxes, which works because each of them must leave it exactly as
    // it was.
    for (const Box &b : boxes) {
        ks_srf_sub_trim(b.lo, b.hi, s);
        EXPECT_EQ(srftest::points(s), pts);
        EXPECT_EQ(srftest::u_knots(s), uk);
        EXPECT_EQ(s->nu, 2);
        EXPECT_EQ(s->nv, 1);
    }
    // Null corners or a null surface must simply return; there is no result to check.
    ks_srf_sub_trim(nullptr, boxes[0].hi, s);
    ks_srf_sub_trim(boxes[0].lo, boxes[0].hi, nullptr);
    ks_db_srf(&s);
}

TEST_F(ServicesTest, TrimThroughHostBlocksKeepsThemWhole)
{
    ks_snode *nodes = nullptr;
    double *points = nullptr;
    // The hook lambda captures nothing, so it reaches this test's locals through these statics.
    // They are assigned separately from their declaration, because a static initialiser would run
    // once and keep addresses from the first run.
    static ks_snode **s_nodes;
    static double **s_points;
    s_nodes = &nodes;
    s_points = &points;
    // The hook supplies all points and all nodes of a surface as two single blocks. A node inside
    // such a block cannot be released by itself, so trimming has to drop rows and columns without
    // freeing them one by one.
    ks_bld_srf_pre_allocate = [](int np, int nn, int dimh, double **pb, ks_snode **nb) {
        *pb = static_cast<double *>(ks_al_mem(sizeof(double) * np * dimh));
        *nb = static_cast<ks_snode *>(ks_al_mem(sizeof(ks_snode) * nn));
        *s_points = *pb;
        *s_nodes = *nb;
    };
    ks_surface *s = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2});
    // The hook is global, so it is cleared at once. The reference surface below, and the tests
    // that follow, then get their memory in the ordinary way.
    ks_bld_srf_pre_allocate = nullptr;
    ks_surface *orig = surface(3, 2, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0.75, 2, 2});
    ASSERT_NE(nodes, nullptr);
    // The grid starting at the block's first node confirms that the surface really was built in
    // the hook's memory.
    ASSERT_EQ(rows(s)[0][0], nodes);
    const double lo[2] = {0.3, 0.5}, hi[2] = {0.7, 1.5};
    ks_srf_sub_trim(lo, hi, s);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_LT(deviation(s, orig, 0.3, 0.7, 0.5, 1.5), 1e-12);
    ks_db_srf(&s);
    ks_db_srf(&orig);
}
