// Class KS_SURFACE: check rules and their order, compare, copy, print, the
// object-file body (round trips and hostile bodies), box, maps, domain,
// spans, iso-curves, closest point and point on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/point/box.h"
#include "object/model/checking.h"
#include "object/model/class_registry.h"
#include "object/model/derived_data.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_class.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "print_capture.h"
#include "surface/control_net/surface_weights.h"
#include "surface_fixtures.h"

using srftest::make_surface;
using srftest::Rows;
using srftest::rows;

namespace {

// ------------------------------------------------------------- fixtures

// A height field over the (cols x rows) control net: distinct, gently
// curved, with weights 1, 1.25, 1.5 when rational (stored weighted for -1).
std::vector<double> net(int cols, int nrows, int rat)
{
    std::vector<double> out;
    for (int j = 0; j < nrows; ++j)
        for (int i = 0; i < cols; ++i) {
            // The weights repeat with period 3 along a row: 1, 1.25, 1.5 for i = 0, 1, 2 in row 0,
            // and 1.5, 1, 1.25 in row 1. They stay positive, so the surface remains within the box
            // of its divided control points.
            const double w = rat ? 1.0 + 0.25 * ((i + 2 * j) % 3) : 1.0;
            const double x = i, y = 0.8 * j + 0.1 * i, z = 0.3 * std::sin(i + 0.5 * j);
            // For -1 the coordinates are stored already multiplied by the weight, for 1 they are
            // stored plain with the weight beside them; both describe the same surface.
            const double s = rat == -1 ? w : 1.0;
            out.insert(out.end(), {x * s, y * s, z * s});
            if (rat)
                out.push_back(w);
        }
    return out;
}

// Bicubic over [0, 2] x [0, 1] with simple interior knots, 5 x 5 points.
ks_surface *bicubic(int ratu = 0, int ratv = 0)
{
    // One storage form serves the whole net, so -1 in either direction decides it for both;
    // otherwise a 1 in either direction is enough to add a weight to each point.
    const int rat = ratu == -1 || ratv == -1 ? -1 : (ratu || ratv ? 1 : 0);
    return make_surface(3, 3, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 0.5, 1, 1, 1}, net(5, 5, rat),
                        ratu, ratv);
}

// A surface of the given degrees and knot vectors over the height field.
ks_surface *surface(int mu, int mv, const std::vector<double> &uk, const std::vector<double> &vk,
                    int ratu = 0, int ratv = 0)
{
    // The knot vectors list an end knot only as often as the degree. Seven u knots at degree 3
    // give 7 - 6 + 1 = 2 spans, and spans plus degree, 5, is the number of control points in that
    // direction.
    const int nu = static_cast<int>(uk.size()) - 2 * mu + 1;
    const int nv = static_cast<int>(vk.size()) - 2 * mv + 1;
    const int rat = ratu == -1 || ratv == -1 ? -1 : (ratu || ratv ? 1 : 0);
    return make_surface(3, mu, mv, uk, vk, net(nu + mu, nv + mv, rat), ratu, ratv);
}

// Degree 1 in both directions, folded at a right angle along u = 1.
ks_surface *folded()
{
    // Three columns by two rows: the first strip lies in the plane z = 0 and the second stands on
    // x = 1, so the tangent across u jumps at the middle column.
    return make_surface(3, 1, 1, {0, 1, 2}, {0, 1},
                        {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1});
}

void del(ks_surface *&s) { ks_db_srf(&s); }

// Changes made to a surface for one case, undone in reverse order.
class Undo {
public:
    // Restoring on scope exit keeps a failed ASSERT from leaving a spoiled grid or class record
    // behind.
    ~Undo() { restore(); }
    template <class T> void set(T &ref, T value)
    {
        T old = ref;
        // The step keeps a reference to the field and a copy of its old value, so the field must
        // outlive this object or restore() must run first. Tests therefore restore before they
        // delete the surface.
        steps_.push_back([&ref, old] { ref = old; });
        ref = value;
    }
    void restore()
    {
        // The newest change is undone first, which matters when one field is set twice: for 1,
        // then 2, then 3 the steps give 2 and then 1, while the other order would end at 2.
        while (!steps_.empty()) {
            steps_.back()();
            steps_.pop_back();
        }
    }

private:
    std::vector<std::function<void()>> steps_;
};

struct SrfClass : BalancedMemoryTest {};

std::string printed(ks_ob *ob, int level)
{
    PrintCapture out;
    ks_print(ob, level);
    return out.text();
}

std::string debug_output(ks_ob *ob, int *result)
{
    // The checking messages arrive on standard output and not through the print hook, so
    // PrintCapture would not see them.
    testing::internal::CaptureStdout();
    *result = ks_check_debug(ob, 0);
    return testing::internal::GetCapturedStdout();
}

// =============================================================== check

TEST_F(SrfClass, SoundSurfacesCheck)
{
    // All six surfaces are built before the loop starts, and each is deleted at the end of its own
    // turn, so the balance of allocations holds only if the loop runs to its end.
    for (ks_surface *s : {bicubic(), bicubic(1, 1), bicubic(-1, -1), bicubic(1, 0), folded(),
                          surface(3, 2, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 1, 2, 2})}) {
        ASSERT_NE(s, nullptr);
        // Among these surfaces only the folded one has degree 1 in u, so the test uses the degree
        // to pick it out.
        if (s->mu == 1) {
            // The fold is a kink, allowed by the relaxation only.
            ks_o_check_allow_srf_kinks(1);
            EXPECT_EQ(ks_check(s), 0);
            ks_o_check_allow_srf_kinks(0);
        } else {
            EXPECT_EQ(ks_check(s), 0);
            int r = -1;
            EXPECT_EQ(debug_output(s, &r), "");
            EXPECT_EQ(r, 0);
        }
        del(s);
    }
}

TEST_F(SrfClass, MessageTables)
{
    // Numbers 1 to 58 are the check's rules. Numbers over 500 are compare's answers and print
    // without the 500, so 513 gives message 13, and the unknown 521 is reported as 21.
    ks_surface *s = bicubic();
    EXPECT_STREQ(ks_message(s, 1), "1: The KS_SURFACE object class record is corrupt.");
    EXPECT_STREQ(ks_message(s, 43), "43: nd->uprev->vnext != nd->vnext->uprev.");
    EXPECT_STREQ(ks_message(s, 54), "54: ->stype = KS_POWER or KS_POWER01 - convert to bi-Bezier");
    EXPECT_STREQ(ks_message(s, 58), "58: srf->node not Null nor equal to any srf node");
    EXPECT_STREQ(ks_message(s, 59), "No KS_SURFACE message for number 59.\n");
    EXPECT_STREQ(ks_message(s, 513), "13: polev problem");
    EXPECT_STREQ(ks_message(s, 520), "20: different v knot values");
    EXPECT_STREQ(ks_message(s, 521), "No KS_SURFACE message for number 21.\n");
    // Every entry begins with its own number.
    for (int k = 1; k <= 58; ++k)
        EXPECT_EQ(std::string(ks_message(s, k)).rfind(std::to_string(k) + ": ", 0), 0u) << k;
    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(std::string(ks_message(s, 500 + k)).rfind(std::to_string(k) + ": ", 0), 0u) << k;
    del(s);
}

TEST_F(SrfClass, PowerTypeIsReportedBeforeAnyNodeIsLookedAt)
{
    for (int stype : {101, 102}) {
        ks_surface *s = bicubic();
        Undo undo;
        undo.set(s->stype, stype);
        EXPECT_EQ(ks_check(s), 54);
        // Even with no grid to walk at all and a cursor into nowhere.
        undo.set(s->node0, static_cast<ks_snode *>(nullptr));
        // With both corner pointers null and a degree of 0, several other rules are broken as
        // well; still answering 54 shows that the type is tested before them and that no node is
        // followed.
        undo.set(s->noden, static_cast<ks_snode *>(nullptr));
        undo.set(s->mu, 0);
        EXPECT_EQ(ks_check(s), 54);
        // The surface needs its corner nodes and degree back before it can be deleted.
        undo.restore();
        del(s);
    }
}

TEST_F(SrfClass, EmptySurface)
{
    ks_ob *bare = ks_create(KS_SURFACE_ID);
    // The plain check stops at its first failing rule, here the missing node0, whereas the check
    // with messages goes on and lists each of the rules 2 to 8.
    EXPECT_EQ(ks_check(bare), 2);
    int r = 0;
    const std::string out = debug_output(bare, &r);
    // The check with messages answers 100 for a failure of any kind; the rule numbers appear only
    // in the printed lines, each after a tab.
    EXPECT_EQ(r, 100);
    for (int rule : {2, 3, 4, 5, 6, 7, 8})
        EXPECT_NE(out.find("\t" + std::to_string(rule) + ": "), std::string::npos) << out;
    EXPECT_EQ(out.find("\t49: "), std::string::npos) << "no grid to walk";
    EXPECT_EQ(printed(bare, 3).find("u knot vector"), std::string::npos);
    EXPECT_EQ(ks_size(bare), static_cast<long>(sizeof(ks_surface)));
    // A surface without nodes has no body to describe, so the writer gives no buffer instead of an
    // empty one.
    EXPECT_EQ(ks_write_buffer(bare), nullptr);
    ks_delete(&bare);
}

// One corrupted surface per case: the check answers the rule's number.
struct Case {
    const char *what;
    int rule;
    std::function<void(ks_surface *, const Rows &, Undo &)> spoil;
};

// Spoiled nodes point at these values, so they need storage that lives longer than the lambdas. -1
// lies below both domain starts, and 0.75 equals none of the knots 0, 1, 2 in u or 0, 0.5, 1 in v.
double g_low = -1.0, g_other = 0.75, g_close = 0.0; // g_close: the knot tolerance, set per test
// A point for nodes left of or below node0, which must not carry any.
double g_pw[4] = {9, 9, 9, 1};
ks_snode g_extra{};

