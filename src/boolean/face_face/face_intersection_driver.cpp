// The face/face intersection driver: crossings of the two faces' trimming
// edges, then the new edges of the pair by closed form or through the
// surface/surface pipeline, oriented and given their end references.
#include "boolean/face_face/face_intersection_driver.h"

#include <algorithm>
#include <cstdint>

#include "boolean/classification/edge_face_crossings.h"
#include "boolean/closed_forms/coaxial_revolutions_internal.h"
#include "boolean/closed_forms/edge_on_face_removal.h"
#include "boolean/face_face/closed_form_builders_internal.h"
#include "boolean/face_face/crossing_point_merge.h"
#include "boolean/face_face/crossings_to_face_data.h"
#include "boolean/face_face/cylinder_wall_recognition.h"
#include "boolean/face_face/edges_on_other_face.h"
#include "boolean/face_face/point_segment_edges.h"
#include "boolean/face_face/shared_edge_runs.h"
#include "boolean/records/crossing_lookup.h"
#include "boolean/records/crossing_record_helpers.h"
#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_merge.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/vector.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/surface_directions.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"
#include "surface_intersect/records/data_point_builders.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "query/point_on/pole_test.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// Whether a crossing of the pair lies on a singular edge of either surface.
bool q_sing(ks_fAfBxd *pair)
{
    ks_ffxd *x = pair->ffxd;
    if (!x)
        return false;
    do {
        int flags[4];
        if (ks_q_srf_singular_pt(pair->fA->srf, x->uvA, flags) ||
            ks_q_srf_singular_pt(pair->fB->srf, x->uvB, flags))
            return true;
        x = x->next;
    } while (x && x != pair->ffxd);
    return false;
}

// Whether every crossing of the pair lies on a trimming edge that runs on
// the other face (an edge-on-face code set): the pair then meets along
// those edges only, and the runs along them, made after the builders, are
// all its edges.  A builder answering nothing is right there.
bool runs_only(ks_fAfBxd *pair)
{
    ks_ffxd *x = pair->ffxd;
    if (!x)
        return false;
    do {
        if (x->codeA == 0 && x->codeB == 0)
            return false;
        x = x->next;
    } while (x && x != pair->ffxd);
    return true;
}

// Exchanges faces A and B of the pair and reverses every crossing.
void swap_ab(ks_fAfBxd *pair)
{
    std::swap(pair->fA, pair->fB);
    ks_ffxd *x = pair->ffxd;
    if (!x)
        return;
    do {
        ks_xff_rev_ffxd(x, 1);
        x = x->next;
    } while (x && x != pair->ffxd);
}

// After a builder ran on the swapped pair, the 3-D curves sit on face B's
// edges: they move to their twins on face A, whose edges own them.
void curves_to_A(KS_TEDL *ringA, KS_TEDL *ringB)
{
    if (!ringA || !ringB)
        return;
    KS_TEDL *a = ringA, *b = ringB;
    do {
        if (a->te && b->te && b->te->edge && !a->te->edge) {
            a->te->edge = b->te->edge;
            b->te->edge = nullptr;
        }
        a = a->next, b = b->next;
    } while (a != ringA && b != ringB);
}

int plane_kind(int t) { return t == KS_PLNQUAD ? KS_PLANE : t; }

