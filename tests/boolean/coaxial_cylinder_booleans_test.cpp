// Union, intersection and difference of two closed cylinders on one axis
// with one radius: their lateral faces coincide over the common height and
// their end discs may lie on each other.  Every answer is either a closed
// valid shell of the exact volume, or no result at all when one cylinder
// holds the other (the caller then settles the case by containment), with
// both operands left closed, valid and of their own volumes.  The laterals
// are met once as plain rational surfaces and once marked as cylinders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "../support/ks_test.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::cylinder_shell;
using booltest::faces_of;
using booltest::free_shell;

constexpr double kTol = 1e-6;

// Marks the lateral face's surface as a cylinder, as the kernel's own
// constructors do: the face/face stage then takes the two laterals for
// coincident analytic surfaces instead of meeting them on the general route.
void type_lateral(ks_shell *s)
{
    for (ks_face *f : faces_of(s)) {
        ks_mmbox *b = ks_box(f);
        if (b->max[2] - b->min[2] > 1e-9)
            f->srf->stype = KS_CYLINDER;
    }
}

struct Coax {
    const char *name;
    double cx, cy, r;
    double a0, a1; // first cylinder's height range
    double b0, b1; // second cylinder's
};

void PrintTo(const Coax &c, std::ostream *os) { *os << c.name; }

enum class Op { Union, Intersection, Difference };

const char *op_name(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

// Runs op on P (over [p0, p1]) and Q (over [q0, q1]) and checks the answer
// against the exact volume.
void check(const Coax &c, Op op, double p0, double p1, double q0, double q1, bool typed, const std::string &what)
{
    const double area = M_PI * c.r * c.r;
    const double common = std::max(0.0, std::min(p1, q1) - std::max(p0, q0));
    const double want = op == Op::Union          ? area * ((p1 - p0) + (q1 - q0) - common)
                        : op == Op::Intersection ? area * common
                                                 : area * ((p1 - p0) - common);
    const bool nested = (q0 >= p0 && q1 <= p1) || (p0 >= q0 && p1 <= q1);
    ks_shell *P = cylinder_shell(c.cx, c.cy, c.r, p0, p1);
    ks_shell *Q = cylinder_shell(c.cx, c.cy, c.r, q0, q1);
    if (typed) {
        type_lateral(P);
        type_lateral(Q);
    }
    int err = 0;
    ks_shell *R = op == Op::Union          ? ks_sh_union(P, Q, kTol, &err)
                  : op == Op::Intersection ? ks_sh_intsect(P, Q, kTol, &err)
                                           : ks_sh_diff(P, Q, kTol, &err);
    EXPECT_EQ(err, 0) << what;
    if (R) {
        EXPECT_EQ(ks_n_sh_null_twin(R, 0), 0) << what;
        EXPECT_EQ(ks_check(R), 0) << what;
        EXPECT_NEAR(booltest::volume_by_z_flux(R), want, 1e-6 * std::max(want, 1.0)) << what;
        // The face integral where every face can be integrated.
        const double v = booltest::volume(R);
        if (!std::isnan(v)) {
            EXPECT_NEAR(v, want, 1e-6 * std::max(want, 1.0)) << what;
        }
        free_shell(R);
    } else if (err == 0) {
        // No result: the shells must not cut each other, which for two
        // overlapping cylinders on one axis means one holds the other; both
        // are then handed back whole.
        EXPECT_TRUE(nested) << what << ": no result for cylinders that cut each other";
        for (ks_shell *S : {P, Q}) {
            EXPECT_EQ(ks_n_sh_null_twin(S, 0), 0) << what;
            EXPECT_EQ(ks_check(S), 0) << what;
        }
        EXPECT_NEAR(booltest::volume_by_z_flux(P), area * (p1 - p0), 1e-9) << what;
        EXPECT_NEAR(booltest::volume_by_z_flux(Q), area * (q1 - q0), 1e-9) << what;
    }
    free_shell(P);
    free_shell(Q);
}

class CoaxialCylinders : public ::testing::TestWithParam<Coax> {};

void run_table_row(const Coax &c, bool typed)
{
    const std::string kind = typed ? " (typed laterals)" : "";
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        check(c, op, c.a0, c.a1, c.b0, c.b1, typed, std::string(c.name) + kind + ", " + op_name(op));
        check(c, op, c.b0, c.b1, c.a0, c.a1, typed, std::string(c.name) + kind + " swapped, " + op_name(op));
    }
}

TEST_P(CoaxialCylinders, ClosedResultOfExactVolumeInEitherOrder) { run_table_row(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(
    SameAxisSameRadius, CoaxialCylinders,
    ::testing::Values(Coax{"shared bottom", 0, 0, 0.578125, 0.53125, 1.78125, 0.53125, 1.265625},
                      Coax{"shared bottom, thin", 0, 0, 0.125, 0.0, 2.0, 0.0, 0.25},
                      Coax{"shared bottom, wide", 0.3, -0.2, 0.75, -0.5, 0.5, -0.5, 0.125},
                      Coax{"shared top", 0, 0, 0.5, 0.0, 1.0, 0.25, 1.0},
                      Coax{"shared top, off the origin", 0.3, -0.2, 0.578125, 0.0, 1.0, 0.6875, 1.0},
                      Coax{"shifted", 0, 0, 0.5, 0.0, 1.0, 0.5, 1.5},
                      Coax{"shifted, reported radius", 0, 0, 0.578125, 0.53125, 1.78125, 1.265625, 2.5},
                      Coax{"shifted, small overlap", 0.3, -0.2, 0.25, 0.0, 1.0, 0.9375, 1.5},
                      Coax{"one inside the other, no shared end", 0, 0, 0.5, 0.0, 1.0, 0.25, 0.75},
                      Coax{"equal", 0, 0, 0.578125, 0.53125, 1.78125, 0.53125, 1.78125}));

// The same solids with laterals known to be cylinders: their coincidence is
// found from the surfaces' records.
class TypedCoaxialCylinders : public ::testing::TestWithParam<Coax> {};

TEST_P(TypedCoaxialCylinders, ClosedResultOfExactVolumeInEitherOrder) { run_table_row(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(
    SameAxisSameRadius, TypedCoaxialCylinders,
    ::testing::Values(Coax{"shared bottom", 0, 0, 0.578125, 0.53125, 1.78125, 0.53125, 1.265625},
                      Coax{"shared top, off the origin", 0.3, -0.2, 0.578125, 0.0, 1.0, 0.6875, 1.0},
                      Coax{"shifted", 0, 0, 0.5, 0.0, 1.0, 0.5, 1.5},
                      Coax{"nested, shared top", 0, 0, 0.71875, 0.1875, 1.078125, 0.484375, 1.078125},
                      Coax{"one inside the other, no shared end", 0, 0, 0.5, 0.0, 1.0, 0.25, 0.75},
                      Coax{"equal", 0, 0, 0.578125, 0.53125, 1.78125, 0.53125, 1.78125}));

} // namespace
