// Cylinders through the planar discs of cones and cylinders, where the only
// trimming edge of either shell that meets the disc is the cylinder's seam
// and the intersection circle lies wholly inside the disc: the circle must
// cut both faces.  The discs' p-curves are whole circles that the kernel
// prepares into monotone pieces; a disc whose p-curve claims to be prepared
// while it is not is prepared by the boolean like one that makes no claim.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "topology/records/shell_copy.h"
#include "topology/records/topology_queries.h"
#include "../support/ks_test.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "shell_boolean_solids.h"

namespace {

constexpr double kTol = 1e-6;

double frustum_volume(double r0, double r1, double h) { return M_PI * h * (r0 * r0 + r0 * r1 + r1 * r1) / 3.0; }
double frustum_area(double r0, double r1, double h)
{
    return M_PI * (r0 + r1) * std::hypot(h, r0 - r1) + M_PI * (r0 * r0 + r1 * r1);
}

// A solid of the table: its maker, exact volume and area.
struct Solid {
    std::function<ks_shell *()> make;
    double volume, area;
};

Solid frustum(double cx, double cy, double r0, double r1, double z0, double z1)
{
    return {[=] { return booltest::frustum_shell(cx, cy, r0, r1, z0, z1); }, frustum_volume(r0, r1, z1 - z0),
            frustum_area(r0, r1, z1 - z0)};
}

Solid cylinder(double cx, double cy, double r, double z0, double z1) { return frustum(cx, cy, r, r, z0, z1); }

// The volume the faces enclose, measured from origin O: faces that close
// leave no net vector area, so it does not depend on O.
double volume_from(ks_shell *s, const double O[3])
{
    double V = 0.0;
    for (ks_face *f : booltest::faces_of(s)) {
        ks_vol_srf_data d{f->srf, {O[0], O[1], O[2]}};
        double v = 0.0, e = 0.0;
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-10, 1e-10, 1, &v, &e) != 0)
            return NAN;
        V += v;
    }
    return V / 3.0;
}

// The largest edge tolerance the shell records.
double largest_edge_tol(ks_shell *s)
{
    double e = 0.0;
    for (ks_face *f : booltest::faces_of(s)) {
        ks_boundary *b = f->ob;
        do {
            ks_tedge *t = b ? b->te0 : nullptr;
            if (t)
                do {
                    e = std::fmax(e, t->e_tol);
                    t = t->next;
                } while (t && t != b->te0);
            b = b ? b->next : nullptr;
        } while (b && b != f->ob);
    }
    return e;
}

struct Case {
    const char *what;
    Solid A, B;
    double common; // exact volume of A and B together
};

const char *const kOps[3] = {"union", "intersection", "difference"};

} // namespace

