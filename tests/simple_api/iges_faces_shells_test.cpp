// Faces (510) and shells (514) read from IGES: what checking lets through,
// and what the reader says about a shell member it leaves out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"
#include "simple_api/settings.h"

namespace {

std::string faces_data_dir()
{
    std::string f = __FILE__; // <checkout>/tests/simple_api/iges_faces_shells_test.cpp
    const size_t slash = f.rfind('/');
    return (slash == std::string::npos ? std::string(".") : f.substr(0, slash)) + "/data/iges_faces/";
}

// The area the face's outer loop encloses in space, from the 3-D ends of
// its trimming edges (exact for the straight sides of a plane's natural
// loop).
double outer_polygon_area(ks_face *f)
{
    std::vector<std::array<double, 3>> pts;
    ks_tedge *te = f->ob->te0;
    do {
        double d[2], P[3] = {NAN, NAN, NAN};
        ks_curve *e = te->edge ? te->edge : te->twin ? te->twin->edge : nullptr;
        if (!e || ks_domain(e, d) != 0)
            return NAN;
        ks_eval1_0(te->revedge ? d[1] : d[0], e, P);
        pts.push_back({P[0], P[1], P[2]});
        te = te->next;
    } while (te != f->ob->te0 && pts.size() < 100);
    double N[3] = {0, 0, 0};
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto &a = pts[i], &b = pts[(i + 1) % pts.size()];
        N[0] += a[1] * b[2] - a[2] * b[1];
        N[1] += a[2] * b[0] - a[0] * b[2];
        N[2] += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
}

// A face on the plane x = -5 whose B-spline surface runs over [-0.001,
// 1.001]^2 (the natural loop of such a domain once failed the check), and
// the same face on a centred domain.  Each is read alone and as the one
// face of a shell; with checking on every object handed out is sound, and
// the face spans 10.02 x 10.02.
TEST(IgesFacesAndShells, FaceOnAPlaneComesInAloneAndInItsShell)
{
    ASSERT_EQ(Ks_get_check_status(), 1);
    struct Case {
        const char *file;
        ks_class_id id;
    };
    const Case cases[] = {
        {"face_on_offset_plane.igs", KS_FACE_ID},
        {"shell_of_face_on_offset_plane.igs", KS_SHELL_ID},
        {"shell_of_face_on_centred_plane.igs", KS_SHELL_ID},
    };
    for (const Case &c : cases) {
        IgesRead r = read_iges(std::fopen((faces_data_dir() + c.file).c_str(), "rb"));
        ASSERT_EQ(r.code, 1) << c.file << "\n" << r.log;
        ASSERT_NE(r.ob, nullptr) << c.file;
        EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << c.file << "\n" << r.log;
        ASSERT_EQ(ks_id_object(r.ob), c.id) << c.file;
        EXPECT_EQ(ks_check(r.ob), 0) << c.file;
        ks_face *face = nullptr;
        if (c.id == KS_SHELL_ID) {
            auto *sh = static_cast<ks_shell *>(r.ob);
            ASSERT_NE(sh->face0, nullptr) << c.file;
            EXPECT_EQ(sh->face0->next, sh->face0) << c.file;
            face = sh->face0;
        } else {
            face = static_cast<ks_face *>(r.ob);
        }
        EXPECT_NEAR(outer_polygon_area(face), 100.4004, 1e-9) << c.file;
        ks_delete(&r.ob);
    }
}

// A shell whose face pointer names a line: the member cannot be made a
// face, and the reader says so instead of leaving it out unnoticed.
TEST(IgesFacesAndShells, ShellMemberThatIsNoFaceIsReported)
{
    IgesFileBuilder b;
    IgesEntry sub;
    sub.sub = 1;
    const int line = b.entity(110, "110,0.,0.,0.,1.,0.,0.;", sub);
    IgesEntry shell;
    shell.form = 1;
    b.entity(514, "514,1," + std::to_string(line) + ",1;", shell);
    IgesRead r = read_iges(text_file(b.text()));
    EXPECT_NE(r.log.find("(IGES type 514) Face 1 of the shell"), std::string::npos) << r.log;
    EXPECT_TRUE(r.ob == nullptr || ks_id_object(r.ob) != KS_SHELL_ID);
    if (r.ob)
        ks_delete(&r.ob);
}

// A shell written between its two faces: the first face is there when the
// shell is first read, the second is not yet.  The reader waits for the
// later one instead of keeping a shell of the first face alone.
TEST(IgesFacesAndShells, ShellWrittenBeforeOneOfItsFacesHoldsBoth)
{
    IgesFileBuilder b;
    IgesEntry shell, face, srf;
    shell.form = 1;
    face.form = 1;
    face.sub = 1;
    srf.sub = 1;
    // Two bilinear planes meeting along the line x = 5.01, y = 0: y = 0 and
    // x = 5.01, each 10.02 by 10.02.
    const std::string head = "128,1,1,1,1,0,0,1,0,0,-0.501,-0.501,0.501,0.501,-0.501,-0.501,0.501,0.501,1.0,1.0,1.0,1.0,";
    const std::string tail = "-0.501,0.501,-0.501,0.501;";
    // Entries 1 .. 9: surface and face of y = 0, the shell, surface and face
    // of x = 5.01.
    b.entity(128, head + "-5.01,0.0,5.01,-5.01,0.0,-5.01,5.01,0.0,5.01,5.01,0.0,-5.01," + tail, srf);
    b.entity(510, "510,1,0,1;", face);
    b.entity(514, "514,2,3,1,9,1;", shell);
    b.entity(128, head + "5.01,0.0,5.01,5.01,0.0,-5.01,5.01,10.02,5.01,5.01,10.02,-5.01," + tail, srf);
    b.entity(510, "510,7,0,1;", face);
    IgesRead r = read_iges(text_file(b.text()));
    ASSERT_NE(r.ob, nullptr) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    ASSERT_EQ(ks_id_object(r.ob), KS_SHELL_ID) << r.log;
    EXPECT_EQ(ks_check(r.ob), 0);
    auto *sh = static_cast<ks_shell *>(r.ob);
    ASSERT_NE(sh->face0, nullptr);
    ASSERT_NE(sh->face0->next, sh->face0) << r.log;
    EXPECT_EQ(sh->face0->next->next, sh->face0);
    for (ks_face *f : {sh->face0, sh->face0->next})
        EXPECT_NEAR(outer_polygon_area(f), 100.4004, 1e-9);
    ks_delete(&r.ob);
}

} // namespace
