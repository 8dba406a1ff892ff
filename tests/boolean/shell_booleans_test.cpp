// Union, intersection and difference of closed shells: boxes, a cube and a
// cylinder, shells that do not cut, progress and failure reporting, and
// random box pairs checked against exact volumes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/ks_test.h"
#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_ops/double_walls_internal.h"
#include "boolean/shell_ops/result_soundness_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "core/hooks.h"
#include "core/progress.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::faces_of;
using booltest::free_shell;
using booltest::volume;

constexpr double kTol = 1e-6;

// Progress calls and error reports of one run, in order.
struct Calls {
    static std::vector<std::pair<int, int>> ticks;
    static std::vector<std::array<int, 3>> errors;
    static std::vector<int> severities;
    static int stop_at; // answer non-zero at this tick call (1-based); 0 never
    static int tick(int count, int total)
    {
        ticks.emplace_back(count, total);
        return stop_at > 0 && static_cast<int>(ticks.size()) == stop_at;
    }
    static int error(int routine, int location, int kind, int severity, int *)
    {
        errors.push_back({routine, location, kind});
        severities.push_back(severity);
        return 0;
    }
    ks_error_fn old;
    explicit Calls(int stop = 0) : old(ks_error_init_func(&Calls::error))
    {
        ticks.clear();
        errors.clear();
        severities.clear();
        stop_at = stop;
        ks_register_tick_function(&Calls::tick);
    }
    ~Calls()
    {
        ks_register_tick_function(nullptr);
        ks_error_init_func(old);
    }
    Calls(const Calls &) = delete;
    Calls &operator=(const Calls &) = delete;
};
std::vector<std::pair<int, int>> Calls::ticks;
std::vector<std::array<int, 3>> Calls::errors;
std::vector<int> Calls::severities;
int Calls::stop_at = 0;

// Stops at the first progress call whose count is want.
struct StopAt {
    static int want;
    static int tick(int count, int total) { return total == 12 && count == want; }
};
int StopAt::want = 0;

enum class Op { Union, Intersection, Difference };

ks_shell *run(Op op, ks_shell *A, ks_shell *B, int *err, int shrink = 1)
{
    switch (op) {
    case Op::Union:
        return ks_sh_union_t(A, B, shrink, kTol, err);
    case Op::Intersection:
        return ks_sh_intsect_t(A, B, shrink, kTol, err);
    default:
        return ks_sh_diff_t(A, B, shrink, kTol, err);
    }
}

const char *name(Op op)
{
    return op == Op::Union ? "union" : op == Op::Intersection ? "intersection" : "difference";
}

// The constant coordinate of an axis-aligned planar face: axis and value.
std::pair<int, double> face_plane(ks_face *f)
{
    ks_mmbox *b = ks_box(f);
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (b->max[i] - b->min[i] < b->max[axis] - b->min[axis])
            axis = i;
    return {axis, 0.5 * (b->min[axis] + b->max[axis])};
}

// Every face's normal points out of the solid: a point just off the face
// along its normal is outside, one just behind it inside.
void expect_normals_outward(ks_shell *r, const char *what)
{
    for (ks_face *f : faces_of(r)) {
        double Q[3], N[3];
        ASSERT_TRUE(booltest::face_probe(f, 0.01, Q, N)) << what;
        const double out[3] = {Q[0] + 0.01 * N[0], Q[1] + 0.01 * N[1], Q[2] + 0.01 * N[2]};
        const double in[3] = {Q[0] - 0.01 * N[0], Q[1] - 0.01 * N[1], Q[2] - 0.01 * N[2]};
        EXPECT_EQ(ks_q_pt_in_sh(out, r, kTol), 0) << what << " face at " << Q[0] << " " << Q[1] << " " << Q[2];
        EXPECT_EQ(ks_q_pt_in_sh(in, r, kTol), 1) << what << " face at " << Q[0] << " " << Q[1] << " " << Q[2];
    }
}

TEST(ShellBooleans, NullOperandsAndFarBoxesMakeNothingAndCallNoHook)
{
    Calls calls;
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *B = box_shell(1 + 3 * KS_tol_dist, 0, 0, 2, 1, 1);
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        int err = 0;
        EXPECT_EQ(run(op, A, B, &err), nullptr) << name(op);
        EXPECT_EQ(err, 0) << name(op);
        EXPECT_EQ(run(op, nullptr, B, &err), nullptr) << name(op);
        EXPECT_EQ(run(op, A, nullptr, &err), nullptr) << name(op);
        EXPECT_EQ(err, 0) << name(op);
    }
    EXPECT_TRUE(calls.ticks.empty());
    EXPECT_TRUE(calls.errors.empty());
    // Operands as they were: six faces each, normals as built.
    for (ks_shell *s : {A, B}) {
        EXPECT_EQ(faces_of(s).size(), 6u);
        EXPECT_EQ(s->outer, 1);
        for (ks_face *f : faces_of(s))
            EXPECT_EQ(f->flipnorm, 0);
    }
    free_shell(A);
    free_shell(B);
}

