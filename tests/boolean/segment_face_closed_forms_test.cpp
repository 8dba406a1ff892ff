// Points against closed shells through the closed-form roads of a segment
// against a face on a plane, a cylinder, a sphere or a polynomial B-spline
// surface, held against the general trimming-edge/face intersection: the
// same answers (inside,
// outside, on, undecided, and the parity of crossings) on dense point sets
// near faces, edges and vertices, and for single segments the same
// crossings where a closed form answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "core/tolerance.h"
#include "curve/conics/lines_circles.h"
#include "bulged_cube.h"
#include "host_solids.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "topology/classification/cylinder_segment_crossings.h"
#include "topology/classification/planar_segment_crossing.h"
#include "topology/classification/polynomial_segment_crossings.h"
#include "topology/classification/shell_containment_internal.h"
#include "topology/classification/sphere_segment_crossings.h"
#include "topology/crossings/edge_face_crossings.h"
#include "topology/crossings/face_edge_records.h"
#include "topology/crossings/point_face_classification.h"
#include "surface/control_net/surface_copy.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr double kTol = 1e-6;

// Restores the road that was in force when it goes out of scope.
struct GeneralRoad {
    explicit GeneralRoad(bool on) : was(ks::general_crossings_only(on)) {}
    ~GeneralRoad() { ks::general_crossings_only(was); }
    bool was;
};

struct Owned {
    ks_shell *s = nullptr;
    Owned() = default;
    explicit Owned(ks_shell *sh) : s(sh) {}
    Owned(Owned &&o) noexcept : s(o.s) { o.s = nullptr; }
    Owned &operator=(Owned &&o) noexcept
    {
        std::swap(s, o.s);
        return *this;
    }
    ~Owned()
    {
        ks_ob *o = s;
        if (o)
            ks_delete(&o);
    }
};

const double kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A 3 x 3 x 1 block with four round holes (radius 0.3) cut one difference
// at a time: its top and bottom are single planar patches with four holes.
ks_shell *drilled_block()
{
    const double H[12] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0};
    ks_shell *block = kss_box(H);
    for (int i = 0; i < 4 && block; ++i) {
        const double C[12] = {1, 0, 0, 1.0 + i % 2, 0, 1, 0, 1.0 + i / 2, 0, 0, 1, -0.5};
        ks_shell *hole = kss_cyl(0.3, 2.0, C);
        int err = 0;
        ks_shell *r = ks_sh_diff(block, hole, kTol, &err);
        ks_ob *b = block, *h = hole;
        ks_delete(&b);
        ks_delete(&h);
        block = r;
    }
    return block;
}

template <typename F> void each_face(ks_shell *s, F visit)
{
    ks_face *f = s->face0;
    long n = 0;
    do {
        visit(f);
        f = f->next;
    } while (f && f != s->face0 && ++n < 100000);
}

template <typename F> void each_edge(ks_face *f, F visit)
{
    ks_boundary *b = f->ob;
    while (b) {
        ks_tedge *te = b->te0;
        while (te) {
            visit(te);
            te = te->next == b->te0 ? nullptr : te->next;
        }
        b = b->next == f->ob ? nullptr : b->next;
    }
}

// Points that try the margins of both roads: a grid over the shell's box,
// points on each face (inside and outside its trimming) and off it along
// the normal by fractions and multiples of the tolerance, and points on
// and beside every edge and vertex.
std::vector<std::vector<double>> probe_points(ks_shell *s, int n)
{
    std::vector<std::vector<double>> pts;
    const ks_mmbox *b = ks_box(s);
    const double lo[3] = {b->min[0], b->min[1], b->min[2]}, hi[3] = {b->max[0], b->max[1], b->max[2]};
    for (int i = 0; i < n + 1; ++i)
        for (int j = 0; j < n + 1; ++j)
            for (int k = 0; k < n + 1; ++k) {
                const double f[3] = {(i + 0.37) / n - 0.1, (j + 0.21) / n - 0.1, (k + 0.43) / n - 0.1};
                pts.push_back({lo[0] + f[0] * (hi[0] - lo[0]), lo[1] + f[1] * (hi[1] - lo[1]),
                               lo[2] + f[2] * (hi[2] - lo[2])});
            }
    // Within the tolerance, beyond it, at and beyond the closed form's
    // margin (a thousand tolerances), and well off.
    const double offsets[] = {0.0, 0.5 * kTol, -kTol, 3 * kTol, 1e-3, -1e-3, 2.5e-3, -2.5e-3, 0.05, -0.05};
    each_face(s, [&](ks_face *f) {
        double dom[4];
        if (!f->srf || ks_domain(f->srf, dom) != 0)
            return;
        for (int i = 0; i < n - 1; ++i)
            for (int j = 0; j < n - 1; ++j) {
                const double u = dom[0] + (i + 0.3) / (n - 1) * (dom[2] - dom[0]);
                const double v = dom[1] + (j + 0.6) / (n - 1) * (dom[3] - dom[1]);
                double S[3], N[3];
                if (ks_eval2_0normal(u, v, f->srf, 1, S, N) < 0)
                    continue;
                for (double o : offsets)
                    pts.push_back({S[0] + o * N[0], S[1] + o * N[1], S[2] + o * N[2]});
            }
        each_edge(f, [&](ks_tedge *te) {
            ks_curve *c = ks_edge_of_te(te);
            double r[2];
            if (!c || ks_dom_def_crv(c, r) != 0)
                return;
            for (int k = 0; k < n - 2; ++k) {
                double C[3];
                if (ks_eval1_0(r[0] + (k + 0.1) / (n - 2.5) * (r[1] - r[0]), c, C) < 0)
                    continue;
                const double dirs[][3] = {{0, 0, 0}, {1, 1, 1}, {-1, 0.5, 0.2}, {0.3, -1, -0.7}};
                for (const auto &d : dirs)
                    for (double o : {kTol * 0.4, kTol * 2.0, 2e-3}) {
                        pts.push_back({C[0] + o * d[0], C[1] + o * d[1], C[2] + o * d[2]});
                        if (d[0] == 0 && d[1] == 0 && d[2] == 0)
                            break;
                    }
            }
        });
    });
    return pts;
}

struct Solid {
    std::string name;
    std::function<ks_shell *()> make;
    int density; // probe points per direction
};

std::vector<Solid> solids()
{
    static const double Z[36] = {0.6, 0.7, 0.8, 0.75, 0.7, 0.65, 0.7, 0.9, 1.0, 0.95, 0.8, 0.7,
                                 0.65, 0.85, 1.1, 1.0, 0.9, 0.7, 0.7, 0.8, 0.95, 0.9, 0.85, 0.75,
                                 0.6, 0.7, 0.8, 0.8, 0.75, 0.7, 0.6, 0.65, 0.7, 0.7, 0.65, 0.6};
    return {
        {"unit box", [] { return kss_box(kIdentity); }, 5},
        {"turned, stretched box",
         [] {
             const double c = std::cos(0.7), s = std::sin(0.7);
             const double H[12] = {2 * c, -s, 0.1, 0.3, 2 * s, c, 0, -0.2, 0, 0.2, 0.5, 0.1};
             return kss_box(H);
         },
         4},
        {"drilled block", [] { return drilled_block(); }, 4},
        {"cylinder", [] { return kss_cyl(0.5, 1.5, kIdentity); }, 4},
        {"sphere", [] {
             double C[3] = {0.1, 0.2, 0.3};
             int err = 0;
             return ks_sh_sph_wop(C, 0.8, 1e-6, &err);
         },
         3},
        {"two-face sphere", [] {
             const double C[3] = {-0.2, 0.1, 0.4};
             return kss_sphere(C, 0.7);
         },
         3},
        {"union of two spheres", [] {
             double C1[3] = {0, 0, 0}, C2[3] = {0.9, 0.3, 0.2};
             int err = 0;
             ks_shell *a = ks_sh_sph_wop(C1, 1.0, 1e-6, &err), *b = ks_sh_sph_wop(C2, 0.8, 1e-6, &err);
             ks_shell *u = a && b ? ks_sh_union(a, b, kTol, &err) : nullptr;
             ks_ob *oa = a, *ob = b;
             ks_delete(&oa);
             ks_delete(&ob);
             return u;
         },
         3},
        {"torus", [] { return kss_torus(1.0, 0.3, kIdentity); }, 3},
        {"free-form bump", [] { return kss_bump(1.2, 0.9, Z, kIdentity); }, 3},
    };
}

const char *name_of(ks::PointSide s)
{
    switch (s) {
    case ks::PointSide::outside:
        return "outside";
    case ks::PointSide::inside:
        return "inside";
    case ks::PointSide::on:
        return "on";
    case ks::PointSide::undecided:
        return "undecided";
    default:
        return "no memory";
    }
}

