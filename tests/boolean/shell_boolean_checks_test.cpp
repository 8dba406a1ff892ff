// Shell booleans whose old edges are cut where new edges meet them, on
// curved faces: every result answered as success is closed, passes the
// library's own check and has the exact volume; on a lens of two spheres
// the trimming curves lie on their spheres and on the planes or circle they
// follow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::cylinder_shell;
using booltest::faces_of;
using booltest::free_shell;

constexpr double kTol = 1e-6;

enum class Op { Union, Intersection, Difference };

const char *name(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

ks_shell *run(Op op, ks_shell *A, ks_shell *B, int *err)
{
    switch (op) {
    case Op::Union:
        return ks_sh_union(A, B, kTol, err);
    case Op::Intersection:
        return ks_sh_intsect(A, B, kTol, err);
    default:
        return ks_sh_diff(A, B, kTol, err);
    }
}

ks_shell *sphere(double x, double y, double z, double r)
{
    double c[3] = {x, y, z};
    int err = 0;
    return ks_sh_sph_wop(c, r, 1e-6, &err);
}


enum class Measure { FaceIntegral, ZFlux };

struct Case {
    const char *what;
    std::function<ks_shell *()> A, B;
    Op op;
    double volume;
    Measure measure;
    double tol; // on the volume
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.what << ", " << name(c.op); }

const double kBall = 4.0 * M_PI / 3.0;
const double kLens = 5.0 * M_PI / 12.0; // two unit balls, centres 1 apart
// The part of the box [x0, x0 + 1] x [y0, y1] x [z0, z1] (x0 > 0) within
// the unit cylinder about the z axis.
double poke(double x0, double y0, double y1, double z0, double z1)
{
    auto F = [](double y) { return 0.5 * (y * std::sqrt(1 - y * y) + std::asin(y)); };
    return (z1 - z0) * (F(y1) - F(y0) - x0 * (y1 - y0));
}
const double kPoke = poke(0.5, -0.2, 0.2, 0.3, 0.7);
// A box off the middle, found by a random sweep: the ends of the edges cut
// at its joints lie off their surfaces by rounding.
const double kX = 0.42775114412263493, kY0 = -0.1484439287417928, kY1 = 0.25155607125820723,
             kZ0 = 0.30268020093257142, kZ1 = 0.70268020093257144;
const double kPoke2 = poke(kX, kY0, kY1, kZ0, kZ1);
const double kBox2 = (kY1 - kY0) * (kZ1 - kZ0);

ks_shell *ball_a() { return sphere(0, 0, 0, 1); }
ks_shell *ball_b() { return sphere(1, 0, 0, 1); }
ks_shell *upright_cylinder() { return cylinder_shell(0, 0, 1, 0, 1); }
ks_shell *poking_box() { return box_shell(0.5, -0.2, 0.3, 1.5, 0.2, 0.7); }
ks_shell *shifted_box() { return box_shell(kX, kY0, kZ0, kX + 1, kY1, kZ1); }
ks_shell *unit_cube() { return box_shell(0, 0, 0, 1, 1, 1); }
// Inside the cube, touching its face x = 0 along a line, through top and
// bottom.
ks_shell *tangent_cylinder() { return cylinder_shell(0.25, 0.5, 0.25, -0.5, 1.5); }

class CutEdges : public ::testing::TestWithParam<Case> {};

TEST_P(CutEdges, ResultIsClosedChecksAndHasTheExactVolume)
{
    const Case c = GetParam();
    ks_shell *A = c.A(), *B = c.B();
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    int err = 0;
    ks_shell *r = run(c.op, A, B, &err);
    ASSERT_NE(r, nullptr) << err;
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_EQ(ks_check(r), 0);
    EXPECT_EQ(r->outer, 1);
    const double v = c.measure == Measure::ZFlux ? booltest::volume_by_z_flux(r) : booltest::volume(r);
    EXPECT_NEAR(v, c.volume, c.tol);
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

// The volumes within 1e-6 of their size; where a circle is fitted on the
// cube's top face (the tangent cylinder), within what the fit's tolerance
// (2e-6) allows along the circle.
INSTANTIATE_TEST_SUITE_P(
    Curved, CutEdges,
    ::testing::Values(
        Case{"sphere lens", ball_a, ball_b, Op::Union, 2 * kBall - kLens, Measure::FaceIntegral, 1e-6 * (2 * kBall - kLens)},
        Case{"sphere lens", ball_a, ball_b, Op::Intersection, kLens, Measure::FaceIntegral, 1e-6 * kLens},
        Case{"sphere lens", ball_a, ball_b, Op::Difference, kBall - kLens, Measure::FaceIntegral, 1e-6 * (kBall - kLens)},
        Case{"box poking out of a cylinder", upright_cylinder, poking_box, Op::Union, M_PI + 0.16 - kPoke, Measure::ZFlux,
             1e-6 * (M_PI + 0.16 - kPoke)},
        Case{"box poking out of a cylinder", upright_cylinder, poking_box, Op::Intersection, kPoke, Measure::ZFlux,
             1e-6 * kPoke},
        Case{"box poking out of a cylinder", upright_cylinder, poking_box, Op::Difference, M_PI - kPoke, Measure::ZFlux,
             1e-6 * (M_PI - kPoke)},
        Case{"box off the middle poking out", upright_cylinder, shifted_box, Op::Union, M_PI + kBox2 - kPoke2,
             Measure::ZFlux, 1e-6 * (M_PI + kBox2 - kPoke2)},
        Case{"box off the middle poking out", upright_cylinder, shifted_box, Op::Intersection, kPoke2, Measure::ZFlux,
             1e-6 * kPoke2},
        Case{"box off the middle poking out", upright_cylinder, shifted_box, Op::Difference, M_PI - kPoke2,
             Measure::ZFlux, 1e-6 * (M_PI - kPoke2)},
        Case{"cube and inside tangent cylinder", unit_cube, tangent_cylinder, Op::Union, 1 + M_PI / 16, Measure::ZFlux,
             2e-6 * M_PI / 2},
        Case{"cube and inside tangent cylinder", unit_cube, tangent_cylinder, Op::Intersection, M_PI / 16,
             Measure::ZFlux, 2e-6 * M_PI / 2},
        Case{"cube and inside tangent cylinder", unit_cube, tangent_cylinder, Op::Difference, 1 - M_PI / 16,
             Measure::ZFlux, 2e-6 * M_PI / 2}));

// The lens of the unit spheres about (0, 0, 0) and (1, 0, 0), whose octant
// faces are bounded by the coordinate planes through the centres: every
// face lies on one sphere; every trimming edge's 3-D curve lies on that
// sphere within its tolerance, and the new edges on the circle x = 0.5,
// y^2 + z^2 = 0.75; every p-curve's image lies within its tolerance on the
// plane or circle its edge follows (the old ones on y = 0, z = 0 or x = 0
// about either centre, the new ones on x = 0.5).
TEST(CutEdges, LensTrimmingCurvesLieOnTheirSpheresPlanesAndCircle)
{
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        ks_shell *A = ball_a(), *B = ball_b();
        int err = 0;
        ks_shell *r = run(op, A, B, &err);
        ASSERT_NE(r, nullptr) << name(op);
        for (ks_face *f : faces_of(r)) {
            double Q[3], N[3];
            // Just inside the face (1e-4 along its tangent plane): off
            // its own sphere by 5e-9, off the other one by far more.
            ASSERT_TRUE(booltest::face_probe(f, 1e-4, Q, N));
            const double onA = std::fabs(std::hypot(Q[0], Q[1], Q[2]) - 1.0);
            const double onB = std::fabs(std::hypot(Q[0] - 1.0, Q[1], Q[2]) - 1.0);
            ASSERT_LT(std::min(onA, onB), 1e-8) << name(op);
            ASSERT_GT(std::max(onA, onB), 1e-6) << name(op);
            const double cx = onA < onB ? 0.0 : 1.0;
            ks_tedge *te = f->ob->te0;
            do {
                double d[2];
                ASSERT_EQ(ks_domain(te->pedge, d), 0);
                double mid[3];
                ASSERT_GE(ks_eval1_0(0.5 * (d[0] + d[1]), te, mid), 0);
                const bool fresh = std::fabs(mid[0] - 0.5) < 1e-3;
                double worst3 = 0, worst_circle = 0, worst_p = 0;
                for (int i = 0; i <= 200; ++i) {
                    const double t = d[0] + (d[1] - d[0]) * i / 200.0;
                    double P[3], uv[3], S[3];
                    ASSERT_GE(ks_eval1_0(t, te, P), 0);
                    ASSERT_GE(ks_eval1_0(t, te->pedge, uv), 0);
                    ASSERT_GE(ks_eval2_0(uv[0], uv[1], f->srf, S), 0);
                    worst3 = std::max(worst3, std::fabs(std::hypot(P[0] - cx, P[1], P[2]) - 1.0));
                    const double x = S[0] - cx;
                    if (fresh) {
                        worst_circle = std::max(worst_circle, std::fabs(P[0] - 0.5) +
                                                                  std::fabs(P[1] * P[1] + P[2] * P[2] - 0.75));
                        worst_p = std::max(worst_p, std::fabs(S[0] - 0.5));
                    } else {
                        worst_p = std::max(worst_p, std::min({std::fabs(x), std::fabs(S[1]), std::fabs(S[2])}));
                    }
                }
                EXPECT_LE(worst3, te->e_tol + 1e-12) << name(op);
                EXPECT_LE(worst_circle, te->e_tol + 1e-12) << name(op);
                EXPECT_LE(worst_p, te->pe_tol + 1e-12) << name(op);
                te = te->next;
            } while (te != f->ob->te0);
        }
        free_shell(r);
        free_shell(A);
        free_shell(B);
    }
}

} // namespace
