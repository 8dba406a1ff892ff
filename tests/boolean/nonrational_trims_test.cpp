// Polynomial trimming curves: rational edges and p-curves of a face become
// non-rational cubics within tolerance, checked against the exact circle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "boolean/shell_construction/nonrational_trims.h"
#include "curve/conics/conic_arcs.h"
#include "curve/editing/curve_edit.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "refused_allocations.h"
#include "ring_members.h"
#include "topology_fixtures.h"

namespace {

// The cast goes through void, so no pointer is adjusted and no type is checked: p must point at a
// kernel object whose ks_ob part lies at its start.
ks_ob *ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

// The circle of radius r about (cx, cy) (z = 0 in 3-D) as four rational
// quarter arcs over [0, 4].
ks_curve *circle(int dim, double r, double cx = 0.0, double cy = 0.0)
{
    // The middle weight of a 90 degree arc is cos 45 = sqrt(0.5), about 0.7071; with another
    // weight the conic through these points is no circle.
    const double w = std::sqrt(0.5);
    // Even rows lie on the unit circle, odd rows are corners of the square around it. Row 8
    // repeats row 0, so that the fourth arc closes the curve exactly.
    const double pts[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    ks_curve *c = ks_bld_crv(dim);
    for (int k = 0; k < 4; ++k) {
        double P[3][3] = {};
        for (int i = 0; i < 3; ++i) {
            // Arc k reads rows 2k to 2k + 2 and shares its end row with the next: k = 1 runs from
            // (0, 1) by way of (-1, 1) to (-1, 0). The z entry stays 0 from the initialiser.
            P[i][0] = cx + r * pts[2 * k + i][0];
            P[i][1] = cy + r * pts[2 * k + i][1];
        }
        const double t0 = k, t1 = k + 1;
        ks_crv_app_bs(c, ks_bs_conic_w1(P[0], P[1], P[2], w, &t0, &t1, dim, -1));
    }
    return c;
}

// A face on the plane (u, v, 0) over [-2, 2]^2 bounded by the circle of
// radius r about (cx, cy): the 3-D circle and its p-curve, the same circle.
ks_face *disc_face(double r, double cx = 0.0, double cy = 0.0)
{
    // One closed edge makes up the whole loop. The plane maps (u, v) to (u, v, 0), so edge and
    // p-curve agree at equal parameters.
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, circle(3, r, cx, cy), 0.0, 0, -1, 0,
                             circle(2, r, cx, cy), 0.0, nullptr);
    return topotest::hand_face(topotest::plane(-2, 2, -2, 2), 0, te);
}

void free_face(ks_face *f)
{
    // ks_delete wants the address of a ks_ob pointer, hence the local copy; the caller's own
    // pointer is not cleared and must not be used again.
    ks_ob *o = ob(f);
    ks_delete(&o);
}

bool polynomial_cubic(ks_curve *c)
{
    // The pieces form a ring, so the walk is bounded by nbs and not by a null next. A single
    // rational or non-cubic piece makes the answer false.
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        if (bs->rat || bs->m != 3)
            return false;
    return true;
}

int spans(ks_curve *c)
{
    // Adds up the spans of the pieces; the circle as built gives 4, one for each quarter arc.
    int n = 0;
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        n += bs->n;
    return n;
}

// Largest distance of the curve (through the plane for a p-curve) from the
// circle of radius r about (cx, cy), densely sampled.
double off_circle(ks_curve *c, double r, double cx = 0.0, double cy = 0.0)
{
    // The ring's prev link leads from the first piece straight to the last, whose end knot closes
    // the domain. On [0, 4] the samples lie 0.001 apart and hit each joint of the quarter arcs.
    const double a = *c->bs0->node0->t, b = *c->bs0->prev->noden->t;
    double worst = 0.0;
    for (int k = 0; k <= 4000; ++k) {
        double P[3] = {0, 0, 0};
        EXPECT_GE(ks_eval1_0(a + (b - a) * k / 4000.0, ob(c), P), 0);
        // Radial error and height are added, not combined as a root of squares, so the sum is
        // never less than the true distance of the sample.
        worst = std::fmax(worst, std::fabs(std::hypot(P[0] - cx, P[1] - cy) - r) + std::fabs(c->dim == 3 ? P[2] : 0));
    }
    return worst;
}

TEST(NonRationalTrims, NullFaceAndPolynomialTrims)
{
    // Starting at 7 shows that the call writes both counters even when it returns -1.
    int ne = 7, np = 7;
    EXPECT_EQ(ks_f_te_nr(nullptr, 1, 1, 1e-3, 1e-3, &ne, &np), -1);
    EXPECT_EQ(ne, 0);
    EXPECT_EQ(np, 0);
    // A square of straight edges: nothing to do.
    auto add = [](ks_tedge *prev, ks_curve *edge, ks_curve *pedge) {
        return ks_bld_te(nullptr, prev, nullptr, edge, 0.0, 0, -1, 1, pedge, 0.0, nullptr);
    };
    ks_tedge *e0 = add(nullptr, topotest::line({0, 0, 0}, {1, 0, 0}), topotest::line({0, 0}, {1, 0}));
    ks_tedge *e1 = add(e0, topotest::line({1, 0, 0}, {1, 1, 0}), topotest::line({1, 0}, {1, 1}));
    ks_tedge *e2 = add(e1, topotest::line({1, 1, 0}, {0, 1, 0}), topotest::line({1, 1}, {0, 1}));
    add(e2, topotest::line({0, 1, 0}, {0, 0, 0}), topotest::line({0, 1}, {0, 0}));
    ks_face *f = topotest::hand_face(topotest::plane(), 0, e0);
    ASSERT_NE(f, nullptr);
    // Equal pointers afterwards show that polynomial curves are left in place, not replaced by
    // equal copies.
    ks_curve *before = e1->edge, *pbefore = e2->pedge;
    ne = np = 7;
    EXPECT_EQ(ks_f_te_nr(f, 1, 1, 1e-3, 1e-3, &ne, &np), 0);
    EXPECT_EQ(ne, 0);
    EXPECT_EQ(np, 0);
    EXPECT_EQ(e1->edge, before);
    EXPECT_EQ(e2->pedge, pbefore);
    // A face without loops, and tolerances that are not finite.
    ks_boundary *ob_saved = f->ob;
    f->ob = nullptr;
    EXPECT_EQ(ks_f_te_nr(f, 1, 1, 1e-3, 1e-3, &ne, &np), -1);
    // The loops go back at once: the next calls must fail for their tolerance alone, and free_face
    // needs the loops attached.
    f->ob = ob_saved;
    EXPECT_EQ(ks_f_te_nr(f, 1, 1, std::numeric_limits<double>::quiet_NaN(), 1e-3, &ne, &np), -1);
    EXPECT_EQ(ks_f_te_nr(f, 1, 1, 1e-3, std::numeric_limits<double>::infinity(), nullptr, nullptr), -1);
    free_face(f);
}

TEST(NonRationalTrims, CircularEdgeBecomesACubicWithinTolerance)
{
    // Each disc has to fit the plane's [-2, 2]^2; the largest reaches u = 0.2 + 1.5 = 1.7 and v =
    // -0.1 - 1.5 = -1.6.
    struct Case {
        double r, cx, cy, tol;
    } cases[] = {{1.0, 0, 0, 1e-2}, {1.0, 0, 0, 1e-4}, {1.5, 0.2, -0.1, 1e-6}, {0.3, -1, 1, 1e-5}};
    for (const Case &c : cases) {
        ks_face *f = disc_face(c.r, c.cx, c.cy);
        ASSERT_NE(f, nullptr);
        ks_tedge *te = f->ob->te0;
        int ne = -1, np = -1;
        EXPECT_EQ(ks_f_te_nr(f, 1, 1, c.tol, c.tol, &ne, &np), 0);
        EXPECT_EQ(ne, 1);
        EXPECT_EQ(np, 1);
        // The curves are read from te only now, since the conversion hangs new ones on the same
        // edge record.
        for (ks_curve *crv : {te->edge, te->pedge}) {
            ASSERT_TRUE(polynomial_cubic(crv));
            EXPECT_LE(off_circle(crv, c.r, c.cx, c.cy), c.tol) << c.tol;
            // Same domain, closed, the pieces joined.
            EXPECT_DOUBLE_EQ(*crv->bs0->node0->t, 0.0);
            EXPECT_DOUBLE_EQ(*crv->bs0->prev->noden->t, 4.0);
            EXPECT_EQ(ks_get_form_crv(crv), 1);
        }
        // A second run finds nothing rational.
        EXPECT_EQ(ks_f_te_nr(f, 1, 1, c.tol, c.tol, &ne, &np), 0);
        // Both counters held 1 before this call, so a zero sum also shows that they are reset and
        // not added to.
        EXPECT_EQ(ne + np, 0);
        free_face(f);
    }
}

TEST(NonRationalTrims, TighterToleranceGivesMoreSpans)
{
    int last = 0;
    // Tolerances must run from coarse to fine for the strict growth test on n. Each gets a fresh
    // face, because a converted edge is no longer rational and would not be fitted again.
    for (double tol : {1e-2, 1e-4, 1e-6, 1e-8}) {
        ks_face *f = disc_face(1.0);
        ASSERT_NE(f, nullptr);
        int ne = 0, np = 0;
        EXPECT_EQ(ks_f_te_nr(f, 1, 0, tol, tol, &ne, &np), 0);
        EXPECT_EQ(ne, 1);
        EXPECT_EQ(np, 0);
        // Only the 3-D curve was asked for: the p-curve stays rational.
        EXPECT_FALSE(polynomial_cubic(f->ob->te0->pedge));
        const int n = spans(f->ob->te0->edge);
        EXPECT_GT(n, last) << tol;
        last = n;
        EXPECT_LE(off_circle(f->ob->te0->edge, 1.0), tol);
        free_face(f);
    }
}

TEST(NonRationalTrims, OnlyPcurvesWhenAsked)
{
    ks_face *f = disc_face(1.0);
    ASSERT_NE(f, nullptr);
    ks_curve *edge = f->ob->te0->edge;
    int ne = -1, np = -1;
    EXPECT_EQ(ks_f_te_nr(f, 0, 1, 1e-5, 1e-5, &ne, &np), 0);
    EXPECT_EQ(ne, 0);
    EXPECT_EQ(np, 1);
    EXPECT_EQ(f->ob->te0->edge, edge);
    EXPECT_TRUE(polynomial_cubic(f->ob->te0->pedge));
    EXPECT_LE(off_circle(f->ob->te0->pedge, 1.0), 1e-5);
    free_face(f);
}

TEST(NonRationalTrims, UnmeetableToleranceKeepsTheCurveAndCountsOneFailure)
{
    ks_face *f = disc_face(1.0);
    ASSERT_NE(f, nullptr);
    ks_curve *edge = f->ob->te0->edge, *pedge = f->ob->te0->pedge;
    int ne = -1, np = -1;
    // Ten halvings cannot bring a cubic within 1e-30 of a circle.
    EXPECT_EQ(ks_f_te_nr(f, 1, 0, 1e-30, 1e-30, &ne, &np), 1);
    // The return value counts the failed curves: only the edge was asked for, so it is 1 and both
    // success counters stay 0.
    EXPECT_EQ(ne, 0);
    EXPECT_EQ(np, 0);
    EXPECT_EQ(f->ob->te0->edge, edge);
    EXPECT_EQ(f->ob->te0->pedge, pedge);
    EXPECT_FALSE(polynomial_cubic(edge));
    // The pointer alone would not reveal a change in place, so the content is checked too: still
    // rational, still four spans.
    EXPECT_EQ(spans(edge), 4);
    free_face(f);
}

TEST(NonRationalTrims, RefusedAllocationsKeepTheOldCurves)
{
    // Round k refuses one allocation of the conversion on a fresh face; the loop ends with the
    // first k that the conversion never reaches.
    for (long k = 0;; ++k) {
        // Set up before the face is built, so that live() at the end of the round covers the
        // face's memory as well.
        KsCountingMemory mem;
        ks_face *f = disc_face(1.0);
        ASSERT_NE(f, nullptr);
        ks_curve *edge = f->ob->te0->edge, *pedge = f->ob->te0->pedge;
        mem.fail_once(k);
        int ne = -1, np = -1;
        const int r = ks_f_te_nr(f, 1, 1, 1e-3, 1e-3, &ne, &np);
        const bool refused = mem.refusals() > 0;
        // A refusal the conversion did not reach would still be pending and could strike the
        // checks below.
        mem.fail_once(-1);
        // Each of the two trims is either converted (in ne or np) or failed (in r): an edge
        // refused and a p-curve converted give 1 + 0 + 1 = 2.
        EXPECT_EQ(r + ne + np, 2) << k;
        if (f->ob->te0->edge == edge) {
            EXPECT_FALSE(polynomial_cubic(edge));
        } else {
            EXPECT_LE(off_circle(f->ob->te0->edge, 1.0), 1e-3);
        }
        if (f->ob->te0->pedge == pedge) {
            EXPECT_FALSE(polynomial_cubic(pedge));
        } else {
            EXPECT_LE(off_circle(f->ob->te0->pedge, 1.0), 1e-3);
        }
        // Only an undisturbed run has a fixed r; after a refusal the sum above and the state of
        // each curve are what is checked.
        if (!refused) {
            EXPECT_EQ(r, 0);
        }
        free_face(f);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

} // namespace
