// The faces of a closed shell close: their vector areas (the integrals of
// the normal over each face) add up to none.  The answer check holds R's
// faces to that: a shell whose topology is closed and passes the library's
// check but one of whose face regions is not the one its loops bound has a
// volume that hangs on the point it is taken about, and may hold the
// volume bounds about the one point they are taken about while wrong.  The
// loops' vector areas are held to closed forms, and answers of crossed
// cylinders made with the check off are refused wherever their faces (by
// the host's own flux) do not close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/face_measure_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "boolean_measure.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/loop_preparation_internal.h"

namespace {

using boolplace::compose;
using boolplace::M34;
using boolplace::shift;
using boolplace::turn;
using ks::BooleanOp;

constexpr double kTol = 1e-6;

void drop(ks_shell *s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

// A face's vector area in the shell's outward sense, summed over its loops.
bool face_varea(ks_shell *S, ks_face *f, const double O[3], double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    ks_boundary *b = f->ob;
    do {
        const ks::LoopMeasure m = ks::measure_loop(f, b, O, 1e-9);
        if (!m.known)
            return false;
        for (int k = 0; k < 3; ++k)
            out[k] += (S->outer < 0 ? -1.0 : 1.0) * m.varea[k];
        b = b->next;
    } while (b && b != f->ob);
    return true;
}

// A turned and shifted cylinder, as built and prepared: its end discs have
// the vector areas pi r^2 along the axis either way, the lateral face none;
// a box's faces their areas along their outward normals.
TEST(AnswerCheckClosure, VectorAreasOfFacesMatchClosedForms)
{
    const double r = 3.0, h = 7.0;
    const M34 G = compose(shift(1.5, -2.0, 0.5), turn(0.3, 0.5, 0.8, 1.1));
    const double axis[3] = {G[2], G[6], G[10]};
    const double O[3] = {0.2, 0.1, -0.3};
    for (int prepared = 0; prepared < 2; ++prepared) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        ks_shell *C = kss_cyl(r, h, G.data());
        ASSERT_NE(C, nullptr);
        if (prepared) {
            ASSERT_EQ(kss_prepare(C), 0);
        }
        double net[3] = {0, 0, 0};
        int discs = 0;
        ks_face *f = C->face0;
        do {
            double v[3];
            ASSERT_TRUE(face_varea(C, f, O, v));
            const double along = v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2];
            const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (n > 1.0) {
                ++discs;
                EXPECT_NEAR(std::fabs(along), M_PI * r * r, 1e-6);
                EXPECT_NEAR(n, std::fabs(along), 1e-6);
            } else {
                // the lateral face, a closed band
                EXPECT_LT(n, 1e-6);
            }
            for (int k = 0; k < 3; ++k)
                net[k] += v[k];
            f = f->next;
        } while (f && f != C->face0);
        EXPECT_EQ(discs, 2);
        EXPECT_LT(std::sqrt(net[0] * net[0] + net[1] * net[1] + net[2] * net[2]), 1e-6);
        drop(C);
    }
    // The box [0, 2] x [0, 3] x [0, 5]: each face its area along its
    // outward normal, one of the coordinate axes.
    const double H[12] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 5, 0};
    ks_shell *B = kss_box(H);
    ASSERT_NE(B, nullptr);
    const double areas[3] = {15, 10, 6};
    ks_face *f = B->face0;
    int faces = 0;
    do {
        double v[3];
        ASSERT_TRUE(face_varea(B, f, O, v));
        int k = 0;
        for (int j = 1; j < 3; ++j)
            if (std::fabs(v[j]) > std::fabs(v[k]))
                k = j;
        EXPECT_NEAR(std::fabs(v[k]), areas[k], 1e-9);
        EXPECT_NEAR(std::fabs(v[(k + 1) % 3]) + std::fabs(v[(k + 2) % 3]), 0.0, 1e-9);
        ++faces;
        f = f->next;
    } while (f && f != B->face0);
    EXPECT_EQ(faces, 6);
    drop(B);
}

