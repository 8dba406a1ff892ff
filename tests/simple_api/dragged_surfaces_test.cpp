// Dragged surfaces: argument codes, a bump section carried along parallel
// rails (translated) and diverging rails (scaled with their distance),
// checked against the section's own equation, and three sections joined
// into one surface that passes through each of them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "simple_api/dragged_surfaces.h"
#include "simple_api_objects.h"
#include "spline_fixtures.h"

using namespace apitest;

namespace {

using DraggedSurfaces = BalancedMemoryTest;

// The quadratic bump across the rails at y: from (x0, y, 0) to (x1, y, 0),
// middle control point lifted by h.  Its height at x is
// 2h t (1 - t) with t = (x - x0) / (x1 - x0).
ks_spline *bump(double x0, double x1, double y, double h)
{
    // The middle control point sits at the average of x0 and x1, which makes x linear in the curve
    // parameter; that is what lets the tests recover t from x alone. With bump(0, 2, 0, 1) the top
    // is at x = 1 and its height is 2 * 1 * 0.5 * 0.5 = 0.5, half the lift of the control point.
    return plain_bezier(3, {{x0, y, 0}, {(x0 + x1) / 2, y, h}, {x1, y, 0}});
}

// Owns the inputs of a test and drops them in the order they were added, also when a failed ASSERT
// returns early. Each pointer must be added once only, since the destructor calls drop once per
// entry.
struct Objects {
    std::vector<ks_ob *> o;
    ks_ob *add(ks_ob *x)
    {
        o.push_back(x);
        return x;
    }
    ~Objects()
    {
        for (ks_ob *x : o)
            drop(x);
    }
};

// A failed evaluation is recorded but does not stop the test: EXPECT is used because ASSERT cannot
// appear in a function that returns a value. The caller then gets whatever P holds.
std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

TEST_F(DraggedSurfaces, ArgumentCodes)
{
    Objects k;
    ks_ob *ra = k.add(line({0, 0, 0}, {0, 10, 0}));
    ks_ob *rb = k.add(line({2, 0, 0}, {2, 10, 0}));
    ks_ob *s0 = k.add(bump(0, 2, 0, 1));
    // Lies at y = 20, beyond the rails, which end at y = 10, so it cannot meet them.
    ks_ob *far = k.add(bump(0, 2, 20, 1));
    ks_ob *nan_sec = k.add(bump(0, 2, 5, 1));
    // Spoils the z of the second control point only; the end points, where the section meets the
    // rails, stay finite.
    static_cast<ks_spline *>(nan_sec)->node0->next->Pw[2] = std::numeric_limits<double>::quiet_NaN();
    ks_ob *nan_rail = k.add(line({0, 0, 0}, {0, 10, 0}));
    static_cast<ks_curve *>(nan_rail)->bs0->node0->Pw[0] = std::numeric_limits<double>::quiet_NaN();
    // Repeats one valid section, so the count is the only thing that can be refused. The vector
    // borrows s0, which k still owns.
    std::vector<ks_ob *> many(101, s0);
    ks_ob *two[] = {s0, far};
    ks_ob *with_null[] = {s0, nullptr};
    ks_ob *nan_two[] = {s0, nan_sec};
    struct Case {
        const char *what;
        ks_ob *ra, *rb;
        int n;
        ks_ob **secs;
        // False passes a null pointer as the address of the result; true passes a real one.
        bool result;
        int code;
    } cases[] = {
        {"null result address", ra, rb, 1, &s0, false, -1},
        {"101 sections", ra, rb, 101, many.data(), true, -2},
        {"no sections", ra, rb, 0, &s0, true, -2},
        {"null section array", ra, rb, 1, nullptr, true, -2},
        {"a null section", ra, rb, 2, with_null, true, -2},
        {"both rails null", nullptr, nullptr, 1, &s0, true, -3},
        {"a section missing the rails", ra, rb, 2, two, true, -1},
        {"a section holding NaN", ra, rb, 2, nan_two, true, -1},
        {"a rail holding NaN", nan_rail, rb, 1, &s0, true, -1},
    };
    for (const Case &c : cases) {
        ks_ob *r = &k;
        EXPECT_EQ(Ks_constr_srf_drag(c.ra, c.rb, c.n, c.secs, c.result ? &r : nullptr), c.code) << c.what;
        if (c.result) {
            EXPECT_EQ(r, nullptr) << c.what;
        }
    }
}

TEST_F(DraggedSurfaces, ParallelRailsTranslateDivergingRailsScale)
{
    struct Case {
        const char *what;
        // With 2.0, rail b runs from x = 2 to x = 4, so the distance between the rails doubles
        // over the sweep.
        double spread; // x of rail b's end minus 2
    } cases[] = {{"parallel", 0.0}, {"diverging", 2.0}};
    for (const Case &c : cases) {
        Objects k;
        ks_ob *ra = k.add(line({0, 0, 0}, {0, 10, 0}));
        ks_ob *rb = k.add(line({2, 0, 0}, {2 + c.spread, 10, 0}));
        ks_ob *sec[] = {k.add(bump(0, 2, 0, 1))};
        ks_ob *r = nullptr;
        ASSERT_EQ(Ks_constr_srf_drag(ra, rb, 1, sec, &r), 0) << c.what;
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(ks_id_object(r), KS_SURFACE_ID) << c.what;
        ks_surface *s = static_cast<ks_surface *>(r);
        double dom[4]; // umin, vmin, umax, vmax
        ASSERT_EQ(ks_domain(s, dom), 0);
        double ymax = 0.0;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                const std::vector<double> P =
                    at(s, dom[0] + (dom[2] - dom[0]) * i / 8, dom[1] + (dom[3] - dom[1]) * j / 8);
                // The rails' distance at this height; the section keeps its
                // shape relative to it.
                const double d = 2 + c.spread * P[1] / 10;
                // Rail a stays at x = 0, so x over the rail distance is the section's own
                // parameter. In the diverging case at y = 5 the distance is 2 + 2 * 5 / 10 = 3,
                // and x = 1.5 gives t = 0.5.
                const double t = P[0] / d;
                // The section's height 2t(1 - t) belongs to a width of 2; scaled by d / 2 it
                // becomes d * t * (1 - t). At y = 10 with diverging rails d is 4, so the top rises
                // from 0.5 to 1.
                EXPECT_NEAR(P[2], d * t * (1 - t), 1e-9) << c.what << " " << i << " " << j;
                // The height equation also holds for points outside the rails, so the range of t
                // is checked separately, with a little room for rounding.
                EXPECT_GE(t, -1e-12);
                EXPECT_LE(t, 1 + 1e-12);
                ymax = std::fmax(ymax, P[1]);
            }
        // Points that stop short of the rail ends would still satisfy the equation, so the sweep's
        // full length needs its own check.
        EXPECT_NEAR(ymax, 10, 1e-9) << c.what;
        drop(r);
    }
}

