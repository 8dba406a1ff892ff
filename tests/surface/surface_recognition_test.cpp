// Recognition of analytic surfaces from exact NURBS forms built by hand,
// and the life of the property records on the surface.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "surface/knots/knot_insertion.h"
#include "surface/editing/sub_surface.h"
#include "surface/recognition/surface_properties.h"
#include "surface/control_net/surface_weights.h"
#include "surface_fixtures.h"

namespace {

// SurfacePtr comes from owned_objects.h.

using anasrf::Circle;
using anasrf::circle;
using anasrf::cone;
using anasrf::Meridian;
using anasrf::plane;
using anasrf::revolve;
using anasrf::sphere;
using anasrf::torus;

void expect_vec(const double *a, std::vector<double> b, double tol, const char *what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << what << "[" << i << "]";
}

// Moves control point (i, j) by d along x, in Euclidean terms.
void nudge(ks_surface *s, int i, int j, double d)
{
    srftest::control_point(s, i, j)[0] += d;
}

// ------------------------------------------------------------------ planes

TEST(SurfaceRecognition, PlaneRecordFromTheCorners)
{
    SurfacePtr s = plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_PLANE);
    int err = 5;
    auto *p = static_cast<ks_pro_pln *>(ks_get_srf_pro(s.get(), &err));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(p->srf, s.get());
    EXPECT_EQ(p->kind, 1);
    EXPECT_EQ(p->prll, 1);
    expect_vec(p->P0, {0, 0, 0}, 1e-15, "P0");
    expect_vec(p->U, {2, 0, 0}, 1e-15, "U");
    expect_vec(p->V, {0, 3, 0}, 1e-15, "V");
    expect_vec(p->N, {0, 0, 1}, 1e-15, "N");
    EXPECT_DOUBLE_EQ(p->UU, 4);
    EXPECT_DOUBLE_EQ(p->VV, 9);
    EXPECT_DOUBLE_EQ(p->UV, 0);
    EXPECT_DOUBLE_EQ(p->det, -36);
    // The second request finds the same record.
    EXPECT_EQ(ks_get_srf_pro(s.get(), &err), p);
}

TEST(SurfaceRecognition, PlaneWithDegenerateFirstCornerUsesTheOpposite)
{
    // P10 = P00: U and V come from the corner P11.
    SurfacePtr s = plane(KS_PLANE, {0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 3, 0});
    ks_pro_pln p;
    ASSERT_EQ(ks_set_pro_pln(s.get(), &p), 1);
    expect_vec(p.P0, {0, 0, 0}, 1e-15, "P0");
    expect_vec(p.U, {2, 0, 0}, 1e-15, "U = P11 - P01");
    expect_vec(p.V, {2, 3, 0}, 1e-15, "V = P11 - P10");
    expect_vec(p.N, {0, 0, 1}, 1e-12, "N");
    EXPECT_DOUBLE_EQ(p.det, 4.0 * 4.0 - 4.0 * 13.0);
}

TEST(SurfaceRecognition, PlanarQuadrilateralHasNoEdgeVectors)
{
    SurfacePtr s = plane(KS_PLNQUAD, {0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 5, 0});
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_PLNQUAD);
    auto *p = static_cast<ks_pro_pln *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->prll, 0);
    expect_vec(p->U, {0, 0, 0}, 0, "U");
    expect_vec(p->V, {0, 0, 0}, 0, "V");
    EXPECT_EQ(p->UU, 0.0);
    EXPECT_EQ(p->det, 0.0);
    // P0 is the point at the parameter mid-point.
    expect_vec(p->P0, {1.5, 2.0, 0}, 1e-12, "P0");
    EXPECT_NEAR(std::fabs(p->N[2]), 1.0, 1e-12);
}

