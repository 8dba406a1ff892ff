// Shell normal flipping with undo: the side each face faces, worked out from
// its surface's derivatives and its flip flag, never changes; flags and
// surfaces change only on the faces that were flipped.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object_layer/checks/shell_flip.h"
#include "shell_fixtures.h"
#include "surface_fixtures.h"

using zmKS::ksShellFlipNorm;

namespace {

// +1 when the face's normal (c the middle of the test boxes) (the surface normal, negated for a set flip
// flag) points away from c at the middle of the surface's domain, else -1.
int facing(ks_face *f, const shelltest::Vec &c)
{
    double ub[8], vb[8];
    int nu = 0, nv = 0;
    ks_span2_count(f->srf, &nu, &nv);
    EXPECT_LT(nu, 8);
    EXPECT_LT(nv, 8);
    ks_span2_vector(f->srf, ub, vb);
    const double u = 0.5 * (ub[0] + ub[nu]), v = 0.5 * (vb[0] + vb[nv]);
    double P[3], Su[3], Sv[3];
    EXPECT_EQ(ks_eval2_1(u, v, f->srf, P, Su, Sv), 0);
    const shelltest::Vec N = shelltest::cross({Su[0], Su[1], Su[2]}, {Sv[0], Sv[1], Sv[2]});
    const double s = shelltest::dot(N, {P[0] - c[0], P[1] - c[1], P[2] - c[2]});
    return (s > 0.0) == (f->flipnorm == 0) ? 1 : -1;
}

std::vector<int> facings(const std::vector<ks_face *> &faces)
{
    std::vector<int> out;
    for (ks_face *f : faces)
        out.push_back(facing(f, {0.5, 1.0, 1.5}));
    return out;
}

std::vector<int> flags(const std::vector<ks_face *> &faces)
{
    std::vector<int> out;
    for (ks_face *f : faces)
        out.push_back(f->flipnorm);
    return out;
}

} // namespace