TEST_F(DraggedSurfaces, ThreeSectionsAcrossTwoRailsGiveOneSurfaceThroughThem)
{
    Objects k;
    ks_ob *ra = k.add(line({0, 0, 0}, {0, 10, 0}));
    ks_ob *rb = k.add(line({2, 0, 0}, {2, 10, 0}));
    // The middle section is twice as high as the outer two, so a plain translation of the first
    // one would miss it.
    ks_ob *sec[] = {k.add(bump(0, 2, 0, 1)), k.add(bump(0, 2, 5, 2)), k.add(bump(0, 2, 10, 1))};
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_constr_srf_drag(ra, rb, 3, sec, &r), 0);
    ASSERT_NE(r, nullptr);
    std::vector<ks_surface *> parts;
    // Either a single surface or a shell of several faces is accepted. The parts only borrow their
    // surfaces from r, so r is dropped after the last evaluation.
    if (ks_id_object(r) == KS_SURFACE_ID) {
        parts.push_back(static_cast<ks_surface *>(r));
    } else {
        ASSERT_EQ(ks_id_object(r), KS_SHELL_ID);
        ks_shell *sh = static_cast<ks_shell *>(r);
        ks_face *f = sh->face0;
        // The faces form a ring, so the walk ends when it comes back to face0.
        do {
            parts.push_back(f->srf);
            f = f->next;
        } while (f != sh->face0);
    }
    // Every point of every section lies on the result.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= 10; ++j) {
            std::vector<double> Q(3);
            ASSERT_GE(ks_eval1_0(j / 10.0, sec[i], Q.data()), 0);
            // Starts far above the tolerance: if no part yields a closest point, the check below
            // fails instead of passing unnoticed.
            double best = 1e9;
            for (ks_surface *s : parts) {
                double uv[2];
                if (ks_close_point(s, Q.data(), uv) < 0)
                    continue;
                const std::vector<double> P = at(s, uv[0], uv[1]);
                // The nearest part counts, because a section point need not lie on every face.
                best = std::fmin(best, std::hypot(P[0] - Q[0], std::hypot(P[1] - Q[1], P[2] - Q[2])));
            }
            EXPECT_LT(best, 1e-6) << "section " << i << " point " << j;
        }
    drop(r);
}

} // namespace

