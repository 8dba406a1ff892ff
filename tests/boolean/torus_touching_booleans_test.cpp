// Booleans of tori with solids that touch them along a whole circle (a
// cylinder or a sphere in the hole on the inner equator, a second torus on
// the top circle, a box face on the top or bottom circle), with the seams on
// the circle or turned away from it, and of tori that coincide.  Surfaces
// that touch without crossing cut no face: every operation answers nothing
// with *err 0 and both operands untouched, and the containment query
// settles the pair (apart, nested or coincident) to its exact volumes.
// Tori cut just past such a tangency are checked against their exact
// volumes too, so that touching is not mistaken for crossing.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::bytes_of;
using booltest::cylinder_shell;
using booltest::free_shell;
using booltest::torus_shell;

constexpr double kTol = 1e-6;

enum class Op { Union, Intersection, Difference };

const char *name(Op op)
{
    return op == Op::Union ? "union" : (op == Op::Intersection ? "intersection" : "difference");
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
    return ks_sh_sph_wop(c, r, kTol, &err);
}

double torus_volume(double R, double a) { return 2 * M_PI * M_PI * R * a * a; }
double cylinder_volume(double r, double h) { return M_PI * r * r * h; }

struct Settled {
    std::string label;
    std::function<ks_shell *()> A, B;
    int containment; // ks_q_sh_in_sh: 0 apart, 1 B inside A, 2 coincident
    double va, vb;   // exact volumes of A and B
};

void PrintTo(const Settled &c, std::ostream *os) { *os << c.label; }

class TorusTouching : public ::testing::TestWithParam<Settled> {};

// The shells touch along a circle (or coincide) and cross nowhere: no face
// pair makes a new edge, so nothing is cut and the caller settles the case.
TEST_P(TorusTouching, NothingIsCutAndContainmentSettlesTheExactVolume)
{
    const Settled &c = GetParam();
    const double I = c.containment == 0 ? 0.0 : c.vb;
    const double want[3] = {c.va + c.vb - I, I, c.va - I};
    int n = 0;
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        ks_shell *A = c.A(), *B = c.B();
        ASSERT_NE(A, nullptr);
        ASSERT_NE(B, nullptr);
        ASSERT_EQ(ks_n_sh_null_twin(A, 0), 0);
        ASSERT_EQ(ks_n_sh_null_twin(B, 0), 0);
        const std::vector<unsigned char> a0 = bytes_of(A), b0 = bytes_of(B);
        int err = 0;
        ks_shell *r = run(op, A, B, &err);
        EXPECT_EQ(r, nullptr) << name(op);
        EXPECT_EQ(err, 0) << name(op);
        EXPECT_TRUE(bytes_of(A) == a0) << name(op) << ": operand A changed";
        EXPECT_TRUE(bytes_of(B) == b0) << name(op) << ": operand B changed";
        const int q = ks_q_sh_in_sh(A, B, kTol);
        EXPECT_EQ(q, c.containment) << name(op);
        // The settled volume, as a caller composes it.
        const double va = c.va, vb = c.vb;
        double got;
        if (op == Op::Union)
            got = q == 2 ? vb : q == 1 ? va : va + vb;
        else if (op == Op::Intersection)
            got = q == 2 ? va : q == 1 ? vb : 0.0;
        else
            got = q == 2 ? 0.0 : q == 1 ? va - vb : va;
        EXPECT_NEAR(got, want[n], 1e-12) << name(op);
        // The operands' own volumes, from their faces, match the exact ones.
        // (A sphere's faces hold it within the tolerance only.)
        EXPECT_NEAR(booltest::volume(A), c.va, kTol) << name(op);
        EXPECT_NEAR(booltest::volume(B), c.vb, kTol) << name(op);
        free_shell(r);
        free_shell(A);
        free_shell(B);
        ++n;
    }
}

const double kTorus = torus_volume(1, 0.25);

