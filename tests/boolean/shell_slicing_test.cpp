// Slicing shells by horizontal planes: the context, heights that miss the
// shell, a standing cylinder and a tube cut through the middle, a box cut
// at the height of its lid, polylines, the retries of mode 1, the static
// steps on their own, and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "../support/refused_allocations.h"
#include "boolean/records/face_shell_edits.h"
#include "boolean/slicing/shell_slicing.h"
#include "boolean/slicing/shell_slicing_internal.h"
#include "curve/curve_records.h"
#include "eval/curve_eval.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::circle;
using booltest::cylinder_shell;
using booltest::free_shell;

constexpr double kTol = 1e-4;
constexpr double kTol2 = 1e-2;

struct Slice {
    int rc = -9, n_loops = -1, n_regions = -1, n_open = -1;
    ks_list *regions = nullptr;
    ks_crvs_list *open = nullptr;
    ~Slice() { clear(); }
    void clear()
    {
        ks_ob *o = regions;
        if (o)
            ks_delete(&o);
        regions = nullptr;
        if (open)
            ks_db_crvl(&open);
        open = nullptr;
    }
    void run(double z, ks_shell *sh, al_shz_ctx *ctx, int mode = 0, int simplify = 0, double step = 0,
             double ratio = 0.1)
    {
        clear();
        rc = al_shz(z, sh, ctx, mode, simplify, ratio, kTol, kTol2, step, &n_loops, &n_regions, &regions,
                    &n_open, &open);
    }
    std::vector<ks_crvs_list *> region_lists() const
    {
        std::vector<ks_crvs_list *> out;
        ks_list_link *k = regions ? regions->link0 : nullptr;
        for (int i = 0; k && i < regions->length; ++i, k = k->next)
            out.push_back(reinterpret_cast<ks_crvs_list *>(k->ob));
        return out;
    }
};

std::vector<ks_curve *> curves_in(ks_crvs_list *l)
{
    std::vector<ks_curve *> out;
    for (ks_crvs *c = l ? l->crvs0 : nullptr; c; c = c->next)
        out.push_back(c->crv);
    return out;
}

// Largest |distance from the axis (cx, cy) - r| and |z - h| over 400
// samples of c; *closed when its ends meet.
void circle_dev(ks_curve *c, double cx, double cy, double r, double h, double *dr, double *dz, bool *closed)
{
    double d[2];
    ASSERT_EQ(ks_dom_def_crv(c, d), 0);
    *dr = *dz = 0;
    double A[3], B[3];
    ks_eval_crv_0(d[0], c, A);
    ks_eval_crv_0(d[1], c, B);
    *closed = std::hypot(A[0] - B[0], A[1] - B[1]) + std::fabs(A[2] - B[2]) < 1e-7;
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        ASSERT_GE(ks_eval_crv_0(d[0] + (d[1] - d[0]) * i / 400.0, c, P), 0);
        *dr = std::max(*dr, std::fabs(std::hypot(P[0] - cx, P[1] - cy) - r));
        *dz = std::max(*dz, std::fabs(P[2] - h));
    }
}

// The lateral face of a cylinder of radius r on the axis (cx, cy) over
// [z0, z1], u around the axis, v along it, its seam edges twinned; the
// bottom and top edges are handed back for twinning.
ks_face *lateral(double cx, double cy, double r, double z0, double z1, int flip, ks_tedge **bot, ks_tedge **top)
{
    const double w = std::sqrt(0.5);
    const double q[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (double z : {z0, z1})
        for (const auto &c : q)
            pts.insert(pts.end(), {cx + r * c[0], cy + r * c[1], z, c[2]});
    ks_surface *srf =
        srftest::make_surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, {0, 1}, pts, 1, 0, 1, 0);
    using topotest::line;
    *bot = ks_bld_te(nullptr, nullptr, nullptr, circle(cx, cy, r, z0, 3), 0.0, 0, -1, 1, line({0, 0}, {1, 0}), 0.0,
                     nullptr);
    ks_tedge *up = ks_bld_te(*bot, nullptr, nullptr, line({cx + r, cy, z0}, {cx + r, cy, z1}), 0.0, 0, -1, 1,
                             line({1, 0}, {1, 1}), 0.0, nullptr);
    *top = ks_bld_te(*bot, nullptr, nullptr, circle(cx, cy, r, z1, 3), 0.0, 1, -1, 1, line({1, 1}, {0, 1}, -1.0, 0.0),
                     0.0, nullptr);
    ks_bld_te(*bot, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({0, 1}, {0, 0}, -1.0, 0.0), 0.0, up);
    return ks_bld_face(nullptr, nullptr, nullptr, srf, flip, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, *bot));
}