std::vector<Case> malformed_cases(ks_surface *foreign)
{
    // Typed null pointers let Undo::set deduce one type from both of its arguments; a bare nullptr
    // would make the deduction fail.
    ks_snode *const none = nullptr;
    double *const no_knot = nullptr;
    return {
        {"class record size", 1,
         [](ks_surface *, const Rows &, Undo &u) {
             // The class record is shared by all surfaces, so this change reaches the foreign
             // surface too until it is undone.
             u.set(ks_get_class_record(KS_SURFACE_ID)->size,
                   ks_get_class_record(KS_SURFACE_ID)->size + 1);
         }},
        {"power type", 54, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->stype, 101); }},
        {"no node0", 2, [none](ks_surface *s, const Rows &, Undo &u) { u.set(s->node0, none); }},
        {"no noden", 3, [none](ks_surface *s, const Rows &, Undo &u) { u.set(s->noden, none); }},
        {"dim", 4, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->dim, 0); }},
        {"mu", 5, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->mu, 0); }},
        {"mv", 6, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->mv, -1); }},
        {"nu", 7, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->nu, 0); }},
        {"nv", 8, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->nv, 0); }},
        {"ratu", 9, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->ratu, 2); }},
        {"ratv", 10, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->ratv, -2); }},
        {"formu", 11, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->formu, 3); }},
        {"formv -1", 12, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->formv, -1); }},
        {"stype", 13, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->stype, 256); }},
        {"poleu", 14, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->poleu, 4); }},
        {"polev", 15, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->polev, -1); }},
        {"foreign cursor", 58,
         [foreign](ks_surface *s, const Rows &, Undo &u) { u.set(s->node, foreign->node0); }},
        {"degree above the grid", 16, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->mu, 4); }},
        {"degree below the grid", 17, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->mu, 2); }},
        {"v degree above", 18, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->mv, 4); }},
        {"v degree below", 19, [](ks_surface *s, const Rows &, Undo &u) { u.set(s->mv, 2); }},
        {"corner not cartesian", 20,
         [none](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][2]->uprev, none); }},
        {"node0 u", 21,
         [no_knot](ks_surface *s, const Rows &, Undo &u) { u.set(s->node0->u, no_knot); }},
        {"noden u", 22,
         [no_knot](ks_surface *s, const Rows &, Undo &u) { u.set(s->noden->u, no_knot); }},
        {"empty u domain", 23,
         [](ks_surface *s, const Rows &, Undo &u) { u.set(s->noden->u, &g_low); }},
        {"bottom vprev", 24,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][1]->vprev, g[1][1]); }},
        {"bottom u", 25,
         [no_knot](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][1]->u, no_knot); }},
        {"bottom v", 26, [](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][3]->v, &g_other); }},
        {"bottom uprev", 43,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][3]->uprev, g[0][1]); }},
        {"bottom short", 27,
         [none](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][5]->unext, none); }},
        {"bottom long", 28,
         [](ks_surface *, const Rows &g, Undo &u) {
             // The extra node is cleared first because several cases share it. It repeats the last
             // node's knots, so the length of the row is the fault that is found and not its knot
             // values.
             g_extra = ks_snode{};
             g_extra.u = g[0][6]->u;
             g_extra.v = g[0][6]->v;
             u.set(g[0][6]->unext, &g_extra);
         }},
        {"u multiplicity", 29,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][3]->u, g[0][2]->u); }},
        {"u knots too close", 30,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[0][3]->u, &g_close); }},
        {"node0 v", 31,
         [no_knot](ks_surface *s, const Rows &, Undo &u) { u.set(s->node0->v, no_knot); }},
        {"noden v", 32,
         [no_knot](ks_surface *s, const Rows &, Undo &u) { u.set(s->noden->v, no_knot); }},
        {"empty v domain", 33,
         [](ks_surface *s, const Rows &, Undo &u) { u.set(s->noden->v, &g_low); }},
        {"left uprev", 34,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][0]->uprev, g[2][0]); }},
        {"left u", 35,
         [no_knot](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][0]->u, no_knot); }},
        {"left u differs", 36,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][0]->u, &g_other); }},
        {"left vprev", 45,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][0]->vprev, g[1][0]); }},
        {"left short", 37,
         [none](ks_surface *, const Rows &g, Undo &u) { u.set(g[5][0]->vnext, none); }},
        {"left long", 38,
         [](ks_surface *, const Rows &g, Undo &u) {
             // As for the bottom row, the node past the top copies the knots of the node it hangs
             // on, which leaves the column's length as the fault to report.
             g_extra = ks_snode{};
             g_extra.u = g[6][0]->u;
             g_extra.v = g[6][0]->v;
             u.set(g[6][0]->vnext, &g_extra);
         }},
        {"v multiplicity", 39,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][0]->v, g[2][0]->v); }},
        {"v knots too close", 40,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][0]->v, &g_close); }},
        {"interior u", 41,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][3]->u, &g_other); }},
        {"interior v", 42,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][3]->v, &g_other); }},
        {"interior uprev", 44,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][3]->uprev, g[3][1]); }},
        {"interior vprev", 45,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][3]->vprev, g[1][3]); }},
        {"row longer than the one below", 46,
         [](ks_surface *, const Rows &g, Undo &u) {
             // Only the top row grows here; the row below it still has seven nodes, and that
             // difference is what rule 46 compares.
             g_extra = ks_snode{};
             g_extra.u = g[6][6]->u;
             g_extra.v = g[6][6]->v;
             u.set(g[6][6]->unext, &g_extra);
         }},
        {"row shorter than the one below", 47,
         [none](ks_surface *, const Rows &g, Undo &u) { u.set(g[6][5]->unext, none); }},
        {"top vnext", 48,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[6][3]->vnext, g[5][3]); }},
        {"control point", 49,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[4][4]->Pw, static_cast<double *>(nullptr)); }},
        {"point left of node0", 56,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][1]->Pw, g_pw); }},
        {"point below node0", 57,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[1][3]->Pw, g_pw); }},
        {"edge points coincide", 50,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[2][3]->Pw, g[2][2]->Pw); }},
        {"interior points coincide", 51,
         [](ks_surface *, const Rows &g, Undo &u) { u.set(g[3][4]->Pw, g[3][3]->Pw); }},
        {"Bezier type on two spans", 52,
         [](ks_surface *s, const Rows &, Undo &u) { u.set(s->stype, 103); }},
    };
}

TEST_F(SrfClass, MalformedSurfacesAnswerTheirRule)
{
    // The knot tolerance is zero until the library has started, so the value is read here and not
    // in the initialiser of the global.
    g_close = KS_tol_knot;
    ks_surface *s = bicubic();
    ks_surface *foreign = bicubic();
    const Rows g = rows(s);
    // The grid has seven rows: five with control points and, ahead of them, mv - 1 = 2 that carry
    // only knots. The columns work the same way, which puts node0 at g[2][2] and leaves row and
    // column indices 2 to 6 for the points.
    ASSERT_EQ(g.size(), 7u);
    ASSERT_EQ(g[2][2], s->node0);
    ASSERT_EQ(g[4][4], s->noden);
    for (const Case &c : malformed_cases(foreign)) {
        Undo undo;
        c.spoil(s, g, undo);
        EXPECT_EQ(ks_check(s), c.rule) << c.what;
        int r = 0;
        const std::string out = debug_output(s, &r);
        // One damage can break several rules, so the output is searched for the expected number
        // and need not consist of it alone.
        EXPECT_EQ(r, 100) << c.what;
        EXPECT_NE(out.find("\t" + std::to_string(c.rule) + ": "), std::string::npos)
            << c.what << "\n" << out;
        undo.restore();
        // A clean check after each case proves that the restore was complete; without it one case
        // could make the next one pass or fail for the wrong reason.
        EXPECT_EQ(ks_check(s), 0) << "restored after " << c.what;
    }
    del(foreign);
    del(s);
}

TEST_F(SrfClass, KnotSpacingEqualToTheToleranceFails)
{
    ks_surface *s = bicubic();
    const Rows g = rows(s);
    double spaced = 0.0;
    Undo undo;
    // Only the bottom node of this column is redirected to the local value. Its predecessor holds
    // the start knot 0, so the value of spaced is itself the gap.
    undo.set(g[0][3]->u, &spaced);
    const std::vector<std::pair<double, int>> gaps = {
        {KS_tol_knot, 30}, {0.5 * KS_tol_knot, 30}, {3 * KS_tol_knot, 41}};
    // A gap of exactly the tolerance fails like half of it does, so neighbouring distinct knots
    // must be strictly further apart than the tolerance.
    for (auto [gap, rule] : gaps) {
        spaced = gap;
        // A far enough gap passes the spacing rule; the column's other
        // nodes still hold the old value, which rule 41 then finds.
        EXPECT_EQ(ks_check(s), rule) << gap;
    }
    undo.restore();
    del(s);
}

