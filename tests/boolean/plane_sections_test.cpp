// Plane sections of shells: a box cut through the middle, a hollow box, a
// plane missing the box, the objects that can be sectioned, argument
// checks and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "boolean/records/orientation_edits.h"
#include "topology/edits/shell_from_face.h"
#include "boolean/shell_ops/plane_sections.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::free_shell;

// Sections boxes by planes whose cut is known beforehand and compares the resulting curves with
// that cut. In a typical test box_shell builds the operand, the section call appends curves to a
// list, curves_of unpacks them, and max_dev measures each against the deviation function made by
// square. The list and the shell are released by separate calls, and the list may still be null by
// then. Status variables mostly start at 7, a value no test expects back, so a call that fails to
// write its status is noticed.
constexpr double kTol = 1e-6;

// Works on a list that was never filled as well as on a full one. The caller's pointer is nulled,
// so the same variable can be passed again without a second delete.
void free_list(ks_list *&l)
{
    ks_ob *o = l;
    if (o)
        ks_delete(&o);
    l = nullptr;
}

// The pointers are borrowed from the list, so they must be read before free_list. A null list
// gives an empty vector, which lets tests count curves without checking the list first.
std::vector<ks_curve *> curves_of(ks_list *l)
{
    std::vector<ks_curve *> out;
    if (!l)
        return out;
    ks_list_link *k = l->link0;
    // Both conditions bound the walk: the length stops it if the links run on, the null test if
    // they end early.
    for (int i = 0; k && i < l->length; ++i, k = k->next)
        out.push_back(reinterpret_cast<ks_curve *>(k->ob));
    return out;
}

// Dense samples of the curve: each must satisfy on(P); the curve must be
// closed; answers the largest deviation seen by dev(P).
template <class Dev> double max_dev(ks_curve *c, Dev dev, bool *closed)
{
    double d[2];
    EXPECT_EQ(ks_domain(c, d), 0);
    double worst = 0, P0[3], P1[3];
    ks_eval_crv_0(d[0], c, P0);
    // Closure is judged from the two ends of the domain alone, by the sum of the coordinate
    // differences. The 401 samples below include both ends.
    ks_eval_crv_0(d[1], c, P1);
    *closed = std::fabs(P0[0] - P1[0]) + std::fabs(P0[1] - P1[1]) + std::fabs(P0[2] - P1[2]) < 1e-9;
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        ks_eval_crv_0(d[0] + (d[1] - d[0]) * i / 400.0, c, P);
        worst = std::max(worst, dev(P));
    }
    return worst;
}

// Deviation from the perimeter of the square [x0, x1] x [y0, y1] at z.
auto square(double x0, double y0, double x1, double y1, double z)
{
    return [=](const double *P) {
        // Each of ex and ey is negative between a pair of opposite sides, zero on them and
        // positive beyond. For the unit square at z = 0.5, the point (1, 0.3, 0.5) gives ex = 0
        // and ey = -0.3, so side is 0 and the deviation is 0. The centre gives -0.5 for both, so
        // the deviation is 0.5: interior points count as off the curve too.
        const double cx = 0.5 * (x0 + x1), cy = 0.5 * (y0 + y1), hx = 0.5 * (x1 - x0), hy = 0.5 * (y1 - y0);
        const double ex = std::fabs(P[0] - cx) - hx, ey = std::fabs(P[1] - cy) - hy;
        // On the perimeter: inside the square and on one of its sides.
        const double side = std::max(ex, ey);
        return std::fabs(side) + std::fabs(P[2] - z);
    };
}

// The spline ends of the curve that lie at the square's corners.
int corners_hit(ks_curve *c, double x0, double y0, double x1, double y1)
{
    int hit = 0;
    ks_spline *bs = c->bs0;
    for (int k = 0; bs && k < c->nbs; ++k, bs = bs->next) {
        double d[2], P[3];
        ks_domain(bs, d);
        // Only the start of each spline is evaluated. In a closed chain each end is the next
        // spline's start, so a corner is counted once and not twice.
        ks_eval_crv_0(d[0], bs, P);
        for (double x : {x0, x1})
            for (double y : {y0, y1})
                hit += std::fabs(P[0] - x) + std::fabs(P[1] - y) < 1e-9;
    }
    return hit;
}

