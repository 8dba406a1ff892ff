// What the IGES reader says about what it leaves out: entities the file's
// status fields keep out of the result, and loops and faces that a face or
// a shell does not take.  Each file is read with the log attached; the
// objects handed back are checked against the geometry the file holds,
// and the log must name every entity left out, by its directory pointer,
// with its reason, and nothing more.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"

namespace {

std::string messages_data_dir()
{
    std::string f = __FILE__; // <checkout>/tests/simple_api/iges_messages_test.cpp
    const size_t slash = f.rfind('/');
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/data/iges_messages/";
}

IgesRead read_messages_file(const char *name)
{
    return read_iges(std::fopen((messages_data_dir() + name).c_str(), "rb"));
}

// The log's lines that report something left out, in order.
std::vector<std::string> left_out_lines(const std::string &log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(" ... left out.") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Corners of the face's outer loop in space, from the 3-D starts of its
// trimming edges (the natural loop of a bilinear plane has straight sides).
std::vector<std::array<double, 3>> outer_corners(ks_face *f)
{
    std::vector<std::array<double, 3>> pts;
    if (!f || !f->ob || !f->ob->te0)
        return pts;
    ks_tedge *te = f->ob->te0;
    do {
        double d[2], P[3] = {NAN, NAN, NAN};
        ks_curve *e = te->edge ? te->edge : te->twin ? te->twin->edge : nullptr;
        if (!e || ks_domain(e, d) != 0)
            return {};
        ks_eval1_0(te->revedge ? d[1] : d[0], e, P);
        pts.push_back({P[0], P[1], P[2]});
        te = te->next;
    } while (te != f->ob->te0 && pts.size() < 100);
    return pts;
}

// Area of the planar polygon through the corners and their mean x.
void polygon_area_and_mean_x(const std::vector<std::array<double, 3>> &pts, double *area, double *mean_x)
{
    double N[3] = {0, 0, 0}, sx = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
        N[0] += a[1] * b[2] - a[2] * b[1];
        N[1] += a[2] * b[0] - a[0] * b[2];
        N[2] += a[0] * b[1] - a[1] * b[0];
        sx += a[0];
    }
    *area = 0.5 * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    *mean_x = pts.empty() ? NAN : sx / double(pts.size());
}

// The face is the whole square [0, 10]^2 of z = 0 with no hole: its outer
// loop is the surface's natural one, the loop the file gave it left out.
void expect_whole_square(ks_face *f, const char *what)
{
    ASSERT_NE(f, nullptr) << what;
    ASSERT_NE(f->ob, nullptr) << what;
    EXPECT_EQ(f->ob->next, f->ob) << what << ": the face has a hole";
    double area = 0, mean_x = 0;
    const auto corners = outer_corners(f);
    ASSERT_FALSE(corners.empty()) << what;
    polygon_area_and_mean_x(corners, &area, &mean_x);
    EXPECT_NEAR(area, 100.0, 1e-9) << what;
    EXPECT_NEAR(mean_x, 5.0, 1e-9) << what;
    for (const auto &p : corners)
        EXPECT_NEAR(p[2], 0.0, 1e-12) << what;
}

// Every file and the lines it must log about what it leaves out, in the
// order the reader decides them (the converters' lines during the passes,
// then the status decisions in directory order).
TEST(IgesLeftOut, EveryEntityLeftOutIsNamedWithItsReason)
{
    struct Case {
        const char *file;
        int code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // Surface, vertex list, four lines, edge list and loop entity, all
        // physically dependent, and the face on them (17), dependent too:
        // nothing is imported.  The face alone is reported; what it was
        // built from needs no line.  Its loop entity is not a boundary.
        {"dependent_face_with_loop.igs", 0,
         {"WARNING: (IGES type 510) Loop 1 of the face ID 17, entity 15, is a loop entity (TYPE 508), which "
          "does not bound a face ... left out.",
          "WARNING: ID 17 TYPE 510 face is physically dependent and no imported entity uses it ... left out."}},
        // The same face, independent: it comes in on its surface's natural
        // loop, and the loop entity is reported.
        {"face_with_loop_entity.igs", 1,
         {"WARNING: (IGES type 510) Loop 1 of the face ID 17, entity 15, is a loop entity (TYPE 508), which "
          "does not bound a face ... left out."}},
        // A boundary entity (3) with no curves fails; the face (5) is built
        // without it.
        {"face_with_failed_boundary.igs", 1,
         {"ERROR: (IGES type 510) Loop 1 of the face ID 5, entity 3, failed ... left out."}},
        // A face (5) whose loop pointers name a line (3) and no entity.
        {"face_with_foreign_loops.igs", 1,
         {"WARNING: (IGES type 510) Loop 1 of the face ID 5, entity 3, is no boundary (TYPE 110 line) ... left out.",
          "WARNING: (IGES type 510) Loop 2 of the face ID 5, entity 99, names no entity ... left out."}},
        // A shell (13) of the face on [0, 10]^2 (3), a face on [20, 30] x
        // [0, 10] (7) that touches it nowhere, and a face on a line (11,
        // which fails).  The failing face keeps the shell waiting through
        // the passes that may still convert it; each member left out is
        // reported once, when the shell is built.
        {"shell_with_apart_and_failed_faces.igs", 1,
         {"WARNING: (IGES type 514) Face 2 of the shell ID 13, entity 7, shares no edge with it ... left out.",
          "ERROR: (IGES type 514) Face 3 of the shell ID 13, entity 11, failed ... left out."}},
        // Lines: visible (1), blanked (3), annotation (5), dependent and
        // used by nothing (7); two dependent lines (9, 11) in a composite
        // curve (13); an empty group (15).
        {"status_fields.igs", 2,
         {"WARNING: ID 3 TYPE 110 line is blanked ... left out.",
          "WARNING: ID 5 TYPE 110 line has entity use flag 1 (annotation), which is not imported ... left out.",
          "WARNING: ID 7 TYPE 110 line is physically dependent and no imported entity uses it ... left out.",
          "WARNING: ID 15 TYPE 402 subfigure made no object ... left out."}},
    };
    for (const Case &c : cases) {
        IgesRead r = read_messages_file(c.file);
        EXPECT_EQ(r.code, c.code) << c.file << "\n" << r.log;
        EXPECT_EQ(left_out_lines(r.log), c.lines) << c.file << "\n" << r.log;
        if (r.ob)
            ks_delete(&r.ob);
    }
}

// The objects the files give are the ones the reader's rules make, with or
// without the messages: the faces keep the surfaces' natural loops, the
// shell only the face its first face joins, and the status fields keep
// the visible line and the composite curve alone.
TEST(IgesLeftOut, ObjectsOfFilesWithEntitiesLeftOut)
{
    {
        IgesRead r = read_messages_file("dependent_face_with_loop.igs");
        EXPECT_EQ(r.code, 0) << r.log;
        EXPECT_EQ(r.ob, nullptr);
    }
    for (const char *file :
         {"face_with_loop_entity.igs", "face_with_failed_boundary.igs", "face_with_foreign_loops.igs"}) {
        IgesRead r = read_messages_file(file);
        ASSERT_EQ(r.code, 1) << file << "\n" << r.log;
        ASSERT_NE(r.ob, nullptr) << file;
        ASSERT_EQ(ks_id_object(r.ob), KS_FACE_ID) << file;
        EXPECT_EQ(ks_check(r.ob), 0) << file;
        expect_whole_square(static_cast<ks_face *>(r.ob), file);
        ks_delete(&r.ob);
    }
    {
        IgesRead r = read_messages_file("shell_with_apart_and_failed_faces.igs");
        ASSERT_EQ(r.code, 1) << r.log;
        ASSERT_NE(r.ob, nullptr);
        ASSERT_EQ(ks_id_object(r.ob), KS_SHELL_ID);
        EXPECT_EQ(ks_check(r.ob), 0);
        auto *sh = static_cast<ks_shell *>(r.ob);
        ASSERT_NE(sh->face0, nullptr);
        EXPECT_EQ(sh->face0->next, sh->face0) << "the shell took more than its first face";
        expect_whole_square(sh->face0, "shell face");
        ks_delete(&r.ob);
    }
    {
        IgesRead r = read_messages_file("status_fields.igs");
        ASSERT_EQ(r.code, 2) << r.log;
        ASSERT_NE(r.ob, nullptr);
        ASSERT_EQ(ks_id_object(r.ob), KS_LIST_ID);
        auto *list = static_cast<ks_list *>(r.ob);
        ASSERT_EQ(list->length, 2);
        // Ends of the visible line (0,0)-(1,0) and of the composite curve
        // (0,1)-(2,1), all at z = 0.
        const double ends[2][2][3] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {2, 1, 0}}};
        ks_list_link *link = list->link0;
        for (int i = 0; i < 2 && link; ++i, link = link->next) {
            const auto pts = curve_samples(link->ob, 4);
            ASSERT_EQ(pts.size(), 5u) << i;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(pts.front()[k], ends[i][0][k], 1e-12) << i;
                EXPECT_NEAR(pts.back()[k], ends[i][1][k], 1e-12) << i;
            }
        }
        ks_delete(&r.ob);
    }
}

} // namespace

