// Conversions between object kinds: which inputs give which kind, the
// geometry they carry over, their codes, and that inputs stay as they were.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ks_test.h"
#include "shell_fixtures.h"
#include "simple_api/conversions.h"
#include "simple_api/settings.h"
#include "simple_api_objects.h"
#include "surface/editing/surface_orientation.h"
#include "topology/records/topology_builders.h"

using namespace apitest;

namespace {

std::vector<unsigned char> bytes(ks_ob *ob)
{
    ks_databuffer *buf = ks_write_buffer(ob);
    std::vector<unsigned char> out;
    if (buf) {
        out.assign(buf->data, buf->data + buf->length);
        ks_db_databuffer(&buf);
    }
    return out;
}

TEST(SimpleConversions, NullPointersAndUnconvertibleClasses)
{
    ks_curve *line1 = line({0, 0, 0}, {1, 0, 0});
    ks_ob *pt = ks_create(KS_POINT_ID);
    ks_curve *c = nullptr;
    ks_spline *bs = nullptr;
    ks_surface *s = nullptr;
    ks_face *f = nullptr;
    ks_shell *sh = nullptr;
    EXPECT_EQ(Ks_convert_to_crv(line1, nullptr), -1);
    EXPECT_EQ(Ks_convert_to_bs(line1, nullptr), -1);
    EXPECT_EQ(Ks_convert_to_srf(line1, nullptr), -1);
    EXPECT_EQ(Ks_convert_to_face(line1, nullptr), -1);
    EXPECT_EQ(Ks_convert_to_sh(line1, nullptr), -1);
    EXPECT_EQ(Ks_convert_to_crv(nullptr, &c), -2);
    EXPECT_EQ(Ks_convert_to_bs(nullptr, &bs), -2);
    EXPECT_EQ(Ks_convert_to_srf(nullptr, &s), -2);
    EXPECT_EQ(Ks_convert_to_face(nullptr, &f), -2);
    EXPECT_EQ(Ks_convert_to_sh(nullptr, &sh), -2);
    EXPECT_EQ(Ks_convert_to_crv(pt, &c), -3);
    EXPECT_EQ(Ks_convert_to_bs(pt, &bs), -3);
    EXPECT_EQ(Ks_convert_to_srf(line1, &s), -3);
    EXPECT_EQ(Ks_convert_to_face(line1, &f), -3);
    EXPECT_EQ(Ks_convert_to_sh(line1, &sh), -3);
    EXPECT_TRUE(!c && !bs && !s && !f && !sh);
    drop(pt);
    drop(line1);
}

TEST(SimpleConversions, CurvesFromSplinesCurvesAndEdges)
{
    KsCountingMemory mem;
    {
        // A spline: one curve of one spline with its points.
        ks_curve *src = line({0, 0, 0}, {2, 1, 0});
        ks_curve *c = nullptr;
        ASSERT_EQ(Ks_convert_to_crv(src->bs0, &c), 0);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->nbs, 1);
        EXPECT_EQ(c->form, 0);
        EXPECT_LT(dist3(end_of(c), {2, 1, 0}), 1e-15);
        drop(c);
        drop(src);
    }
    {
        // A closed curve stays closed.
        ks_curve *ring = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}});
        ks_curve *c = nullptr;
        ASSERT_EQ(Ks_convert_to_crv(ring, &c), 0);
        EXPECT_GE(c->form, 1);
        EXPECT_EQ(c->form, ks_get_form_crv(ring));
        drop(c);
        drop(ring);
    }
    {
        // A trimming edge against its curve: the curve reversed.
        ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), line({0, 0, 0}, {3, 0, 0}), 1);
        ks_curve *c = nullptr;
        ASSERT_EQ(Ks_convert_to_crv(te, &c), 0);
        ASSERT_NE(c, nullptr);
        EXPECT_LT(dist3(start_of(c), {3, 0, 0}), 1e-15);
        EXPECT_LT(dist3(end_of(c), {0, 0, 0}), 1e-15);
        EXPECT_LT(dist3(start_of(te->edge), {0, 0, 0}), 1e-15) << "edge curve untouched";
        drop(c);
        // Without any 3-D curve: 0 and no curve.
        ks_curve *kept = te->edge;
        te->edge = nullptr;
        EXPECT_EQ(Ks_convert_to_crv(te, &c), 0);
        EXPECT_EQ(c, nullptr);
        te->edge = kept;
        drop(te);
    }
    {
        // A curve list of one curve gives its copy, of two no curve.
        ks_crvs_list *one = crvs_list_of({line({0, 0, 0}, {1, 0, 0})});
        ks_crvs_list *two = crvs_list_of({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {2, 0, 0})});
        ks_curve *c = nullptr;
        ASSERT_EQ(Ks_convert_to_crv(one, &c), 0);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, one->crvs0->crv);
        drop(c);
        EXPECT_EQ(Ks_convert_to_crv(two, &c), 0);
        EXPECT_EQ(c, nullptr);
        drop(one);
        drop(two);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleConversions, BoundaryOfAShellFaceChainsItsEdges)
{
    topotest::CubeShell cube;
    ks_face *f = cube.faces[1]; // z = 1: corners 4 5 7 6
    ks_curve *c = nullptr;
    ASSERT_EQ(Ks_convert_to_crv(f->ob, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->form, 1);
    EXPECT_GE(c->nbs, 4);
    const std::vector<P3> corners = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    EXPECT_LT(off_polygon(c, corners, true), 1e-14);
    EXPECT_NEAR(polygon_length(c), 4.0, 1e-12);
    drop(c);

    // A seam pair inside one boundary is skipped: twin the first two edges
    // of the loop with each other.
    ks_tedge *a = f->ob->te0, *b = a->next;
    ks_tedge *ta = a->twin, *tb = b->twin;
    a->twin = b;
    b->twin = a;
    ASSERT_EQ(Ks_convert_to_crv(f->ob, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(polygon_length(c), 2.0, 1e-12);
    drop(c);
    // Every edge a seam: nothing contributes.
    ks_tedge *d = b->next, *e = d->next;
    ks_tedge *td = d->twin, *te = e->twin;
    d->twin = e;
    e->twin = d;
    EXPECT_EQ(Ks_convert_to_crv(f->ob, &c), -5);
    EXPECT_EQ(c, nullptr);
    // A broken ring.
    d->twin = td;
    e->twin = te;
    ks_tedge *after = e->next;
    e->next = nullptr;
    EXPECT_EQ(Ks_convert_to_crv(f->ob, &c), -6);
    e->next = after;
    a->twin = ta;
    b->twin = tb;
}

TEST(SimpleConversions, ListsConvertTheirOnlyMemberOrJoinTheirMembers)
{
    KsCountingMemory mem;
    {
        ks_curve *a = line({0, 0, 0}, {1, 0, 0}), *b = line({2, 0, 0}, {1, 0, 0});
        ks_list *pair = list_of({a->bs0, b->bs0});
        ks_curve *c = nullptr;
        ASSERT_EQ(Ks_convert_to_crv(pair, &c), 0);
        ASSERT_NE(c, nullptr);
        const P3 s = start_of(c), e = end_of(c);
        EXPECT_NEAR(std::fmin(dist3(s, {0, 0, 0}), dist3(e, {0, 0, 0})), 0.0, 1e-15);
        EXPECT_NEAR(std::fmin(dist3(s, {2, 0, 0}), dist3(e, {2, 0, 0})), 0.0, 1e-15);
        EXPECT_NEAR(polygon_length(c), 2.0, 1e-12);
        drop(c);
        EXPECT_EQ(pair->length, 2) << "the caller's list is not joined";
        drop(pair);

        // Apart: no single object.
        ks_curve *far = line({5, 0, 0}, {6, 0, 0});
        ks_list *apart = list_of({a, far});
        EXPECT_EQ(Ks_convert_to_crv(apart, &c), -3);
        EXPECT_EQ(c, nullptr);
        drop(apart);

        // A list of one list of one curve converts like the curve.
        ks_list *inner = list_of({a});
        ks_list *outer = list_of({inner});
        ASSERT_EQ(Ks_convert_to_crv(outer, &c), 0);
        ASSERT_NE(c, nullptr);
        EXPECT_LT(dist3(end_of(c), {1, 0, 0}), 1e-15);
        drop(c);
        // A one-member list whose member does not convert: 0, no curve.
        ks_ob *pt = ks_create(KS_POINT_ID);
        ks_list *odd = list_of({pt});
        EXPECT_EQ(Ks_convert_to_crv(odd, &c), 0);
        EXPECT_EQ(c, nullptr);
        drop(odd);
        drop(pt);
        // A list that holds itself ends: its member makes nothing.
        ks_list *self = list_of({});
        ks_add_link(self, self, 0);
        EXPECT_EQ(Ks_convert_to_crv(self, &c), 0);
        EXPECT_EQ(c, nullptr);
        ks_surface *srf = nullptr;
        EXPECT_EQ(Ks_convert_to_srf(self, &srf), -99);
        EXPECT_EQ(srf, nullptr);
        drop(self);
        drop(outer);
        drop(inner);
        drop(far);
        drop(a);
        drop(b);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleConversions, SplineOfACurveWithATangentBreak)
{
    ks_curve *bent = bent_curve();
    ks_spline *bs = nullptr;
    // The check keeps the spline and names its fault.
    ASSERT_EQ(Ks_convert_to_bs(bent, &bs), 1);
    ASSERT_NE(bs, nullptr);
    P3 P(3, 0.0);
    double dom[2];
    ASSERT_EQ(ks_domain(bs, dom), 0);
    ks_eval_crv_0(dom[1], bs, P.data());
    EXPECT_LT(dist3(P, {1, 1, 0}), 1e-14);
    drop(bs);
    // A smooth one answers 0; a spline is copied.
    ks_curve *straight = line({0, 0, 0}, {1, 2, 3});
    ASSERT_EQ(Ks_convert_to_bs(straight, &bs), 0);
    ks_spline *copy = nullptr;
    ASSERT_EQ(Ks_convert_to_bs(bs, &copy), 0);
    EXPECT_NE(copy, bs);
    EXPECT_EQ(ks_compare(copy, bs), 0);
    drop(copy);
    drop(bs);
    // Nothing to convert: -3.
    ks_ob *pt = ks_create(KS_POINT_ID);
    EXPECT_EQ(Ks_convert_to_bs(pt, &bs), -3);
    drop(pt);
    // A curve list of two makes no curve; the check refuses the missing
    // spline.
    ks_crvs_list *two = crvs_list_of({line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {2, 0, 0})});
    EXPECT_EQ(Ks_convert_to_bs(two, &bs), -99);
    EXPECT_EQ(bs, nullptr);

    // With checking off the break is no reason for 1, and results are not
    // checked (a process of its own: the switch stays off).
    auto unchecked = [&] {
        Ks_disable_check();
        ks_spline *s = nullptr;
        const int code = Ks_convert_to_bs(bent, &s);
        ks_spline *none = nullptr;
        const int code2 = Ks_convert_to_bs(two, &none);
        std::exit(code == 0 && s && code2 == 0 && !none ? 0 : 1);
    };
    EXPECT_EXIT(unchecked(), ::testing::ExitedWithCode(0), "");
    drop(two);
    drop(straight);
    drop(bent);
}

TEST(SimpleConversions, SurfacesOfFacesAndShells)
{
    KsCountingMemory mem;
    {
        ks_surface *plane1 = plane(0, 2, 0, 1);
        ks_surface *s = nullptr;
        ASSERT_EQ(Ks_convert_to_srf(plane1, &s), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s, plane1);
        EXPECT_NE(s->box, nullptr);
        drop(s);

        // An untrimmed face with its normal flipped: the surface
        // transposed, whose normal is the face's.
        ks_face *f = plane_face(0, 2, 0, 1);
        f->flipnorm = 1;
        ASSERT_EQ(Ks_convert_to_srf(f, &s), 0);
        ks_surface *t = static_cast<ks_surface *>(ks_copy(plane1));
        ks_srf_trns(t);
        ks_box(t);
        EXPECT_EQ(ks_compare(s, t), 0);
        drop(s);
        drop(t);

        // A face in a shell of one, and a trimmed face.
        ks_shell *sh = nullptr;
        ASSERT_EQ(Ks_convert_to_sh(f, &sh), 0);
        EXPECT_EQ(Ks_convert_to_srf(sh, &s), 0);
        EXPECT_NE(s, nullptr);
        drop(s);
        drop(sh);
        shelltest::Tetrahedron tet;
        EXPECT_EQ(Ks_convert_to_srf(tet.faces[0], &s), -3);
        EXPECT_EQ(Ks_convert_to_srf(tet.shell, &s), -4);
        EXPECT_EQ(s, nullptr);
        drop(f);
        drop(plane1);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleConversions, FacesAndShellsAreIndependentCopies)
{
    KsCountingMemory mem;
    {
        topotest::CubeShell cube;
        const std::vector<unsigned char> before = bytes(cube.shell);
        // A face of a closed shell: its copy holds every edge curve.
        ks_face *f = nullptr;
        ASSERT_EQ(Ks_convert_to_face(cube.faces[3], &f), 0);
        ASSERT_NE(f, nullptr);
        ks_tedge *te = f->ob->te0;
        int edges = 0;
        do {
            EXPECT_NE(te->edge, nullptr);
            EXPECT_EQ(te->twin, nullptr);
            te = te->next;
            ++edges;
        } while (te != f->ob->te0);
        EXPECT_EQ(edges, 4);
        drop(f);
        EXPECT_EQ(Ks_convert_to_face(cube.shell, &f), -7);
        EXPECT_EQ(f, nullptr);

        // A shell's copy belongs to no part and has the shell's faces.
        ks_shell *sh = nullptr;
        ASSERT_EQ(Ks_convert_to_sh(cube.shell, &sh), 0);
        EXPECT_EQ(ks_count(sh), 6);
        EXPECT_EQ(sh->outer, 1);
        EXPECT_NEAR(booltest::volume(sh), 1.0, 1e-12);
        drop(sh);
        EXPECT_EQ(bytes(cube.shell), before);

        // A shell of one face gives a face that outlives it.
        ks_surface *srf = plane(0, 1, 0, 1);
        ASSERT_EQ(Ks_convert_to_sh(srf, &sh), 0);
        EXPECT_EQ(sh->outer, 0) << "one open face";
        ks_face *g = nullptr;
        ASSERT_EQ(Ks_convert_to_face(sh, &g), 0);
        drop(sh);
        EXPECT_EQ(ks_check(g), 0);
        ks_list *one = list_of({g});
        ASSERT_EQ(Ks_convert_to_face(one, &f), 0);
        EXPECT_NE(f, g);
        drop(f);
        ks_list *none = list_of({});
        EXPECT_EQ(Ks_convert_to_face(none, &f), -8);
        EXPECT_EQ(Ks_convert_to_sh(none, &sh), -3);
        drop(none);
        drop(one);
        drop(g);
        drop(srf);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SimpleConversions, MissingResultFailsTheCheckOnlyWhileChecking)
{
    ks_ob *pt = ks_create(KS_POINT_ID);
    ks_list *odd = list_of({pt});
    ks_surface *s = nullptr;
    ks_shell *sh = nullptr;
    EXPECT_EQ(Ks_convert_to_srf(odd, &s), -99);
    EXPECT_EQ(Ks_convert_to_sh(odd, &sh), -99);
    auto unchecked = [&] {
        Ks_disable_check();
        ks_surface *s2 = nullptr;
        ks_shell *sh2 = nullptr;
        const int a = Ks_convert_to_srf(odd, &s2), b = Ks_convert_to_sh(odd, &sh2);
        std::exit(a == 0 && b == 0 && !s2 && !sh2 ? 0 : 1);
    };
    EXPECT_EXIT(unchecked(), ::testing::ExitedWithCode(0), "");
    drop(odd);
    drop(pt);
}

// Every allocation refused in turn: the conversion reports failure and
// leaves nothing behind, or succeeds with the whole result.
TEST(SimpleConversions, RefusedAllocationsLeaveNothing)
{
    topotest::CubeShell cube;
    ks_surface *srf = plane(0, 1, 0, 1);
    ks_curve *a = line({0, 0, 0}, {1, 0, 0}), *b = line({2, 0, 0}, {1, 0, 0});
    ks_list *pair = list_of({a, b});
    ks_curve *bent = bent_curve();
    KsCountingMemory mem;
    struct Case {
        const char *name;
        int (*run)(ks_ob *, ks_ob **);
        ks_ob *in;
    };
    const Case cases[] = {
        {"boundary", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_crv(in, reinterpret_cast<ks_curve **>(out)); },
         cube.faces[0]->ob},
        {"pair", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_crv(in, reinterpret_cast<ks_curve **>(out)); }, pair},
        {"bent", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_bs(in, reinterpret_cast<ks_spline **>(out)); }, bent},
        {"face", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_face(in, reinterpret_cast<ks_face **>(out)); },
         cube.faces[2]},
        {"shell", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_sh(in, reinterpret_cast<ks_shell **>(out)); },
         cube.shell},
        {"curve", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_crv(in, reinterpret_cast<ks_curve **>(out)); }, a},
        {"spline", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_bs(in, reinterpret_cast<ks_spline **>(out)); },
         a->bs0},
        {"surface", [](ks_ob *in, ks_ob **out) { return Ks_convert_to_srf(in, reinterpret_cast<ks_surface **>(out)); },
         srf},
        {"surface shell",
         [](ks_ob *in, ks_ob **out) { return Ks_convert_to_sh(in, reinterpret_cast<ks_shell **>(out)); }, srf},
    };
    for (const Case &c : cases) {
        for (long k = 0;; ++k) {
            ASSERT_LT(k, 100000) << c.name;
            const size_t live = mem.live();
            mem.fail_once(k);
            ks_ob *out = nullptr;
            const int code = c.run(c.in, &out);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (out) {
                EXPECT_GE(code, 0) << c.name << " " << k;
                // The spline of the bent curve keeps its corner (rule 31).
                EXPECT_EQ(ks_check(out), code == 1 ? 31 : 0) << c.name << " " << k;
                drop(out);
            } else {
                EXPECT_TRUE(code < 0) << c.name << " " << k << " code " << code;
            }
            EXPECT_EQ(mem.live(), live) << c.name << " " << k;
            if (!refused)
                break;
        }
    }
    drop(pair);
    drop(a);
    drop(b);
    drop(bent);
    drop(srf);
}

} // namespace