TEST_F(SrfClass, RulesRunInTableOrderNotNumberOrder)
{
    g_close = KS_tol_knot;
    ks_surface *s = bicubic();
    ks_surface *foreign = bicubic();
    const Rows g = rows(s);
    struct Pair {
        const char *what;
        int expected;
        std::function<void(Undo &)> spoil;
    };
    ks_snode *const none = nullptr;
    // Each entry breaks two rules at once, and the single answer shows which is tested first. In
    // several of them the higher number wins, so the rule numbers cannot be used to predict the
    // order.
    const std::vector<Pair> pairs = {
        {"54 before 2", 54,
         [&](Undo &u) {
             u.set(s->stype, 102);
             u.set(s->node0, none);
         }},
        {"58 before 16", 58,
         [&](Undo &u) {
             u.set(s->node, foreign->noden);
             u.set(s->mu, 4);
         }},
        {"43 before 27", 43,
         [&](Undo &u) {
             u.set(g[0][3]->uprev, g[0][1]);
             u.set(g[0][5]->unext, none);
         }},
        {"45 before 37", 45,
         [&](Undo &u) {
             u.set(g[3][0]->vprev, g[1][0]);
             u.set(g[5][0]->vnext, none);
         }},
        {"56 before 50", 56,
         [&](Undo &u) {
             u.set(g[2][3]->Pw, g[2][2]->Pw);
             u.set(g[4][0]->Pw, g_pw);
         }},
        {"57 before 51", 57,
         [&](Undo &u) {
             u.set(g[3][4]->Pw, g[3][3]->Pw);
             u.set(g[0][6]->Pw, g_pw);
         }},
        {"29 before 30 elsewhere in the row", 29,
         [&](Undo &u) {
             u.set(g[0][2]->u, &g_close);    // too close to the start knot
             // The bottom row's knots become 0, 0, close, 2, 2, 2, 2. The narrow gap comes first
             // along the row, yet the run of four, one more than the degree allows, is reported:
             // multiplicity is tested along the whole row before spacing.
             u.set(g[0][3]->u, g[0][4]->u); // a run of four at the end
         }},
    };
    for (const Pair &p : pairs) {
        Undo undo;
        p.spoil(undo);
        EXPECT_EQ(ks_check(s), p.expected) << p.what;
        undo.restore();
        // An ASSERT, because later pairs mean nothing on a surface that is still damaged.
        ASSERT_EQ(ks_check(s), 0) << p.what;
    }
    del(foreign);
    del(s);
}

TEST_F(SrfClass, CubicTypeAndTangentContinuity)
{
    ks_surface *q = surface(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(ks_check(q), 0);
    q->stype = KS_SRF_C2_CUBIC;
    // The patch has degree 2 in both directions, which the cubic type does not allow, although the
    // same patch passes as a general surface and under types 103 and 104.
    EXPECT_EQ(ks_check(q), 53);
    q->stype = 103;
    EXPECT_EQ(ks_check(q), 0) << "one clamped patch is a Bezier";
    q->stype = 104;
    EXPECT_EQ(ks_check(q), 0);
    del(q);

    ks_surface *f = folded();
    EXPECT_EQ(ks_check(f), 55);
    // The relaxation is a global switch and not a property of the surface, so it must be set back
    // to 0 before the next test checks anything.
    ks_o_check_allow_srf_kinks(1);
    EXPECT_EQ(ks_check(f), 0);
    // The relaxation also lets coincident edge points through.
    const Rows g = rows(f);
    {
        Undo undo;
        // Two neighbouring nodes now share one control point, which makes an edge of zero length
        // without touching any coordinates.
        undo.set(g[0][1]->Pw, g[0][0]->Pw);
        EXPECT_EQ(ks_check(f), 0);
        // ... but the check with messages tests both rules whatever it says.
        int r = 0;
        const std::string out = debug_output(f, &r);
        EXPECT_EQ(r, 100);
        EXPECT_NE(out.find("\t50: "), std::string::npos) << out;
    }
    int r = 0;
    const std::string out = debug_output(f, &r);
    EXPECT_EQ(r, 100);
    // The relaxation is still on here, so the printed line shows that it affects the plain check
    // only.
    EXPECT_NE(out.find("\t55: surface is not G1"), std::string::npos) << out;
    ks_o_check_allow_srf_kinks(0);
    del(f);
}

TEST_F(SrfClass, CheckWithMessagesReportsEveryFailure)
{
    ks_surface *s = bicubic();
    const Rows g = rows(s);
    Undo undo;
    // A power type goes on to the other rules and is also not a Bezier.
    undo.set(s->stype, 101);
    int r = 0;
    std::string out = debug_output(s, &r);
    // The search looks for a tab, the number and a colon, which keeps rule 5 from matching inside
    // 54 or a number inside the message text.
    EXPECT_EQ(r, 100);
    EXPECT_NE(out.find("\t54: "), std::string::npos) << out;
    EXPECT_NE(out.find("\t52: "), std::string::npos) << out;

    // Two coincident pairs: rule 51 once per offending node.
    undo.set(g[3][4]->Pw, g[3][3]->Pw);
    undo.set(g[5][4]->Pw, g[5][3]->Pw);
    out = debug_output(s, &r);
    size_t count = 0;
    // Each search starts one character after the last hit, so the loop counts the lines that
    // report rule 51. The pairs lie in different rows, so at least two lines are due.
    for (size_t at = out.find("\t51: "); at != std::string::npos; at = out.find("\t51: ", at + 1))
        ++count;
    EXPECT_GE(count, 2u) << out;

    // A missing control point: the rules that read the points are left out.
    undo.set(g[4][4]->Pw, static_cast<double *>(nullptr));
    out = debug_output(s, &r);
    EXPECT_NE(out.find("\t49: "), std::string::npos) << out;
    EXPECT_EQ(out.find("\t51: "), std::string::npos) << out;
    undo.restore();

    // A broken bottom row is reported without walking past its end.
    undo.set(g[0][3]->unext, static_cast<ks_snode *>(nullptr));
    // The row is cut after its fourth node, and the output must name the short row although the
    // plain walk expects seven nodes.
    out = debug_output(s, &r);
    EXPECT_NE(out.find("\t27: "), std::string::npos) << out;
    undo.restore();
    del(s);
}

// ============================================================= compare

TEST_F(SrfClass, CompareAnswersTheFirstDifference)
{
    ks_surface *a = bicubic();
    ks_surface *b = bicubic();
    EXPECT_EQ(ks_compare(a, b), 0);
    b->polev = 2;
    // Compare answers 500 plus the number of its message, so 513 is the polev entry of the table.
    EXPECT_EQ(ks_compare(a, b), 513);
    b->polev = 0;

    struct Field {
        // A pointer to member lets one loop set, compare and reset seven different fields.
        int ks_surface::*field;
        int value, answer;
    };
    for (Field f : {Field{&ks_surface::dim, 2, 502}, Field{&ks_surface::stype, 7, 503},
                    Field{&ks_surface::ratu, 1, 508}, Field{&ks_surface::ratv, -1, 509},
                    Field{&ks_surface::formu, 1, 510}, Field{&ks_surface::formv, 2, 511},
                    Field{&ks_surface::poleu, 3, 512}}) {
        // Each field is put back before the next is changed, because compare stops at the first
        // difference and an older one would hide the newer.
        const int old = b->*f.field;
        b->*f.field = f.value;
        EXPECT_EQ(ks_compare(a, b), f.answer);
        b->*f.field = old;
    }
    // Degrees and spans, where the grid walk still finds the corner.
    b->nu = 3;
    EXPECT_EQ(ks_compare(a, b), 506);
    b->nu = 2;
    b->nv = 1;
    EXPECT_EQ(ks_compare(a, b), 507);
    b->nv = 2;
    b->mu = 2;
    EXPECT_EQ(ks_compare(a, b), 504);
    b->mu = 3;
    b->mv = 2;
    EXPECT_EQ(ks_compare(a, b), 505);
    b->mv = 3;
    // A walk to the corner that runs off the grid.
    b->mu = 5;
    // With the degree raised to 5 the steps from the grid's corner lead past its seven columns, so
    // the walk itself fails before the degrees are compared; compare 504 for degree 2.
    EXPECT_EQ(ks_compare(a, b), 501);
    b->mu = 3;

    const Rows g = rows(b);
    g[3][3]->Pw[2] += 1e-3;
    EXPECT_EQ(ks_compare(a, b), 518);
    g[3][3]->Pw[2] -= 1e-3;
    EXPECT_EQ(ks_compare(a, b), 0);
    *g[0][3]->u += 1e-6; // the column's shared value
    // A knot value is shared through one pointer by the nodes of its column, so this single write
    // moves the knot for the entire column and keeps the grid consistent.
    EXPECT_EQ(ks_compare(a, b), 519);
    *g[0][3]->u -= 1e-6;
    *g[3][0]->v += 1e-6;
    EXPECT_EQ(ks_compare(a, b), 520);
    *g[3][0]->v -= 1e-6;
    {
        Undo undo;
        // A missing knot gives the same answer as a different one, so compare has to test the
        // pointer before it reads the value.
        undo.set(g[3][3]->u, static_cast<double *>(nullptr));
        EXPECT_EQ(ks_compare(a, b), 519);
        undo.restore();
        undo.set(g[3][3]->v, static_cast<double *>(nullptr));
        EXPECT_EQ(ks_compare(a, b), 520);
        undo.restore();
        ks_snode extra{};
        // The added node copies valid knots, so that the surplus length is the first difference
        // met: 516 when it hangs at the end of a row, 517 when it hangs above the first column.
        extra.u = g[2][6]->u;
        extra.v = g[2][6]->v;
        undo.set(g[2][6]->unext, &extra);
        EXPECT_EQ(ks_compare(a, b), 516);
        undo.restore();
        undo.set(g[6][0]->vnext, &extra);
        EXPECT_EQ(ks_compare(a, b), 517);
        undo.restore();
    }
    EXPECT_EQ(ks_compare(a, b), 0);
    del(a);
    del(b);
}

TEST_F(SrfClass, CompareWithoutNodesAndWithStaleBoxes)
{
    ks_ob *e1 = ks_create(KS_SURFACE_ID);
    ks_ob *e2 = ks_create(KS_SURFACE_ID);
    // Two surfaces without nodes count as equal, but one with and one without give 501 whichever
    // comes first.
    EXPECT_EQ(ks_compare(e1, e2), 0);
    ks_surface *a = bicubic();
    EXPECT_EQ(ks_compare(e1, a), 501);
    EXPECT_EQ(ks_compare(a, e1), 501);
    ks_delete(&e1);
    ks_delete(&e2);

    ks_surface *b = bicubic();
    ASSERT_NE(ks_box(b), nullptr);
    ks_boxdel(b);
    // ks_boxdel leaves the box in place and marks it by min above max, which is why it can still
    // be read here.
    EXPECT_GT(b->box->min[0], b->box->max[0]);
    EXPECT_EQ(ks_compare(a, b), 0);
    EXPECT_LE(b->box->min[0], b->box->max[0]) << "compare refreshes stale boxes";
    // Surface a never had a box; compare makes one for it, so a comparison can allocate and is not
    // a pure read.
    EXPECT_NE(a->box, nullptr);
    del(a);
    del(b);
}

TEST_F(SrfClass, CopyIsIndependentAndEqual)
{
    ks_surface *a = bicubic(-1, -1);
    // Nonzero values in fields that are normally 0 make a copy that forgets them differ from its
    // source.
    a->poleu = 1;
    a->formv = 1;
    ks_box(a);
    auto *c = static_cast<ks_surface *>(ks_copy(a));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ks_compare(a, c), 0);
    EXPECT_EQ(srftest::grid_fault(c), "");
    // The copy must have its own points and knots. The change to the first coordinate below then
    // shows up as a difference and not in both surfaces at once.
    EXPECT_NE(c->node0->Pw, a->node0->Pw);
    EXPECT_NE(c->node0->u, a->node0->u);
    c->node0->Pw[0] += 1.0;
    EXPECT_EQ(ks_compare(a, c), 518);
    ks_surface *cs = c;
    del(cs);
    del(a);
}

