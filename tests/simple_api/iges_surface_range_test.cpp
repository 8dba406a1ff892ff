// Faces on bilinear B-spline patches (128) whose stated parameter range is
// narrower than their knot range: the patch is the part of the knots' patch
// over the stated range, in the knots' parameters, and a loop is measured
// there.  A loop reaching past the stated range by the rounding of the
// file's numbers lands on it; one reaching past by more trims nothing of
// the patch and the log says so, the face then coming with the model-space
// loop pulled back onto the patch, or with the patch's boundary.  Areas
// against the exact integral of the patch's area element over the region.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "iges_files.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "query/integrals/mass_properties.h"

namespace {

using P2 = std::array<double, 2>;

std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

IgesEntry entry(int sub, int use = 0, int form = 0)
{
    IgesEntry e;
    e.sub = sub;
    e.use = use;
    e.form = form;
    return e;
}

// The plane patch z = 0 with corners (0, 0), (10, 0), (0, 10) and (c, d)
// over the knots [0, 1] x [0, 1].  Its area element in (s, t) is
// |S_s x S_t| = 100 + (c - 10) * 10 * s + (d - 10) * 10 * t for the corner
// (c, d) = (10 + e, 10 + f): with e = 2, f = 1, 100 + 10 s + 20 t.
struct Patch {
    double c, d;
    // The exact area over [s0, s1] x [t0, t1].
    double area(double s0, double s1, double t0, double t1) const
    {
        const double e = c - 10.0, f = d - 10.0;
        // S_s = (10 + e t, f t), S_t = (e s, 10 + f s): the cross product
        // (10 + e t)(10 + f s) - e f s t = 100 + 10 f s + 10 e t.
        return 100.0 * (s1 - s0) * (t1 - t0) + 10.0 * f * 0.5 * (s1 * s1 - s0 * s0) * (t1 - t0) +
               10.0 * e * 0.5 * (t1 * t1 - t0 * t0) * (s1 - s0);
    }
    P2 at(double s, double t) const
    {
        return {(1 - t) * 10.0 * s + t * ((1 - s) * 0.0 + s * c), (1 - s) * t * 10.0 + s * t * d};
    }
};

// The closed polyline through the corners of [lo, hi] (copious data), in
// the parameter plane or, mapped by the patch, in model space.
int rectangle(IgesFileBuilder &b, const P2 &lo, const P2 &hi, const Patch *on)
{
    const P2 c[5] = {lo, {hi[0], lo[1]}, hi, {lo[0], hi[1]}, lo};
    std::string p = "106,2,5";
    for (const P2 &q : c) {
        const P2 x = on ? on->at(q[0], q[1]) : q;
        p += "," + num(x[0]) + "," + num(x[1]) + ",0.";
    }
    return b.entity(106, p + ";", entry(1, on ? 0 : 5, 12));
}

struct RangeCase {
    const char *what;
    Patch patch;
    P2 lo, hi;      // the parameter-space loop
    bool model;     // the model-space loop [0.2, 0.8]^2 too
    double s0, s1, t0, t1; // the region the face must cover
    bool warned;    // the log says the loop is not taken
};

std::string file(const RangeCase &c)
{
    IgesFileBuilder b;
    const std::string corners = "0.,0.,0.,10.,0.,0.,0.,10.,0.," + num(c.patch.c) + "," + num(c.patch.d) + ",0.,";
    const int srf = b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.," + corners +
                                      "0.1,0.9,0.1,0.9;",
                             entry(1));
    const int uv = rectangle(b, c.lo, c.hi, nullptr);
    const int xyz = c.model ? rectangle(b, {0.2, 0.2}, {0.8, 0.8}, &c.patch) : 0;
    const int cos = b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(uv) + "," +
                                      std::to_string(xyz) + ",1;",
                             entry(1));
    b.entity(144, "144," + std::to_string(srf) + ",1,0," + std::to_string(cos) + ";");
    return b.text();
}

TEST(IgesSurfaceRange, PatchIsTheStatedRangeOfItsKnotsPatch)
{
    const Patch plane{10.0, 10.0}, skew{12.0, 11.0};
    const RangeCase cases[] = {
        {"plane, loop inside the stated range", plane, {0.2, 0.2}, {0.8, 0.7}, false, 0.2, 0.8, 0.2, 0.7, false},
        {"skew patch, loop inside the stated range", skew, {0.2, 0.2}, {0.8, 0.7}, false, 0.2, 0.8, 0.2, 0.7, false},
        {"skew patch, loop on the stated range within rounding", skew, {0.1 - 2e-9, 0.2}, {0.9 + 2e-9, 0.7},
         false, 0.1, 0.9, 0.2, 0.7, false},
        {"plane, loop reaching past the stated range", plane, {0.2, 0.2}, {0.9 + 2.4e-5, 0.7}, false, 0.1, 0.9,
         0.1, 0.9, true},
        {"skew patch, loop reaching past the stated range", skew, {0.2, 0.2}, {0.9 + 2.4e-5, 0.7}, false, 0.1,
         0.9, 0.1, 0.9, true},
        {"skew patch, loop past, model-space loop inside", skew, {0.2, 0.2}, {0.9 + 2.4e-5, 0.7}, true, 0.2, 0.8,
         0.2, 0.8, false},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(file(c)));
            ASSERT_EQ(r.code, 1) << r.log;
            ASSERT_EQ(ks_id_object(r.ob), KS_FACE_ID);
            auto *f = static_cast<ks_face *>(r.ob);
            EXPECT_EQ(ks_check(f), 0);
            // The patch covers the stated range of the knots' parameters.
            EXPECT_DOUBLE_EQ(*f->srf->node0->u, 0.1);
            EXPECT_DOUBLE_EQ(*f->srf->noden->u, 0.9);
            EXPECT_DOUBLE_EQ(*f->srf->node0->v, 0.1);
            EXPECT_DOUBLE_EQ(*f->srf->noden->v, 0.9);
            double a = 0.0, e = 0.0;
            EXPECT_EQ(ks_mp_area_fac(f, 1e-10, 1e-10, &a, &e), 0);
            const double exact = c.patch.area(c.s0, c.s1, c.t0, c.t1);
            // A model-space loop is pulled back within the object tolerance.
            EXPECT_NEAR(a, exact, (c.model ? 1e-6 : 1e-10) * exact) << r.log;
            const bool warned = r.log.find("Will use surface boundary") != std::string::npos;
            EXPECT_EQ(warned, c.warned) << r.log;
            if (c.warned) {
                EXPECT_NE(r.log.find("leaves the surface's domain"), std::string::npos) << r.log;
            }
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

} // namespace
