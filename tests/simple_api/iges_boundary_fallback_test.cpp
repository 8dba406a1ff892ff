// Trimmed surfaces whose boundary entity fails for good (a parameter-space
// loop that leaves the surface's domain): the face comes as the log says,
// with the surface's boundary in place of the outer loop, without the
// inner loop it could not add, or with the loop of the model-space curves
// pulled back onto the surface where the file has them, wherever the group
// that holds the face stands in the file.  A face built only in the last
// pass came after a group written before it, which had gathered its
// members already: the face was neither in the result nor named in the log.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "query/integrals/mass_properties.h"
#include "topology/records/topology_queries.h"

namespace {

using P2 = std::array<double, 2>;

IgesEntry entry(int sub, int use = 0, int form = 0)
{
    IgesEntry e;
    e.sub = sub;
    e.use = use;
    e.form = form;
    return e;
}

std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// The rectangle [u0, u1] x [v0, v1] as a closed polyline (copious data), in
// the parameter plane (z 0) or in model space scaled by `scale`.
int rectangle(IgesFileBuilder &b, const P2 &lo, const P2 &hi, bool uv, double scale = 1.0)
{
    const P2 c[5] = {lo, {hi[0], lo[1]}, hi, {lo[0], hi[1]}, lo};
    std::string p = "106,2,5";
    for (const P2 &q : c)
        p += "," + num(scale * q[0]) + "," + num(scale * q[1]) + ",0.";
    return b.entity(106, p + ";", entry(1, uv ? 5 : 0, 12));
}

int curve_on(IgesFileBuilder &b, int srf, int uv, int xyz)
{
    return b.entity(142, "142,0," + std::to_string(srf) + "," + std::to_string(uv) + "," + std::to_string(xyz) + ",1;",
                    entry(1));
}

struct Fallback {
    const char *what;
    bool group_first;
    bool loop_leaves;   // the outer loop leaves the domain
    bool hole_leaves;   // there is an inner loop, and it leaves the domain
    bool model_space;   // the outer 142 has the model-space loop too
    double area;
    const char *says;   // the warning the log must hold, or null
};

// The plane z = 0 over [0, 10] x [0, 10] on [0, 1] x [0, 1], trimmed by a
// 144 held by a 402 group, the group written before or after the face's
// entities (its member pointer is known from the entity count).
std::string file(const Fallback &c)
{
    IgesFileBuilder b;
    // Entities in order: [group], plane, outer loop(s), 142, [hole loop,
    // 142], 144, [group].
    const int first = c.group_first ? 3 : 1;
    const int entities = 3 + (c.model_space ? 1 : 0) + (c.hole_leaves ? 2 : 0) + 1;
    const int face_ptr = first + 2 * (entities - 1);
    if (c.group_first)
        b.entity(402, "402,1," + std::to_string(face_ptr) + ";", entry(0, 0, 7));
    const int srf = b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                                  "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.,0.,1.,0.,1.;",
                             entry(1));
    // The outer loop: [0.5, 1.5] x [0.2, 0.8] leaves the domain; the
    // model-space loop is [2, 8] x [2, 8], which the surface holds.
    const int uv = c.loop_leaves ? rectangle(b, {0.5, 0.2}, {1.5, 0.8}, true) : rectangle(b, {0.1, 0.1}, {0.9, 0.9}, true);
    const int xyz = c.model_space ? rectangle(b, {0.2, 0.2}, {0.8, 0.8}, false, 10.0) : 0;
    const int outer = curve_on(b, srf, uv, xyz);
    std::string p = "144," + std::to_string(srf) + ",1," + (c.hole_leaves ? "1," : "0,") + std::to_string(outer);
    if (c.hole_leaves) {
        const int hole = rectangle(b, {0.4, 0.4}, {1.2, 0.6}, true);
        p += "," + std::to_string(curve_on(b, srf, hole, 0));
    }
    const int face = b.entity(144, p + ";", entry(2));
    EXPECT_EQ(face, face_ptr);
    if (!c.group_first)
        b.entity(402, "402,1," + std::to_string(face) + ";", entry(0, 0, 7));
    return b.text();
}

double face_area(ks_face *f)
{
    double a = 0.0, e = 0.0;
    EXPECT_EQ(ks_mp_area_fac(f, 1e-10, 1e-10, &a, &e), 0);
    return a;
}

const Fallback kCases[] = {
    {"loop leaves, group first", true, true, false, false, 100.0,
     "Unable to get outer boundary information from\n         IGES file.  Will use surface boundary."},
    {"loop leaves, group last", false, true, false, false, 100.0,
     "Unable to get outer boundary information from\n         IGES file.  Will use surface boundary."},
    {"hole leaves, group first", true, false, true, false, 64.0, "Unable to add an inner boundary - continuing."},
    {"hole leaves, group last", false, false, true, false, 64.0, "Unable to add an inner boundary - continuing."},
    {"loop leaves, model-space loop kept, group first", true, true, false, true, 36.0, nullptr},
};

TEST(IgesBoundaryFallback, FaceComesAsTheLogSaysWhereverItsGroupStands)
{
    for (const Fallback &c : kCases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(file(c)));
            ASSERT_EQ(r.code, 1) << r.log;
            ASSERT_EQ(ks_id_object(r.ob), KS_FACE_ID) << r.log;
            auto *f = static_cast<ks_face *>(r.ob);
            EXPECT_EQ(ks_check(f), 0);
            EXPECT_NEAR(face_area(f), c.area, 1e-9 * c.area);
            EXPECT_EQ(ks_n_face_null_twin(f, 0), 4);
            if (c.says) {
                EXPECT_NE(r.log.find(c.says), std::string::npos) << r.log;
            } else {
                EXPECT_EQ(r.log.find("Will use surface boundary"), std::string::npos) << r.log;
            }
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(IgesBoundaryFallback, RefusedAllocationsLeaveNothingBehind)
{
    expect_refusals_balanced(file(kCases[0]), 1);
}

// A refusal of memory fails a conversion once: the next pass builds the
// loop, and the face waits for it rather than giving it up.
TEST(IgesBoundaryFallback, OneRefusalDoesNotMakeTheFaceGiveUpItsLoop)
{
    const Fallback sound{"loop inside, group first", true, false, false, false, 64.0, nullptr};
    const std::string text = file(sound);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        IgesRead r = read_iges(text_file(text));
        if (r.code == 1 && ks_id_object(r.ob) == KS_FACE_ID) {
            EXPECT_NEAR(face_area(static_cast<ks_face *>(r.ob)), 64.0, 1e-9 * 64.0) << k;
        }
        ks_delete(&r.ob);
        if (mem.refusals() == 0)
            break;
        ASSERT_LT(k, 200000);
    }
}

} // namespace