// A closed tube: outer wall of radius ro, inner wall of radius ri (normals
// towards the axis), and two annular lids, all edges twinned.
ks_shell *tube_shell(double cx, double cy, double ro, double ri, double z0, double z1)
{
    ks_tedge *ob_, *ot, *ib, *it;
    ks_face *outer = lateral(cx, cy, ro, z0, z1, 0, &ob_, &ot);
    ks_face *inner = lateral(cx, cy, ri, z0, z1, 1, &ib, &it);
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 1, outer);
    inner->next = outer->next;
    inner->prev = outer;
    outer->next->prev = inner;
    outer->next = inner;
    inner->owner = sh;
    outer->owner = sh;
    const double a = cx - ro, b = cx + ro, c0 = cy - ro, c1 = cy + ro;
    // Bottom lid: S(u, v) = (v, u, z0), normal -z.
    ks_surface *sb = srftest::make_surface(3, 1, 1, {c0, c1}, {a, b}, {a, c0, z0, a, c1, z0, b, c0, z0, b, c1, z0});
    ks_tedge *eb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, circle(cx, cy, ro, 0, 2, true, true),
                             0.0, ob_);
    ks_face *fb = ks_bld_face(inner, nullptr, sh, sb, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, eb));
    ks_tedge *hb = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, circle(cx, cy, ri, 0, 2, true, false),
                             0.0, ib);
    ks_bld_bnd(nullptr, fb->ob, fb, 1, hb);
    // Top lid: S(u, v) = (u, v, z1), normal +z.
    ks_surface *st = srftest::make_surface(3, 1, 1, {a, b}, {c0, c1}, {a, c0, z1, b, c0, z1, a, c1, z1, b, c1, z1});
    ks_tedge *et =
        ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, circle(cx, cy, ro, 0, 2), 0.0, ot);
    ks_face *ft = ks_bld_face(fb, nullptr, sh, st, 0, 0, ks_bld_bnd(nullptr, nullptr, nullptr, 0, et));
    ks_tedge *ht = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, -1, 1,
                             circle(cx, cy, ri, 0, 2, false, true), 0.0, it);
    ks_bld_bnd(nullptr, ft->ob, ft, 1, ht);
    return sh;
}

TEST(ShellSlicing, InitRefusesNullAndEmptyShells)
{
    al_shz_ctx *ctx = reinterpret_cast<al_shz_ctx *>(0x1);
    EXPECT_EQ(al_shz_init(nullptr, kTol, &ctx), -1);
    EXPECT_EQ(ctx, nullptr);
    ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    ctx = reinterpret_cast<al_shz_ctx *>(0x1);
    EXPECT_EQ(al_shz_init(empty, kTol, &ctx), -1);
    EXPECT_EQ(ctx, nullptr);
    ks_shell *cyl = cylinder_shell(0, 0, 1, 0, 2);
    EXPECT_EQ(al_shz_init(cyl, kTol, nullptr), -1);
    free_shell(empty);
    free_shell(cyl);
    al_shz_cleanup(nullptr);
    al_shz_ctx *none = nullptr;
    al_shz_cleanup(&none);
    EXPECT_EQ(none, nullptr);
}

