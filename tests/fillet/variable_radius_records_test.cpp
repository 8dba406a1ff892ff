// Variable-radius fillet records and support queries: ring bookkeeping of
// pieces, sections and rails, the orientation sign of a support, the radius
// law continued past its domain, the spine lookup and the unit-normal
// derivatives checked by finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "curve/conics/lines_circles.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface_fixtures.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "object/topology/topology_records.h"

namespace {

// Plane at height z spanned by 4 along x and 4 along y, so its Su x Sv points along +z; the sign
// and normal tests rely on that. The result is a raw pointer: the caller deletes it, or hands it
// to a face or to a ring that is deleted together with its supports.
ks_surface *plane_z(double z)
{
    const double P0[3] = {0, 0, z}, P1[3] = {4, 0, z}, P2[3] = {0, 4, z};
    return ks_srf_pln(P0, P1, P2);
}

// Straight 3-D curve from P at t0 to Q at t1. Where it goes into a piece or rail builder, the
// record owns it from then on and frees it with itself; elsewhere the test has to hold it in a
// CurvePtr.
ks_curve *segment(double t0, double t1, const double *P, const double *Q)
{
    return ks_crv_line_t2pt(t0, t1, P, Q, 3);
}

// Frees the ring also when an ASSERT leaves the test early. The 0 keeps the supports out of the
// deletion; a null head is accepted.
struct RingHolder {
    as_vfi_ve *h = nullptr;
    ~RingHolder() { as_vfi_db_ve_loop(&h, 0); }
};

} // namespace

// Side 0 is the case to watch: a bare surface treats it like -1 and gives -1, while a face treats
// it like +1 and gives +1. A flipped face then reverses the sign, so ff with side 0 gives -1 and
// with side -1 gives +1. An object that is neither surface nor face gives 0.
TEST(VfiRecords, OrientationSignOfSurfaceFaceAndOther)
{
    ks_surface *s = plane_z(0);
    // The face takes the plane over, so deleting the face at the end frees both.
    ks_face *f = ks_face_srf(plane_z(1));
    ks_face *ff = ks_face_srf(plane_z(2));
    ASSERT_TRUE(s && f && ff);
    ff->flipnorm = 1;
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    CurvePtr c(segment(0, 1, A, B));
    struct Case {
        ks_ob *obj;
        int side, sign;
        bool is_face;
    } cases[] = {
        {s, 0, -1, false},  {s, -1, -1, false}, {s, 1, 1, false},   {s, 2, 1, false},
        {f, 0, 1, true},    {f, 1, 1, true},    {f, -1, -1, true},  {ff, 1, -1, true},
        {ff, 0, -1, true},  {ff, -1, 1, true},  {c.get(), 1, 0, false},
    };
    for (const Case &k : cases) {
        // Both outputs start as a non-null value that is never dereferenced, so a null found
        // afterwards proves that the call wrote it, also in the case where it returns 0.
        ks_face *face = reinterpret_cast<ks_face *>(1);
        ks_surface *srf = reinterpret_cast<ks_surface *>(1);
        EXPECT_EQ(as_vfi_obj_get_fsrf(k.obj, k.side, &face, &srf), k.sign) << k.side;
        if (k.sign == 0) {
            EXPECT_EQ(face, nullptr);
            EXPECT_EQ(srf, nullptr);
        } else if (k.is_face) {
            EXPECT_EQ(face, k.obj);
            EXPECT_EQ(srf, static_cast<ks_face *>(k.obj)->srf);
        } else {
            EXPECT_EQ(face, nullptr);
            EXPECT_EQ(srf, k.obj);
        }
    }
    ks_ob *o = s;
    ks_delete(&o);
    o = f;
    ks_delete(&o);
    o = ff;
    ks_delete(&o);
}

