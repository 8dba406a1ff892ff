// Entities built from other entities: groups and composite curves take
// their members whatever the order of the file, a transformation pointer
// that names no matrix leaves its entity where it stands, and a member lost
// to a failure never leaves a composite curve with a gap.  Every loss is
// told through the reader's log.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "object/topology/topology_records.h"

namespace {

using P3 = std::array<double, 3>;

double distance(const P3 &a, const P3 &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from P to the curve's closest point.
double distance_to_curve(ks_ob *crv, const P3 &P)
{
    double t = 0.0;
    P3 q{};
    if (ks_close_point(crv, P.data(), &t) < 0 || ks_eval1_0(t, crv, q.data()) < 0)
        return 1e300;
    return distance(q, P);
}

std::string data_dir()
{
    std::string f = __FILE__; // <checkout>/tests/simple_api/iges_references_test.cpp
    const size_t slash = f.rfind('/');
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/data/iges_groups/";
}

std::FILE *open_data_file(const std::string &name)
{
    std::FILE *fp = std::fopen((data_dir() + name).c_str(), "rb");
    if (!fp)
        ADD_FAILURE() << "test data missing: " << data_dir() + name;
    return fp;
}

// Whether the last attempt at converting the entity ptr of the given type
// in the read logged a failure: its error line follows the last line that
// started it.
bool last_attempt_failed(const std::string &log, int ptr, int type)
{
    char started[64], failed[64];
    std::snprintf(started, sizeof started, "PASS 2 ID %5d TYPE %d ", ptr, type);
    std::snprintf(failed, sizeof failed, "ERROR: PASS 2 ID %d TYPE %d ", ptr, type);
    const size_t s = log.rfind(started), f = log.rfind(failed);
    return s != std::string::npos && f != std::string::npos && f > s;
}

// ------------------------------------------------------------------ groups

// A group (402) of a circular arc and a line, the arc placed by a
// translation by (100, 0, 0): the group is built whether the translation
// comes before the arc or after the group in the file.
TEST(IgesReferences, GroupTakesAMemberPlacedByALaterMatrix)
{
    for (const char *name : {"group_forward_matrix.igs", "group_control_matrix_first.igs"}) {
        SCOPED_TRACE(name);
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(open_data_file(name));
            const std::vector<ks_ob *> obs = members(r);
            ASSERT_EQ(r.code, 2) << r.log;
            ASSERT_EQ(ks_id_object(obs[0]), KS_CURVE_ID);
            ASSERT_EQ(ks_id_object(obs[1]), KS_CURVE_ID);
            // The quarter circle about (100, 0, 0) of radius 10 from (110, 0,
            // 0) to (100, 10, 0).
            const std::vector<P3> arc = curve_samples(obs[0], 8);
            ASSERT_EQ(arc.size(), 9u);
            EXPECT_LT(distance(arc.front(), {110, 0, 0}), 1e-12);
            EXPECT_LT(distance(arc.back(), {100, 10, 0}), 1e-12);
            for (const P3 &p : arc) {
                EXPECT_NEAR(distance(p, {100, 0, 0}), 10.0, 1e-9);
                EXPECT_EQ(p[2], 0.0);
            }
            // The line where the file puts it.
            const std::vector<P3> line = curve_samples(obs[1], 1);
            ASSERT_EQ(line.size(), 2u);
            EXPECT_EQ(line.front(), (P3{0, 0, 0}));
            EXPECT_EQ(line.back(), (P3{5, 0, 0}));
            EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

// A group that holds another group written after it gets the inner group's
// members, also when these wait for a matrix further on.
TEST(IgesReferences, GroupOfALaterGroup)
{
    IgesFileBuilder b;
    b.entity(402, "402,1,3;");                // 1: outer group of the inner one
    b.entity(402, "402,2,5,7;");              // 3: inner group
    IgesEntry member;
    member.sub = 2;
    member.trans = 9;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;", member); // 5, placed by 9
    member.trans = 0;
    b.entity(116, "116,1.,2.,3.,0;", member); // 7
    b.entity(124, "124,1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,7.;"); // 9: up by 7
    KsCountingMemory mem;
    {
        IgesRead r = read_iges(text_file(b.text()));
        const std::vector<ks_ob *> obs = members(r);
        // The outer group holds a copy of the inner one (a list, not taken
        // apart); the inner group's members come in as top-level objects.
        ASSERT_EQ(r.code, 3) << r.log;
        ASSERT_EQ(ks_id_object(obs[0]), KS_LIST_ID);
        ASSERT_EQ(ks_count(obs[0]), 2);
        const std::vector<ks_ob *> copies = {ks_index(obs[0], 0), ks_index(obs[0], 1)};
        for (const auto &pair : {copies, std::vector<ks_ob *>{obs[1], obs[2]}}) {
            ASSERT_EQ(ks_id_object(pair[0]), KS_CURVE_ID);
            const std::vector<P3> line = curve_samples(pair[0], 1);
            ASSERT_EQ(line.size(), 2u);
            EXPECT_EQ(line.front(), (P3{0, 0, 7}));
            EXPECT_EQ(line.back(), (P3{1, 0, 7}));
            EXPECT_EQ(ks_id_object(pair[1]), KS_POINT_ID);
        }
        EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
        ks_delete(&r.ob);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// The planar face [x0, x0 + 10] x [0, 10] of z = 0 as a trimmed surface on
// its natural loop (a 144 on a bilinear 128 plane), or, with no surface
// (the pointer names no entity), a face that fails.
int square_face(IgesFileBuilder &b, double x0, bool sound, const IgesEntry &e)
{
    if (!sound)
        return b.entity(144, "144,99,0,0,0;", e);
    std::string grid;
    for (double y : {0.0, 10.0})
        for (double x : {x0, x0 + 10})
            grid += std::to_string(x) + "," + std::to_string(y) + ",0.,";
    const int srf =
        b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.," + grid + "0.,1.,0.,1.;",
                 subordinate_entry());
    return b.entity(144, "144," + std::to_string(srf) + ",0,0,0;", e);
}

// The faces among the objects, lists taken apart: the x of each one's
// middle.
void face_middles(ks_ob *ob, std::vector<double> *x)
{
    if (ks_id_object(ob) == KS_LIST_ID) {
        for (int i = 0; i < ks_count(ob); ++i)
            face_middles(ks_index(ob, i), x);
    } else if (ks_id_object(ob) == KS_FACE_ID) {
        ks_surface *srf = static_cast<ks_face *>(ob)->srf;
        double d[4] = {0, 0, 0, 0};
        P3 p{NAN, NAN, NAN};
        if (ks_domain(srf, d) == 0)
            ks_eval2_0(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), srf, p.data()); // u0, v0, u1, v1
        x->push_back(p[0]);
    }
}

// A group holding a group of two faces, one of which fails, and a face of
// its own; and a group of three faces, the second failing.  Each group
// keeps its sound faces, whatever the order of the file, and the log names
// the member each group left out.
TEST(IgesReferences, GroupsKeepTheirSoundFacesAndNameTheFailedOne)
{
    const struct Case {
        const char *what;
        bool nested, groups_first;
        int members; // faces and group copies as members of the outer group
    } cases[] = {
        {"a group of a group, the groups first", true, true, 2},
        {"a group of a group, the faces first", true, false, 2},
        {"a group of faces, the group first", false, true, 2},
        {"a group of faces, the faces first", false, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        const IgesEntry dep = subordinate_entry();
        // Pointers are known before the entities: each one takes two
        // directory records, and a sound face's surface goes first.
        int outer = 0, inner = 0, a = 0, bad = 0, other = 0;
        std::string outer_text, inner_text;
        auto add_faces = [&] {
            a = square_face(b, 0, true, dep);
            bad = square_face(b, 0, false, dep);
            other = square_face(b, 20, true, dep);
        };
        if (!c.groups_first)
            add_faces();
        const int first = int(b.d.size()) + 1;
        const int later = c.groups_first ? first + (c.nested ? 4 : 2) : 0;
        const int pa = c.groups_first ? later + 2 : a, pbad = c.groups_first ? later + 4 : bad,
                  pother = c.groups_first ? later + 8 : other;
        if (c.nested) {
            const int pinner = first + 2;
            outer = b.entity(402, "402,2," + std::to_string(pinner) + "," + std::to_string(pother) + ";");
            inner = b.entity(402, "402,2," + std::to_string(pa) + "," + std::to_string(pbad) + ";", dep);
            ASSERT_EQ(inner, pinner);
        } else {
            outer = b.entity(402, "402,3," + std::to_string(pa) + "," + std::to_string(pbad) + "," +
                                      std::to_string(pother) + ";");
        }
        if (c.groups_first) {
            add_faces();
            ASSERT_EQ(a, pa);
            ASSERT_EQ(bad, pbad);
            ASSERT_EQ(other, pother);
        }
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(b.text()));
            ASSERT_EQ(r.code, c.members) << r.log;
            std::vector<double> middles;
            for (ks_ob *ob : members(r))
                face_middles(ob, &middles);
            EXPECT_EQ(middles, (std::vector<double>{5, 25})) << r.log;
            const int group = c.nested ? inner : outer;
            const std::string line = "ERROR: (IGES type 402) Member 2 of the group ID " + std::to_string(group) +
                                     ", entity " + std::to_string(bad) + ", failed ... left out.\n";
            const size_t at = r.log.find(line);
            EXPECT_NE(at, std::string::npos) << r.log;
            EXPECT_EQ(r.log.find(line, at + 1), std::string::npos) << r.log;
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (c.nested && c.groups_first)
            expect_refusals_balanced(b.text(), c.members);
    }
}

// -------------------------------------------------- transformation pointers

// A line whose transformation pointer names no matrix is kept where its
// coordinates put it, and the dangling pointer is logged; one naming a
// matrix that failed to read is lost, and that is logged.
TEST(IgesReferences, TransformationPointerThatNamesNoMatrix)
{
    const struct {
        const char *what;
        int trans;
        bool kept;
    } cases[] = {
        {"no pointer", 0, true},
        {"beyond the directory", 99, true},
        {"negative", -5, true},
        {"between two entries", 4, true},
        {"itself", 1, true},
        {"a line", 3, true},
        {"a matrix that failed", 5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        IgesFileBuilder b;
        IgesEntry e;
        e.trans = c.trans;
        b.entity(110, "110,0.,0.,0.,1.,0.,0.;", e);  // 1
        b.entity(110, "110,0.,0.,0.,0.,3.,0.;");     // 3
        b.entity(124, "124,1.,0.,0.,1.0D999,0.,1.,0.,0.,0.,0.,1.,0.;"); // 5: not finite
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(b.text()), nullptr, kIgesLogTrace);
            const std::vector<ks_ob *> obs = members(r);
            ASSERT_EQ(r.code, c.kept ? 2 : 1) << r.log;
            if (c.kept) {
                const std::vector<P3> line = curve_samples(obs[0], 1);
                ASSERT_EQ(line.size(), 2u);
                EXPECT_EQ(line.front(), (P3{0, 0, 0}));
                EXPECT_EQ(line.back(), (P3{1, 0, 0}));
                EXPECT_EQ(r.log.find("ERROR: PASS 1 ID 1 "), std::string::npos);
                EXPECT_EQ(r.log.find("ERROR: PASS 2 ID 1 "), std::string::npos);
            } else {
                EXPECT_TRUE(last_attempt_failed(r.log, 1, 110)) << r.log;
            }
            const std::string warning = "WARNING: ID 1 TYPE 110 line names transformation " +
                                        std::to_string(c.trans) +
                                        ", which is no transformation matrix: kept untransformed.\n";
            EXPECT_EQ(r.log.find(warning) != std::string::npos, c.kept && c.trans != 0) << r.log;
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

// ---------------------------------------------------------- composite curves

// A line (0,0,0)-(1,0,0), a quarter circle about (1,1,0) to (2,1,0) and a
// line to (2,3,0), members of a composite curve, and a point on its own.
// A case may replace the text of the second or third member or the
// composite's.
struct CompositeFile {
    std::string second = "100,0.,1.,1.,1.,0.,2.,1.;";
    std::string third = "110,2.,1.,0.,2.,3.,0.;";
    int third_type = 110;
    std::string members = "102,3,1,3,5;";

    std::string text() const
    {
        IgesFileBuilder b;
        IgesEntry member;
        member.sub = 2;
        b.entity(110, "110,0.,0.,0.,1.,0.,0.;", member); // 1
        b.entity(100, second, member);                    // 3
        b.entity(third_type, third, member);              // 5
        b.entity(102, members);                           // 7
        b.entity(116, "116,4.,5.,6.,0;");                 // 9
        return b.text();
    }
};

// Whether crv is the whole path of the composite file: its ends, every
// sample of it on one of the three pieces, and every piece on it.
void expect_whole_path(ks_ob *crv)
{
    ASSERT_EQ(ks_id_object(crv), KS_CURVE_ID);
    const double kPi = 3.14159265358979323846;
    auto off_path = [&](const P3 &p) {
        const double on_first = p[0] >= 0 && p[0] <= 1 ? std::hypot(p[1], p[2]) : 1e300;
        const double on_arc = p[0] >= 1 && p[1] <= 1 ? std::fabs(std::hypot(p[0] - 1, p[1] - 1) - 1) + std::fabs(p[2])
                                                      : 1e300;
        const double on_third = p[1] >= 1 && p[1] <= 3 ? std::hypot(p[0] - 2, p[2]) : 1e300;
        return std::min(on_first, std::min(on_arc, on_third));
    };
    const std::vector<P3> pts = curve_samples(crv, 60);
    ASSERT_EQ(pts.size(), 61u);
    EXPECT_LT(distance(pts.front(), {0, 0, 0}), 1e-12);
    EXPECT_LT(distance(pts.back(), {2, 3, 0}), 1e-12);
    for (const P3 &p : pts)
        EXPECT_LT(off_path(p), 1e-9);
    std::vector<P3> pieces = {{0.5, 0, 0}, {2, 2, 0}};
    for (double a : {0.1, 0.25, 0.4})
        pieces.push_back({1 + std::sin(a * kPi), 1 - std::cos(a * kPi), 0});
    for (const P3 &q : pieces)
        EXPECT_LT(distance_to_curve(crv, q), 1e-9) << q[0] << " " << q[1];
}

// Members that add nothing to the path are left out; a member that failed
// takes the composite with it.  Each is told in the log.
TEST(IgesReferences, CompositeCurveMembers)
{
    const std::string sound = CompositeFile().text();
    CompositeFile point;
    point.members = "102,4,1,3,9,5;";
    CompositeFile dangling;
    dangling.members = "102,4,1,3,99,5;";
    CompositeFile failed;
    failed.second = "100,0.,1.,1.,1.,1.,1.,1.;"; // radius zero
    CompositeFile later;
    later.members = "102,3,1,3,11;"; // the third member after the composite
    IgesFileBuilder later_file;
    {
        IgesEntry member;
        member.sub = 2;
        later_file.entity(110, "110,0.,0.,0.,1.,0.,0.;", member);
        later_file.entity(100, later.second, member);
        later_file.entity(116, "116,9.,9.,9.,0;", member);
        later_file.entity(102, later.members);
        later_file.entity(116, "116,4.,5.,6.,0;");
        later_file.entity(110, later.third, member); // 11
    }
    const struct {
        const char *what;
        std::string text;
        bool whole;
        const char *logged;
    } cases[] = {
        {"sound", sound, true, nullptr},
        {"a point among the members", point.text(), true,
         "WARNING: (IGES type 102) Member 9 is no curve; left out.\n"},
        {"a pointer that names no entry", dangling.text(), true,
         "WARNING: (IGES type 102) Member 99 has no curve; left out.\n"},
        {"a member that fails", failed.text(), false,
         "ERROR: (IGES type 102) Member 3 failed: no composite curve without it.\n"},
        {"a member after the composite", later_file.text(), true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(c.text), nullptr, kIgesLogTrace);
            const std::vector<ks_ob *> obs = members(r);
            ASSERT_EQ(r.code, c.whole ? 2 : 1) << r.log;
            if (c.whole)
                expect_whole_path(obs[0]);
            else
                EXPECT_TRUE(last_attempt_failed(r.log, 7, 102)) << r.log;
            ASSERT_EQ(ks_id_object(obs.back()), KS_POINT_ID);
            if (c.logged)
                EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
            else
                EXPECT_EQ(r.log.find("(IGES type 102) Member"), std::string::npos) << r.log;
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

// A composite curve does not wait for a member of a type the reader makes
// nothing of: it is built in the first pass, so that a curve on a surface
// written before it finds it in the next.
TEST(IgesReferences, CompositeCurveDoesNotWaitForAnUnreadMember)
{
    IgesFileBuilder b;
    IgesEntry sub;
    sub.sub = 1;
    b.entity(142, "142,0,3,0,15,2;", sub); // 1: the loop of the composite on the plane
    b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,"
                  "0.,0.,0.,10.,0.,0.,0.,10.,0.,10.,10.,0.,0.,1.,0.,1.;",
             sub);                                    // 3: z = 0 over [0, 10]^2
    b.entity(110, "110,2.,2.,0.,8.,2.,0.;", sub);     // 5
    b.entity(110, "110,8.,2.,0.,8.,8.,0.;", sub);     // 7
    b.entity(110, "110,8.,8.,0.,2.,8.,0.;", sub);     // 9
    b.entity(110, "110,2.,8.,0.,2.,2.,0.;", sub);     // 11
    b.entity(130, "130,5,0.5,0,0.,0.,0.,1.,0.,0.,0.;", sub); // 13: an offset curve
    b.entity(102, "102,5,5,7,13,9,11;", sub);         // 15
    b.entity(144, "144,3,1,0,1;");                   // 17
    IgesRead r = read_iges(text_file(b.text()));
    EXPECT_EQ(r.code, 1) << r.log;
    EXPECT_EQ(ks_id_object(r.ob), KS_FACE_ID);
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("WARNING: Unable to get outer boundary"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("WARNING: (IGES type 102) Member 13 has no curve; left out.\n"), std::string::npos);
    ks_delete(&r.ob);
}

// Each allocation of a read refused in turn: the read fails whole, or each
// entity comes in right or is missing with its failure logged; the
// composite curve is never handed out with a segment missing.
TEST(IgesReferences, RefusedAllocationsLoseEntitiesAloud)
{
    const std::string text = CompositeFile().text();
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        KsCountingMemory mem;
        mem.fail_once(k);
        IgesRead r = read_iges(text_file(text));
        const long refused = mem.refusals();
        mem.fail_from(-1); // the checks below allocate too
        if (r.code < 0) {
            EXPECT_EQ(r.ob, nullptr);
            EXPECT_TRUE(r.code == -5 || r.code == -6) << r.code;
        } else {
            ks_ob *composite = nullptr, *point = nullptr;
            for (ks_ob *ob : members(r)) {
                if (ks_id_object(ob) == KS_CURVE_ID && !composite)
                    composite = ob;
                else if (ks_id_object(ob) == KS_POINT_ID && !point)
                    point = ob;
                else
                    ADD_FAILURE() << "unexpected object";
            }
            if (composite)
                expect_whole_path(composite);
            else
                EXPECT_TRUE(last_attempt_failed(r.log, 7, 102)) << r.log;
            if (point) {
                const auto *p = static_cast<ks_point *>(point);
                EXPECT_EQ((P3{p->array[0], p->array[1], p->array[2]}), (P3{4, 5, 6}));
            } else {
                EXPECT_TRUE(last_attempt_failed(r.log, 9, 116)) << r.log;
            }
        }
        ks_delete(&r.ob);
        EXPECT_EQ(mem.allocations(), mem.frees());
        if (refused == 0) {
            EXPECT_EQ(r.code, 2);
            break;
        }
        ASSERT_LT(k, 100000);
    }
}

} // namespace