TEST(SurfaceRecognition, NonPlanarOrMistypedPatchesAreGeneral)
{
    SurfacePtr bent = plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 1e-3});
    EXPECT_EQ(ks_get_srf_type(bent.get()), 0);
    EXPECT_EQ(bent->sub, nullptr);
    // A bilinear patch stored as a cylinder is not one, every time asked.
    SurfacePtr flat = plane(KS_CYLINDER, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    EXPECT_EQ(ks_get_srf_type(flat.get()), 0);
    EXPECT_EQ(ks_get_srf_type(flat.get()), 0);
    EXPECT_EQ(flat->sub, nullptr);
    EXPECT_EQ(ks_get_srf_pro(flat.get(), nullptr), nullptr);
    // Codes without a record come back as stored.
    flat->stype = KS_SRF_RULED;
    EXPECT_EQ(ks_get_srf_type(flat.get()), KS_SRF_RULED);
    EXPECT_EQ(ks_get_srf_pro(flat.get(), nullptr), nullptr);
    EXPECT_EQ(ks_get_srf_type(nullptr), 0);
    EXPECT_EQ(ks_set_pro_pln(nullptr, nullptr), 0);
    EXPECT_EQ(ks_pro_srf(flat.get(), nullptr), 0);
}

// --------------------------------------------------------------- cylinders

TEST(SurfaceRecognition, CylinderRecord)
{
    SurfacePtr s = srftest::cylinder();
    s->stype = KS_CYLINDER;
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_CYLINDER);
    auto *p = static_cast<ks_pro_cyl *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dir, 2);
    EXPECT_EQ(p->nsp, 4);
    EXPECT_EQ(p->orient, 1);
    expect_vec(p->centre, {0, 0, 0}, 1e-12, "centre");
    expect_vec(p->centre1, {0, 0, 1}, 1e-12, "centre1");
    expect_vec(p->axis, {0, 0, 1}, 1e-12, "axis");
    EXPECT_NEAR(p->radius, 1.0, 1e-12);
    EXPECT_NEAR(p->len, 1.0, 1e-12);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p->sp[i].kind, 3) << i;
}

TEST(SurfaceRecognition, CylinderAxisAlongU)
{
    // The same cylinder with the directions exchanged: circles along v.
    const Circle c = circle(4);
    std::vector<double> pts;
    for (size_t j = 0; j < c.x.size(); ++j)
        for (int z = 0; z < 2; ++z)
            pts.insert(pts.end(), {2 * c.x[j], 2 * c.y[j], 3.0 * z, c.w[j]});
    SurfacePtr s = srftest::surface(3, 1, 2, {0, 1}, c.knots, pts, 0, 1);
    s->stype = KS_CYLINDER;
    ks_pro_cyl p;
    ASSERT_EQ(ks_set_pro_cyl(s.get(), &p), 1);
    EXPECT_EQ(p.dir, 1);
    EXPECT_NEAR(p.radius, 2.0, 1e-12);
    EXPECT_NEAR(p.len, 3.0, 1e-12);
    expect_vec(p.axis, {0, 0, 1}, 1e-12, "axis");
    // Su along z, Sv counter-clockwise: the normal points at the axis.
    EXPECT_EQ(p.orient, -1);
}

TEST(SurfaceRecognition, CylinderWithNormalsInwardAndFiveSpans)
{
    // Circle run clockwise (y negated): normals toward the axis.
    SurfacePtr in = srftest::cylinder();
    in->stype = KS_CYLINDER;
    for (auto &row : srftest::rows(in.get()))
        for (ks_snode *n : row)
            if (n->Pw)
                n->Pw[1] = -n->Pw[1];
    ks_pro_cyl p;
    ASSERT_EQ(ks_set_pro_cyl(in.get(), &p), 1);
    EXPECT_EQ(p.orient, -1);

    SurfacePtr five = revolve(KS_CYLINDER, 5, {1, 1}, {0, 1}, {1, 1}, 1, {0, 1}, false);
    EXPECT_EQ(ks_set_pro_cyl(five.get(), &p), 0);
    EXPECT_EQ(ks_get_srf_type(five.get()), 0);
    SurfacePtr three = revolve(KS_CYLINDER, 3, {1, 1}, {0, 1}, {1, 1}, 1, {0, 1}, false);
    ASSERT_EQ(ks_set_pro_cyl(three.get(), &p), 1);
    EXPECT_EQ(p.nsp, 3);
}

// ------------------------------------------------------------------- cones