// r = 1 - 0.5 u over [0, 1], continued with its end slope outside.
TEST(VfiRecords, RadiusLawContinuesLinearlyAndRefusesNegative)
{
    // The slope is 0.5 - 1.0 = -0.5. At u = -2 the law continues to 1 + 2 * 0.5 = 2, at u = 2 it
    // reaches 0.5 - 0.5 = 0, which is still accepted, and at u = 3 it gives -0.5, which is
    // refused.
    const double a[1] = {1.0}, b[1] = {0.5};
    CurvePtr law(ks_crv_line_t2pt(0, 1, a, b, 1));
    ASSERT_TRUE(law);
    struct Case {
        double u, r;
        int rc;
    } cases[] = {{0.0, 1.0, 0}, {0.5, 0.75, 0}, {1.0, 0.5, 0}, {-2.0, 2.0, 0}, {2.0, 0.0, 0},
                 {3.0, -0.5, -1}};
    for (const Case &k : cases) {
        // A negative radius returns -1 but still delivers the continued r and dr, so both are
        // checked for the refused case too.
        double r = 9, dr = 9;
        EXPECT_EQ(as_vfi_get_r(k.u, law.get(), &r, &dr), k.rc) << k.u;
        EXPECT_NEAR(r, k.r, 1e-12) << k.u;
        EXPECT_NEAR(dr, -0.5, 1e-12) << k.u;
    }
    double r = 9, dr = 9;
    // Unlike a negative radius, a parameter that is not a number leaves no usable value: both
    // outputs are set to exactly 0.
    EXPECT_EQ(as_vfi_get_r(std::nan(""), law.get(), &r, &dr), -1);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(dr, 0.0);
    // A 3-D curve is no radius law.
    const double P[3] = {0, 0, 0}, Q[3] = {1, 0, 0};
    CurvePtr c(segment(0, 1, P, Q));
    EXPECT_EQ(as_vfi_get_r(0.5, c.get(), &r, &dr), -1);
}

// Three straight pieces end to end over [0, 1], [1, 3], [3, 4]; the middle
// one a circle arc so K shows.
TEST(VfiRecords, SpineLookupInsideAndExtrapolated)
{
    // Each piece is as long as its parameter interval (1, 2 and 1), so the tangents expected below
    // have unit length. They turn from x to y to z at the joints, which tells the pieces apart.
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0}, C[3] = {1, 2, 0}, D[3] = {1, 2, 1};
    RingHolder ring;
    // A null first argument starts a new ring; each later piece is linked in behind the one
    // passed. Null supports will do here, since the lookup is only asked for points on the spine.
    ring.h = as_vfi_ve_bld(nullptr, nullptr, nullptr, 1, 1, segment(0, 1, A, B), nullptr, nullptr);
    as_vfi_ve *p2 = as_vfi_ve_bld(ring.h, nullptr, nullptr, 1, 1, segment(1, 3, B, C), nullptr, nullptr);
    as_vfi_ve *p3 = as_vfi_ve_bld(p2, nullptr, nullptr, 1, 1, segment(3, 4, C, D), nullptr, nullptr);
    ASSERT_TRUE(ring.h && p2 && p3);
    double u0 = 0, u1 = 0;
    // With 1 the range spans the whole ring from its head, 0 to 4; with 0 it is that of the given
    // piece alone, 1 to 3 for the middle one.
    EXPECT_EQ(as_vfi_get_ve_range(ring.h, 1, &u0, &u1), 0);
    EXPECT_EQ(u0, 0.0);
    EXPECT_EQ(u1, 4.0);
    EXPECT_EQ(as_vfi_get_ve_range(p2, 0, &u0, &u1), 0);
    EXPECT_EQ(u0, 1.0);
    EXPECT_EQ(u1, 3.0);

    // Outside the ring the nearest end piece is continued along its line: u = 6 lies 3 past the
    // start of the last piece at z = 0, hence z = 3. Just past the joint at u = 1 the earlier
    // piece still answers, as its tangent along x shows.
    struct Case {
        double u;
        as_vfi_ve *piece;
        double P[3], T[3];
    } cases[] = {
        {0.5, ring.h, {0.5, 0, 0}, {1, 0, 0}},
        {2.0, p2, {1, 1, 0}, {0, 1, 0}},
        {1.0 + 0.5 * KS_tol_knot, ring.h, {1, 0, 0}, {1, 0, 0}}, // within knot tolerance of the end
        {6.0, p3, {1, 2, 3}, {0, 0, 1}},                          // past the last piece
        {-1.0, ring.h, {-1, 0, 0}, {1, 0, 0}},                    // before the first
    };
    for (const Case &k : cases) {
        // K starts at 7 so that the exact 0 expected on these straight pieces must have been
        // written by the call.
        double P[3], T[3], K[3] = {7, 7, 7};
        EXPECT_EQ(as_vfi_find_ve_u(ring.h, k.u, P, T, K), k.piece) << k.u;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(P[i], k.P[i], 1e-9) << k.u;
            EXPECT_NEAR(T[i], k.T[i], 1e-9) << k.u;
            EXPECT_EQ(K[i], 0.0) << k.u;
        }
    }
    double P[3], T[3], K[3];
    EXPECT_EQ(as_vfi_find_ve_u(ring.h, std::nan(""), P, T, K), nullptr);
}