// Every probe point classified (and its parity counted towards three far
// points) by both roads: the answers must agree, point by point.
void expect_same_answers(ks_shell *s, int density, const std::string &what, int *decided)
{
    const ks_mmbox *b = ks_box(s);
    const double far[3][3] = {{b->max[0] + 1.3, b->max[1] + 2.1, b->max[2] + 0.7},
                              {b->min[0] - 0.9, b->max[1] + 0.4, b->min[2] - 1.7},
                              {b->min[0] - 0.3, b->min[1] - 1.1, b->max[2] + 2.9}};
    int mismatches = 0;
    for (const auto &P : probe_points(s, density)) {
        for (double on : {KS_tol_dist, 1e-4}) {
            ks::PointSide fast, general;
            {
                GeneralRoad road(false);
                fast = ks::classify_point(P.data(), s, kTol, on);
            }
            {
                GeneralRoad road(true);
                general = ks::classify_point(P.data(), s, kTol, on);
            }
            if (fast == ks::PointSide::inside || fast == ks::PointSide::outside)
                ++*decided;
            if (fast != general && ++mismatches <= 10)
                ADD_FAILURE() << what << " on_dist " << on << " at " << P[0] << " " << P[1] << " " << P[2]
                              << ": " << name_of(fast) << " by the closed form, " << name_of(general)
                              << " by the general road";
        }
        for (const auto &E : far) {
            ks::PointSide fast, general;
            {
                GeneralRoad road(false);
                fast = ks::side_by_parity(P.data(), s, E, KS_tol_dist);
            }
            {
                GeneralRoad road(true);
                general = ks::side_by_parity(P.data(), s, E, KS_tol_dist);
            }
            if (fast != general && ++mismatches <= 10)
                ADD_FAILURE() << what << " parity towards " << E[0] << " " << E[1] << " " << E[2] << " from "
                              << P[0] << " " << P[1] << " " << P[2] << ": " << name_of(fast) << " / "
                              << name_of(general);
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

TEST(PlanarSegmentCrossing, ClassificationSameAsGeneralRoad)
{
    for (const Solid &sd : solids()) {
        // As built, and prepared with every normal turned in.
        for (int prepared = 0; prepared < 2; ++prepared) {
            for (int flipped = prepared; flipped == prepared; ++flipped) {
                Owned s(sd.make());
                ASSERT_NE(s.s, nullptr) << sd.name;
                if (prepared) {
                    ASSERT_EQ(kss_prepare(s.s), 0) << sd.name;
                }
                if (s.s->outer == 0)
                    ks_sh_set_outer(s.s);
                if (flipped) {
                    // Every normal in, the outer flag saying so.
                    each_face(s.s, [](ks_face *f) { f->flipnorm = 1 - f->flipnorm; });
                    s.s->outer = -s.s->outer;
                }
                const std::string what = sd.name + (prepared ? ", prepared" : "") + (flipped ? ", flipped" : "");
                int decided = 0;
                expect_same_answers(s.s, sd.density, what, &decided);
                EXPECT_GT(decided, 50) << what;
            }
        }
    }
}

// A loose trimming edge holding the segment A -> B, as the classification
// casts it.
ks_tedge *segment(const double *A, const double *B)
{
    return ks::segment_edge(A, B);
}

// The face of the shell whose surface has the normal nearest to N at the
// centre of its domain among those whose surfaces are planar patches
// passing through the point on.
ks_face *planar_face_at(ks_shell *s, const double on[3], const double N[3])
{
    ks_face *found = nullptr;
    each_face(s, [&](ks_face *f) {
        if (found || !f->srf || f->srf->mu != 1 || f->srf->mv != 1)
            return;
        double dom[4], S[3], M[3];
        if (ks_domain(f->srf, dom) != 0 ||
            ks_eval2_0normal(0.5 * (dom[0] + dom[2]), 0.5 * (dom[1] + dom[3]), f->srf, 1, S, M) < 0)
            return;
        const double sg = f->flipnorm ? -1.0 : 1.0;
        const double d = (on[0] - S[0]) * M[0] + (on[1] - S[1]) * M[1] + (on[2] - S[2]) * M[2];
        if (std::fabs(d) < 1e-9 && sg * (M[0] * N[0] + M[1] * N[1] + M[2] * N[2]) > 0.99)
            found = f;
    });
    return found;
}

struct SegmentCase {
    const char *what;
    double A[3], B[3];
    int expect; // 0 none, 1 one crossing, -1 left to the general road
};

// Segments against the top of the unit box (z = 1, outward normal +z) and
// of the drilled block (holes of radius 0.3 round (1, 1), (2, 1), (1, 2),
// (2, 2)): where the closed form answers, the general intersection finds
// the same crossing (within the tolerance, with the same side) or none.
TEST(PlanarSegmentCrossing, CrossingsSameAsGeneralRoad)
{
    const double e = kTol;
    const SegmentCase box_cases[] = {
        {"down through the middle", {0.4, 0.5, 1.5}, {0.45, 0.55, 0.5}, 1},
        {"up through the middle", {0.45, 0.55, 0.5}, {0.4, 0.5, 1.5}, 1},
        {"slanted through", {0.1, 0.2, 1.3}, {0.8, 0.7, 0.6}, 1},
        {"ending on the face", {0.3, 0.3, 1.7}, {0.5, 0.5, 1.0}, 1},
        {"ending on it from below", {0.3, 0.3, 0.2}, {0.6, 0.5, 1.0}, 1},
        {"starting on the face", {0.5, 0.5, 1.0}, {0.3, 0.3, 1.7}, -1},
        {"starting a tolerance above", {0.5, 0.5, 1.0 + e}, {0.3, 0.3, 0.2}, -1},
        {"ending a tolerance above", {0.5, 0.5, 1.5}, {0.5, 0.5, 1.0 + e}, -1},
        {"ending a tolerance below", {0.5, 0.5, 1.5}, {0.5, 0.5, 1.0 - e}, -1},
        {"ending well above", {0.5, 0.5, 1.5}, {0.5, 0.5, 1.1}, 0},
        {"along the plane", {0.2, 0.2, 1.0}, {0.8, 0.7, 1.0}, -1},
        {"a tolerance above the plane", {0.2, 0.2, 1.0 + e}, {0.8, 0.7, 1.0 + e}, -1},
        {"near an edge", {0.999, 0.5, 1.5}, {0.9995, 0.5, 0.5}, -1},
        {"beside an edge", {1.0 + 0.5 * e, 0.5, 1.5}, {1.0 + 0.5 * e, 0.5, 0.5}, -1},
        {"through a vertex", {0.5, 0.5, 1.5}, {1.5, 1.5, 0.5}, -1},
        {"outside the face", {1.5, 0.5, 1.5}, {1.6, 0.6, 0.5}, 0},
        {"well off the edge", {0.97, 0.5, 1.5}, {0.97, 0.5, 0.5}, 1},
        {"grazing at a low angle", {0.1, 0.5, 1.001}, {0.9, 0.5, 0.999}, -1},
    };
    const SegmentCase block_cases[] = {
        {"through the material", {0.5, 0.5, 1.5}, {0.5, 0.5, 0.5}, 1},
        {"through a hole", {1.0, 1.0, 1.5}, {1.05, 1.0, 0.5}, 0},
        {"within the rim's box, in the material", {1.28, 1.28, 1.5}, {1.28, 1.28, 0.5}, 1},
        {"outside the patch", {3.5, 1.0, 1.5}, {3.6, 1.0, 0.5}, 0},
        {"near a hole's rim", {1.3, 1.0, 1.5}, {1.3, 1.0, 0.5}, -1},
        {"clear of a hole's rim", {1.5, 1.5, 1.5}, {1.5, 1.5, 0.5}, 1},
        {"ending on the material", {0.5, 2.5, 1.9}, {1.5, 1.5, 1.0}, 1},
        {"ending in a hole", {0.5, 2.5, 1.9}, {2.0, 2.1, 1.0}, 0},
        {"across the holes at a slant", {0.2, 0.2, 1.8}, {2.8, 2.7, 0.3}, 1},
    };
    Owned box(kss_box(kIdentity)), block(drilled_block());
    ASSERT_NE(box.s, nullptr);
    ASSERT_NE(block.s, nullptr);
    const double up[3] = {0, 0, 1};
    const double on_box[3] = {0.5, 0.5, 1.0}, on_block[3] = {0.5, 0.5, 1.0};
    ks_face *top = planar_face_at(box.s, on_box, up);
    ks_face *block_top = planar_face_at(block.s, on_block, up);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(block_top, nullptr);
    int answered = 0;
    auto run = [&](ks_face *f, const SegmentCase &c) {
        double X[3] = {0, 0, 0};
        int side = 0;
        bool at_end = false;
        const ks::ClosedForm got = ks::planar_segment_crossing(c.A, c.B, f, kTol, X, &side, &at_end);
        const int code = got == ks::ClosedForm::none ? 0 : got == ks::ClosedForm::found ? 1 : -1;
        EXPECT_EQ(code, c.expect) << c.what;
        ks_tedge *te = segment(c.A, c.B);
        ASSERT_NE(te, nullptr) << c.what;
        ks_tefxdp *ring = nullptr;
        int status = 0, err = 0;
        ks_x_te_face_eps(te, f, kTol, &ring, &status, &err);
        EXPECT_EQ(err, 0) << c.what;
        if (got == ks::ClosedForm::none) {
            ++answered;
            EXPECT_EQ(ring, nullptr) << c.what;
        } else if (got == ks::ClosedForm::found) {
            ++answered;
            ASSERT_NE(ring, nullptr) << c.what;
            EXPECT_EQ(ring->next, ring) << c.what << ": one crossing";
            const double dx = ring->P[0] - X[0], dy = ring->P[1] - X[1], dz = ring->P[2] - X[2];
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), kTol) << c.what;
            ASSERT_NE(ring->tefxd, nullptr) << c.what;
            const int in = ring->tefxd->side_in;
            EXPECT_TRUE((side > 0 && (in == 1 || in == 2)) || (side < 0 && (in == -1 || in == -2)))
                << c.what << ": side " << side << " against " << in;
            EXPECT_EQ(ring->tefxd->bte, nullptr) << c.what;
            const int out = ring->tefxd->side_out;
            if (at_end)
                EXPECT_EQ(out, 0) << c.what;
            else
                EXPECT_TRUE(out == -side || out == -2 * side) << c.what << ": out " << out;
            // The side is the one the segment starts on: +1 above the top.
            EXPECT_EQ(side, c.A[2] > 1.0 ? 1 : -1) << c.what;
        }
        ks_db_tefxdpl(&ring);
        ks_db_te(&te);
    };
    for (const SegmentCase &c : box_cases)
        run(top, c);
    for (const SegmentCase &c : block_cases)
        run(block_top, c);
    EXPECT_GT(answered, 10);
}

// Segments against the lateral face of the cylinder of radius 0.5 round
// the z axis, 0 <= z <= 1 (normal outward): where the closed form answers,
// the general intersection finds the same crossings (within the tolerance,
// in the same order, with the same sides) or none.
TEST(CylinderSegmentCrossings, CrossingsSameAsGeneralRoad)
{
    struct Case {
        const char *what;
        double A[3], B[3];
        int expect; // crossings, or -1 left to the general road
    };
    const double e = kTol;
    const Case cases[] = {
        {"across through the axis", {-1.0, 0.1, 0.5}, {1.0, -0.05, 0.6}, 2},
        {"from inside out", {0.1, 0.0, 0.3}, {1.0, 0.3, 0.4}, 1},
        {"from outside in", {0.2, 1.0, 0.7}, {0.05, 0.1, 0.6}, 1},
        {"ending on the surface from outside", {1.0, 1.0, 0.2}, {0.5 * std::sqrt(0.5), 0.5 * std::sqrt(0.5), 0.4}, 1},
        {"ending on the surface from inside", {0.1, -0.1, 0.5}, {0.0, -0.5, 0.55}, 1},
        {"ending on the far side", {0.0, 0.9, 0.5}, {0.0, -0.5, 0.5}, 2},
        {"well outside", {1.0, -1.0, 0.2}, {1.0, 1.0, 0.8}, 0},
        {"well inside", {0.1, 0.1, 0.1}, {-0.2, 0.1, 0.9}, 0},
        {"above the rim", {-1.0, 0.0, 1.2}, {1.0, 0.0, 1.3}, 0},
        {"across the seam", {1.0, 0.0, 0.5}, {0.0, 0.0, 0.5}, -1},
        {"near the rim", {-1.0, 0.1, 0.9995}, {1.0, 0.1, 0.9995}, -1},
        {"touching", {0.5, -1.0, 0.5}, {0.5, 1.0, 0.5}, -1},
        {"starting a tolerance off", {0.0, 0.5 + e, 0.5}, {0.0, 1.0, 0.5}, -1},
        {"ending a tolerance off", {0.0, 1.0, 0.5}, {0.0, 0.5 + e, 0.5}, -1},
        {"along the axis", {0.0, 0.0, -0.5}, {0.0, 0.0, 1.5}, 0},
        {"along the wall just inside", {0.4999, 0.0, -0.5}, {0.4999, 0.0, 1.5}, -1},
        {"across the seam at a slant", {0.45, 0.0, 0.2}, {0.55, 0.0, 0.8}, -1},
        {"steeply across, off the seam", {0.0, 0.49, -0.4}, {0.0, 0.51, 1.4}, 1},
    };
    Owned cyl(kss_cyl(0.5, 1.0, kIdentity));
    ASSERT_NE(cyl.s, nullptr);
    ks_face *side = nullptr;
    each_face(cyl.s, [&](ks_face *f) {
        if (f->srf->mu == 2)
            side = f;
    });
    ASSERT_NE(side, nullptr);
    int answered = 0;
    for (const Case &c : cases) {
        ks::SegmentCrossing found[2];
        int n = 0;
        const ks::ClosedForm got = ks::cylinder_segment_crossings(c.A, c.B, side, kTol, found, &n);
        EXPECT_EQ(got == ks::ClosedForm::unsure ? -1 : n, c.expect) << c.what;
        ks_tedge *te = segment(c.A, c.B);
        ASSERT_NE(te, nullptr) << c.what;
        ks_tefxdp *ring = nullptr;
        int status = 0, err = 0;
        ks_x_te_face_eps(te, side, kTol, &ring, &status, &err);
        EXPECT_EQ(err, 0) << c.what;
        if (got != ks::ClosedForm::unsure) {
            ++answered;
            int k = 0;
            for (ks_tefxdp *p = ring; p; p = p->next == ring ? nullptr : p->next, ++k) {
                ASSERT_LT(k, n) << c.what << ": more crossings by the general road";
                const double dx = p->P[0] - found[k].X[0], dy = p->P[1] - found[k].X[1], dz = p->P[2] - found[k].X[2];
                EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), kTol) << c.what << " crossing " << k;
                ASSERT_NE(p->tefxd, nullptr);
                const int in = p->tefxd->side_in, out = p->tefxd->side_out, sd = found[k].side_in;
                EXPECT_TRUE((sd > 0 && (in == 1 || in == 2)) || (sd < 0 && (in == -1 || in == -2)))
                    << c.what << " crossing " << k << ": side " << sd << " against " << in;
                if (found[k].at_end)
                    EXPECT_EQ(out, 0) << c.what;
                else
                    EXPECT_TRUE(out == -sd || out == -2 * sd) << c.what << ": out " << out;
                EXPECT_EQ(p->tefxd->bte, nullptr) << c.what;
            }
            EXPECT_EQ(k, n) << c.what << ": fewer crossings by the general road";
        }
        ks_db_tefxdpl(&ring);
        ks_db_te(&te);
    }
    EXPECT_GT(answered, 6);
}