// Whether the k-th pair of new edges runs against the intersection
// direction the two faces give (see ks_xff_tedls_dir_chk); true when that
// cannot be told.
bool dir_ok(ks_face *fA, ks_face *fB, KS_TEDL *a, KS_TEDL *b)
{
    ks_curve *c = a->te && a->te->edge ? a->te->edge : b->te ? b->te->edge : nullptr;
    if (!c || !a->te->pedge || !b->te->pedge)
        return true;
    double r[2];
    if (ks_domain(ob(c), r) != 0)
        return true;
    const double ta = r[1], tb = r[0];
    double D[3];
    auto at = [&](double t, bool refine) {
        double uvA[3], uvB[3], PA[3], PB[3], NA[3], NB[3];
        if (ks_eval_crv_0(t, ob(a->te->pedge), uvA) < 0 || ks_eval_crv_0(t, ob(b->te->pedge), uvB) < 0)
            return false;
        if (refine) {
            double uo[2], vo[2], Po[3], Qo[3], dist;
            if (ks_eval_srf_0(uvA[0], uvA[1], fA->srf, PA) < 0 || ks_eval_srf_0(uvB[0], uvB[1], fB->srf, PB) < 0)
                return false;
            if (ks_uvuv_to_ss_it(fA->srf, fB->srf, uvA, uvB, PA, PB, uo, vo, Po, Qo, &dist) <= 0)
                return false;
            uvA[0] = uo[0], uvA[1] = uo[1], uvB[0] = vo[0], uvB[1] = vo[1];
        }
        if (ks_eval_srf_0_n(uvA[0], uvA[1], fA->srf, PA, NA) < 0 ||
            ks_eval_srf_0_n(uvB[0], uvB[1], fB->srf, PB, NB) < 0)
            return false;
        return ks_set_ssx_dir(NB, NA, D) == 0;
    };
    double t = tb;
    bool ok = !a->ff_tan0 && at(tb, false);
    if (!ok) {
        t = ta;
        ok = !a->ff_tan1 && at(ta, false);
    }
    if (!ok) {
        t = 0.5 * (ta + tb);
        if (!at(t, true))
            return true;
    }
    if (fA->flipnorm != fB->flipnorm)
        for (double &d : D)
            d = -d;
    double P[3], T[3];
    if (ks_eval_crv_0_t(t, ob(c), P, T) < 0)
        return true;
    return ks_v_dot(D, T, 3) >= 0.0;
}

void reverse_keeping_range(ks_curve *c)
{
    if (!c)
        return;
    ks_crv_rev_dir(c);
    ks_crv_rev_par(c);
}

void dir_chk(ks_face *fA, ks_face *fB, KS_TEDL *ringA, KS_TEDL *ringB)
{
    if (!ringA || !ringB)
        return;
    const int tA = plane_kind(ks_get_srf_type(fA->srf)), tB = plane_kind(ks_get_srf_type(fB->srf));
    const bool mixed_cone = (tA == KS_CYLINDER && tB == KS_CONE) || (tA == KS_CONE && tB == KS_CYLINDER) ||
                            (tA == KS_CONE && tB == KS_CONE) || (tA == KS_CONE && tB == KS_SPHERE) ||
                            (tA == KS_SPHERE && tB == KS_CONE);
    if (!mixed_cone)
        return;
    KS_TEDL *a = ringA, *b = ringB;
    do {
        if (!dir_ok(fA, fB, a, b)) {
            reverse_keeping_range(a->te->edge ? a->te->edge : b->te->edge);
            reverse_keeping_range(a->te->pedge);
            reverse_keeping_range(b->te->pedge);
            std::swap(a->V_id0, a->V_id1);
            std::swap(a->ff_tan0, a->ff_tan1);
            b->V_id0 = a->V_id0, b->V_id1 = a->V_id1;
            b->ff_tan0 = a->ff_tan0, b->ff_tan1 = a->ff_tan1;
        }
        a = a->next, b = b->next;
    } while (a != ringA && b != ringB);
}

