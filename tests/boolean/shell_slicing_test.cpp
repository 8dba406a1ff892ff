// Slicing shells by horizontal planes: the context, heights that miss the
// shell, a standing cylinder and a tube cut through the middle, a box cut
// at the height of its lid, polylines, the retries of mode 1, the static
// steps on their own, and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "../support/refused_allocations.h"
#include "topology/edits/face_shell_edits.h"
#include "boolean/slicing/shell_slicing.h"
#include "boolean/slicing/shell_slicing_internal.h"
#include "topology/records/face_copy.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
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
    // The lids' p-curves are whole circles: prepared into monotone pieces
    // like any boundary the kernel builds.
    for (ks_tedge *te : {eb, hb, et, ht})
        te->mono = 0;
    int err = 0;
    ks_set_face_mono(fb, &err);
    ks_set_face_mono(ft, &err);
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
        // A plane curve writes only x and y: its height is h by definition.
        double P[3] = {0.0, 0.0, h};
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
            EXPECT_EQ(s.n_loops, expect_loops) << k;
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

namespace {

using namespace ks_shz;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

void point_of(ks_curve *c, double t, double *P) { ASSERT_GE(ks_eval_crv_0(t, as_ob(c), P), 0); }

void curve_end(ks_curve *c, int end, double *P)
{
    double d[2];
    ASSERT_EQ(ks_dom_def_crv(c, d), 0);
    point_of(c, end ? d[1] : d[0], P);
}

// A lone record on the 3-D curve c (taken over).
KS_TEDL *rec_on(ks_curve *c)
{
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, c, 0.0, 0, -1, 0, nullptr, 0.0, nullptr);
    return ks_bld_tedl_data(nullptr, nullptr, 0, 0, te, 0, 0, 0, 0);
}

TEST(ShellSlicingSteps, RingPushAndPopKeepTheOrder)
{
    KS_TEDL *ring = nullptr;
    KS_TEDL *r[3];
    for (int i = 0; i < 3; ++i) {
        r[i] = rec_on(topotest::line({0, 0, 0}, {1.0 + i, 0, 0}));
        ks_tedl_push(&ring, r[i]);
    }
    EXPECT_EQ(ring, r[0]);
    EXPECT_EQ(r[0]->next, r[1]);
    EXPECT_EQ(r[2]->next, r[0]);
    EXPECT_EQ(r[0]->prev, r[2]);
    for (int i = 0; i < 3; ++i) {
        KS_TEDL *p = ks_tedl_pop(&ring);
        EXPECT_EQ(p, r[i]);
        EXPECT_EQ(p->next, p);
        EXPECT_EQ(p->prev, p);
        ks_db_tedl(&p);
    }
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(ks_tedl_pop(&ring), nullptr);
    EXPECT_EQ(ks_tedl_pop(nullptr), nullptr);
}

TEST(ShellSlicingSteps, PolygonLengthAndHeightSearch)
{
    ks_curve *l = topotest::line({0, 0, 0}, {3, 4, 2}, 1, 3);
    EXPECT_NEAR(ks_crv_poly_len(l, 1), std::sqrt(29.0), 1e-12);
    EXPECT_NEAR(ks_crv_poly_len(l, 10), std::sqrt(29.0), 1e-12);
    EXPECT_EQ(ks_crv_poly_len(l, 0), -1);
    EXPECT_EQ(ks_crv_poly_len(nullptr, 10), -1);
    // Ten chords of a half circle of radius 1 over its quarter-circle
    // parametrisation: below pi, above the chord 2.
    ks_curve *c = circle(0, 0, 1, 0, 3);
    const double full = ks_crv_poly_len(c, 40);
    EXPECT_LT(full, 2 * M_PI);
    EXPECT_GT(full, 2 * M_PI * 0.99);

    // On the rising line the height 1 is reached at t = 2, (1.5, 2, 1).
    double t = 1.2, P[3];
    EXPECT_EQ(al_shz_crv_at_z(l, 1.0, &t, P), 1);
    EXPECT_NEAR(t, 2.0, 1e-12);
    EXPECT_NEAR(P[0], 1.5, 1e-12);
    EXPECT_NEAR(P[1], 2.0, 1e-12);
    EXPECT_NEAR(P[2], 1.0, 1e-12);
    // A start already at the height moves nothing.
    t = 2.0;
    EXPECT_EQ(al_shz_crv_at_z(l, 1.0, &t, P), 2);
    // A height the line never reaches: the clamped steps do not settle.
    t = 2.0;
    EXPECT_EQ(al_shz_crv_at_z(l, 5.0, &t, P), 0);
    EXPECT_EQ(t, 2.0);
    // A horizontal curve at another height: no slope to follow.
    t = 0.3;
    EXPECT_EQ(al_shz_crv_at_z(c, 0.5, &t, P), 0);
    ks_db_crv(&l);
    ks_db_crv(&c);
}

