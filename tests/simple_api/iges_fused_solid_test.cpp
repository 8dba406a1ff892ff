// Reading a solid's faces exported as trimmed surfaces: the box [0, 2]^3
// fused with the cylinder of radius 0.5 about x = y = 1 from z = -0.5 to
// 2.5 (bench/data/fused_box_cyl.igs, written by bench/data/
// make_fused_box_cyl.py).  The faces must cover exactly the solid's
// boundary: each lies on it, each is one of its ten pieces, and their areas
// are those of the pieces, 24 + pi in all.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "face_loops.h"
#include "iges_files.h"
#include "ks_test.h"
#include "eval/surface_eval.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/iges/iges_reader.h"
#include "simple_api/settings.h"
#include "object/topology/topology_records.h"

namespace {

using P2 = std::array<double, 2>;
using P3 = std::array<double, 3>;

constexpr double kRadius = 0.5;

std::string fused_solid_path()
{
    std::string f = __FILE__; // <checkout>/tests/simple_api/<this file>
    for (int i = 0; i < 3; ++i)
        f.erase(f.rfind('/'));
    return f + "/bench/data/fused_box_cyl.igs";
}

// Signed distances (negative inside) to the box and to the capped cylinder;
// the union's boundary is where the smaller of the two vanishes.
double box_distance(const P3 &p)
{
    double out = 0.0, in = -1e300;
    for (int k = 0; k < 3; ++k) {
        const double d = std::fabs(p[k] - 1.0) - 1.0;
        out += std::max(d, 0.0) * std::max(d, 0.0);
        in = std::max(in, d);
    }
    return out > 0.0 ? std::sqrt(out) : in;
}

double cylinder_distance(const P3 &p)
{
    const double dr = std::hypot(p[0] - 1.0, p[1] - 1.0) - kRadius;
    const double dz = std::fabs(p[2] - 1.0) - 1.5;
    if (dr > 0.0 || dz > 0.0)
        return std::hypot(std::max(dr, 0.0), std::max(dz, 0.0));
    return std::max(dr, dz);
}

double solid_distance(const P3 &p)
{
    return std::min(box_distance(p), cylinder_distance(p));
}

// The ten pieces of the solid's boundary, each with its exact area and a
// test that a point of the boundary belongs to it.
struct Piece {
    const char *name;
    double area;
    bool (*holds)(const P3 &p);
};

constexpr double kTol = 1e-9;
bool near(double a, double b)
{
    return std::fabs(a - b) <= kTol;
}
double radius(const P3 &p)
{
    return std::hypot(p[0] - 1.0, p[1] - 1.0);
}

const Piece kPieces[] = {
    {"side x = 0", 4.0, [](const P3 &p) { return near(p[0], 0.0); }},
    {"side x = 2", 4.0, [](const P3 &p) { return near(p[0], 2.0); }},
    {"side y = 0", 4.0, [](const P3 &p) { return near(p[1], 0.0); }},
    {"side y = 2", 4.0, [](const P3 &p) { return near(p[1], 2.0); }},
    {"top with hole", 4.0 - M_PI / 4.0, [](const P3 &p) { return near(p[2], 2.0) && radius(p) >= kRadius - kTol; }},
    {"bottom with hole", 4.0 - M_PI / 4.0, [](const P3 &p) { return near(p[2], 0.0) && radius(p) >= kRadius - kTol; }},
    {"wall above", M_PI / 2.0, [](const P3 &p) { return near(radius(p), kRadius) && p[2] >= 2.0 - kTol; }},
    {"wall below", M_PI / 2.0, [](const P3 &p) { return near(radius(p), kRadius) && p[2] <= kTol; }},
    {"disc above", M_PI / 4.0, [](const P3 &p) { return near(p[2], 2.5); }},
    {"disc below", M_PI / 4.0, [](const P3 &p) { return near(p[2], -0.5); }},
};

using face_loops::inside;
using face_loops::loop_polygons;

// Points of the face: a grid over the surface's domain kept where it lies
// well inside the loops, and the model-space edges sampled.
std::vector<P3> face_points(ks_face *f)
{
    std::vector<P3> pts;
    ks_surface *s = f->srf;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    const auto loops = loop_polygons(f);
    constexpr int kGrid = 29;
    for (int i = 0; i <= kGrid; ++i)
        for (int j = 0; j <= kGrid; ++j) {
            const P2 uv{u0 + (u1 - u0) * i / kGrid, v0 + (v1 - v0) * j / kGrid};
            double margin = 0.0;
            if (!inside(loops, uv, &margin) || margin < 1e-3)
                continue;
            P3 p{};
            EXPECT_GE(ks_eval_srf_0(uv[0], uv[1], s, p.data()), 0);
            pts.push_back(p);
        }
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            double dom[2];
            if (te->edge && ks_domain(te->edge, dom) == 0)
                for (int k = 0; k <= 64; ++k) {
                    P3 p{};
                    if (ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 64.0, te->edge, p.data()) >= 0)
                        pts.push_back(p);
                }
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return pts;
}

