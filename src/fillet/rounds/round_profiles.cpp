// Cross-section profiles of rounds along visual edges: radius profiles from
// a ball rolling on offsets of the side faces, distance profiles from half
// circles about the edge point, and their sorted ring.
#include "fillet/rounds/round_profiles.h"

#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "curve/fitting/cubic_bezier.h"
#include "curve/conics/lines_circles.h"
#include "curve/records/spline_records.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "mapping/edges/pedge_parameter.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/derivatives/surface_directions.h"
#include "surface_construction/offset_surface.h"
#include "surface_intersect/analytic/plane_crossings.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::dot3;
using ks_filv::cross3;

// a / |a| in place when |a| exceeds KS_tol_mach10.
bool unitise(double *a)
{
    const double len = std::sqrt(dot3(a, a));
    if (!(len > KS_tol_mach10) || !std::isfinite(len))
        return false;
    for (int i = 0; i < 3; ++i)
        a[i] /= len;
    return true;
}

// The unit component of d in the plane with unit normal N.
bool tangential(const double *d, const double *N, double *out)
{
    // N must have unit length; its sign cancels, so callers need not allow for flipnorm. For d =
    // (3, 0, 4) and N = (0, 0, 1), k is 4 and out becomes (1, 0, 0); a d along N leaves nothing
    // and fails.
    const double k = dot3(d, N);
    for (int i = 0; i < 3; ++i)
        out[i] = d[i] - k * N[i];
    return unitise(out);
}

ks_face *face_of(const ks_tedge *te) { return te && te->owner ? te->owner->owner : nullptr; }

// What one profile computation hands back; the caller's arrays are written
// only at the end, all at once.
struct Result {
    double P[3] = {0, 0, 0};
    double T[3] = {0, 0, 0};
    ks_ob *sect = nullptr;
    ks_face *face[2] = {nullptr, nullptr};
    double uv[2][2] = {{0, 0}, {0, 0}};
    double duv[2][2] = {{0, 0}, {0, 0}};
    double dir[2][3] = {{0, 0, 0}, {0, 0, 0}};
    double X[2][3] = {{0, 0, 0}, {0, 0, 0}}; // contact points
};

// The compute functions fill this by position, so the members must keep the order of their
// parameters. A null pointer marks an output the caller does not want.
struct Outputs {
    double *P, *T;
    ks_ob **sect;
    ks_face **face0;
    double *uv0, *duv0;
    ks_face **face1;
    double *uv1, *duv1, *N;

    // Overwrites *sect without deleting what it held; from here on the caller owns the section.
    void write(const Result &r) const
    {
        for (int i = 0; i < 3; ++i) {
            if (P)
                P[i] = r.P[i];
            if (T)
                T[i] = r.T[i];
            if (N)
                N[i] = r.T[i];
        }
        for (int i = 0; i < 2; ++i) {
            if (uv0)
                uv0[i] = r.uv[0][i];
            if (duv0)
                duv0[i] = r.duv[0][i];
            if (uv1)
                uv1[i] = r.uv[1][i];
            if (duv1)
                duv1[i] = r.duv[1][i];
        }
        if (sect)
            *sect = r.sect;
        if (face0)
            *face0 = r.face[0];
        if (face1)
            *face1 = r.face[1];
    }
    void clear() const { write(Result()); }
};

// Edge point and tangent at t, and the in-face directions D0 (into the
// trimming edge's face) and D1 (into its twin's), normal to the tangent.
struct Start {
    double P[3], T[3];
    double D[2][3];
};

