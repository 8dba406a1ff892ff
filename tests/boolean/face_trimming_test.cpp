// Faces cut along combined chains: the region left of a chain is kept, the
// cut-off old edges go and the faces beyond them with every face joined to
// them; two chains make two faces, the new one on a full copy of the
// surface without shrinking; closed chains make a face (counter-clockwise)
// or a hole (clockwise); a chain starting on an old edge without ending on
// one fails; the result shell of both operands; refused memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "boolean/shell_ops/face_trimming.h"
#include "boolean/shell_ops/new_shell.h"
#include "boolean/shell_ops/segment_combination.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/surface/surface_record.h"
#include "shell_ops_fixtures.h"

using shops::area;
using shops::chain;
using shops::entry;
using shops::faces_in;
using shops::FlatShell;
using shops::loops_of;
using shops::Pt;

namespace {

// Four faces side by side on z = 0, joined through twins: K over
// [-1, 0] x [0, 1], the hexagon F over [0, 1]^2 with corners at (0.5, 0)
// and (0.5, 1), G over [1, 2], H over [2, 3].  A chain runs up F from
// (0.5, 0) to (0.5, 1) with end references on the old edges there.
struct Strip {
    FlatShell sh;
    ks_face *K, *F, *G, *H;
    ks_ftes *list = nullptr;
    explicit Strip(bool up = true)
    {
        K = sh.add({{-1, 0}, {0, 0}, {0, 1}, {-1, 1}}, -1, 0, 0, 1);
        F = sh.add({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}}, 0, 1, 0, 1);
        G = sh.add({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 1, 2, 0, 1);
        H = sh.add({{2, 0}, {3, 0}, {3, 1}, {2, 1}}, 2, 3, 0, 1);
        ks_tesegl *c;
        if (up) {
            c = chain({{{0.5, 0}, {0.5, 1}, 1, 2}});
            c->tedl0->ote0 = sh.side({0.5, 0}, {1, 0});
            c->tedl0->t0 = 0.0;
            c->tedl1->ote1 = sh.side({1, 1}, {0.5, 1});
            c->tedl1->t1 = 1.0;
        } else {
            c = chain({{{0.5, 1}, {0.5, 0}, 2, 1}});
            c->tedl0->ote0 = sh.side({1, 1}, {0.5, 1});
            c->tedl0->t0 = 1.0;
            c->tedl1->ote1 = sh.side({0.5, 0}, {1, 0});
            c->tedl1->t1 = 0.0;
        }
        list = entry(F, {c});
    }
    ~Strip() { ks_db_ftes(&list, 1); }
    bool combine()
    {
        int open = 0, err = 0;
        ks_te_segs_comb(&list, &open, &err);
        return err == 0;
    }
};

bool has_face(ks_shell *s, ks_face *f)
{
    if (!s->face0)
        return false;
    ks_face *x = s->face0;
    do {
        if (x == f)
            return true;
        x = x->next;
    } while (x != s->face0);
    return false;
}

std::vector<double> uv_box(const std::vector<Pt> &loop)
{
    std::vector<double> b = {1e300, 1e300, -1e300, -1e300};
    for (const Pt &p : loop) {
        b[0] = std::min(b[0], p[0]);
        b[1] = std::min(b[1], p[1]);
        b[2] = std::max(b[2], p[0]);
        b[3] = std::max(b[3], p[1]);
    }
    return b;
}

std::vector<double> srf_domain(ks_face *f)
{
    double d[4] = {NAN, NAN, NAN, NAN};
    EXPECT_EQ(ks_domain(reinterpret_cast<ks_ob *>(f->srf), d), 0);
    return {d[0], d[1], d[2], d[3]};
}

} // namespace