TEST(ShellSlicing, CylinderCutAtMidHeightIsOneRegionOfOneLoop)
{
    ks_shell *cyl = cylinder_shell(0.5, -0.25, 1, 0, 2);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(cyl, kTol, &ctx), 0);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->count, 3);
    Slice s;
    s.run(1.0, cyl, ctx);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.n_loops, 1);
    EXPECT_EQ(s.n_regions, 1);
    EXPECT_EQ(s.n_open, 0);
    const auto regions = s.region_lists();
    ASSERT_EQ(regions.size(), 1u);
    const auto loops = curves_in(regions[0]);
    ASSERT_EQ(loops.size(), 1u);
    double dr, dz;
    bool closed;
    circle_dev(loops[0], 0.5, -0.25, 1, 1.0, &dr, &dz, &closed);
    EXPECT_LT(dr, kTol);
    EXPECT_LT(dz, 1e-9);
    EXPECT_TRUE(closed);
    al_shz_cleanup(&ctx);
    EXPECT_EQ(ctx, nullptr);
    free_shell(cyl);
}

TEST(ShellSlicing, TubeCutAtMidHeightIsOneRegionOfTwoLoops)
{
    ks_shell *tube = tube_shell(0, 0, 2, 1, 0, 1);
    ASSERT_EQ(ks_check(tube), 0);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(tube, kTol, &ctx), 0);
    Slice s;
    s.run(0.5, tube, ctx);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.n_loops, 2);
    EXPECT_EQ(s.n_regions, 1);
    EXPECT_EQ(s.n_open, 0);
    const auto regions = s.region_lists();
    ASSERT_EQ(regions.size(), 1u);
    const auto loops = curves_in(regions[0]);
    ASSERT_EQ(loops.size(), 2u);
    std::vector<double> radii;
    for (ks_curve *c : loops) {
        double d[2], P[3];
        ks_dom_def_crv(c, d);
        ks_eval_crv_0(d[0], c, P);
        const double r = std::hypot(P[0], P[1]) > 1.5 ? 2 : 1;
        double dr, dz;
        bool closed;
        circle_dev(c, 0, 0, r, 0.5, &dr, &dz, &closed);
        EXPECT_LT(dr, kTol) << r;
        EXPECT_LT(dz, 1e-9);
        EXPECT_TRUE(closed);
        radii.push_back(r);
    }
    EXPECT_NE(radii[0], radii[1]);
    al_shz_cleanup(&ctx);
    free_shell(tube);
}

} // namespace

namespace {

// Adds to sh a vertical planar fin over x in [x0, x1] at y = y0, z in
// [z0, z1], on its natural boundary, not twinned to anything.
void add_fin(ks_shell *sh, double x0, double x1, double y0, double z0, double z1)
{
    ks_surface *srf = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                            {x0, y0, z0, x1, y0, z0, x0, y0, z1, x1, y0, z1});
    ks_face *f = ks_face_srf(srf);
    ks_face *first = sh->face0;
    f->next = first;
    f->prev = first->prev;
    first->prev->next = f;
    first->prev = f;
    f->owner = sh;
    ks_boxdel(sh);
}

// Largest distance of 400 samples of c from the boundary of the square
// [x0, x1] x [y0, y1] and from height h.
double square_dev(ks_curve *c, double x0, double x1, double y0, double y1, double h)
{
    double d[2], worst = 0;
    EXPECT_EQ(ks_dom_def_crv(c, d), 0);
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        EXPECT_GE(ks_eval_crv_0(d[0] + (d[1] - d[0]) * i / 400.0, c, P), 0);
        const double inx = std::min(P[0] - x0, x1 - P[0]), iny = std::min(P[1] - y0, y1 - P[1]);
        worst = std::max({worst, std::fabs(std::min(inx, iny)), std::fabs(P[2] - h)});
    }
    return worst;
}

// The z of the start of the first loop of the first region.
double first_loop_height(const Slice &s)
{
    const auto regions = s.region_lists();
    if (regions.empty() || !regions[0]->crvs0)
        return NAN;
    double d[2], P[3];
    ks_dom_def_crv(regions[0]->crvs0->crv, d);
    ks_eval_crv_0(d[0], regions[0]->crvs0->crv, P);
    return P[2];
}