TEST(DiscCrossingLoops, CylindersThroughDiscsGiveExactVolumes)
{
    // Cone radius 0.5 - 0.4 z over [0, 1]: it meets the coaxial cylinder of
    // radius 0.3 at z = 0.5, below which the cylinder is inside it.
    const double cone_common = M_PI * 0.09 * 0.5 + M_PI * (0.027 - 0.001) / (3.0 * 0.4);
    const Case cases[] = {
        {"cone, coaxial cylinder through its disc and side", frustum(0, 0, 0.5, 0.1, 0, 1),
         cylinder(0, 0, 0.3, -0.5, 1.5), cone_common},
        {"cone, coaxial cylinder ending inside", frustum(0, 0, 0.5, 0.1, 0, 1), cylinder(0, 0, 0.3, -0.5, 0.25),
         M_PI * 0.09 * 0.25},
        {"cone, off-axis cylinder ending inside", frustum(0, 0, 0.5, 0.1, 0, 1), cylinder(0.1, 0, 0.15, -0.5, 0.25),
         M_PI * 0.0225 * 0.25},
        {"cylinder, coaxial cylinder through both discs", cylinder(0, 0, 0.5, 0, 1), cylinder(0, 0, 0.3, -0.5, 1.5),
         M_PI * 0.09},
        {"cylinder, off-axis cylinder through both discs", cylinder(0, 0, 0.5, 0, 1),
         cylinder(0.1, 0, 0.3, -0.5, 1.5), M_PI * 0.09},
        {"cylinder, off-axis cylinder off both axes", cylinder(0, 0, 0.5, 0, 1), cylinder(-0.15, 0.1, 0.25, -0.5, 1.5),
         M_PI * 0.0625},
        {"cylinder, coaxial cylinder through the top disc only", cylinder(0, 0, 0.5, 0, 1),
         cylinder(0, 0, 0.2, 0.5, 1.5), M_PI * 0.04 * 0.5},
    };
    for (const Case &c : cases) {
        const double want[3] = {c.A.volume + c.B.volume - c.common, c.common, c.A.volume - c.common};
        const double slack = kTol * (c.A.area + c.B.area);
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(std::string(c.what) + " " + kOps[op]);
            ks_shell *A = c.A.make(), *B = c.B.make();
            ASSERT_NE(A, nullptr);
            ASSERT_NE(B, nullptr);
            int err = 0;
            ks_shell *r = op == 0   ? ks_sh_union(A, B, kTol, &err)
                          : op == 1 ? ks_sh_intsect(A, B, kTol, &err)
                                    : ks_sh_diff(A, B, kTol, &err);
            EXPECT_EQ(err, 0);
            // The faces are cut: the answer is a shell, never the operands
            // handed back as if they did not meet.
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << "open result";
            EXPECT_EQ(ks_check(r), 0);
            EXPECT_NEAR(booltest::volume(r), want[op], slack);
            const double O0[3] = {0, 0, 0}, O1[3] = {0.7, -0.4, 0.9};
            const double v0 = volume_from(r, O0), v1 = volume_from(r, O1);
            EXPECT_NEAR(v0, want[op], slack);
            // Faces close within the tolerance their edges record (the
            // general surface/surface route fits some of these circles
            // loosely, and says so in e_tol).
            const double gap = std::fmax(slack, largest_edge_tol(r) * (c.A.area + c.B.area));
            EXPECT_NEAR(v1, v0, gap) << "faces do not close";
            booltest::free_shell(r);
            booltest::free_shell(A);
            booltest::free_shell(B);
        }
    }
}

namespace {

// The frustum's two discs, whose one trimming edge each is a whole circle.
std::vector<ks_tedge *> disc_edges(ks_shell *s)
{
    std::vector<ks_tedge *> out;
    for (ks_face *f : booltest::faces_of(s))
        if (f != s->face0)
            out.push_back(f->ob->te0);
    return out;
}

// The frustum of the cone case below with its discs' whole-circle p-curves
// left as built (flagged mono as given), or prepared when mono < 0.
ks_shell *cone_with_discs(int mono)
{
    ks_shell *s = booltest::frustum_shell(0, 0, 0.5, 0.1, 0, 1, mono >= 0);
    if (s && mono >= 0)
        for (ks_tedge *te : disc_edges(s))
            te->mono = mono;
    return s;
}

ks_shell *run_op(int op, ks_shell *A, ks_shell *B, int *err)
{
    return op == 0   ? ks_sh_union(A, B, kTol, err)
           : op == 1 ? ks_sh_intsect(A, B, kTol, err)
                     : ks_sh_diff(A, B, kTol, err);
}

} // namespace