TEST(ShellBooleans, BoxesWithinTwiceTheDistanceToleranceStartTheRun)
{
    // Apart by less than 2 KS_tol_dist: the run opens and closes (what it
    // makes of faces that close is the face/face stage's matter).
    Calls calls;
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *B = box_shell(1 + 1.5 * KS_tol_dist, 0, 0, 2, 1, 1);
    int err = 0;
    ks_shell *r = ks_sh_union(A, B, kTol, &err);
    // The error reports name the failing stage (routine, location, kind).
    std::string reports;
    for (const std::array<int, 3> &e : calls.errors)
        reports += " (" + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + ")";
    EXPECT_EQ(err, 0) << "reports:" << reports << "; ticks " << calls.ticks.size();
    ASSERT_FALSE(calls.ticks.empty());
    EXPECT_EQ(calls.ticks.front(), std::make_pair(0, 12));
    EXPECT_EQ(calls.ticks.back(), std::make_pair(0, 0));
    if (r) {
        EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    }
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

// Memory hooks that serve every block from one arena, rising or falling in
// address, while `on`; blocks from elsewhere go to the hooks found before.
// The crossing lists are kept in the order of the trimming edges' addresses,
// so building the same operands in a falling arena turns that processing
// order round.
struct ArenaHooks {
    static constexpr size_t kBytes = size_t(16) << 20;
    static unsigned char *base;
    static size_t low, high; // [low, high) is still free
    static bool falling, on;
    static ks_al_mem_fn old_al;
    static ks_dal_mem_fn old_dal;
    static void *al(size_t bytes)
    {
        if (!on)
            return old_al(bytes);
        const size_t n = (bytes + 15) / 16 * 16;
        if (n == 0 || high - low < n)
            return nullptr;
        if (falling) {
            high -= n;
            return base + high;
        }
        low += n;
        return base + low - n;
    }
    static void dal(void **pointer, size_t bytes)
    {
        if (!pointer || !*pointer)
            return;
        unsigned char *p = static_cast<unsigned char *>(*pointer);
        if (p >= base && p < base + kBytes)
            *pointer = nullptr; // arena blocks go with the arena
        else
            old_dal(pointer, bytes);
    }
    explicit ArenaHooks(bool fall)
    {
        base = static_cast<unsigned char *>(::operator new(kBytes, std::align_val_t(16)));
        low = 0;
        high = kBytes;
        falling = fall;
        on = false;
        old_al = ks_al_mem;
        old_dal = ks_dal_mem;
        ks_al_mem = &ArenaHooks::al;
        ks_dal_mem = &ArenaHooks::dal;
    }
    ~ArenaHooks()
    {
        ks_al_mem = old_al;
        ks_dal_mem = old_dal;
        ::operator delete(base, std::align_val_t(16));
        base = nullptr;
    }
    ArenaHooks(const ArenaHooks &) = delete;
    ArenaHooks &operator=(const ArenaHooks &) = delete;
};
unsigned char *ArenaHooks::base = nullptr;
size_t ArenaHooks::low = 0, ArenaHooks::high = 0;
bool ArenaHooks::falling = false, ArenaHooks::on = false;
ks_al_mem_fn ArenaHooks::old_al = nullptr;
ks_dal_mem_fn ArenaHooks::old_dal = nullptr;

// The file positions of a shell's trimming edges, listed in address order.
std::vector<size_t> address_order(ks_shell *s)
{
    const std::vector<ks_tedge *> te = topotest::edges_of(s);
    std::vector<size_t> at(te.size());
    for (size_t k = 0; k < at.size(); ++k)
        at[k] = k;
    std::sort(at.begin(), at.end(), [&](size_t a, size_t b) { return std::less<ks_tedge *>()(te[a], te[b]); });
    return at;
}

// One union of two boxes built in an arena of rising or falling addresses.
struct OrderedUnion {
    int err = -1;
    size_t faces = 0;
    double vol = NAN;
    int null_twins = -1;
    std::vector<size_t> orderA, orderB;
};

OrderedUnion unite_in_order(const std::array<double, 6> &a, const std::array<double, 6> &b, bool falling)
{
    OrderedUnion o;
    ArenaHooks hooks(falling);
    ArenaHooks::on = true;
    ks_shell *A = box_shell(a[0], a[1], a[2], a[3], a[4], a[5]);
    ks_shell *B = box_shell(b[0], b[1], b[2], b[3], b[4], b[5]);
    ArenaHooks::on = false;
    o.orderA = address_order(A);
    o.orderB = address_order(B);
    int err = 0;
    ks_shell *r = ks_sh_union(A, B, kTol, &err);
    o.err = err;
    if (r) {
        o.faces = faces_of(r).size();
        o.vol = volume(r);
        o.null_twins = ks_n_sh_null_twin(r, 0);
    }
    free_shell(r);
    free_shell(A);
    free_shell(B);
    return o;
}

TEST(ShellBooleans, BoxesMeetingAtVerticesUniteAlikeInEitherEdgeOrder)
{
    // Where vertices of the two boxes meet (or an edge of one passes a
    // vertex of the other), the crossing records are met in the order of
    // the edges' addresses, and a face that makes no corner there must not
    // cut short the faces met after it.  The same union, built once with
    // rising and once with falling addresses, must succeed and give the same
    // closed shell of the known volume.
    struct Case {
        const char *what;
        std::array<double, 6> a, b;
        double vol, tol;
    };
    const double g = 1.5 * KS_tol_dist;
    const Case cases[] = {
        // Within twice the distance tolerance: the walls close up over the
        // gap, so the volume is 2 within the gap's width.
        {"vertex on vertex across a gap", {0, 0, 0, 1, 1, 1}, {1 + g, 0, 0, 2, 1, 1}, 2.0, 2 * KS_tol_dist},
        {"vertex on vertex", {0, 0, 0, 1, 1, 1}, {1, 0, 0, 2, 1, 1}, 2.0, 1e-9},
        {"edges through vertices", {0, 0, 0, 1, 1, 1}, {1, -0.5, 0, 2, 1.5, 1}, 3.0, 1e-9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const OrderedUnion up = unite_in_order(c.a, c.b, false), down = unite_in_order(c.a, c.b, true);
        // The two builds do meet the edges in opposite orders.
        EXPECT_EQ(down.orderA, std::vector<size_t>(up.orderA.rbegin(), up.orderA.rend()));
        EXPECT_EQ(down.orderB, std::vector<size_t>(up.orderB.rbegin(), up.orderB.rend()));
        for (const OrderedUnion *o : {&up, &down}) {
            EXPECT_EQ(o->err, 0);
            EXPECT_GT(o->faces, 0u);
            EXPECT_EQ(o->null_twins, 0);
            EXPECT_NEAR(o->vol, c.vol, c.tol);
        }
        EXPECT_EQ(up.faces, down.faces);
    }
}

TEST(ShellBooleans, CoincidentFacesWithOppositeNormalsAreDroppedAsAPair)
{
    // One shell of two cubes sharing the face x = 1: an inner double wall.
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(1, 0, 0, 2, 1, 1);
    ks_shell *C = box_shell(2, 0, 0, 3, 1, 1);
    const std::vector<ks_face *> fa = faces_of(A), fb = faces_of(B), fc = faces_of(C);
    int pairs = 0;
    for (ks_face *f : fa)
        for (ks_face *g : fb)
            pairs += ks::faces_form_double_wall(f, g);
    EXPECT_EQ(pairs, 1);
    for (ks_face *f : fa)
        for (ks_face *g : fc)
            EXPECT_FALSE(ks::faces_form_double_wall(f, g));
    for (ks_face *f : fa)
        for (ks_face *g : fa)
            EXPECT_FALSE(ks::faces_form_double_wall(f, g));
    ks_face *a = A->face0, *b = B->face0, *al = a->prev, *bl = b->prev;
    al->next = b;
    b->prev = al;
    bl->next = a;
    a->prev = bl;
    for (ks_face *f : faces_of(A))
        f->owner = A;
    B->face0 = nullptr;
    ks_boxdel(A);
    EXPECT_EQ(ks::drop_double_walls(A), 2);
    EXPECT_EQ(faces_of(A).size(), 10u);
    EXPECT_EQ(ks_n_sh_null_twin(A, 0), 0);
    EXPECT_NEAR(volume(A), 2.0, 1e-12);
    EXPECT_EQ(A->outer, 1);
    EXPECT_EQ(ks::drop_double_walls(A), 0);
    free_shell(A);
    free_shell(B);
    free_shell(C);
}

// A tolerance that is negative, infinite or not a number is a bad argument:
// refused before any work with the flag at 1 and nothing reported through
// the error hook (no stage ran, so no routine 6189), no progress run, the
// operands as they came (not left turned over by the intersection or the
// difference).  Overlapping operands, operands apart and a null operand
// are refused alike, the short forms as the long ones; a caller's code
// already in the flag stays.
TEST(ShellBooleans, BadToleranceIsRefusedBeforeAnyWork)
{
    const double bad[] = {NAN, INFINITY, -INFINITY, -1.0, -1e-300};
    enum class Place { overlapping, apart, null_b };
    for (double tol : bad)
        for (Place place : {Place::overlapping, Place::apart, Place::null_b})
            for (Op op : {Op::Union, Op::Intersection, Op::Difference})
                for (bool short_form : {false, true}) {
                    SCOPED_TRACE(std::string(name(op)) + " tol " + std::to_string(tol) + " place " +
                                 std::to_string(static_cast<int>(place)) + (short_form ? " short" : " _t"));
                    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
                    ks_shell *B = place == Place::null_b ? nullptr
                                  : place == Place::apart ? box_shell(5, 5, 5, 6, 6, 6)
                                                          : box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
                    const std::vector<unsigned char> a0 = booltest::bytes_of(A);
                    const std::vector<unsigned char> b0 = B ? booltest::bytes_of(B) : std::vector<unsigned char>();
                    Calls calls;
                    int err = 0;
                    ks_shell *r = nullptr;
                    if (short_form)
                        r = op == Op::Union          ? ks_sh_union(A, B, tol, &err)
                            : op == Op::Intersection ? ks_sh_intsect(A, B, tol, &err)
                                                     : ks_sh_diff(A, B, tol, &err);
                    else
                        r = op == Op::Union          ? ks_sh_union_t(A, B, 1, tol, &err)
                            : op == Op::Intersection ? ks_sh_intsect_t(A, B, 1, tol, &err)
                                                     : ks_sh_diff_t(A, B, 1, tol, &err);
                    EXPECT_EQ(r, nullptr);
                    EXPECT_EQ(err, 1);
                    EXPECT_TRUE(calls.ticks.empty());
                    EXPECT_TRUE(calls.errors.empty());
                    EXPECT_EQ(booltest::bytes_of(A), a0);
                    if (B) {
                        EXPECT_EQ(booltest::bytes_of(B), b0);
                    }
                    int code = 77;
                    EXPECT_EQ(ks_sh_union(A, B, tol, &code), nullptr);
                    EXPECT_EQ(code, 77) << "a code already in the flag stays";
                    free_shell(r);
                    free_shell(A);
                    free_shell(B);
                }
}

// The smallest usable tolerance: 0 is not refused (the face/face stage
// works at least to the distance tolerance).
TEST(ShellBooleans, ZeroToleranceIsUsable)
{
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
    int err = 0;
    ks_shell *r = ks_sh_union(A, B, 0.0, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_NEAR(volume(r), 2.0 - 0.125, 1e-9);
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

struct CubeCase {
    Op op;
    size_t faces;
    double volume;
};

// Printed by its fields: gtest's fallback dumps the raw bytes, padding
// after op included, which are never written.
void PrintTo(const CubeCase &c, std::ostream *os)
{
    *os << name(c.op) << ", " << c.faces << " faces, volume " << c.volume;
}

class OverlappingCubes : public ::testing::TestWithParam<CubeCase> {};

TEST_P(OverlappingCubes, ClosedResultOfKnownSizeAndOrientation)
{
    const CubeCase c = GetParam();
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
    const std::vector<ks_face *> oldA = faces_of(A), oldB = faces_of(B);
    int err = 0;
    ks_shell *r = run(c.op, A, B, &err);
    ASSERT_NE(r, nullptr) << name(c.op);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_EQ(faces_of(r).size(), c.faces);
    EXPECT_NEAR(volume(r), c.volume, 1e-9);
    EXPECT_EQ(A->face0, nullptr);
    EXPECT_EQ(B->face0, nullptr);

    // Faces of A lie in the planes 0 and 1, those of B in 0.5 and 1.5.
    std::vector<int> side;
    for (ks_face *f : faces_of(r)) {
        const double v = face_plane(f).second;
        side.push_back(std::fabs(v - std::round(v)) < 1e-9 ? 0 : 1);
    }
    if (c.op == Op::Union) {
        // A's faces first, then B's, the old faces in their old ring order.
        EXPECT_TRUE(std::is_sorted(side.begin(), side.end()));
        std::vector<ks_face *> kept;
        for (ks_face *f : faces_of(r))
            if (std::find(oldA.begin(), oldA.end(), f) != oldA.end() ||
                std::find(oldB.begin(), oldB.end(), f) != oldB.end())
                kept.push_back(f);
        std::vector<ks_face *> order;
        for (ks_face *f : oldA)
            if (std::find(kept.begin(), kept.end(), f) != kept.end())
                order.push_back(f);
        for (ks_face *f : oldB)
            if (std::find(kept.begin(), kept.end(), f) != kept.end())
                order.push_back(f);
        EXPECT_EQ(kept, order);
        EXPECT_EQ(r->outer, 1);
        const double in[3] = {1.2, 1.2, 1.2}, out[3] = {-0.2, 0.5, 0.5};
        EXPECT_EQ(ks_q_pt_in_sh(in, r, kTol), 1);
        EXPECT_EQ(ks_q_pt_in_sh(out, r, kTol), 0);
    }
    // Flip flags: every face keeps its operand's after an intersection; after
    // a difference A's keep theirs and B's are toggled.
    const std::vector<ks_face *> fr = faces_of(r);
    for (size_t i = 0; i < fr.size(); ++i) {
        const int want = (c.op == Op::Difference && side[i] == 1) ? 1 : 0;
        if (c.op != Op::Union) {
            EXPECT_EQ(fr[i]->flipnorm, want) << name(c.op) << " face " << i;
        }
    }
    expect_normals_outward(r, name(c.op));
    // The emptied operands make nothing more.
    ks_shell *C = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
    EXPECT_EQ(run(c.op, A, C, &err), nullptr);
    EXPECT_EQ(run(c.op, C, B, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(faces_of(C).size(), 6u);
    free_shell(C);
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

INSTANTIATE_TEST_SUITE_P(MainRoad, OverlappingCubes,
                         ::testing::Values(CubeCase{Op::Union, 12, 1.875}, CubeCase{Op::Intersection, 6, 0.125},
                                           CubeCase{Op::Difference, 9, 0.875}));

// The parameter area of every face's surface (all [0, 1]^2 in the operands).
std::vector<double> surface_areas(ks_shell *r)
{
    std::vector<double> out;
    for (ks_face *f : faces_of(r)) {
        double d[4] = {0, 0, 0, 0}; // (u0, v0, u1, v1)
        EXPECT_EQ(ks_domain(f->srf, d), 0);
        out.push_back((d[2] - d[0]) * (d[3] - d[1]));
    }
    return out;
}

TEST(ShellBooleans, ShrinkZeroKeepsWholeSurfacesAndTheShortFormsShrinkByOne)
{
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
        int err = 0;
        ks_shell *r = run(op, A, B, &err, 0);
        ASSERT_NE(r, nullptr) << name(op);
        for (double a : surface_areas(r))
            EXPECT_NEAR(a, 1.0, 1e-12) << name(op) << " shrink 0";
        free_shell(r);
        free_shell(A);
        free_shell(B);

        A = box_shell(0, 0, 0, 1, 1, 1);
        B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
        r = op == Op::Union ? ks_sh_union(A, B, kTol, &err)
            : op == Op::Intersection ? ks_sh_intsect(A, B, kTol, &err)
                                     : ks_sh_diff(A, B, kTol, &err);
        ASSERT_NE(r, nullptr) << name(op);
        // The short form is the one with shrink 1.
        ks_shell *A1 = box_shell(0, 0, 0, 1, 1, 1), *B1 = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
        ks_shell *r1 = run(op, A1, B1, &err, 1);
        ASSERT_NE(r1, nullptr) << name(op);
        EXPECT_EQ(faces_of(r).size(), faces_of(r1).size()) << name(op);
        EXPECT_NEAR(volume(r), volume(r1), 1e-12) << name(op);
        EXPECT_EQ(surface_areas(r), surface_areas(r1)) << name(op);
        free_shell(r1);
        free_shell(A1);
        free_shell(B1);
        free_shell(r);
        free_shell(A);
        free_shell(B);
    }
}


struct CylinderCase {
    Op op;
    size_t faces;
    double volume;
};

void PrintTo(const CylinderCase &c, std::ostream *os)
{
    *os << name(c.op) << ", " << c.faces << " faces, volume " << c.volume;
}

class CubeAndCylinder : public ::testing::TestWithParam<CylinderCase> {};

TEST_P(CubeAndCylinder, ClosedResultOfExactVolume)
{
    const CylinderCase c = GetParam();
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *B = booltest::cylinder_shell(0.5, 0.5, 0.25, -0.5, 1.5);
    ASSERT_EQ(ks_n_sh_null_twin(B, 0), 0);
    ASSERT_NEAR(volume(B), M_PI * 0.0625 * 2, 1e-9);
    int err = 0;
    ks_shell *r = run(c.op, A, B, &err);
    ASSERT_NE(r, nullptr) << name(c.op);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_EQ(faces_of(r).size(), c.faces);
    EXPECT_NEAR(booltest::volume_by_z_flux(r), c.volume, 1e-6) << name(c.op);
    // The face integral of the volume: every face, the cylinder's laterals
    // on four rational spans included, is integrated.
    const double v = volume(r);
    EXPECT_FALSE(std::isnan(v)) << name(c.op);
    EXPECT_NEAR(v, c.volume, 1e-6) << name(c.op);
    expect_normals_outward(r, name(c.op));
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

INSTANTIATE_TEST_SUITE_P(Cylinder, CubeAndCylinder,
                         ::testing::Values(CylinderCase{Op::Union, 10, 1 + M_PI / 16},
                                           CylinderCase{Op::Intersection, 3, M_PI / 16},
                                           CylinderCase{Op::Difference, 7, 1 - M_PI / 16}));

// The volume of the shell about P0 through ks_integ_face, face by face;
// NaN when a face does not meet the tolerances.
double volume_about(ks_shell *s, const double P0[3])
{
    double V = 0;
    for (ks_face *f : faces_of(s)) {
        ks_vol_srf_data d{f->srf, {P0[0], P0[1], P0[2]}};
        double v = 0, e = 0;
        if (ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-12, 1e-12, 1, &v, &e) != 0)
            return NAN;
        V += v;
    }
    return V / 3.0;
}

// Cube [0, 1]^3 and the cylinder about (0.5, 0.5) of radius 0.25, its ends
// on the cube's faces or beyond them, through the face integrals: every
// face of a result is integrated; each lateral band of the cylinder (a
// surface of four rational spans, trimmed by the new edges) gives its
// closed form 2 pi r^2 dz to 1e-9; the volume does not depend on the point
// it is taken about; and it is the exact one to the accuracy of the cube
// faces' new trimming curves: those are cubic fits of the circle, up to
// 1.1e-6 off it, which moves these volumes by up to 1.5e-6 relative.
TEST(ShellBooleans, CubeAndCylinderVolumesThroughTheFaceIntegrals)
{
    const double r = 0.25, disc = M_PI * r * r;
    struct Case {
        const char *name;
        double z0, z1;
        Op op;
        double volume;
    };
    const Case cases[] = {
        {"ends shared", 0.0, 1.0, Op::Union, 1.0},
        {"ends shared", 0.0, 1.0, Op::Intersection, disc},
        {"ends shared", 0.0, 1.0, Op::Difference, 1.0 - disc},
        {"through", -0.5, 1.5, Op::Union, 1.0 + disc},
        {"through", -0.5, 1.5, Op::Intersection, disc},
        {"through", -0.5, 1.5, Op::Difference, 1.0 - disc},
    };
    const double origin[3] = {0, 0, 0}, other[3] = {2.0, -1.0, 3.0};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + name(c.op));
        ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
        ks_shell *B = booltest::cylinder_shell(0.5, 0.5, r, c.z0, c.z1);
        int err = 0;
        ks_shell *res = run(c.op, A, B, &err);
        if (!res) {
            // No result: the run must say whether it failed (err) or found
            // no cut, and without an error the operands are the caller's
            // again, whole, with their exact volumes.  (The union with the
            // ends shared ends here: the cylinder meets the cube only on
            // its end discs.)
            EXPECT_EQ(err, 0);
            EXPECT_NEAR(volume_about(A, origin), 1.0, 1e-9);
            EXPECT_NEAR(volume_about(B, origin), disc * (c.z1 - c.z0), 1e-9 * disc);
            free_shell(A);
            free_shell(B);
            continue;
        }
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ks_n_sh_null_twin(res, 0), 0);
        int laterals = 0;
        for (ks_face *f : faces_of(res)) {
            ks_vol_srf_data d{f->srf, {0, 0, 0}};
            double v = 0, e = 0;
            ASSERT_EQ(ks_integ_face(f, ks_vol_srf_fn, &d, &d.srf, 1e-12, 1e-12, 1, &v, &e), 0);
            EXPECT_LE(e, 1e-12 + 1e-12 * std::fabs(v));
            if (f->srf->nu < 2)
                continue;
            // A lateral band: (P - P0) . N is +-r plus the axis' offset term,
            // which cancels around the circle.
            ++laterals;
            double Q[3], N[3];
            ASSERT_TRUE(booltest::face_probe(f, 0.01, Q, N));
            const double out = (Q[0] - 0.5) * N[0] + (Q[1] - 0.5) * N[1] > 0 ? 1.0 : -1.0;
            // Its height from the ends of its trimming edges.
            double zmin = INFINITY, zmax = -INFINITY;
            for (ks_boundary *b = f->ob; b; b = b->next) {
                for (ks_tedge *te = b->te0; te; te = te->next) {
                    double dom[2];
                    ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(te->pedge), dom), 0);
                    for (double t : {dom[0], dom[1]}) {
                        double uv[3] = {0, 0, 0}, X[3];
                        ASSERT_GE(ks_eval_crv_0(t, reinterpret_cast<ks_ob *>(te->pedge), uv), 0);
                        ASSERT_GE(ks_eval_srf_0(uv[0], uv[1], f->srf, X), 0);
                        zmin = std::fmin(zmin, X[2]);
                        zmax = std::fmax(zmax, X[2]);
                    }
                    if (te->next == b->te0)
                        break;
                }
                if (b->next == f->ob)
                    break;
            }
            const double band = out * 2.0 * M_PI * r * r * (zmax - zmin);
            EXPECT_NEAR(v, band, 1e-9 * std::fabs(band));
        }
        EXPECT_GE(laterals, 1);
        const double v = volume_about(res, origin);
        ASSERT_FALSE(std::isnan(v));
        EXPECT_NEAR(volume_about(res, other), v, 1e-12);
        EXPECT_NEAR(v, c.volume, 2e-6 * c.volume);
        free_shell(res);
        free_shell(A);
        free_shell(B);
    }
}

TEST(ShellBooleans, NestedCubesDoNotCutButTheRunIsReported)
{
    Calls calls;
    ks_shell *big = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *small = box_shell(0.25, 0.25, 0.25, 0.75, 0.75, 0.75);
    const std::vector<ks_face *> fb = faces_of(big), fs = faces_of(small);
    int err = 0;
    EXPECT_EQ(ks_sh_union(small, big, kTol, &err), nullptr);
    EXPECT_EQ(err, 0);
    ASSERT_GE(calls.ticks.size(), 2u);
    EXPECT_EQ(calls.ticks.front(), std::make_pair(0, 12));
    EXPECT_EQ(calls.ticks.back(), std::make_pair(0, 0));
    // Between them the counts 1 to 11 in order (owner-0 polls repeat one).
    std::vector<int> counts;
    for (size_t i = 1; i + 1 < calls.ticks.size(); ++i) {
        EXPECT_EQ(calls.ticks[i].second, 12);
        if (counts.empty() || counts.back() != calls.ticks[i].first)
            counts.push_back(calls.ticks[i].first);
    }
    std::vector<int> want;
    for (int k = 1; k <= 11; ++k)
        want.push_back(k);
    EXPECT_EQ(counts, want);
    EXPECT_EQ(faces_of(big), fb);
    EXPECT_EQ(faces_of(small), fs);
    EXPECT_EQ(ks_q_sh_in_sh(small, big, kTol), 2);
    free_shell(big);
    free_shell(small);
}

// Shells that touch without cutting a face: no result, *err 0, and both
// operands exactly as they came (their bytes in the object file), so that
// the caller's settlement through ks_q_sh_in_sh sees them whole.
TEST(ShellBooleans, ShellsThatTouchWithoutCuttingComeBackUnchanged)
{
    struct Case {
        const char *what;
        std::function<ks_shell *()> a, b;
        int must_settle; // bits 1, 2, 4: union, intersection, difference make no result
        int in_sh;       // the settlement's answer
    };
    const Case cases[] = {
        {"boxes touching on part of a face", [] { return box_shell(0, 0, 0, 1, 1, 1); },
         [] { return box_shell(1, 0.25, 0.25, 2, 0.75, 0.75); }, 6, 0},
        {"box in a box sharing part of a face", [] { return box_shell(0, 0, 0, 2, 2, 2); },
         [] { return box_shell(0, 0.5, 0.5, 1, 1.5, 1.5); }, 1, 1},
        {"identical boxes", [] { return box_shell(0, 0, 0, 1, 1, 1); }, [] { return box_shell(0, 0, 0, 1, 1, 1); }, 7,
         2},
        {"cylinders touching along a line", [] { return booltest::cylinder_shell(0, 0, 0.5, 0, 2); },
         [] { return booltest::cylinder_shell(1, 0, 0.5, 0, 2); }, 0, 0},
    };
    for (const Case &c : cases) {
        for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
            SCOPED_TRACE(std::string(c.what) + " " + name(op));
            ks_shell *A = c.a(), *B = c.b();
            const std::vector<unsigned char> a0 = booltest::bytes_of(A), b0 = booltest::bytes_of(B);
            int err = 0;
            ks_shell *r = run(op, A, B, &err);
            if (c.must_settle & (1 << static_cast<int>(op))) {
                EXPECT_EQ(r, nullptr);
                EXPECT_EQ(err, 0);
            }
            if (!r && err == 0) {
                EXPECT_TRUE(booltest::bytes_of(A) == a0) << "operand A changed";
                EXPECT_TRUE(booltest::bytes_of(B) == b0) << "operand B changed";
                EXPECT_EQ(ks_q_sh_in_sh(A, B, kTol), c.in_sh);
            }
            free_shell(r);
            free_shell(A);
            free_shell(B);
        }
    }
}