TEST(SurfaceRecognition, ConeFirstRowAtTheLargerEnd)
{
    SurfacePtr s = cone(2, 1);
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_CONE);
    auto *p = static_cast<ks_pro_cne *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 2);
    EXPECT_EQ(p->nsp, 4);
    EXPECT_EQ(p->orient, 1);
    expect_vec(p->centre0, {0, 0, 1}, 1e-12, "centre0");
    expect_vec(p->centre1, {0, 0, 0}, 1e-12, "centre1");
    expect_vec(p->axis, {0, 0, -1}, 1e-12, "axis");
    EXPECT_NEAR(p->r0, 1.0, 1e-12);
    EXPECT_NEAR(p->r1, 2.0, 1e-12);
    EXPECT_NEAR(p->len, 1.0, 1e-12);
}

TEST(SurfaceRecognition, ConeSmallEndFirstAndApex)
{
    ks_pro_cne p;
    SurfacePtr s = cone(1, 2);
    ASSERT_EQ(ks_set_pro_cne(s.get(), &p), 1);
    EXPECT_EQ(p.kind, 0);
    expect_vec(p.centre0, {0, 0, 0}, 1e-12, "centre0");
    expect_vec(p.axis, {0, 0, 1}, 1e-12, "axis");

    SurfacePtr apex = cone(2, 0);
    apex->polev = 2;
    ASSERT_EQ(ks_set_pro_cne(apex.get(), &p), 1);
    EXPECT_EQ(p.r0, 0.0);
    expect_vec(p.centre0, {0, 0, 1}, 0, "apex");
    EXPECT_NEAR(p.r1, 2.0, 1e-12);

    // Equal radii: a cylinder, not a cone.
    SurfacePtr cyl = cone(1, 1);
    EXPECT_EQ(ks_set_pro_cne(cyl.get(), &p), 0);
}

// --------------------------------------------------------- spheres, tori

TEST(SurfaceRecognition, SphereRecord)
{
    SurfacePtr s = sphere();
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_SPHERE);
    auto *p = static_cast<ks_pro_sph *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 1);
    EXPECT_EQ(p->orient, 1);
    EXPECT_EQ(p->nspu, 4);
    EXPECT_EQ(p->nspv, 2);
    expect_vec(p->centre, {0, 0, 0}, 1e-12, "centre");
    expect_vec(p->axis, {0, 0, 1}, 1e-12, "axis");
    expect_vec(p->xdir, {1, 0, 0}, 1e-12, "xdir");
    EXPECT_NEAR(p->radius, 1.0, 1e-12);
    EXPECT_NEAR(p->rv, 1.0, 1e-12);
    EXPECT_NEAR(p->ru, 1.0, 1e-12);
    expect_vec(p->cu, {0, 0, -1}, 1e-12, "cu");

    // A zone between latitudes -45 and 45 degrees has no poles: the row
    // next to the first (still circular) decides the same kind.
    const double c45 = M_SQRT1_2;
    SurfacePtr zone = revolve(KS_SPHERE, 4, {c45, std::sqrt(2.0), c45}, {-c45, 0, c45},
                              {1, c45, 1}, 2, {0, 0, 1, 1}, true);
    ks_pro_sph q;
    ASSERT_EQ(ks_set_pro_sph(zone.get(), &q), 1);
    EXPECT_EQ(q.kind, 1);
    expect_vec(q.centre, {0, 0, 0}, 1e-12, "zone centre");
    EXPECT_NEAR(q.radius, 1.0, 1e-12);
    EXPECT_NEAR(q.ru, c45, 1e-12);
}

TEST(SurfaceRecognition, TorusRecord)
{
    SurfacePtr s = torus(3, 1);
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_TORUS);
    auto *p = static_cast<ks_pro_tor *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 1);
    EXPECT_EQ(p->orient, 1);
    EXPECT_EQ(p->nspu, 4);
    EXPECT_EQ(p->nspv, 4);
    expect_vec(p->centre, {0, 0, 0}, 1e-12, "centre");
    expect_vec(p->axis, {0, 0, 1}, 1e-12, "axis");
    expect_vec(p->xdir, {1, 0, 0}, 1e-12, "xdir");
    EXPECT_NEAR(p->R, 3.0, 1e-12);
    EXPECT_NEAR(p->r, 1.0, 1e-12);
    expect_vec(p->cv, {3, 0, 0}, 1e-12, "cv");
    EXPECT_NEAR(p->ru, 4.0, 1e-12);
}