// Evaluates ve->bs at t, finds the oriented tedge whose range holds t, and carries t over to the
// edge and to both pedges, where the in-face directions are formed.
bool common_start(al_rnd_vis_ed *ve, double t, Start &s)
{
    // finish reads bl_def without a test of its own, so a missing one has to stop here.
    if (!ve || !ve->bl_def || !ve->bs || !std::isfinite(t))
        return false;
    double d[3];
    if (ks_eval1_1(t, ve->bs, s.P, d) < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        s.T[i] = d[i];
    if (!unitise(s.T))
        return false;
    al_rnd_ori_te *o = ve->ori_te;
    if (!o)
        return false;
    for (;;) {
        if (t >= o->t0 - KS_tol_knot && t <= o->t1 + KS_tol_knot)
            break;
        o = o->next;
        if (o == ve->ori_te)
            return false;
    }
    ks_tedge *te = o->te;
    ks_curve *edge = ks_edge_of_te(te);
    if (!edge || !te->twin)
        return false;
    double a = o->t1 > o->t0 ? (t - o->t0) / (o->t1 - o->t0) : 0.0;
    a = a < 0 ? 0 : (a > 1 ? 1 : a);
    double dom[2];
    if (ks_domain(edge, dom) != 0)
        return false;
    // For ori < 0 the oriented copy runs against the edge, so the fraction counts from the other
    // end. With a domain of 0 to 4 and a = 0.25, ori 1 gives 1 and ori -1 gives 3.
    const double s_edge = o->ori > 0 ? (1 - a) * dom[0] + a * dom[1] : (1 - a) * dom[1] + a * dom[0];
    double sp[2];
    if (rma_pedge_t_at_edge_t(te, s_edge, &sp[0], &sp[1]) == -1)
        return false;
    ks_tedge *sides[2] = {te, te->twin};
    for (int k = 0; k < 2; ++k) {
        ks_face *f = face_of(sides[k]);
        if (!f || !f->srf || !sides[k]->pedge)
            return false;
        double uv[2], duv[2], X[3], Su[3], Sv[3];
        if (ks_eval1_1(sp[k], sides[k]->pedge, uv, duv) < 0)
            return false;
        if (ks_eval2_1(uv[0], uv[1], f->srf, X, Su, Sv) < 0)
            return false;
        double *D = s.D[k];
        // Turns the pedge tangent a quarter to the left in uv and maps it through the partials:
        // duv = (1, 0) gives D = Sv.
        for (int i = 0; i < 3; ++i)
            D[i] = -duv[1] * Su[i] + duv[0] * Sv[i];
        // Su and Sv need not be orthogonal or equally long, so a right angle in uv may not be one
        // in 3-D; the part along the edge is taken out.
        const double along = dot3(D, s.T);
        for (int i = 0; i < 3; ++i)
            D[i] -= along * s.T[i];
        if (!unitise(D))
            return false;
    }
    return true;
}

// The section curve from the contact X[0] to X[1] by the section type.
bool make_section(int sect_type, Result &r)
{
    // Type 0 is the straight chord and type 1 a cubic with given end directions; other types
    // succeed and leave sect null.
    if (sect_type == 0) {
        ks_spline *line = ks_bs_line_2pt(r.X[0], r.X[1], 3);
        r.sect = line;
        return line != nullptr;
    }
    if (sect_type == 1) {
        ks_spline *pooled = ks_Bez_end_dir(r.X[0], r.dir[0], r.X[1], r.dir[1], 3);
        if (!pooled)
            return false;
        // The pooled cubic has to go back to its pool, so the caller gets a copy. It is returned
        // before the copy is checked, which covers a failed copy too.
        ks_spline *own = ks_bs_copy(pooled, nullptr, nullptr);
        ks_Bez_ret(&pooled);
        r.sect = own;
        return own != nullptr;
    }
    return true;
}

// Side 1's direction turns to run along the section from side 0 to side 1;
// then the section curve.
bool finish(al_rnd_vis_ed *ve, Result &r)
{
    // Until now side 1's direction points back from its contact. dir and duv turn together to stay
    // consistent, and before make_section, which takes dir[1] as the end direction of the cubic.
    for (int i = 0; i < 3; ++i)
        r.dir[1][i] = -r.dir[1][i];
    r.duv[1][0] = -r.duv[1][0];
    r.duv[1][1] = -r.duv[1][1];
    return make_section(ve->bl_def->sect_type, r);
}

void delete_object(ks_ob **o)
{
    if (*o)
        ks_delete(o);
}

// The uv direction of the unit 3-D direction dir at a surface point with
// partials Su, Sv.
bool uv_direction(const double *dir, const double *Su, const double *Sv, double *duv)
{
    int err = 0;
    ks_set_ssx_pdir(dir, Su, Sv, duv, &err);
    return err == 0;
}

// The ball of radii r0, r1 from the start guesses uv0 on f0 and uv1 on f1.
bool try_ball(al_rnd_vis_ed *ve, const Start &s, ks_face *f0, ks_face *f1, const double *uv0, const double *uv1,
              double r0, double r1, Result &r)
{
    // kind picks the side of the faces the ball lies on, and flipnorm swaps it again. With radius
    // 2 and kind 1 the offset is 2, or -2 on a flipped face; another kind reverses both.
    const double sign = ve->kind == 1 ? 1.0 : -1.0;
    ks_face *f[2] = {f0, f1};
    const double rad[2] = {r0, r1};
    ks_surface *off[2] = {nullptr, nullptr};
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
        const double d = sign * rad[k] * (f[k]->flipnorm ? -1.0 : 1.0);
        off[k] = ks_srf_prc_off(f[k]->srf, d, 1);
        ok = off[k] != nullptr;
    }
    double uv[2][2] = {{uv0[0], uv0[1]}, {uv1[0], uv1[1]}};
    if (ok) {
        double P[2][3], Su[2][3], Sv[2][3], N[2][3];
        ks_spoint sp[2][3];
        ks_srfd sd[2];
        for (int k = 0; k < 2; ++k) {
            ks_set_sp1(&sp[k][0], &sp[k][1], &sp[k][2], P[k], Su[k], Sv[k]);
            // The iteration refines uv[k] in place, so uv holds the solution after it.
            ks_set_srfdat(off[k], uv[k], P[k], Su[k], Sv[k], N[k], &sp[k][0], nullptr, &sd[k]);
        }
        double X[3];
        // The centre lies on both offsets and in the plane through P normal to T, which fixes it.
        // X is not read again, as uv alone leads to the contacts.
        ok = ks_x_sspl_it(&sd[0], &sd[1], s.P, s.T, X, KS_tol_dist) > 0;
    }
    for (int k = 0; k < 2; ++k) {
        ks_ob *o = off[k];
        delete_object(&o);
    }
    if (!ok)
        return false;
    double Su[2][3], Sv[2][3], N[2][3];
    // An offset point stands on the normal over the face point with the same uv, so the faces
    // themselves evaluated at uv give the contacts.
    for (int k = 0; k < 2; ++k)
        if (ks_eval2_1normal(uv[k][0], uv[k][1], f[k]->srf, 1, r.X[k], Su[k], Sv[k], N[k]) < 0)
            return false;
    double d01[3], d10[3];
    for (int i = 0; i < 3; ++i) {
        d01[i] = r.X[1][i] - r.X[0][i];
        d10[i] = -d01[i];
    }
    // Each direction is the chord to the other contact, flattened into the tangent plane.
    // Coinciding contacts or a chord along a normal leave none, and the face pair is rejected.
    if (!tangential(d01, N[0], r.dir[0]) || !tangential(d10, N[1], r.dir[1]))
        return false;
    for (int k = 0; k < 2; ++k) {
        if (!uv_direction(r.dir[k], Su[k], Sv[k], r.duv[k]))
            return false;
        r.uv[k][0] = uv[k][0];
        r.uv[k][1] = uv[k][1];
        r.face[k] = f[k];
    }
    return true;
}