// The plane and cylinder forms leave the faces of a sphere and a torus to
// the other roads.
TEST(PlanarSegmentCrossing, OtherFacesLeftToGeneralRoad)
{
    double C[3] = {0, 0, 0};
    int err = 0;
    Owned sph(ks_sh_sph_wop(C, 0.5, 1e-6, &err)), tor(kss_torus(1.0, 0.3, kIdentity));
    ASSERT_NE(sph.s, nullptr);
    ASSERT_NE(tor.s, nullptr);
    int faces = 0;
    for (ks_shell *s : {sph.s, tor.s})
        each_face(s, [&](ks_face *f) {
            ++faces;
            const double A[3] = {0.01, 0.02, 0.03}, B[3] = {2.0, 0.1, 0.5};
            double X[3];
            int side = 0, n = 0;
            bool at_end = false;
            ks::SegmentCrossing found[2];
            EXPECT_EQ(ks::planar_segment_crossing(A, B, f, kTol, X, &side, &at_end), ks::ClosedForm::unsure);
            EXPECT_EQ(ks::cylinder_segment_crossings(A, B, f, kTol, found, &n), ks::ClosedForm::unsure);
        });
    EXPECT_GT(faces, 1);
}

// ------------------------------------------------------ polynomial free-form

using host::bulged_cube;

