// Joining surfaces edge to edge, edge continuity tests, adding control nets,
// making two surfaces compatible and the curvature side test.  Shapes are
// checked against the recursive basis definition over the stored knots and
// points (srftest::eval), independently of the kernel's evaluators.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_copy.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/surface_array_compat.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "surface/control_net/surface_weights.h"
#include "surface_fixtures.h"

namespace {

using srftest::RandomShape;

// A value copy of a surface's degrees, span counts, storage flags, knots and points. Tests take
// one before a call that must be refused and compare afterwards; the cursor and the box record are
// not part of it.
struct Snapshot {
    int dim, mu, mv, nu, nv, ratu, ratv;
    std::vector<double> uk, vk, pts;
    // The comparison is exact, without a tolerance, because a refused call must not even rewrite a
    // value with rounding.
    bool operator==(const Snapshot &o) const
    {
        return dim == o.dim && mu == o.mu && mv == o.mv && nu == o.nu && nv == o.nv &&
               ratu == o.ratu && ratv == o.ratv && same(uk, o.uk) && same(vk, o.vk) && same(pts, o.pts);
    }
    // Equal values, a NaN matching a NaN.
    static bool same(const std::vector<double> &a, const std::vector<double> &b)
    {
        // The sizes have to agree first, as the loop indexes b by the length of a.
        if (a.size() != b.size())
            return false;
        // One mismatch case stores a NaN in a control point. Under plain == that surface would
        // differ from its own snapshot, and an untouched input would be reported as changed.
        for (size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                return false;
        return true;
    }
};

Snapshot snap(const ks_surface *s)
{
    // The values are matched to the fields by position. The first seven are plain ints, so two of
    // them swapped would still compile.
    return {s->dim, s->mu, s->mv, s->nu, s->nv, s->ratu, s->ratv, srftest::u_knots(s),
            srftest::v_knots(s), srftest::points(s)};
}

void domain(const ks_surface *s, double &u0, double &u1, double &v0, double &v1)
{
    // The domain runs from node0 to noden; knots outside these two nodes do not count. The values
    // are copied out, so they stay usable after the surface is changed or deleted.
    u0 = *s->node0->u;
    u1 = *s->noden->u;
    v0 = *s->node0->v;
    v1 = *s->noden->v;
}

// The largest distance between the two surfaces on an n x n lattice inside
// the domain of `truth`.
double max_deviation(const ks_surface *truth, const ks_surface *s, int n = 15)
{
    double u0, u1, v0, v1;
    domain(truth, u0, u1, v0, v1);
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // The offsets 0.43 and 0.57 keep the samples off the domain's edges: with n = 15, u
            // runs from about 0.029 to 0.962 of its range. Both surfaces are read at the same u
            // and v, so a shifted parametrisation counts as a deviation too.
            const double u = u0 + (u1 - u0) * (i + 0.43) / n, v = v0 + (v1 - v0) * (j + 0.57) / n;
            worst = std::fmax(worst, srftest::dist(srftest::eval(truth, u, v), srftest::eval(s, u, v)));
        }
    return worst;
}

// Splits a copy of s at fraction f of its u (dir 1) or v (dir 2) domain:
// left keeps the part before, right the part after.
void split(const ks_surface *s, int dir, double f, SurfacePtr &left, SurfacePtr &right)
{
    double u0, u1, v0, v1;
    domain(s, u0, u1, v0, v1);
    // The division works on a copy, since it takes the surface by address and leaves the first
    // part there. The caller still needs s to compare with.
    ks_surface *l = ks_srf_copy(const_cast<ks_surface *>(s), nullptr);
    ks_surface *r = nullptr;
    const double t = dir == 1 ? u0 + f * (u1 - u0) : v0 + f * (v1 - v0);
    // A failed ASSERT returns from this helper alone, leaving left and right unset, so a caller
    // that goes on to use them has to look at HasFatalFailure.
    ASSERT_EQ(ks_srf_div(t, dir, &l, &r), 0);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    left.reset(l);
    right.reset(r);
}

// Joins b onto the end of a in u for dir 1 and in v otherwise. A successful join deletes b's
// record and sets the pointer to null; a refused one leaves the pointer as it was. Callers
// expecting success therefore release their SurfacePtr first.
void join(int dir, ks_surface *a, ks_surface **b)
{
    if (dir == 1)
        ks_srf_mrg_u(a, b);
    else
        ks_srf_mrg_v(a, b);
}

// The degrees run from 1 to 3 and the storages are plain, Euclidean rational and homogeneous. The
// last two shapes are rational in one direction and plain in the other.
const RandomShape kShapes[] = {
    {3, 3, 4, 3, 0, 0, false, true}, {2, 3, 5, 2, 0, 0, true, true},
    {3, 2, 3, 4, 1, 1, false, true}, {2, 2, 4, 4, -1, -1, true, true},
    {1, 3, 3, 2, 0, 0, false, false}, {3, 1, 2, 3, 1, 0, false, false},
    {2, 2, 3, 3, 0, 1, true, false},
};

// Splitting a surface and joining the pieces gives the same surface, in
// both directions, plain and rational, clamped and not.
TEST(SurfaceJoin, SplitThenJoinIsTheSameSurface)
{
    // The seed moves on with each case, so the 7 x 2 x 3 = 42 cases use seeds 11 to 52 and no two
    // share one.
    int seed = 11;
    for (const RandomShape &shape : kShapes)
        for (int dir = 1; dir <= 2; ++dir)
            for (double f : {0.31, 0.5, 0.77}) {
                SCOPED_TRACE("shape mu " + std::to_string(shape.mu) + " mv " + std::to_string(shape.mv) +
                             " rat " + std::to_string(shape.ratu) + std::to_string(shape.ratv) +
                             " dir " + std::to_string(dir) + " f " + std::to_string(f));
                SurfacePtr s = srftest::random_surface(shape, static_cast<unsigned>(seed++));
                SurfacePtr left, right;
                split(s.get(), dir, f, left, right);
                if (HasFatalFailure())
                    return;
                // The span counts have to be read before the join, which makes left grow and
                // consumes right.
                const int spans_l = dir == 1 ? left->nu : left->nv;
                const int spans_r = dir == 1 ? right->nu : right->nv;
                const int m = dir == 1 ? s->mu : s->mv;
                // The halves must meet in the direction of the split and must not meet in the
                // other one, so both edge tests are asked each time.
                ASSERT_EQ(ks_srf_srf_chku(left.get(), right.get()), dir == 1 ? 1 : 0);
                ASSERT_EQ(ks_srf_srf_chkv(left.get(), right.get()), dir == 2 ? 1 : 0);
                // Ownership has to leave the SurfacePtr here. The join deletes the second surface,
                // and a pointer still held would delete it again.
                ks_surface *r = right.release();
                join(dir, left.get(), &r);
                ASSERT_EQ(r, nullptr) << "the second surface is consumed";
                EXPECT_EQ(srftest::grid_fault(left.get()), "");
                // The joint knot is kept m times, which puts m - 1 empty spans between the two
                // halves. With degree 3 and halves of 2 and 3 spans the count is 2 + 3 + 2 = 7.
                EXPECT_EQ(dir == 1 ? left->nu : left->nv, spans_l + spans_r + m - 1);
                double a0, a1, b0, b1, c0, c1, d0, d1;
                domain(s.get(), a0, a1, b0, b1);
                domain(left.get(), c0, c1, d0, d1);
                EXPECT_NEAR(c0, a0, 1e-12);
                EXPECT_NEAR(c1, a1, 1e-12);
                EXPECT_NEAR(d0, b0, 1e-12);
                EXPECT_NEAR(d1, b1, 1e-12);
                EXPECT_LT(max_deviation(s.get(), left.get(), 17), 1e-12);
            }
}

// A second surface whose domain starts elsewhere is moved onto the first
// one's end; one within the knot tolerance only has its start snapped.
TEST(SurfaceJoin, SecondDomainIsShiftedOrSnapped)
{
    // The first two shifts are far beyond the knot tolerance, so the whole second surface is moved
    // back and must match to 1e-12. The third stays below it: the remaining knots keep their small
    // offset, and the shape is allowed 1e-8.
    for (double shift : {2.5, -0.75, 0.4 * KS_tol_knot}) {
        for (int dir = 1; dir <= 2; ++dir) {
            SurfacePtr s = srftest::random_surface({3, 2, 3, 3, 1, 1, false, true}, 77u + dir);
            SurfacePtr left, right;
            split(s.get(), dir, 0.45, left, right);
            double u0, u1, v0, v1;
            domain(right.get(), u0, u1, v0, v1);
            const double start = dir == 1 ? u0 : v0;
            // Moving the start of the domain leaves the control points alone, so the edges still
            // meet in space and the parameters are the one thing the join has to repair.
            ASSERT_EQ(dir == 1 ? ks_srf_re_par_u(start + shift, right.get())
                               : ks_srf_re_par_v(start + shift, right.get()),
                      1);
            ks_surface *r = right.release();
            join(dir, left.get(), &r);
            ASSERT_EQ(r, nullptr);
            EXPECT_EQ(srftest::grid_fault(left.get()), "");
            // A shift below the knot tolerance only snaps the joint value; the
            // rest of the second surface keeps its shift.
            EXPECT_LT(max_deviation(s.get(), left.get()), shift < 1.0 && shift > 0.0 ? 1e-8 : 1e-12)
                << shift;
            // Knots of the joined direction never decrease.
            const std::vector<double> k = dir == 1 ? srftest::u_knots(left.get())
                                                   : srftest::v_knots(left.get());
            // A joint value snapped the wrong way would show up as a knot smaller than the one
            // before it.
            for (size_t i = 1; i < k.size(); ++i)
                EXPECT_LE(k[i - 1], k[i]);
        }
    }
}

// Two clamped bicubic surfaces of 2 and 3 u spans: 7 u spans, a triple
// knot at the joint, the second surface's first control column gone.
TEST(SurfaceJoin, BicubicTwoPlusThreeSpans)
{
    std::vector<double> pa, pb;
    // A knot list holds spans + 2 x degree - 1 values, so a clamped end repeats its knot degree
    // times. One v span of degree 3 gives these 6 values and 4 rows of points.
    const std::vector<double> vk = {0, 0, 0, 1, 1, 1};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 5; ++i)
            pa.insert(pa.end(), {double(i), double(j), std::sin(i + j)});
        // Column 0 of b repeats column 4 of a exactly, (4, j, sin(4 + j)), so the edges meet
        // without rounding. The other columns are unrelated to a, and the surfaces share no more
        // than the edge.
        for (int i = 0; i < 6; ++i)
            pb.insert(pb.end(), {4.0 + i, double(j), i == 0 ? std::sin(4 + j) : std::cos(i * j)});
    }
    SurfacePtr a = srftest::surface(3, 3, 3, {0, 0, 0, 1, 2, 2, 2}, vk, pa);
    SurfacePtr b = srftest::surface(3, 3, 3, {2, 2, 2, 3, 4, 5, 5, 5}, vk, pb);
    // The originals are copied now because the join changes a and consumes b.
    SurfacePtr a0(ks_srf_copy(a.get(), nullptr)), b0(ks_srf_copy(b.get(), nullptr));
    ks_surface *bp = b.release();
    ks_srf_mrg_u(a.get(), &bp);
    ASSERT_EQ(bp, nullptr);
    // The spans are two from a, two empty ones inside the triple knot at 2, and three from b.
    EXPECT_EQ(a->nu, 7);
    EXPECT_EQ(srftest::grid_fault(a.get()), "");
    // Both lists carry the joint value 2 three times and one set is dropped: 7 + 8 - 3 = 12 knots.
    EXPECT_EQ(srftest::u_knots(a.get()),
              (std::vector<double>{0, 0, 0, 1, 2, 2, 2, 3, 4, 5, 5, 5}));
    // Control columns: a's five, then b's from its second on.
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 5; ++i)
            for (int e = 0; e < 3; ++e)
                EXPECT_EQ(srftest::control_point(a.get(), i, j)[e], srftest::control_point(a0.get(), i, j)[e]);
        // Column i of b lands on column 4 + i. The result has 5 + 5 = 10 columns, which is 7 spans
        // plus degree 3.
        for (int i = 1; i < 6; ++i)
            for (int e = 0; e < 3; ++e)
                EXPECT_EQ(srftest::control_point(a.get(), 4 + i, j)[e],
                          srftest::control_point(b0.get(), i, j)[e]);
    }
    // Each original is sampled over its own domain, u from 0 to 2 for a and from 2 to 5 for b, so
    // together they cover the joined surface.
    EXPECT_LT(max_deviation(a0.get(), a.get()), 1e-12);
    EXPECT_LT(max_deviation(b0.get(), a.get()), 1e-12);
    // The joint's shared knot value is one double.
    srftest::Rows g = srftest::rows(a.get());
    // The pointers are compared, not the values. Row positions 4 to 6 are the three columns of the
    // joint, and position 7 begins the knot 3.
    EXPECT_EQ(g[0][4]->u, g[0][6]->u);
    EXPECT_NE(g[0][6]->u, g[0][7]->u);
}