TEST_F(SrfClass, CopyRefusedAnyAllocationGivesNullAndKeepsNothing)
{
    ks_surface *a = bicubic(-1, -1);
    ks_box(a);
    long needed = 0;
    {
        const long before = mem.allocations();
        ks_ob *c = ks_copy(a);
        // One successful copy is measured first; its number of allocations tells the loop below
        // how many different places there are to fail.
        needed = mem.allocations() - before;
        ASSERT_NE(c, nullptr);
        ks_delete(&c);
    }
    ASSERT_GT(needed, 2);
    for (long k = 0; k < needed; ++k) {
        const size_t live = mem.live();
        // Just the allocation with index k is refused and later ones succeed, so a copy that
        // carries on after a refusal would come back incomplete instead of null.
        mem.fail_once(k);
        ks_ob *c = ks_copy(a);
        EXPECT_EQ(c, nullptr) << "allocation " << k << " refused";
        if (c)
            ks_delete(&c);
        // The count of live blocks is unchanged, so the parts built before the refusal were freed.
        // The source surface is among those blocks and stays as it was.
        EXPECT_EQ(mem.live(), live) << k;
    }
    mem.fail_from(-1);
    del(a);
}

// ============================================================ object file

std::vector<unsigned char> body_bytes(ks_ob *ob)
{
    ks_databuffer *buf = ks_write_buffer(ob);
    EXPECT_NE(buf, nullptr);
    if (!buf)
        return {};
    // The bytes are copied out so that the buffer can be freed here and callers have nothing to
    // release.
    std::vector<unsigned char> out(buf->data, buf->data + buf->length);
    ks_db_databuffer(&buf);
    return out;
}

ks_ob *read_bytes(std::vector<unsigned char> bytes)
{
    // The parameter is taken by value because the buffer record points at writable bytes; the
    // caller's vector stays unchanged whatever the reader does.
    ks_databuffer d{static_cast<int>(bytes.size()), bytes.data()};
    return ks_read_buffer(&d);
}

int get_int(const std::vector<unsigned char> &b, size_t at)
{
    uint32_t v = 0;
    // Integers are stored with the most significant byte first: the bytes 0, 0, 1, 2 give 258.
    for (int i = 0; i < 4; ++i)
        v = v << 8 | b[at + i];
    return static_cast<int>(v);
}

// Ten letters and the closing zero make 11, so the twelve header integers begin at byte 11 and are
// not aligned; they have to be read byte by byte.
const size_t kHeader = sizeof("KS_SURFACE"); // the name and its NUL

// Which columns (rows) share their predecessor's knot pointer.
std::vector<bool> u_sharing(const ks_surface *s)
{
    std::vector<bool> out;
    // For the u knots 0, 0, 0, 1, 2, 2, 2 this gives yes, yes, no, no, yes, yes. It compares
    // pointers, so equal values stored in two places count as not shared.
    for (const ks_snode *n = rows(s)[0][0]; n->unext; n = n->unext)
        out.push_back(n->unext->u == n->u);
    return out;
}

std::vector<bool> v_sharing(const ks_surface *s)
{
    std::vector<bool> out;
    for (const ks_snode *n = rows(s)[0][0]; n->vnext; n = n->vnext)
        out.push_back(n->vnext->v == n->v);
    return out;
}

TEST_F(SrfClass, ObjectFileRoundTrips)
{
    std::vector<ks_surface *> all = {
        bicubic(),
        bicubic(1, 1),
        bicubic(-1, -1),
        bicubic(1, 0),
        folded(),                                                      // degree 1 both ways
        surface(2, 1, {0, 0, 1, 3, 3}, {0, 1, 2}),                     // mv 1: row 0 at the bottom
        surface(1, 4, {0, 1, 2}, {0, 0, 0, 0, 1, 1, 1, 1}),            // two knot-only rows
        surface(3, 2, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 1, 2, 2}, 0, 1), // a double knot
        surface(4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {-1, -1, -1, -1, 0, 0, 0, 0}),
    };
    // Some type, form and pole fields are set to nonzero values, so a header that drops or swaps
    // them would be noticed.
    all[0]->stype = KS_SRF_GEN_QUAD;
    all[1]->formu = 1;
    all[1]->poleu = 2;
    all[2]->polev = 3;
    for (size_t k = 0; k < all.size(); ++k) {
        ks_surface *a = all[k];
        ASSERT_NE(a, nullptr) << k;
        // Every second surface gets a box, so bodies with and without a box record are both
        // covered.
        if (k % 2 == 0) {
            ASSERT_NE(ks_box(a), nullptr);
        }
        const std::vector<unsigned char> bytes = body_bytes(a);
        ASSERT_FALSE(bytes.empty()) << k;
        // Building the string from a char pointer stops at the zero that ends the class name.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(bytes.data())), "KS_SURFACE");
        const int expect_header[12] = {a->dim, a->formu, a->formv, a->stype, a->mu,    a->mv,
                                       a->nu,  a->nv,    a->ratu,  a->ratv,  a->poleu, a->polev};
        // The header holds twelve integers of four bytes each; field 4, the u degree, is therefore
        // found 16 bytes after the name.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(get_int(bytes, kHeader + 4 * i), expect_header[i]) << k << " field " << i;

        ks_ob *ob = read_bytes(bytes);
        ASSERT_NE(ob, nullptr) << k;
        auto *b = static_cast<ks_surface *>(ob);
        // The copy writes the same bytes again (before compare gives it a box).
        EXPECT_EQ(body_bytes(b), bytes) << k;
        EXPECT_EQ(srftest::grid_fault(b), "") << k;
        EXPECT_EQ(ks_compare(a, b), 0) << k;
        EXPECT_EQ(b->node, b->node0);
        EXPECT_EQ(b->box != nullptr, a->box != nullptr) << k;
        // A reader that gave each node of a multiple knot its own value would still match in
        // numbers, so the sharing of pointers is compared separately.
        EXPECT_EQ(u_sharing(b), u_sharing(a)) << k;
        EXPECT_EQ(v_sharing(b), v_sharing(a)) << k;
        EXPECT_EQ(srftest::points(b), srftest::points(a)) << k;
        EXPECT_EQ(srftest::u_knots(b), srftest::u_knots(a)) << k;
        EXPECT_EQ(srftest::v_knots(b), srftest::v_knots(a)) << k;
        ks_delete(&ob);
        del(a);
    }
}

TEST_F(SrfClass, WriterRefusesSurfacesItCannotDescribe)
{
    ks_surface *s = bicubic();
    const Rows g = rows(s);
    struct Spoil {
        const char *what;
        std::function<void(Undo &)> f;
    };
    const std::vector<Spoil> spoils = {
        {"dim", [&](Undo &u) { u.set(s->dim, 0); }},
        {"mu", [&](Undo &u) { u.set(s->mu, 0); }},
        {"nv", [&](Undo &u) { u.set(s->nv, 0); }},
        {"formu", [&](Undo &u) { u.set(s->formu, 3); }},
        {"ratv", [&](Undo &u) { u.set(s->ratv, 2); }},
        {"polev", [&](Undo &u) { u.set(s->polev, 4); }},
        {"node0", [&](Undo &u) { u.set(s->node0, static_cast<ks_snode *>(nullptr)); }},
        {"degree beyond the grid", [&](Undo &u) { u.set(s->mu, 4); }},
        {"run longer than the degree", [&](Undo &u) { u.set(g[2][3]->u, g[2][2]->u); }},
        {"missing u knot", [&](Undo &u) { u.set(g[2][4]->u, static_cast<double *>(nullptr)); }},
        {"missing v knot", [&](Undo &u) { u.set(g[5][2]->v, static_cast<double *>(nullptr)); }},
        {"missing point", [&](Undo &u) { u.set(g[6][6]->Pw, static_cast<double *>(nullptr)); }},
        {"short row", [&](Undo &u) { u.set(g[4][5]->unext, static_cast<ks_snode *>(nullptr)); }},
    };
    for (const Spoil &sp : spoils) {
        Undo undo;
        sp.f(undo);
        ks_databuffer *buf = ks_write_buffer(s);
        // The writer looks at the entire grid before it hands out a buffer: the missing point sits
        // in the very last node, and still nothing is returned.
        EXPECT_EQ(buf, nullptr) << sp.what;
        ks_db_databuffer(&buf);
    }
    del(s);
}