// Up the middle of F: the left half stays; the old edges of the right half
// go, and with them G (across the cut-off side x = 1) and H (joined to G);
// K, joined to the kept part, stays.  Run down instead, the right half
// stays and K goes.
TEST(FaceTrimming, CrossingChainKeepsTheRegionOnItsLeft)
{
    for (int up = 1; up >= 0; --up) {
        Strip s(up == 1);
        ASSERT_TRUE(s.combine());
        int err = 0;
        ks_sh_trim_t(&s.list, 0, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(s.list->tesegl->tedl0->te, nullptr);
        EXPECT_EQ(faces_in(s.sh.shell), up ? 2 : 3);
        EXPECT_TRUE(has_face(s.sh.shell, s.F));
        const auto loops = loops_of(s.F);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].size(), 4u);
        EXPECT_NEAR(area(loops[0]), 0.5, 1e-12);
        const auto box = uv_box(loops[0]);
        if (up) {
            EXPECT_NEAR(box[0], 0.0, 1e-12);
            EXPECT_NEAR(box[2], 0.5, 1e-12);
            EXPECT_TRUE(has_face(s.sh.shell, s.K));
            EXPECT_EQ(s.sh.side({0, 1}, {0, 0})->twin, s.sh.side({0, 0}, {0, 1}));
        } else {
            EXPECT_NEAR(box[0], 0.5, 1e-12);
            EXPECT_NEAR(box[2], 1.0, 1e-12);
            EXPECT_TRUE(has_face(s.sh.shell, s.G));
            EXPECT_TRUE(has_face(s.sh.shell, s.H));
        }
        EXPECT_EQ(loops_of(s.F)[0].size(), 4u);
        EXPECT_EQ(s.F->ob->btype, 0);
        // Unshrunk: the surface is the one it had.
        EXPECT_EQ(srf_domain(s.F), (std::vector<double>{0, 0, 1, 1}));
        // The deleted faces are gone from the list of the test's shell.
        s.sh.faces.clear();
    }
}

namespace {

// One face over [0, 1]^2 with corners at x = 0.25 and x = 0.75 on both
// sides, cut by a chain up x = 0.25 (keeping x < 0.25) and one down
// x = 0.75 (keeping x > 0.75).
struct TwoCuts {
    FlatShell sh;
    ks_face *F;
    ks_ftes *list;
    TwoCuts()
    {
        F = sh.add({{0, 0}, {0.25, 0}, {0.75, 0}, {1, 0}, {1, 1}, {0.75, 1}, {0.25, 1}, {0, 1}}, 0, 1, 0, 1);
        ks_tesegl *a = chain({{{0.25, 0}, {0.25, 1}, 1, 2}});
        a->tedl0->ote0 = sh.side({0.25, 0}, {0.75, 0});
        a->tedl0->t0 = 0.0;
        a->tedl1->ote1 = sh.side({0.75, 1}, {0.25, 1});
        a->tedl1->t1 = 1.0;
        ks_tesegl *b = chain({{{0.75, 1}, {0.75, 0}, 3, 4}});
        b->tedl0->ote0 = sh.side({1, 1}, {0.75, 1});
        b->tedl0->t0 = 1.0;
        b->tedl1->ote1 = sh.side({0.25, 0}, {0.75, 0});
        b->tedl1->t1 = 1.0;
        list = entry(F, {a, b});
    }
    ~TwoCuts() { ks_db_ftes(&list, 1); }
};

} // namespace

TEST(FaceTrimming, TwoChainsMakeANewFaceOnACopyOfTheSurface)
{
    for (int shrink = 0; shrink < 2; ++shrink) {
        TwoCuts t;
        int open = 0, err = 0;
        ks_te_segs_comb(&t.list, &open, &err);
        ASSERT_EQ(err, 0);
        ks_sh_trim_t(&t.list, shrink, &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(faces_in(t.sh.shell), 2);
        ks_face *N = t.F->next;
        ASSERT_NE(N, t.F);
        t.sh.faces.push_back(N);
        EXPECT_EQ(N->owner, t.sh.shell);
        EXPECT_EQ(N->flipnorm, t.F->flipnorm);
        EXPECT_NE(N->srf, t.F->srf);
        std::vector<std::vector<double>> boxes;
        for (ks_face *f : {t.F, N}) {
            const auto loops = loops_of(f);
            ASSERT_EQ(loops.size(), 1u);
            EXPECT_NEAR(area(loops[0]), 0.25, 1e-12);
            const auto box = uv_box(loops[0]);
            boxes.push_back(box);
            const auto dom = srf_domain(f);
            if (shrink == 0) {
                EXPECT_EQ(dom, (std::vector<double>{0, 0, 1, 1}));
            } else {
                // The surface still spans the loop.
                EXPECT_LE(dom[0], box[0] + 1e-12);
                EXPECT_LE(dom[1], box[1] + 1e-12);
                EXPECT_GE(dom[2], box[2] - 1e-12);
                EXPECT_GE(dom[3], box[3] - 1e-12);
            }
            // The plane still maps (u, v) to (u, v, 0).
            double P[3] = {NAN, NAN, NAN};
            const double uv[2] = {0.5 * (box[0] + box[2]), 0.5 * (box[1] + box[3])};
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(f->srf), P), 0);
            EXPECT_NEAR(P[0], uv[0], 1e-12);
            EXPECT_NEAR(P[1], uv[1], 1e-12);
            EXPECT_NEAR(P[2], 0.0, 1e-12);
        }
        std::sort(boxes.begin(), boxes.end());
        EXPECT_NEAR(boxes[0][0], 0.0, 1e-12);
        EXPECT_NEAR(boxes[0][2], 0.25, 1e-12);
        EXPECT_NEAR(boxes[1][0], 0.75, 1e-12);
        EXPECT_NEAR(boxes[1][2], 1.0, 1e-12);
    }
}

