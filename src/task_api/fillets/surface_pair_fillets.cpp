// Circular fillets between two surfaces at the task level.
#include "task_api/fillets/surface_pair_fillets.h"

#include <algorithm>
#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "fillet/constant_distance/fillet_header.h"
#include "fillet/constant_distance/fillet_rails.h"
#include "fillet/common/fillets_list.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "fillet/constant_distance/surface_fillet.h"
#include "fillet/constant_distance/surface_fillet_feasibility.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "surface_construction/offset_surface.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "fillet/rolling_ball/offset_segments.h"
#include "surface_intersect/overlap/overlap_segments.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/records/surface_pair_contents.h"
#include "task_api/intersections/curve_surface_queries.h"
#include "object/topology/topology_records.h"

namespace {

// Builds the round between two surfaces and the two contact curves in their parameter planes, and
// tells on which side of one surface the other lies. The public functions pack their arguments
// into a Job, and fillet() checks it, turns negative radii into transposed surfaces and picks
// rolling_ball for equal radii or offset_path for different ones. Both paths collect surfaces and
// rails in the Job, which owns them until a public function moves them to the caller; drop() frees
// what remains. Input surfaces may be transposed during the work and are turned back before
// fillet() returns. KSI_determineSurfaceOrientation stands apart and only evaluates points.
void free_ob(void *p)
{
    ks_ob *o = static_cast<ks_ob *>(p);
    ks_delete(&o);
}

// Appends a copy of bs to *crv (made by the first copy); false when memory
// was refused.
bool append_copy(ks_curve **crv, ks_spline *bs)
{
    // A fillet piece without this rail is not an error; it just adds nothing.
    if (!bs)
        return true;
    ks_spline *c = static_cast<ks_spline *>(ks_copy(bs));
    if (!c)
        return false;
    if (!*crv) {
        *crv = ks_crv_bs(c);
        if (!*crv) {
            // The copy belongs to the curve only once the curve exists, so it is freed here on
            // failure.
            free_ob(c);
            return false;
        }
        return true;
    }
    // The spline count shows whether the append took place; if it did not grow, the copy still
    // belongs to this function.
    const int before = (*crv)->nbs;
    ks_crv_app_bs(*crv, c);
    if ((*crv)->nbs == before) {
        free_ob(c);
        return false;
    }
    return true;
}

// A rail made on a transposed surface back in the surface's own (u, v)
// order: both coordinates of every control point exchanged, boxes dropped,
// forms to be computed again.
void swap_uv(ks_curve *crv)
{
    if (!crv)
        return;
    ks_spline *s = crv->bs0;
    for (int i = 0; s && i < crv->nbs; ++i, s = s->next) {
        // Exchanging the first two entries is correct for weighted points as well, since both
        // carry the same weight.
        for (ks_cnode *n = s->node0; n && n->Pw; n = n->next)
            std::swap(n->Pw[0], n->Pw[1]);
        ks_boxdel(s);
        ks_set_form_bs_invalid(s);
    }
    ks_boxdel(crv);
    ks_set_form_crv_invalid(crv);
}

// 1 when A and B coincide over some region (tangent boundary pieces).
int coincide(ks_surface *A, ks_surface *B, double tol, int *failed)
{
    const ks_mmbox *ba = ks_box(A), *bb = ks_box(B);
    // Cheap rejection: surfaces whose boxes are further apart than tol cannot coincide, and the
    // costly overlap search is skipped.
    if (!ba || !bb || !ks_box_Xover(ba, bb, tol, 3))
        return 0;
    KS_XSS_HEADER *h = ks_bld_xss_Hsegs(A, B, KS_tol_dist, tol, nullptr, nullptr, nullptr);
    // Failure is reported separately, because a plain 0 would read as surfaces that do not
    // coincide.
    if (!h) {
        *failed = 1;
        return 0;
    }
    int err = 0;
    ks_xss_ovl_3cvs(h, 0, &err);
    const int found = h->cseg0 != nullptr;
    // The contents go before the header that refers to them; found is read beforehand.
    ks_db_Hsegs_contents(h);
    free_ob(h);
    return found;
}

// One fillet request together with its results. The surfaces A and B are borrowed; srfs, railA and
// railB are owned until they are moved out and set to null.
struct Job {
    ks_surface *A, *B;
    double rA, rB;
    int fit_mode;
    double tol, rail_tol;
    int rail_fit_mode;
    bool rails_only;
    ks_srfs_list *srfs = nullptr;
    ks_curve *railA = nullptr, *railB = nullptr;