// The reader takes forms 0 .. 2 only, so the writer refuses a form of -1
// rather than store a surface that cannot be read back.
TEST_F(SrfClass, FormMinusOneIsNeitherWrittenNorRead)
{
    ks_surface *s = bicubic();
    std::vector<unsigned char> bytes = body_bytes(s);
    ASSERT_FALSE(bytes.empty());
    // Four bytes past the header's start is the second integer, formu. Patching a sound body tests
    // the reader on a value that the writer would never produce.
    set_int(bytes, kHeader + 4, -1);
    EXPECT_EQ(read_bytes(bytes), nullptr);

    s->formu = -1;
    {
        MemoryStream out;
        EXPECT_EQ(ks_write(s, out.stream()), -1);
        // The refusal comes before the class name is written, so a failed write leaves the stream
        // as it was.
        EXPECT_TRUE(out.bytes().empty());
    }
    s->formu = 0;
    s->formv = -1;
    EXPECT_EQ(ks_write_buffer(s), nullptr);
    del(s);
}

// A one-patch surface of degree mu by 1 in dim coordinates over
// [u0, u1] x [0, 1]; point (i, j) has coordinates (i, j, .., j + scale * i).
ks_surface *one_patch(int dim, int mu, double u0, double u1, double scale)
{
    // Each end value is repeated mu times: degree 2 over [0, 1] gives 0, 0, 1, 1. That is a single
    // span with mu + 1 columns of points and two rows.
    std::vector<double> uk(static_cast<size_t>(mu), u0);
    uk.insert(uk.end(), static_cast<size_t>(mu), u1);
    std::vector<double> pts;
    // For coordinates past the second, scale enters every point with i above 0, so a scale that is
    // NaN or infinite spoils the points, while the knots stay sound.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i <= mu; ++i)
            for (int e = 0; e < dim; ++e)
                pts.push_back(e == 0 ? i : (e == 1 ? j : j + scale * i));
    return make_surface(dim, mu, 1, uk, {0, 1}, pts);
}

// The record the writer would make of one_patch(dim, mu, u0, u1, scale),
// without a box.
std::vector<unsigned char> one_patch_record(int dim, int mu, double u0, double u1, double scale)
{
    FileBytes f;
    f.name("KS_SURFACE").i(dim).i(0).i(0).i(0).i(mu).i(1).i(1).i(1).i(0).i(0).i(0).i(0);
    // The knots follow as pairs of multiplicity and value, two pairs in u and two in v. No count
    // of pairs is stored; the degrees and spans of the header say where they end.
    f.i(mu).d(u0).i(mu).d(u1).i(1).d(0).i(1).d(1);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i <= mu; ++i)
            for (int e = 0; e < dim; ++e)
                f.d(e == 0 ? i : (e == 1 ? j : j + scale * i));
    // A zero in place of the box's dimension says that no box follows.
    f.i(0);
    return f.b;
}

// What the reader refuses, the writer refuses too, before writing a single
// byte; what the reader takes, the writer writes and it reads back equal.
TEST_F(SrfClass, WriterAndReaderRefuseTheSameSurfaces)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char *what;
        int dim, mu;
        double u0, u1, scale;
        bool readable;
    };
    const Case cases[] = {
        {"degree 64", 3, KS_BS_MAX_DEGREE, 0, 1, 0.5, true},
        {"degree 65", 3, KS_BS_MAX_DEGREE + 1, 0, 1, 0.5, false},
        {"dimension 64", KS_BS_MAX_DIM, 2, 0, 1, 0.5, true},
        {"dimension 65", KS_BS_MAX_DIM + 1, 2, 0, 1, 0.5, false},
        {"NaN u knot", 3, 2, 0, nan, 0.5, false},
        {"u domain -Inf to +Inf", 3, 2, -inf, inf, 0.5, false},
        {"NaN coordinates", 3, 2, 0, 1, nan, false},
        {"infinite coordinates", 3, 2, 0, 1, -inf, false},
        {"coordinates near 1e200", 3, 2, 0, 1, 1e200, true},
    };
    for (const Case &c : cases) {
        ks_surface *a = one_patch(c.dim, c.mu, c.u0, c.u1, c.scale);
        ASSERT_NE(a, nullptr) << c.what;
        MemoryStream written;
        // Writing must succeed for exactly the surfaces marked readable. The limits themselves are
        // allowed: the largest degree and dimension pass and one more is refused.
        EXPECT_EQ(ks_write(a, written.stream()), c.readable ? 0 : -1) << c.what;
        if (!c.readable) {
            EXPECT_TRUE(written.bytes().empty()) << c.what << ": nothing is written";
        } else {
            ks_ob *back = ks_read(written.stream());
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(ks_compare(a, back), 0) << c.what;
            ks_delete(&back);
        }
        // The record is built by hand because the writer produces nothing for the refused cases;
        // without it the reader would never be tried on them.
        MemoryStream hand(one_patch_record(c.dim, c.mu, c.u0, c.u1, c.scale));
        ks_ob *read = ks_read(hand.stream());
        EXPECT_EQ(read != nullptr, c.readable) << c.what;
        ks_delete(&read);
        del(a);
    }
}

TEST_F(SrfClass, WriterRefusesNonFiniteVKnotsWeightsAndBoxes)
{
    ks_surface *s = bicubic(1, 0);
    // The rational storage in u gives the points a fourth value, so there is a weight to spoil.
    const Rows g = rows(s);
    struct Spoil {
        const char *what;
        std::function<void(Undo &)> f;
    };
    double nan = std::nan(""), inf = INFINITY;
    const std::vector<Spoil> spoils = {
        {"NaN v knot", [&](Undo &u) { u.set(*g[3][0]->v, nan); }},
        {"infinite first u knot", [&](Undo &u) { u.set(*g[0][0]->u, -inf); }},
        {"infinite weight", [&](Undo &u) { u.set(g[4][4]->Pw[3], inf); }},
        {"NaN box corner", [&](Undo &u) { u.set(ks_box(s)->min[2], nan); }},
    };
    for (const Spoil &sp : spoils) {
        // The lambdas replace the numbers behind the pointers and leave the links alone, so only
        // the test for finite values can cause the refusal.
        Undo undo;
        sp.f(undo);
        MemoryStream ms;
        EXPECT_EQ(ks_write(s, ms.stream()), -1) << sp.what;
        EXPECT_TRUE(ms.bytes().empty()) << sp.what;
    }
    // Sound again: a weight or box corner made non-finite in its body is
    // refused by the reader.
    const std::vector<unsigned char> whole = body_bytes(s);
    ASSERT_FALSE(whole.empty());
    // The header takes 12 * 4 = 48 bytes, and each of the six runs takes 12, a four-byte
    // multiplicity and an eight-byte value. The first control point starts right after them.
    const size_t runs = kHeader + 48 + 6 * 12; // three runs in each direction
    // The first offset is the fourth number of the first point, its weight. The second is the last
    // number of the body, which belongs to the box: the last case above called ks_box, and the
    // surface has kept that box.
    for (size_t at : {runs + 3 * 8, whole.size() - 8}) {
        std::vector<unsigned char> b = whole;
        // The byte pattern of plus infinity with the most significant byte first. Changing the
        // second byte to F8 sets a fraction bit, which turns the same eight bytes into a NaN.
        const unsigned char inf_bytes[8] = {0x7F, 0xF0, 0, 0, 0, 0, 0, 0};
        std::copy(inf_bytes, inf_bytes + 8, b.begin() + static_cast<long>(at));
        EXPECT_EQ(read_bytes(b), nullptr) << at;
        b[at + 1] = 0xF8; // NaN
        EXPECT_EQ(read_bytes(b), nullptr) << at;
    }
    del(s);
}

// Knots, coordinates and weights that are not finite fail the check under
// the knot-spacing rules (30 in u, 40 in v) and the control-point rule (49),
// also with messages.
TEST_F(SrfClass, NonFiniteDataFailTheCheck)
{
    ks_surface *s = bicubic(-1, -1);
    ASSERT_EQ(ks_check(s), 0);
    const Rows g = rows(s);
    struct Spoil {
        const char *what;
        int rule;
        std::function<void(Undo &)> f;
    };
    const double nan = std::nan(""), inf = INFINITY;
    const std::vector<Spoil> spoils = {
        {"NaN interior u knot", 30, [&](Undo &u) { u.set(*g[0][3]->u, nan); }},
        {"NaN last u knot", 30, [&](Undo &u) { u.set(*g[0][6]->u, nan); }},
        {"u domain -Inf to +Inf", 30,
         [&](Undo &u) {
             // Both ends are infinite and still in rising order, so a test that only asks whether
             // the start is below the end would let this domain pass.
             u.set(*g[0][0]->u, -inf);
             u.set(*g[0][6]->u, inf);
         }},
        {"infinite interior v knot", 40, [&](Undo &u) { u.set(*g[3][0]->v, inf); }},
        {"NaN first v knot", 40, [&](Undo &u) { u.set(*g[0][0]->v, nan); }},
        {"NaN coordinate", 49, [&](Undo &u) { u.set(g[3][4]->Pw[1], nan); }},
        {"infinite weight", 49, [&](Undo &u) { u.set(g[6][6]->Pw[3], inf); }},
    };
    for (const Spoil &sp : spoils) {
        Undo undo;
        sp.f(undo);
        EXPECT_EQ(ks_check(s), sp.rule) << sp.what;
        int result = 0;
        const std::string out = debug_output(s, &result);
        EXPECT_EQ(result, 100) << sp.what;
        // The text of the rule's own message is searched for, which ties the printed line to the
        // number that the plain check gave.
        EXPECT_NE(out.find(ks_message(s, sp.rule)), std::string::npos) << sp.what << out;
    }
    EXPECT_EQ(ks_check(s), 0);
    del(s);
}