TEST(ShellSlicing, HeightsMissingEveryFaceGiveNothing)
{
    ks_shell *cyl = cylinder_shell(0, 0, 1, 0, 2);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(cyl, kTol, &ctx), 0);
    Slice s;
    for (double z : {-1.0, -0.01, 2.01, 5.0}) {
        s.run(z, cyl, ctx);
        EXPECT_EQ(s.rc, 0) << z;
        EXPECT_EQ(s.n_loops, 0) << z;
        EXPECT_EQ(s.n_regions, 0) << z;
        EXPECT_EQ(s.n_open, 0) << z;
        EXPECT_EQ(s.regions, nullptr) << z;
        EXPECT_EQ(s.open, nullptr) << z;
    }
    // Heights in any order reuse the context.
    s.run(0.5, cyl, ctx);
    EXPECT_EQ(s.n_loops, 1);
    s.run(-3, cyl, ctx);
    EXPECT_EQ(s.n_loops, 0);
    s.run(1.5, cyl, ctx);
    EXPECT_EQ(s.n_loops, 1);
    EXPECT_NEAR(first_loop_height(s), 1.5, 1e-12);
    al_shz_cleanup(&ctx);
    free_shell(cyl);
}

TEST(ShellSlicing, BadArgumentsAreRefused)
{
    ks_shell *cyl = cylinder_shell(0, 0, 1, 0, 2);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(cyl, kTol, &ctx), 0);
    int nl = 7, nr = 7, no = 7;
    ks_list *regions = nullptr;
    ks_crvs_list *open = nullptr;
    struct Case {
        double z, ratio, tol, tol2, step;
    };
    const Case cases[] = {{NAN, 0.1, kTol, kTol2, 0},      {INFINITY, 0.1, kTol, kTol2, 0},
                          {1, NAN, kTol, kTol2, 0},        {1, 0.1, NAN, kTol2, 0},
                          {1, 0.1, kTol, -INFINITY, 0},    {1, 0.1, kTol, kTol2, NAN}};
    for (const Case &c : cases) {
        nl = nr = no = 7;
        EXPECT_EQ(al_shz(c.z, cyl, ctx, 1, 0, c.ratio, c.tol, c.tol2, c.step, &nl, &nr, &regions, &no, &open), -1);
        EXPECT_EQ(nl + nr + no, 0);
        EXPECT_EQ(regions, nullptr);
        EXPECT_EQ(open, nullptr);
    }
    EXPECT_EQ(al_shz(1, nullptr, ctx, 0, 0, 0.1, kTol, kTol2, 0, &nl, &nr, &regions, &no, &open), -1);
    EXPECT_EQ(al_shz(1, cyl, nullptr, 0, 0, 0.1, kTol, kTol2, 0, &nl, &nr, &regions, &no, &open), -1);
    EXPECT_EQ(al_shz(1, cyl, ctx, 0, 0, 0.1, kTol, kTol2, 0, &nl, &nr, nullptr, &no, &open), -1);
    EXPECT_EQ(al_shz(1, cyl, ctx, 0, 0, 0.1, kTol, kTol2, 0, &nl, &nr, &regions, &no, nullptr), -1);
    EXPECT_EQ(regions, nullptr);
    EXPECT_EQ(open, nullptr);
    al_shz_cleanup(&ctx);
    free_shell(cyl);
}

TEST(ShellSlicing, BoxAtTheHeightOfItsLidAndFloorGivesTheSquareOnce)
{
    ks_shell *box = box_shell(0, 0, 0, 1, 1, 1);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(box, kTol, &ctx), 0);
    Slice s;
    for (double z : {0.0, 0.5, 1.0}) {
        s.run(z, box, ctx);
        EXPECT_EQ(s.rc, 0) << z;
        EXPECT_EQ(s.n_loops, 1) << z;
        EXPECT_EQ(s.n_regions, 1) << z;
        EXPECT_EQ(s.n_open, 0) << z;
        const auto regions = s.region_lists();
        ASSERT_EQ(regions.size(), 1u) << z;
        for (ks_curve *c : curves_in(regions[0]))
            EXPECT_LT(square_dev(c, 0, 1, 0, 1, z), 1e-9) << z;
    }
    al_shz_cleanup(&ctx);
    free_shell(box);
}

