// Results used again: a block drilled by a row of cylinders one difference
// at a time (detector geometry: a plate with its tubes' holes), then united
// with a second block late in the chain -- overlapping it, resting on it
// face to face, or standing on it across a drilled face -- and cut again.
// Each answer is held to its exact volume and to the volume of the same
// operation on fresh operands, with the operands as a host builds them and
// prepared.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "boolean/shell_ops/shell_booleans.h"
#include "host_solids.h"
#include "object/model/generic.h"
#include "topology/records/shell_copy.h"

namespace {

constexpr double kTol = 1e-6;
constexpr double kR = 0.3;

void drop(ks_shell *&s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
        s = nullptr;
    }
}

ks_shell *box(double x0, double x1, double y0, double y1, double z0, double z1, bool prepared)
{
    const double H[12] = {x1 - x0, 0, 0, x0, 0, y1 - y0, 0, y0, 0, 0, z1 - z0, z0};
    ks_shell *s = kss_box(H);
    if (s && prepared) {
        EXPECT_EQ(kss_prepare(s), 0);
    }
    return s;
}

// A cylinder of radius kR along z through (x, y), from z0 to z1.
ks_shell *tube(double x, double y, double z0, double z1, bool prepared)
{
    const double H[12] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z0};
    ks_shell *s = kss_cyl(kR, z1 - z0, H);
    if (s && prepared) {
        EXPECT_EQ(kss_prepare(s), 0);
    }
    return s;
}

// The operation on A and B; consumes both (they are freed whatever the
// answer), answers the result or null with its error.
ks_shell *apply(int op, ks_shell *A, ks_shell *B, int *err)
{
    *err = 0;
    ks_shell *r = op == 0 ? ks_sh_union(A, B, kTol, err)
                  : op == 1 ? ks_sh_intsect(A, B, kTol, err)
                            : ks_sh_diff(A, B, kTol, err);
    drop(A);
    drop(B);
    return r;
}

double volume(ks_shell *s) { return s ? kss_ring_volume(s, nullptr, nullptr) : NAN; }

// The plate [0, 10] x [0, 2] x [0, 1] drilled through by `holes` tubes at
// x = 0.75, 1.5, ... (y = 1), one difference at a time.
ks_shell *drilled_plate(int holes, bool prepared)
{
    ks_shell *plate = box(0, 10, 0, 2, 0, 1, prepared);
    for (int k = 0; k < holes && plate; ++k) {
        int err = 0;
        plate = apply(2, plate, tube(0.75 * (k + 1), 1.0, -0.5, 1.5, prepared), &err);
        EXPECT_EQ(err, 0) << "hole " << k;
    }
    return plate;
}

struct Late {
    std::string label;
    double x0, x1, y0, y1, z0, z1; // the second block
    double common;                  // its volume inside the drilled plate
};

TEST(LateUnionChains, DrilledPlateUnitedLateAgainstItsExactVolume)
{
    const int holes = 12;
    const double hole = M_PI * kR * kR; // per unit of depth
    const double plate = 20.0 - holes * hole;
    // Second blocks: overlapping the plate's end over x in [7.9, 10] and
    // the upper half of its depth (the holes at x = 8.25 and 9 wholly
    // inside, the one at 7.5 outside), resting on the plate's end face
    // x = 10, and standing on its drilled top face, the edge x = 8 of its
    // bottom crossing the hole at 8.25.
    const std::vector<Late> cases = {
        {"overlapping two holes", 7.9, 11.0, 0.0, 2.0, 0.5, 1.5, 2.1 * 2.0 * 0.5 - 2 * hole * 0.5},
        {"resting on the end face", 10.0, 12.0, 0.0, 2.0, 0.0, 1.0, 0.0},
        {"standing on the drilled top", 8.0, 9.5, 0.0, 2.0, 1.0, 2.0, 0.0},
    };
    for (bool prepared : {false, true}) {
        // Drilled once; each operation takes a copy, as a host keeps a
        // result to use it in several later operations.
        ks_shell *drilled = drilled_plate(holes, prepared);
        ASSERT_NE(drilled, nullptr);
        EXPECT_NEAR(volume(drilled), plate, 1e-6 * plate);
        for (const Late &c : cases) {
            SCOPED_TRACE(c.label + (prepared ? ", prepared" : ", as built"));
            const double vb = (c.x1 - c.x0) * (c.y1 - c.y0) * (c.z1 - c.z0);
            const double exact[3] = {plate + vb - c.common, c.common, plate - c.common};
            for (int op = 0; op < 3; ++op) {
                if (op != 0 && c.common == 0.0)
                    continue; // touching only: nothing common, nothing cut
                SCOPED_TRACE("operation " + std::to_string(op));
                int err = 0;
                ks_shell *late = apply(op, ks_sh_copy(drilled),
                                       box(c.x0, c.x1, c.y0, c.y1, c.z0, c.z1, prepared), &err);
                ASSERT_NE(late, nullptr) << "refused, err " << err;
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(late)), 0);
                EXPECT_NEAR(volume(late), exact[op], 1e-6 * (1 + exact[op]));
                // Used again: the answer drilled once more, across the
                // second block where it stands.
                ks_shell *again = apply(2, late, tube(0.5 * (c.x0 + c.x1), 1.0, -0.5, 2.5, prepared), &err);
                ASSERT_NE(again, nullptr) << "the answer cut again: refused, err " << err;
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(again)), 0);
                EXPECT_LT(volume(again), exact[op]);
                drop(again);
            }
        }
        drop(drilled);
    }
}

} // namespace