// Turned about (1, 2, 2) / 3 by 0.8, scaled by 2.5 and moved far from the
// origin.
const double *turned_scaled()
{
    static double H[12];
    const double a[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, c = std::cos(0.8), s = std::sin(0.8), T[3] = {40, -25, 7.5};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double cross = i == j ? 0.0 : (((j - i + 3) % 3 == 1) ? -1.0 : 1.0) * a[3 - i - j];
            H[4 * i + j] = 2.5 * ((i == j ? c : 0.0) + (1.0 - c) * a[i] * a[j] + s * cross);
        }
        H[4 * i + 3] = T[i];
    }
    return H;
}

// The union of two bulged cubes, the second moved by (0.5, 0.5, 0.5): faces
// of a boolean result on bicubics, cut by their crossing curves.
ks_shell *bulged_union()
{
    const double H2[12] = {1, 0, 0, 0.5, 0, 1, 0, 0.5, 0, 0, 1, 0.5};
    Owned a(bulged_cube(kIdentity, 0.05)), b(bulged_cube(H2, 0.05));
    if (!a.s || !b.s)
        return nullptr;
    int err = 0;
    return ks_sh_union(a.s, b.s, kTol, &err);
}

// The segment A -> B against face f by the polynomial closed form, held
// against the general intersection: where the closed form answers, the
// same crossings in the same order within the tolerance, with the same
// sides, none on a boundary edge.  Answers -1 when the closed form was
// unsure, else the number of crossings it found.
int polynomial_against_general(ks_face *f, const double A[3], const double B[3], const std::string &what)
{
    ks::SegmentCrossing found[ks::kPolynomialCrossingsMax];
    int n = 0;
    const ks::ClosedForm got = ks::polynomial_segment_crossings(A, B, f, kTol, found, &n);
    if (got == ks::ClosedForm::unsure)
        return -1;
    EXPECT_EQ(got == ks::ClosedForm::found, n > 0) << what;
    ks_tedge *te = segment(A, B);
    EXPECT_NE(te, nullptr) << what;
    if (!te)
        return n;
    ks_tefxdp *ring = nullptr;
    int status = 0, err = 0;
    ks_x_te_face_eps(te, f, kTol, &ring, &status, &err);
    EXPECT_EQ(err, 0) << what;
    int k = 0;
    for (ks_tefxdp *p = ring; p; p = p->next == ring ? nullptr : p->next, ++k) {
        if (k >= n) {
            ADD_FAILURE() << what << ": more crossings by the general road (" << n << " by the closed form) at "
                          << p->P[0] << " " << p->P[1] << " " << p->P[2];
            break;
        }
        const double dx = p->P[0] - found[k].X[0], dy = p->P[1] - found[k].X[1], dz = p->P[2] - found[k].X[2];
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), kTol) << what << " crossing " << k;
        if (!p->tefxd) {
            ADD_FAILURE() << what << ": a crossing without face hit";
            continue;
        }
        const int in = p->tefxd->side_in, out = p->tefxd->side_out, sd = found[k].side_in;
        EXPECT_TRUE((sd > 0 && (in == 1 || in == 2)) || (sd < 0 && (in == -1 || in == -2)))
            << what << " crossing " << k << ": side " << sd << " against " << in;
        if (found[k].at_end)
            EXPECT_EQ(out, 0) << what;
        else
            EXPECT_TRUE(out == -sd || out == -2 * sd) << what << ": out " << out;
        EXPECT_EQ(p->tefxd->bte, nullptr) << what;
    }
    EXPECT_EQ(k, n) << what << ": fewer crossings by the general road";
    ks_db_tefxdpl(&ring);
    ks_db_te(&te);
    return n;
}

ks_face *face_with_normal(ks_shell *s, const double N[3])
{
    ks_face *found = nullptr;
    each_face(s, [&](ks_face *f) {
        double S[3], M[3];
        if (!found && ks_eval2_0normal(0.5, 0.5, f->srf, 1, S, M) >= 0 &&
            (f->flipnorm ? -1 : 1) * (M[0] * N[0] + M[1] * N[1] + M[2] * N[2]) > 0.99)
            found = f;
    });
    return found;
}

// Segments against the top of the bulged unit cube (z = 1 + 0.05 sin(pi x)
// sin(pi y), a dome of 8 x 8 bicubic spans, outward normal up): the
// documented answers, each held against the general road.
TEST(PolynomialSegmentCrossings, CrossingsSameAsGeneralRoad)
{
    Owned cube(bulged_cube(kIdentity, 0.05));
    ASSERT_NE(cube.s, nullptr);
    const double up[3] = {0, 0, 1};
    ks_face *top = face_with_normal(cube.s, up);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->srf->mu, 3);
    auto on_top = [&](double x, double y, double *P) { ASSERT_GE(ks_eval2_0(x, y, top->srf, P), 0); };
    double E[3], K[3], top_z[3];
    on_top(0.3, 0.6, E);
    on_top(0.5, 0.5, top_z); // the crest, its tangent plane level
    const double crest = top_z[2];
    on_top(0.25, 0.375, K); // on two knot lines
    const double e = kTol;
    struct Case {
        const char *what;
        double A[3], B[3];
        int expect; // crossings, or -1 left to the general road
        int side;   // of the first crossing
    };
    const Case cases[] = {
        {"down through the middle", {0.4, 0.5, 1.5}, {0.45, 0.55, 0.5}, 1, 1},
        {"up through from inside", {0.4, 0.4, 0.5}, {0.45, 0.5, 1.5}, 1, -1},
        {"slanted through", {0.1, 0.2, 1.6}, {0.8, 0.7, 0.6}, 1, 1},
        {"next to a crossing of knot lines", {K[0] + 0.01, K[1] + 0.02, 1.5}, {K[0] + 0.01, K[1] + 0.02, 0.5}, 1, 1},
        {"ending on the face", {0.1, 0.9, 1.7}, {E[0], E[1], E[2]}, 1, 1},
        {"ending on it from inside", {0.5, 0.5, 0.3}, {E[0], E[1], E[2]}, 1, -1},
        {"in and out of the dome", {-0.5, 0.45, 1.0}, {1.5, 0.45, 1.02}, 2, 1},
        {"well above the crest", {0.2, 0.5, crest + 0.01}, {0.8, 0.5, crest + 0.01}, 0, 0},
        {"beside the face", {1.3, 0.5, 1.5}, {1.35, 0.55, 0.5}, 0, 0},
        {"inside the cube", {0.2, 0.3, 0.4}, {0.8, 0.7, 0.6}, 0, 0},
        {"touching the crest", {0.2, 0.5, crest}, {0.8, 0.5, crest}, -1, 0},
        {"a tolerance above the crest", {0.2, 0.5, crest + e}, {0.8, 0.5, crest + e}, -1, 0},
        {"a tenth of the margin above the crest", {0.2, 0.5, crest + 1e-4}, {0.8, 0.5, crest + 1e-4}, -1, 0},
        {"starting on the face", {E[0], E[1], E[2]}, {0.1, 0.9, 1.7}, -1, 0},
        {"ending a tolerance above", {0.1, 0.9, 1.7}, {E[0], E[1], E[2] + e}, -1, 0},
        {"ending a tolerance below", {0.1, 0.9, 1.7}, {E[0], E[1], E[2] - e}, -1, 0},
        {"near the rim", {1.0 - 1e-5, 0.5, 1.5}, {1.0 - 1e-5, 0.5, 0.5}, -1, 0},
        {"through a corner", {0.5, 0.5, 1.5}, {1.5, 1.5, 0.5}, -1, 0},
        {"along the rim", {-0.5, 0.0, 1.0}, {1.5, 0.0, 1.0}, -1, 0},
        {"through a crossing of knot lines", {K[0], K[1], 1.5}, {K[0], K[1], 0.5}, -1, 0},
        {"through a knot line", {K[0] + 0.01, K[1], 1.5}, {K[0] + 0.01, K[1], 0.5}, -1, 0},
    };
    for (int flipped = 0; flipped < 2; ++flipped) {
        top->flipnorm = flipped;
        for (const Case &c : cases) {
            const std::string what = std::string(c.what) + (flipped ? ", flipped" : "");
            ks::SegmentCrossing found[ks::kPolynomialCrossingsMax];
            int n = 0;
            const ks::ClosedForm got = ks::polynomial_segment_crossings(c.A, c.B, top, kTol, found, &n);
            EXPECT_EQ(got == ks::ClosedForm::unsure ? -1 : n, c.expect) << what;
            if (got == ks::ClosedForm::found) {
                EXPECT_EQ(found[0].side_in, flipped ? -c.side : c.side) << what;
            }
            polynomial_against_general(top, c.A, c.B, what);
        }
    }
    top->flipnorm = 0;
}