TEST(SurfaceJoin, EdgeTestOfASurfaceWithItself)
{
    SurfacePtr cyl = srftest::cylinder(); // first and last columns coincide
    // The test compares the last column of the first surface with the first column of the second,
    // so a surface closed in u meets itself there.
    EXPECT_EQ(ks_srf_srf_chku(cyl.get(), cyl.get()), 1);
    EXPECT_EQ(ks_srf_srf_chkv(cyl.get(), cyl.get()), 0);
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 5u);
    EXPECT_EQ(ks_srf_srf_chku(s.get(), s.get()), 0);
    EXPECT_EQ(ks_srf_srf_chkv(s.get(), s.get()), 0);
    EXPECT_EQ(ks_srf_srf_chku(nullptr, s.get()), 0);
    EXPECT_EQ(ks_srf_srf_chkv(s.get(), nullptr), 0);
}

// A copy of s with one more coordinate (0) per control point.
SurfacePtr with_extra_coordinate(const ks_surface *s)
{
    // KS_SRF_DIMH counts the weight of a rational surface as well, so it is the step from one
    // point to the next, while dim is the number of coordinates.
    const int dimh = KS_SRF_DIMH(s);
    std::vector<double> in = srftest::points(s), out;
    for (size_t k = 0; k < in.size(); k += static_cast<size_t>(dimh)) {
        // The weight has to remain the last value of a point, so the new coordinate goes in front
        // of it: (x, y, z, w) becomes (x, y, z, 0, w).
        out.insert(out.end(), in.begin() + static_cast<long>(k), in.begin() + static_cast<long>(k) + s->dim);
        out.push_back(0.0);
        if (dimh > s->dim)
            out.push_back(in[k + static_cast<size_t>(s->dim)]);
    }
    return srftest::surface(s->dim + 1, s->mu, s->mv, srftest::u_knots(s), srftest::v_knots(s), out,
                            s->ratu, s->ratv);
}