TEST(ShellFlipNorm, DoAndUndoKeepEveryFaceFacingItsSide)
{
    KsCountingMemory mem;
    {
        shelltest::Box box({0, 0, 0}, {1, 2, 3});
        // Faces 0, 2 and 5 carry their orientation in the flag.
        const std::vector<int> flipped = {0, 2, 5};
        for (int i : flipped)
            box.faces[static_cast<size_t>(i)]->flipnorm = 1;
        const std::vector<int> side = facings(box.faces);
        EXPECT_EQ(side, (std::vector<int>{-1, 1, -1, 1, 1, -1}));
        const std::vector<int> flag_before = flags(box.faces);
        std::vector<int> checks;
        for (ks_face *f : box.faces)
            checks.push_back(ks_check(f));
        std::vector<int> cleared(6, 0);

        ksShellFlipNorm op(box.shell);
        op.doIt();
        EXPECT_EQ(flags(box.faces), cleared);
        EXPECT_EQ(facings(box.faces), side);
        // The kernel's check sees each face as it did before.
        std::vector<int> checks_after;
        for (ks_face *f : box.faces)
            checks_after.push_back(ks_check(f));
        EXPECT_EQ(checks_after, checks);

        ksShellFlipNorm copy(op);
        op.undoIt();
        EXPECT_EQ(flags(box.faces), flag_before);
        EXPECT_EQ(facings(box.faces), side);

        // A copy keeps the list: it undoes a second round of doIt the same
        // way.
        ksShellFlipNorm again(box.shell);
        again.doIt();
        EXPECT_EQ(flags(box.faces), cleared);
        copy.undoIt();
        EXPECT_EQ(flags(box.faces), flag_before);
        EXPECT_EQ(facings(box.faces), side);
        again.noUndo();
        again.undoIt(); // the list is forgotten: nothing changes
        EXPECT_EQ(flags(box.faces), flag_before);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ShellFlipNorm, FlippedShellStaysSound)
{
    KsCountingMemory mem;
    {
        shelltest::Box box({0, 0, 0}, {1, 2, 3});
        shelltest::flip_all(box.shell, box.faces);
        const int before = ks_check(box.shell);
        const std::vector<int> side = facings(box.faces);
        EXPECT_EQ(side, std::vector<int>(6, -1)); // every face faces inwards
        ksShellFlipNorm op(box.shell);
        op.doIt();
        EXPECT_EQ(flags(box.faces), std::vector<int>(6, 0));
        EXPECT_EQ(facings(box.faces), side);
        EXPECT_EQ(ks_check(box.shell), before);
        op.undoIt();
        EXPECT_EQ(flags(box.faces), std::vector<int>(6, 1));
        EXPECT_EQ(facings(box.faces), side);
        EXPECT_EQ(ks_check(box.shell), before);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ShellFlipNorm, NothingToFlipAndNoShell)
{
    KsCountingMemory mem;
    {
        shelltest::Tetrahedron tet;
        const std::vector<int> side = facings(tet.faces);
        std::vector<std::vector<double>> grids;
        for (ks_face *f : tet.faces)
            grids.push_back(srftest::points(f->srf));
        ksShellFlipNorm op(tet.shell);
        op.doIt();
        op.undoIt();
        for (size_t i = 0; i < tet.faces.size(); ++i) {
            EXPECT_EQ(tet.faces[i]->flipnorm, 0);
            EXPECT_EQ(srftest::points(tet.faces[i]->srf), grids[i]);
        }
        EXPECT_EQ(facings(tet.faces), side);

        ksShellFlipNorm none(nullptr);
        none.doIt();
        none.undoIt();
        none.noUndo();
        ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
        ksShellFlipNorm hollow(empty);
        hollow.doIt();
        hollow.undoIt();
        ks_ob *ob = empty;
        ks_delete(&ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ShellFlipNorm, RefusedListStorageLeavesFacesUnchanged)
{
    KsCountingMemory mem;
    {
        shelltest::Tetrahedron tet;
        shelltest::flip_all(tet.shell, tet.faces);
        const std::vector<int> side = facings(tet.faces);
        ksShellFlipNorm op(tet.shell);
        mem.fail_from(0);
        op.doIt();
        EXPECT_GT(mem.refusals(), 0);
        mem.fail_from(-1);
        // No face could be listed, so none was changed: each keeps its flag
        // and its side, and undo has nothing to do.
        EXPECT_EQ(flags(tet.faces), std::vector<int>(4, 1));
        EXPECT_EQ(facings(tet.faces), side);
        op.undoIt();
        EXPECT_EQ(flags(tet.faces), std::vector<int>(4, 1));
        EXPECT_EQ(facings(tet.faces), side);
    }
    EXPECT_EQ(mem.live(), 0u);
}

namespace {

// A prism over a regular n-gon in z = 0 .. 1: n sides, a bottom and a top,
// every face counter-clockwise from outside.
struct Prism : shelltest::Polyhedron {
    explicit Prism(int n) : Polyhedron(corners(n), polys(n)) {}
    static std::vector<shelltest::Vec> corners(int n)
    {
        std::vector<shelltest::Vec> V;
        for (double z : {0.0, 1.0})
            for (int i = 0; i < n; ++i) {
                const double a = 2.0 * std::acos(-1.0) * i / n;
                V.push_back({0.5 + 0.4 * std::cos(a), 1.0 + 0.4 * std::sin(a), z});
            }
        return V;
    }
    static std::vector<std::vector<int>> polys(int n)
    {
        std::vector<std::vector<int>> P;
        std::vector<int> bottom, top;
        for (int i = 0; i < n; ++i) {
            bottom.push_back(n - 1 - i);
            top.push_back(n + i);
            const int j = (i + 1) % n;
            P.push_back({i, j, n + j, n + i});
        }
        P.push_back(bottom);
        P.push_back(top);
        return P;
    }
};

} // namespace

TEST(ShellFlipNorm, EachRefusedAllocationLeavesTheUnlistedFacesAsTheyWere)
{
    // Twelve flipped faces: the list is taken once and grown once.
    for (long refused = 0;; ++refused) {
        SCOPED_TRACE(refused);
        KsCountingMemory mem;
        bool refusal_seen = false;
        {
            Prism prism(10);
            shelltest::flip_all(prism.shell, prism.faces);
            const std::vector<int> side = facings(prism.faces);
            std::vector<std::vector<double>> grids;
            for (ks_face *f : prism.faces)
                grids.push_back(srftest::points(f->srf));
            ksShellFlipNorm op(prism.shell);
            mem.fail_once(refused);
            op.doIt();
            refusal_seen = mem.refusals() > 0;
            mem.fail_from(-1);
            // Every face faces its side; the ones not flipped are untouched.
            EXPECT_EQ(facings(prism.faces), side);
            int cleared = 0;
            for (size_t i = 0; i < prism.faces.size(); ++i) {
                if (prism.faces[i]->flipnorm == 0)
                    ++cleared;
                else
                    EXPECT_EQ(srftest::points(prism.faces[i]->srf), grids[i]);
            }
            if (!refusal_seen) {
                EXPECT_EQ(cleared, 12);
            }
            // A copy made while memory is refused starts with an empty list.
            mem.fail_from(0);
            ksShellFlipNorm blank(op);
            mem.fail_from(-1);
            blank.undoIt();
            EXPECT_EQ(facings(prism.faces), side);
            op.undoIt();
            EXPECT_EQ(flags(prism.faces), std::vector<int>(12, 1));
            EXPECT_EQ(facings(prism.faces), side);
            for (size_t i = 0; i < prism.faces.size(); ++i)
                EXPECT_EQ(srftest::points(prism.faces[i]->srf), grids[i]);
        }
        EXPECT_EQ(mem.live(), 0u);
        if (!refusal_seen || refused > 400)
            break;
    }
}