// ------------------------------------------------------------- revolution

SurfacePtr revolution(int arcs = 4)
{
    // A parabolic profile: not a circle, so u is the direction around.
    return revolve(KS_SRF_REV, arcs, {1, 2, 1.5}, {0, 1, 2}, {1, 1, 1}, 2, {0, 0, 1, 1}, false);
}

TEST(SurfaceRecognition, RevolutionRecordAndItsViews)
{
    SurfacePtr s = revolution();
    ASSERT_EQ(ks_get_srf_type(s.get()), KS_SRF_REV);
    auto *p = static_cast<ks_pro_srv *>(ks_get_srf_pro(s.get(), nullptr));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 1);
    EXPECT_EQ(p->nsp, 4);
    expect_vec(p->centre, {0, 0, 0}, 1e-12, "centre");
    expect_vec(p->axis, {0, 0, 1}, 1e-12, "axis");
    expect_vec(p->xdir, {1, 0, 0}, 1e-12, "xdir");
    EXPECT_NEAR(p->radius, 1.0, 1e-12);
    // The views hold exactly the row and column node counts and point at
    // the surface's own control points.
    const auto g = srftest::rows(s.get());
    EXPECT_EQ(p->bsu.count, static_cast<int>(g[0].size()));
    EXPECT_EQ(p->bsv.count, static_cast<int>(g.size()));
    EXPECT_EQ(p->bsu.bs.node0->Pw, s->node0->Pw);
    EXPECT_EQ(p->bsv.bs.node0->next->Pw, s->node0->vnext->Pw);
    EXPECT_EQ(p->bsu.bs.m, 2);
    EXPECT_EQ(p->bsv.bs.rat, 0);
    EXPECT_EQ(p->bsu.bs.rat, 1);
    // The view's box is that of the first row's control points.
    EXPECT_NEAR(p->bsu.bs.box->min[0], -1.0, 1e-12);
    EXPECT_NEAR(p->bsu.bs.box->max[1], 1.0, 1e-12);
}

TEST(SurfaceRecognition, DeletingASurfaceReturnsTheRevolutionRecord)
{
    KsCountingMemory mem;
    {
        SurfacePtr s = revolution();
        const size_t before = mem.live();
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_SRF_REV);
        // The record, its two arrays and the list entry.
        EXPECT_EQ(mem.live(), before + 4);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(SurfaceRecognition, RefusedAllocationsLeaveNothingAttached)
{
    auto kinds = [] {
        std::vector<SurfacePtr> v;
        v.push_back(revolution());
        v.push_back(sphere());
        v.push_back(cone(2, 1));
        v.push_back(torus(3, 1));
        v.push_back(plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0}));
        return v;
    };
    for (size_t which = 0; which < kinds().size(); ++which) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            SurfacePtr s = std::move(kinds()[which]);
            ASSERT_TRUE(s);
            const size_t before = mem.live();
            const int expected = s->stype;
            mem.fail_once(k);
            const int t = ks_get_srf_type(s.get());
            if (mem.refusals() == 0) {
                EXPECT_EQ(t, expected) << which;
                break;
            }
            if (t != 0) {
                // The refusal fell in a query whose answer ("not a conic")
                // led to the same decision: the record must still be whole
                // and equal to one built with memory.
                EXPECT_EQ(t, expected) << which << " " << k;
                ks_pro_rec ref;
                ASSERT_EQ(ks_pro_srf(s.get(), &ref), 1);
                const void *got = ks_get_srf_pro(s.get(), nullptr);
                ASSERT_NE(got, nullptr);
                // Every record begins with the surface and an int code.
                struct Head {
                    ks_surface *srf;
                    int code;
                };
                EXPECT_EQ(static_cast<const Head *>(got)->code, ref.pro.pln.kind)
                    << which << " " << k;
                if (expected == KS_SRF_REV) {
                    auto *a = static_cast<const ks_pro_srv *>(got);
                    EXPECT_EQ(a->nsp, ref.pro.srv.nsp);
                    expect_vec(a->centre, {ref.pro.srv.centre[0], ref.pro.srv.centre[1],
                                           ref.pro.srv.centre[2]}, 0, "centre");
                    for (ks_row_bs *row : {&ref.pro.srv.bsu, &ref.pro.srv.bsv}) {
                        void *m = row->nodes;
                        ks_dal_mem(&m, sizeof(ks_cnode) * static_cast<size_t>(row->count));
                    }
                }
                continue;
            }
            EXPECT_EQ(s->sub, nullptr) << which << " " << k;
            EXPECT_EQ(mem.live(), before) << which << " " << k;
            // The next request, with memory, builds it.
            EXPECT_EQ(ks_get_srf_type(s.get()), expected) << which << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << which << " " << k;
        }
    }
}