// The surface/surface route of one pair.
void tedls_ss(int *vid, ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err)
{
    *nteA = *nteB = nullptr;
    ks_surface *SA = pair->fA->srf, *SB = pair->fB->srf;
    const ks_mmbox *bA = ks_box(ob(SA)), *bB = ks_box(ob(SB));
    if (!bA || !bB) {
        *err = 1;
        return;
    }
    if (!ks_box_Xover(bA, bB, tol, 3))
        return;
    KS_XSS_3D_HEADER *ssxh = ks_bld_ssxh(SA, SB, nullptr, nullptr, nullptr, tol);
    if (!ssxh) {
        *err = 1;
        return;
    }
    ks_Hspsp hs;
    KS_XSS_HEADER segs;
    segs.id = KS_XSS_HEADER_ID;
    ks_init_Hspsp_Hsegs(ssxh, std::max(tol, KS_tol_dist), &hs, &segs);
    ks_xss_tree_prep(SA, SB, 0, tol, &hs.treeA, &hs.treeB, err);
    {
        if (*err || !hs.treeA || !hs.treeB) {
            // Without trees the pair's edges cannot be had: a failure, so
            // that no caller goes on as if the faces did not meet.
            ks_prstr("error in tree prep\n");
            if (!*err)
                *err = 1;
        } else {
            ks_xss_g_exbi_all(&hs, tol, err);
            if (!*err)
                ks_xss_db_ve(&hs.ve);
            if (!*err)
                ks_xss_dstrb_cnorm(&hs, &segs, tol, vid, err);
            if (!*err)
                ks_xss_dstrb_exbi(&hs, vid, err);
            if (!*err)
                ks_xss_resolve(&hs, &segs, tol, vid, err);
            if (!*err && ks_xff_psegs(pair, &segs, &hs, tol, err) <= 0 && !*err)
                ks_xff_te_psegs(pair->fA, pair->fB, &hs, &segs, nteA, nteB, err);
        }
    }
    ks_db_ssxh(&ssxh);
    ks_db_Hspsp_contents(&hs);
    ks_db_Hsegs_contents(&segs);
}

void free_rings(KS_TEDL **a, KS_TEDL **b)
{
    ks_db_tedl(a);
    ks_db_tedl(b);
    *a = *b = nullptr;
}

// Whether the traced pieces of a ring join into closed chains: at every
// vertex as many pieces end as start.  A piece without vertex ids counts
// as closed (nothing to tell).
bool pieces_close(KS_TEDL *ring)
{
    if (!ring)
        return true;
    KS_TEDL *r = ring;
    int64_t guard = 0;
    do {
        if (r->V_id0 == 0 || r->V_id1 == 0)
            return true;
        for (int v : {r->V_id0, r->V_id1}) {
            int64_t starts = 0, ends = 0, g = 0;
            KS_TEDL *q = ring;
            do {
                starts += q->V_id0 == v;
                ends += q->V_id1 == v;
                q = q->next;
            } while (q && q != ring && ++g < 1000000);
            if (starts != ends)
                return false;
        }
        r = r->next;
    } while (r && r != ring && ++guard < 1000000);
    return true;
}

// The times the vertex id v ends a piece of the ring.
int64_t ends_at(KS_TEDL *ring, int v)
{
    int64_t n = 0, guard = 0;
    KS_TEDL *q = ring;
    do {
        n += (q->V_id0 == v) + (q->V_id1 == v);
        q = q->next;
    } while (q && q != ring && ++guard < 1000000);
    return n;
}

