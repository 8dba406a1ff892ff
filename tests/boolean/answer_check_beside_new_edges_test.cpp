// The answer check where the operands' boundaries cross: the union of the
// unit box and a cylinder of radius 0.3 through it (along z through the top
// and bottom faces, along x through two sides), the operands as built and
// prepared.  Points stepped just off the box's faces inside the cylinder
// lie a few thousandths from the new circles; the check classifies them
// along their way off the face, and a result that lost the stub of the
// cylinder on either side (its volume within every bound) is still refused
// there.  The crossings counted along a segment are held against the exact
// sides of points of the right result (inside the box or the cylinder).
// And what the result holds unchanged from an operand is taken as it came
// though the run worked out the forms of its p-curves' splines, which the
// operand left unknown; known forms must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "boolean/shell_ops/unchanged_faces_internal.h"
#include "host_solids.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "topology/classification/shell_containment_internal.h"
#include "topology/records/shell_copy.h"

namespace {

using ks::BooleanOp;

constexpr double kTol = 1e-6;
constexpr double kR = 0.3;
const double kPi = std::acos(-1.0);

void drop(ks_shell *s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

const double kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The cylinder of radius 0.3 about the box's axis through its centre, from
// lo to hi along that axis (z, or x when along_x: z turned onto x).
ks_shell *cylinder(bool along_x, double lo, double hi)
{
    if (along_x) {
        const double H[12] = {0, 0, 1, lo, 0, 1, 0, 0.5, -1, 0, 0, 0.5};
        return kss_cyl(kR, hi - lo, H);
    }
    const double H[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, lo};
    return kss_cyl(kR, hi - lo, H);
}

// Inside the unit box or the full cylinder (from -0.5 to 1.5): the exact
// side of P in the right union, and its distance from that union's boundary
// is at least `clear` (else false: too near to judge).
bool truly_inside(const double *P, bool along_x, double clear, bool *inside)
{
    const double a = along_x ? P[0] : P[2];
    const double p = along_x ? P[1] : P[0], q = along_x ? P[2] : P[1];
    const double r = std::hypot(p - 0.5, q - 0.5);
    const bool in_box = P[0] > 0 && P[0] < 1 && P[1] > 0 && P[1] < 1 && P[2] > 0 && P[2] < 1;
    const bool in_cyl = r < kR && a > -0.5 && a < 1.5;
    double d = HUGE_VAL;
    for (int k = 0; k < 3; ++k)
        d = std::min({d, std::fabs(P[k]), std::fabs(P[k] - 1)});
    d = std::min({d, std::fabs(r - kR), std::fabs(a + 0.5), std::fabs(a - 1.5)});
    *inside = in_box || in_cyl;
    return d >= clear;
}

int check(BooleanOp op, ks_shell *A, ks_shell *B, ks_shell *R)
{
    const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
    ks::SampleSet set;
    if (!ks::sample_operands(A, B, kTol, set))
        return ks::kAnswerNoMemory;
    return ks::check_result(op, A, B, mA, mB, set, R, kTol);
}

// The library's union of the box and the cylinder from lo to hi.
ks_shell *united(bool along_x, double lo, double hi, bool prepared)
{
    ks_shell *A = kss_box(kIdentity), *B = cylinder(along_x, lo, hi);
    if (prepared) {
        EXPECT_EQ(kss_prepare(A), 0);
        EXPECT_EQ(kss_prepare(B), 0);
    }
    int err = 0;
    ks_shell *R = ks_sh_union(A, B, kTol, &err);
    EXPECT_EQ(err, 0);
    drop(A);
    drop(B);
    return R;
}

TEST(AnswerCheckBesideNewEdges, AUnionWithoutAStubOfTheCylinderIsRefused)
{
    // The stubs stand 0.5 out of the box on either side: each holds
    // 0.045 pi, and the result without one of them still lies within
    // VA <= VR, VB <= VR <= VA + VB.
    const double stub = kPi * kR * kR * 0.5;
    struct Wrong {
        const char *what;
        double lo, hi; // the cylinder the wrong result was united with
    } const wrongs[] = {
        {"without the stub below", 0.5, 1.5},
        {"without the stub above", -0.5, 0.5},
    };
    for (int along_x : {0, 1})
        for (int prepared : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (along_x ? "along x" : "along z")
                                            << (prepared ? ", prepared" : ", as built"));
            ks_shell *A = kss_box(kIdentity), *B = cylinder(along_x, -0.5, 1.5);
            ASSERT_TRUE(A && B);
            if (prepared) {
                ASSERT_EQ(kss_prepare(A), 0);
                ASSERT_EQ(kss_prepare(B), 0);
            }
            ks_shell *R = united(along_x, -0.5, 1.5, prepared);
            ASSERT_NE(R, nullptr);
            int open = -1;
            EXPECT_NEAR(kss_ring_volume(R, nullptr, &open), 1 + 2 * stub, 1e-6);
            EXPECT_EQ(open, 0);
            EXPECT_EQ(check(BooleanOp::unite, A, B, R), ks::kAnswerAgrees) << "the right union";
            for (const Wrong &w : wrongs) {
                ks_shell *W = united(along_x, w.lo, w.hi, prepared);
                ASSERT_NE(W, nullptr) << w.what;
                EXPECT_NEAR(kss_ring_volume(W, nullptr, &open), 1 + stub, 1e-6) << w.what;
                EXPECT_NE(check(BooleanOp::unite, A, B, W), ks::kAnswerAgrees) << w.what;
                drop(W);
            }
            drop(R);
            drop(A);
            drop(B);
        }
}

// The crossings of segments from points of a grid through the right union,
// out of its box along each axis both ways, give each point its exact side
// wherever they decide (a segment along a face or through an edge does
// not); and the point classification agrees.  The points lie at least 1e-3
// from the union's boundary, some of them a few thousandths off the box's
// faces inside the cylinder.
TEST(AnswerCheckBesideNewEdges, CrossingsCountedAlongSegmentsGiveTheExactSides)
{
    for (int along_x : {0, 1}) {
        SCOPED_TRACE(along_x ? "along x" : "along z");
        ks_shell *R = united(along_x, -0.5, 1.5, false);
        ASSERT_NE(R, nullptr);
        std::vector<std::array<double, 3>> points;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                for (int k = 0; k < 11; ++k)
                    points.push_back({-0.2 + 1.4 * (i + 0.37) / 7, -0.2 + 1.4 * (j + 0.61) / 7, -0.6 + 2.2 * (k + 0.53) / 11});
        // Just off the box's faces where the cylinder passes through them.
        for (double off : {-0.00245, 0.00245})
            for (double face : {0.0, 1.0}) {
                std::array<double, 3> P = {0.52, 0.49, face + off};
                if (along_x)
                    P = {face + off, 0.52, 0.49};
                points.push_back(P);
            }
        int decided = 0;
        for (const auto &P : points) {
            bool want = false;
            if (!truly_inside(P.data(), along_x, 1e-3, &want))
                continue;
            const ks::PointSide c = ks::classify_point(P.data(), R, kTol, 1e-5);
            ASSERT_TRUE(c == ks::PointSide::inside || c == ks::PointSide::outside);
            EXPECT_EQ(c == ks::PointSide::inside, want) << P[0] << " " << P[1] << " " << P[2];
            for (int axis = 0; axis < 3; ++axis)
                for (double way : {-1.0, 1.0}) {
                    double E[3] = {P[0], P[1], P[2]};
                    E[axis] += 4.0 * way;
                    const ks::PointSide s = ks::side_by_parity(P.data(), R, E, 1e-5);
                    ASSERT_NE(s, ks::PointSide::no_memory);
                    if (s != ks::PointSide::inside && s != ks::PointSide::outside)
                        continue;
                    ++decided;
                    EXPECT_EQ(s == ks::PointSide::inside, want)
                        << P[0] << " " << P[1] << " " << P[2] << ", axis " << axis << " way " << way;
                }
        }
        // Most segments decide: the comparison is no empty pass.
        EXPECT_GT(decided, 3 * static_cast<int>(points.size()));
        drop(R);
    }
}

// The splines of the p-curves of every trimming edge of the shell.
template <class F> void each_pcurve_spline(ks_shell *S, F fn)
{
    ks_face *f = S->face0;
    do {
        ks_boundary *b = f->ob;
        do {
            ks_tedge *te = b->te0;
            do {
                if (te->pedge && te->pedge->bs0) {
                    ks_spline *bs = te->pedge->bs0;
                    do {
                        fn(f, bs);
                        bs = bs->next;
                    } while (bs && bs != te->pedge->bs0);
                }
                te = te->next;
            } while (te && te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
        f = f->next;
    } while (f && f != S->face0);
}

TEST(AnswerCheckBesideNewEdges, FacesHeldUnchangedMatchWhateverFormsWereAskedFor)
{
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        ks_shell *A = kss_box(kIdentity), *B = cylinder(false, -0.5, 1.5);
        ASSERT_TRUE(A && B);
        if (prepared) {
            ASSERT_EQ(kss_prepare(A), 0);
            ASSERT_EQ(kss_prepare(B), 0);
        }
        // R: B's faces as a run leaves those it does not cut, the forms of
        // their p-curves' splines worked out; B's left unknown.
        ks_shell *R = ks_sh_copy(B);
        ASSERT_NE(R, nullptr);
        each_pcurve_spline(B, [](ks_face *, ks_spline *bs) { ks_set_form_bs_invalid(bs); });
        each_pcurve_spline(R, [](ks_face *, ks_spline *bs) { EXPECT_GE(ks_get_form_bs(bs), 0); });
        const auto whole = [&](int *matched, int *faces) {
            zm::vector<ks::FaceMatch> matches;
            zm::vector<char> kept_a, kept_b;
            ASSERT_TRUE(ks::match_faces(BooleanOp::unite, A, B, R, matches, kept_a, kept_b));
            *matched = *faces = 0;
            for (int i = 0; i < matches.size(); ++i) {
                ++*faces;
                if (matches[i].whole && matches[i].operand == 1)
                    ++*matched;
            }
        };
        int matched = 0, faces = 0;
        whole(&matched, &faces);
        EXPECT_EQ(faces, 3);
        EXPECT_EQ(matched, 3) << "forms unknown on one side";
        // Known on both sides and different: the face holding that spline
        // is not the operand's any more.
        ks_spline *changed = nullptr;
        each_pcurve_spline(R, [&](ks_face *, ks_spline *bs) { changed = changed ? changed : bs; });
        ASSERT_NE(changed, nullptr);
        each_pcurve_spline(B, [](ks_face *, ks_spline *bs) { ks_get_form_bs(bs); });
        ks_set_form_bs_value(changed, changed->form == 0 ? 1 : 0);
        whole(&matched, &faces);
        EXPECT_EQ(matched, 2) << "a known form that differs";
        drop(R);
        drop(A);
        drop(B);
    }
}

} // namespace