TEST(ShellSlicingSteps, EndMovedExactlyOntoAPointAndTheRestKept)
{
    for (int end : {0, 1}) {
        ks_curve *c = topotest::curve(3, 0, 1, {{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}});
        ks_curve *before = ks_crv_copy(c, nullptr);
        const double P[3] = {end ? 3.0 + 1e-6 : -1e-6, 2e-6, 0};
        ASSERT_EQ(ks_bs_end_to_pt(c->bs0, end, P), 0);
        ks_boxdel(as_ob(c));
        double Q[3];
        curve_end(c, end, Q);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Q[i], P[i]) << end;
        double A[3], B[3];
        curve_end(c, !end, A);
        curve_end(before, !end, B);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(A[i], B[i]) << end;
        // Away from the moved end the curve is unchanged.
        for (int i = 0; i <= 20; ++i) {
            const double t = end ? 0.8 * i / 20 : 0.2 + 0.8 * i / 20;
            point_of(c, t, A);
            point_of(before, t, B);
            EXPECT_NEAR(std::hypot(A[0] - B[0], A[1] - B[1]), 0, 1e-12) << end << " " << t;
        }
        const double bad[3] = {NAN, 0, 0};
        EXPECT_EQ(ks_bs_end_to_pt(c->bs0, end, bad), -1);
        EXPECT_EQ(ks_bs_end_to_pt(nullptr, end, P), -1);
        ks_db_crv(&c);
        ks_db_crv(&before);
    }
}

TEST(ShellSlicingSteps, EdgesAtTheHeightAndDuplicates)
{
    ks_tedge *flat = ks_bld_te(nullptr, nullptr, nullptr, topotest::line({0, 0, 1}, {1, 0, 1 + 1e-5}), 0.0, 0, -1, 0,
                               nullptr, 0.0, nullptr);
    EXPECT_EQ(al_shz_q_te_at_z(flat, 1.0, 1e-4), 1);
    EXPECT_EQ(al_shz_q_te_at_z(flat, 1.0, 1e-6), 0);
    EXPECT_EQ(al_shz_q_te_at_z(flat, 2.0, 1e-4), 0);
    EXPECT_EQ(al_shz_q_te_at_z(nullptr, 1.0, 1e-4), 0);
    ks_db_te(&flat);

    // Records over [0, length]: the same segment either way round is found,
    // a much shorter or a parallel one is not.
    KS_TEDL *list = rec_on(topotest::line({0, 0, 1}, {2, 0, 1}, 0, 2));
    ks_tedl_push(&list, rec_on(topotest::line({0, 5, 1}, {0, 6, 1}, 0, 1)));
    struct Case {
        std::vector<double> A, B;
        double length;
        int dup;
    };
    const Case cases[] = {
        {{0, 0, 1}, {2, 0, 1}, 2, 1},        {{2, 0, 1}, {0, 0, 1}, 2, 1},
        {{0, 0.001, 1}, {2, 0.001, 1}, 2, 1}, // within 0.01 L
        {{0, 0.5, 1}, {2, 0.5, 1}, 2, 0},     {{0, 0, 1}, {1, 0, 1}, 1, 0},
        {{0, 6, 1}, {0, 5, 1}, 1, 1},
    };
    for (const Case &c : cases) {
        ks_curve *crv = topotest::line(c.A, c.B, 0, c.length);
        EXPECT_EQ(al_shz_q_dup(crv, list, 1e-4), c.dup) << c.A[0] << " " << c.A[1] << " " << c.length;
        ks_db_crv(&crv);
    }
    ks_db_tedl(&list);
}