// Whether the faces of the pair lie tangent to each other at the middle of
// the piece (a on fA, b its copy on fB): their normals there within the
// angle the edge/face crossings take for tangent faces.
bool tangent_at_middle(ks_fAfBxd *pair, KS_TEDL *a, KS_TEDL *b)
{
    double ra[4], rb[4];
    if (!a->te || !b->te || !a->te->pedge || !b->te->pedge || ks_domain(ob(a->te->pedge), ra) != 0 ||
        ks_domain(ob(b->te->pedge), rb) != 0)
        return false;
    double uvA[3], uvB[3], PA[3], PB[3], NA[3], NB[3];
    if (ks_eval_crv_0(0.5 * (ra[0] + ra[1]), ob(a->te->pedge), uvA) < 0 ||
        ks_eval_crv_0(0.5 * (rb[0] + rb[1]), ob(b->te->pedge), uvB) < 0 ||
        ks_eval_srf_0_n(uvA[0], uvA[1], pair->fA->srf, PA, NA) < 0 ||
        ks_eval_srf_0_n(uvB[0], uvB[1], pair->fB->srf, PB, NB) < 0)
        return false;
    const double X[3] = {NA[1] * NB[2] - NA[2] * NB[1], NA[2] * NB[0] - NA[0] * NB[2], NA[0] * NB[1] - NA[1] * NB[0]};
    const double la = NA[0] * NA[0] + NA[1] * NA[1] + NA[2] * NA[2], lb = NB[0] * NB[0] + NB[1] * NB[1] + NB[2] * NB[2];
    const double lx = X[0] * X[0] + X[1] * X[1] + X[2] * X[2];
    return la > 0.0 && lb > 0.0 && lx <= 0.05 * 0.05 * la * lb;
}

// Where the faces touch at a point of their boundaries (two cylinders on
// one base centre, their lateral faces tangent where the base circles
// meet), the crossings read the contact once, as a touch at that point,
// and the curve of the faces ends there.  Within the tolerance of that
// contact the surfaces lie within the band of each other over a patch
// about the square root of the tolerance across, and the tracer may bring
// back, beside the curve, a short piece across that patch from where it
// met a face's boundary to the point: a piece neither of whose ends lies
// on an edge of either face nor meets any other piece, the faces tangent
// along it.  It cuts nothing -- the faces only touch there -- and its ends
// would be left open, so both faces' copies go.
void drop_stray_pieces(ks_fAfBxd *pair, KS_TEDL **nteA, KS_TEDL **nteB)
{
    if (!*nteA || !*nteB)
        return;
    int64_t n = 0;
    for (KS_TEDL *q = *nteA; q && n < 1000000;) {
        ++n;
        q = q->next;
        if (q == *nteA)
            break;
    }
    KS_TEDL *a = *nteA, *b = *nteB;
    for (int64_t i = 0; i < n && a && b; ++i) {
        KS_TEDL *na = a->next, *nb = b->next;
        if (!a->ote0 && !a->ote1 && !b->ote0 && !b->ote1 && a->V_id0 != 0 && a->V_id1 != 0 && a->V_id0 != a->V_id1 &&
            ends_at(*nteA, a->V_id0) == 1 && ends_at(*nteA, a->V_id1) == 1 && tangent_at_middle(pair, a, b)) {
            if (a == *nteA)
                *nteA = na != a ? na : nullptr;
            if (b == *nteB)
                *nteB = nb != b ? nb : nullptr;
            ks_db_tedl_one(&a);
            ks_db_tedl_one(&b);
            if (!*nteA || !*nteB)
                break;
        }
        a = na, b = nb;
    }
}

} // namespace