    void drop()
    {
        ks_db_srfl(&srfs);
        free_ob(railA);
        free_ob(railB);
        // The rails must be cleared by hand, as free_ob works on its own copy of the pointer. This
        // makes a second drop() harmless, which fillet() and its callers rely on after a failure.
        railA = railB = nullptr;
    }
};

int rolling_ball(Job &j, double r)
{
    double tol = j.tol;
    // Limits the fitting tolerance to a tenth of the radius: r = 0.05 with tol = 0.01 continues
    // with 0.005. Below a radius of 0.001 the limit stays at 0.0001, so it does not sink to zero
    // with the radius.
    if (tol > 0.1 * r)
        tol *= (std::max(r, 0.001) * 0.1) / tol;
    int status = 0;
    as_fillets_list *list = as_rbf_srf_srf(j.A, j.B, r, tol, j.rail_tol, tol, &status);
    if (status) {
        as_db_fillets_list(&list, 0);
        return status;
    }
    // No list and no error code is a success without any fillet: the rails and the surface list
    // stay null.
    if (!list)
        return 0;
    bool ok = true;
    ks_surface *prev = nullptr;
    for (as_fillets_cell *c = list->first; ok && c; c = c->next) {
        as_fillet *f = c->fillet;
        if (!f)
            continue;
        ok = append_copy(&j.railA, f->pcrvA) && append_copy(&j.railB, f->pcrvB);
        if (!ok || j.rails_only || !f->srf)
            continue;
        ks_surface *s = f->srf;
        // The surface is taken out of its record, so that freeing the list at the end does not
        // delete it as well.
        f->srf = nullptr;
        // All pieces get the same v domain, which lets neighbours be compared and joined along u.
        ks_srf_chv_lnv(s, 0.0, 1.0);
        if (prev && ks_srf_srf_chku(prev, s)) {
            // prev is already in the list and grows in place; s comes back null when it was
            // absorbed, and then there is nothing to append. Otherwise s is added as a piece of
            // its own.
            ks_srf_mrg_u(prev, &s);
            if (!s)
                continue;
        }
        if (!j.srfs)
            j.srfs = ks_bld_srfl(nullptr);
        const int before = j.srfs ? j.srfs->n : 0;
        if (j.srfs)
            ks_srfl_app_srf(j.srfs, s);
        // As with the rails, an unchanged count means the list did not take the surface, which
        // must be freed here.
        if (!j.srfs || j.srfs->n == before) {
            free_ob(s);
            ok = false;
            continue;
        }
        prev = s;
    }
    as_db_fillets_list(&list, 0);
    return ok ? 0 : -1;
}

// The v domain of a surface.
bool v_domain(ks_surface *s, double v[2])
{
    double d[4];
    if (ks_domain(s, d) != 0)
        return false;
    v[0] = d[1];
    v[1] = d[3];
    return true;
}

// Merges the segments' surfaces wherever one continues another across its
// u end, until a pass merges nothing.
void merge_segment_surfaces(ks_xoo_seg *ring)
{
    // A joined surface has a new end that may continue into a piece already passed over, hence the
    // repeated passes. Each merge removes one surface from the ring, so the loop ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (ks_xoo_seg *o = ring; o; o = o->next == ring ? nullptr : o->next) {
            for (ks_xoo_seg *p = ring; o->srf && p; p = p->next == ring ? nullptr : p->next) {
                if (p == o || !p->srf || o->srf->poleu > 1 || (p->srf->poleu != 0 && p->srf->poleu != 2))
                    continue;
                double vo[2], vp[2];
                if (!v_domain(o->srf, vo) || !v_domain(p->srf, vp))
                    continue;
                // p is put on the v domain of o for the comparison only; the last statement of the
                // loop body restores it if no merge happens.
                ks_srf_chv_lnv(p->srf, vo[0], vo[1]);
                if (ks_srf_srf_chku(o->srf, p->srf)) {
                    ks_surface *ps = p->srf;
                    ks_srf_mrg_u(o->srf, &ps);
                    if (!ps) {
                        // The surface now lives in o, so the segment must not refer to it any
                        // longer. The result takes the mean of the two v domains: [0, 1] and [0,
                        // 3] give [0, 2].
                        p->srf = nullptr;
                        ks_srf_chv_lnv(o->srf, 0.5 * (vo[0] + vp[0]), 0.5 * (vo[1] + vp[1]));
                        merged = true;
                        continue;
                    }
                }
                ks_srf_chv_lnv(p->srf, vp[0], vp[1]);
            }
        }
    }
}