TEST(ShellSlicing, SimplifiedCurvesArePolylinesAtTheHeight)
{
    ks_shell *tube = tube_shell(1, 2, 2, 1, 0, 1);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(tube, kTol, &ctx), 0);
    Slice s;
    const double tol = kTol;
    s.run(0.25, tube, ctx, 0, 1);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.n_loops, 2);
    const auto regions = s.region_lists();
    ASSERT_EQ(regions.size(), 1u);
    for (ks_curve *c : curves_in(regions[0])) {
        ASSERT_EQ(c->nbs, 1);
        EXPECT_EQ(c->bs0->m, 1);
        EXPECT_EQ(c->bs0->rat, 0);
        int vertices = 0;
        double r = -1, worst_vertex = 0;
        for (ks_cnode *nd = c->bs0->node0; nd; nd = nd->next) {
            if (!nd->Pw)
                continue;
            ++vertices;
            EXPECT_EQ(nd->Pw[2], 0.25);
            const double d = std::hypot(nd->Pw[0] - 1, nd->Pw[1] - 2);
            if (r < 0)
                r = d > 1.5 ? 2 : 1;
            worst_vertex = std::max(worst_vertex, std::fabs(d - r));
        }
        EXPECT_LT(worst_vertex, tol);
        EXPECT_GT(vertices, 8);
        // Between its vertices the polyline stays within tol of the circle.
        double dr, dz;
        bool closed;
        circle_dev(c, 1, 2, r, 0.25, &dr, &dz, &closed);
        EXPECT_LT(dr, 1.5 * tol);
        EXPECT_LT(dz, 1e-15);
        EXPECT_TRUE(closed);
    }
    al_shz_cleanup(&ctx);
    free_shell(tube);
}

// The unit box with a fin across it at y = 0.5 over x in [-0.5, 1.5] and z
// in [z0, z1]: its section is an open segment crossing the box's loop.
struct FinBox {
    ks_shell *sh;
    al_shz_ctx *ctx = nullptr;
    FinBox(double z0, double z1) : sh(box_shell(0, 0, 0, 1, 1, 1))
    {
        add_fin(sh, -0.5, 1.5, 0.5, z0, z1);
        EXPECT_EQ(al_shz_init(sh, kTol, &ctx), 0);
    }
    ~FinBox()
    {
        al_shz_cleanup(&ctx);
        free_shell(sh);
    }
};

TEST(ShellSlicing, OpenCurvesAreGivenApartFromTheLoops)
{
    FinBox fb(0.2, 2.0);
    Slice s;
    s.run(0.5, fb.sh, fb.ctx, 0, 0, 0.4);
    EXPECT_EQ(s.rc, 0); // mode 0: no retry
    EXPECT_EQ(s.n_loops, 1);
    EXPECT_EQ(s.n_regions, 1);
    ASSERT_EQ(s.n_open, 1);
    const auto open = curves_in(s.open);
    ASSERT_EQ(open.size(), 1u);
    double d[2], A[3], B[3];
    ks_dom_def_crv(open[0], d);
    ks_eval_crv_0(d[0], open[0], A);
    ks_eval_crv_0(d[1], open[0], B);
    EXPECT_NEAR(std::min(A[0], B[0]), -0.5, 1e-9);
    EXPECT_NEAR(std::max(A[0], B[0]), 1.5, 1e-9);
    for (const double *P : {A, B}) {
        EXPECT_NEAR(P[1], 0.5, 1e-9);
        EXPECT_NEAR(P[2], 0.5, 1e-9);
    }
    // Mode 1 keeps it: it splits the box's region.
    s.run(0.5, fb.sh, fb.ctx, 1, 0, 0);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.n_open, 1);
    // Above the box the fin's segment splits nothing: mode 1 drops it.
    s.run(1.5, fb.sh, fb.ctx, 0, 0, 0);
    EXPECT_EQ(s.n_open, 1);
    EXPECT_EQ(s.n_loops, 0);
    s.run(1.5, fb.sh, fb.ctx, 1, 0, 0);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.n_open, 0);
    EXPECT_EQ(s.open == nullptr || s.open->n == 0, true);
}