TEST(ShellSlicingSteps, SpanFlatness)
{
    struct Case {
        std::vector<std::vector<double>> P;
        double tol, ratio;
        int flat;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 0.5e-3}, {2, 0}}, 1e-3, 0.1, 1},
        {{{0, 0}, {1, 2e-3}, {2, 0}}, 1e-3, 0.1, 0},      // beyond tol
        {{{0, 0}, {1, 2e-3}, {2, 0}}, 1e-2, 1e-4, 0},     // beyond the ratio
        {{{0, 0}, {3, 0}, {2, 0}}, 1e-3, 0.1, 0},         // past the chord's end
        {{{0, 0}, {0.5, 0}, {1, 0}, {2, 0}}, 1e-3, 0.1, 1},
        {{{0, 0}, {2e-4, 3e-4}, {1e-4, 0}}, 1e-3, 0.1, 1}, // a short chord
        {{{0, 0}, {2e-3, 0}, {1e-4, 0}}, 1e-3, 0.1, 0},
    };
    for (const Case &c : cases) {
        std::vector<const double *> ptr;
        for (const auto &p : c.P)
            ptr.push_back(p.data());
        EXPECT_EQ(al_shz_q_span_flat(ptr.data(), static_cast<int>(c.P.size()) - 1, c.tol, c.ratio), c.flat)
            << c.P[1][0] << " " << c.P[1][1];
    }
}

TEST(ShellSlicingSteps, PolylineOfACircleWithinTolerance)
{
    for (double tol : {1e-2, 1e-3}) {
        ks_curve *c = circle(1, 1, 2, 0.5, 3);
        ks_curve *p = al_shz_polyline(c, tol, 0.25, 5);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->nbs, 1);
        EXPECT_EQ(p->bs0->m, 1);
        EXPECT_EQ(p->bs0->rat, 0);
        double dr, dz;
        bool closed;
        circle_dev(p, 1, 1, 2, 0.5, &dr, &dz, &closed);
        EXPECT_LT(dr, tol) << tol;
        EXPECT_LT(dz, 1e-15);
        EXPECT_TRUE(closed);
        double d0[2], d1[2];
        ks_dom_def_crv(c, d0);
        ks_dom_def_crv(p, d1);
        EXPECT_EQ(d0[0], d1[0]);
        EXPECT_EQ(d0[1], d1[1]);
        // A polyline is copied as it is.
        ks_curve *q = al_shz_polyline(p, tol, 0.25, 5);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(ks_compare(as_ob(p), as_ob(q)), 0);
        ks_db_crv(&q);
        ks_db_crv(&p);
        ks_db_crv(&c);
    }
    // At most n rounds of halving: with none the span ends alone, with
    // five every quarter in 32.
    ks_curve *c = circle(0, 0, 1, 0, 3);
    for (int n : {0, 1, 5}) {
        ks_curve *p = al_shz_polyline(c, 1e-9, 0.25, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bs0->n, 4 << n);
        ks_db_crv(&p);
    }
    ks_db_crv(&c);
    EXPECT_EQ(al_shz_polyline(nullptr, 1e-3, 0.1, 5), nullptr);
}