// The same net with the last knot of the grid (a knot-only line) moved out:
// the end is no longer clamped.
SurfacePtr unclamped_end(const ks_surface *s, int dir)
{
    // A degree 3 end 2, 2, 2 becomes 2, 2, 2.5. The domain still ends at 2 and the points are the
    // same, so the missing clamp is the sole difference.
    std::vector<double> uk = srftest::u_knots(s), vk = srftest::v_knots(s);
    (dir == 1 ? uk : vk).back() += 0.5;
    return srftest::surface(s->dim, s->mu, s->mv, uk, vk, srftest::points(s), s->ratu, s->ratv);
}

// The same net with the first interior knot moved onto the start: the
// first span is empty and shares the start value.
SurfacePtr empty_first_span(const ks_surface *s, int dir)
{
    std::vector<double> uk = srftest::u_knots(s), vk = srftest::v_knots(s);
    std::vector<double> &k = dir == 1 ? uk : vk;
    const int m = dir == 1 ? s->mu : s->mv;
    // The list counts from 0, so for a clamped start entry m - 1 is the domain start and entry m
    // the first interior knot. With degree 3, 0, 0, 0, 1 becomes 0, 0, 0, 0.
    k[static_cast<size_t>(m)] = k[static_cast<size_t>(m) - 1];
    return srftest::surface(s->dim, s->mu, s->mv, uk, vk, srftest::points(s), s->ratu, s->ratv);
}

// One way to spoil a pair that would otherwise join. The text serves as the trace label and is
// also compared when the expected edge test answer is chosen, so rewording an entry means changing
// that comparison too.
struct Mismatch {
    const char *what;
    // Builds the pair (a, b) from the two halves of a split (left, right).
    std::function<void(int dir, SurfacePtr &a, SurfacePtr &b)> make;
};