// The first crossing strictly inside a face of the side's ring of the half
// circle of radius d about P on D's side, in the plane normal to T.
bool distance_contact(const al_rnd_vise_f *ring, const Start &s, int side, double d, Result &r)
{
    const double *D = s.D[side];
    double TxD[3];
    cross3(s.T, D, TxD);
    double A0[3], M[3], A2[3];
    // T and D are perpendicular unit vectors, so all three points lie at distance d from P. With P
    // at the origin, T = (0, 0, 1), D = (1, 0, 0) and d = 2 they are (0, 2, 0), (2, 0, 0) and (0,
    // -2, 0).
    for (int i = 0; i < 3; ++i) {
        A0[i] = s.P[i] + d * TxD[i];
        M[i] = s.P[i] + d * D[i];
        A2[i] = s.P[i] - d * TxD[i];
    }
    int err = 0;
    ks_curve *arc = ks_crv_carc_3pt(A0, M, A2, 3, &err);
    if (!arc)
        return false;
    bool found = false;
    const al_rnd_vise_f *c = ring;
    while (c && !found) {
        ks_face *f = c->face;
        KS_XCS_HEADER *h = f && f->srf ? ks_bld_csxh_eps(arc, f->srf, KS_tol_dist, nullptr) : nullptr;
        int xerr = 0;
        if (h && ks_x_crv_srf_eps(h, &xerr) >= 0 && h->csxd0) {
            const ks_csxd_eps *x = h->csxd0;
            do {
                int code = 0;
                ks_act_pt_face(f, x->uv, KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                if (code == 3) {
                    double Su[3], Sv[3], N[3], X[3], toP[3], dir[3], duv[2];
                    if (ks_eval2_1(x->uv[0], x->uv[1], f->srf, X, Su, Sv) >= 0) {
                        cross3(Su, Sv, N);
                        // Aims at the edge point, since side 0 is done before the other contact
                        // exists. Once finish has turned side 1, the section runs towards the edge
                        // on side 0 and away from it on side 1.
                        for (int i = 0; i < 3; ++i)
                            toP[i] = s.P[i] - X[i];
                        if (unitise(N) && tangential(toP, N, dir) && uv_direction(dir, Su, Sv, duv)) {
                            for (int i = 0; i < 3; ++i) {
                                r.X[side][i] = X[i];
                                r.dir[side][i] = dir[i];
                            }
                            r.uv[side][0] = x->uv[0];
                            r.uv[side][1] = x->uv[1];
                            r.duv[side][0] = duv[0];
                            r.duv[side][1] = duv[1];
                            r.face[side] = f;
                            found = true;
                        }
                    }
                }
                x = x->next;
            } while (!found && x && x != h->csxd0);
        }
        ks_db_csxh_eps(&h);
        c = c->next;
        if (c == ring)
            break;
    }
    ks_ob *o = arc;
    ks_delete(&o);
    return found;
}

bool finite_values(double t, double v0, double v1)
{
    return std::isfinite(t) && std::isfinite(v0) && std::isfinite(v1);
}

} // namespace