TEST_F(SrfClass, HostileBodiesFailCleanly)
{
    ks_surface *a = bicubic(1, 1);
    // The box makes the body end with a box record, so the damage below can reach that part of the
    // reader too.
    ks_box(a);
    const std::vector<unsigned char> whole = body_bytes(a);
    del(a);
    struct Field {
        int index, value;
    };
    // The index counts header integers: 0 is the dimension, 1 and 2 the forms, 4 and 5 the
    // degrees, 6 and 7 the spans, 8 and 9 the rational flags, 10 and 11 the poles. The huge spans
    // test that sizes are refused before they are used.
    for (Field f : {Field{0, 0}, Field{0, 1 << 30}, Field{0, 65}, Field{1, -1}, Field{2, 3},
                    Field{4, 0}, Field{4, 65}, Field{5, 1 << 30}, Field{6, 0},
                    Field{6, 0x7fffffff}, Field{7, -3}, Field{7, 0x7ffffff0}, Field{8, 2},
                    Field{9, -2}, Field{10, 4}, Field{11, -1}}) {
        std::vector<unsigned char> b = whole;
        set_int(b, kHeader + 4 * f.index, f.value);
        EXPECT_EQ(read_bytes(b), nullptr) << f.index << " " << f.value;
    }
    // The first integer after the header is the multiplicity of the first u run, 3 in the sound
    // body.
    const size_t runs = kHeader + 48;
    // A u run longer than the degree, a zero run, and runs that overrun.
    for (int mult : {4, 0, -1}) {
        std::vector<unsigned char> b = whole;
        set_int(b, runs, mult);
        EXPECT_EQ(read_bytes(b), nullptr) << mult;
    }
    {
        std::vector<unsigned char> b = whole;
        // A run takes 12 bytes, so this is the multiplicity of the second run, 1 in the sound
        // body.
        set_int(b, runs + 12, 3); // 3 + 3 + 3 columns > 7
        EXPECT_EQ(read_bytes(b), nullptr);
    }
    // A box record of another dimension.
    {
        std::vector<unsigned char> b = whole;
        // The box record is one integer for the dimension and six doubles, 52 bytes at the end of
        // the body; this offset is its first byte.
        set_int(b, b.size() - 4 - 6 * 8, 2);
        EXPECT_EQ(read_bytes(b), nullptr);
    }
    // Every truncation fails.
    for (size_t n = 1; n < whole.size(); ++n) {
        // The pieces run from a single byte up to one byte short of the whole, so the cut falls
        // inside the name, the header, the knots, the points and the box in turn.
        std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        ks_ob *ob = read_bytes(cut);
        EXPECT_EQ(ob, nullptr) << n;
        ks_delete(&ob);
    }
    // Random damage: whatever is read back goes safely through the read-only
    // operations (checked, printed, copied, measured) and is deleted.
    std::mt19937 rng(11);
    // Printing is silenced through its hook and the old hook is kept, because it has to be put
    // back after the loop. The generator has a fixed seed, so the same damage is tried in every
    // run.
    ks_prstr_fn saved = ks_init_prstr([](const char *) { return 0; });
    testing::internal::CaptureStdout(); // the messages of the check
    int copies_differ = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<unsigned char> r = whole;
        const int hits = 1 + static_cast<int>(rng() % 4);
        // Between one and four bytes are overwritten, all behind the class name, so the body is
        // still handed to the surface reader.
        for (int i = 0; i < hits; ++i)
            r[kHeader + rng() % (r.size() - kHeader)] = static_cast<unsigned char>(rng());
        ks_ob *ob = read_bytes(r);
        if (!ob)
            continue;
        ks_check(ob);
        ks_check_debug(ob, 1);
        ks_print(ob, 3);
        ks_size(ob);
        int nu = 0, nv = 0;
        if (ks_span2_count(ob, &nu, &nv) == 0 && nu >= 0 && nv >= 0) {
            // The vectors have one place more than the number of spans, because n spans have n + 1
            // end values.
            std::vector<double> us(static_cast<size_t>(nu) + 1), vs(static_cast<size_t>(nv) + 1);
            ks_span2_vector(ob, us.data(), vs.data());
        }
        bool finite = true; // infinities and NaNs never compare equal
        for (double x : srftest::points(static_cast<ks_surface *>(ob)))
            finite = finite && std::isfinite(x);
        ks_ob *copy = ks_copy(ob);
        // A copy may come back null and is then not compared. The differences are only counted
        // here and tested after the loop, when standard output is no longer captured.
        if (copy && finite && ks_compare(ob, copy) != 0)
            ++copies_differ;
        ks_delete(&copy);
        ks_delete(&ob);
    }
    testing::internal::GetCapturedStdout();
    ks_init_prstr(saved);
    EXPECT_EQ(copies_differ, 0);
    // Random bodies behind a plausible header.
    for (int round = 0; round < 500; ++round) {
        std::vector<unsigned char> r(whole.begin(), whole.begin() + static_cast<long>(kHeader + 48));
        const size_t extra = rng() % 400;
        // Three bytes out of four are zero on average. With the high byte first this often gives
        // small integers, so the random data gets past the first multiplicity more often than
        // evenly spread bytes would.
        for (size_t i = 0; i < extra; ++i)
            r.push_back(static_cast<unsigned char>(rng() % 4 == 0 ? rng() : 0));
        ks_ob *ob = read_bytes(r);
        if (ob) {
            ks_check(ob);
            ks_delete(&ob);
        }
    }
}

// A body that promises a long grid and two knot-only rows but stops after
// its knots must fail without making the rows that no data fills.
TEST_F(SrfClass, PromisedRowsAreNotBuiltAheadOfTheirData)
{
    const int nu = 20000, mu = 1, mv = 4, nv = 1;
    std::vector<unsigned char> b(kHeader);
    // The copy includes the closing zero of the name, which fills the vector made above exactly.
    std::memcpy(b.data(), "KS_SURFACE", kHeader);
    for (int v : {3, 0, 0, 0, mu, mv, nu, nv, 0, 0, 0, 0})
        put_int(b, v);
    for (int k = 0; k <= nu; ++k) { // nu + 1 simple u knots
        put_int(b, 1);
        put_double(b, k);
    }
    // Two runs of four at degree 4 give one span in v. The grid then has five rows with points and
    // mv - 1 = 3 rows ahead of them or shared with their first.
    for (int k = 0; k < 2; ++k) { // v: 0 (x4), 1 (x4)
        put_int(b, 4);
        put_double(b, k);
    }
    const long before = mem.allocations();
    EXPECT_EQ(read_bytes(b), nullptr);
    // The limit is 2 * 20001 + 100 = 40102. The bottom row with one node and one knot per column
    // nearly uses it up, so a single further row of some 20000 nodes would go over.
    const long made = mem.allocations() - before;
    // The bottom row with its knots and the left column: about 2 nu
    // allocations, not the (mv - 1) further rows of nu nodes each.
    EXPECT_LT(made, 2 * (nu + 1) + 100);

    // With its control points the same body reads back.
    for (int j = 0; j < nv + mv; ++j)
        for (int i = 0; i < nu + mu; ++i)
            for (double x : {double(i), double(j), 0.5 * ((i + j) % 2)})
                put_double(b, x);
    put_int(b, 0); // no box
    ks_ob *ob = read_bytes(b);
    ASSERT_NE(ob, nullptr);
    auto *s = static_cast<ks_surface *>(ob);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_EQ(s->box, nullptr);
    ks_delete(&ob);
}

// ================================================================= print

TEST_F(SrfClass, Print)
{
    ks_surface *s = bicubic(1, 0);
    s->poleu = 1;
    s->formv = 2;
    s->stype = KS_SRF_REV;
    // Each level adds to the one before: the class alone, then the header fields, then the box and
    // the knots, then the control points.
    EXPECT_EQ(printed(s, 0), "CLASS: KS_SURFACE\n");
    const std::string head = "CLASS: KS_SURFACE\n"
                             "dimension: 3\n"
                             "u degree 3  u spans 2\n"
                             "v degree 3  v spans 2\n"
                             "->ratu  1  (non-homogeneous rational)\n"
                             "->ratv  0  (not rational)\n"
                             "surface type: 6 (SRF_REV)\n"
                             "->formu 0  (open)\n"
                             "->formv 2  (closed with periodic control data)\n"
                             "->poleu 1  (umin edge singular)\n"
                             "->polev 0  (vmin and vmax edges nonsingular)\n";
    EXPECT_EQ(printed(s, 1), head);
    ks_box(s);
    const std::string knots = "u knot vector (multiplicity) value\n"
                              "(3) 0   (1) 1   (3) 2\n"
                              "v knot vector (multiplicity) value\n"
                              "(3) 0   (1) 0.5   (3) 1\n";
    const std::string two = printed(s, 2);
    EXPECT_EQ(two.rfind(head, 0), 0u) << two;
    EXPECT_NE(two.find("bounding box min"), std::string::npos) << two;
    // Comparing the tail of the text shows that the knot vectors come last at level 2.
    EXPECT_EQ(two.substr(two.size() - knots.size()), knots) << two;
    EXPECT_EQ(two.find("Control points"), std::string::npos);
    EXPECT_EQ(printed(s, 1), head) << "level 1 shows no box";

    const std::string three = printed(s, 3);
    // The heading line starts with row 4, so the rows are printed from the top down, as the net
    // would be drawn, with (0, 0) in the last block.
    EXPECT_NE(three.find(knots + "\nControl points\n\n(  0,  4 )  (  1,  4 )  (  2,  4 )  "
                                 "(  3,  4 )  (  4,  4 )  \n"),
              std::string::npos)
        << three;
    // The bottom row comes last, weights on their own line.
    EXPECT_NE(three.find("(  0,  0 )  (  1,  0 )  (  2,  0 )  (  3,  0 )  (  4,  0 )  \n"
                         "         0           1           2           3           4  \n"),
              std::string::npos)
        << three;
    EXPECT_EQ(three.substr(three.size() - 2), "\n\n");

    // Values outside the tables must print as illegal or unknown and not index past the text
    // tables; 77 and -1 test both directions.
    s->ratu = 7;
    s->formu = -1;
    s->polev = 9;
    s->stype = 77;
    const std::string odd = printed(s, 1);
    EXPECT_NE(odd.find("->ratu  7  (Illegal value)\n"), std::string::npos);
    EXPECT_NE(odd.find("->formu -1  (Illegal value)\n"), std::string::npos);
    EXPECT_NE(odd.find("->polev 9  (Illegal value)\n"), std::string::npos);
    EXPECT_NE(odd.find("surface type: 77 (?UNKNOWN?)\n"), std::string::npos);
    s->ratu = 1;
    s->mu = 5; // the corner walk runs off the grid
    const std::string broken = printed(s, 2);
    EXPECT_NE(broken.find("This surface data structure contains errors.\n"), std::string::npos);
    s->mu = 3;
    // Four spans are claimed where the bottom row has knots for two, so the printer must stop at
    // the end of the row and say so.
    s->nu = 4; // the bottom row ends early
    const std::string shorter = printed(s, 2);
    EXPECT_NE(shorter.find("Not enough u knots\n"), std::string::npos) << shorter;
    // The true span count returns before the surface is deleted.
    s->nu = 2;
    del(s);
}