// Mismatched inputs to the joins are refused: both surfaces stay as they
// were and the second one is not consumed.
TEST(SurfaceJoin, MismatchedInputsAreRefused)
{
    // Raises the degree of b in the join direction or across it. The equality covers both values
    // of dir: u is raised for dir 1 along and dir 2 across, v for the other two.
    auto cross_raise = [](int dir, SurfacePtr &b, bool along) {
        const bool u = (dir == 1) == along;
        b.reset(u ? ks_srf_deg_up_u(b.get()) : ks_srf_deg_up_v(b.get()));
        ASSERT_NE(b.get(), nullptr);
    };
    const std::vector<Mismatch> table = {
        {"degree along the join", [&](int dir, SurfacePtr &, SurfacePtr &b) { cross_raise(dir, b, true); }},
        {"degree across the join", [&](int dir, SurfacePtr &, SurfacePtr &b) { cross_raise(dir, b, false); }},
        {"span count across the join",
         [](int dir, SurfacePtr &, SurfacePtr &b) {
             double u0, u1, v0, v1;
             domain(b.get(), u0, u1, v0, v1);
             // The knot goes into the direction that is not joined, so the edges keep their shape
             // but differ in span count.
             if (dir == 1)
                 ASSERT_GT(ks_srf_add_vknot(v0 + 0.3137 * (v1 - v0), 1, b.get(), KS_tol_knot), 0);
             else
                 ASSERT_GT(ks_srf_add_uknot(u0 + 0.3137 * (u1 - u0), 1, b.get(), KS_tol_knot), 0);
         }},
        {"rational flags", [](int, SurfacePtr &, SurfacePtr &b) { ks_srf_to_rat(b.get()); }},
        {"rational storage",
         [](int, SurfacePtr &a, SurfacePtr &b) {
             // Both become rational first, then b alone is switched to homogeneous storage. The
             // pair now differs in how the weights are stored and not in being rational.
             ks_srf_to_rat(a.get());
             ks_srf_to_rat(b.get());
             ks_srf_to_hom(b.get());
         }},
        {"weights", [](int dir, SurfacePtr &a, SurfacePtr &b) {
             ks_srf_to_rat(a.get());
             ks_srf_to_rat(b.get());
             const int dimh = KS_SRF_DIMH(b.get());
             // Point (0, 0) lies on the joined edge in both directions, so dir is not needed. The
             // weight is stored last, and changing it leaves the Euclidean coordinates in place,
             // so the edge test still sees the points meet.
             double *P = srftest::control_point(b.get(), 0, 0);
             (void)dir;
             P[dimh - 1] = 1.5;
         }},
        {"dimension", [](int, SurfacePtr &a, SurfacePtr &b) {
             (void)a;
             b = with_extra_coordinate(b.get());
         }},
        {"edges that do not meet", [](int dir, SurfacePtr &, SurfacePtr &b) {
             // Corner (0, 0) belongs to the joined edge whichever direction is used, so one
             // displaced point spoils both cases.
             double *P = srftest::control_point(b.get(), 0, 0);
             P[dir == 1 ? 1 : 0] += 1e-3;
         }},
        {"a point that is not finite", [](int dir, SurfacePtr &, SurfacePtr &b) {
             (dir == 1 ? srftest::control_point(b.get(), 0, 1) : srftest::control_point(b.get(), 1, 0))[2] = NAN;
         }},
        {"cross knots", [](int dir, SurfacePtr &, SurfacePtr &b) {
             // Shifting the other direction's domain by 0.01 leaves degrees, counts and points
             // equal, so the knots across the join are what has to give the pair away.
             double u0, u1, v0, v1;
             domain(b.get(), u0, u1, v0, v1);
             if (dir == 1)
                 ks_srf_re_par_v(v0 + 0.01, b.get());
             else
                 ks_srf_re_par_u(u0 + 0.01, b.get());
         }},
        {"first not clamped at its end", [](int dir, SurfacePtr &a, SurfacePtr &) { a = unclamped_end(a.get(), dir); }},
        {"second with an empty first span",
         [](int dir, SurfacePtr &, SurfacePtr &b) { b = empty_first_span(b.get(), dir); }},
    };
    for (int dir = 1; dir <= 2; ++dir)
        for (const Mismatch &m : table) {
            SCOPED_TRACE(std::string(m.what) + (dir == 1 ? " in u" : " in v"));
            SurfacePtr s = srftest::random_surface({2, 3, 4, 4, 0, 0, false, true}, 200u + dir);
            SurfacePtr a, b;
            split(s.get(), dir, 0.5, a, b);
            m.make(dir, a, b);
            // The builders use ASSERT too, and a failure inside them returns from the builder and
            // not from this test.
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(a && b);
            // The snapshots are taken after the pair was spoiled, because that is the state a
            // refusal has to preserve.
            const Snapshot sa = snap(a.get()), sb = snap(b.get());
            // Weights and knots along the join are the join's own checks;
            // the edge test looks at structure, cross knots and points.
            const std::string what = m.what;
            const int edge_meets = what == "weights" || what == "first not clamped at its end" ||
                                   what == "second with an empty first span";
            EXPECT_EQ(dir == 1 ? ks_srf_srf_chku(a.get(), b.get()) : ks_srf_srf_chkv(a.get(), b.get()),
                      edge_meets)
                << "edge test";
            // Unlike in the successful joins, b keeps ownership: the refused surface is still
            // deleted by its SurfacePtr.
            ks_surface *bp = b.get();
            join(dir, a.get(), &bp);
            ASSERT_EQ(bp, b.get()) << "refused joins consume nothing";
            EXPECT_TRUE(snap(a.get()) == sa);
            EXPECT_TRUE(snap(b.get()) == sb);
            EXPECT_EQ(srftest::grid_fault(a.get()), "");
        }
}