// Random segments (fixed seeds) against free-form faces: the bulged cube as
// it is, turned, scaled and moved far off, and on surfaces running the
// other way round (presented reversed), the bump's bicubic top and
// ruled sides, and the faces of the union of two bulged cubes, each face
// with its normal as built and reversed.  Wherever the closed form answers,
// the general road finds the same; segments that touch the surface, start
// on it, end a tolerance off it or cross it at its rim are always left to
// the general road (and so are crossings at a knot line, where the general
// road may part one crossing in two); and most segments that cross clearly
// are answered.
TEST(PolynomialSegmentCrossings, RandomSegmentsSameAsGeneralRoad)
{
    static const double Z[36] = {0.6, 0.7, 0.8, 0.75, 0.7, 0.65, 0.7, 0.9, 1.0, 0.95, 0.8, 0.7,
                                 0.65, 0.85, 1.1, 1.0, 0.9, 0.7, 0.7, 0.8, 0.95, 0.9, 0.85, 0.75,
                                 0.6, 0.7, 0.8, 0.8, 0.75, 0.7, 0.6, 0.65, 0.7, 0.7, 0.65, 0.6};
    std::vector<std::pair<std::string, Owned>> shells;
    shells.emplace_back("bulged cube", Owned(bulged_cube(kIdentity, 0.05)));
    shells.emplace_back("turned, scaled, moved bulged cube", Owned(bulged_cube(turned_scaled(), 0.08)));
    shells.emplace_back("bulged cube on reversed surfaces", Owned(bulged_cube(kIdentity, 0.05, true)));
    shells.emplace_back("bump", Owned(kss_bump(1.2, 0.9, Z, kIdentity)));
    shells.emplace_back("union of bulged cubes", Owned(bulged_union()));
    enum Kind { anywhere, to_surface, near_end, grazing, from_surface, at_rim, through, kinds };
    const char *names[kinds] = {"anywhere", "to the surface", "ending near it", "grazing",
                                "from the surface", "at the rim", "through"};
    int total[kinds] = {}, answered[kinds] = {};
    for (auto &named : shells) {
        ASSERT_NE(named.second.s, nullptr) << named.first;
        int index = 0;
        each_face(named.second.s, [&](ks_face *f) {
            ++index;
            ks_surface *srf = f->srf;
            if (srf->ratu || srf->ratv || srf->mu > 3 || srf->mv > 3)
                return;
            const ks_mmbox *b = ks_box(f);
            double dom[4];
            ASSERT_TRUE(b && b->min && b->max) << named.first;
            ASSERT_EQ(ks_domain(srf, dom), 0);
            const double lo[3] = {b->min[0], b->min[1], b->min[2]}, hi[3] = {b->max[0], b->max[1], b->max[2]};
            const double diag = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                          (hi[2] - lo[2]) * (hi[2] - lo[2]));
            std::mt19937 rng(150 + 17 * index);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            auto in_box = [&](double *P) {
                for (int k = 0; k < 3; ++k)
                    P[k] = lo[k] - 0.3 * diag + unit(rng) * (hi[k] - lo[k] + 0.6 * diag);
            };
            // A surface point, its unit normal and a unit tangent.
            auto surface_point = [&](double u, double v, double *S, double *N, double *T) {
                double Su[3], Sv[3];
                if (ks_eval2_1normal(u, v, srf, 1, S, Su, Sv, N) < 0)
                    return false;
                const double a = unit(rng) - 0.5, c = unit(rng) - 0.5;
                double l = 0.0;
                for (int k = 0; k < 3; ++k) {
                    T[k] = a * Su[k] + c * Sv[k];
                    l += T[k] * T[k];
                }
                l = std::sqrt(l);
                if (!(l > 0.0))
                    return false;
                for (int k = 0; k < 3; ++k)
                    T[k] /= l;
                return true;
            };
            auto random_uv = [&](double *u, double *v) {
                *u = dom[0] + unit(rng) * (dom[2] - dom[0]);
                *v = dom[1] + unit(rng) * (dom[3] - dom[1]);
            };
            for (int flip = 0; flip < 2; ++flip) {
                f->flipnorm = 1 - f->flipnorm;
                for (int kind = 0; kind < kinds; ++kind)
                    for (int i = 0; i < 24; ++i) {
                        double A[3], B[3], S[3], N[3], T[3], u, v;
                        bool must_be_unsure = false;
                        random_uv(&u, &v);
                        switch (kind) {
                        case anywhere:
                            in_box(A);
                            in_box(B);
                            break;
                        case to_surface:
                        case near_end: {
                            if (kind == to_surface && i % 2 == 0) {
                                // Ending on a knot line of the bulged patches, or on two.
                                u = dom[0] + std::floor(unit(rng) * 7.0 + 1.0) / 8.0 * (dom[2] - dom[0]);
                                if (i % 4 == 0)
                                    v = dom[1] + std::floor(unit(rng) * 7.0 + 1.0) / 8.0 * (dom[3] - dom[1]);
                            }
                            if (!surface_point(u, v, S, N, T))
                                continue;
                            in_box(A);
                            const double off[] = {0.0, 0.5 * kTol, -3 * kTol, 2e-3, -0.05};
                            const double o = kind == to_surface ? 0.0 : off[1 + i % 4];
                            for (int k = 0; k < 3; ++k)
                                B[k] = S[k] + o * N[k];
                            must_be_unsure = o != 0.0 && std::fabs(o) <= 3 * kTol;
                            break;
                        }
                        case grazing: {
                            if (!surface_point(u, v, S, N, T))
                                continue;
                            const double h[] = {0.0, kTol, -kTol, 1e-4, 3e-3, -0.02};
                            const double o = h[i % 6], a = 0.05 * diag * (1.0 + unit(rng));
                            for (int k = 0; k < 3; ++k) {
                                A[k] = S[k] + a * T[k] + o * N[k];
                                B[k] = S[k] - a * T[k] + o * N[k];
                            }
                            must_be_unsure = std::fabs(o) <= kTol;
                            break;
                        }
                        case from_surface:
                            if (!surface_point(u, v, S, N, T))
                                continue;
                            in_box(B);
                            for (int k = 0; k < 3; ++k)
                                A[k] = S[k];
                            must_be_unsure = true;
                            break;
                        case at_rim:
                        case through: {
                            if (kind == at_rim) {
                                const double d = (i % 2 ? 1e-5 : 1e-7) * (dom[2] - dom[0]);
                                u = i % 4 < 2 ? dom[0] + d : dom[2] - d;
                            } else if (i % 3 == 0) {
                                // On a knot line of the bulged patches (left to
                                // the general road there).
                                u = dom[0] + std::floor(unit(rng) * 7.0 + 1.0) / 8.0 * (dom[2] - dom[0]);
                            }
                            if (!surface_point(u, v, S, N, T))
                                continue;
                            const double a = 0.2 * diag * (0.2 + unit(rng));
                            double W[3];
                            for (int k = 0; k < 3; ++k)
                                W[k] = N[k] + 0.5 * (unit(rng) - 0.5) * T[k];
                            for (int k = 0; k < 3; ++k) {
                                A[k] = S[k] + a * W[k];
                                B[k] = S[k] - 0.7 * a * W[k];
                            }
                            must_be_unsure = kind == at_rim;
                            break;
                        }
                        }
                        const std::string what = named.first + " face " + std::to_string(index) + " " +
                                                 names[kind] + " " + std::to_string(i) +
                                                 (f->flipnorm ? " flipped" : "");
                        const int got = polynomial_against_general(f, A, B, what);
                        ++total[kind];
                        if (got >= 0)
                            ++answered[kind];
                        if (must_be_unsure) {
                            EXPECT_EQ(got, -1) << what << ": answered " << got;
                        }
                    }
            }
        });
    }
    for (int kind = 0; kind < kinds; ++kind)
        std::printf("answered %s: %d of %d\n", names[kind], answered[kind], total[kind]);
    for (int kind = 0; kind < kinds; ++kind)
        ::testing::Test::RecordProperty(std::string("answered ") + names[kind],
                                        std::to_string(answered[kind]) + " of " + std::to_string(total[kind]));
    EXPECT_GT(answered[anywhere], total[anywhere] * 8 / 10);
    EXPECT_GT(answered[to_surface], total[to_surface] * 4 / 10); // half of them on knot lines
    EXPECT_GT(answered[through], total[through] * 5 / 10); // a third of them on knot lines
}