int offset_path(Job &j)
{
    ks_fil_header hdr{};
    hdr.srf1 = j.A;
    hdr.srf2 = j.B;
    // The centre of a ball touching both surfaces lies on both offsets, so their intersection is
    // the path the segments follow.
    hdr.off1 = ks_srf_prc_off(j.A, j.rA, 1);
    hdr.off2 = ks_srf_prc_off(j.B, j.rB, 1);
    hdr.eps = j.rails_only ? 1e-6 : KS_tol_dist;
    hdr.ftol = j.tol;
    int status = 0;
    if (!hdr.off1 || !hdr.off2) {
        status = -1;
    } else if (std::fabs(j.rA - j.rB) > KS_tol_dist &&
               ks_rbf_srf_srf_chk(j.A, j.B, hdr.off1, hdr.off2, 4, 4) == 1) {
        // For different radii a feasibility check comes first, and its refusal is reported as 1
        // before any segment is computed.
        status = 1;
    } else if (j.rails_only) {
        int vcount = 0, err = 0;
        ks_Hspsp spsp{};
        KS_XSS_HEADER segs{};
        ks_xoo_segs(&hdr, &vcount, &spsp, &segs, &err);
        // The two work structures are needed only while the segments are computed and are emptied
        // whether or not that succeeded.
        ks_db_Hspsp_contents(&spsp);
        ks_db_Hsegs_contents(&segs);
        if (!err)
            ks_fil_fit_rails(&hdr, 1, j.rail_tol, j.rail_fit_mode, &err);
        status = err;
    } else {
        int err = 0;
        status = ks_fil_srf_srf(&hdr, j.fit_mode, j.rail_tol, j.rail_fit_mode, &err);
        if (!status)
            status = err;
    }
    bool ok = true;
    // The segments form a ring, so the walk stops on returning to the first one. The rails are
    // copied because the ring is freed below.
    for (ks_xoo_seg *s = hdr.segs; !status && ok && s; s = s->next == hdr.segs ? nullptr : s->next)
        ok = append_copy(&j.railA, s->bs[3]) && append_copy(&j.railB, s->bs[4]);
    if (!status && ok && !j.rails_only && hdr.segs) {
        // Merging comes before the transfer, while the surfaces still belong to their segments;
        // absorbed ones are left null and skipped below.
        merge_segment_surfaces(hdr.segs);
        for (ks_xoo_seg *s = hdr.segs; ok && s; s = s->next == hdr.segs ? nullptr : s->next) {
            if (!s->srf)
                continue;
            if (!j.srfs)
                j.srfs = ks_bld_srfl(nullptr);
            const int before = j.srfs ? j.srfs->n : 0;
            if (j.srfs)
                ks_srfl_app_srf(j.srfs, s->srf);
            // Ownership passes to the list only when its count grew; otherwise the segment keeps
            // the surface and it is freed with the ring.
            if (!j.srfs || j.srfs->n == before)
                ok = false;
            else
                s->srf = nullptr;
        }
    }
    ks_db_xoo_segl(&hdr.segs);
    free_ob(hdr.off1);
    free_ob(hdr.off2);
    // A failed append shows up only in ok and is turned into an error code here, so that fillet()
    // discards the partial result.
    if (!status && !ok)
        status = -1;
    return status;
}

