// The coincidence test of free-form surfaces: tori (identical, turned about
// their axis, or moved, grown or shrunk by a little more than the
// tolerance) and box faces (the same face, a coplanar face of another
// extent, a face of another box), each against the truth of its
// construction; refused memory is reported.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "boolean/face_face/coincident_surfaces.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::faces_of;
using booltest::free_shell;
using booltest::torus_shell;

struct Pair {
    std::string label;
    std::function<ks_shell *()> A, B;
    int face_a, face_b; // the faces compared
    int want;
};

void PrintTo(const Pair &p, std::ostream *os) { *os << p.label; }

class FreeSurfacesCoincide : public ::testing::TestWithParam<Pair> {};

TEST_P(FreeSurfacesCoincide, AnswerTheirConstruction)
{
    const Pair &p = GetParam();
    ks_shell *A = p.A(), *B = p.B();
    ks_surface *SA = faces_of(A)[static_cast<size_t>(p.face_a)]->srf;
    ks_surface *SB = faces_of(B)[static_cast<size_t>(p.face_b)]->srf;
    EXPECT_EQ(ks::free_surfaces_coincide(SA, SB, 1e-6), p.want);
    // The answer does not hang on the order.
    EXPECT_EQ(ks::free_surfaces_coincide(SB, SA, 1e-6), p.want);
    free_shell(A);
    free_shell(B);
}

// Box faces by their place in the cube fixture: 0 the face z = 0, 1 z = 1,
// 2 y = 0.
INSTANTIATE_TEST_SUITE_P(
    Tori, FreeSurfacesCoincide,
    ::testing::Values(
        Pair{"identical tori", [] { return torus_shell(0, 0, 0, 1, 0.25); },
             [] { return torus_shell(0, 0, 0, 1, 0.25); }, 0, 0, 1},
        Pair{"torus turned about its axis", [] { return torus_shell(0, 0, 0, 1, 0.25); },
             [] { return torus_shell(0, 0, 0, 1, 0.25, 0.6); }, 0, 0, 1},
        Pair{"torus turned by a quarter, its control net on the other's", [] { return torus_shell(1, 2, 3, 1, 0.25); },
             [] { return torus_shell(1, 2, 3, 1, 0.25, M_PI / 2); }, 0, 0, 1},
        Pair{"torus moved up by 1e-5", [] { return torus_shell(0, 0, 0, 1, 0.25); },
             [] { return torus_shell(0, 0, 1e-5, 1, 0.25); }, 0, 0, 0},
        Pair{"tube thicker by 1e-5", [] { return torus_shell(0, 0, 0, 1, 0.25); },
             [] { return torus_shell(0, 0, 0, 1, 0.25 + 1e-5); }, 0, 0, 0},
        Pair{"centre circle wider by 1e-5", [] { return torus_shell(0, 0, 0, 1, 0.25); },
             [] { return torus_shell(0, 0, 0, 1 + 1e-5, 0.25); }, 0, 0, 0},
        Pair{"stacked tori touching", [] { return torus_shell(0, 0, 0, 1, 0.25); },
             [] { return torus_shell(0, 0, 0.5, 1, 0.25); }, 0, 0, 0},
        Pair{"the same box face", [] { return box_shell(0, 0, 0, 1, 1, 1); },
             [] { return box_shell(0, 0, 0, 1, 1, 1); }, 0, 0, 1},
        Pair{"a box face and another face of the same box", [] { return box_shell(0, 0, 0, 1, 1, 1); },
             [] { return box_shell(0, 0, 0, 1, 1, 1); }, 0, 1, 0},
        Pair{"coplanar box faces of other extents", [] { return box_shell(0, 0, 0, 1, 1, 1); },
             [] { return box_shell(0, 0, 0, 1, 1, 2); }, 2, 2, 0}),
    [](const ::testing::TestParamInfo<Pair> &info) {
        std::string s;
        for (char ch : info.param.label)
            s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return s;
    });

TEST(FreeSurfacesCoincideMemory, RefusedMemoryIsReportedAndNothingIsKept)
{
    KsCountingMemory mem;
    ks_shell *A = torus_shell(0, 0, 0, 1, 0.25), *B = torus_shell(0, 0, 0, 1, 0.25, 0.3);
    ks_surface *SA = faces_of(A)[0]->srf, *SB = faces_of(B)[0]->srf;
    // Whatever the surfaces cache for themselves is made first.
    ASSERT_EQ(ks::free_surfaces_coincide(SA, SB, 1e-6), 1);
    const size_t live = mem.live();
    for (long k = 0; k < 2; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(ks::free_surfaces_coincide(SA, SB, 1e-6), -1) << "refusal " << k;
        EXPECT_EQ(mem.live(), live) << "refusal " << k;
    }
    mem.fail_from(-1);
    EXPECT_EQ(ks::free_surfaces_coincide(SA, SB, 1e-6), 1);
    EXPECT_EQ(mem.live(), live);
    free_shell(A);
    free_shell(B);
}

} // namespace