// Points classified against solids with free-form faces by both roads:
// the same answers point by point, as built and with every normal turned
// in.
TEST(PolynomialSegmentCrossings, ClassificationSameAsGeneralRoad)
{
    const Solid cases[] = {
        {"turned, scaled, moved bulged cube", [] { return bulged_cube(turned_scaled(), 0.08); }, 3},
        {"union of bulged cubes", [] { return bulged_union(); }, 3},
    };
    for (const Solid &sd : cases)
        for (int flipped = 0; flipped < 2; ++flipped) {
            Owned s(sd.make());
            ASSERT_NE(s.s, nullptr) << sd.name;
            if (s.s->outer == 0)
                ks_sh_set_outer(s.s);
            if (flipped) {
                each_face(s.s, [](ks_face *f) { f->flipnorm = 1 - f->flipnorm; });
                s.s->outer = -s.s->outer;
            }
            const std::string what = sd.name + (flipped ? ", flipped" : "");
            int decided = 0;
            expect_same_answers(s.s, sd.density, what, &decided);
            EXPECT_GT(decided, 50) << what;
        }
}

// Only non-rational surfaces of degree at most 3 and at most 24 control
// points either way are answered: rational ones (sphere, torus, cylinder,
// a bicubic with a weight), a degree 4 patch and a bicubic of 30 x 30
// control points are always left to the general road, while the same
// segment against an in-reach bicubic is answered.
TEST(PolynomialSegmentCrossings, OtherSurfacesLeftToGeneralRoad)
{
    double C[3] = {0, 0, 0};
    int err = 0;
    Owned sph(ks_sh_sph_wop(C, 0.5, 1e-6, &err)), tor(kss_torus(1.0, 0.3, kIdentity)),
        cyl(kss_cyl(0.5, 1.0, kIdentity));
    ASSERT_NE(sph.s, nullptr);
    ASSERT_NE(tor.s, nullptr);
    ASSERT_NE(cyl.s, nullptr);
    int faces = 0;
    for (ks_shell *s : {sph.s, tor.s, cyl.s})
        each_face(s, [&](ks_face *f) {
            if (!f->srf->ratu && !f->srf->ratv)
                return; // the cylinder's caps
            ++faces;
            const double A[3] = {0.01, 0.02, 0.03}, B[3] = {2.0, 0.1, 0.5};
            ks::SegmentCrossing found[ks::kPolynomialCrossingsMax];
            int n = 0;
            EXPECT_EQ(ks::polynomial_segment_crossings(A, B, f, kTol, found, &n), ks::ClosedForm::unsure);
        });
    EXPECT_GT(faces, 2);

    // One-patch surfaces over [0, 1]^2 on the plane z = 0 gently bent, of
    // degree p with n x n control points (uniform inner knots), rational
    // with unit weights when asked.
    auto patch = [](int p, int n, bool rational) {
        std::vector<double> knots;
        for (int i = 0; i < p; ++i)
            knots.push_back(0.0);
        for (int i = 1; i < n - p; ++i)
            knots.push_back(double(i) / (n - p));
        for (int i = 0; i < p; ++i)
            knots.push_back(1.0);
        // Control points over the Greville abscissae: S(u, v) = (u, v, z).
        std::vector<double> grev(n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < p; ++k)
                grev[i] += knots[i + k];
            grev[i] /= p;
        }
        std::vector<double> pts;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = grev[i], y = grev[j];
                pts.insert(pts.end(), {x, y, 0.05 * std::sin(3.0 * x) * std::cos(2.0 * y)});
                if (rational)
                    pts.push_back(1.0);
            }
        int st = 0;
        return ks_srf_array(p, n - p, knots.data(), p, n - p, knots.data(), 0, 0, pts.data(), 3, rational ? 1 : 0,
                            &st);
    };
    struct Surf {
        const char *what;
        int p, n;
        bool rational, answered;
    };
    const Surf surfs[] = {
        {"bicubic 6 x 6", 3, 6, false, true},    {"biquadratic 24 x 24", 2, 24, false, true},
        {"rational bicubic", 3, 6, true, false}, {"degree 4", 4, 5, false, false},
        {"bicubic 30 x 30", 3, 30, false, false},
    };
    const double A[3] = {0.37, 0.41, 0.8}, B[3] = {0.43, 0.52, -0.7};
    for (const Surf &sf : surfs) {
        ks_surface *srf = patch(sf.p, sf.n, sf.rational);
        ASSERT_NE(srf, nullptr) << sf.what;
        ks_face face{};
        face.srf = srf;
        ks::SegmentCrossing found[ks::kPolynomialCrossingsMax];
        int n = 0;
        const ks::ClosedForm got = ks::polynomial_segment_crossings(A, B, &face, kTol, found, &n);
        EXPECT_EQ(got != ks::ClosedForm::unsure, sf.answered) << sf.what;
        if (sf.answered) {
            EXPECT_EQ(n, 1) << sf.what;
            double P[3];
            ASSERT_GE(ks_eval2_0(found[0].X[0], found[0].X[1], srf, P), 0);
            EXPECT_NEAR(P[2], found[0].X[2], 1e-9) << sf.what << ": the crossing lies on the surface";
        }
        ks_db_srf(&srf);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- spheres

// A sphere of eight octant faces (ks_sh_sph_wop), moved, scaled and with
// inward normals for a negative radius.
ks_shell *octant_sphere(double x, double y, double z, double r)
{
    double C[3] = {x, y, z};
    int err = 0;
    return ks_sh_sph_wop(C, r, 1e-6, &err);
}

// A linear map (rows of 3 x 4) applied to the shell, its boxes renewed.
ks_shell *mapped(ks_shell *s, const double H[12])
{
    if (!s)
        return nullptr;
    const double M[16] = {H[0], H[1], H[2], H[3], H[4], H[5], H[6], H[7], H[8], H[9], H[10], H[11], 0, 0, 0, 1};
    ks_transform_4x4(s, M);
    ks_boxdel(s);
    return s;
}

// The answer of the general trimming-edge/face intersection for the
// segment A -> B against the face: its crossings (points and side codes),
// false when it failed.
struct GeneralCrossing {
    double X[3];
    int in, out;
    bool on_edge;
};

bool general_crossings(const double *A, const double *B, ks_face *f, std::vector<GeneralCrossing> *got)
{
    got->clear();
    ks_tedge *te = ks::segment_edge(A, B);
    if (!te)
        return false;
    ks_tefxdp *ring = nullptr;
    int status = 0, err = 0;
    ks_x_te_face_eps(te, f, kTol, &ring, &status, &err);
    for (ks_tefxdp *p = err == 0 ? ring : nullptr; p; p = p->next == ring ? nullptr : p->next) {
        GeneralCrossing c{{p->P[0], p->P[1], p->P[2]}, 0, 0, false};
        if (p->tefxd) {
            c.in = p->tefxd->side_in;
            c.out = p->tefxd->side_out;
            c.on_edge = p->tefxd->bte != nullptr;
        }
        got->push_back(c);
    }
    ks_db_tefxdpl(&ring);
    ks_db_te(&te);
    return err == 0;
}

// Where the closed form answers, the general road says the same: no
// crossing for none; for found the same crossings in the same order
// (within the tolerance), entered from the same side, left to the other
// (or ending there), none on an edge.  Returns the closed form's answer.
ks::ClosedForm expect_sphere_agrees(const double *A, const double *B, ks_face *f, const std::string &what)
{
    ks::SegmentCrossing found[2];
    int n = 0;
    const ks::ClosedForm got = ks::sphere_segment_crossings(A, B, f, kTol, found, &n);
    if (got == ks::ClosedForm::unsure)
        return got;
    std::vector<GeneralCrossing> general;
    EXPECT_TRUE(general_crossings(A, B, f, &general)) << what;
    const std::string seg = what + " from " + std::to_string(A[0]) + " " + std::to_string(A[1]) + " " +
                            std::to_string(A[2]) + " to " + std::to_string(B[0]) + " " + std::to_string(B[1]) +
                            " " + std::to_string(B[2]);
    EXPECT_EQ(static_cast<int>(general.size()), got == ks::ClosedForm::none ? 0 : n) << seg;
    for (int k = 0; k < n && k < static_cast<int>(general.size()); ++k) {
        const GeneralCrossing &c = general[k];
        const double dx = c.X[0] - found[k].X[0], dy = c.X[1] - found[k].X[1], dz = c.X[2] - found[k].X[2];
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), kTol) << seg << " crossing " << k;
        const int sd = found[k].side_in;
        EXPECT_TRUE((sd > 0 && (c.in == 1 || c.in == 2)) || (sd < 0 && (c.in == -1 || c.in == -2)))
            << seg << " crossing " << k << ": side " << sd << " against " << c.in;
        if (found[k].at_end)
            EXPECT_EQ(c.out, 0) << seg;
        else
            EXPECT_TRUE(c.out == -sd || c.out == -2 * sd) << seg << ": out " << c.out;
        EXPECT_FALSE(c.on_edge) << seg;
    }
    return got;
}