TEST(DiscCrossingLoops, UnpreparedDiscsArePreparedByTheBoolean)
{
    // The discs' whole-circle p-curves, flagged prepared (mono 1) while they
    // are not, or not flagged at all: the boolean prepares them itself and
    // cuts as with the discs the kernel prepared.  The cylinder of radius
    // 0.3 passes through the cone's bottom disc and leaves through its side
    // at z = 0.5.
    const double cone_common = M_PI * 0.09 * 0.5 + M_PI * (0.027 - 0.001) / (3.0 * 0.4);
    const double VA = frustum_volume(0.5, 0.1, 1), VB = frustum_volume(0.3, 0.3, 2);
    const double want[3] = {VA + VB - cone_common, cone_common, VA - cone_common};
    const double slack = kTol * (frustum_area(0.5, 0.1, 1) + frustum_area(0.3, 0.3, 2));
    for (int mono : {1, 0}) {
        for (int op = 0; op < 3; ++op) {
            SCOPED_TRACE(std::string(kOps[op]) + (mono ? ", discs flagged mono" : ", discs unflagged"));
            ks_shell *A = cone_with_discs(mono), *B = booltest::cylinder_shell(0, 0, 0.3, -0.5, 1.5);
            ks_shell *A0 = cone_with_discs(-1), *B0 = booltest::cylinder_shell(0, 0, 0.3, -0.5, 1.5);
            ASSERT_TRUE(A && B && A0 && B0);
            int err = 0, err0 = 0;
            ks_shell *r = run_op(op, A, B, &err);
            ks_shell *r0 = run_op(op, A0, B0, &err0);
            EXPECT_EQ(err, 0);
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(err0, 0);
            ASSERT_NE(r0, nullptr);
            EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << "open result";
            EXPECT_EQ(ks_check(r), 0);
            EXPECT_NEAR(booltest::volume(r), want[op], slack);
            // The same shell as from the discs the kernel prepared.
            EXPECT_EQ(booltest::faces_of(r).size(), booltest::faces_of(r0).size());
            EXPECT_NEAR(booltest::volume(r), booltest::volume(r0), slack);
            const double O1[3] = {0.7, -0.4, 0.9};
            EXPECT_NEAR(volume_from(r, O1), volume_from(r0, O1), slack);
            EXPECT_TRUE(booltest::bytes_of(r) == booltest::bytes_of(r0)) << "not the same shell";
            for (ks_shell **s : {&r, &r0, &A, &B, &A0, &B0})
                booltest::free_shell(*s);
        }
    }
}

TEST(DiscCrossingLoops, UnpreparedDiscsComeBackAsTheyCameWhenNothingIsCut)
{
    // A box inside the cone meets none of its faces: no operation cuts, and
    // both operands, whichever holds the unprepared discs, come back byte for
    // byte (the discs' p-curves, flags and loop boxes included).
    for (int mono : {1, 0}) {
        for (int swap = 0; swap < 2; ++swap) {
            for (int op = 0; op < 3; ++op) {
                SCOPED_TRACE(std::string(kOps[op]) + (mono ? ", discs flagged mono" : ", discs unflagged") +
                             (swap ? ", cone second" : ", cone first"));
                ks_shell *cone = cone_with_discs(mono);
                ks_shell *box = booltest::box_shell(-0.05, -0.05, 0.2, 0.05, 0.05, 0.4);
                ASSERT_TRUE(cone && box);
                EXPECT_NE(ks_check(cone), 0) << "the discs' edges are not prepared";
                ks_shell *A = swap ? box : cone, *B = swap ? cone : box;
                const auto bytesA = booltest::bytes_of(A), bytesB = booltest::bytes_of(B);
                int err = 0;
                ks_shell *r = run_op(op, A, B, &err);
                EXPECT_EQ(err, 0);
                EXPECT_EQ(r, nullptr);
                EXPECT_TRUE(booltest::bytes_of(A) == bytesA) << "first operand changed";
                EXPECT_TRUE(booltest::bytes_of(B) == bytesB) << "second operand changed";
                for (ks_tedge *te : disc_edges(cone))
                    EXPECT_EQ(te->mono, mono);
                booltest::free_shell(r);
                booltest::free_shell(cone);
                booltest::free_shell(box);
            }
        }
    }
}

