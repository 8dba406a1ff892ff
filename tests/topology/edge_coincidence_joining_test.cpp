// Two faces join along edges whose 3-D curves run together, although one
// face's uv curve strays from its edge farther than the edge's tolerance
// says (as files give them: a uv curve fitted loosely beside an exact 3-D
// curve); the joined edge's tolerance then tells the true gap.  Edges whose
// curves part by more than the tolerance stay apart.
#include <cmath>
#include <vector>

#include "ks_test.h"
#include "topology_fixtures.h"

#include "eval/surface_eval.h"
#include "curve/editing/curve_merge.h"
#include "object/model/generic.h"
#include "topology/records/face_joining.h"
#include "topology/records/topology_queries.h"

namespace {

using namespace topotest;

struct EdgeCoincidenceJoining : BalancedMemoryTest {};

// The square [1, 2] x [0, 1] on z = 0 (its plane over [0.9, 2] x [0, 1]):
// its side x = 1 runs down from (1, 1) with a 3-D curve at an uneven speed
// (at y = 0.6 halfway through its parameters) moved by dx, and a uv curve
// of three straight pieces (each monotone) zigzagging off the side by w at
// v = 0.75 and 0.25.
ks_face *right_square(double w, double dx)
{
    ks_curve *pc = line({1, 1}, {1 + w, 0.75}, 0, 0.25);
    ks_curve *mid = line({1 + w, 0.75}, {1 - w, 0.25}, 0.25, 0.75), *end = line({1 - w, 0.25}, {1, 0}, 0.75, 1);
    ks_crv_combine(pc, mid);
    ks_crv_combine(pc, end);
    for (ks_curve *c : {mid, end}) {
        ks_ob *ob = c;
        ks_delete(&ob);
    }
    ks_tedge *side = ks_bld_te(nullptr, nullptr, nullptr, curve(2, 0, 1, {{1 + dx, 1, 0}, {1 + dx, 0.2, 0}, {1 + dx, 0, 0}}),
                               1e-3, 0, -1, 1, pc, 1e-3, nullptr);
    const double C[4][2] = {{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    for (int i = 0; i < 3; ++i)
        ks_bld_te(side, nullptr, nullptr, line({C[i][0], C[i][1], 0}, {C[i + 1][0], C[i + 1][1], 0}), 1e-3, 0, -1,
                  1, line({C[i][0], C[i][1]}, {C[i + 1][0], C[i + 1][1]}), 1e-3, nullptr);
    return ks_bld_face(nullptr, nullptr, nullptr, plane(0.9, 2, 0, 1), 0, 0,
                       ks_bld_bnd(nullptr, nullptr, nullptr, 0, side));
}

// The largest distance of the uv curve's image from the line x = 1, z = 0.
double gap_to_side(ks_tedge *te, ks_surface *srf)
{
    const std::vector<double> d = domain_of(te->pedge);
    double worst = 0;
    for (int i = 0; i <= 512; ++i) {
        const std::vector<double> uv = point_at(te->pedge, d[0] + (d[1] - d[0]) * i / 512.0, 2);
        double P[3];
        EXPECT_GE(ks_eval_srf_0(uv[0], uv[1], srf, P), 0);
        worst = std::fmax(worst, std::hypot(P[0] - 1.0, P[2]));
    }
    return worst;
}

TEST_F(EdgeCoincidenceJoining, StrayUvCurveJoinsAndItsToleranceTellsTheGap)
{
    struct Case {
        const char *name;
        double w, dx;
        int joined;
    } const cases[] = {
        {"uv curve on its edge", 0.0, 0.0, 1},
        {"uv curve 0.005 off its edge", 0.005, 0.0, 1},
        {"curves 0.005 apart", 0.0, 0.005, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FaceHolder a(join_face(unit_square_ccw(), 0, 1, 0, 1));
        FaceHolder b(right_square(c.w, c.dx));
        ks_tedge *side = b.f->ob->te0;
        const double gap = gap_to_side(side, b.f->srf);
        double dev = 0;
        EXPECT_EQ(rma_join_face_face(a.f, b.f, 2e-3, 1e-3, 0, 10, 0, &dev, nullptr, nullptr, nullptr, nullptr),
                  c.joined);
        if (!c.joined) {
            EXPECT_EQ(side->twin, nullptr);
            EXPECT_EQ(ks_n_face_null_twin(b.f, 0), 4);
            continue;
        }
        ASSERT_NE(side->twin, nullptr);
        EXPECT_EQ(side->twin->owner->owner, a.f);
        // a's exact side keeps its curve; b's edge takes the gap as its
        // tolerance.
        EXPECT_EQ(side->edge, nullptr);
        // (The gap is found from samples: within two hundredths of it.)
        EXPECT_GE(side->e_tol, 0.98 * gap);
        EXPECT_LE(side->e_tol, std::fmax(gap, 1e-3) + 1e-4);
        // Both faces sound.
        EXPECT_EQ(ks_check(a.f), 0);
        EXPECT_EQ(ks_check(b.f), 0);
    }
}

} // namespace