namespace {

// A square loop inside the unit square face, counter-clockwise or not, as
// one chain whose first start and last end share a vertex.
struct Island {
    FlatShell sh;
    ks_face *F;
    ks_ftes *list;
    explicit Island(bool ccw)
    {
        F = sh.add({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 1, 0, 1);
        std::vector<Pt> p = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
        if (!ccw)
            std::reverse(p.begin(), p.end());
        std::vector<shops::Step> steps;
        for (int i = 0; i < 4; ++i)
            steps.push_back({p[size_t(i)], p[size_t((i + 1) % 4)], i + 1, (i + 1) % 4 + 1});
        list = entry(F, {chain(steps)});
    }
    ~Island() { ks_db_ftes(&list, 1); }
};

} // namespace

// A counter-clockwise closed chain keeps what lies inside it: the face is
// bounded by the chain alone.  A clockwise one becomes a hole.
TEST(FaceTrimming, ClosedChainsMakeAFaceOrAHole)
{
    for (int ccw = 1; ccw >= 0; --ccw) {
        Island is(ccw == 1);
        int open = 0, err = 0;
        ks_te_segs_comb(&is.list, &open, &err);
        ASSERT_EQ(err, 0);
        ks_sh_trim_t(&is.list, 0, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(faces_in(is.sh.shell), 1);
        const auto loops = loops_of(is.F);
        if (ccw) {
            ASSERT_EQ(loops.size(), 1u);
            EXPECT_NEAR(area(loops[0]), 0.25, 1e-12);
            EXPECT_EQ(is.F->ob->btype, 0);
        } else {
            ASSERT_EQ(loops.size(), 2u);
            EXPECT_NEAR(area(loops[0]), 1.0, 1e-12);
            EXPECT_NEAR(area(loops[1]), -0.25, 1e-12);
            EXPECT_EQ(is.F->ob->btype, 0);
            EXPECT_EQ(is.F->ob->next->btype, 1);
        }
    }
}

TEST(FaceTrimming, ChainStartingOnAnOldEdgeMustEndOnOne)
{
    KsCountingMemory mem;
    {
        Strip s;
        s.list->tesegl->tedl1->ote1 = nullptr;
        ErrorLog log;
        int err = 0;
        ks_sh_trim_t(&s.list, 0, &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(ErrorLog::routine, 6125);
        EXPECT_EQ(ErrorLog::location, 2);
        EXPECT_EQ(ErrorLog::kind, 904);
        // The face is left as it was.
        EXPECT_EQ(faces_in(s.sh.shell), 4);
        EXPECT_NEAR(area(loops_of(s.F)[0]), 1.0, 1e-12);
    }
    EXPECT_EQ(mem.live(), 0u);
}

namespace {

// The faces of Strip cut up the middle of F by a chain of two new edges
// meeting at (0.5, 0.5), vertex 3; the 3-D start of the second edge is
// moved by gap along x (the p-curves still meet), and the edges carry the
// tolerances tol0 and tol1.
struct GappedChain {
    FlatShell sh;
    ks_face *F;
    ks_tedge *lower, *upper;
    ks_ftes *list = nullptr;
    GappedChain(double gap, double tol0, double tol1)
    {
        sh.add({{-1, 0}, {0, 0}, {0, 1}, {-1, 1}}, -1, 0, 0, 1);
        F = sh.add({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}}, 0, 1, 0, 1);
        sh.add({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 1, 2, 0, 1);
        ks_tesegl *c = chain({{{0.5, 0}, {0.5, 0.5}, 1, 3}, {{0.5, 0.5}, {0.5, 1}, 3, 2}});
        c->tedl0->ote0 = sh.side({0.5, 0}, {1, 0});
        c->tedl0->t0 = 0.0;
        c->tedl1->ote1 = sh.side({1, 1}, {0.5, 1});
        c->tedl1->t1 = 1.0;
        lower = c->tedl0->te;
        upper = c->tedl1->te;
        lower->e_tol = tol0;
        upper->e_tol = tol1;
        upper->edge->bs0->node0->Pw[0] += gap;
        ks_boxdel(reinterpret_cast<ks_ob *>(upper->edge->bs0));
        ks_boxdel(reinterpret_cast<ks_ob *>(upper->edge));
        list = entry(F, {c});
    }
    ~GappedChain() { ks_db_ftes(&list, 1); }
};

} // namespace

// Where two new edges meet apart in 3-D, the gap is given to the
// tolerances of both when they allow it together (up to rounding), and the
// loop then checks; a larger gap is a failure at location 11, with nothing
// leaked.
TEST(FaceTrimming, GapsAtJointsGoToTheEdgesTolerancesOrFail)
{
    struct Case {
        double gap, tol0, tol1;
        bool ok;
    } cases[] = {
        {0.0, 0.0, 0.0, true},     // nothing to cover
        {3e-16, 0.0, 0.0, true},   // rounding
        {5e-7, 0.0, 1e-6, true},   // within the upper edge's tolerance
        {1.5e-6, 1e-6, 1e-6, true}, // within both together
        {2.5e-6, 1e-6, 1e-6, false},
        {1e-3, 0.0, 1e-6, false},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        {
            GappedChain g(c.gap, c.tol0, c.tol1);
            int open = 0, err = 0;
            ks_te_segs_comb(&g.list, &open, &err);
            ASSERT_EQ(err, 0) << c.gap;
            ErrorLog log;
            ks_sh_trim_t(&g.list, 0, &err);
            if (c.ok) {
                ASSERT_EQ(err, 0) << c.gap;
                // The gap as the moved point gives it (0.5 + gap rounded),
                // with at most a few units of rounding more.
                const double d = (0.5 + c.gap) - 0.5;
                EXPECT_GE(g.lower->e_tol, std::max(c.tol0, d)) << c.gap;
                EXPECT_LE(g.lower->e_tol, std::max(c.tol0, d + 1e-14)) << c.gap;
                EXPECT_GE(g.upper->e_tol, std::max(c.tol1, d)) << c.gap;
                EXPECT_LE(g.upper->e_tol, std::max(c.tol1, d + 1e-14)) << c.gap;
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(g.F->ob)), 0) << c.gap;
                EXPECT_NEAR(area(loops_of(g.F)[0]), 0.5, 1e-12) << c.gap;
            } else {
                EXPECT_EQ(err, 1) << c.gap;
                EXPECT_EQ(ErrorLog::routine, 6125) << c.gap;
                EXPECT_EQ(ErrorLog::location, 11) << c.gap;
            }
            g.sh.faces.clear();
        }
        EXPECT_EQ(mem.live(), 0u) << c.gap;
    }
}

// A straight chain whose 3-D start lies off the end of the straight old
// edge it continues: within the two edges' tolerances the old edge's end
// is moved onto it, beyond them the trimming fails at location 11.
TEST(FaceTrimming, ChainStartOffItsOldEdgeIsSnappedOnlyWithinTolerance)
{
    for (double gap : {5e-7, 1e-3}) {
        KsCountingMemory mem;
        {
            Strip s;
            ks_tedge *t0 = s.list->tesegl->tedl0->te;
            t0->e_tol = 1e-6;
            t0->edge->bs0->node0->Pw[0] += gap;
            ks_boxdel(reinterpret_cast<ks_ob *>(t0->edge->bs0));
            ks_boxdel(reinterpret_cast<ks_ob *>(t0->edge));
            ASSERT_TRUE(s.combine());
            ks_tedge *a = s.list->tesegl->tedl0->ote0; // the old edge arriving at the start
            ASSERT_NE(a, nullptr);
            ErrorLog log;
            int err = 0;
            ks_sh_trim_t(&s.list, 0, &err);
            if (gap < 1e-6) {
                ASSERT_EQ(err, 0);
                EXPECT_GE(a->e_tol, gap);
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(s.F->ob)), 0);
            } else {
                EXPECT_EQ(err, 1);
                EXPECT_EQ(ErrorLog::routine, 6125);
                EXPECT_EQ(ErrorLog::location, 11);
            }
            s.sh.faces.clear();
        }
        EXPECT_EQ(mem.live(), 0u) << gap;
    }
}