TEST(DiscCrossingLoops, RefusedMemoryWhilePreparingGivesTheOperandsBack)
{
    // Each of the first allocations of the cut of a union with the
    // unprepared discs (the preparation's among them) refused in turn: a
    // union that fails frees what it made and hands both operands back as
    // they came, the discs' p-curves unprepared again; one that gets by
    // without the block answers the right shell.  The union first takes the
    // operands' boxes and copies them, and cuts the copies: the refusals
    // start past those allocations.
    const double cone_common = M_PI * 0.09 * 0.5 + M_PI * (0.027 - 0.001) / (3.0 * 0.4);
    const double want = frustum_volume(0.5, 0.1, 1) + frustum_volume(0.3, 0.3, 2) - cone_common;
    const double slack = kTol * (frustum_area(0.5, 0.1, 1) + frustum_area(0.3, 0.3, 2));
    KsCountingMemory mem;
    long copying = 0;
    {
        ks_shell *A = cone_with_discs(1), *B = booltest::cylinder_shell(0, 0, 0.3, -0.5, 1.5);
        ASSERT_TRUE(A && B);
        const long before = mem.allocations();
        ks_box(reinterpret_cast<ks_ob *>(A));
        ks_box(reinterpret_cast<ks_ob *>(B));
        ks_shell *cA = ks_sh_copy(A), *cB = ks_sh_copy(B);
        copying = mem.allocations() - before;
        for (ks_shell **s : {&cA, &cB, &A, &B})
            booltest::free_shell(*s);
    }
    long failed = 0;
    for (long k = copying; k < copying + 300; ++k) {
        ks_shell *A = cone_with_discs(1), *B = booltest::cylinder_shell(0, 0, 0.3, -0.5, 1.5);
        ASSERT_TRUE(A && B);
        const auto bytesA = booltest::bytes_of(A), bytesB = booltest::bytes_of(B);
        mem.fail_once(k);
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, kTol, &err);
        const bool met = mem.refusals() != 0;
        mem.fail_from(-1);
        if (r) {
            EXPECT_EQ(err, 0) << "allocation " << k;
            EXPECT_NEAR(booltest::volume(r), want, slack) << "allocation " << k;
        } else {
            ++failed;
            EXPECT_TRUE(met) << "allocation " << k;
            EXPECT_NE(err, 0) << "allocation " << k;
            EXPECT_TRUE(booltest::bytes_of(A) == bytesA) << "allocation " << k;
            EXPECT_TRUE(booltest::bytes_of(B) == bytesB) << "allocation " << k;
        }
        for (ks_shell **s : {&r, &A, &B})
            booltest::free_shell(*s);
        if (!met)
            break;
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(mem.allocations(), mem.frees()) << "built and freed";
}

namespace {

TEST(DiscCrossingLoops, PreparedCurvesWhosePolygonsTurnBackAreTaken)
{
    // A prepared p-curve may run monotone while its control polygon turns
    // back: the cube's first edge runs from (0, 0) to (1, 0) in its face's
    // parameters as a cubic with x controls 0, 0.6, 0.5, 1 (x' > 0
    // throughout).  The boolean takes it and cuts as with the straight edge.
    ks_shell *A = booltest::box_shell(0, 0, 0, 1, 1, 1);
    ks_tedge *te = A->face0->ob->te0;
    double dom[4], P0[3] = {0, 0, 0}, P1[3] = {0, 0, 0};
    ASSERT_EQ(ks_domain(te->pedge, dom), 0);
    ASSERT_GE(ks_eval_crv_0(dom[0], te->pedge, P0), 0);
    ASSERT_GE(ks_eval_crv_0(dom[1], te->pedge, P1), 0);
    std::vector<double> pts;
    for (double f : {0.0, 0.6, 0.5, 1.0})
        for (int k = 0; k < 2; ++k)
            pts.push_back(P0[k] + f * (P1[k] - P0[k]));
    ks_ob *old = te->pedge;
    te->pedge = curve_of_spline(make_spline(2, 3, 0, 0, {dom[0], dom[0], dom[0], dom[1], dom[1], dom[1]}, pts));
    ks_delete(&old);
    te->mono = 1;
    ks_shell *B = booltest::box_shell(0.5, 0.25, 0.375, 1.5, 1.25, 1.375);
    int err = 0;
    ks_shell *r = ks_sh_union(A, B, kTol, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_NEAR(booltest::volume(r), 2.0 - 0.5 * 0.75 * 0.625, 1e-9);
    booltest::free_shell(r);
    booltest::free_shell(A);
    booltest::free_shell(B);
}

} // namespace