struct SphereSolid {
    std::string name;
    std::function<ks_shell *()> make;
    double C[3], r; // the sphere its curved faces lie on
    bool mostly_answered; // the form answers for most segments
};

std::vector<SphereSolid> sphere_solids()
{
    return {
        {"octant sphere", [] { return octant_sphere(0, 0, 0, 1); }, {0, 0, 0}, 1, true},
        {"octant sphere, moved and small", [] { return octant_sphere(0.3, -1.2, 2.5, 0.05); }, {0.3, -1.2, 2.5}, 0.05,
         true},
        {"octant sphere, large, normals in", [] { return octant_sphere(-4, 1, 0.5, -7.5); }, {-4, 1, 0.5}, 7.5, true},
        {"octant sphere scaled and turned by a map",
         [] {
             const double c = std::cos(0.4), s = std::sin(0.4), k = 1.7;
             const double H[12] = {k * c, -k * s, 0, 0.2, k * s, k * c, 0, -0.4, 0, 0, k, 1.1};
             return mapped(octant_sphere(0, 0, 0, 1), H);
         },
         {0.2, -0.4, 1.1}, 1.7, true},
        {"two-face sphere", [] { const double C[3] = {0.5, 0.1, -0.2}; return kss_sphere(C, 0.9); }, {0.5, 0.1, -0.2},
         0.9, false},
        {"union of two spheres",
         [] {
             Owned a(octant_sphere(0, 0, 0, 1)), b(octant_sphere(0.9, 0.3, 0.2, 0.8));
             int err = 0;
             return ks_sh_union(a.s, b.s, kTol, &err);
         },
         {0, 0, 0}, 1, true},
        {"sphere less a sphere",
         [] {
             Owned a(octant_sphere(0, 0, 0, 1)), b(octant_sphere(0.9, 0.3, 0.2, 0.8));
             int err = 0;
             return ks_sh_diff(a.s, b.s, kTol, &err);
         },
         {0, 0, 0}, 1, true},
    };
}

// Seeded random segments against every face of each sphere solid: from
// points well inside and outside the sphere to points anywhere around it
// or on a face (the far end of a classification segment); wherever the
// sphere form answers, the general road answers the same, and it answers
// for most segments.
TEST(SphereSegmentCrossings, CrossingsSameAsGeneralRoad)
{
    std::mt19937 rng(150);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const SphereSolid &sd : sphere_solids()) {
        Owned s(sd.make());
        ASSERT_NE(s.s, nullptr) << sd.name;
        int faces = 0, answered = 0, found = 0, tried = 0;
        each_face(s.s, [&](ks_face *f) {
            ++faces;
            double dom[4];
            ASSERT_EQ(ks_domain(f->srf, dom), 0);
            for (int i = 0; i < 60; ++i) {
                double A[3], B[3];
                const double ra = sd.r * (i % 2 ? 0.4 : 1.6);
                for (int k = 0; k < 3; ++k)
                    A[k] = sd.C[k] + ra * unit(rng) / std::sqrt(3.0);
                if (i % 3 == 0) {
                    // To a point of the face's surface.
                    double u = dom[0] + (0.5 + 0.5 * unit(rng)) * (dom[2] - dom[0]);
                    double v = dom[1] + (0.5 + 0.5 * unit(rng)) * (dom[3] - dom[1]);
                    if (ks_eval2_0(u, v, f->srf, B) < 0)
                        continue;
                } else {
                    for (int k = 0; k < 3; ++k)
                        B[k] = sd.C[k] + 1.8 * sd.r * unit(rng);
                }
                ++tried;
                const ks::ClosedForm got = expect_sphere_agrees(A, B, f, sd.name);
                answered += got != ks::ClosedForm::unsure;
                found += got == ks::ClosedForm::found;
            }
        });
        EXPECT_GT(faces, 1) << sd.name;
        if (sd.mostly_answered) {
            EXPECT_GT(answered, tried / 2) << sd.name;
            EXPECT_GT(found, tried / 20) << sd.name;
        }
    }
}

} // namespace

namespace {

// The face of the shell whose box holds P (the first in ring order).
ks_face *face_holding(ks_shell *s, const double P[3])
{
    ks_face *found = nullptr;
    each_face(s, [&](ks_face *f) {
        const ks_mmbox *b = ks_box(f);
        if (!found && b && b->min && b->max && ks_box_pt_eps2(b, P, 0.0, 3))
            found = f;
    });
    return found;
}

// A face without loops on the surface of the two-face sphere (rational
// biquadratic, four patches between double knots, three quarters of the
// sphere), moved and scaled with its shell: the form answers on its own
// edges' behalf only from the surface's rims, and where it answers the
// general road agrees; crossings near the rims are left to it.
TEST(SphereSegmentCrossings, WholeSurfaceOfManyPatches)
{
    const double C[3] = {0.3, -0.2, 0.5};
    Owned sph(kss_sphere(C, 1.3));
    ASSERT_NE(sph.s, nullptr);
    ks_surface *copy = ks_srf_copy(sph.s->face0->srf, nullptr);
    ASSERT_NE(copy, nullptr);
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, copy, 0, 0, nullptr);
    ASSERT_NE(f, nullptr);
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int answered = 0, found = 0;
    for (int i = 0; i < 400; ++i) {
        double A[3], B[3];
        for (int k = 0; k < 3; ++k) {
            A[k] = C[k] + 1.3 * (i % 2 ? 0.4 : 1.6) * unit(rng) / std::sqrt(3.0);
            B[k] = C[k] + 1.3 * 1.8 * unit(rng);
        }
        const ks::ClosedForm got = expect_sphere_agrees(A, B, f, "whole two-face sphere surface");
        answered += got != ks::ClosedForm::unsure;
        found += got == ks::ClosedForm::found;
    }
    EXPECT_GT(answered, 200);
    EXPECT_GT(found, 50);
    ks_ob *o = reinterpret_cast<ks_ob *>(f);
    ks_delete(&o);
}

// The unit sphere as a surface of revolution with poles: a rational
// biquadratic of two quarter circles from pole to pole (u) turned a full
// circle in four quarters (v), eight patches, closed along its seam v = 0,
// 4; a face without loops on all of it.
ks_face *polar_sphere_face()
{
    const double h = std::sqrt(0.5);
    const double prof[5][3] = {{0, 1, 1}, {1, 1, h}, {1, 0, 1}, {1, -1, h}, {0, -1, 1}}; // r, z, w
    const double circ[9][3] = {{1, 0, 1},  {1, 1, h},   {0, 1, 1},  {-1, 1, h}, {-1, 0, 1},
                               {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}}; // c, s, w
    double P[45 * 3], W[45];
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 5; ++i) {
            const int k = j * 5 + i;
            P[3 * k] = prof[i][0] * circ[j][0];
            P[3 * k + 1] = prof[i][0] * circ[j][1];
            P[3 * k + 2] = prof[i][1];
            W[k] = prof[i][2] * circ[j][2];
        }
    const double uk[6] = {0, 0, 1, 1, 2, 2};
    const double vk[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    ks_surface *srf = ks_srf_from_array(3, 0, 2, 2, 3, 7, 1, 1, P, W, 0, 1, uk, vk);
    if (!srf)
        return nullptr;
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, nullptr);
    if (!f) {
        ks_ob *o = reinterpret_cast<ks_ob *>(srf);
        ks_delete(&o);
    }
    return f;
}

// Segments against the whole polar sphere: where the form answers, the
// general road agrees; it answers for most, but leaves crossings at the
// poles and on the seam (the surface passes there more than once) to the
// general road.
TEST(SphereSegmentCrossings, PolesAndSeamLeftToGeneralRoad)
{
    ks_face *f = polar_sphere_face();
    ASSERT_NE(f, nullptr);
    std::mt19937 rng(57);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int answered = 0, found = 0;
    for (int i = 0; i < 300; ++i) {
        double A[3], B[3];
        for (int k = 0; k < 3; ++k) {
            A[k] = (i % 2 ? 0.4 : 1.6) * unit(rng) / std::sqrt(3.0);
            B[k] = 1.8 * unit(rng);
        }
        const ks::ClosedForm got = expect_sphere_agrees(A, B, f, "polar sphere");
        answered += got != ks::ClosedForm::unsure;
        found += got == ks::ClosedForm::found;
    }
    EXPECT_GT(answered, 150);
    EXPECT_GT(found, 50);
    const double e = 1e-4;
    const double unsure[][2][3] = {
        {{0.01, 0.02, 0.2}, {0.0, 0.0, 1.5}},        // through the north pole
        {{0.3, -0.2, 0.1}, {e, -e, -1.4}},           // beside the south pole
        {{0.2, 0.0, 0.1}, {1.5, 0.0, 0.3}},          // across the seam (y = 0, x > 0)
        {{0.2, 0.5 * e, 0.1}, {1.5, 0.5 * e, 0.3}},  // beside it
    };
    for (const auto &c : unsure) {
        ks::SegmentCrossing out[2];
        int n = 0;
        EXPECT_EQ(ks::sphere_segment_crossings(c[0], c[1], f, kTol, out, &n), ks::ClosedForm::unsure)
            << c[1][0] << " " << c[1][1] << " " << c[1][2];
    }
    const double clear[2][3] = {{0.1, 0.1, 0.1}, {-1.0, 0.5, 0.4}};
    ks::SegmentCrossing out[2];
    int n = 0;
    EXPECT_EQ(expect_sphere_agrees(clear[0], clear[1], f, "polar sphere, clear"), ks::ClosedForm::found);
    EXPECT_EQ(ks::sphere_segment_crossings(clear[0], clear[1], f, kTol, out, &n), ks::ClosedForm::found);
    EXPECT_EQ(n, 1);
    ks_ob *o = reinterpret_cast<ks_ob *>(f);
    ks_delete(&o);
}