INSTANTIATE_TEST_SUITE_P(
    Circles, TorusTouching,
    ::testing::Values(
        // The cylinder r 0.75 in the hole touches the inner equator (v = 0.5,
        // a knot line of the torus off its seams) from outside.
        Settled{"cylinder in the hole on the inner equator", [] { return torus_shell(0, 0, 0, 1, 0.25); },
                [] { return cylinder_shell(0, 0, 0.75, -1, 1); }, 0, kTorus, cylinder_volume(0.75, 2)},
        Settled{"cylinder in the hole, torus turned", [] { return torus_shell(0, 0, 0, 1, 0.25, 0.3); },
                [] { return cylinder_shell(0, 0, 0.75, -1, 1); }, 0, kTorus, cylinder_volume(0.75, 2)},
        Settled{"cylinder in the hole, off-centre torus turned",
                [] { return torus_shell(0.2, -0.1, 0.3, 1, 0.25, 1.1); },
                [] { return cylinder_shell(0.2, -0.1, 0.75, -0.5, 1.5); }, 0, kTorus, cylinder_volume(0.75, 2)},
        // A sphere of radius 0.75 about the centre touches the inner equator.
        Settled{"sphere in the hole on the inner equator", [] { return torus_shell(0, 0, 0, 1, 0.25, 0.7); },
                [] { return sphere(0, 0, 0, 0.75); }, 0, kTorus, 4.0 / 3.0 * M_PI * 0.421875},
        // Tori stacked on each other touch along the circle of radius 1 in
        // z = 0.25: the top circle of one, the bottom circle of the other.
        Settled{"stacked tori", [] { return torus_shell(0, 0, 0, 1, 0.25); },
                [] { return torus_shell(0, 0, 0.5, 1, 0.25); }, 0, kTorus, kTorus},
        Settled{"stacked tori, upper turned", [] { return torus_shell(0, 0, 0, 1, 0.25); },
                [] { return torus_shell(0, 0, 0.5, 1, 0.25, 0.4); }, 0, kTorus, kTorus},
        Settled{"stacked tori, both turned", [] { return torus_shell(0, 0, 0, 1, 0.25, 2.0); },
                [] { return torus_shell(0, 0, 0.5, 1, 0.25, -0.9); }, 0, kTorus, kTorus},
        // A torus lying on the top face of a box.
        Settled{"torus on a box's top face", [] { return box_shell(-2, -2, -1, 2, 2, 0); },
                [] { return torus_shell(0, 0, 0.25, 1, 0.25, 0.5); }, 0, 16.0, kTorus},
        // A torus inside a box, touching its top face from inside, and one
        // held between its top and bottom faces.
        Settled{"torus in a box under its top face", [] { return box_shell(-2, -2, -1, 2, 2, 0.25); },
                [] { return torus_shell(0, 0, 0, 1, 0.25); }, 1, 20.0, kTorus},
        Settled{"torus in a slab between its faces", [] { return box_shell(-1.5, -1.5, -0.25, 1.5, 1.5, 0.25); },
                [] { return torus_shell(0, 0, 0, 1, 0.25, 0.25); }, 1, 4.5, kTorus},
        // A torus in a cylinder, its outer equator (the seam edge v = 0)
        // touching the wall from inside.
        Settled{"torus in a cylinder on its outer equator", [] { return cylinder_shell(0, 0, 1.25, -1, 1); },
                [] { return torus_shell(0, 0, 0, 1, 0.25, 0.2); }, 1, cylinder_volume(1.25, 2), kTorus},
        // Tori that coincide, with their seams together or turned apart.
        Settled{"identical tori", [] { return torus_shell(0, 0, 0, 1, 0.25); },
                [] { return torus_shell(0, 0, 0, 1, 0.25); }, 2, kTorus, kTorus},
        Settled{"coincident tori, one turned", [] { return torus_shell(0, 0, 0, 1, 0.25); },
                [] { return torus_shell(0, 0, 0, 1, 0.25, 0.6); }, 2, kTorus, kTorus}),
    [](const ::testing::TestParamInfo<Settled> &info) {
        std::string s;
        for (char ch : info.param.label)
            s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return s;
    });

// The volume of the torus (centre circle R, tube a) within the distance
// rc < R of its axis, rc > R - a: with rho = R - a cos(t), the tube's
// section over [R - a, rc] swept round, 4 pi a^2 times the integral of
// (R - a cos t) sin^2 t over [0, acos((R - rc) / a)].
double torus_within(double R, double a, double rc)
{
    const double t = std::acos((R - rc) / a), s = std::sin(t);
    return 4 * M_PI * a * a * (R * (0.5 * t - 0.25 * std::sin(2 * t)) - a * s * s * s / 3.0);
}

// Just past the tangency the cylinder cuts the tube: a closed, sound
// result of the exact volume (the section circles are iso-lines of both
// surfaces, so the volume holds far within the tolerance), never the
// touching answer.
TEST(TorusTouching, CylinderJustPastTheInnerEquatorCutsTheTube)
{
    for (double rc : {0.8, 0.76}) {
        for (double turn : {0.0, 0.3}) {
            const double I = torus_within(1, 0.25, rc), VA = kTorus, VB = cylinder_volume(rc, 2);
            const double want[3] = {VA + VB - I, I, VA - I};
            int n = 0;
            for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
                SCOPED_TRACE(std::string(name(op)) + " rc " + std::to_string(rc) + " turn " + std::to_string(turn));
                ks_shell *A = torus_shell(0, 0, 0, 1, 0.25, turn), *B = cylinder_shell(0, 0, rc, -1, 1);
                int err = 0;
                ks_shell *r = run(op, A, B, &err);
                EXPECT_EQ(err, 0);
                EXPECT_NE(r, nullptr) << "the cut was taken for a touch";
                if (r) {
                    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
                    EXPECT_EQ(ks_check(r), 0);
                    EXPECT_NEAR(booltest::volume(r), want[n], 1e-7);
                }
                free_shell(r);
                free_shell(A);
                free_shell(B);
                ++n;
            }
        }
    }
}

// The check of the closed form above against the plain sum of rings.
TEST(TorusTouching, VolumeWithinARadiusMatchesASumOfRings)
{
    const double R = 1, a = 0.25, rc = 0.8;
    const int n = 200000;
    double V = 0;
    const double lo = R - a, h = (rc - lo) / n;
    for (int k = 0; k < n; ++k) {
        const double rho = lo + (k + 0.5) * h, d = rho - R;
        V += 2 * M_PI * rho * 2 * std::sqrt(a * a - d * d) * h;
    }
    EXPECT_NEAR(torus_within(R, a, rc), V, 1e-8);
    // The whole tube's width gives the whole torus.
    EXPECT_NEAR(torus_within(R, a, R + a), torus_volume(R, a), 1e-12);
}

} // namespace