TEST(VfiRecords, RingDeletionMovesTheHead)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, nullptr, nullptr, 1, 1, segment(0, 1, A, B), nullptr, nullptr);
    as_vfi_ve *b = as_vfi_ve_bld(h, nullptr, nullptr, 1, 1, segment(1, 2, A, B), nullptr, nullptr);
    as_vfi_ve *c = as_vfi_ve_bld(b, nullptr, nullptr, 1, 1, segment(2, 3, A, B), nullptr, nullptr);
    ASSERT_TRUE(h && b && c);
    EXPECT_EQ(h->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, h);
    EXPECT_EQ(h->prev, c);
    // The record goes in through its own variable because the call changes both pointers: d
    // becomes null, and h moves on to the next piece when the head itself is deleted.
    as_vfi_ve *d = h;
    as_vfi_db_ve(&h, &d, 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(h, b);
    EXPECT_EQ(b->prev, c);
    EXPECT_EQ(c->next, b);
    // Deleting a piece other than the head leaves h alone; the one piece left must then link to
    // itself both ways.
    d = c;
    as_vfi_db_ve(&h, &d, 0);
    EXPECT_EQ(h, b);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->prev, b);
    // Removing the last piece empties the ring, so the head becomes null and the test has nothing
    // left to free.
    d = b;
    as_vfi_db_ve(&h, &d, 0);
    EXPECT_EQ(h, nullptr);
    as_vfi_db_ve(&h, &d, 0); // null record: nothing
    as_vfi_db_ve(nullptr, nullptr, 0);
    as_vfi_db_ve_loop(nullptr, 1);
    as_vfi_db_ve_loop(&h, 1);
}

struct VfiRecordsMemory : BalancedMemoryTest {};

