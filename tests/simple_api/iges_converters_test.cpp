// Converting IGES entities: the files of data/iges/, with the geometry each
// must give, and files built entity by entity for the cases those files do
// not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "iges_files.h"
#include "iges_seed_files.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "simple_api/iges/iges_reader.h"
#include "simple_api/settings.h"
#include "object/topology/topology_records.h"
#include "query/integrals/mass_properties.h"

// Area a loop encloses in the parameter plane (below).
double loop_area(ks_boundary *bnd);

namespace {

using P3 = std::array<double, 3>;

double dist(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

P3 start_of(ks_ob *crv)
{
    return curve_samples(crv, 1).front();
}

P3 end_of(ks_ob *crv)
{
    return curve_samples(crv, 1).back();
}

// Distance from P to the curve's closest point.
double min_dist(ks_ob *crv, const P3 &P)
{
    double t = 0.0;
    P3 q{};
    if (ks_close_point(crv, P.data(), &t) < 0 || ks_eval1_0(t, crv, q.data()) < 0)
        return 1e300;
    return dist(q, P);
}

class ReadResult {
public:
    explicit ReadResult(IgesRead r) : r_(std::move(r)) {}
    ~ReadResult() { ks_delete(&r_.ob); }
    const IgesRead &r() const { return r_; }
    std::vector<ks_ob *> obs() const { return members(r_); }

private:
    IgesRead r_;
};

ReadResult read_corpus(const char *name)
{
    return ReadResult(read_iges(open_iges_data(name)));
}

// ------------------------------------------------------------ test files

TEST(IgesConvertCorpus, EachFileGivesItsObjects)
{
    const struct {
        const char *name;
        std::vector<ks_class_id> classes;
    } cases[] = {
        {"sample_curves.igs", {KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID,
                               KS_CP_LIST_ID, KS_CURVE_ID}},
        {"points_and_attribute_table.igs", {KS_POINT_ID, KS_POINT_ID, KS_POINT_ID, KS_POINT_ID}},
        {"points_with_comments.igs", {KS_POINT_ID, KS_POINT_ID, KS_POINT_ID}},
        {"lines_with_drawing_entities.igs", {KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID, KS_CURVE_ID}},
        {"sphere_crlf.igs", {KS_SURFACE_ID}},
        {"face_on_rational_cylinder.igs", {KS_FACE_ID}},
        {"face_with_spline_edges.igs", {KS_FACE_ID}},
        {"face_on_tabulated_plane.igs", {KS_FACE_ID}},
        {"offset_half_tubes.igs", {KS_FACE_ID, KS_FACE_ID}},
        {"shell_of_one_face.igs", {KS_SHELL_ID}},
        {"spline_surfaces_114.igs", {KS_SURFACE_ID}},
        {"refused_surfaces_in_group.igs", {}},
        {"dependent_faces_only.igs", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KsCountingMemory mem;
        {
            ReadResult rr = read_corpus(c.name);
            EXPECT_EQ(rr.r().code, static_cast<int>(c.classes.size()));
            const std::vector<ks_ob *> obs = rr.obs();
            ASSERT_EQ(obs.size(), c.classes.size());
            for (size_t i = 0; i < obs.size(); ++i) {
                EXPECT_EQ(ks_id_object(obs[i]), c.classes[i]) << i;
                EXPECT_EQ(ks_check(obs[i]), 0) << i;
            }
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

TEST(IgesConvertCorpus, SampleCurvesHaveTheirGeometry)
{
    ReadResult rr = read_corpus("sample_curves.igs");
    const std::vector<ks_ob *> c = rr.obs();
    ASSERT_EQ(c.size(), 8u);
    const double tol = 1e-9;
    // Cubic y = x^3 / 16.
    EXPECT_LT(dist(start_of(c[0]), {-4, -4, 0}), tol);
    EXPECT_LT(dist(end_of(c[0]), {4, 4, 0}), tol);
    for (const P3 &p : curve_samples(c[0], 16))
        EXPECT_NEAR(p[1], p[0] * p[0] * p[0] / 16, 1e-9);
    // Line.
    EXPECT_LT(dist(start_of(c[1]), {0, -1, 0}), tol);
    EXPECT_LT(dist(end_of(c[1]), {1, 1, 0}), tol);
    // Full circle about (-1.25, 0, 0), radius 1, from (-0.25, 0, 0).
    EXPECT_LT(dist(start_of(c[2]), {-0.25, 0, 0}), tol);
    EXPECT_LT(dist(end_of(c[2]), {-0.25, 0, 0}), tol);
    for (const P3 &p : curve_samples(c[2], 64))
        EXPECT_NEAR(dist(p, {-1.25, 0, 0}), 1.0, 1e-9);
    EXPECT_LT(min_dist(c[2], {-2.25, 0, 0}), 1e-6);
    // Arc of 210 degrees about (1.25, 0, 0) counter-clockwise through 0 degrees.
    EXPECT_LT(dist(start_of(c[3]), {0.75, -std::sqrt(3.0) / 2, 0}), tol);
    EXPECT_LT(dist(end_of(c[3]), {1.25, 1, 0}), tol);
    for (const P3 &p : curve_samples(c[3], 64))
        EXPECT_NEAR(dist(p, {1.25, 0, 0}), 1.0, 1e-9);
    EXPECT_LT(min_dist(c[3], {2.25, 0, 0}), 1e-6);
    EXPECT_GT(min_dist(c[3], {0.25, 0, 0}), 0.5);
    // Composite of three lines.
    ASSERT_EQ(ks_id_object(c[4]), KS_CURVE_ID);
    EXPECT_EQ(static_cast<ks_curve *>(c[4])->nbs, 3);
    EXPECT_LT(dist(start_of(c[4]), {2, -1, 0}), tol);
    EXPECT_LT(min_dist(c[4], {-1, -1, 0}), 1e-6);
    EXPECT_LT(min_dist(c[4], {1, 1, 0}), 1e-6);
    EXPECT_LT(dist(end_of(c[4]), {-2, 1, 0}), tol);
    // Arc of the ellipse 4x^2 + 9(y - 3)^2 = 36.
    EXPECT_LT(dist(start_of(c[5]), {-3 / std::sqrt(2.0), 3 - std::sqrt(2.0), 0}), 1e-9);
    EXPECT_LT(dist(end_of(c[5]), {3 * std::sqrt(3.0) / 2, 4, 0}), 1e-9);
    for (const P3 &p : curve_samples(c[5], 64))
        EXPECT_NEAR(4 * p[0] * p[0] + 9 * (p[1] - 3) * (p[1] - 3), 36.0, 1e-8);
    // Five points, and their polyline moved by (5, 0, 0).
    auto *cpl = static_cast<ks_cp_list *>(c[6]);
    ASSERT_EQ(cpl->n, 5);
    const P3 written[] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {3, 2, 0}, {4, 0, 0}};
    int j = 0;
    for (ks_cpoint *q = cpl->cp1; q && j < 5; q = q->next, ++j)
        EXPECT_EQ((P3{q->P[0], q->P[1], q->P[2]}), written[j]) << j;
    auto *poly = static_cast<ks_curve *>(c[7]);
    int i = 0;
    for (ks_cpoint *q = cpl->cp1; q; q = q->next, ++i)
        EXPECT_LT(min_dist(poly, {q->P[0] + 5, q->P[1], q->P[2]}), 1e-9) << i;
    EXPECT_LT(dist(start_of(poly), {cpl->cp1->P[0] + 5, cpl->cp1->P[1], cpl->cp1->P[2]}), 1e-9);
}

TEST(IgesConvertCorpus, PointFilesGiveTheirPoints)
{
    const struct {
        const char *name;
        std::vector<P3> pts;
    } cases[] = {
        {"points_and_attribute_table.igs", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}},
        {"points_with_comments.igs", {{1.5, -2, 3}, {0, 0, 7}, {-4, 5.25, -6}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult rr = read_corpus(c.name);
        const std::vector<ks_ob *> obs = rr.obs();
        ASSERT_EQ(obs.size(), c.pts.size());
        for (size_t i = 0; i < obs.size(); ++i) {
            auto *p = static_cast<ks_point *>(obs[i]);
            ASSERT_EQ(p->dim, 3);
            EXPECT_EQ((P3{p->array[0], p->array[1], p->array[2]}), c.pts[i]);
        }
    }
}

TEST(IgesConvertCorpus, SphereHasPolesAtBothVEnds)
{
    ReadResult rr = read_corpus("sphere_crlf.igs");
    ASSERT_EQ(rr.r().code, 1);
    auto *s = static_cast<ks_surface *>(rr.r().ob);
    EXPECT_TRUE(s->ratu || s->ratv);
    EXPECT_EQ(s->polev, 3);
    // The sphere of radius 2 about the origin, its poles on the z axis.
    for (int a = 0; a <= 8; ++a)
        for (int b = 0; b <= 8; ++b) {
            P3 p{};
            ASSERT_GE(ks_eval2_0(*s->node0->u + (*s->noden->u - *s->node0->u) * a / 8,
                                 *s->node0->v + (*s->noden->v - *s->node0->v) * b / 8, s, p.data()),
                      0);
            EXPECT_NEAR(dist(p, {0, 0, 0}), 2.0, 1e-9) << a << " " << b;
            if (b == 0 || b == 8) {
                EXPECT_LT(dist(p, {0, 0, b == 0 ? -2.0 : 2.0}), 1e-9) << a;
            }
        }
}

// Faces: every one sound, none left on its surface's natural boundary when
// the file trims it.
double face_boundaries(ks_face *f)
{
    int n = 0;
    ks_boundary *b = f->ob;
    do {
        ++n;
        b = b->next;
    } while (b && b != f->ob);
    return n;
}

// Angle of the quarter circle x = 5 (1 - u)^2 + 5 c 2u(1 - u), y = 5 c 2u(1 - u) + 5 u^2
// (weights 1, c, 1, c = 1/sqrt 2) at u.
double quarter_angle(double u)
{
    const double c = std::sqrt(0.5), m = 2 * u * (1 - u);
    return std::atan2(c * m + u * u, (1 - u) * (1 - u) + c * m);
}

TEST(IgesConvertCorpus, TrimmedFacesKeepTheFilesLoops)
{
    const struct {
        const char *name;
        double area; // of the region the loop trims, from the file's geometry
    } cases[] = {
        // Radius 5, u from 0.2 to 0.8, z from 1 to 3.
        {"face_on_rational_cylinder.igs", 5 * (quarter_angle(0.8) - quarter_angle(0.2)) * 2},
        // The triangle (1, 1), (9, 1), (5, 9).
        {"face_with_spline_edges.igs", 32.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult rr = read_corpus(c.name);
        ASSERT_EQ(rr.r().code, 1);
        auto *f = static_cast<ks_face *>(rr.r().ob);
        EXPECT_EQ(ks_check(f), 0);
        EXPECT_EQ(face_boundaries(f), 1);
        EXPECT_EQ(f->ob->btype, 0);
        // Not the natural boundary: the loop encloses less than the domain.
        const ks_surface *s = f->srf;
        const double domain = (*s->noden->u - *s->node0->u) * (*s->noden->v - *s->node0->v);
        EXPECT_LT(std::fabs(loop_area(f->ob)), 0.99 * domain);
        EXPECT_GT(std::fabs(loop_area(f->ob)), 0.0);
        double area = 0.0, err = 0.0;
        ASSERT_EQ(ks_mp_area_fac(f, 1e-9, 1e-9, &area, &err), 0);
        EXPECT_NEAR(area, c.area, 1e-6 * c.area);
    }
}

TEST(IgesConvertCorpus, OpenShellOfOneFaceIsAShellOfOneFace)
{
    ReadResult rr = read_corpus("shell_of_one_face.igs");
    ASSERT_EQ(rr.r().code, 1);
    auto *sh = static_cast<ks_shell *>(rr.r().ob);
    ASSERT_EQ(ks_id_object(sh), KS_SHELL_ID);
    ASSERT_NE(sh->face0, nullptr);
    EXPECT_EQ(sh->face0->next, sh->face0);
}

// With checking off the two surfaces whose v-min edge repeats a control
// point come in (a process of its own: the switch stays off).
TEST(IgesConvertCorpus, GroupedSurfacesComeInWithCheckingOff)
{
    EXPECT_EXIT(
        {
            Ks_disable_check();
            IgesRead r = read_iges(open_iges_data("refused_surfaces_in_group.igs"));
            const int n = r.code;
            ks_delete(&r.ob);
            std::exit(n == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(IgesConvertCorpus, CrLfAndLfGiveEqualResults)
{
    for (const char *name : {"sample_curves.igs", "points_and_attribute_table.igs", "sphere_crlf.igs",
                             "face_on_rational_cylinder.igs", "shell_of_one_face.igs"}) {
        SCOPED_TRACE(name);
        const std::string text = iges_data_text(name);
        std::string lf, crlf;
        for (char ch : text)
            if (ch != '\r')
                lf += ch;
        for (char ch : lf) {
            if (ch == '\n')
                crlf += '\r';
            crlf += ch;
        }
        ReadResult a(read_iges(text_file(lf))), b(read_iges(text_file(crlf)));
        ASSERT_EQ(a.r().code, b.r().code);
        ASSERT_GT(a.r().code, 0);
        EXPECT_EQ(ks_compare(a.r().ob, b.r().ob), 0);
    }
}

TEST(IgesConvertCorpus, EachRefusedAllocationLeavesNothingBehind)
{
    for (const char *name : {"points_with_comments.igs", "sample_curves.igs"}) {
        SCOPED_TRACE(name);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            IgesRead r = read_iges(open_iges_data(name));
            ks_delete(&r.ob);
            EXPECT_EQ(mem.allocations(), mem.frees()) << k;
            if (mem.refusals() == 0)
                break;
            ASSERT_LT(k, 100000);
        }
    }
}

} // namespace

namespace {

// --------------------------------------------------------- built entities

IgesEntry subordinate(int form = 0)
{
    IgesEntry e;
    e.sub = 1;
    e.form = form;
    return e;
}

// The plane z = 0 over [0, 10] x [0, 10] as a bilinear B-spline surface on
// [0, 1] x [0, 1], so u = x / 10 and v = y / 10.
int plane_128(IgesFileBuilder &b)
{
    return b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                         "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.,0.,1.,0.,1.;",
                    subordinate());
}

// A closed polyline in z = 0 through the corners, as copious data.
int square_106(IgesFileBuilder &b, double x0, double y0, double x1, double y1, bool clockwise)
{
    char buf[256];
    if (!clockwise)
        std::snprintf(buf, sizeof buf, "106,2,5,%g,%g,0.,%g,%g,0.,%g,%g,0.,%g,%g,0.,%g,%g,0.;", x0, y0, x1, y0, x1, y1,
                      x0, y1, x0, y0);
    else
        std::snprintf(buf, sizeof buf, "106,2,5,%g,%g,0.,%g,%g,0.,%g,%g,0.,%g,%g,0.,%g,%g,0.;", x0, y0, x0, y1, x1, y1,
                      x1, y0, x0, y0);
    return b.entity(106, buf, subordinate(12));
}

int curve_on_surface(IgesFileBuilder &b, int srf, int pcrv, int crv, bool sub = true)
{
    return b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(pcrv) + "," + std::to_string(crv) +
                             ",2;",
                    sub ? subordinate() : IgesEntry{});
}

int boundaries(ks_face *f)
{
    return static_cast<int>(face_boundaries(f));
}

} // namespace

// Area the loop encloses in the parameter plane, from its pedges sampled.
double loop_area(ks_boundary *bnd)
{
    double area = 0.0;
    ks_tedge *te = bnd->te0;
    do {
        std::vector<P3> s = curve_samples(te->pedge, 200);
        for (size_t i = 0; i + 1 < s.size(); ++i)
            area += s[i][0] * s[i + 1][1] - s[i + 1][0] * s[i][1];
        te = te->next;
    } while (te != bnd->te0);
    return 0.5 * area;
}

namespace {

TEST(IgesConvertBuilt, ModelSpaceLoopGetsPulledBackParameterCurves)
{
    IgesFileBuilder b;
    const int srf = plane_128(b);
    const int sq = square_106(b, 2, 2, 8, 8, false);
    const int cos = curve_on_surface(b, srf, 0, sq);
    b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";");
    KsCountingMemory mem;
    {
        ReadResult rr(read_iges(text_file(b.text())));
        ASSERT_EQ(rr.r().code, 1) << rr.r().log;
        auto *f = static_cast<ks_face *>(rr.r().ob);
        ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
        EXPECT_EQ(ks_check(f), 0);
        EXPECT_EQ(boundaries(f), 1);
        EXPECT_EQ(f->ob->btype, 0);
        EXPECT_EQ(rr.r().log.find("WARNING"), std::string::npos) << rr.r().log;
        // The parameter curves trace the square at u = x / 10, v = y / 10.
        EXPECT_NEAR(loop_area(f->ob), 0.36, 1e-4);
        ks_tedge *te = f->ob->te0;
        do {
            for (const P3 &uv : curve_samples(te->pedge, 16)) {
                const bool on_side = std::fabs(uv[0] - 0.2) < 1e-4 || std::fabs(uv[0] - 0.8) < 1e-4 ||
                                     std::fabs(uv[1] - 0.2) < 1e-4 || std::fabs(uv[1] - 0.8) < 1e-4;
                EXPECT_TRUE(on_side) << uv[0] << " " << uv[1];
            }
            te = te->next;
        } while (te != f->ob->te0);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(IgesConvertBuilt, ClockwiseLoopIsAnInnerBoundary)
{
    IgesFileBuilder b;
    const int srf = plane_128(b);
    const int sq = square_106(b, 2, 2, 8, 8, true);
    curve_on_surface(b, srf, 0, sq, false);
    ReadResult rr(read_iges(text_file(b.text())));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *bnd = static_cast<ks_boundary *>(rr.r().ob);
    ASSERT_EQ(ks_id_object(bnd), KS_BOUNDARY_ID);
    EXPECT_EQ(bnd->btype, 1);
    EXPECT_NEAR(loop_area(bnd), -0.36, 1e-4);
}

TEST(IgesConvertBuilt, TrimmedSurfaceWithNaturalOuterAndTwoHoles)
{
    IgesFileBuilder b;
    const int srf = plane_128(b);
    const int h1 = curve_on_surface(b, srf, 0, square_106(b, 1, 1, 3, 3, false));
    const int h2 = curve_on_surface(b, srf, 0, square_106(b, 5, 5, 9, 8, true));
    b.entity(144, "144," + std::to_string(srf) + ",0,2,0," + std::to_string(h1) + "," + std::to_string(h2) + ";");
    ReadResult rr(read_iges(text_file(b.text())));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *f = static_cast<ks_face *>(rr.r().ob);
    EXPECT_EQ(ks_check(f), 0);
    ASSERT_EQ(boundaries(f), 3);
    EXPECT_EQ(f->ob->btype, 0);
    EXPECT_NEAR(loop_area(f->ob), 1.0, 1e-9);
    // Both holes run clockwise whatever the file's direction; after the
    // first the file order is reversed (here: two, so the same).
    EXPECT_EQ(f->ob->next->btype, 1);
    EXPECT_EQ(f->ob->next->next->btype, 1);
    EXPECT_NEAR(loop_area(f->ob->next), -0.04, 1e-4);
    EXPECT_NEAR(loop_area(f->ob->next->next), -0.12, 1e-4);
}

TEST(IgesConvertBuilt, BoundedSurfaceTakesTheEnclosingLoopAsOuterAndSkipsBrokenPointers)
{
    IgesFileBuilder b;
    const int srf = plane_128(b);
    const int hole = curve_on_surface(b, srf, 0, square_106(b, 4, 4, 6, 6, false));
    const int outer = curve_on_surface(b, srf, 0, square_106(b, 1, 1, 9, 9, false));
    // The hole listed first, then a pointer that names nothing.
    b.entity(143, "143,0," + std::to_string(srf) + ",3," + std::to_string(hole) + "," + std::to_string(outer) + ",999;");
    ReadResult rr(read_iges(text_file(b.text())));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *f = static_cast<ks_face *>(rr.r().ob);
    EXPECT_EQ(ks_check(f), 0);
    ASSERT_EQ(boundaries(f), 2);
    EXPECT_NEAR(loop_area(f->ob), 0.64, 1e-4);
    EXPECT_NEAR(loop_area(f->ob->next), -0.04, 1e-4);
    EXPECT_NE(rr.r().log.find("WARNING: Unable to get inner boundary from IGES file.\n"), std::string::npos);
}

TEST(IgesConvertBuilt, MatrixAppliesWhereverItStands)
{
    IgesFileBuilder b;
    // The point names the matrix that comes after it.
    IgesEntry moved;
    moved.trans = 3;
    b.entity(116, "116,1.,2.,3.,0;", moved);
    b.entity(124, "124,0.,-1.,0.,10.,1.,0.,0.,20.,0.,0.,1.,30.;");
    ReadResult rr(read_iges(text_file(b.text())));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *p = static_cast<ks_point *>(rr.r().ob);
    EXPECT_EQ((P3{p->array[0], p->array[1], p->array[2]}), (P3{8, 21, 33}));
}

TEST(IgesConvertBuilt, CurveEntitiesOfTheEdgeCases)
{
    const struct {
        const char *what;
        int type;
        std::string params;
        int form;
        P3 start, end;
        int objects;
    } cases[] = {
        {"quarter circle", 100, "100,0.,0.,0.,1.,0.,0.,1.;", 0, {1, 0, 0}, {0, 1, 0}, 1},
        {"full circle", 100, "100,2.,0.,0.,1.,0.,1.,0.;", 0, {1, 0, 2}, {1, 0, 2}, 1},
        {"radius zero", 100, "100,0.,0.,0.,0.,0.,0.,0.;", 0, {}, {}, 0},
        {"line", 110, "110,1.,2.,3.,4.,6.,3.;", 0, {1, 2, 3}, {4, 6, 3}, 1},
        {"polyline with a repeated point", 106, "106,2,4,0.,0.,0.,1.,0.,0.,1.,0.,0.,1.,1.,0.;", 12, {0, 0, 0},
         {1, 1, 0}, 1},
        {"non-finite number", 110, "110,1.,2.,3.,1.0D999,6.,3.;", 0, {}, {}, 0},
        // Two cubic segments of P(t) = (t, t^2, 0) on [0, 1] and [1, 2].
        {"parametric spline", 112,
         "112,3,1,3,2,0.,1.,2.,0.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,0.,1.,1.,0.,0.,1.,2.,1.,0.,0.,0.,0.,0.,"
         "2.,1.,0.,0.,4.,4.,2.,0.,0.,0.,0.,0.;",
         0, {0, 0, 0}, {2, 4, 0}, 1},
        {"parametric spline without segments", 112, "112,3,1,3,0,0.;", 0, {}, {}, 0},
        // Degree 1 with an inner knot of multiplicity 2 between equal points.
        {"B-spline with a surplus knot", 126,
         "126,3,1,0,0,1,0,0.,0.,1.,1.,2.,2.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,1.,0.,0.,1.,1.,0.,0.,0.,1.,0.,2.;", 0,
         {0, 0, 0}, {1, 1, 0}, 1},
        {"B-spline with a jump at its surplus knot", 126,
         "126,3,1,0,0,1,0,0.,0.,1.,1.,2.,2.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,2.,0.,0.,1.,1.,0.,0.,0.,1.,0.,2.;", 0,
         {}, {}, 0},
        {"B-spline trimmed to its range", 126, "126,1,1,0,0,1,0,0.,0.,4.,4.,1.,1.,0.,0.,0.,4.,0.,0.,1.,3.,0.,0.,1.;",
         0, {1, 0, 0}, {3, 0, 0}, 1},
        {"B-spline with a count beyond its text", 126, "126,2000000000,3,0,0,1,0,0.,1.;", 0, {}, {}, 0},
        {"B-spline whose count overflows", 126, "126,2147483647,2147483647,0,0,1,0;", 0, {}, {}, 0},
        {"B-spline whose text ends early", 126, "126,3,1,0,0,1,0,0.,0.,1.,2.,3.,3.;", 0, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        IgesEntry e;
        e.form = c.form;
        b.entity(c.type, c.params, e);
        KsCountingMemory mem;
        {
            ReadResult rr(read_iges(text_file(b.text())));
            ASSERT_EQ(rr.r().code, c.objects) << rr.r().log;
            if (c.objects == 1) {
                EXPECT_EQ(ks_check(rr.r().ob), 0);
                EXPECT_LT(dist(start_of(rr.r().ob), c.start), 1e-12);
                EXPECT_LT(dist(end_of(rr.r().ob), c.end), 1e-12);
            }
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

TEST(IgesConvertBuilt, RevolutionTurnsRightHandedFromTheGeneratrix)
{
    IgesFileBuilder b;
    const int axis = b.entity(110, "110,0.,0.,0.,0.,0.,1.;", subordinate());
    const int gen = b.entity(110, "110,1.,0.,0.,1.,0.,1.;", subordinate());
    b.entity(120, "120," + std::to_string(axis) + "," + std::to_string(gen) + ",0.,1.5707963267948966;");
    ReadResult rr(read_iges(text_file(b.text())));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *s = static_cast<ks_surface *>(rr.r().ob);
    ASSERT_EQ(ks_id_object(s), KS_SURFACE_ID);
    // The four corners: the generatrix at 0 and turned a quarter about +z.
    std::vector<P3> corners;
    for (double u : {*s->node0->u, *s->noden->u})
        for (double v : {*s->node0->v, *s->noden->v}) {
            P3 p{};
            ASSERT_GE(ks_eval2_0(u, v, s, p.data()), 0);
            corners.push_back(p);
        }
    auto has = [&](const P3 &q) {
        for (const P3 &p : corners)
            if (dist(p, q) < 1e-9)
                return true;
        return false;
    };
    EXPECT_TRUE(has({1, 0, 0}));
    EXPECT_TRUE(has({1, 0, 1}));
    EXPECT_TRUE(has({0, 1, 0}));
    EXPECT_TRUE(has({0, 1, 1}));
}

// An axis pointer naming a surface names no axis: no surface of revolution
// comes out, and the surface's domain (four doubles) is never asked for
// where a line's two parameters are expected.
TEST(IgesConvertBuilt, RevolutionAboutASurfaceIsNoSurface)
{
    IgesFileBuilder b;
    const int axis = plane_128(b);
    const int gen = b.entity(110, "110,1.,0.,0.,1.,0.,1.;", subordinate());
    b.entity(120, "120," + std::to_string(axis) + "," + std::to_string(gen) + ",0.,3.14159;");
    ReadResult rr(read_iges(text_file(b.text())));
    EXPECT_EQ(rr.r().code, 0) << rr.r().log;
    for (ks_ob *ob : rr.obs())
        EXPECT_NE(ks_id_object(ob), KS_SURFACE_ID);
}

} // namespace

namespace {

TEST(IgesConvertBuilt, RefusedAllocationsLeaveNothingBehind)
{
    IgesFileBuilder faces;
    {
        const int srf = plane_128(faces);
        const int h1 = curve_on_surface(faces, srf, 0, square_106(faces, 1, 1, 3, 3, false));
        const int out = curve_on_surface(faces, srf, 0, square_106(faces, 0.5, 0.5, 9, 9, false));
        faces.entity(144, "144," + std::to_string(srf) + ",1,1," + std::to_string(out) + "," + std::to_string(h1) + ";");
    }
    IgesFileBuilder curves;
    curves.entity(100, "100,0.,0.,0.,1.,0.,0.,1.;");
    curves.entity(104, "104,4.,0.,9.,0.,-54.,45.,0.,-2.1213203435596424,1.5857864376269049,2.598076211353316,4.;");
    curves.entity(126, "126,3,1,0,0,1,0,0.,0.,1.,1.,2.,2.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,1.,0.,0.,1.,1.,0.,0.,0.,1.,0.,2.;");
    curves.entity(112, "112,3,1,3,2,0.,1.,2.,0.,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,0.,1.,1.,0.,0.,1.,2.,1.,0.,0.,0.,0.,0.,"
                       "2.,1.,0.,0.,4.,4.,2.,0.,0.,0.,0.,0.;");
    IgesEntry poly;
    poly.form = 12;
    curves.entity(106, "106,2,4,0.,0.,0.,1.,0.,0.,1.,0.,0.,1.,1.,0.;", poly);
    expect_refusals_balanced(faces.text(), 1);
    expect_refusals_balanced(curves.text(), 5);
}

// A face trimmed by a curve on its surface given only in the parameter
// plane, its points written with a z coordinate: when memory runs out while
// that loop is brought down to two coordinates, the model-space loop cannot
// be fitted over it, and the boundary fails instead of reading the loop as
// if it were in the plane.
TEST(IgesConvertBuilt, RefusedAllocationsOfAParameterSpaceLoopWithZ)
{
    IgesFileBuilder b;
    const int srf = plane_128(b);
    const int square = square_106(b, 0.2, 0.2, 0.8, 0.8, false);
    const int outer = curve_on_surface(b, srf, square, 0);
    b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(outer) + ";");
    expect_refusals_balanced(b.text(), 1);
}

// A ruled surface links its two rails into a list, a loop its two curves:
// a link refused for want of memory leaves that curve with the converter,
// which frees it once (and the list the others).
TEST(IgesConvertBuilt, RefusedLinksFreeEachCurveOnce)
{
    for (const IgesSeed &seed : iges_seeds())
        if (seed.type == 118 || seed.type == 508) {
            SCOPED_TRACE(seed.type);
            expect_refusals_balanced(seed.text(), seed.objects);
        }
}

TEST(IgesConvertBuilt, SplineSurfacePatchesSnapAndJoin)
{
    // Two bilinear patches side by side in u, written as bicubic power
    // coefficients: x = u (+ 1 on the second), y = v, the second patch's
    // start edge off by 2e-6 in y (within ten distance tolerances).
    auto patch = [](double x0, double dy) {
        std::string c;
        double x[16] = {}, y[16] = {}, z[16] = {};
        x[0] = x0;
        x[1] = 1.0;
        y[0] = dy;
        y[4] = 1.0;
        for (double *a : {x, y, z})
            for (int i = 0; i < 16; ++i)
                c += std::to_string(a[i]) + ",";
        return c;
    };
    std::string zeros;
    for (int i = 0; i < 48; ++i)
        zeros += "0.,";
    // Per u-segment: its one patch, then the terminal patch of the strip.
    const std::string params = "114,3,1,2,1,0.,1.,2.,0.,1.," + patch(0.0, 0.0) + zeros + patch(1.0, 2e-6) + zeros + zeros + "0.;";
    IgesFileBuilder b;
    b.entity(114, params);
    ReadResult rr(read_iges(text_file(b.text())));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *s = static_cast<ks_surface *>(rr.r().ob);
    EXPECT_EQ(ks_check(s), 0);
    EXPECT_EQ(*s->node0->u, 0.0);
    EXPECT_EQ(*s->noden->u, 2.0);
    EXPECT_EQ(*s->node0->v, 0.0);
    EXPECT_EQ(*s->noden->v, 1.0);
    for (double u : {0.0, 0.5, 1.5, 2.0})
        for (double v : {0.0, 0.5, 1.0}) {
            P3 p{};
            ASSERT_GE(ks_eval2_0(u, v, s, p.data()), 0);
            EXPECT_NEAR(p[0], u, 1e-12);
            EXPECT_NEAR(p[1], v, 3e-6);
            EXPECT_EQ(p[2], 0.0);
        }

    IgesFileBuilder none;
    none.entity(114, "114,3,1,0,1,0.,0.,1.;");
    ReadResult nr(read_iges(text_file(none.text())));
    EXPECT_EQ(nr.r().code, 0);
}

// One bicubic patch on [0, 1] x [0, 1] written with y = v, z = 0 and x a
// polynomial in u.  x = u^3 stands still in u along u = 0: its rows start
// with three equal control points, on sides that are not collapsed, which
// welding cannot separate.  The surface is refused with checking on, and
// the log says which sides hold it back; x = u comes in.
TEST(IgesConvertBuilt, SplineSurfaceThatStandsStillAlongAnEdge)
{
    auto patch_file = [](int power) {
        double x[16] = {}, y[16] = {}, z[16] = {};
        x[power] = 1.0;
        y[4] = 1.0;
        std::string c;
        for (double *a : {x, y, z})
            for (int i = 0; i < 16; ++i)
                c += std::to_string(a[i]) + ",";
        std::string zeros;
        for (int i = 0; i < 48; ++i)
            zeros += "0.,";
        IgesFileBuilder b;
        b.entity(114, "114,3,1,1,1,0.,1.,0.,1.," + c + zeros + zeros + "0.;");
        return b.text();
    };
    const std::string still = "ERROR: (IGES type 114) After welding at 0.001, side(s) 0 2 still have coincident "
                              "control points\n";
    {
        ReadResult rr(read_iges(text_file(patch_file(3))));
        EXPECT_EQ(rr.r().code, 0);
        const std::string &log = rr.r().log;
        const size_t why = log.find(still);
        ASSERT_NE(why, std::string::npos) << log;
        // Before the flaw and the loss of the entity.
        const size_t flaw = log.find("50: Non-singular edge has coincident control points.", why);
        ASSERT_NE(flaw, std::string::npos) << log;
        EXPECT_NE(log.find("ERROR: PASS 1 ID 1 TYPE 114", flaw), std::string::npos) << log;
    }
    {
        ReadResult rr(read_iges(text_file(patch_file(1))));
        ASSERT_EQ(rr.r().code, 1) << rr.r().log;
        EXPECT_EQ(ks_check(rr.r().ob), 0);
        EXPECT_EQ(rr.r().log.find("After welding"), std::string::npos);
    }
}

} // namespace

namespace {

// The file with the directory entries first..last (odd pointers) made
// independent, so that their objects come back with the read.
std::string with_independent(const std::string &text, int first, int last)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        if (line.size() >= 80 && line[72] == 'D') {
            const int seq = std::atoi(line.substr(73, 7).c_str());
            if (seq % 2 == 1 && seq >= first && seq <= last)
                line[66] = line[67] = '0'; // subordinate switch
        }
        out += line;
        at = end;
    }
    return out;
}

TEST(IgesConvertCorpus, FaceEdgesFollowTheFilesModelSpaceCurves)
{
    const struct {
        const char *name;
        int first, last; // directory pointers of the model-space curves
    } cases[] = {
        {"face_with_spline_edges.igs", 17, 21},
        {"face_on_tabulated_plane.igs", 21, 27},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult rr(read_iges(text_file(with_independent(iges_data_text(c.name), c.first, c.last))));
        const std::vector<ks_ob *> obs = rr.obs();
        ks_face *face = nullptr;
        std::vector<ks_ob *> curves;
        for (ks_ob *ob : obs) {
            if (ks_id_object(ob) == KS_FACE_ID)
                face = static_cast<ks_face *>(ob);
            else
                curves.push_back(ob);
        }
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(static_cast<int>(curves.size()), (c.last - c.first) / 2 + 1);
        EXPECT_EQ(ks_check(face), 0);
        ks_tedge *te = face->ob->te0;
        int edges = 0;
        do {
            ++edges;
            for (const P3 &p : curve_samples(te->edge, 20)) {
                double best = 1e300;
                for (ks_ob *crv : curves)
                    best = std::min(best, min_dist(crv, p));
                EXPECT_LT(best, 0.01) << p[0] << " " << p[1] << " " << p[2];
            }
            te = te->next;
        } while (te != face->ob->te0);
        EXPECT_GT(edges, 0);
    }
}

} // namespace

namespace {

TEST(IgesConvertBuilt, SplineSurfaceWithASurplusKnotIsRepaired)
{
    // Degree 1 in u with the inner knot 1 doubled between equal columns:
    // the plane x = u, y = v over [0, 2] x [0, 1].
    const std::string grid = "0.,0.,0.,1.,0.,0.,1.,0.,0.,2.,0.,0.,0.,1.,0.,1.,1.,0.,1.,1.,0.,2.,1.,0.,";
    IgesFileBuilder b;
    b.entity(128, "128,3,1,1,1,0,0,1,0,0,0.,0.,1.,1.,2.,2.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,1.,1.," + grid + "0.,2.,0.,1.;");
    // The same with the two columns apart: the jump cannot be removed.
    const std::string torn = "0.,0.,0.,1.,0.,0.,1.5,0.,0.,2.,0.,0.,0.,1.,0.,1.,1.,0.,1.5,1.,0.,2.,1.,0.,";
    b.entity(128, "128,3,1,1,1,0,0,1,0,0,0.,0.,1.,1.,2.,2.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,1.,1.," + torn + "0.,2.,0.,1.;");
    ReadResult rr(read_iges(text_file(b.text()), nullptr, kIgesLogTrace));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *s = static_cast<ks_surface *>(rr.r().ob);
    EXPECT_EQ(ks_check(s), 0);
    EXPECT_EQ(*s->node0->u, 0.0);
    EXPECT_EQ(*s->noden->u, 2.0);
    for (double u : {0.0, 0.5, 1.0, 1.5, 2.0})
        for (double v : {0.0, 1.0}) {
            P3 p{};
            ASSERT_GE(ks_eval2_0(u, v, s, p.data()), 0);
            EXPECT_NEAR(p[0], u, 1e-12);
            EXPECT_NEAR(p[1], v, 1e-12);
        }
    EXPECT_NE(rr.r().log.find("  mult 2 > mu 1 at u[2} = 1\n"), std::string::npos);
}

} // namespace

namespace {

// A parametric spline surface (114) as the file writes it: breakpoints and
// per-patch power coefficients, evaluated directly.
struct PowerPatches {
    int m = 0, n = 0;
    std::vector<double> tu, tv, c; // c: 48 per patch, (n + 1) per u-segment

    P3 at(double u, double v) const
    {
        int i = 0, j = 0;
        while (i + 1 < m && u >= tu[i + 1])
            ++i;
        while (j + 1 < n && v >= tv[j + 1])
            ++j;
        const double s = u - tu[i], t = v - tv[j];
        const double *a = c.data() + 48 * (i * (n + 1) + j);
        P3 p{};
        for (int x = 0; x < 3; ++x)
            for (int q = 3; q >= 0; --q) {
                double row = 0.0;
                for (int k = 3; k >= 0; --k)
                    row = row * s + a[16 * x + 4 * q + k];
                p[x] = p[x] * t + row;
            }
        return p;
    }

    // Length of the derivative in u at (tu[0], v), from the first patches.
    double u_speed_at_start(double v) const
    {
        int j = 0;
        while (j + 1 < n && v >= tv[j + 1])
            ++j;
        const double t = v - tv[j];
        const double *a = c.data() + 48 * j;
        double d2 = 0.0;
        for (int x = 0; x < 3; ++x) {
            double d = 0.0;
            for (int q = 3; q >= 0; --q)
                d = d * t + a[16 * x + 4 * q + 1];
            d2 += d * d;
        }
        return std::sqrt(d2);
    }
};

// The parameters of the entity whose directory pointer is de.
PowerPatches power_patches(const std::string &text, int de)
{
    std::string params;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.size() >= 73 && line[72] == 'P' && std::atoi(line.substr(64, 8).c_str()) == de)
            params += line.substr(0, 64);
        at = end;
    }
    params = params.substr(0, params.find(';'));
    std::vector<double> v;
    for (size_t p = params.find(',') + 1; p < params.size();) {
        size_t q = params.find(',', p);
        if (q == std::string::npos)
            q = params.size();
        std::string f = params.substr(p, q - p);
        for (char &ch : f)
            if (ch == 'D')
                ch = 'E';
        v.push_back(std::atof(f.c_str()));
        p = q + 1;
    }
    PowerPatches pp;
    pp.m = static_cast<int>(v.at(2));
    pp.n = static_cast<int>(v.at(3));
    pp.tu.assign(v.begin() + 4, v.begin() + 5 + pp.m);
    pp.tv.assign(v.begin() + 5 + pp.m, v.begin() + 6 + pp.m + pp.n);
    pp.c.assign(v.begin() + 6 + pp.m + pp.n, v.end());
    return pp;
}

// Largest distance between the surface and the file's polynomials on a grid
// of four samples per patch and direction, ends included.
double power_deviation(ks_surface *s, const PowerPatches &pp)
{
    double worst = 0.0;
    for (int a = 0; a <= 4 * pp.m; ++a)
        for (int b = 0; b <= 4 * pp.n; ++b) {
            const double u = pp.tu[0] + (pp.tu[pp.m] - pp.tu[0]) * a / (4 * pp.m);
            const double v = pp.tv[0] + (pp.tv[pp.n] - pp.tv[0]) * b / (4 * pp.n);
            P3 p{};
            if (ks_eval2_0(u, v, s, p.data()) < 0)
                return 1e300;
            worst = std::max(worst, dist(p, pp.at(u, v)));
        }
    return worst;
}

// Four bicubic surfaces.  Three of them (DE 1, 5, 7) are written with a
// u-parametrisation that stops at u = 0: x = 10 (u / U)^2 has no u term, so
// the u-derivative vanishes along the whole edge.  Any clamped spline with
// that parametrisation repeats its first control points along the v-min
// and v-max rows, edges that are not poles, and welding cannot separate
// them: with checking on only DE 3 comes back, and it is the file's surface.
TEST(IgesConvertCorpus, SplineSurfacesFollowTheirPatches)
{
    const std::string text = iges_data_text("spline_surfaces_114.igs");
    const int des[] = {1, 3, 5, 7};
    std::vector<PowerPatches> pp;
    for (int de : des)
        pp.push_back(power_patches(text, de));
    const std::array<std::array<double, 2>, 4> ends = {{{8, 3}, {6, 3}, {8, 3}, {8, 6}}};
    for (size_t k = 0; k < pp.size(); ++k) {
        ASSERT_EQ(pp[k].c.size(), 48u * (pp[k].m + 1) * (pp[k].n + 1)) << des[k];
        EXPECT_EQ(pp[k].tu.back(), ends[k][0]);
        EXPECT_EQ(pp[k].tv.back(), ends[k][1]);
        // The file's own u-speed along u = 0: none for the three refused.
        const double speed = std::max(pp[k].u_speed_at_start(0.0), pp[k].u_speed_at_start(1.5));
        if (des[k] == 3)
            EXPECT_GT(speed, 1e-3);
        else
            EXPECT_LT(speed, 1e-6) << des[k];
    }

    ReadResult rr(read_iges(text_file(text), nullptr, kIgesLogTrace));
    ASSERT_EQ(rr.r().code, 1) << rr.r().log;
    auto *s = static_cast<ks_surface *>(rr.r().ob);
    ASSERT_EQ(ks_id_object(s), KS_SURFACE_ID);
    EXPECT_EQ(ks_check(s), 0);
    EXPECT_EQ(*s->node0->u, 0.0);
    EXPECT_EQ(*s->noden->u, 6.0);
    EXPECT_EQ(*s->node0->v, 0.0);
    EXPECT_EQ(*s->noden->v, 3.0);
    EXPECT_LT(power_deviation(s, pp[1]), 1e-5);
    // Refused in the first pass for rule 50 alone.
    const std::string &log = rr.r().log;
    for (int de : {1, 5, 7}) {
        const std::string failed = "ERROR: PASS 1 ID " + std::to_string(de) + " TYPE 114";
        const size_t at = log.find(failed);
        ASSERT_NE(at, std::string::npos) << de;
        const size_t flaw = log.rfind("flaw:\n", at);
        ASSERT_NE(flaw, std::string::npos) << de;
        const std::string rule = "       50: Non-singular edge has coincident control points.\n";
        EXPECT_EQ(log.compare(flaw + 6, rule.size(), rule), 0) << de;
        // Told why: the rows at both v ends still start with coincident
        // points after the weld.
        const size_t started = log.rfind("PASS 1 ID     " + std::to_string(de) + " TYPE 114", flaw);
        const size_t why = log.rfind("ERROR: (IGES type 114) After welding at 0.001, side(s) 0 ", flaw);
        ASSERT_NE(why, std::string::npos) << de;
        EXPECT_TRUE(started != std::string::npos && why > started) << de;
        EXPECT_NE(log.find(" 2 still have coincident control points\n", why), std::string::npos) << de;
    }
    EXPECT_EQ(log.find("ERROR: PASS 1 ID 3 "), std::string::npos);

    // With checking off (a process of its own: the switch stays off) all
    // four come in, the three still flawed.  Welding at the object
    // tolerance collapses the short u-max edges of DE 1 and 5, so these
    // stay only within that tolerance of the file's polynomials.
    EXPECT_EXIT(
        {
            Ks_disable_check();
            ReadResult off(read_iges(text_file(text)));
            const std::vector<ks_ob *> obs = off.obs();
            int bad = obs.size() == 4 ? 0 : 100;
            for (size_t k = 0; k < obs.size() && k < 4; ++k) {
                auto *sk = static_cast<ks_surface *>(obs[k]);
                if (ks_id_object(sk) != KS_SURFACE_ID || *sk->noden->u != ends[k][0] ||
                    *sk->noden->v != ends[k][1] || !(power_deviation(sk, pp[k]) < (des[k] == 3 ? 1e-5 : 1e-3)) ||
                    ks_check(sk) != (des[k] == 3 ? 0 : 50))
                    bad += 1 << k;
            }
            std::exit(bad);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