TEST(SurfaceJoin, NullAndSelfAreRefused)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 9u);
    const Snapshot before = snap(s.get());
    // The pointer aliases the surface itself. Consuming it would delete the very surface being
    // joined onto.
    ks_surface *p = s.get();
    ks_srf_mrg_u(s.get(), &p);
    ks_srf_mrg_v(s.get(), &p);
    EXPECT_EQ(p, s.get());
    ks_srf_mrg_u(s.get(), nullptr);
    // A null address and the address of a null pointer are different inputs, and both have to be
    // survived.
    ks_surface *none = nullptr;
    ks_srf_mrg_v(s.get(), &none);
    ks_srf_mrg_u(nullptr, &p);
    EXPECT_EQ(p, s.get());
    EXPECT_TRUE(snap(s.get()) == before);
}

// The join allocates nothing: under hooks that refuse every allocation it
// still succeeds, and gives back everything the consumed surface held.
TEST(SurfaceJoin, JoinNeedsNoMemory)
{
    for (int dir = 1; dir <= 2; ++dir) {
        // The counter is created before the surfaces and outlives them. The inner block deletes
        // them first, so the live count afterwards shows what was really given back.
        KsCountingMemory mem;
        {
            SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 1, 1, true, true}, 31u);
            SurfacePtr a, b;
            split(s.get(), dir, 0.6, a, b);
            // Refusing starts after the split, which does need memory, and ends before anything
            // else runs, so the join is the one call made under it.
            mem.refuse_allocations(true);
            ks_surface *bp = b.release();
            join(dir, a.get(), &bp);
            mem.refuse_allocations(false);
            EXPECT_EQ(bp, nullptr);
            EXPECT_LT(max_deviation(s.get(), a.get()), 1e-12);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

// Grids in host blocks: the blocks of the consumed surface pass to the
// joined one and go back whole, once, when it is deleted.
TEST(SurfaceJoin, HostBlocksStayWholeAndBalanced)
{
    KsCountingMemory mem;
    // The hook supplies a net's storage as two blocks, np points of dimh doubles and nn nodes.
    // Both come from ks_al_mem, so the counting hooks see them.
    ks_bld_srf_pre_allocate = [](int np, int nn, int dimh, double **pb, ks_snode **nb) {
        *pb = static_cast<double *>(ks_al_mem(sizeof(double) * np * dimh));
        *nb = static_cast<ks_snode *>(ks_al_mem(sizeof(ks_snode) * nn));
    };
    for (int dir = 1; dir <= 2; ++dir) {
        SurfacePtr s = srftest::random_surface({2, 3, 3, 3, 1, 1, true, true}, 23u);
        SurfacePtr a, b;
        split(s.get(), dir, 0.4, a, b);
        ks_surface *bp = b.release();
        join(dir, a.get(), &bp);
        ASSERT_EQ(bp, nullptr);
        EXPECT_LT(max_deviation(s.get(), a.get()), 1e-12);
        EXPECT_EQ(srftest::grid_fault(a.get()), "");
    }
    // The hook is a global and would stay in force for the tests that follow, so it is cleared
    // once the surfaces are gone.
    ks_bld_srf_pre_allocate = nullptr;
    EXPECT_EQ(mem.live(), 0u);
    // A block given back in pieces, or with another size than it was taken with, would be counted
    // here even if the live total came to zero.
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// ------------------------------------------------------------ ks_srf_merge

TEST(SurfaceMerge, DifferenceWithItselfIsZero)
{
    SurfacePtr a = srftest::random_surface({3, 2, 3, 2, 0, 0, true, true}, 41u);
    SurfacePtr r(ks_srf_merge(a.get(), a.get(), 0));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(srftest::u_knots(r.get()), srftest::u_knots(a.get()));
    EXPECT_EQ(srftest::v_knots(r.get()), srftest::v_knots(a.get()));
    // Subtracting a finite number from itself is exact, so no tolerance is needed.
    for (double x : srftest::points(r.get()))
        EXPECT_EQ(x, 0.0);
    EXPECT_EQ(srftest::grid_fault(r.get()), "");
}

TEST(SurfaceMerge, SumAndDifferenceOfPlainSurfaces)
{
    SurfacePtr a = srftest::random_surface({3, 2, 3, 2, 0, 0, true, true}, 43u);
    SurfacePtr b = srftest::random_surface({3, 2, 3, 2, 0, 0, true, true}, 43u);
    // Same knots (same seed), other points.
    std::vector<double> pb = srftest::points(b.get());
    for (size_t k = 0; k < pb.size(); ++k)
        pb[k] = std::cos(3.0 * k);
    // New points over a's knots, with dimension 3 and degrees 3 and 2. The bases are then
    // identical, and adding control points adds the surfaces at each parameter pair, which the
    // lattice below relies on.
    b = srftest::surface(3, 3, 2, srftest::u_knots(a.get()), srftest::v_knots(a.get()), pb);
    for (int add : {1, 0}) {
        SurfacePtr r(ks_srf_merge(a.get(), b.get(), add));
        ASSERT_NE(r, nullptr);
        double u0, u1, v0, v1;
        domain(a.get(), u0, u1, v0, v1);
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 9; ++j) {
                const double u = u0 + (u1 - u0) * (i + 0.5) / 9, v = v0 + (v1 - v0) * (j + 0.5) / 9;
                std::vector<double> pa = srftest::eval(a.get(), u, v), qb = srftest::eval(b.get(), u, v),
                                    pr = srftest::eval(r.get(), u, v);
                for (int e = 0; e < 3; ++e)
                    EXPECT_NEAR(pr[e], add ? pa[e] + qb[e] : pa[e] - qb[e], 1e-12);
            }
    }
}

TEST(SurfaceMerge, RationalWeights)
{
    SurfacePtr a = srftest::random_surface({2, 2, 2, 2, 1, 1, false, true}, 51u);
    SurfacePtr p = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 52u);
    SurfacePtr b = srftest::random_surface({2, 2, 2, 2, 1, 1, false, true}, 53u);
    // Rational plus polynomial: the rational operand's knots and weights,
    // whichever comes first.
    for (int order = 0; order < 2; ++order) {
        // Both operand orders are tried, so a result that simply took the first operand's weights
        // would fail when the plain surface comes first.
        ks_surface *x = order ? p.get() : a.get(), *y = order ? a.get() : p.get();
        SurfacePtr r(ks_srf_merge(x, y, 1));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->ratu, 1);
        EXPECT_EQ(r->ratv, 1);
        EXPECT_EQ(srftest::u_knots(r.get()), srftest::u_knots(a.get()));
        const std::vector<double> pa = srftest::points(a.get()), pp = srftest::points(p.get()),
                                  pr = srftest::points(r.get());
        // Two indices are needed because the strides differ: 4 doubles per rational point and 3
        // per plain one. Coordinates add as stored, and the weight is carried over unchanged.
        for (size_t k = 0, q = 0; k < pr.size(); k += 4, q += 3) {
            for (int e = 0; e < 3; ++e)
                EXPECT_EQ(pr[k + e], pa[k + e] + pp[q + e]);
            EXPECT_EQ(pr[k + 3], pa[k + 3]);
        }
    }
    SurfacePtr r(ks_srf_merge(a.get(), b.get(), 0));
    ASSERT_NE(r, nullptr);
    const std::vector<double> pa = srftest::points(a.get()), pb = srftest::points(b.get()),
                              pr = srftest::points(r.get());
    // With two rational operands the stored coordinates are subtracted and the weights multiplied,
    // point by point.
    for (size_t k = 0; k < pr.size(); k += 4) {
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(pr[k + e], pa[k + e] - pb[k + e]);
        EXPECT_EQ(pr[k + 3], pa[k + 3] * pb[k + 3]);
    }
    // Homogeneous storage stays homogeneous.
    SurfacePtr h = srftest::random_surface({2, 2, 2, 2, -1, -1, false, true}, 54u);
    SurfacePtr rh(ks_srf_merge(h.get(), p.get(), 1));
    ASSERT_NE(rh, nullptr);
    EXPECT_EQ(rh->ratu, -1);
    EXPECT_EQ(rh->ratv, -1);
}