TEST(ShellSlicingSteps, ChainsJoinPiecesEndToEnd)
{
    // Four sides of a square given out of order, one reversed piece's
    // neighbour prepended, ends apart by less than the tolerance, and one
    // separate segment.
    ks_curve *all = ks_bld_crv(2);
    auto add = [&](std::vector<double> A, std::vector<double> B) {
        ks_curve *l = topotest::line(A, B);
        ks_crv_combine(all, l);
        ks_db_crv(&l);
    };
    add({1, 1}, {0, 1});
    add({0, 0}, {1, 0});
    add({5, 5}, {6, 5});
    add({0, 1}, {0, 0});
    add({1, 0}, {1, 1 - 1e-8});
    ks_crvs_list *list = nullptr;
    ASSERT_EQ(al_shz_chains(all, 1e-6, &list), 0);
    ks_db_crv(&all);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->n, 2);
    int closed_chains = 0;
    for (ks_curve *c : curves_in(list)) {
        double A[2], B[2];
        curve_end(c, 0, A);
        curve_end(c, 1, B);
        const double len = ks_crv_poly_len(c, 400);
        if (A[0] == B[0] && A[1] == B[1]) {
            ++closed_chains;
            EXPECT_NEAR(len, 4.0, 1e-6);
            // The chain runs round the square's boundary.
            EXPECT_LT(square_dev(c, 0, 1, 0, 1, 0) , 1e-7);
        } else {
            EXPECT_NEAR(len, 1.0, 1e-12);
        }
    }
    EXPECT_EQ(closed_chains, 1);
    ks_db_crvl(&list);
}

TEST(ShellSlicingSteps, CandidatesHoldEveryFaceReachingTheHeight)
{
    FinBox fb(0.45, 2.0);
    al_shz_ctx *ctx = fb.ctx;
    ASSERT_EQ(ctx->count, 7);
    for (int k = 0; k + 1 < ctx->count; ++k) {
        EXPECT_LE(ctx->zmin[ctx->by_zmin[k]], ctx->zmin[ctx->by_zmin[k + 1]]);
        EXPECT_GE(ctx->zmax[ctx->by_zmax[k]], ctx->zmax[ctx->by_zmax[k + 1]]);
    }
    for (double z = -0.5; z <= 2.5; z += 0.05) {
        for (int by_zmin : {1, 0}) {
            int expect = -1;
            for (int k = 0; k < ctx->count; ++k) {
                const int f = (by_zmin ? ctx->by_zmin : ctx->by_zmax)[k];
                if (by_zmin ? ctx->zmin[f] <= z + KS_tol_dist : ctx->zmax[f] >= z - KS_tol_dist)
                    expect = k;
            }
            EXPECT_EQ(al_shz_find_last(fb.sh, z, by_zmin, ctx), expect) << z << " " << by_zmin;
        }
        const int *order = nullptr;
        const int last = al_shz_candidates(fb.sh, z, ctx, &order);
        ASSERT_NE(order, nullptr);
        for (int f = 0; f < ctx->count; ++f) {
            if (z < ctx->zmin[f] - KS_tol_dist || z > ctx->zmax[f] + KS_tol_dist)
                continue;
            bool seen = false;
            for (int k = 0; k <= last; ++k)
                seen = seen || order[k] == f;
            EXPECT_TRUE(seen) << z << " face " << f;
        }
    }
    al_shz_ctx empty{};
    const int *order = nullptr;
    EXPECT_EQ(al_shz_candidates(fb.sh, 0.5, &empty, &order), -1);
    EXPECT_EQ(al_shz_find_last(fb.sh, 0.5, 1, &empty), -1);
}

TEST(ShellSlicingSteps, InitSeparatesAndRefitsAWrongEdge)
{
    ks_shell *cyl = cylinder_shell(0, 0, 1, 0, 2);
    ks_face *side = cyl->face0;
    // The seam edge going up holds the 3-D line x = 1; move it away.
    ks_tedge *up = side->ob->te0->next;
    ASSERT_NE(up->edge, nullptr);
    ASSERT_NE(up->twin, nullptr);
    ks_tedge *down = up->twin;
    EXPECT_EQ(al_shz_q_te_ok(up, kTol, 5), 1);
    EXPECT_EQ(al_shz_q_te_ok(side->ob->te0, kTol, 5), 1);
    const double shift[3] = {0.01, 0, 0};
    ks_translate(as_ob(up->edge), shift);
    EXPECT_EQ(al_shz_q_te_ok(up, kTol, 5), 0);
    EXPECT_EQ(al_shz_q_te_ok(nullptr, kTol, 5), -1);
    al_shz_ctx *ctx = nullptr;
    ASSERT_EQ(al_shz_init(cyl, kTol, &ctx), 0);
    // The caller's shell is changed in place: the pair is cut and both
    // edges lie on their surface curve again.
    EXPECT_EQ(up->twin, nullptr);
    EXPECT_EQ(down->twin, nullptr);
    ASSERT_NE(up->edge, nullptr);
    ASSERT_NE(down->edge, nullptr);
    EXPECT_EQ(al_shz_q_te_ok(up, kTol, 20), 1);
    EXPECT_EQ(al_shz_q_te_ok(down, kTol, 20), 1);
    EXPECT_EQ(up->revedge, 0);
    // The slice still closes its loop at mid height.
    Slice s;
    s.run(1.0, cyl, ctx);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.n_regions, 1);
    al_shz_cleanup(&ctx);
    free_shell(cyl);
}