int fillet(Job &j, bool check_overlap)
{
    // The fillet's balls, offsets and rails are 3-D: a surface of another
    // dimension is refused like a missing one.
    if (!j.A || !j.B || j.A->dim != 3 || j.B->dim != 3)
        return 1;
    if (!std::isfinite(j.rA) || !std::isfinite(j.rB) || !std::isfinite(j.tol) || !std::isfinite(j.rail_tol))
        return -1;
    // Must run before the surfaces are transposed: the returns in this block leave without turning
    // them back.
    if (check_overlap) {
        int failed = 0;
        if (coincide(j.A, j.B, j.tol, &failed))
            return 1;
        if (failed)
            return -1;
    }
    // A negative radius means the other side of the surface. Exchanging u and v reverses the
    // normal, so the rest of the work can use positive radii.
    const bool flipA = j.rA < 0.0, flipB = j.rB < 0.0;
    if (flipA)
        ks_srf_trns(j.A);
    if (flipB && j.B != j.A)
        ks_srf_trns(j.B);
    j.rA = std::fabs(j.rA);
    j.rB = std::fabs(j.rB);
    // Decided on magnitudes, since the signs are already absorbed: 2 and -2.00005 both go to the
    // rolling ball, with radius 2. From a difference of 1e-4 on, the two offsets are intersected
    // instead.
    int status = std::fabs(j.rA - j.rB) < 1e-4 ? rolling_ball(j, j.rA) : offset_path(j);
    if (status == 0) {
        // The rail was computed in the exchanged parameters and has to be brought back to those
        // the caller knows.
        if (flipA)
            swap_uv(j.railA);
        if (flipB)
            swap_uv(j.railB);
        if (j.railA)
            ks_set_form_crv_invalid(j.railA);
        if (j.railB)
            ks_set_form_crv_invalid(j.railB);
    } else {
        j.drop();
    }
    // Runs after success and failure alike, so the caller's surfaces end up in their original
    // parametrisation.
    if (flipA)
        ks_srf_trns(j.A);
    if (flipB && j.B != j.A)
        ks_srf_trns(j.B);
    return status;
}

// The side test of target seen from P along N with step s.
int side_test(ks_ob *target, const double *P, const double *N, double s)
{
    const ks_class_id id = ks_id_object(target);
    ks_surface *srf = id == KS_SURFACE_ID ? static_cast<ks_surface *>(target)
                      : id == KS_FACE_ID  ? static_cast<ks_face *>(target)->srf
                                          : nullptr;
    // Anything other than a surface, or a face that carries one, gives 0.
    if (!srf)
        return 0;
    double Pp[3], Pm[3], uvp[2] = {0, 0}, uvm[2] = {0, 0}, Fp[3], Fm[3];
    for (int i = 0; i < 3; ++i) {
        Pp[i] = P[i] + s * N[i];
        Pm[i] = P[i] - s * N[i];
    }
    if (rma_clspt_srf(srf, Pp, 0, uvp) < 0)
        return 0;
    ks_face *which = nullptr;
    // If the point ahead along N projects outside the active part of the target, the target is
    // taken to lie on the other side.
    if (!KSI_isParameterValueActive(target, uvp[0], uvp[1], &which))
        return 1;
    if (rma_clspt_srf(srf, Pm, 0, uvm) < 0 || !KSI_isParameterValueActive(target, uvm[0], uvm[1], &which))
        return 0;
    if (ks_eval2_0(uvp[0], uvp[1], srf, Fp) < 0 || ks_eval2_0(uvm[0], uvm[1], srf, Fm) < 0)
        return 0;
    double dp = 0.0, dm = 0.0;
    for (int i = 0; i < 3; ++i) {
        dp += (Pp[i] - Fp[i]) * (Pp[i] - Fp[i]);
        dm += (Pm[i] - Fm[i]) * (Pm[i] - Fm[i]);
    }
    // Compares the squared distances from the two stepped points to the target: 1 when the one
    // against the normal is nearer. From the origin with N = (0,0,1), s = 5 and the target plane z
    // = -3 they are 64 and 4, so the result is 1.
    return dm < dp ? 1 : 0;
}