TEST(ShellSlicing, ModeOneRetriesAboveThenBelow)
{
    struct Case {
        double z0, z1;
        int rc;
        double height; // of the slice answered
    };
    // z = 0.5, step 0.4: the retries are at 0.6 and at 0.4.
    const Case cases[] = {
        {0.45, 0.55, 1, 0.6}, // clean above
        {0.45, 2.0, 1, 0.4},  // open above, clean below
        {0.2, 2.0, -1, NAN},  // open at every height
    };
    for (const Case &c : cases) {
        FinBox fb(c.z0, c.z1);
        Slice s;
        s.run(0.5, fb.sh, fb.ctx, 1, 0, 0.4);
        EXPECT_EQ(s.rc, c.rc) << c.z0 << " " << c.z1;
        if (c.rc == 1) {
            EXPECT_EQ(s.n_open, 0);
            EXPECT_EQ(s.n_loops, 1);
            EXPECT_EQ(s.n_regions, 1);
            EXPECT_NEAR(first_loop_height(s), c.height, 1e-12);
        } else {
            EXPECT_EQ(s.n_open + s.n_loops + s.n_regions, 0);
            EXPECT_EQ(s.regions, nullptr);
            EXPECT_EQ(s.open, nullptr);
        }
        // Without a step the slice at z is answered as it is.
        s.run(0.5, fb.sh, fb.ctx, 1, 0, 0);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.n_open, 1);
    }
}

} // namespace

namespace {

TEST(ShellSlicing, RefusedAllocationsOfInitLeaveNoContextAndNoLeak)
{
    // A refusal inside an edge check counts as a check that could not be
    // made (the edge is kept): init then still succeeds.
    long failed = 0;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_shell *cyl = cylinder_shell(0, 0, 1, 0, 2);
        al_shz_ctx *ctx = nullptr;
        mem.fail_once(k);
        const int rc = al_shz_init(cyl, kTol, &ctx);
        const long refused = mem.refusals();
        if (rc == 0) {
            ASSERT_NE(ctx, nullptr) << k;
            EXPECT_EQ(ctx->count, 3) << k;
            al_shz_cleanup(&ctx);
        } else {
            ++failed;
            EXPECT_EQ(rc, -1) << k;
            EXPECT_EQ(ctx, nullptr) << k;
        }
        free_shell(cyl);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            break;
        }
    }
    EXPECT_GT(failed, 0);
}

// Refuses each allocation of one slice in turn: a refused slice answers -1
// with every output cleared and nothing left over, or, where a service
// below absorbed the refusal, a sound answer; the context stays usable.
void sweep_slice(ks_shell *(*make)(), double z, int mode, int simplify, int expect_loops, long stride)
{
    KsCountingMemory mem;
    ks_shell *sh = make();
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(sh, kTol, &ctx), 0);
    {
        // A first slice fills the kernel's static work areas.
        Slice warm;
        warm.run(z, sh, ctx, mode, simplify);
    }
    // The cutting face's boxes are made again by each slice: drop them
    // before counting.
    ks_shz::al_shz_plane_at(ctx, z);
    const size_t live = mem.live();
    long failed = 0, absorbed = 0;
    for (long k = 0;; k += stride) {
        Slice s;
        mem.fail_once(k);
        s.run(z, sh, ctx, mode, simplify);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_EQ(s.rc, 0);
            EXPECT_EQ(s.n_loops, expect_loops);
            EXPECT_GT(failed, 0);
            break;
        }
        if (s.rc == -1) {
            ++failed;
            EXPECT_EQ(s.n_loops + s.n_regions + s.n_open, 0) << k;
            EXPECT_EQ(s.regions, nullptr) << k;
            EXPECT_EQ(s.open, nullptr) << k;
        } else {
            ++absorbed;
            EXPECT_EQ(s.rc, 0) << k;
        }
        s.clear();
        ks_shz::al_shz_plane_at(ctx, z);
        EXPECT_EQ(mem.live(), live) << k;
    }
    Slice s;
    s.run(z, sh, ctx, mode, simplify);
    EXPECT_EQ(s.n_loops, expect_loops);
    s.clear();
    al_shz_cleanup(&ctx);
    free_shell(sh);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ShellSlicing, RefusedAllocationsOfACylinderSlice)
{
    // Every fourth allocation of the whole slice (some 5500 under the
    // sanitizers); the steps of the slice are swept one by one below.
    sweep_slice([] { return cylinder_shell(0, 0, 1, 0, 2); }, 1.0, 0, 1, 1, 4);
}

} // namespace
