// The boundary pass of trimming edge against face: where the edge lies in
// the face's surface, the face's boundary decides where it enters and leaves
// the face, so the crossings with the boundary edges are merged into the
// edge/face crossing ring.
#include <cmath>
#include <cstddef>

#include "topology/crossings/edge_boundary_crossings.h"
#include "topology/crossings/edge_face_crossings_internal.h"
#include "topology/crossings/face_edge_records.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "query/surface_closest/surface_closest_point.h"
#include "query/iterations/tedge_evaluation.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"

namespace {

double dist2(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// Takes p out of its ring without freeing it; the ring's head moves on.
void unlink_point(ks_tefxdp **ring, ks_tefxdp *p)
{
    if (*ring == p)
        *ring = (p->next == p) ? NULL : p->next;
    p->prev->next = p->next;
    p->next->prev = p->prev;
    p->next = p->prev = p;
}

// Inserts p just before q in q's ring.
void insert_before(ks_tefxdp *q, ks_tefxdp *p)
{
    p->next = q;
    p->prev = q->prev;
    q->prev->next = p;
    q->prev = p;
}

// The boundary hit bh takes the place of the hit mh in point f's ring; mh
// is freed.
void replace_hit(ks_tefxdp *f, ks_tefxd *mh, ks_tefxd *bh)
{
    if (mh->next == mh) {
        bh->next = bh->prev = bh;
    } else {
        bh->next = mh->next;
        bh->prev = mh->prev;
        mh->prev->next = bh;
        mh->next->prev = bh;
    }
    if (f->tefxd == mh)
        f->tefxd = bh;
    mh->next = mh->prev = mh;
    ks_db_tefxd(&mh);
}

void set_all_sides(ks_tefxdp *p, int in, int out)
{
    ks_tefxd *h = p->tefxd;
    if (!h)
        return;
    do {
        if (in)
            h->side_in = 0;
        if (out)
            h->side_out = 0;
        h = h->next;
    } while (h != p->tefxd);
}

// Point f takes the edge parameter and 3-D point of the boundary crossing
// b, and its parameters on the edge's own and twin p-curves and surfaces
// where b has them (an edge lying in a boundary).
void take_position(ks_tefxdp *f, const ks_tefxdp *b)
{
    f->t = b->t;
    for (int k = 0; k < 3; ++k)
        f->P[k] = b->P[k];
    if (b->s < KS_EFX_TBD) {
        f->s = b->s;
        f->uv[0] = b->uv[0];
        f->uv[1] = b->uv[1];
    }
    if (b->s_twin < KS_EFX_TBD) {
        f->s_twin = b->s_twin;
        f->uv_twin[0] = b->uv_twin[0];
        f->uv_twin[1] = b->uv_twin[1];
    }
}

int mid_point(ks_tedge *te, double t, double P[3], int *err)
{
    double p[3] = {0, 0, 0};
    ks_cpoint c0 = {NULL, NULL, p};
    int status = 0, e = 0;
    ks_eval_te(t, 0, te, 0, &c0, NULL, NULL, NULL, NULL, &status, &e);
    if (e != 0 || status == 3) {
        *err = e != 0 ? e : 1;
        return -1;
    }
    P[0] = p[0];
    P[1] = p[1];
    P[2] = p[2];
    return 0;
}

// Whether P lies at an end of the boundary edge's curve (a corner of the
// face where it meets the next boundary edge).
bool ends_at(ks_tedge *bte, const double P[3])
{
    ks_curve *crv = ks_edge_of_te(bte);
    double r[2], E[3];
    if (!crv || ks_efx_crv_range(crv, r) < 0)
        return false;
    for (int k = 0; k < 2; ++k)
        if (ks_eval1_0(r[k], crv, E) >= 0 && dist2(E, P) <= KS_tol_dist2)
            return true;
    return false;
}

} // namespace

int ks_efx_boundary_pass(ks_tedge *te, ks_face *face, double tol, ks_tefxdp **ring, int *err)
{
    ks_tefxdp *bring = NULL;
    int st = 0, e = 0;
    ks_x_te_bnd_eps(te, face, tol, &bring, &st, &e);
    if (e != 0) {
        ks_db_tefxdpl(&bring);
        *err = e;
        return -1;
    }
    if (st != 0) {
        ks_db_tefxdpl(&bring);
        return 0;
    }
    ks_efx_snap(te, face, &bring);
    if (!bring)
        return 0;
    if (!*ring) {
        ks_efx_merge(&bring);
        *ring = bring;
        return 0;
    }
    if (bring->next == bring && bring->tefxd && bring->tefxd->side_in == 4 && bring->tefxd->side_out == 4) {
        ks_db_tefxdpl(ring);
        *ring = bring;
        return 0;
    }

    double sr[4];
    if (ks_efx_srf_range(face->srf, sr) < 0) {
        ks_db_tefxdpl(&bring);
        *err = 1;
        return -1;
    }
    const double du = 0.01 * (sr[2] - sr[0]), dv = 0.01 * (sr[3] - sr[1]);

    // The face points are marked matched through their work word, which is
    // 0 in every point built so far and cleared again below.
    while (bring) {
        ks_tefxdp *b = bring;
        unlink_point(&bring, b);
        ks_tefxd *bh = b->tefxd;
        ks_tefxdp *f = *ring, *hit_point = NULL;
        do {
            if (std::fabs(f->t - b->t) <= KS_tol_dist) {
                hit_point = f;
                break;
            }
            f = f->next;
        } while (f != *ring);
        ks_tefxd *mh = NULL;
        if (hit_point && bh && hit_point->tefxd) {
            ks_tefxd *h = hit_point->tefxd;
            do {
                if (std::fabs(h->uv[0] - bh->uv[0]) <= du && std::fabs(h->uv[1] - bh->uv[1]) <= dv) {
                    mh = h;
                    break;
                }
                h = h->next;
            } while (h != hit_point->tefxd);
        }
        if (mh) {
            hit_point->work = 1;
            // The boundary crossing is where the edge meets the boundary
            // edge; the surface point it matched may be an end of the run
            // in the surface (where the edge leaves the surface's parameter
            // box, say) that only lies near the boundary, up to the
            // tolerance or a little beyond, and its position would part the
            // crossing from the one the boundary edge finds on its side.
            take_position(hit_point, b);
            if (bh->side_in != 4)
                bh->side_in = mh->side_in;
            if (bh->side_out != 4)
                bh->side_out = mh->side_out;
            b->tefxd = NULL; // b held bh alone
            replace_hit(hit_point, mh, bh);
            ks_db_tefxdp(&b);
            continue;
        }
        ks_tefxdp *q = *ring;
        ks_tefxdp *before = NULL;
        do {
            if (!(q->t < b->t)) {
                before = q;
                break;
            }
            q = q->next;
        } while (q != *ring);
        insert_before(before ? before : *ring, b);
        if (b->t <= (*ring)->t)
            *ring = b;
    }

    ks_tefxdp *p = *ring;
    do {
        if (p->work == 0 && p->tefxd) {
            ks_tefxd *h = p->tefxd;
            do {
                if (h->bte && std::fabs(h->dist) > KS_tol_dist) {
                    h->bte = NULL;
                    h->bt = KS_EFX_TBD;
                }
                h = h->next;
            } while (h != p->tefxd);
        }
        p = p->next;
    } while (p != *ring);

    ks_efx_merge(ring);
    p = *ring;
    do {
        ks_tefxd *h = p->tefxd;
        if (h) {
            do {
                if (h->side_in == 100)
                    h->side_in = 3;
                if (h->side_out == 100)
                    h->side_out = 3;
                h = h->next;
            } while (h != p->tefxd);
        }
        p = p->next;
    } while (p != *ring);

    ks_curve *crv = ks_edge_of_te(te);
    double cr[2];
    if (ks_efx_crv_range(crv, cr) < 0) {
        *err = 1;
        return -1;
    }
    const double tspan = 0.1 * (cr[1] - cr[0]);
    p = *ring;
    while (p->next != *ring) {
        ks_tefxdp *q = p->next;
        if (p->tefxd && q->tefxd && dist2(p->P, q->P) <= KS_tol_dist2 && std::fabs(p->t - q->t) <= tspan) {
            const int b1 = p->tefxd->bte != NULL, b2 = q->tefxd->bte != NULL;
            // The second stays when it is on the boundary and the first not,
            // or when both or neither are and its code is not smaller.
            const int second = (!b1 && b2) || (b1 == b2 && q->code >= p->code);
            if (second) {
                q->tefxd->side_in = p->tefxd->side_in;
                if (q->work == 0)
                    q->work = p->work;
                ks_efx_free_point(ring, p);
                p = q;
            } else {
                p->tefxd->side_out = q->tefxd->side_out;
                if (p->work == 0)
                    p->work = q->work;
                ks_efx_free_point(ring, q);
            }
            continue;
        }
        p = q;
    }

    p = *ring;
    do {
        if (p->work != 0) {
            p->code = 1;
            p->work = 0;
        }
        p = p->next;
    } while (p != *ring);

    // Where the surface reads the edge leaving the face (or entering it)
    // at a point of a boundary edge, while the edge's crossing with that
    // boundary edge next to it reads the edge on the face up to it, the
    // surface's point is where the edge passes the side of the surface's
    // patch within the tolerance of the face (a cylinder's base circle on a
    // block's end, the block's side within the tolerance inside the tangent
    // plane, crossing the side's line at the patch side and running within
    // the tolerance inside the patch up to the corner): the boundary decides,
    // and the surface's point goes.
    p = *ring;
    while (p->next != *ring) {
        ks_tefxdp *q = p->next;
        ks_tefxd *hp = p->tefxd, *hq = q->tefxd;
        const bool single = hp && hq && hp->next == hp && hq->next == hq && hp->bte && hq->bte;
        const bool same = single && (hp->bte == hq->bte || hp->bte == hq->bte->twin ||
                                     (p->code == 1 ? ends_at(hq->bte, p->P) : ends_at(hp->bte, q->P)));
        if (same && p->code != 1 && q->code == 1 && hp->side_in == 3 && hp->side_out == 0 && hq->side_in == 3) {
            ks_efx_free_point(ring, p);
            p = q;
            continue;
        }
        if (same && p->code == 1 && q->code != 1 && hq->side_out == 3 && hq->side_in == 0 && hp->side_out == 3) {
            ks_efx_free_point(ring, q);
            continue;
        }
        p = q;
    }

    p = *ring;
    while (p->next != *ring) {
        ks_tefxdp *q = p->next;
        if (p->tefxd && q->tefxd && p->tefxd->side_out == 3) {
            double X[3], F[3];
            if (mid_point(te, 0.5 * (p->t + q->t), X, err) < 0)
                return -1;
            double u = 0.5 * (p->tefxd->uv[0] + q->tefxd->uv[0]);
            double v = 0.5 * (p->tefxd->uv[1] + q->tefxd->uv[1]);
            if (ks_cls_pt_srf_uv(face->srf, X, &u, &v, F, -KS_tol_dist)) {
                int code = 4, flag = 0;
                const double uv[2] = {u, v};
                ks_act_pt_face(face, uv, tol, &code, NULL, NULL, NULL, NULL, NULL, &flag);
                if (code < -1) {
                    set_all_sides(p, 0, 1);
                    set_all_sides(q, 1, 0);
                }
            }
        }
        p = q;
    }

    if (crv->form == 0) {
        p = *ring;
        do {
            if (p->tefxd) {
                if (std::fabs(p->t - cr[0]) <= KS_tol_knot)
                    p->tefxd->side_in = 0;
                else if (std::fabs(p->t - cr[1]) <= KS_tol_knot)
                    p->tefxd->side_out = 0;
            }
            p = p->next;
        } while (p != *ring);
    }
    return 0;
}
