// Round profiles on the edges of a unit cube (and of its cavity): the ball
// of given radii and the points at given distances, checked against the
// exact planar geometry; the sorted ring, the varying flag, failures and
// refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fillet/rounds/round_profiles.h"
#include "fillet/rounds/round_records.h"
#include "fillet/rounds/visual_edges.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "quad_shell_fixture.h"
#include "topology_fixtures.h"

namespace {

using topotest::CubeShell;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::vector<double> sub(const double *a, const double *b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double norm(const std::vector<double> &a) { return std::sqrt(dot(a.data(), a.data())); }

// The unit outward normal of a cube face (flipnorm 0) from its surface.
std::vector<double> face_normal(ks_face *f)
{
    double P[3], N[3];
    EXPECT_GE(ks_eval2_0normal(0.5, 0.5, f->srf, 1, P, N), 0);
    return {N[0], N[1], N[2]};
}

struct CubeRound {
    CubeShell c;
    al_rnd_rnd_h *h = nullptr;
    al_rnd_vis_ed *ve = nullptr;
    explicit CubeRound(int flip = 0)
    {
        for (ks_face *f : c.faces)
            f->flipnorm = flip;
        h = al_rnd_bld_rnd_h(c.shell, 0.01, 0.99);
        EXPECT_EQ(al_rnd_vis_ed_init(h), 0);
        ve = h->vis_ed;
    }
    ~CubeRound() { al_rnd_dbl_rnd_h(&h); }
    CubeRound(const CubeRound &) = delete;
    CubeRound &operator=(const CubeRound &) = delete;
};

// A contact of a profile on a cube face: on the face's plane, inside the
// face, in the section plane, at distance d from the edge point P.
void expect_contact(ks_face *f, const double *uv, const double *P, const double *T, double d, const double *X)
{
    ASSERT_NE(f, nullptr);
    double S[3];
    ASSERT_GE(ks_eval2_0(uv[0], uv[1], f->srf, S), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(S[i], X[i], 1e-9);
    EXPECT_GE(uv[0], -1e-9);
    EXPECT_LE(uv[0], 1 + 1e-9);
    EXPECT_GE(uv[1], -1e-9);
    EXPECT_LE(uv[1], 1 + 1e-9);
    const std::vector<double> n = face_normal(f), r = sub(X, P);
    double on_plane[3];
    ASSERT_GE(ks_eval2_0(0.5, 0.5, f->srf, on_plane), 0);
    EXPECT_NEAR(dot(sub(X, on_plane).data(), n.data()), 0.0, 1e-9);
    EXPECT_NEAR(dot(r.data(), T), 0.0, 1e-9);
    EXPECT_NEAR(norm(r), d, 1e-9);
}

// The 3-D direction of a uv direction on a face.
std::vector<double> uv_dir(ks_face *f, const double *uv, const double *duv)
{
    double P[3], Su[3], Sv[3];
    EXPECT_GE(ks_eval2_1(uv[0], uv[1], f->srf, P, Su, Sv), 0);
    std::vector<double> d = {duv[0] * Su[0] + duv[1] * Sv[0], duv[0] * Su[1] + duv[1] * Sv[1],
                             duv[0] * Su[2] + duv[1] * Sv[2]};
    const double n = norm(d);
    for (double &x : d)
        x /= n;
    return d;
}

void expect_parallel(const std::vector<double> &a, const std::vector<double> &b, double tol)
{
    const double c = dot(a.data(), b.data()) / (norm(a) * norm(b));
    EXPECT_NEAR(c, 1.0, tol);
}

// A ball of radius 0.2 on a cube edge, convex and (in the cavity) concave:
// the contacts lie 0.2 from the edge on both faces, the section is the
// straight line between them, of length 0.2 sqrt 2, and both uv directions
// run along it from the side-0 contact to the side-1 contact.
TEST(RoundProfiles, BallOnCubeEdge)
{
    for (int flip = 0; flip < 2; ++flip) {
        CubeRound r(flip);
        ASSERT_NE(r.ve, nullptr);
        EXPECT_EQ(r.ve->kind, flip ? 1 : 2);
        EXPECT_EQ(al_rnd_add_profile(r.ve, 0.5, 0.2, 0.2), 1);
        al_rnd_bl_def *def = al_rnd_vis_ed_set_profile_types(r.ve, 1, 0);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(r.ve->bl_def, def);
        EXPECT_EQ(def->varying, 0);
        EXPECT_EQ(def->t1, r.ve->t1);
        ASSERT_EQ(al_rnd_add_profile(r.ve, 0.5, 0.2, 0.2), 0);
        ASSERT_EQ(def->n_prof, 1);
        const al_rnd_profil *p = def->prof;
        double E[3];
        ASSERT_GE(ks_eval1_0(0.5, r.ve->bs, E), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(p->P[i], E[i], 1e-12);
            EXPECT_EQ(p->N[i], p->T[i]);
        }
        ASSERT_NE(p->sect, nullptr);
        const auto *line = static_cast<const ks_spline *>(p->sect);
        EXPECT_EQ(line->m, 1);
        double A[3], B[3], dom[2];
        ASSERT_EQ(ks_domain(p->sect, dom), 0);
        ASSERT_GE(ks_eval1_0(dom[0], p->sect, A), 0);
        ASSERT_GE(ks_eval1_0(dom[1], p->sect, B), 0);
        expect_contact(p->face0, p->uv0, p->P, p->T, 0.2, A);
        expect_contact(p->face1, p->uv1, p->P, p->T, 0.2, B);
        EXPECT_NEAR(norm(sub(B, A)), 0.2 * std::sqrt(2.0), 1e-9);
        // The faces are the edge's two faces.
        ks_tedge *te = r.ve->ori_te->te;
        EXPECT_EQ(p->face0, te->owner->owner);
        EXPECT_EQ(p->face1, te->twin->owner->owner);
        const std::vector<double> chord = sub(B, A);
        // The section leaves A towards the edge and reaches B away from it:
        // each direction is the chord's part in its face.
        const std::vector<double> toP0 = sub(p->P, A), fromP1 = sub(B, p->P);
        expect_parallel(uv_dir(p->face0, p->uv0, p->duv0), toP0, 1e-9);
        expect_parallel(uv_dir(p->face1, p->uv1, p->duv1), fromP1, 1e-9);
        EXPECT_GT(dot(uv_dir(p->face0, p->uv0, p->duv0).data(), chord.data()), 0);
        EXPECT_GT(dot(uv_dir(p->face1, p->uv1, p->duv1).data(), chord.data()), 0);
        // The ball lies inside the box either way: in the material under
        // the convex edge, in the hollow before the cavity's concave one.
        // Its centre is 0.2 from both contacts along the box's inward
        // normals.
        const std::vector<double> n0 = face_normal(p->face0), n1 = face_normal(p->face1);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(A[i] - 0.2 * n0[i], B[i] - 0.2 * n1[i], 1e-9);
        // Within KS_tol_dist of an existing one: refused, nothing added.
        EXPECT_EQ(al_rnd_add_profile(r.ve, 0.5 + 1e-7, 0.2, 0.2), 2);
        EXPECT_EQ(def->n_prof, 1);
    }
}

// Profiles at 0.5, 0.2 and 0.8: the ring stays sorted with the lowest at
// the head; equal radii leave varying 0, another radius sets it.
TEST(RoundProfiles, SortedRingAndVarying)
{
    CubeRound r;
    al_rnd_bl_def *def = al_rnd_vis_ed_set_profile_types(r.ve, 1, 1);
    ASSERT_EQ(al_rnd_add_profile(r.ve, 0.5, 0.2, 0.2), 0);
    EXPECT_EQ(def->varying, 0);
    ASSERT_EQ(al_rnd_add_profile(r.ve, 0.2, 0.2, 0.2), 0);
    EXPECT_EQ(def->varying, 0);
    ASSERT_EQ(al_rnd_add_profile(r.ve, 0.8, 0.3, 0.3), 0);
    EXPECT_EQ(def->varying, 1);
    ASSERT_EQ(def->n_prof, 3);
    std::vector<double> ts;
    const al_rnd_profil *p = def->prof;
    do {
        ts.push_back(p->t);
        EXPECT_EQ(p->next->prev, p);
        p = p->next;
    } while (p != def->prof);
    EXPECT_EQ(ts, (std::vector<double>{0.2, 0.5, 0.8}));
    // A fourth below all becomes the head, one above all the tail.
    ASSERT_EQ(al_rnd_add_profile(r.ve, 0.1, 0.3, 0.3), 0);
    ASSERT_EQ(al_rnd_add_profile(r.ve, 0.95, 0.3, 0.3), 0);
    EXPECT_EQ(def->prof->t, 0.1);
    EXPECT_EQ(def->prof->prev->t, 0.95);
    // Overwriting the kinds keeps the definition and its profiles.
    EXPECT_EQ(al_rnd_vis_ed_set_profile_types(r.ve, 0, 2), def);
    EXPECT_EQ(def->prof_kind, 0);
    EXPECT_EQ(def->sect_type, 2);
    EXPECT_EQ(def->n_prof, 5);
    // The cubic section of a radius profile: from contact to contact,
    // leaving and reaching along the uv directions.
    p = def->prof->next;
    ASSERT_NE(p->sect, nullptr);
    const auto *bez = static_cast<const ks_spline *>(p->sect);
    EXPECT_EQ(bez->m, 3);
}

// Distance profiles (0.3 on side 0, 0.1 on side 1) with a cubic section:
// the contacts at exactly those distances in the section plane, the cubic
// from one to the other leaving towards the edge and arriving away from it.
TEST(RoundProfiles, DistancesOnCubeEdge)
{
    for (int flip = 0; flip < 2; ++flip) {
        CubeRound r(flip);
        al_rnd_vis_ed_set_profile_types(r.ve, 0, 1);
        ASSERT_EQ(al_rnd_add_profile(r.ve, 0.4, 0.3, 0.1), 0);
        const al_rnd_profil *p = r.ve->bl_def->prof;
        ASSERT_NE(p->sect, nullptr);
        double dom[2], A[3], B[3], dA[3], dB[3];
        ASSERT_EQ(ks_domain(p->sect, dom), 0);
        ASSERT_GE(ks_eval1_1(dom[0], p->sect, A, dA), 0);
        ASSERT_GE(ks_eval1_1(dom[1], p->sect, B, dB), 0);
        expect_contact(p->face0, p->uv0, p->P, p->T, 0.3, A);
        expect_contact(p->face1, p->uv1, p->P, p->T, 0.1, B);
        const std::vector<double> toP0 = sub(p->P, A), fromP1 = sub(B, p->P);
        expect_parallel({dA[0], dA[1], dA[2]}, toP0, 1e-9);
        expect_parallel({dB[0], dB[1], dB[2]}, fromP1, 1e-9);
        expect_parallel(uv_dir(p->face0, p->uv0, p->duv0), toP0, 1e-9);
        expect_parallel(uv_dir(p->face1, p->uv1, p->duv1), fromP1, 1e-9);
        // The profile's values are the distances as given.
        EXPECT_EQ(p->val0, 0.3);
        EXPECT_EQ(p->val1, 0.1);
    }
}

// Failures leave the outputs cleared and add nothing: no blend definition
// (1), values that are not finite, a parameter off the edge, a distance
// reaching beyond the faces, and a ball between faces that are tangent.
TEST(RoundProfiles, FailuresAddNothing)
{
    CubeRound r;
    al_rnd_vis_ed *ve = r.ve;
    EXPECT_EQ(al_rnd_add_profile(ve, 0.5, 0.1, 0.1), 1);
    double P[3] = {9, 9, 9}, T[3] = {9, 9, 9}, N[3] = {9, 9, 9};
    double uv0[2] = {9, 9}, duv0[2] = {9, 9}, uv1[2] = {9, 9}, duv1[2] = {9, 9};
    ks_ob *sect = ve;
    ks_face *f0 = r.c.faces[0], *f1 = r.c.faces[0];
    EXPECT_EQ(al_rnd_compute_profil(ve, 0.5, 0.1, 0.1, P, T, &sect, &f0, uv0, duv0, &f1, uv1, duv1, N), 1);
    EXPECT_EQ(sect, nullptr);
    EXPECT_EQ(f0, nullptr);
    EXPECT_EQ(f1, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(P[i] + T[i] + N[i], 0.0);
    EXPECT_EQ(uv0[0] + uv0[1] + duv0[0] + duv0[1] + uv1[0] + uv1[1] + duv1[0] + duv1[1], 0.0);

    struct Bad {
        int kind;
        double t, v0, v1;
    };
    const Bad bad[] = {
        {1, NAN, 0.1, 0.1}, {1, 0.5, NAN, 0.1}, {0, 0.5, 0.1, INFINITY}, {1, 1.5, 0.1, 0.1},
        {0, -0.5, 0.1, 0.1}, {0, 0.5, 1.5, 0.1}, {0, 0.5, 0.1, 2.0},
    };
    for (const Bad &b : bad) {
        al_rnd_vis_ed_set_profile_types(ve, b.kind, 0);
        EXPECT_EQ(al_rnd_add_profile(ve, b.t, b.v0, b.v1), 3) << b.kind << " " << b.t << " " << b.v0 << " " << b.v1;
        EXPECT_EQ(ve->bl_def->n_prof, 0);
        EXPECT_EQ(ve->bl_def->prof, nullptr);
    }

    // The seam between two coplanar squares as a visual edge by hand: the
    // sides are tangent and no ball touches both.
    using namespace rndtest;
    QuadShell s({top(0), top(1)});
    ks_tedge *seam = nullptr;
    ks_tedge *te = s.faces[0]->ob->te0;
    do {
        if (te->twin)
            seam = te;
        te = te->next;
    } while (te != s.faces[0]->ob->te0);
    ASSERT_NE(seam, nullptr);
    al_rnd_vis_ed *v = al_rnd_bld_vis_ed(nullptr, 2, al_rnd_bld_ori_te(nullptr, seam));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(al_rnd_bld_vise_f(v, s.faces[0], 0), nullptr);
    ASSERT_NE(al_rnd_bld_vise_f(v, s.faces[1], 1), nullptr);
    al_rnd_vis_ed_set_profile_types(v, 1, 0);
    EXPECT_EQ(al_rnd_add_profile(v, 0.5, 0.1, 0.1), 3);
    EXPECT_EQ(v->bl_def->n_prof, 0);
    // Distances still work there: the points 0.1 from the seam.
    al_rnd_vis_ed_set_profile_types(v, 0, 0);
    EXPECT_EQ(al_rnd_add_profile(v, 0.5, 0.1, 0.1), 0);
    al_rnd_dbl_vis_ed(&v);
}

// On the merged long edge of the box [0, 2] x [0, 1] x [0, 1] each side
// lists two squares; the profiles in either half touch the squares of that
// half, whichever pair of faces is tried first.
TEST(RoundProfiles, LongEdgeFindsTheFacesOfEachHalf)
{
    using namespace rndtest;
    QuadShell s({bottom(0), front(1), bottom(1), front(0), top(0), top(1), back(0), back(1), left_cap(0),
                 right_cap(2)});
    al_rnd_rnd_h *h = al_rnd_bld_rnd_h(s.shell, 0.01, 0.99);
    ASSERT_EQ(al_rnd_vis_ed_init(h), 0);
    al_rnd_vis_ed *bf = nullptr;
    al_rnd_vis_ed *ve = h->vis_ed;
    do {
        double A[3];
        ASSERT_GE(ks_eval1_0(ve->t0, ve->bs, A), 0);
        if (ve->n_ori_te == 2 && std::fabs(A[1]) < 1e-9 && std::fabs(A[2]) < 1e-9)
            bf = ve;
        ve = ve->next;
    } while (ve != h->vis_ed);
    ASSERT_NE(bf, nullptr);
    for (int kind = 0; kind < 2; ++kind) {
        al_rnd_vis_ed_set_profile_types(bf, kind, 0);
        for (double t : {0.3, 0.5, 1.5, 1.7}) {
            double P[3], T[3], N[3], uv0[2], duv0[2], uv1[2], duv1[2];
            ks_ob *sect = nullptr;
            ks_face *f0 = nullptr, *f1 = nullptr;
            ASSERT_EQ(al_rnd_compute_profil(bf, t, 0.2, 0.2, P, T, &sect, &f0, uv0, duv0, &f1, uv1, duv1, N), 0)
                << kind << " " << t;
            double dom[2], A[3], B[3];
            ASSERT_EQ(ks_domain(sect, dom), 0);
            ASSERT_GE(ks_eval1_0(dom[0], sect, A), 0);
            ASSERT_GE(ks_eval1_0(dom[1], sect, B), 0);
            expect_contact(f0, uv0, P, T, 0.2, A);
            expect_contact(f1, uv1, P, T, 0.2, B);
            // The edge runs from x = 2 to x = 0.
            EXPECT_NEAR(P[0], 2 - t, 1e-9);
            double lo[3], hi[3];
            ASSERT_EQ(ks_box_get(f0->srf, lo, hi), 0);
            EXPECT_TRUE(lo[0] <= P[0] && P[0] <= hi[0]) << t;
            ASSERT_EQ(ks_box_get(f1->srf, lo, hi), 0);
            EXPECT_TRUE(lo[0] <= P[0] && P[0] <= hi[0]) << t;
            ks_delete(&sect);
        }
    }
    al_rnd_dbl_rnd_h(&h);
}

// Refusing each allocation of adding a profile in turn: 3 with nothing
// added, or the profile added as without a refusal; nothing leaks.
TEST(RoundProfiles, RefusedAllocations)
{
    for (int kind = 0; kind < 2; ++kind) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused = 0;
            {
                CubeRound r;
                al_rnd_vis_ed_set_profile_types(r.ve, kind, 1);
                mem.fail_once(k);
                const int res = al_rnd_add_profile(r.ve, 0.5, 0.2, 0.1);
                refused = mem.refusals();
                if (res != 0) {
                    EXPECT_EQ(res, 3) << k;
                    EXPECT_EQ(r.ve->bl_def->n_prof, 0);
                } else {
                    ASSERT_EQ(r.ve->bl_def->n_prof, 1);
                    const al_rnd_profil *p = r.ve->bl_def->prof;
                    ASSERT_NE(p->sect, nullptr);
                    // Radii 0.2 and 0.1 on a right angle put the side-0
                    // contact 0.1 from the edge and the side-1 one 0.2;
                    // distances put them at 0.2 and 0.1.
                    double dom[2], A[3], B[3];
                    ASSERT_EQ(ks_domain(p->sect, dom), 0);
                    ASSERT_GE(ks_eval1_0(dom[0], p->sect, A), 0);
                    ASSERT_GE(ks_eval1_0(dom[1], p->sect, B), 0);
                    expect_contact(p->face0, p->uv0, p->P, p->T, kind ? 0.1 : 0.2, A);
                    expect_contact(p->face1, p->uv1, p->P, p->T, kind ? 0.2 : 0.1, B);
                }
            }
            EXPECT_EQ(mem.live(), 0u) << kind << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << kind << " " << k;
            if (refused == 0)
                break;
            ASSERT_LT(k, 20000);
        }
    }
}

} // namespace