namespace {

// The pair's new edges, as ks_xff_tedls makes them; walls: a plain
// cylinder wall's pairs with planes may be taken in closed form.
int pair_tedls(int *vid, ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err, bool walls)
{
    int dummy = 0, vdummy = 0;
    if (!err)
        err = &dummy;
    if (!vid)
        vid = &vdummy;
    if (!pair || !pair->fA || !pair->fB || !pair->fA->srf || !pair->fB->srf || !nteA || !nteB) {
        *err = 1;
        return 0;
    }
    int r = ks_xff_tedls_ov(pair, tol, nteA, nteB, err);
    if (*err)
        return r;
    const bool coincident = r != 0;
    int tA = ks_get_srf_type(pair->fA->srf), tB = 0;
    bool singular = false;
    if ((tA == KS_CONE || tA == KS_SPHERE) && q_sing(pair)) {
        tA = tB = 0;
        singular = true;
    } else if (tA != 0) {
        tB = ks_get_srf_type(pair->fB->srf);
        if ((tB == KS_CONE || tB == KS_SPHERE) && q_sing(pair))
            tB = 0;
    }
    tA = plane_kind(tA);
    tB = plane_kind(tB);
    bool handled = false, analytic = false;
    if (!coincident) {
        // A cylinder's wall given as a plain rational surface meets a plane
        // in the closed form's lines and circles, as a typed one does: the
        // general route would fit each piece.  Typed for the builder only,
        // and only where the plane meets the wall clear of tangency and of
        // the rims by a thousand tolerances, with the plane face's straight
        // boundary clear of the wall: placements near those keep the route
        // they always took.
        ks_surface *wall = nullptr;
        ks_face *plane = nullptr;
        if (walls && tA == KS_STYPE_NONE && !singular && plane_kind(ks_get_srf_type(pair->fB->srf)) == KS_PLANE)
            wall = pair->fA->srf, plane = pair->fB, tB = KS_PLANE;
        else if (walls && tB == KS_STYPE_NONE && tA == KS_PLANE)
            wall = pair->fB->srf, plane = pair->fA;
        ks::scoped_cylinder_type typed_wall(pair, wall, plane, 0.1 * KS_tol_dist, 1e3 * KS_tol_dist);
        if (typed_wall.typed())
            (wall == pair->fA->srf ? tA : tB) = KS_CYLINDER;
        ks_xff_builder b = ks_xff_builder_for(tA, tB);
        if (b.run) {
            int res;
            if (b.swapped) {
                swap_ab(pair);
                res = b.run(vid, pair, tol, nteB, nteA, err);
                if (!*err) {
                    ks_xff_tedl_rev(*nteA, *nteB);
                    curves_to_A(*nteA, *nteB);
                }
                swap_ab(pair);
            } else {
                res = b.run(vid, pair, tol, nteA, nteB, err);
            }
            handled = b.always || res != 0;
            analytic = handled;
        }
        typed_wall.release();
        // Where every crossing lies on an edge that runs on the other face,
        // the runs along those edges (made below) are the pair's edges: a
        // builder answering nothing is right, and the general route would
        // only fit a second copy of each run, which the runs would not
        // recognise within the tolerance.
        const bool runs = pair->ffxd && runs_only(pair);
        if (handled && pair->ffxd && (*err || (!*nteA && !runs))) {
            // The general route replaces a builder that failed or found
            // nothing where the faces' boundaries say curves must be.
            *err = 0;
            free_rings(nteA, nteB);
            handled = analytic = false;
            tedls_ss(vid, pair, tol, nteA, nteB, err);
        } else {
            if (*err)
                return 0;
            if (!handled) {
                free_rings(nteA, nteB);
                // Surfaces turned about one axis meet in circles, made
                // exactly; the general route takes what that declines,
                // fails or finds nothing on where curves must be.
                if (!runs && ks_te_coax_rev(vid, pair, nteA, nteB, err) && !*err && (*nteA || !pair->ffxd)) {
                    // Its pieces run as traced ones do: turned below when
                    // one face's normal is flipped.
                    handled = true;
                } else if (!runs) {
                    *err = 0;
                    free_rings(nteA, nteB);
                    tedls_ss(vid, pair, tol, nteA, nteB, err);
                    // Where neither face's boundary crosses the other face,
                    // a curve the two share is closed inside both: a piece
                    // with open ends is the tracer's reading of faces that
                    // only touch (a box face along a cylinder's ruling, the
                    // line ending where the box's edges touch the rims),
                    // and it cuts nothing.
                    if (!*err && !pair->ffxd && !pieces_close(*nteA))
                        free_rings(nteA, nteB);
                }
            }
        }
    }
    if (*err)
        return 0;
    if (analytic)
        dir_chk(pair->fA, pair->fB, *nteA, *nteB);
    else if (!coincident && pair->fA->flipnorm != pair->fB->flipnorm)
        ks_xff_tedl_rev(*nteA, *nteB);
    ks_xff_tedls_ote(pair, nteA, nteB);
    if (!analytic && !coincident && pair->ffxd)
        drop_stray_pieces(pair, nteA, nteB);
    ks_xff_tedls_pe(pair, nteA, nteB);
    return ks_xff_tedls_runs(pair, tol, nteA, nteB, err);
}

} // namespace