// The last look before a result is answered: a closed shell that passes
// the check and whose faces meet along their edges within the tolerance.
// The check itself looks at the ends of the edges; a p-curve bowed away
// from its edge in between is seen by the look along the edges.
TEST(ShellBooleans, ResultSoundnessSeesGapsAndOpenEdges)
{
    struct Case {
        const char *what;
        double bow; // the first edge's p-curve bowed off its edge by this much
        bool open;  // the first edge's twin link cut
        bool sound;
    };
    const Case cases[] = {
        {"whole cube", 0, false, true},
        {"a p-curve bowed by half the tolerance", 0.5 * kTol, false, true},
        {"a p-curve bowed by ten times the tolerance", 10 * kTol, false, false},
        {"an edge without its twin", 0, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_shell *s = box_shell(0, 0, 0, 1, 1, 1);
        ks_tedge *te = s->face0->ob->te0;
        if (c.bow > 0) {
            // The same ends and domain, the middle moved across the line.
            double dom[4], A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
            ASSERT_EQ(ks_domain(te->pedge, dom), 0);
            ASSERT_GE(ks_eval_crv_0(dom[0], te->pedge, A), 0);
            ASSERT_GE(ks_eval_crv_0(dom[1], te->pedge, B), 0);
            const double dx = B[0] - A[0], dy = B[1] - A[1], l = std::hypot(dx, dy);
            const double M[2] = {0.5 * (A[0] + B[0]) - 2 * c.bow * dy / l, 0.5 * (A[1] + B[1]) + 2 * c.bow * dx / l};
            ks_ob *old = te->pedge;
            te->pedge = curve_of_spline(make_spline(2, 2, 0, 0, {dom[0], dom[0], dom[1], dom[1]},
                                                    {A[0], A[1], M[0], M[1], B[0], B[1]}));
            ks_delete(&old);
            // Bowed, it turns back across the line: prepared again into
            // monotone pieces, as its flag promises.
            te->mono = 0;
            int err = 0;
            ks_set_bnd_mono(te->owner, &err);
            ASSERT_EQ(err, 0);
            EXPECT_EQ(ks_check(s), 0) << "the check sees only the ends";
        }
        if (c.open) {
            te->twin->twin = nullptr;
            te->twin = nullptr;
        }
        EXPECT_EQ(ks::boolean_result_sound(s, kTol), c.sound);
        free_shell(s);
    }
    ks_shell *cyl = booltest::cylinder_shell(0.5, 0.5, 0.25, 0, 1);
    EXPECT_TRUE(ks::boolean_result_sound(cyl, kTol));
    free_shell(cyl);
}

// An operand that is not closed bounds no solid: each operation refuses it
// at once -- no progress run, so no crossing or face/face stage, and not
// one allocation -- with the error flag set, the refusal reported, and both
// operands exactly as they came; also when the boxes lie apart, where a
// closed pair would be left to the caller's containment test.
TEST(ShellBooleans, OpenOperandsAreRefusedBeforeAnyWork)
{
    struct Case {
        const char *what;
        std::function<ks_shell *()> open;
    };
    const Case cases[] = {
        {"box without its lid, overlapping",
         [] { return booltest::without_top_face(box_shell(0.5, 0.25, 0.25, 1.5, 0.75, 0.75)); }},
        {"cylinder without its top disc, through the box",
         [] { return booltest::without_top_face(booltest::cylinder_shell(0.5, 0.5, 0.25, -0.5, 1.5)); }},
        {"box without its lid, far away", [] { return booltest::without_top_face(box_shell(5, 5, 5, 6, 6, 6)); }},
    };
    for (const Case &c : cases) {
        for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
            for (bool open_first : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + " " + name(op) + (open_first ? " as A" : " as B"));
                ks_shell *O = c.open(), *C = box_shell(0, 0, 0, 1, 1, 1);
                ASSERT_GT(ks_n_sh_null_twin(O, 0), 0);
                const std::vector<unsigned char> o0 = booltest::bytes_of(O), c0 = booltest::bytes_of(C);
                {
                    KsCountingMemory mem;
                    Calls calls;
                    int err = 0;
                    EXPECT_EQ(open_first ? run(op, O, C, &err) : run(op, C, O, &err), nullptr);
                    EXPECT_EQ(err, 1);
                    EXPECT_EQ(mem.allocations(), 0);
                    EXPECT_EQ(mem.live(), 0u);
                    EXPECT_TRUE(calls.ticks.empty());
                    ASSERT_EQ(calls.errors.size(), 1u);
                    EXPECT_EQ(calls.errors[0], (std::array<int, 3>{6189, 8, 904}));
                    EXPECT_EQ(calls.severities[0], 2);
                }
                EXPECT_EQ(booltest::bytes_of(O), o0);
                EXPECT_EQ(booltest::bytes_of(C), c0);
                free_shell(O);
                free_shell(C);
            }
        }
    }
    // The first box with its lid on is cut as before: half of it (0.125)
    // sticks out of the cube.
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.25, 0.25, 1.5, 0.75, 0.75);
    int err = 0;
    ks_shell *r = ks_sh_union(A, B, kTol, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_NEAR(volume(r), 1.125, 1e-9);
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

TEST(ShellBooleans, CubesTouchingAtOneVertexMakeNothing)
{
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(1, 1, 1, 2, 2, 2);
    const std::vector<ks_face *> fa = faces_of(A), fb = faces_of(B);
    int err = 0;
    EXPECT_EQ(ks_sh_union(A, B, kTol, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(faces_of(A), fa);
    EXPECT_EQ(faces_of(B), fb);
    EXPECT_EQ(ks_n_sh_null_twin(A, 0), 0);
    EXPECT_EQ(ks_n_sh_null_twin(B, 0), 0);
    free_shell(A);
    free_shell(B);
}

TEST(ShellBooleans, CubesSharingAWholeFaceUniteWithoutTheInnerWall)
{
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(1, 0, 0, 2, 1, 1);
    int err = 0;
    ks_shell *r = ks_sh_union(A, B, kTol, &err);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0);
    EXPECT_EQ(faces_of(r).size(), 10u);
    EXPECT_NEAR(volume(r), 2.0, 1e-9);
    for (ks_face *f : faces_of(r)) {
        const auto p = face_plane(f);
        EXPECT_FALSE(p.first == 0 && std::fabs(p.second - 1) < 1e-9) << "a face in the plane x = 1";
    }
    free_shell(r);
    free_shell(A);
    free_shell(B);
}

TEST(ShellBooleans, HostStopAtTheFirstTickIsReportedAtLocationOne)
{
    Calls calls(2); // the first call is the start (0, 12)
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
    int err = 0;
    EXPECT_EQ(ks_sh_union(A, B, kTol, &err), nullptr);
    EXPECT_EQ(err, 1);
    ASSERT_FALSE(calls.errors.empty());
    EXPECT_EQ(calls.errors.back(), (std::array<int, 3>{6189, 1, 904}));
    EXPECT_EQ(calls.severities.back(), 2);
    ASSERT_GE(calls.ticks.size(), 2u);
    EXPECT_EQ(calls.ticks[1].first, 1);
    // Nothing was cut yet: the operands are whole.
    EXPECT_EQ(faces_of(A).size(), 6u);
    EXPECT_EQ(ks_n_sh_null_twin(A, 0), 0);
    free_shell(A);
    free_shell(B);
}

TEST(ShellBooleans, StopAtEachTickIsReportedWithItsStage)
{
    // Tick k (1 .. 11) closes stage: 1 1 2 3 4 4 5 5 6 6 7.
    const int stage[12] = {0, 1, 1, 2, 3, 4, 4, 5, 5, 6, 6, 7};
    for (int k = 1; k <= 11; ++k) {
        KsCountingMemory mem;
        ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
        StopAt::want = k;
        ks_register_tick_function(&StopAt::tick);
        Calls::errors.clear();
        ks_error_fn old = ks_error_init_func(&Calls::error);
        int err = 0;
        ks_shell *r = ks_sh_union(A, B, kTol, &err);
        ks_error_init_func(old);
        ks_register_tick_function(nullptr);
        EXPECT_EQ(r, nullptr) << k;
        EXPECT_EQ(err, 1) << k;
        ASSERT_FALSE(Calls::errors.empty()) << k;
        EXPECT_EQ(Calls::errors.back(), (std::array<int, 3>{6189, stage[k], 904})) << k;
        free_shell(A);
        free_shell(B);
        EXPECT_EQ(mem.live(), 0u) << "stop at tick " << k;
    }
}

TEST(ShellBooleans, IntersectionAndDifferenceWithoutResultTurnOperandsBack)
{
    for (Op op : {Op::Intersection, Op::Difference}) {
        // Nested cubes: boxes overlap, faces do not meet.
        ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.25, 0.25, 0.25, 0.75, 0.75, 0.75);
        int err = 0;
        EXPECT_EQ(run(op, A, B, &err), nullptr) << name(op);
        EXPECT_EQ(err, 0);
        for (ks_shell *s : {A, B}) {
            EXPECT_EQ(s->outer, 1) << name(op);
            EXPECT_EQ(faces_of(s).size(), 6u);
            for (ks_face *f : faces_of(s))
                EXPECT_EQ(f->flipnorm, 0) << name(op);
        }
        free_shell(A);
        free_shell(B);
    }
}

TEST(ShellBooleans, RefusedAllocationsFailWholeAndLeakNothing)
{
    for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
        long needed = 0;
        {
            KsCountingMemory mem;
            ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
            const long before = mem.allocations();
            int err = 0;
            ks_shell *r = run(op, A, B, &err);
            needed = mem.allocations() - before;
            ASSERT_NE(r, nullptr);
            free_shell(r);
            free_shell(A);
            free_shell(B);
            EXPECT_EQ(mem.live(), 0u);
        }
        // Every allocation of short runs; an even spread of long ones.
        const long step = std::max(1L, needed / 300);
        for (long k = 0; k < needed; k += step) {
            KsCountingMemory mem;
            ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.5, 0.5, 1.5, 1.5, 1.5);
            const std::vector<unsigned char> a0 = booltest::bytes_of(A), b0 = booltest::bytes_of(B);
            Calls::errors.clear();
            ks_error_fn old = ks_error_init_func(&Calls::error);
            mem.fail_once(k);
            int err = 0;
            ks_shell *r = run(op, A, B, &err);
            ks_error_init_func(old);
            if (mem.refusals() > 0 && r) {
                // A refusal the pipeline could do without: the answer must
                // still be the whole one.
                EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << name(op) << " " << k;
            } else if (mem.refusals() > 0) {
                // A stage of the run (routine 6189, after the stage's own
                // report) or the check of its answer (6190) failed; either
                // way the operands are as they came.
                EXPECT_NE(err, 0) << name(op) << " " << k;
                ASSERT_FALSE(Calls::errors.empty()) << name(op) << " " << k;
                const int last = Calls::errors.back()[0];
                EXPECT_TRUE(last == 6189 || last == 6190) << name(op) << " " << k << ": " << last;
                if (last == 6189 && Calls::errors.size() > 1) {
                    EXPECT_NE(Calls::errors.front()[0], 6189) << "the stage reports first";
                }
                EXPECT_TRUE(booltest::bytes_of(A) == a0) << name(op) << " " << k << ": operand A changed";
                EXPECT_TRUE(booltest::bytes_of(B) == b0) << name(op) << " " << k << ": operand B changed";
            }
            free_shell(r);
            free_shell(A);
            free_shell(B);
            EXPECT_EQ(mem.live(), 0u) << name(op) << " allocation " << k;
        }
    }
}