TEST(SurfaceMerge, MismatchedNetsAreRefused)
{
    const RandomShape base{2, 3, 3, 2, 0, 0, false, true};
    SurfacePtr a = srftest::random_surface(base, 61u);
    const Snapshot before = snap(a.get());
    struct Case {
        const char *what;
        SurfacePtr other;
    };
    std::vector<Case> cases;
    // Each net in the list differs from the base in one number, so every check on degree, span
    // count and dimension has to work without help from another.
    cases.push_back({"u degree", srftest::random_surface({3, 3, 3, 2, 0, 0, false, true}, 62u)});
    cases.push_back({"v degree", srftest::random_surface({2, 2, 3, 2, 0, 0, false, true}, 63u)});
    cases.push_back({"u spans", srftest::random_surface({2, 3, 4, 2, 0, 0, false, true}, 64u)});
    cases.push_back({"v spans", srftest::random_surface({2, 3, 3, 3, 0, 0, false, true}, 65u)});
    cases.push_back({"dimension", srftest::random_surface(base, 66u, 2)});
    for (Case &c : cases) {
        // Both operand orders and both modes are used, so a check that looks at one side alone
        // would be noticed.
        EXPECT_EQ(ks_srf_merge(a.get(), c.other.get(), 1), nullptr) << c.what;
        EXPECT_EQ(ks_srf_merge(c.other.get(), a.get(), 0), nullptr) << c.what;
    }
    // Both are rational with equal degrees and span counts, which leaves the storage as the reason
    // for refusal.
    SurfacePtr r1 = srftest::random_surface({2, 3, 3, 2, 1, 1, false, true}, 67u);
    SurfacePtr r2 = srftest::random_surface({2, 3, 3, 2, -1, -1, false, true}, 68u);
    EXPECT_EQ(ks_srf_merge(r1.get(), r2.get(), 1), nullptr) << "storage 1 and -1";
    EXPECT_EQ(ks_srf_merge(a.get(), nullptr, 1), nullptr);
    EXPECT_EQ(ks_srf_merge(nullptr, a.get(), 1), nullptr);
    EXPECT_TRUE(snap(a.get()) == before);
}