// Three pieces sharing support A, the middle one with A on both sides: the
// loop deletes every support once.  The counting hooks (and the address
// sanitizer) show a double free or a leak.
TEST_F(VfiRecordsMemory, LoopDeletesSharedSupportsOnce)
{
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    // In the ring below sa is referenced four times, sb and fc once each. The loop must therefore
    // recognise a repeated support both across pieces and within one piece.
    ks_surface *sa = plane_z(0);
    ks_surface *sb = plane_z(1);
    ks_face *fc = ks_face_srf(plane_z(2));
    ASSERT_TRUE(sa && sb && fc);
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, sa, sb, 1, 1, segment(0, 1, A, B), nullptr, nullptr);
    as_vfi_ve *p2 = as_vfi_ve_bld(h, sa, sa, 1, 1, segment(1, 2, A, B), nullptr, nullptr);
    // The two optional curves are filled in here as well, so the zero live count below also covers
    // their release.
    as_vfi_ve *p3 = as_vfi_ve_bld(p2, sa, fc, 1, 1, segment(2, 3, A, B),
                                  segment(2, 3, A, B), segment(2, 3, A, B));
    ASSERT_TRUE(h && p2 && p3);
    const long frees_before = mem.frees();
    // The 1 makes the loop delete the supports along with the pieces, so sa, sb and fc must not be
    // used after this call.
    as_vfi_db_ve_loop(&h, 1);
    EXPECT_EQ(h, nullptr);
    EXPECT_GT(mem.frees(), frees_before);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(VfiRecordsMemory, BuildersReportRefusedMemory)
{
    // Every builder gets null curves, so a refused build leaves nothing behind for the test to
    // free.
    mem.refuse_allocations(true);
    const double z[3] = {0, 0, 0};
    EXPECT_EQ(as_vfi_ve_bld(nullptr, nullptr, nullptr, 1, 1, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(as_vfi_rail_bld(nullptr, nullptr, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(as_vfi_bld_xse(nullptr, 0, 1, nullptr, nullptr, 1, 1, z, z, z, z, z, z, z, z, z), nullptr);
    mem.refuse_allocations(false);
}

TEST_F(VfiRecordsMemory, SectionsAndRailsRings)
{
    const double uv[2] = {0.25, 0.5}, P[3] = {1, 2, 3}, Q[3] = {4, 5, 6}, c[3] = {7, 8, 9};
    as_vfi_xse *h = as_vfi_bld_xse(nullptr, 0.5, 2.0, nullptr, nullptr, -1, 1, uv, uv, P, Q, c, uv, uv, P, Q);
    ASSERT_TRUE(h);
    // The derivatives are not builder arguments and are set by hand, to see what each kind of copy
    // does with them: a new section built from another starts with dr and dcen at 0, while copying
    // into an existing one brings dcen along and keeps the target's own dr.
    h->dr = 3;
    h->dcen[0] = 4;
    // The first argument is the section to link behind, the second the one to copy from; here h
    // serves as both.
    as_vfi_xse *x = as_vfi_bld_xse_from_xse(h, h);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->u, 0.5);
    EXPECT_EQ(x->sideA, -1);
    EXPECT_EQ(x->cen[2], 9.0);
    EXPECT_EQ(x->TB[1], 5.0);
    EXPECT_EQ(x->dr, 0.0);
    EXPECT_EQ(x->dcen[0], 0.0);
    EXPECT_EQ(h->next, x);
    // In-place copy keeps links and dr.
    as_vfi_xse *y = as_vfi_bld_xse(x, 9, 1, nullptr, nullptr, 1, 1, uv, uv, Q, P, P, uv, uv, P, P);
    ASSERT_TRUE(y);
    // The target was built with u = 9 and differs from h in its data, so u = 0.5 afterwards can
    // only come from the copy, and dr = 5 only from this line.
    y->dr = 5;
    as_vfi_xse_copy_into(y, h);
    EXPECT_EQ(y->u, 0.5);
    EXPECT_EQ(y->dr, 5.0);
    EXPECT_EQ(y->dcen[0], 4.0);
    EXPECT_EQ(y->prev, x);
    EXPECT_EQ(y->next, h);
    as_vfi_db_xse_loop(&h);
    EXPECT_EQ(h, nullptr);

    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    ks_surface *s = plane_z(0);
    as_vfi_rail_piece *r = as_vfi_rail_bld(nullptr, s, segment(0, 1, A, B), segment(0, 1, A, B), 1);
    ASSERT_TRUE(r);
    // A rail without its second curve is still a valid record. It needs no pointer of its own,
    // since it hangs in the ring of r and goes with it.
    ASSERT_TRUE(as_vfi_rail_bld(r, s, segment(0, 1, A, B), nullptr, 0));
    as_vfi_db_rail_loop(&r);
    EXPECT_EQ(r, nullptr);
    // The support survives the rails.
    EXPECT_EQ(ks_id_object(s), KS_SURFACE_ID);
    ks_ob *o = s;
    ks_delete(&o);
    EXPECT_EQ(mem.live(), 0u);
}

// Unit normal derivatives against central differences of the unit normal,
// on a sphere (curved both ways) and a cylinder; side -1 negates all three.
TEST(VfiRecords, NormalDerivativesMatchFiniteDifferences)
{
    int err = 0;
    const double C[3] = {1, 2, 3}, C0[3] = {0, 0, 0}, C1[3] = {0, 0, 2};
    SurfacePtr sph(ks_srf_sph(C, 1.5, &err));
    SurfacePtr cyl(ks_srf_cyl(C0, C1, 0.7, &err));
    ASSERT_TRUE(sph && cyl);
    for (ks_surface *s : {sph.get(), cyl.get()}) {
        double d[4];
        ASSERT_EQ(ks_domain(s, d), 0);
        // An interior point keeps the steps of both signs inside the domain and stays off the
        // sides, where Su x Sv of the sphere can vanish.
        const double u = d[0] + 0.3 * (d[2] - d[0]), v = d[1] + 0.4 * (d[3] - d[1]); // (u0, v0, u1, v1)
        for (int side : {1, -1}) {
            double P[3], Su[3], Sv[3], N[3], Nu[3], Nv[3];
            ASSERT_EQ(as_srf_nrm_eval(s, side, u, v, P, Su, Sv, N, Nu, Nv), 0);
            // A central difference with this step has a truncation error near 1e-12 and a rounding
            // error near 1e-10, both far below the 1e-6 allowed.
            const double h = 1e-6;
            // dum takes the point and the two first partials, which are not needed at the shifted
            // parameters; null for the last two arguments leaves out the normal's derivatives.
            double Np[3], Nm[3], dum[9];
            EXPECT_NEAR(N[0] * N[0] + N[1] * N[1] + N[2] * N[2], 1.0, 1e-12);
            ASSERT_EQ(as_srf_nrm_eval(s, side, u + h, v, dum, dum + 3, dum + 6, Np, nullptr, nullptr), 0);
            ASSERT_EQ(as_srf_nrm_eval(s, side, u - h, v, dum, dum + 3, dum + 6, Nm, nullptr, nullptr), 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(Nu[i], (Np[i] - Nm[i]) / (2 * h), 1e-6);
            ASSERT_EQ(as_srf_nrm_eval(s, side, u, v + h, dum, dum + 3, dum + 6, Np, nullptr, nullptr), 0);
            ASSERT_EQ(as_srf_nrm_eval(s, side, u, v - h, dum, dum + 3, dum + 6, Nm, nullptr, nullptr), 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(Nv[i], (Np[i] - Nm[i]) / (2 * h), 1e-6);
            // The normal is Su x Sv's direction times the side.
            const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                                 Su[0] * Sv[1] - Su[1] * Sv[0]};
            EXPECT_GT(side * (n[0] * N[0] + n[1] * N[1] + n[2] * N[2]), 0.0);
        }
    }
    // A face support with flipped normals reverses the orientation.
    ks_face *f = ks_face_srf(plane_z(0));
    ASSERT_TRUE(f);
    double P[3], N[3];
    // The partials may be null as well when just the point and the normal are wanted.
    ASSERT_EQ(as_obj_nrm_eval(f, 1, 0.5, 0.5, P, nullptr, nullptr, N, nullptr, nullptr), 0);
    EXPECT_NEAR(N[2], 1.0, 1e-12);
    f->flipnorm = 1;
    ASSERT_EQ(as_obj_nrm_eval(f, 1, 0.5, 0.5, P, nullptr, nullptr, N, nullptr, nullptr), 0);
    EXPECT_NEAR(N[2], -1.0, 1e-12);
    EXPECT_EQ(as_obj_nrm_eval(nullptr, 1, 0.5, 0.5, P, nullptr, nullptr, N, nullptr, nullptr), -1);
    ks_ob *o = f;
    ks_delete(&o);
}

TEST(VfiRecords, PointInFaceAcceptsInside)
{
    ks_face *f = ks_face_srf(plane_z(0));
    ASSERT_TRUE(f);
    double d[4];
    ASSERT_EQ(ks_domain(f->srf, d), 0);
    // The middle of the surface's domain lies inside a face made from the whole surface, so the
    // answer must be 1; a null face counts as not inside and gives 0.
    const double in[2] = {0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3])};
    EXPECT_EQ(as_vfi_f_uv_act(f, in, KS_tol_dist), 1);
    EXPECT_EQ(as_vfi_f_uv_act(nullptr, in, KS_tol_dist), 0);
    ks_ob *o = f;
    ks_delete(&o);
}

// A one-coordinate surface passes the law's dimension test but has two
// parameters: it is no radius law.
TEST(VariableRadiusLaw, OneCoordinateSurfaceIsNoLaw)
{
    SurfacePtr s = srftest::surface(1, 1, 1, {0, 1}, {0, 1}, {0.5, 1, 1.5, 2});
    ASSERT_NE(s, nullptr);
    // Makes sure the premise holds: with dimension 1 the surface looks like a valid law by that
    // measure, so the refusal below has to come from its being no curve.
    ASSERT_EQ(ks_dim(s.get()), 1);
    double r = 9, dr = 9;
    EXPECT_EQ(as_vfi_get_r(0.5, s.get(), &r, &dr), -1);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(dr, 0.0);
}