// Equal cylinders crossed at right angles (radius 45): A along z over
// [0, 200], B along x over [-100, 100] with its axis 4e-6 below A's top
// plane; A's seam turned to pi/2 puts it on the point where A's top circle
// grazes B.  With the check off, B - A once came out one shell without an
// open edge, passing the library's check, whose faces did not close (net
// vector area pi r^2: a face of A whose only loop winds round A), its
// volume 1455004 for 1029345.  Every answer made with the check off whose
// faces do not close (by the host's own flux) is refused by the check.
TEST(AnswerCheckClosure, AnswersWhoseFacesDoNotCloseAreRefused)
{
    const double r = 45, z = 200 - 4e-6;
    const M34 along_x = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const M34 HA = turn(0, 0, 1, M_PI / 2);
    const M34 HB = compose(along_x, compose(shift(-z, 0, -100), turn(0, 0, 1, 2.6090948573185018)));
    for (int prepared = 0; prepared < 2; ++prepared) {
        for (BooleanOp op : {BooleanOp::subtract, BooleanOp::unite}) {
            for (bool swap : {true, false}) {
                SCOPED_TRACE(std::string(prepared ? "prepared, " : "as built, ") +
                             (op == BooleanOp::subtract ? "difference" : "union") + (swap ? " B, A" : " A, B"));
                ks_shell *A = kss_cyl(r, 200, HA.data()), *B = kss_cyl(r, 200, HB.data());
                ASSERT_TRUE(A && B);
                if (prepared) {
                    ASSERT_EQ(kss_prepare(A), 0);
                    ASSERT_EQ(kss_prepare(B), 0);
                }
                ks_shell *X = swap ? B : A, *Y = swap ? A : B;
                ks::set_answer_check_for_bench(false);
                int err = 0;
                ks_shell *R = op == BooleanOp::subtract ? ks_sh_diff(X, Y, kTol, &err) : ks_sh_union(X, Y, kTol, &err);
                ks::set_answer_check_for_bench(true);
                if (R && R->next == R) {
                    const double c[3] = {0, 0, 100};
                    const boolmeasure::Measure m = boolmeasure::measure_ring(R, c, 1e-6);
                    if (m.open == 0 && m.unsound == 0 && m.varea > 1.0) {
                        // As the boolean checks its answers: the operands'
                        // loops prepared, both measured about the middle of
                        // their common box as the bounds need them.
                        int perr = 0;
                        ks::loop_preparation loops(X, Y, &perr);
                        ASSERT_EQ(perr, 0);
                        const ks_mmbox *bX = ks_box(X), *bY = ks_box(Y);
                        ASSERT_TRUE(bX && bY && bX->min && bY->min);
                        double lo[3], hi[3];
                        ks::ShellMeasure mX, mY;
                        for (int k = 0; k < 3; ++k) {
                            lo[k] = std::min(bX->min[k], bY->min[k]);
                            hi[k] = std::max(bX->max[k], bY->max[k]);
                            mX.O[k] = mY.O[k] = 0.5 * (lo[k] + hi[k]);
                        }
                        ks_mmbox both;
                        both.min = lo;
                        both.max = hi;
                        mX.abs_tol = mY.abs_tol = ks::loop_tolerance(&both, mX.O, kTol);
                        mX.lazy = mY.lazy = true;
                        ks::SampleSet set;
                        ASSERT_TRUE(ks::sample_operands(X, Y, kTol, set));
                        EXPECT_EQ(ks::check_result(op, X, Y, mX, mY, set, R, kTol), ks::kAnswerVolume)
                            << "net vector area " << m.varea << ", volume " << m.volume;
                    }
                }
                boolmeasure::free_ring(R);
                drop(A);
                drop(B);
            }
        }
    }
}

} // namespace