TEST(SurfaceMerge, RefusedAllocations)
{
    SurfacePtr a = srftest::random_surface({2, 2, 3, 2, 1, 1, true, true}, 71u);
    SurfacePtr b = srftest::random_surface({2, 2, 3, 2, 0, 0, true, true}, 72u);
    const Snapshot sa = snap(a.get()), sb = snap(b.get());
    // Refuses allocation number k in turn until a run meets no refusal. That run needed at most k
    // allocations, so each point of failure has been visited and the loop can end.
    for (long k = 0;; ++k) {
        // A fresh counter per round, created after a and b, makes the live count cover the merge
        // alone.
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *r = ks_srf_merge(b.get(), a.get(), 1);
        if (mem.refusals() == 0) {
            ASSERT_NE(r, nullptr);
            ks_db_srf(&r);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        if (r)
            ks_db_srf(&r);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    EXPECT_TRUE(snap(a.get()) == sa);
    EXPECT_TRUE(snap(b.get()) == sb);
}

// ----------------------------------------------------------- ks_srf_compat

TEST(SurfaceCompat, PairSharesDegreesKnotsAndDomainsAndKeepsShapes)
{
    SurfacePtr a = srftest::random_surface({2, 3, 3, 2, 0, 0, true, false}, 81u);
    SurfacePtr b = srftest::random_surface({3, 2, 2, 3, 1, 1, false, true}, 82u);
    // The copies are the reference for the shapes, since the call rewrites both surfaces in place.
    SurfacePtr a0(ks_srf_copy(a.get(), nullptr)), b0(ks_srf_copy(b.get(), nullptr));
    ks_surface *pa = a.get(), *pb = b.get();
    int err = -5;
    ASSERT_EQ(ks_srf_compat(&pa, &pb, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pa, a.get()) << "records keep their identity";
    EXPECT_EQ(pb, b.get());
    EXPECT_EQ(a->mu, b->mu);
    EXPECT_EQ(a->mv, b->mv);
    // Each side takes the higher degree: a brings 2 and 3, b brings 3 and 2, so both have to be
    // raised in one direction.
    EXPECT_EQ(a->mu, 3);
    EXPECT_EQ(a->mv, 3);
    // The plain surface has to become rational, because the other one cannot give up its weights.
    EXPECT_TRUE((a->ratu || a->ratv) && (b->ratu || b->ratv));
    for (int uv = 0; uv < 2; ++uv) {
        const std::vector<double> ka = uv ? srftest::v_knots(a.get()) : srftest::u_knots(a.get());
        const std::vector<double> kb = uv ? srftest::v_knots(b.get()) : srftest::u_knots(b.get());
        ASSERT_EQ(ka.size(), kb.size());
        for (size_t i = 0; i < ka.size(); ++i)
            EXPECT_NEAR(ka[i], kb[i], 1e-12);
    }
    EXPECT_EQ(srftest::grid_fault(a.get()), "");
    EXPECT_EQ(srftest::grid_fault(b.get()), "");
    // Both keep their shapes up to a linear change of parameters; b's
    // domain is a's.
    double u0, u1, v0, v1, p0, p1, q0, q1;
    domain(a.get(), u0, u1, v0, v1);
    domain(b.get(), p0, p1, q0, q1);
    EXPECT_NEAR(p0, u0, 1e-12);
    EXPECT_NEAR(p1, u1, 1e-12);
    EXPECT_NEAR(q0, v0, 1e-12);
    EXPECT_NEAR(q1, v1, 1e-12);
    for (const auto &pair : {std::make_pair(a0.get(), a.get()), std::make_pair(b0.get(), b.get())}) {
        double a_u0, a_u1, a_v0, a_v1, b_u0, b_u1, b_v0, b_v1;
        domain(pair.first, b_u0, b_u1, b_v0, b_v1);
        domain(pair.second, a_u0, a_u1, a_v0, a_v1);
        const int n = 9;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                // The domains may have changed, so the surfaces are compared at equal fractions of
                // their own ranges. With n = 9 the fractions run from 1/18 to 17/18.
                const double s = (i + 0.5) / n, t = (j + 0.5) / n;
                const std::vector<double> want =
                    srftest::eval(pair.first, b_u0 + s * (b_u1 - b_u0), b_v0 + t * (b_v1 - b_v0));
                const std::vector<double> got =
                    srftest::eval(pair.second, a_u0 + s * (a_u1 - a_u0), a_v0 + t * (a_v1 - a_v0));
                EXPECT_LT(srftest::dist(want, got), 1e-12);
            }
    }
}

TEST(SurfaceCompat, NullSameAndFailures)
{
    SurfacePtr a = srftest::random_surface({2, 2, 3, 2, 0, 0, false, true}, 91u);
    ks_surface *pa = a.get(), *none = nullptr;
    int err = 7;
    // A missing partner leaves nothing to match and counts as success, with the error cleared from
    // its preset 7.
    EXPECT_EQ(ks_srf_compat(&pa, &none, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_srf_compat(nullptr, &pa, &err), 0);
    const Snapshot before = snap(a.get());
    ks_surface *pb = a.get();
    // The same record on both sides is an error, in contrast to a null one, and must be refused
    // before anything is changed.
    EXPECT_EQ(ks_srf_compat(&pa, &pb, &err), -1);
    EXPECT_EQ(err, 1);
    EXPECT_TRUE(snap(a.get()) == before);
}

TEST(SurfaceCompat, RefusedAllocationsLeaveBothAsTheyWere)
{
    SurfacePtr a = srftest::random_surface({2, 3, 3, 2, 0, 0, true, true}, 95u);
    SurfacePtr b = srftest::random_surface({3, 2, 2, 3, 1, 1, false, true}, 96u);
    const Snapshot sa = snap(a.get()), sb = snap(b.get());
    for (long k = 0;; ++k) {
        int err = 0, answer;
        ks_surface *pa = a.get(), *pb = b.get();
        {
            KsCountingMemory mem;
            const size_t live = mem.live();
            mem.fail_once(k);
            answer = ks_srf_compat(&pa, &pb, &err);
            // The successful run ends the loop before the snapshots are compared, because by then
            // both surfaces have rightly changed.
            if (mem.refusals() == 0) {
                EXPECT_EQ(answer, 0);
                break;
            }
            EXPECT_EQ(answer, -1) << k;
            EXPECT_NE(err, 0) << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
        // The next round starts from these same surfaces, so a change left behind by a failed one
        // would spoil the rest; hence ASSERT.
        ASSERT_TRUE(snap(a.get()) == sa) << k;
        ASSERT_TRUE(snap(b.get()) == sb) << k;
    }
}

// ------------------------------------------------------------ side test

SurfacePtr translated(const ks_surface *s, double dx)
{
    std::vector<double> p = srftest::points(s);
    const int dimh = KS_SRF_DIMH(s);
    // Adding dx to the first coordinate moves a point by dx only in Euclidean storage. Homogeneous
    // points would need dx times the weight.
    for (size_t k = 0; k < p.size(); k += static_cast<size_t>(dimh))
        p[k] += dx; // Euclidean storage
    SurfacePtr t = srftest::surface(s->dim, s->mu, s->mv, srftest::u_knots(s), srftest::v_knots(s), p,
                                    s->ratu, s->ratv);
    return t;
}

TEST(SurfaceSide, SpheresAndIdenticalSurfaces)
{
    SurfacePtr A = anasrf::sphere();
    SurfacePtr B = translated(A.get(), 2.0); // touches A at (1, 0, 0)
    // The parameters name the contact point on each sphere. It lies at u = 0 on A and halfway
    // through u on B, which is A moved by 2 in x; the assertion below confirms B's.
    double uvA[2] = {0.0, 0.5}, uvB[2] = {0.5, 0.5};
    ASSERT_LT(srftest::dist(srftest::eval(B.get(), 0.5, 0.5), {1.0, 0.0, 0.0}), 1e-12);
    const double T[3] = {0.0, 0.0, 1.0};
    // None of the expected answers is 9, so an output that was not written cannot pass.
    int side = 9, side2 = 9, err = 9;
    // Identical surfaces, same sense: equal curvatures.
    ks_side_srfA_srfB_tan(T, 1, 0, uvA, A.get(), 0, uvA, A.get(), &side, &side2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(side, 3);
    EXPECT_EQ(side2, 3);
    // Equal spheres touching from outside, opposite senses: curvatures add.
    ks_side_srfA_srfB_tan(T, -1, 0, uvA, A.get(), 0, uvB, B.get(), &side, &side2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::abs(side), 2);
    EXPECT_EQ(side2, side) << "a sphere bends alike on both sides of its knot lines";
    // ... and in the same sense they cancel.
    ks_side_srfA_srfB_tan(T, 1, 0, uvA, A.get(), 0, uvB, B.get(), &side, &side2, &err);
    EXPECT_EQ(err, 0);
    // The sign is left open and the size is what counts: 3 for curvatures that come out equal, 2
    // for those that differ.
    EXPECT_EQ(std::abs(side), 3);
}

TEST(SurfaceSide, FailuresAreFlagged)
{
    SurfacePtr A = anasrf::sphere();
    double uv[2] = {0.1, 0.4};
    const double T[3] = {0.0, 0.0, 1.0};
    int side = 9, side2 = 9, err = 0;
    // The error names the argument at fault, 1 for the first surface and 2 for the second, and the
    // sides are reset from 9 to 0. A null tangent also answers 1.
    ks_side_srfA_srfB_tan(T, 1, 0, uv, nullptr, 0, uv, A.get(), &side, &side2, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(side, 0);
    EXPECT_EQ(side2, 0);
    ks_side_srfA_srfB_tan(T, 1, 0, uv, A.get(), 0, uv, nullptr, &side, &side2, &err);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(side, 0);
    ks_side_srfA_srfB_tan(nullptr, 1, 0, uv, A.get(), 0, uv, A.get(), &side, &side2, &err);
    EXPECT_EQ(err, 1);
}

} // namespace

// Records whose contents are exchanged (compatibility on copies, the
// transfer of two grids) take the host blocks of the grids they receive:
// every block goes back whole, once, when its surface is deleted.
TEST(SurfaceJoin, ExchangedGridsKeepTheirHostBlocks)
{
    KsCountingMemory mem;
    ks_bld_srf_pre_allocate = [](int np, int nn, int dimh, double **pb, ks_snode **nb) {
        *pb = static_cast<double *>(ks_al_mem(sizeof(double) * np * dimh));
        *nb = static_cast<ks_snode *>(ks_al_mem(sizeof(ks_snode) * nn));
    };
    {
        SurfacePtr a = srftest::random_surface({2, 3, 3, 2, 0, 0, false, true}, 61u);
        SurfacePtr b = srftest::random_surface({3, 2, 2, 3, 0, 0, true, true}, 62u);
        // The surfaces are released because this block deletes them itself, through the raw
        // pointers it passes by address.
        ks_surface *pa = a.release(), *pb = b.release();
        int err = -1;
        EXPECT_EQ(ks_srf_compat(&pa, &pb, &err), 0);
        EXPECT_EQ(err, 0);
        // The call leaves two complete nets behind, so both grids are checked and both records
        // still have to be deleted.
        ks_srf_transfer(pa, pb);
        EXPECT_EQ(srftest::grid_fault(pa), "");
        EXPECT_EQ(srftest::grid_fault(pb), "");
        ks_db_srf(&pa);
        ks_db_srf(&pb);
    }
    {
        SurfacePtr a = srftest::random_surface({2, 3, 3, 2, 0, 0, false, true}, 63u);
        SurfacePtr b = srftest::random_surface({3, 2, 2, 3, 0, 0, true, true}, 64u);
        // The array call takes rows of surface pointers, here one row of two. The SurfacePtrs keep
        // ownership and delete whatever the records hold afterwards.
        ks_surface *row[2] = {a.get(), b.get()};
        ks_surface **rows[1] = {row};
        int err = -1;
        ks_srf_ary_compat(rows, 2, 1, 7, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(srftest::grid_fault(a.get()), "");
    }
    // Both blocks have closed by now, so their surfaces are gone and the counts below cover the
    // whole life of the grids.
    ks_bld_srf_pre_allocate = nullptr;
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}