extern "C" {

int ks_xff_tedls(int *vid, ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err)
{
    return pair_tedls(vid, pair, tol, nteA, nteB, err, true);
}

void ks_xff_eps(KS_XFF_HEADER *ffxh, int with_eof, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!ffxh || ffxh->fA == ffxh->fB || !ffxh->fA || !ffxh->fB)
        return;
    const double c = std::max(ffxh->ftol, 2.0 * KS_tol_dist);
    const ks_mmbox *bA = ks_box(ob(ffxh->fA)), *bB = ks_box(ob(ffxh->fB));
    if (!bA || !bB) {
        *err = 1;
        return;
    }
    if (!ks_box_Xover(bA, bB, c, 3))
        return;
    ks_mem::RefusalWatch watch;
    ks_tefxdh *hA = ks_bld_tefxdh(nullptr), *hB = ks_bld_tefxdh(nullptr);
    ks_ffxdh *ff = nullptr;
    auto done = [&]() {
        ks_db_tefxdh(&hA);
        ks_db_tefxdh(&hB);
        ks_db_ffxdh(&ff);
    };
    if (!hA || !hB) {
        *err = 1;
        return done();
    }
    *err = 0;
    ks_x_tes_faces(ob(ffxh->fA), ob(ffxh->fB), 0.0, 1, hA, err);
    if (*err)
        return done();
    ks_x_tes_faces(ob(ffxh->fB), ob(ffxh->fA), 0.0, 1, hB, err);
    if (*err)
        return done();
    ks_tefxhs_consistent(hA, hB);
    int counter = 0;
    ff = ks_bld_ffxdh(nullptr);
    if (!ff) {
        *err = 1;
        return done();
    }
    // A crossing whose record could not be made would leave the pair's
    // edges without an end: the intersection fails instead.
    if (ks_tef_to_ff(hA, hB, &counter, ff, 0) != 0) {
        *err = 1;
        return done();
    }
    if (with_eof) {
        ks_ffxh_rem_eof(&ff->fAfBxd);
        ks_tef_to_ff_eof(hA, hB, &counter, ff, 0, err);
        if (*err)
            return done();
        ks_tef_to_ff_eof(hB, hA, &counter, ff, 1, err);
        if (*err)
            return done();
    }
    ks_fAfBxd *pair = nullptr;
    if (ff->fAfBxd) {
        ks_fAfBxd *p = ff->fAfBxd;
        do {
            if (p->fA == ffxh->fA && p->fB == ffxh->fB) {
                pair = p;
                break;
            }
            p = p->next;
        } while (p && p != ff->fAfBxd);
    }
    if (!pair) {
        pair = ks_bld_fAfBxd(ff->fAfBxd, ffxh->fA, ffxh->fB, nullptr);
        if (!pair) {
            *err = 1;
            return done();
        }
        if (!ff->fAfBxd)
            ff->fAfBxd = pair;
    }
    // The plain face/face intersection (the slicer's among others) keeps
    // to the typed surfaces' closed forms: its callers' polylines are made
    // for the pieces it has always given.
    pair_tedls(&counter, pair, ffxh->ftol, &ffxh->nteAdp, &ffxh->nteBdp, err, false);
    // A fitter deep below may take a refused allocation for a piece that
    // merely did not fit and fit it another way, further from the curve:
    // any refusal during the run fails it.
    if (*err == 0 && watch.refused())
        *err = 1;
    done();
}

void ks_x_fac_fac_eps(KS_XFF_HEADER *ffxh, int *err) { ks_xff_eps(ffxh, 1, err); }

} // extern "C"