// Refusing each allocation of the trimming in turn: a refusal is either
// got round (same result) or reported (6125, *err 1); either way the shell
// and the lists free everything afterwards.
TEST(FaceTrimming, RefusedAllocationsFailWithoutLeaks)
{
    for (int variant = 0; variant < 4; ++variant)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            bool refused = false;
            {
                Strip s;
                TwoCuts t;
                Island is(variant == 3);
                ks_ftes **list = variant == 0 ? &s.list : variant == 1 ? &t.list : &is.list;
                FlatShell &sh = variant == 0 ? s.sh : variant == 1 ? t.sh : is.sh;
                int open = 0, err = 0;
                ks_te_segs_comb(list, &open, &err);
                ASSERT_EQ(err, 0);
                ErrorLog log;
                mem.fail_once(k);
                ks_sh_trim_t(list, variant == 1 ? 1 : 0, &err);
                refused = mem.refusals() > 0;
                if (err) {
                    EXPECT_TRUE(refused) << variant << " " << k;
                    EXPECT_EQ(ErrorLog::routine, 6125) << variant << " " << k;
                } else {
                    const int want[] = {2, 2, 1, 1};
                    EXPECT_EQ(faces_in(sh.shell), want[variant]) << variant << " " << k;
                }
                // Faces the trimming deleted or made are the shell's affair.
                s.sh.faces.clear();
                t.sh.faces.clear();
                is.sh.faces.clear();
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
            if (!refused)
                break;
        }
}