extern "C" al_rnd_bl_def *al_rnd_vis_ed_set_profile_types(al_rnd_vis_ed *ve, int prof_kind, int sect_type)
{
    if (!ve)
        return nullptr;
    // Profiles already in the ring stay as computed under the former types; only later
    // computations use the new ones.
    if (ve->bl_def) {
        ve->bl_def->prof_kind = prof_kind;
        ve->bl_def->sect_type = sect_type;
        return ve->bl_def;
    }
    ve->bl_def = al_rnd_bld_bl_def(ve, prof_kind, 0, sect_type);
    return ve->bl_def;
}

// Estimates the contacts as if both sides were flat, projects them onto the faces and tries the
// face pairs in ring order until a ball is found.
extern "C" int al_rnd_compute_rad_profil(al_rnd_vis_ed *ve, double t, double val0, double val1, double *P,
                                         double *T, ks_ob **sect, ks_face **face0, double *uv0, double *duv0,
                                         ks_face **face1, double *uv1, double *duv1, double *N)
{
    const Outputs out = {P, T, sect, face0, uv0, duv0, face1, uv1, duv1, N};
    out.clear();
    Start s;
    if (!finite_values(t, val0, val1) || !common_start(ve, t, s))
        return 1;
    // 1 - beta * beta is the squared sine of the angle between the sides; it vanishes for sides
    // that continue each other and for sides folded together.
    const double beta = dot3(s.D[0], s.D[1]);
    if (1 - beta * beta < KS_tol_mach10)
        return 1; // the sides are tangent: no ball touches both
    const double sigma = std::sqrt(1 - beta * beta);
    double Q0[3], Q1[3];
    for (int i = 0; i < 3; ++i) {
        // Exact for flat sides, a starting guess otherwise. At a right angle with radii 1 and 2
        // the contacts lie 2 along D0 and 1 along D1; at 60 degrees with both radii 1 each lies
        // 1.5 / 0.866, about 1.73, away.
        Q0[i] = s.P[i] + ((beta * val0 + val1) / sigma) * s.D[0][i];
        Q1[i] = s.P[i] + ((beta * val1 + val0) / sigma) * s.D[1][i];
    }
    // The closest points of Q1 on the first faces of side 1 are searched
    // once, not again for every face of side 0.
    enum { kCached = 16 };
    // Holds 1 for a stored point, 0 for a failed search. The index is the place in the face1 ring,
    // walked from the same head each time; faces beyond the sixteenth are searched anew.
    int found1[kCached];
    double uv1c[kCached][2];
    for (int i = 0; i < kCached; ++i)
        found1[i] = -1; // not searched yet
    Result r;
    bool ok = false;
    const al_rnd_vise_f *c0 = ve->face0;
    while (c0 && !ok) {
        double uv0s[2] = {0, 0};
        if (c0->face && c0->face->srf && rma_clspt_srf(c0->face->srf, Q0, 0, uv0s) == 0) {
            const al_rnd_vise_f *c1 = ve->face1;
            for (int i = 0; c1 && !ok; ++i) {
                double uv1s[2] = {0, 0};
                bool found = false;
                if (i < kCached && found1[i] >= 0) {
                    found = found1[i] == 1;
                    uv1s[0] = uv1c[i][0];
                    uv1s[1] = uv1c[i][1];
                } else {
                    found = c1->face && c1->face->srf && rma_clspt_srf(c1->face->srf, Q1, 0, uv1s) == 0;
                    if (i < kCached) {
                        found1[i] = found ? 1 : 0;
                        uv1c[i][0] = uv1s[0];
                        uv1c[i][1] = uv1s[1];
                    }
                }
                // The first pair that works wins. A failed try may leave parts in r; the next
                // overwrites them, and r goes out only after success.
                if (found)
                    ok = try_ball(ve, s, c0->face, c1->face, uv0s, uv1s, val0, val1, r);
                c1 = c1->next;
                if (c1 == ve->face1)
                    break;
            }
        }
        c0 = c0->next;
        if (c0 == ve->face0)
            break;
    }
    if (!ok)
        return 1;
    for (int i = 0; i < 3; ++i) {
        r.P[i] = s.P[i];
        r.T[i] = s.T[i];
    }
    if (!finish(ve, r)) {
        delete_object(&r.sect);
        return 1;
    }
    out.write(r);
    return 0;
}