// Random pairs of boxes on the 1/8 grid whose boundaries cross and that
// share no plane of a face.
TEST(ShellBooleans, RandomBoxPairsHaveExactVolumes)
{
    std::mt19937 rng(71);
    std::uniform_int_distribution<int> grid(0, 16);
    int done = 0;
    for (int tries = 0; done < 12 && tries < 1000; ++tries) {
        double a[6], b[6];
        auto draw = [&](double *x) {
            for (int i = 0; i < 3; ++i) {
                int p = grid(rng), q = grid(rng);
                if (p == q)
                    return false;
                x[i] = std::min(p, q) / 8.0;
                x[i + 3] = std::max(p, q) / 8.0;
            }
            return true;
        };
        if (!draw(a) || !draw(b))
            continue;
        bool coplanar = false, overlap = true, nested = true, nested2 = true;
        for (int i = 0; i < 3; ++i) {
            for (double u : {a[i], a[i + 3]})
                for (double v : {b[i], b[i + 3]})
                    coplanar = coplanar || u == v;
            overlap = overlap && a[i] < b[i + 3] && b[i] < a[i + 3];
            nested = nested && a[i] < b[i] && b[i + 3] < a[i + 3];
            nested2 = nested2 && b[i] < a[i] && a[i + 3] < b[i + 3];
        }
        if (coplanar || !overlap || nested || nested2)
            continue;
        double va = 1, vb = 1, vi = 1;
        for (int i = 0; i < 3; ++i) {
            va *= a[i + 3] - a[i];
            vb *= b[i + 3] - b[i];
            vi *= std::min(a[i + 3], b[i + 3]) - std::max(a[i], b[i]);
        }
        const double want[3] = {va + vb - vi, vi, va - vi};
        const Op ops[3] = {Op::Union, Op::Intersection, Op::Difference};
        for (int o = 0; o < 3; ++o) {
            ks_shell *A = box_shell(a, a + 3), *B = box_shell(b, b + 3);
            int err = 0;
            ks_shell *r = run(ops[o], A, B, &err);
            ASSERT_NE(r, nullptr) << name(ops[o]) << " pair " << done;
            EXPECT_EQ(err, 0);
            EXPECT_EQ(ks_n_sh_null_twin(r, 0), 0) << name(ops[o]) << " pair " << done;
            EXPECT_NEAR(volume(r), want[o], 1e-9) << name(ops[o]) << " pair " << done;
            free_shell(r);
            free_shell(A);
            free_shell(B);
        }
        ++done;
    }
    EXPECT_EQ(done, 12);
}

} // namespace
