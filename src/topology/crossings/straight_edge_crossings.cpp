// A straight trimming edge against a planar face: the edge either lies in
// the plane, and then meets the face where it crosses the face's boundary,
// or pierces the plane in at most one point.  Everything here is decided
// within KS_tol_dist whatever tolerance the caller gave: a straight edge on
// a plane has an exact answer.
#include <cmath>
#include <cstddef>

#include "curve_intersect/closed_forms/analytic_span_crossings.h"
#include "topology/crossings/edge_face_crossings_internal.h"
#include "topology/crossings/face_edge_records.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "eval/span_conversion.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "query/point_on/point_on_surface.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"

namespace {

double dist2(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

ks_tedge *curve_holder(ks_tedge *te)
{
    if (te->edge)
        return te;
    return te->twin;
}

// The refinement with the 3-D curve counted exact (when exact is set): the
// points stay, and only their parameters on the own and twin faces and the
// tangency codes are computed.
int refine_points(ks_tedge *te, ks_face *face, ks_tefxdp *ring, int exact, int *err)
{
    ks_tedge *holder = curve_holder(te);
    const double keep = holder->e_tol;
    if (exact)
        holder->e_tol = 0.0;
    const int rc = ks_efx_refine(te, face, ring, err);
    holder->e_tol = keep;
    return rc;
}

// Takes every point whose first hit names a boundary edge out of *ring
// into a ring of its own (answered; null when none).
ks_tefxdp *set_aside_on_boundary(ks_tefxdp **ring)
{
    ks_tefxdp *aside = NULL;
    if (!*ring)
        return NULL;
    ks_tefxdp *p = *ring, *last = p->prev;
    for (;;) {
        ks_tefxdp *nx = p->next;
        const int end = p == last;
        if (p->tefxd && p->tefxd->bte) {
            if (*ring == p)
                *ring = p->next == p ? NULL : p->next;
            p->prev->next = p->next;
            p->next->prev = p->prev;
            if (aside) {
                p->next = aside;
                p->prev = aside->prev;
                aside->prev->next = p;
                aside->prev = p;
            } else {
                p->next = p->prev = p;
                aside = p;
            }
        }
        if (end || !*ring)
            break;
        p = nx;
    }
    return aside;
}

// A point inside the face within the tolerance of a boundary edge is left
// to the boundary pass, which finds where the segment meets that edge.
// Where the pass finds nothing near it, the segment passes the edge
// farther than the tolerance (a cylinder's seam ruling ending on the rim of
// another's disc, the rims exactly a tolerance apart): the point is a
// crossing inside the face, and goes back into *ring (in rising t) off the
// boundary edge.  The points set aside that stay are freed.
void restore_inside(ks_tefxdp **ring, ks_tefxdp **aside)
{
    while (*aside) {
        ks_tefxdp *a = *aside;
        *aside = a->next == a ? NULL : a->next;
        a->prev->next = a->next;
        a->next->prev = a->prev;
        a->next = a->prev = a;
        bool near = false;
        ks_tefxdp *q = *ring;
        if (q) {
            do {
                near = near || dist2(q->P, a->P) <= KS_tol_dist2;
                q = q->next;
            } while (q != *ring);
        }
        ks_tefxd *h = a->tefxd;
        bool inside = h != NULL;
        if (h) {
            do {
                inside = inside && h->dist >= 0.0;
                h = h->next;
            } while (h != a->tefxd);
        }
        if (near || !inside) {
            ks_db_tefxdpl(&a);
            continue;
        }
        h = a->tefxd;
        do {
            h->bte = NULL;
            h->bt = KS_EFX_TBD;
            h = h->next;
        } while (h != a->tefxd);
        if (!*ring) {
            *ring = a;
            continue;
        }
        ks_tefxdp *at = *ring;
        while (at->t <= a->t && at->next != *ring)
            at = at->next;
        // Before the first point past it, or last of all.
        const bool first = at == *ring && at->t > a->t;
        if (at->t <= a->t)
            at = *ring;
        a->next = at;
        a->prev = at->prev;
        at->prev->next = a;
        at->prev = a;
        if (first)
            *ring = a;
    }
}

void set_sides(ks_tefxdp *p, int in, int out)
{
    ks_tefxd *h = p->tefxd;
    if (!h)
        return;
    do {
        h->side_in = in;
        h->side_out = out;
        h = h->next;
    } while (h != p->tefxd);
}

// The crossing of the segment with the plane, when nothing else was found:
// the record nearest the plane that does not lie at an end of the curve.
int pierce(ks_tedge *te, ks_face *face, ks_spline *Bez, KS_XCS_HEADER *hdr, const double cr[2],
           ks_tefxdp **ring, int *err)
{
    double la[KS_X_BEZ_SPEC_LIST], lb[KS_X_BEZ_SPEC_LIST];
    int na = 0, nb = 0, e = 0;
    ks_x_Bez_pln_eps(Bez, hdr, la, &na, lb, &nb, &e);
    if (e != 0) {
        *err = e;
        return -1;
    }
    ks_csxd_eps *best = NULL;
    if (hdr->csxd0) {
        ks_csxd_eps *c = hdr->csxd0;
        do {
            const int at_end =
                std::fabs(c->t - cr[0]) <= KS_tol_knot || std::fabs(c->t - cr[1]) <= KS_tol_knot;
            if (!at_end && (!best || c->dist < best->dist))
                best = c;
            c = c->next;
        } while (c != hdr->csxd0);
    }
    if (!best)
        return 0;
    // The chosen record alone is converted.
    best->prev->next = best->next;
    best->next->prev = best->prev;
    if (hdr->csxd0 == best)
        hdr->csxd0 = best->next == best ? NULL : best->next;
    best->next = best->prev = best;
    ks_csxd_eps *rest = hdr->csxd0;
    hdr->csxd0 = best;
    int rc = ks_efx_convert(hdr, face, ring, err);
    hdr->csxd0 = best;
    ks_db_csxdl_eps(&hdr->csxd0);
    hdr->csxd0 = rest;
    if (rc < 0)
        return -1;
    if (refine_points(te, face, *ring, 0, err) < 0)
        return -1;
    ks_efx_classify(face, ring, KS_tol_dist);
    ks_efx_drop_outside(ring);
    return 0;
}

} // namespace

ks_tefxdp *ks_efx_straight(ks_tedge *te, ks_face *face, int *err)
{
    ks_curve *crv = ks_edge_of_te(te);
    ks_surface *srf = face->srf;
    ks_spline *bs = crv->bs0;
    double cr[2], A[3], B[3], sr[4];
    if (ks_efx_crv_range(crv, cr) < 0 || ks_efx_srf_range(srf, sr) < 0 || ks_eval1_0(cr[0], crv, A) < 0 ||
        ks_eval1_0(cr[1], crv, B) < 0) {
        *err = 1;
        return NULL;
    }
    bs->node = bs->node0;
    ks_spline *Bez = ks_bs_sp_to_Bez(bs, NULL);
    if (!Bez) {
        *err = 1;
        return NULL;
    }
    ks_tefxdp *ring = NULL, *aside = NULL;
    KS_XCS_HEADER *hdr = ks_bld_csxh_eps(crv, srf, KS_tol_dist, NULL);
    if (!hdr) {
        *err = 1;
        goto fail;
    }

    {
        ks_mmbox *pb = ks_box(srf), *cb = ks_box(crv);
        if (!pb || !cb) {
            *err = 1;
            goto fail;
        }
        if (ks_box_Xover(pb, cb, KS_tol_dist, 3)) {
            int e = 0;
            ks_Bez_srf_ends_eps(Bez, hdr, &e);
            if (e != 0) {
                *err = e;
                goto fail;
            }
            const int rc = ks_efx_convert(hdr, face, &ring, err);
            ks_db_csxdl_eps(&hdr->csxd0);
            if (rc < 0)
                goto fail;
            if (refine_points(te, face, ring, 1, err) < 0)
                goto fail;
            ks_efx_classify(face, &ring, KS_tol_dist);
            aside = set_aside_on_boundary(&ring);
            ks_efx_drop_outside(&ring);
        }
    }
    if (ks_efx_boundary_pass(te, face, KS_tol_dist, &ring, err) < 0)
        goto fail;
    restore_inside(&ring, &aside);
    if (!ring && pierce(te, face, Bez, hdr, cr, &ring, err) < 0)
        goto fail;

    if (ring) {
        if (ring->next == ring) {
            double N[3];
            const double D[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
            int in = 0, out = 0;
            if (ks_eval2_normal(0.5 * (sr[0] + sr[2]), 0.5 * (sr[1] + sr[3]), srf, 1, N) >= 0) {
                double d = N[0] * D[0] + N[1] * D[1] + N[2] * D[2];
                if (face->flipnorm)
                    d = -d;
                if (d < -KS_tol_mach) {
                    in = 1;
                    out = -1;
                } else if (d > KS_tol_mach) {
                    in = -1;
                    out = 1;
                }
            }
            set_sides(ring, in, out);
        } else {
            ks_tefxdp *p = ring;
            while (p->next != ring) {
                ks_tefxdp *q = p->next;
                if (p->tefxd && q->tefxd && !(p->tefxd->side_out == 4 && q->tefxd->side_in == 4)) {
                    double X[3], u = 0.0, v = 0.0;
                    int c = 0, flag = 0, e = 0;
                    if (ks_eval1_0(0.5 * (p->t + q->t), crv, X) >= 0 &&
                        ks_pt_on_srf(srf, X, &u, &v, 2.0 * KS_tol_dist, &e) == 1 &&
                        ks_q_f_uv_act(face, u, v, &flag) > 0)
                        c = 3;
                    p->tefxd->side_out = c;
                    q->tefxd->side_in = c;
                }
                p = q;
            }
        }

        ks_tefxdp *first = ring, *last = ring->prev;
        if (dist2(first->P, A) <= KS_tol_dist2) {
            first->P[0] = A[0];
            first->P[1] = A[1];
            first->P[2] = A[2];
            first->t = cr[0];
            first->s = te->revedge ? -cr[0] : cr[0];
            first->s_twin = te->twin ? -first->s : 0.0;
        }
        if (dist2(last->P, B) <= KS_tol_dist2) {
            last->P[0] = B[0];
            last->P[1] = B[1];
            last->P[2] = B[2];
            last->t = cr[1];
            last->s = te->revedge ? -cr[1] : cr[1];
            last->s_twin = te->twin ? -last->s : 0.0;
        }
        if (first->tefxd && std::fabs(first->t - cr[0]) <= KS_tol_knot)
            first->tefxd->side_in = 0;
        if (last->tefxd && std::fabs(last->t - cr[1]) <= KS_tol_knot)
            last->tefxd->side_out = 0;
        ks_tefxdp *p = ring;
        do {
            ks_tefxd *h = p->tefxd;
            if (h) {
                if (h->side_in == 100)
                    h->side_in = 0;
                if (h->side_out == 100)
                    h->side_out = 0;
            }
            p->code = 0;
            p = p->next;
        } while (p != ring);
        if (first->tefxd && first->tefxd->side_in != 1 && first->tefxd->side_in != -1)
            first->tefxd->side_in = 0;
        if (last->tefxd && last->tefxd->side_out != 1 && last->tefxd->side_out != -1)
            last->tefxd->side_out = 0;
    }
    ks_db_csxh_eps(&hdr);
    ks_Bez_ret(&Bez);
    return ring;
fail:
    ks_db_tefxdpl(&ring);
    ks_db_tefxdpl(&aside);
    if (hdr)
        ks_db_csxh_eps(&hdr);
    ks_Bez_ret(&Bez);
    return NULL;
}