extern "C" int al_rnd_compute_dst_profil(al_rnd_vis_ed *ve, double t, double val0, double val1, double *P,
                                         double *T, ks_ob **sect, ks_face **face0, double *uv0, double *duv0,
                                         ks_face **face1, double *uv1, double *duv1, double *N)
{
    const Outputs out = {P, T, sect, face0, uv0, duv0, face1, uv1, duv1, N};
    out.clear();
    Start s;
    if (!finite_values(t, val0, val1) || !common_start(ve, t, s))
        return 1;
    Result r;
    if (!distance_contact(ve->face0, s, 0, val0, r) || !distance_contact(ve->face1, s, 1, val1, r))
        return 1;
    for (int i = 0; i < 3; ++i) {
        r.P[i] = s.P[i];
        r.T[i] = s.T[i];
    }
    if (!finish(ve, r)) {
        delete_object(&r.sect);
        return 1;
    }
    out.write(r);
    return 0;
}

extern "C" int al_rnd_compute_profil(al_rnd_vis_ed *ve, double t, double val0, double val1, double *P, double *T,
                                     ks_ob **sect, ks_face **face0, double *uv0, double *duv0, ks_face **face1,
                                     double *uv1, double *duv1, double *N)
{
    if (!ve || !ve->bl_def) {
        const Outputs out = {P, T, sect, face0, uv0, duv0, face1, uv1, duv1, N};
        out.clear();
        return 1;
    }
    if (ve->bl_def->prof_kind)
        return al_rnd_compute_rad_profil(ve, t, val0, val1, P, T, sect, face0, uv0, duv0, face1, uv1, duv1, N);
    return al_rnd_compute_dst_profil(ve, t, val0, val1, P, T, sect, face0, uv0, duv0, face1, uv1, duv1, N);
}