// Entity types the reader has no converter for make nothing; the log counts
// them once per file, type by type in the order first met, so a host whose
// file of IGES 5 analytic surfaces (190 to 198) comes back short learns why.
// Null entities and vertex and edge lists are not counted: the first are
// empty by definition, the others feed loops.
TEST(IgesLeftOut, TypesTheReaderDoesNotConvertAreCountedOnce)
{
    IgesFileBuilder b;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;");
    const int point = b.entity(116, "116,0.,0.,0.,0;");
    const int dir = b.entity(123, "123,0.,0.,1.;");
    const int ref = b.entity(123, "123,1.,0.,0.;");
    b.entity(192, "192," + std::to_string(point) + "," + std::to_string(dir) + ",2.;");
    b.entity(190, "190," + std::to_string(point) + "," + std::to_string(dir) + ";");
    b.entity(192, "192," + std::to_string(point) + "," + std::to_string(dir) + ",3.," + std::to_string(ref) +
                      ";",
             IgesEntry{0, 0, 0, 0, 1});
    b.entity(0, "0;");
    IgesRead r = read_iges(text_file(b.text()));
    EXPECT_EQ(r.code, 2) << r.log; // the line and the point
    const std::vector<std::string> expected = {
        "WARNING: 2 entities of TYPE 123 unknown, which this reader does not convert ... left out.",
        "WARNING: 2 entities of TYPE 192 right circular cylindrical surface, which this reader does not convert "
        "... left out.",
        "WARNING: 1 entity of TYPE 190 plane surface, which this reader does not convert ... left out.",
    };
    EXPECT_EQ(left_out_lines(r.log), expected) << r.log;
    if (r.ob)
        ks_delete(&r.ob);

    // Past the types named one by one, the rest are counted together.
    IgesFileBuilder many;
    for (int t = 0; t < 40; ++t)
        many.entity(5001 + t, std::to_string(5001 + t) + ";");
    many.entity(5001, "5001;");
    IgesRead m = read_iges(text_file(many.text()));
    EXPECT_EQ(m.code, 0) << m.log;
    const auto lines = left_out_lines(m.log);
    ASSERT_EQ(lines.size(), 33u) << m.log;
    EXPECT_EQ(lines[0], "WARNING: 2 entities of TYPE 5001 unknown, which this reader does not convert ... left out.");
    EXPECT_EQ(lines[32], "WARNING: 8 more entities of types this reader does not convert ... left out.");
}