TEST(IgesFusedSolid, TenFacesCoverTheSolidsBoundary)
{
    ASSERT_EQ(Ks_get_check_status(), 1);
    KsCountingMemory mem;
    {
        IgesRead r = read_iges(std::fopen(fused_solid_path().c_str(), "rb"));
        ASSERT_EQ(r.code, 10) << r.log;
        // A sound file: no loop refitted, nothing dropped.
        EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
        ASSERT_EQ(ks_id_object(r.ob), KS_LIST_ID);
        auto *list = static_cast<ks_list *>(r.ob);
        std::vector<int> found(std::size(kPieces), 0);
        double total = 0.0;
        ks_list_link *link = list->link0;
        for (int i = 0; i < list->length; ++i, link = link->next) {
            SCOPED_TRACE(i);
            ASSERT_EQ(ks_id_object(link->ob), KS_FACE_ID);
            auto *f = static_cast<ks_face *>(link->ob);
            EXPECT_EQ(ks_check(f), 0);

            const std::vector<P3> pts = face_points(f);
            ASSERT_GT(pts.size(), 100u);
            for (const P3 &p : pts)
                ASSERT_LE(std::fabs(solid_distance(p)), kTol) << p[0] << " " << p[1] << " " << p[2];
            // The piece the face lies on: all its points belong to it.
            int piece = -1;
            for (size_t k = 0; k < std::size(kPieces) && piece < 0; ++k)
                if (std::all_of(pts.begin(), pts.end(), kPieces[k].holds))
                    piece = static_cast<int>(k);
            ASSERT_GE(piece, 0) << "the face straddles pieces of the boundary";
            ++found[piece];

            double a = 0.0, e = 0.0;
            EXPECT_EQ(ks_mp_area_fac(f, 1e-10, 0.0, &a, &e), 0);
            EXPECT_LE(e, 1e-9);
            EXPECT_NEAR(a, kPieces[piece].area, 1e-8) << kPieces[piece].name;
            total += a;
        }
        for (size_t k = 0; k < std::size(kPieces); ++k)
            EXPECT_EQ(found[k], 1) << kPieces[k].name;
        EXPECT_NEAR(total, 24.0 + M_PI, 1e-6);
        ks_delete(&r.ob);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// The faces' areas in the order read; empty when the read is not ten faces.
std::vector<double> face_areas(IgesRead r)
{
    std::vector<double> areas;
    if (r.code == 10 && ks_id_object(r.ob) == KS_LIST_ID) {
        auto *list = static_cast<ks_list *>(r.ob);
        ks_list_link *link = list->link0;
        for (int i = 0; i < list->length; ++i, link = link->next) {
            double a = 0.0, e = 0.0;
            if (ks_id_object(link->ob) == KS_FACE_ID &&
                ks_mp_area_fac(static_cast<ks_face *>(link->ob), 1e-10, 0.0, &a, &e) == 0)
                areas.push_back(a);
        }
    }
    ks_delete(&r.ob);
    return areas;
}

TEST(IgesFusedSolid, CrLfLineEndsGiveTheSameFaces)
{
    std::string text;
    {
        std::FILE *fp = std::fopen(fused_solid_path().c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
            text.append(buf, n);
        std::fclose(fp);
    }
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<double> lf = face_areas(read_iges(text_file(text)));
    const std::vector<double> cr = face_areas(read_iges(text_file(crlf)));
    ASSERT_EQ(lf.size(), 10u);
    EXPECT_EQ(cr, lf);
}

} // namespace