TEST(SurfaceRecognition, RefusalsNeverChooseAnotherKind)
{
    // Which direction runs around the axis is decided from conic analyses
    // of rows; a refusal anywhere must end in failure, never in a record of
    // the other kind.
    struct Case {
        const char *name;
        SurfacePtr (*make)();
    } cases[] = {
        {"sphere", [] { return sphere(); }},
        {"sphere zone", [] {
             const double c45 = M_SQRT1_2;
             return revolve(KS_SPHERE, 4, {c45, std::sqrt(2.0), c45}, {-c45, 0, c45},
                            {1, c45, 1}, 2, {0, 0, 1, 1}, true);
         }},
        {"torus", [] { return torus(3, 1); }},
        {"revolution", [] { return revolution(); }},
        {"revolution with circles both ways", [] {
             SurfacePtr s = torus(3, 1);
             s->stype = KS_SRF_REV;
             return s;
         }},
    };
    // The record's kind follows the surface pointer and an int code.
    struct Head {
        ks_surface *srf;
        int kind;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int kind = 0;
        {
            SurfacePtr s = c.make();
            ks_pro_rec ref;
            ASSERT_EQ(ks_pro_srf(s.get(), &ref), 1);
            kind = ref.pro.pln.kind;
            if (ref.type == KS_SRF_REV)
                for (ks_row_bs *row : {&ref.pro.srv.bsu, &ref.pro.srv.bsv}) {
                    void *m = row->nodes;
                    ks_dal_mem(&m, sizeof(ks_cnode) * static_cast<size_t>(row->count));
                }
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            SurfacePtr s = c.make();
            ASSERT_TRUE(s);
            const int expected = s->stype;
            const size_t before = mem.live();
            mem.fail_once(k);
            const int t = ks_get_srf_type(s.get());
            const bool refused = mem.refusals() > 0;
            if (t != 0) {
                EXPECT_EQ(t, expected) << k;
                const void *got = ks_get_srf_pro(s.get(), nullptr);
                ASSERT_NE(got, nullptr) << k;
                EXPECT_EQ(static_cast<const Head *>(got)->kind, kind) << k;
            } else {
                EXPECT_TRUE(refused) << k;
                EXPECT_EQ(s->sub, nullptr) << k;
                EXPECT_EQ(mem.live(), before) << k;
            }
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (!refused)
                break;
        }
    }
}