extern "C" void al_rnd_vis_ed_set_varyingProfile(al_rnd_vis_ed *ve)
{
    al_rnd_bl_def *def = ve ? ve->bl_def : nullptr;
    if (!def || !def->prof)
        return;
    al_rnd_profil *p = def->prof;
    // The one case that sets the flag back to 0.
    if (p->next == p) {
        def->varying = 0;
        return;
    }
    do {
        // The closing pair counts too: with val0 at 0, 0.9 and 1.8 tolerances both steps pass, but
        // last against first differs by 1.8 and sets the flag.
        const al_rnd_profil *q = p->next;
        if (std::fabs(p->val0 - q->val0) > KS_tol_dist || std::fabs(p->val1 - q->val1) > KS_tol_dist) {
            def->varying = 1;
            return;
        }
        p = p->next;
    } while (p != def->prof);
}

extern "C" int al_rnd_add_profile(al_rnd_vis_ed *ve, double t, double val0, double val1)
{
    if (!ve || !ve->bl_def)
        return 1;
    al_rnd_bl_def *def = ve->bl_def;
    // The profile to insert before. In a ring at 0, 5 and 10, t = 7 stops at 10, while t = 12 and
    // t = -1 both end with the head; al_rnd_bld_profil then makes the new one the head only for t
    // = -1.
    al_rnd_profil *pos = def->prof;
    if (def->prof) {
        al_rnd_profil *p = def->prof;
        do {
            // Comes before the order test, so a profile just beyond t counts as a duplicate
            // instead of becoming the insert position.
            if (std::fabs(p->t - t) <= KS_tol_dist)
                return 2;
            if (p->t > t) {
                pos = p;
                break;
            }
            p = p->next;
        } while (p != def->prof);
        // With none beyond t, pos stays the head: the new profile goes to
        // the tail.
    }
    double P[3], T[3], uv0[2], duv0[2], uv1[2], duv1[2], N[3];
    ks_ob *sect = nullptr;
    ks_face *f0 = nullptr, *f1 = nullptr;
    if (al_rnd_compute_profil(ve, t, val0, val1, P, T, &sect, &f0, uv0, duv0, &f1, uv1, duv1, N) != 0)
        return 3;
    // The new profile owns sect only on success; until then it has to be deleted here.
    if (!al_rnd_bld_profil(pos, def, t, P, T, val0, val1, sect, f0, uv0, duv0, f1, uv1, duv1, N)) {
        delete_object(&sect);
        return 3;
    }
    al_rnd_vis_ed_set_varyingProfile(ve);
    return 0;
}