namespace {

// The summary that ends the log: from its first line to the end.
std::string summary_of(const std::string &log)
{
    const size_t at = log.rfind("IGES read: ");
    return at == std::string::npos ? std::string() : log.substr(at);
}

// The bilinear plane [0, 10]^2 of z = 0, physically dependent, and the
// face on its natural loop.
void plane_face(IgesFileBuilder &b)
{
    IgesEntry dep;
    dep.sub = 1;
    const int srf = b.entity(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,10.,0.,0.,"
                                  "0.,10.,0.,10.,10.,0.,0.,1.,0.,1.;",
                             dep);
    b.entity(144, "144," + std::to_string(srf) + ",0,0,0;");
}

// A file whose every entity comes in logs its summary alone: no trace of
// the read unless the log's detail asks for it, and then the summary
// still ends the log.
TEST(IgesSummary, FileThatConvertsWholeLogsItsSummaryAlone)
{
    IgesFileBuilder b;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;");                        // 1
    plane_face(b);                                                    // 3, 5
    IgesEntry dep;
    dep.sub = 1;
    const int arc = b.entity(100, "100,0.,0.,0.,1.,0.,0.,1.;", dep); // 7
    const int line = b.entity(110, "110,0.,1.,0.,-1.,1.,0.;", dep);  // 9
    b.entity(102, "102,2," + std::to_string(arc) + "," + std::to_string(line) + ";"); // 11
    const std::string summary = "IGES read: 6 entities, 0 left out, 1 face made, 3 objects returned.\n";
    {
        IgesRead r = read_iges(text_file(b.text()));
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.log, summary);
        ks_delete(&r.ob);
    }
    {
        IgesRead r = read_iges(text_file(b.text()), nullptr, kIgesLogTrace);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.log.rfind("File has S 1  G 1  D 12  P 7\n", 0), 0u) << r.log;
        EXPECT_NE(r.log.find("PASS 1 ID     5 TYPE 144 trimmed surface\n"), std::string::npos) << r.log;
        EXPECT_EQ(summary_of(r.log), summary) << r.log;
        ks_delete(&r.ob);
    }
}