// Refuses each allocation of run() in turn, its input made beforehand by
// make() and freed by done(): a refused run gives null and leaves nothing,
// or, where a service below absorbed the refusal (a cached box, a merge
// left undone), a result that sound(r) accepts.
template <class Make, class Run, class Done, class Sound>
void sweep_step(Make make, Run run, Done done, Sound sound, const char *what)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        auto in = make();
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_ob *r = run(in);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_NE(r, nullptr) << what;
        }
        if (r) {
            EXPECT_TRUE(sound(r)) << what << " " << k;
            ks_delete(&r);
        }
        (void)live;
        done(in);
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
        if (refused == 0)
            break;
    }
}

TEST(ShellSlicingSteps, RefusedAllocationsOfTheCurveSteps)
{
    sweep_step([] { return circle(1, 1, 2, 0.5, 3); },
               [](ks_curve *c) { return as_ob(al_shz_polyline(c, 1e-3, 0.25, 5)); },
               [](ks_curve *c) { ks_db_crv(&c); },
               [](ks_ob *r) {
                   ks_curve *p = reinterpret_cast<ks_curve *>(r);
                   double dr = 0, dz = 0;
                   bool closed = false;
                   circle_dev(p, 1, 1, 2, 0.5, &dr, &dz, &closed);
                   return p->nbs == 1 && p->bs0->m == 1 && dr < 1e-3 && closed;
               },
               "polyline");
    sweep_step(
        [] {
            ks_curve *all = ks_bld_crv(2);
            for (auto seg : {std::vector<std::vector<double>>{{1, 0}, {1, 1}},
                             std::vector<std::vector<double>>{{0, 0}, {1, 0 + 1e-8}},
                             std::vector<std::vector<double>>{{1, 1}, {0, 0}}}) {
                ks_curve *l = topotest::line(seg[0], seg[1]);
                ks_crv_combine(all, l);
                ks_db_crv(&l);
            }
            ks_boxdel(as_ob(all));
            return all;
        },
        [](ks_curve *all) {
            ks_crvs_list *list = nullptr;
            const int rc = al_shz_chains(all, 1e-6, &list);
            if (rc != 0 && list)
                ks_db_crvl(&list);
            return as_ob(rc == 0 ? list : nullptr);
        },
        [](ks_curve *c) { ks_db_crv(&c); },
        [](ks_ob *r) {
            ks_crvs_list *l = reinterpret_cast<ks_crvs_list *>(r);
            return l->n == 1 && std::fabs(ks_crv_poly_len(l->crvs0->crv, 300) - (2 + std::sqrt(2.0))) < 1e-6;
        },
        "chains");
    sweep_step(
        [] {
            ks_shell *box = booltest::box_shell(0, 0, 0, 1, 1, 1);
            ks_face *f = ks_face_copy(box->face0, 0);
            free_shell(box);
            return f;
        },
        [](ks_face *f) {
            bool failed = false;
            ks_crvs_list *l = al_shz_region_curves(f, &failed);
            EXPECT_EQ(failed, l == nullptr);
            return as_ob(l);
        },
        [](ks_face *f) { ks_db_face(&f); },
        [](ks_ob *r) {
            ks_crvs_list *l = reinterpret_cast<ks_crvs_list *>(r);
            return l->n == 1 && std::fabs(ks_crv_poly_len(l->crvs0->crv, 400) - 4) < 1e-3;
        },
        "region curves");
}

} // namespace