// =========================================================== box and maps

std::vector<double> point_at(ks_surface *s, double u, double v)
{
    std::vector<double> P(static_cast<size_t>(s->dim));
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

TEST_F(SrfClass, BoxOfTheControlPoints)
{
    ks_surface *s = bicubic();
    ks_mmbox *box = ks_box(s);
    ASSERT_NE(box, nullptr);
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    const std::vector<double> pts = srftest::points(s);
    for (size_t k = 0; k < pts.size(); ++k) {
        // The points are packed as x, y, z without weights, so k % 3 picks the coordinate.
        lo[k % 3] = std::min(lo[k % 3], pts[k]);
        hi[k % 3] = std::max(hi[k % 3], pts[k]);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box->min[i], lo[i]);
        EXPECT_EQ(box->max[i], hi[i]);
    }
    // Callers may hold on to the pointer: the same box record serves again whether it is valid or
    // has gone stale.
    EXPECT_EQ(ks_box(s), box) << "a valid box is reused";
    EXPECT_EQ(ks_boxdel(s), 0);
    EXPECT_GT(box->min[0], box->max[0]);
    EXPECT_EQ(ks_box(s), box) << "a stale box is refilled in place";
    EXPECT_EQ(box->min[0], lo[0]);

    double mn[3], mx[3];
    EXPECT_EQ(ks_box_get(s, mn, mx), 0);
    EXPECT_EQ(mx[2], hi[2]);
    const double a[3] = {-1, -2, -3}, b[3] = {4, 5, 6};
    EXPECT_EQ(ks_box_set(s, a, b), 0);
    // Setting the box writes into the existing record, so the pointer taken earlier sees the new
    // corners.
    EXPECT_EQ(box->min[1], -2);
    EXPECT_EQ(box->max[2], 6);
    del(s);

    ks_ob *bare = ks_create(KS_SURFACE_ID);
    EXPECT_EQ(ks_box(bare), nullptr) << "no dimension, no box";
    EXPECT_EQ(ks_box_get(bare, mn, mx), -1);
    ks_delete(&bare);
}

TEST_F(SrfClass, BoxOfAWeightedSurfaceHoldsTheSurface)
{
    ks_surface *s = bicubic(-1, -1);
    ks_mmbox *box = ks_box(s);
    ASSERT_NE(box, nullptr);
    for (double u = 0.05; u < 2; u += 0.3)
        for (double v = 0.05; v < 1; v += 0.2) {
            // The stored coordinates carry the weight as a factor. A box made of them without
            // dividing would be too far out in places, so points of the surface are tested against
            // it.
            const std::vector<double> P = srftest::eval(s, u, v);
            EXPECT_EQ(ks_box_Vin(P.data(), box, 3), 1) << u << " " << v;
        }
    del(s);
}

// The maps agree with mapping points of the surface.
TEST_F(SrfClass, MapsMovePointsOfTheSurface)
{
    for (int rat : {0, 1, -1}) {
        ks_surface *s = bicubic(rat, rat);
        ks_surface *orig = bicubic(rat, rat);
        ks_box(s);
        const double P[3] = {0.5, -1, 2}, V[3] = {1, 2, 3};
        // The mirror's normal has length one, since 0.36 + 0.64 = 1, which the formula below
        // depends on.
        const double N[3] = {0.6, 0, 0.8};

        EXPECT_EQ(ks_translate(s, V), 0);
        EXPECT_EQ(ks_scale(s, P, 2.0), 0);
        EXPECT_EQ(ks_mirror(s, P, N), 0);
        EXPECT_GT(s->box->min[0], s->box->max[0]) << "mirror leaves the box stale";
        for (double u : {0.3, 1.0, 1.7})
            for (double v : {0.2, 0.5, 0.9}) {
                std::vector<double> X = point_at(orig, u, v);
                // The shift comes first and the scaling about P second, the order in which the
                // maps were applied; swapping them would leave the shift undoubled.
                for (int i = 0; i < 3; ++i)
                    X[i] = P[i] + 2.0 * (X[i] + V[i] - P[i]);
                double t = 0;
                // t is the signed distance from the point to the mirror plane along N. For X = P +
                // N it is -1, and adding 2 * t * N gives P - N, the mirror image.
                for (int i = 0; i < 3; ++i)
                    t += (P[i] - X[i]) * N[i];
                for (int i = 0; i < 3; ++i)
                    X[i] += 2 * t * N[i];
                EXPECT_LT(srftest::dist(point_at(s, u, v), X), 1e-12) << rat << " " << u << " " << v;
            }
        del(s);
        del(orig);
    }
}

TEST_F(SrfClass, TranslateAndScaleMoveTheBox)
{
    ks_surface *s = bicubic();
    ks_mmbox *box = ks_box(s);
    // The values are copied before the maps run because the box record is changed in place.
    const double lo0 = box->min[0], hi2 = box->max[2];
    const double V[3] = {1, 2, 3}, P[3] = {0, 0, 0};
    EXPECT_EQ(ks_translate(s, V), 0);
    EXPECT_EQ(box->min[0], lo0 + 1);
    EXPECT_EQ(box->max[2], hi2 + 3);
    EXPECT_EQ(ks_scale(s, P, 2.0), 0);
    EXPECT_EQ(box->min[0], 2 * (lo0 + 1));
    // The maintained box is the box of the moved points.
    ks_boxdel(s);
    ks_mmbox *fresh = ks_box(s);
    EXPECT_DOUBLE_EQ(fresh->min[0], 2 * (lo0 + 1));
    EXPECT_DOUBLE_EQ(fresh->max[2], 2 * (hi2 + 3));
    del(s);
}

TEST_F(SrfClass, MapsClearDerivedDataAndFailOnMissingPieces)
{
    ks_surface *s = bicubic();
    void *data = ks_al_mem(16);
    // The block now belongs to the surface's list. The test never frees it itself: the translation
    // drops the derived data and the block with it.
    ASSERT_EQ(ks_sub_str_add(&s->sub, data, 99, 16, 3), 1);
    const double V[3] = {1, 0, 0};
    EXPECT_EQ(ks_translate(s, V), 0);
    EXPECT_EQ(s->sub, nullptr);

    const Rows g = rows(s);
    const double x0 = g[2][2]->Pw[0];
    {
        Undo undo;
        undo.set(g[3][3]->Pw, static_cast<double *>(nullptr));
        // The walk goes row by row from node0 and moves points as it goes. A missing point ends it
        // at once, and nothing is rolled back, so a failed map leaves the surface partly moved.
        EXPECT_EQ(ks_translate(s, V), -1);
        EXPECT_EQ(g[2][2]->Pw[0], x0 + 1) << "points before the gap were moved";
        EXPECT_EQ(g[4][4]->Pw[0], x0 + 2) << "points after it were not";
    }
    {
        Undo undo;
        undo.set(g[3][5]->unext, static_cast<ks_snode *>(nullptr));
        EXPECT_EQ(ks_translate(s, V), -1);
        // The last point had x = x0 + 4 and still moves by 1, so a broken link costs the answer -1
        // but the remaining rows are mapped all the same.
        EXPECT_EQ(g[6][6]->Pw[0], x0 + 5) << "a short row does not stop the walk";
    }
    {
        Undo undo;
        undo.set(s->dim, 0);
        EXPECT_EQ(ks_translate(s, V), -1);
    }
    del(s);
}

TEST_F(SrfClass, AffineAndProjectiveTransforms)
{
    ks_surface *s = bicubic();
    ks_surface *orig = bicubic();
    // Rotation about z by 90 degrees, then a shift, scaled by 1 / 2 through
    // the homogeneous entry.
    double r0[4] = {0, -1, 0, 1}, r1[4] = {1, 0, 0, 2}, r2[4] = {0, 0, 1, 3}, r3[4] = {0, 0, 0, 2};
    // The matrix is passed as four pointers to its rows, with the shift in the last column and the
    // homogeneous entry in the lower right corner.
    double *M[4] = {r0, r1, r2, r3};
    EXPECT_EQ(ks_transform(s, M), 0);
    EXPECT_EQ(s->ratu, 0);
    for (double u : {0.3, 1.4})
        for (double v : {0.2, 0.7}) {
            const std::vector<double> X = point_at(orig, u, v);
            // The rows send (x, y, z) to (-y + 1, x + 2, z + 3), and the last entry divides all
            // three by 2. The point (1, 0, 0) goes to (0.5, 1.5, 1.5).
            const std::vector<double> Y = {(-X[1] + 1) / 2, (X[0] + 2) / 2, (X[2] + 3) / 2};
            EXPECT_LT(srftest::dist(point_at(s, u, v), Y), 1e-12);
        }
    del(s);

    // A perspective row makes the surface rational; the image of every
    // surface point is the projective image of the original point.
    s = bicubic();
    double p3[4] = {0.05, 0.02, 0, 1};
    double q0[4] = {1, 0, 0, 0}, q1[4] = {0, 1, 0, 0}, q2[4] = {0, 0, 1, 0};
    double *Q[4] = {q0, q1, q2, p3};
    EXPECT_EQ(ks_transform(s, Q), 0);
    EXPECT_EQ(s->ratu, 1) << "converted back to coordinates and weight";
    EXPECT_EQ(s->ratv, 1);
    EXPECT_EQ(ks_check(s), 0);
    for (double u : {0.3, 1.4})
        for (double v : {0.2, 0.7}) {
            const std::vector<double> X = point_at(orig, u, v);
            // The last row gives the divisor, which varies over the surface; that is why the
            // result needs weights, whereas the constant divisor 2 above did not.
            const double w = 0.05 * X[0] + 0.02 * X[1] + 1;
            const std::vector<double> Y = {X[0] / w, X[1] / w, X[2] / w};
            EXPECT_LT(srftest::dist(point_at(s, u, v), Y), 1e-12);
        }
    del(s);

    // A zero homogeneous entry has no affine image.
    s = bicubic();
    double z3[4] = {0, 0, 0, 0};
    double *Z[4] = {q0, q1, q2, z3};
    EXPECT_EQ(ks_transform(s, Z), -1);
    // The failed transform must be found out before the first point is changed, unlike the
    // translation above, which can stop halfway.
    EXPECT_EQ(ks_compare(s, orig), 0);
    del(s);
    del(orig);
}