TEST(SurfaceRecognition, CallersRecordIsNotCached)
{
    KsCountingMemory mem;
    SurfacePtr s = revolution();
    ks_pro_rec rec;
    ASSERT_EQ(ks_pro_srf(s.get(), &rec), 1);
    EXPECT_EQ(rec.type, KS_SRF_REV);
    EXPECT_EQ(s->sub, nullptr);
    EXPECT_EQ(rec.pro.srv.kind, 1);
    // The caller owns the two arrays.
    for (ks_row_bs *row : {&rec.pro.srv.bsu, &rec.pro.srv.bsv}) {
        void *m = row->nodes;
        ks_dal_mem(&m, sizeof(ks_cnode) * static_cast<size_t>(row->count));
    }
    s.reset();
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ perturbation

TEST(SurfaceRecognition, PerturbedControlPointIsNotRecognised)
{
    struct Case {
        const char *name;
        SurfacePtr s;
        int i, j;
    };
    SurfacePtr cyl = srftest::cylinder();
    cyl->stype = KS_CYLINDER;
    Case cases[] = {
        // Points under the parameter mid-point, or shaping the first circle.
        {"cylinder", std::move(cyl), 4, 0},
        {"cone", cone(2, 1), 4, 1},
        {"sphere", sphere(), 4, 2},
        {"torus", torus(3, 1), 4, 4},
        {"plane", plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0}), 1, 1},
    };
    for (Case &c : cases) {
        const int code = c.s->stype;
        ASSERT_EQ(ks_get_srf_type(c.s.get()), code) << c.name;
        if (code == KS_PLANE) {
            // Lift a corner out of the plane.
            srftest::control_point(c.s.get(), c.i, c.j)[2] += 1e-4;
        } else {
            nudge(c.s.get(), c.i, c.j, 1e-4);
        }
        // An edit in place would drop the records; these edits bypass the
        // kernel, so ask through a fresh setter instead of the cache.
        ks_pro_rec rec;
        const int r = ks_pro_srf(c.s.get(), &rec);
        EXPECT_EQ(r, 0) << c.name;
    }
}

// ---------------------------------------------------------- edits in place

TEST(SurfaceRecognition, EditsInPlaceDropTheRecords)
{
    // Knot insertion into the profile of a revolution surface.
    {
        SurfacePtr s = revolution();
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_SRF_REV);
        const int rows_before = static_cast<int>(srftest::rows(s.get()).size());
        ASSERT_GT(ks_srf_add_knv(0.5, 1, s.get(), 1e-9), 0);
        EXPECT_EQ(ks_sub_str_get(&s->sub, KS_SUB_PRO_REVOLUTION), nullptr);
        auto *p = static_cast<ks_pro_srv *>(ks_get_srf_pro(s.get(), nullptr));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->bsv.count, rows_before + 1);
        EXPECT_EQ(p->bsv.count, static_cast<int>(srftest::rows(s.get()).size()));
    }
    // Knot insertion without box upkeep drops them too.
    {
        SurfacePtr s = revolution(3);
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_SRF_REV);
        EXPECT_EQ(static_cast<ks_pro_srv *>(ks_get_srf_pro(s.get(), nullptr))->nsp, 3);
        ASSERT_GT(ks_srf_add_uknot(0.1, 1, s.get(), 1e-9), 0);
        auto *p = static_cast<ks_pro_srv *>(ks_get_srf_pro(s.get(), nullptr));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->nsp, 4);
        EXPECT_EQ(p->bsu.count, static_cast<int>(srftest::rows(s.get())[0].size()));
        // One more split makes five arcs: no longer recognised.
        ASSERT_GT(ks_srf_add_uknot(0.9, 1, s.get(), 1e-9), 0);
        EXPECT_EQ(ks_get_srf_type(s.get()), 0);
    }
    // Cutting out a sub-surface: the cylinder's record describes the part.
    {
        SurfacePtr s = srftest::cylinder();
        s->stype = KS_CYLINDER;
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_CYLINDER);
        const double uv0[2] = {0, 0}, uv1[2] = {1, 0.5};
        ks_srf_sub_trim(uv0, uv1, s.get());
        auto *p = static_cast<ks_pro_cyl *>(ks_get_srf_pro(s.get(), nullptr));
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->len, 0.5, 1e-12);
    }
    // Changing the point storage.
    {
        SurfacePtr s = sphere();
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_SPHERE);
        ks_srf_to_hom(s.get());
        EXPECT_EQ(s->sub, nullptr);
        // Weighted coordinates are read as such.
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_SPHERE);
        auto *p = static_cast<ks_pro_sph *>(ks_get_srf_pro(s.get(), nullptr));
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->radius, 1.0, 1e-12);
        ks_srf_to_real(s.get());
        EXPECT_EQ(s->sub, nullptr);
    }
}

} // namespace