// ---------------------------------------------------------------- the new shell

TEST(NewShell, NoChainsNoShell)
{
    FlatShell a, b;
    a.add({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 1, 0, 1);
    b.add({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 1, 0, 1);
    ks_ftes *lA = nullptr, *lB = nullptr;
    int err = 0;
    EXPECT_EQ(ks_sh_new_te_t(a.shell, b.shell, &lA, &lB, 1, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(faces_in(a.shell), 1);
    EXPECT_EQ(faces_in(b.shell), 1);
}

// Both operands cut: the result holds A's faces, then B's, in their ring
// order; the operands are left without faces.
TEST(NewShell, JoinsTheTrimmedFacesOfBothOperands)
{
    Strip a;
    TwoCuts b;
    ASSERT_TRUE(a.combine());
    int open = 0, err = 0;
    ks_te_segs_comb(&b.list, &open, &err);
    ASSERT_EQ(err, 0);
    ks_shell *r = ks_sh_new_te_t(a.sh.shell, b.sh.shell, &a.list, &b.list, 0, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(a.sh.shell->face0, nullptr);
    EXPECT_EQ(b.sh.shell->face0, nullptr);
    ASSERT_EQ(faces_in(r), 4);
    std::vector<ks_face *> order;
    ks_face *f = r->face0;
    do {
        order.push_back(f);
        EXPECT_EQ(f->owner, r);
        f = f->next;
    } while (f != r->face0);
    EXPECT_EQ(order[0], a.K);
    EXPECT_EQ(order[1], a.F);
    EXPECT_EQ(order[2], b.F);
    EXPECT_EQ(order[3], b.F->next);
    EXPECT_EQ(r->outer, 0); // open edges: not a closed shell
    a.sh.faces.clear();
    b.sh.faces.clear();
    ks_ob *o = r;
    ks_delete(&o);
}

// An operand left without faces: 6124 at location 1, both lists freed.
TEST(NewShell, OperandWithoutFacesFails)
{
    Strip a;
    FlatShell b;
    b.add({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 1, 0, 1);
    ks_face *lone = b.shell->face0;
    b.shell->face0 = nullptr;
    ASSERT_TRUE(a.combine());
    ks_ftes *lB = nullptr;
    ErrorLog log;
    int err = 0;
    EXPECT_EQ(ks_sh_new_te_t(a.sh.shell, b.shell, &a.list, &lB, 0, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ErrorLog::routine, 6124);
    EXPECT_EQ(ErrorLog::location, 1);
    EXPECT_EQ(a.list, nullptr);
    b.shell->face0 = lone;
    a.sh.faces.clear();
}

TEST(NewShell, RefusedAllocationsFailWithoutLeaks)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool refused = false;
        {
            Strip a;
            TwoCuts b;
            ASSERT_TRUE(a.combine());
            int open = 0, err = 0;
            ks_te_segs_comb(&b.list, &open, &err);
            ASSERT_EQ(err, 0);
            ErrorLog log;
            mem.fail_once(k);
            ks_shell *r = ks_sh_new_te_t(a.sh.shell, b.sh.shell, &a.list, &b.list, 1, &err);
            refused = mem.refusals() > 0;
            if (err) {
                EXPECT_TRUE(refused) << k;
                EXPECT_EQ(r, nullptr) << k;
                EXPECT_TRUE(ErrorLog::routine == 6124 || ErrorLog::routine == 6125) << k;
            } else {
                ASSERT_NE(r, nullptr) << k;
                EXPECT_EQ(faces_in(r), 4) << k;
            }
            if (r) {
                ks_ob *o = r;
                ks_delete(&o);
            }
            a.sh.faces.clear();
            b.sh.faces.clear();
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}