TEST_F(SrfClass, TransformOfARationalSurfaceKeepsItsStorage)
{
    for (int rat : {1, -1}) {
        ks_surface *s = bicubic(rat, rat);
        ks_surface *orig = bicubic(rat, rat);
        double r0[4] = {2, 0, 0, 1}, r1[4] = {0, 1, 0, 0}, r2[4] = {0, 0, 1, 0}, r3[4] = {0, 0, 0, 1};
        double *M[4] = {r0, r1, r2, r3};
        EXPECT_EQ(ks_transform(s, M), 0);
        EXPECT_EQ(s->ratu, rat);
        for (double u : {0.3, 1.4})
            for (double v : {0.2, 0.7}) {
                std::vector<double> X = point_at(orig, u, v);
                // The matrix doubles x and adds 1, and the other coordinates stay; the same
                // expectation holds for both ways of storing the weights.
                X[0] = 2 * X[0] + 1;
                EXPECT_LT(srftest::dist(point_at(s, u, v), X), 1e-12) << rat;
            }
        del(s);
        del(orig);
    }
}

// ====================================================== parameters, spans

TEST_F(SrfClass, DomainAndSpans)
{
    ks_surface *s = surface(3, 2, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 1, 2, 2});
    double d[4];
    // The four values are ordered as u start, v start, u end, v end, so the two ends of u are d[0]
    // and d[2] and not neighbours.
    EXPECT_EQ(ks_domain(s, d), 0);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 2);
    EXPECT_EQ(d[3], 2);
    int nu = -1, nv = -1;
    EXPECT_EQ(ks_span2_count(s, &nu, &nv), 0);
    // Eight u knots at degree 3 give 8 - 6 + 1 = 3 spans in the record. The count leaves out the
    // one between the two equal knots at 1, so the record's field must not be used to size these
    // arrays.
    EXPECT_EQ(s->nu, 3);
    EXPECT_EQ(nu, 2) << "the double knot makes an empty span";
    EXPECT_EQ(nv, 2);
    std::vector<double> us(static_cast<size_t>(nu) + 1), vs(static_cast<size_t>(nv) + 1);
    EXPECT_EQ(ks_span2_vector(s, us.data(), vs.data()), 0);
    EXPECT_EQ(us, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(vs, (std::vector<double>{0, 1, 2}));
    // Either output may be null when only the other direction is wanted.
    EXPECT_EQ(ks_span2_count(s, nullptr, &nv), 0);
    EXPECT_EQ(ks_span2_vector(s, nullptr, vs.data()), 0);
    del(s);

    ks_ob *bare = ks_create(KS_SURFACE_ID);
    // The sevens show that a failing call still writes its output, setting the domain to zeros
    // instead of leaving old values behind.
    d[0] = d[1] = d[2] = d[3] = 7;
    EXPECT_EQ(ks_domain(bare, d), -1);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[3], 0);
    EXPECT_EQ(ks_domain_dim(bare), 2);
    ks_delete(&bare);
}

TEST_F(SrfClass, EvaluationIsWired)
{
    ks_surface *s = bicubic(1, 1);
    for (double u : {0.2, 1.3})
        for (double v : {0.1, 0.8})
            EXPECT_LT(srftest::dist(point_at(s, u, v), srftest::eval(s, u, v)), 1e-12);
    del(s);
}

TEST_F(SrfClass, IsoCurvesLieOnTheSurface)
{
    ks_surface *s = bicubic(1, 1);
    for (int dir : {1, 2}) {
        // Direction 1 fixes u and the curve runs along v; direction 2 fixes v and the curve runs
        // along u.
        const double t = dir == 1 ? 1.3 : 0.35;
        ks_ob *iso = ks_onetwo(s, t, dir);
        ASSERT_NE(iso, nullptr) << dir;
        EXPECT_EQ(ks_id_object(iso), KS_SPLINE_ID);
        for (double x : {0.1, 0.45, 0.9}) {
            // The v domain is [0, 1] but the u domain is [0, 2], so the sample 0.45 is used as 0.9
            // in the second case.
            const double p = dir == 1 ? x : 2 * x;
            double C[3];
            ASSERT_GE(ks_eval1_0(p, iso, C), 0);
            const std::vector<double> S =
                dir == 1 ? srftest::eval(s, t, p) : srftest::eval(s, p, t);
            EXPECT_LT(srftest::dist({C[0], C[1], C[2]}, S), 1e-12) << dir << " " << x;
        }
        ks_delete(&iso);
    }
    EXPECT_EQ(ks_onetwo(s, 1.0, 3), nullptr);
    del(s);
}

TEST_F(SrfClass, SizeCountsEverythingTheSurfaceHolds)
{
    ks_surface *s = surface(3, 2, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 1, 2, 2}, 1, 0);
    const Rows g = rows(s);
    long expect = static_cast<long>(sizeof(ks_surface));
    for (const auto &row : g)
        for (ks_snode *n : row)
            expect += static_cast<long>(sizeof(ks_snode)) + (n->Pw ? 4 * 8 : 0);
    // A knot value counts once however many nodes share it: the eight u columns hold only three
    // different values, so 24 bytes and not 64.
    expect += 8 * 3; // u values 0, 1, 2
    expect += 8 * 3; // v values 0, 1, 2
    EXPECT_EQ(ks_size(s), expect);
    ks_box(s);
    EXPECT_EQ(ks_size(s), expect + ks_box_size(s->box, 3));
    EXPECT_EQ(ks_count(s), 0);
    del(s);
}

// ================================================= closest point, point on

TEST_F(SrfClass, ClosestPointAndPointOnReportWhatTheyCannotDecide)
{
    ks_surface *s = bicubic();
    const double near[3] = {1, 0.5, 0.1};
    // The start value -7 lies outside the domain, so a search that answers 0 without setting the
    // parameters is caught by the range test below.
    double uv[2] = {-7, -7};
    // The surface search answers: the point it names is at least as near as
    // any of a dense grid of surface points.
    ASSERT_EQ(ks_close_point(s, near, uv), 0);
    {
        double d[4];
        ASSERT_EQ(ks_domain(s, d), 0);
        ASSERT_TRUE(uv[0] >= d[0] && uv[0] <= d[2] && uv[1] >= d[1] && uv[1] <= d[3]);
        const std::vector<double> F = srftest::eval(s, uv[0], uv[1]);
        const std::vector<double> Pn(near, near + 3);
        double grid = HUGE_VAL;
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j)
                grid = std::fmin(grid, srftest::dist(srftest::eval(s, d[0] + (d[2] - d[0]) * i / 40.0,
                                                                     d[1] + (d[3] - d[1]) * j / 40.0),
                                                       Pn));
        // The grid has 41 by 41 samples, including the borders. The search only has to be as good
        // as the best sample, with 1e-9 allowed for rounding.
        EXPECT_LE(srftest::dist(F, Pn), grid + 1e-9);
    }
    // Far outside the box: certainly not on the surface.
    const double far[3] = {100, 100, 100};
    EXPECT_EQ(ks_point_on(s, far, 1e-3, uv), 0);
    // Inside the widened box the patch search decides; its nearest point lies
    // on the surface's boundary, which the interior search of a patch does
    // not take as a foot.
    EXPECT_EQ(ks_point_on(s, far, 200.0, uv), 0);
    // A point of the surface is found with its parameters.
    const std::vector<double> on = srftest::eval(s, 0.7, 0.4);
    // Earlier calls may have left parameters behind, so they are overwritten before a hit is
    // expected to fill them in.
    uv[0] = uv[1] = -7;
    EXPECT_EQ(ks_point_on(s, on.data(), 1e-6, uv), 1);
    EXPECT_NEAR(uv[0], 0.7, 1e-9);
    EXPECT_NEAR(uv[1], 0.4, 1e-9);
    EXPECT_EQ(s->node, s->node0) << "the cursor is restored";
    // A single patch without interior knots takes the same two tests as the surface with several
    // patches.
    ks_surface *patch = surface(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(ks_point_on(patch, far, 1e-3, uv), 0);
    uv[0] = uv[1] = -7;
    EXPECT_EQ(ks_point_on(patch, srftest::eval(patch, 0.5, 0.5).data(), 1e-6, uv), 1);
    EXPECT_NEAR(uv[0], 0.5, 1e-9);
    EXPECT_NEAR(uv[1], 0.5, 1e-9);
    del(patch);
    // A surface without control points gets no box, and the answer -1 keeps that failure apart
    // from 0, the answer for a point that is not on the surface.
    ks_ob *bare = ks_create(KS_SURFACE_ID);
    EXPECT_EQ(ks_point_on(bare, far, 1e-3, uv), -1) << "no box";
    ks_delete(&bare);
    del(s);
}

} // namespace