ks_surface *surface_of(ks_ob *o)
{
    const ks_class_id id = o ? ks_id_object(o) : 0;
    return id == KS_SURFACE_ID ? static_cast<ks_surface *>(o)
           : id == KS_FACE_ID  ? static_cast<ks_face *>(o)->srf
                               : nullptr;
}

} // namespace

int KSI_createCircularSurfaceFillet(ks_surface *A, ks_surface *B, double radiusA, double radiusB,
                                    int surface_fit_mode, double tol, double rail_tol,
                                    int rail_fit_mode, ks_srfs_list **surfaces, ks_curve **railA,
                                    ks_curve **railB)
{
    if (surfaces)
        *surfaces = nullptr;
    if (railA)
        *railA = nullptr;
    if (railB)
        *railB = nullptr;
    // The final false asks for surfaces as well as rails.
    Job j{A, B, radiusA, radiusB, surface_fit_mode, tol, rail_tol, rail_fit_mode, false};
    const int status = fillet(j, true);
    if (status == 0) {
        // Each result is moved out and nulled in the Job; one the caller did not ask for stays
        // there and is freed by drop().
        if (surfaces)
            *surfaces = j.srfs, j.srfs = nullptr;
        if (railA)
            *railA = j.railA, j.railA = nullptr;
        if (railB)
            *railB = j.railB, j.railB = nullptr;
    }
    j.drop();
    return status;
}

int KSI_computeTrimCurves(ks_surface *A, ks_surface *B, double radiusA, double radiusB, double tol,
                          double rail_tol, int rail_fit_mode, ks_curve **railA, ks_curve **railB)
{
    if (railA)
        *railA = nullptr;
    if (railB)
        *railB = nullptr;
    Job j{A, B, radiusA, radiusB, 0, tol, rail_tol, rail_fit_mode, true};
    // No overlap test here, so coinciding surfaces go straight to the rail computation.
    const int status = fillet(j, false);
    if (status == 0) {
        if (railA)
            *railA = j.railA, j.railA = nullptr;
        if (railB)
            *railB = j.railB, j.railB = nullptr;
    }
    j.drop();
    return status;
}

int KSI_determineSurfaceOrientation(ks_ob *A, ks_ob *B, double *uvA, double *uvB, double distance,
                                    int *resultA, int *resultB)
{
    if (resultA)
        *resultA = 0;
    if (resultB)
        *resultB = 0;
    ks_surface *sa = surface_of(A), *sb = surface_of(B);
    // Points moved along normals: both surfaces must be 3-D.
    if (!sa || !sb || sa->dim != 3 || sb->dim != 3 || !uvA || !uvB || !std::isfinite(distance))
        return 0;
    // Steps of five times the distance are taken either way along the normal; a negative distance
    // exchanges the two sides and with them the answer.
    const double s = 5.0 * distance;
    double P[3], N[3];
    int ra = 0, rb = 0;
    // Each surface's point is tested against the other object. If the normal cannot be evaluated,
    // the answer for that surface stays 0.
    if (ks_eval2_0normal(uvA[0], uvA[1], sa, 1, P, N) >= 0)
        ra = side_test(B, P, N, s);
    if (ks_eval2_0normal(uvB[0], uvB[1], sb, 1, P, N) >= 0)
        rb = side_test(A, P, N, s);
    if (resultA)
        *resultA = ra;
    if (resultB)
        *resultB = rb;
    // The return value repeats the answer for B; the one for A is available only through resultA.
    return rb;
}