// Small deviation and closure alone would also pass a curve that runs along one side and back. The
// four corner hits show that the curve goes right round the square.
TEST(PlaneSections, MiddleOfABoxIsOneClosedSquare)
{
    ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
    double P[3] = {0.3, 0.6, 0.5}, N[3] = {0, 0, 2};
    ks_list *list = nullptr;
    int status = 7;
    EXPECT_EQ(ks_crvs_csec_sh(box, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(N[2], 1.0); // normalised in place
    const std::vector<ks_curve *> cs = curves_of(list);
    ASSERT_EQ(cs.size(), 1u);
    bool closed = false;
    EXPECT_LT(max_dev(cs[0], square(0, 0, 1, 1, 0.5), &closed), 1e-9);
    EXPECT_TRUE(closed);
    EXPECT_EQ(corners_hit(cs[0], 0, 0, 1, 1), 4);
    // The shell keeps its edges: sections split no old edge.
    EXPECT_EQ(topotest::edges_of(box).size(), 24u);
    free_list(list);
    free_shell(box);
}

TEST(PlaneSections, HollowBoxGivesTheOuterAndTheVoidCurve)
{
    ks_shell *outer = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *inner = box_shell(0.25, 0.25, 0.25, 0.75, 0.75, 0.75);
    ks_sh_flipnrm(inner); // the void's normals point into it
    // One shell of both face rings.
    ks_face *a = outer->face0, *b = inner->face0, *al = a->prev, *bl = b->prev;
    // Splices the two circular face rings into one. The old last faces al and bl were read
    // beforehand, because these assignments overwrite the prev links they came from.
    al->next = b;
    b->prev = al;
    bl->next = a;
    a->prev = bl;
    for (ks_face *f : booltest::faces_of(outer))
        f->owner = outer;
    // The inner shell's faces now belong to outer, so inner must let go of them before it is
    // freed; otherwise they would be freed here and again with outer.
    inner->face0 = nullptr;
    free_shell(inner);
    ks_boxdel(outer);
    double P[3] = {0.5, 0.5, 0.5}, N[3] = {0, 0, 1};
    ks_list *list = nullptr;
    int status = 7;
    // The return value is 1 although two curves are added, so it signals success and is not a
    // count.
    EXPECT_EQ(ks_crvs_csec_sh(outer, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(status, 0);
    const std::vector<ks_curve *> cs = curves_of(list);
    ASSERT_EQ(cs.size(), 2u);
    // The curves may come in either order, so each is matched against both squares. None can match
    // both: a point on the void's square, such as (0.75, 0.5), lies 0.25 from the outer one.
    int big = 0, small = 0;
    for (ks_curve *c : cs) {
        bool closed = false;
        if (max_dev(c, square(0, 0, 1, 1, 0.5), &closed) < 1e-9)
            ++big;
        else if (max_dev(c, square(0.25, 0.25, 0.75, 0.75, 0.5), &closed) < 1e-9)
            ++small;
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(big, 1);
    EXPECT_EQ(small, 1);
    free_list(list);
    free_shell(outer);
}

// A miss returns 0 just as bad arguments do; the status tells them apart, 1 here against -1 there.
TEST(PlaneSections, PlaneMissingTheBoxAddsNothing)
{
    ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
    double P[3] = {0, 0, 2}, N[3] = {0, 0, 1};
    ks_list *list = nullptr;
    int status = 7;
    EXPECT_EQ(ks_crvs_csec_sh(box, P, N, kTol, &list, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(list, nullptr);
    free_shell(box);
}

TEST(PlaneSections, BadArgumentsAreRefused)
{
    ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
    ks_list *list = nullptr;
    struct Case {
        double P[3], N[3], tol;
    };
    const Case cases[] = {
        {{NAN, 0, 0.5}, {0, 0, 1}, kTol},
        {{0, 0, 0.5}, {0, INFINITY, 1}, kTol},
        {{0, 0, 0.5}, {0, 0, 0}, kTol},
        {{0, 0, 0.5}, {0, 0, 1}, NAN},
    };
    for (const Case &c : cases) {
        // The section call normalises N in place, so each case works on fresh copies of its point
        // and normal.
        double P[3] = {c.P[0], c.P[1], c.P[2]}, N[3] = {c.N[0], c.N[1], c.N[2]};
        int status = 7;
        EXPECT_EQ(ks_crvs_csec_sh(box, P, N, c.tol, &list, &status), 0);
        EXPECT_EQ(status, -1);
        // Reset so that the second check cannot pass on the -1 left by the first call.
        status = 7;
        EXPECT_EQ(ks_crvs_csec_obj(box, P, N, c.tol, &list, &status), 0);
        EXPECT_EQ(status, -1);
        EXPECT_EQ(list, nullptr);
    }
    double P[3] = {0, 0, 0.5}, N[3] = {0, 0, 1};
    int status = 7;
    EXPECT_EQ(ks_crvs_csec_sh(nullptr, P, N, kTol, &list, &status), 0);
    EXPECT_EQ(status, -1);
    // With no list to append to, only the return value is checked.
    EXPECT_EQ(ks_crvs_csec_sh(box, P, N, kTol, nullptr, &status), 0);
    free_shell(box);
}

// One output list is passed to every call and never emptied, so the expected sizes 1, 2, 3 and 4
// also show that each call appends and keeps the earlier curves. N is already a unit vector, so it
// can be reused from call to call.
TEST(PlaneSections, SectionsOfOtherObjects)
{
    double P[3] = {0.5, 0.5, 0.5}, N[3] = {0, 0, 1};
    // A shell through the object form: sectioned on a copy.
    ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
    ks_list *list = nullptr;
    int status = 7;
    EXPECT_EQ(ks_crvs_csec_obj(box, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(curves_of(list).size(), 1u);
    // The same shell inside a list, and a part of it: one curve more each.
    ks_list *holder = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_add_link(holder, box, 0);
    EXPECT_EQ(ks_crvs_csec_obj(holder, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(curves_of(list).size(), 2u);
    ks_part *part = ks_part_sh(box);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(ks_crvs_csec_obj(part, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(curves_of(list).size(), 3u);
    // A surface list of the six faces' surfaces, joined along their edges.
    ks_srfs_list *sl = reinterpret_cast<ks_srfs_list *>(ks_create(KS_SRFS_LIST_ID));
    ks_srfs *last = nullptr;
    for (ks_face *f : booltest::faces_of(box)) {
        // The list gets copies of the surfaces, so deleting it leaves the box's faces intact. Each
        // new record is built with the previous one as its neighbour; the first becomes the head,
        // and the count is kept by hand.
        ks_srfs *c = ks_bld_srfs(nullptr, last, reinterpret_cast<ks_surface *>(ks_copy(f->srf)));
        if (!last)
            sl->srfs0 = c;
        last = c;
        ++sl->n;
    }
    EXPECT_EQ(ks_crvs_csec_obj(sl, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(curves_of(list).size(), 4u);
    for (ks_curve *c : curves_of(list)) {
        bool closed = false;
        EXPECT_LT(max_dev(c, square(0, 0, 1, 1, 0.5), &closed), 1e-9);
        EXPECT_TRUE(closed);
    }
    // Other classes are skipped.
    ASSERT_FALSE(curves_of(list).empty());
    ks_ob *crv = curves_of(list)[0];
    // An object of a class that is passed over still returns 1, so success does not imply a new
    // curve; the size stays at 4.
    EXPECT_EQ(ks_crvs_csec_obj(crv, P, N, kTol, &list, &status), 1);
    EXPECT_EQ(curves_of(list).size(), 4u);
    ks_ob *o = sl;
    ks_delete(&o);
    free_list(holder);
    free_list(list);
    o = part;
    ks_delete(&o);
}

// The cycle runs through two lists, self holding inner and inner holding self, so looking for a
// list among its own direct members would not find it.
TEST(PlaneSections, AListThatHoldsItselfIsRefused)
{
    ks_list *self = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
    ks_add_link(self, box, 1);
    ks_list *inner = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_add_link(inner, self, 0);
    ks_add_link(self, inner, 1);
    double P[3] = {0.5, 0.5, 0.5}, N[3] = {0, 0, 1};
    ks_list *list = nullptr;
    int status = 7;
    EXPECT_EQ(ks_crvs_csec_obj(self, P, N, kTol, &list, &status), 0);
    EXPECT_EQ(status, -1);
    // Unhook the cycle before freeing.
    inner->link0->ob = nullptr;
    free_list(self);
    free_list(list);
}

// Corner (1, 1, 1) of A lies inside B and corner (0.5, 0.5, 0.5) of B inside A, so just the three
// faces meeting at each of those corners are cut. On A's face z = 1 the cut is an L from (0.5, 1)
// through (0.5, 0.5) to (1, 0.5), which must form one chain and not two.
TEST(PlaneSections, CrossingsOfTwoShellsLeaveCombinedChains)
{
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
    ks_ftes *lA = nullptr, *lB = nullptr;
    int status = 7;
    ks_x_shsh(A, B, kTol, &lA, &lB, &status);
    EXPECT_EQ(status, 0);
    ASSERT_NE(lA, nullptr);
    ASSERT_NE(lB, nullptr);
    // Three faces of each cube are cut, each by one chain.
    for (ks_ftes *l : {lA, lB}) {
        int n = 0;
        ks_ftes *e = l;
        // The face records form a ring, hence the do loop that ends back at the start, while the
        // chains of a record end in null.
        do {
            ++n;
            int chains = 0;
            for (ks_tesegl *c = e->tesegl; c; c = c->next)
                ++chains;
            EXPECT_EQ(chains, 1);
            e = e->next;
        } while (e != l);
        EXPECT_EQ(n, 3);
    }
    // A list that is not empty: nothing happens.
    ks_ftes *keep = lA;
    ks_x_shsh(A, B, kTol, &lA, &lB, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lA, keep);
    ks_db_ftes(&lA, 1);
    ks_db_ftes(&lB, 1);
    // Old edges are not split.
    EXPECT_EQ(topotest::edges_of(A).size(), 24u);
    EXPECT_EQ(topotest::edges_of(B).size(), 24u);
    free_shell(A);
    free_shell(B);
}

// A first run without refusals counts the allocations of the section call alone; later runs each
// refuse one of them.
TEST(PlaneSections, RefusedAllocationsAddNothingAndLeakNothing)
{
    long needed = 0;
    {
        KsCountingMemory mem;
        ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
        double P[3] = {0.5, 0.5, 0.5}, N[3] = {0, 0, 1};
        ks_list *list = nullptr;
        int status = 0;
        const long before = mem.allocations();
        ASSERT_EQ(ks_crvs_csec_sh(box, P, N, kTol, &list, &status), 1);
        needed = mem.allocations() - before;
        free_list(list);
        free_shell(box);
    }
    // Limits the work to fewer than 800 runs: 1000 allocations give a step of 2 and 500 runs,
    // while counts below 800 are tried one by one.
    const long step = std::max(1L, needed / 400);
    for (long k = 0; k < needed; k += step) {
        KsCountingMemory mem;
        ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
        double P[3] = {0.5, 0.5, 0.5}, N[3] = {0, 0, 1};
        ks_list *list = nullptr;
        int status = 0;
        // Armed after the box is built, so the refusal falls in the section call and not in the
        // setup.
        mem.fail_once(k);
        const int r = ks_crvs_csec_sh(box, P, N, kTol, &list, &status);
        if (r == 1 && status == 0) {
            // The refusal was done without: the answer is the whole one.
            const std::vector<ks_curve *> cs = curves_of(list);
            ASSERT_EQ(cs.size(), 1u) << "allocation " << k << " refused";
            bool closed = false;
            EXPECT_LT(max_dev(cs[0], square(0, 0, 1, 1, 0.5), &closed), 1e-9) << k;
        } else {
            // Any other outcome must leave the list untouched, with no partial curves in it.
            EXPECT_EQ(list, nullptr) << "allocation " << k << " refused";
        }
        free_list(list);
        free_shell(box);
        // Checked after both the list and the shell are gone, so whatever is still live was leaked
        // by the call or by the shell it worked on.
        EXPECT_EQ(mem.live(), 0u) << "allocation " << k << " refused";
    }
}

} // namespace