// Segments against the octant face x, y, z > 0 of the unit sphere round
// the origin (normal outward): the crossings the closed form must leave to
// the general road (tangency, grazing, ends near the sphere, crossings
// near the face's edges and corners), and those it answers (checked
// against the general road by expect_sphere_agrees).
TEST(SphereSegmentCrossings, UnsureWhereTheGeneralRoadMustDecide)
{
    struct Case {
        const char *what;
        double A[3], B[3];
        int expect; // crossings, or -1 left to the general road
    };
    const double k = 1.0 / std::sqrt(3.0), e = kTol;
    const double T[3] = {k, k, k};                      // the face's middle
    const double d[3] = {1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0}; // along the sphere there
    auto at = [&](double s, double t) {
        return std::vector<double>{s * T[0] + t * d[0], s * T[1] + t * d[1], s * T[2] + t * d[2]};
    };
    const auto g0 = at(1.0, -0.5), g1 = at(1.0, 0.5);             // touching at T
    const auto n0 = at(1.0 + 1e-4, -0.5), n1 = at(1.0 + 1e-4, 0.5); // passing within the margin
    const auto w0 = at(1.05, -0.5), w1 = at(1.05, 0.5);             // passing well off
    const auto s0 = at(0.999, -0.05), s1 = at(0.999, 0.05);         // a chord, nearly along the sphere
    const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
    const Case cases[] = {
        {"in through the middle", {0.1, 0.1, 0.1}, {1.5 * k, 1.5 * k, 1.5 * k}, 1},
        {"out through the middle", {1.5 * k, 1.4 * k, 1.6 * k}, {0.0, 0.1, 0.0}, 1},
        {"through the centre from the opposite octant", {-0.8, -0.7, -0.9}, {0.9, 0.8, 1.0}, 1},
        {"ending on the face from outside", {1.2, 1.0, 0.9}, {k, k, k}, 1},
        {"ending on the face from inside", {0.2, 0.1, 0.3}, {k, k, k}, 1},
        {"crossing in another octant", {0.1, -0.1, 0.1}, {1.0, -1.0, 1.0}, 0},
        {"well outside", {1.2, 1.2, 0.1}, {0.1, 1.2, 1.2}, 0},
        {"well inside", {0.1, 0.2, 0.3}, {0.5, 0.3, 0.2}, 0},
        {"touching at the middle", {g0[0], g0[1], g0[2]}, {g1[0], g1[1], g1[2]}, -1},
        {"passing within the margin", {n0[0], n0[1], n0[2]}, {n1[0], n1[1], n1[2]}, -1},
        {"passing well off", {w0[0], w0[1], w0[2]}, {w1[0], w1[1], w1[2]}, 0},
        {"a chord nearly along the sphere", {s0[0], s0[1], s0[2]}, {s1[0], s1[1], s1[2]}, -1},
        {"starting on the face", {k, k, k}, {1.5, 1.5, 1.5}, -1},
        {"starting a tolerance off", {k + e, k, k}, {0.0, 0.0, 0.1}, -1},
        {"ending a tolerance off", {0.0, 0.0, 0.1}, {k * (1 + e), k * (1 + e), k * (1 + e)}, -1},
        {"across an edge of the face", {0.5 * c30, 0.5 * s30, 1e-5}, {1.5 * c30, 1.5 * s30, 2e-5}, -1},
        {"beside an edge of the face", {0.5 * c30, 0.5 * s30, 1e-3}, {1.5 * c30, 1.5 * s30, 1e-3}, -1},
        {"through a corner of the face", {0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}, -1},
        {"clear of the edges", {0.5 * c30, 0.5 * s30, 0.1}, {1.5 * c30, 1.5 * s30, 0.3}, 1},
    };
    for (double r : {1.0, -1.0}) {
        Owned s(octant_sphere(0, 0, 0, r));
        ASSERT_NE(s.s, nullptr);
        ks_face *f = face_holding(s.s, T);
        ASSERT_NE(f, nullptr);
        for (const Case &c : cases) {
            ks::SegmentCrossing found[2];
            int n = 0;
            const ks::ClosedForm got = ks::sphere_segment_crossings(c.A, c.B, f, kTol, found, &n);
            const std::string what = std::string(c.what) + (r < 0 ? ", normals in" : "");
            EXPECT_EQ(got == ks::ClosedForm::unsure ? -1 : got == ks::ClosedForm::none ? 0 : n, c.expect) << what;
            expect_sphere_agrees(c.A, c.B, f, what);
            for (int i = 0; i < n; ++i) {
                // The side the segment comes from: from outside the sphere
                // when it runs inwards there, the side the outward normal
                // points to.
                const double *X = found[i].X;
                const double inward = -(X[0] * (c.B[0] - c.A[0]) + X[1] * (c.B[1] - c.A[1]) + X[2] * (c.B[2] - c.A[2]));
                EXPECT_EQ(found[i].side_in, (inward > 0.0) == (r > 0) ? 1 : -1) << what;
            }
        }
    }
}

// Surfaces that do not lie on one sphere are never taken for one: a torus,
// a bicubic bump, a cylinder, boxes, and a sphere's faces stretched into an
// ellipsoid (their surfaces still say they are spheres), plainly and by a
// millionth.
TEST(SphereSegmentCrossings, OtherSurfacesNeverTaken)
{
    static const double Z[36] = {0.6, 0.7, 0.8, 0.75, 0.7, 0.65, 0.7, 0.9, 1.0, 0.95, 0.8, 0.7,
                                 0.65, 0.85, 1.1, 1.0, 0.9, 0.7, 0.7, 0.8, 0.95, 0.9, 0.85, 0.75,
                                 0.6, 0.7, 0.8, 0.8, 0.75, 0.7, 0.6, 0.65, 0.7, 0.7, 0.65, 0.6};
    const std::vector<Solid> others = {
        {"torus", [] { return kss_torus(1.0, 0.3, kIdentity); }, 0},
        {"bump", [] { return kss_bump(1.2, 0.9, Z, kIdentity); }, 0},
        {"cylinder", [] { return kss_cyl(0.5, 1.5, kIdentity); }, 0},
        {"box", [] { return kss_box(kIdentity); }, 0},
        {"ellipsoid",
         [] {
             const double H[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.3, 0};
             return mapped(octant_sphere(0, 0, 0, 1), H);
         },
         0},
        {"ellipsoid by a millionth",
         [] {
             const double H[12] = {1 + 1e-6, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
             return mapped(octant_sphere(0, 0, 0, 1), H);
         },
         0},
        {"two-face ellipsoid",
         [] {
             const double H[12] = {1, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, 1, 0};
             const double C[3] = {0, 0, 0};
             return mapped(kss_sphere(C, 1.0), H);
         },
         0},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.5, 1.5);
    for (const Solid &sd : others) {
        Owned s(sd.make());
        ASSERT_NE(s.s, nullptr) << sd.name;
        int faces = 0;
        each_face(s.s, [&](ks_face *f) {
            ++faces;
            for (int i = 0; i < 40; ++i) {
                const double A[3] = {unit(rng), unit(rng), unit(rng)}, B[3] = {unit(rng), unit(rng), unit(rng)};
                ks::SegmentCrossing found[2];
                int n = 0;
                EXPECT_EQ(ks::sphere_segment_crossings(A, B, f, kTol, found, &n), ks::ClosedForm::unsure)
                    << sd.name;
                EXPECT_EQ(n, 0) << sd.name;
            }
        });
        EXPECT_GE(faces, 1) << sd.name;
    }
}

} // namespace