// The summary lists every entity left out, by reason and type, with its
// directory pointer, sixteen pointers a line.
TEST(IgesSummary, EntitiesLeftOutAreListedByReasonAndType)
{
    IgesFileBuilder b;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;");                     // 1: comes in
    b.entity(110, "110,0.,0.,0.,2.,0.,0.;", IgesEntry{0, 1});    // 3: blanked
    b.entity(110, "110,0.,0.,0.,3.,0.,0.;", IgesEntry{0, 0, 0, 1}); // 5: annotation
    b.entity(110, "110,0.,0.,0.,4.,0.,0.;", IgesEntry{0, 0, 1}); // 7: dependent, unused
    // 9: a circle arc whose start lies 0.1 off the circle; 11: the
    // composite curve of it.
    b.entity(104, "104,1.,0.,1.,0.,0.,-1.,0.,1.1,0.,0.,1.;");
    b.entity(102, "102,1,9;");
    for (int i = 0; i < 18; ++i) // 13 to 47: a type not converted
        b.entity(406, "406,0;");
    b.entity(402, "402,0;"); // 49: an empty group
    IgesRead r = read_iges(text_file(b.text()));
    EXPECT_EQ(r.code, 1) << r.log;
    const std::string expected =
        "IGES read: 25 entities, 24 left out, 0 faces made, 1 object returned.\n"
        "  left out, conversion failed: 1 TYPE 104 conic arc, ID 9\n"
        "  left out, conversion failed: 1 TYPE 102 composite curve, ID 11\n"
        "  left out, type not converted by this reader: 18 TYPE 406 perspective, ID 13 15 17 19 21 23 25 27 29 31 "
        "33 35 37 39 41 43\n"
        "      45 47\n"
        "  left out, entity use flag not imported: 1 TYPE 110 line, ID 5\n"
        "  left out, blanked: 1 TYPE 110 line, ID 3\n"
        "  left out, subordinate, used by no imported entity: 1 TYPE 110 line, ID 7\n"
        "  left out, made no object: 1 TYPE 402 subfigure, ID 49\n";
    EXPECT_EQ(summary_of(r.log), expected) << r.log;
    ks_delete(&r.ob);
}

// A read that fails before its directory says so in one line.
TEST(IgesSummary, ReadThatFailsSaysWhy)
{
    IgesFileBuilder b;
    b.entity(110, "110,0.,0.,0.,1.,0.,0.;");
    std::string text = b.text();
    text.resize(text.rfind('T') - 72); // no terminate line
    IgesRead r = read_iges(text_file(text));
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.log, "IGES read: failed (code -2): no terminate line with the four section counts ... nothing "
                     "read.\n");
}

} // namespace