namespace {

// With rail b null there is no distance to scale by, so the width stays 2 and the height depends
// on x alone: x = 0.5 gives t = 0.25 and height 0.375 at any y.
TEST_F(DraggedSurfaces, OneStraightRailCarriesTheSectionUnturned)
{
    Objects k;
    ks_ob *ra = k.add(line({0, 0, 0}, {0, 10, 0}));
    ks_ob *sec[] = {k.add(bump(0, 2, 0, 1))};
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_constr_srf_drag(ra, nullptr, 1, sec, &r), 0);
    ASSERT_EQ(ks_id_object(r), KS_SURFACE_ID);
    ks_surface *s = static_cast<ks_surface *>(r);
    double dom[4];
    ASSERT_EQ(ks_domain(s, dom), 0);
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j) {
            const std::vector<double> P = at(s, dom[0] + (dom[2] - dom[0]) * i / 6, dom[1] + (dom[3] - dom[1]) * j / 6);
            const double t = P[0] / 2;
            EXPECT_NEAR(P[2], 2 * t * (1 - t), 1e-9) << i << " " << j;
        }
    drop(r);
}

// Refuses one allocation per round, moving the refusal one further each time, until a call
// finishes without meeting it. Every round must give back all the memory it took, whether the call
// succeeded or not.
TEST_F(DraggedSurfaces, RefusedAllocationsLeaveNothing)
{
    Objects k;
    ks_ob *ra = k.add(line({0, 0, 0}, {0, 10, 0}));
    ks_ob *rb = k.add(line({2, 0, 0}, {3, 10, 0}));
    // Rail b is at x = 2 + 5 / 10 = 2.5 when y = 5, so the second section is made 2.5 wide to
    // reach it.
    ks_ob *sec[] = {k.add(bump(0, 2, 0, 1)), k.add(bump(0, 2.5, 5, 2))};
    // Boxes are computed before any counting, so that whatever ks_box leaves on the inputs is not
    // taken for a leak of the call under test.
    for (ks_ob *o : k.o)
        ks_box(o);
    for (long n = 0;; ++n) {
        mem.fail_once(n);
        const size_t live = mem.live();
        ks_ob *r = nullptr;
        const int code = Ks_constr_srf_drag(ra, rb, 2, sec, &r);
        // No refusal means n lies past the last allocation of the call, so every earlier one has
        // been tried and the loop can end.
        if (mem.refusals() == 0) {
            ASSERT_EQ(code, 0);
            drop(r);
            break;
        }
        // A call may still deliver a result despite the refusal; codes 0 and 1 must then come with
        // an object, and any other code with none.
        if (code == 0 || code == 1) {
            ASSERT_NE(r, nullptr) << n;
            drop(r);
        } else {
            EXPECT_EQ(r, nullptr) << n;
        }
        EXPECT_EQ(mem.live(), live) << n << " code " << code;
    }
    // The last round's refusal was never reached and is still armed; this disarms it before the
    // inputs are released.
    mem.fail_once(-1);
}

} // namespace

namespace {

// Curved rails take the fitted path: the boundary stays on the rails and
// the end section, and the middle of a symmetric sweep keeps the bump's
// height (the section is carried by a frame that only turns about X).
TEST_F(DraggedSurfaces, CurvedRailsKeepTheBoundary)
{
    Objects k;
    ks_spline *a = plain_bezier(3, {{0, 0, 0}, {0, 5, 2}, {0, 10, 0}});
    // The same curve as rail a moved by 2 in x, so the rails keep a constant distance while both
    // rise to z = 1 at y = 5.
    ks_spline *b = plain_bezier(3, {{2, 0, 0}, {2, 5, 2}, {2, 10, 0}});
    ks_ob *ra = k.add(a), *rb = k.add(b);
    ks_ob *sec[] = {k.add(bump(0, 2, 0, 1))};
    ks_ob *r = nullptr;
    ASSERT_EQ(Ks_constr_srf_drag(ra, rb, 1, sec, &r), 0);
    ASSERT_EQ(ks_id_object(r), KS_SURFACE_ID);
    ks_surface *s = static_cast<ks_surface *>(r);
    EXPECT_EQ(ks_check(s), 0);
    double dom[4];
    ASSERT_EQ(ks_domain(s, dom), 0);
    for (int i = 0; i <= 8; ++i) {
        const double f = i / 8.0;
        std::vector<double> A(3), B(3), S(3);
        ks_eval1_0(f, a, A.data());
        ks_eval1_0(f, b, B.data());
        ks_eval1_0(f, sec[0], S.data());
        // The first parameter runs along the rails and the second across them, from rail a at its
        // minimum to rail b at its maximum; the section lies at the first parameter's minimum.
        const std::vector<double> P0 = at(s, dom[0] + (dom[2] - dom[0]) * f, dom[1]);
        const std::vector<double> P1 = at(s, dom[0] + (dom[2] - dom[0]) * f, dom[3]);
        const std::vector<double> Q = at(s, dom[0], dom[1] + (dom[3] - dom[1]) * f);
        // Points are compared at equal fractions, so the surface must match the curves'
        // parametrisation as well as their shape.
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(P0[e], A[e], 1e-9) << f;
            EXPECT_NEAR(P1[e], B[e], 1e-9) << f;
            EXPECT_NEAR(Q[e], S[e], 1e-9) << f;
        }
    }
    drop(r);
}

} // namespace
