// Imprinting curves on faces: crossings with the trimming, cutting the
// curves into new trimming edges, and the drivers over faces and shells.
#include "topology/splitting/curve_imprinting.h"

#include <cmath>

#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/records/curve_list_append.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/spline_records.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/attributes.h"
#include "topology/crossings/face_edge_records.h"
#include "mapping/pullback/pushforward.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "topology/crossings/curve_boundary_crossings.h"
#include "topology/crossings/pcurve_tedge_crossings.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/records/topology_builders.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/two_curve_lists.h"

namespace {

const double kUnset = 99999.0;

// Members of a ring that closes on itself; -1 for a broken one.
template <typename T> long long closed_count(T *first)
{
    bool closed = false;
    const long long n = ks_topo::members_along(first, &T::next, &closed);
    return closed ? n : -1;
}

// Appends the ring b after the last record of the ring *a.
void tedl_concat(KS_TEDL **a, KS_TEDL *b)
{
    if (!b)
        return;
    if (!*a) {
        *a = b;
        return;
    }
    KS_TEDL *alast = (*a)->prev, *blast = b->prev;
    alast->next = b;
    b->prev = alast;
    blast->next = *a;
    (*a)->prev = blast;
}

void free_tedls(KS_TEDL **ring)
{
    if (*ring)
        ks_db_tedl(ring);
    *ring = nullptr;
}

void delete_curve(ks_curve **c)
{
    if (*c) {
        ks_ob *o = *c;
        ks_delete(&o);
    }
    *c = nullptr;
}

// The crossings of the face's trimming with the curve, framed by the
// curve's own end records and classified; null for bad input or broken
// rings.
ks_2cvxbnd *crossings_unwatched(ks_face *face, ks_curve *pcrv, ks_curve *crv, double tol)
{
    if (!face || !face->srf || !pcrv || pcrv->dim != 2 || !std::isfinite(tol))
        return nullptr;
    if (crv && crv->dim != 3)
        return nullptr;
    double pd[2], cd[2];
    if (ks_domain(pcrv, pd) != 0 || (crv && ks_domain(crv, cd) != 0))
        return nullptr;
    if (!crv) {
        cd[0] = pd[0];
        cd[1] = pd[1];
    }
    ks_surface *srf = face->srf;
    ks_2cvxbnd *ring = nullptr;
    if (face->ob) {
        const long long nb = closed_count(face->ob);
        if (nb < 0)
            return nullptr;
        ks_boundary *bnd = face->ob;
        for (long long i = 0; i < nb; ++i, bnd = bnd->next) {
            if (!bnd->te0)
                continue;
            const long long ne = closed_count(bnd->te0);
            if (ne < 0) {
                ks_db_2cvxbnd(&ring);
                return nullptr;
            }
            ks_tedge *te = bnd->te0;
            for (long long j = 0; j < ne; ++j, te = te->next) {
                ks_2cvxbnd *one = ks_pcrv_x_te(pcrv, crv, te, tol);
                if (one)
                    ks_mrg_2cvxbnd(&one, &ring, pcrv, srf, tol);
            }
        }
    }
    const double unset_uv[2] = {kUnset, kUnset};
    // The curve's start.
    if (ring && std::fabs(ring->t - pd[0]) <= KS_tol_machsqrt) {
        ring->from = -2;
    } else if (ring && ring->from == 5) {
        ring->from = -3;
    } else {
        double uv[2], P[3] = {0, 0, 0};
        if (ks_eval1_0(pd[0], pcrv, uv) < 0 || (crv && ks_eval1_0(cd[0], crv, P) < 0)) {
            ks_db_2cvxbnd(&ring);
            return nullptr;
        }
        if (!crv) {
            P[0] = uv[0];
            P[1] = uv[1];
        }
        ks_2cvxbnd *s = ks_bld_2cvxbnd(&ring, face, nullptr, cd[0], P, pd[0], uv, kUnset, nullptr,
                                       kUnset, nullptr, kUnset, unset_uv, kUnset, kUnset, -3, 1, 1);
        if (!s) {
            ks_db_2cvxbnd(&ring);
            return nullptr;
        }
        ring = s;
    }
    // The curve's end.
    ks_2cvxbnd *last = ring->prev;
    if (ring != last && std::fabs(last->t - pd[1]) <= KS_tol_machsqrt) {
        last->to = 2;
    } else if (ring != last && last->to == 5) {
        last->to = 3;
    } else {
        double uv[2], P[3] = {0, 0, 0};
        if (ks_eval1_0(pd[1], pcrv, uv) < 0 || (crv && ks_eval1_0(cd[1], crv, P) < 0)) {
            ks_db_2cvxbnd(&ring);
            return nullptr;
        }
        if (!crv) {
            P[0] = uv[0];
            P[1] = uv[1];
        }
        if (!ks_bld_2cvxbnd(&ring, face, nullptr, cd[1], P, pd[1], uv, kUnset, nullptr, kUnset,
                            nullptr, kUnset, unset_uv, kUnset, kUnset, 1, 3, 1)) {
            ks_db_2cvxbnd(&ring);
            return nullptr;
        }
    }
    (void)ks_2cvxbnd_set_to_from(ring, pcrv, face);
    return ring;
}

// As crossings_unwatched, and null when any allocation was refused on the
// way.  The per-edge search answers null both for "no crossing" and for
// refused memory, and the closest-point and intersection services below it
// drop a point whose search was refused; a ring built past such a refusal
// would silently lack crossings, so it is not handed on.
ks_2cvxbnd *crossings(ks_face *face, ks_curve *pcrv, ks_curve *crv, double tol)
{
    ks_mem::RefusalWatch watch;
    ks_2cvxbnd *ring = crossings_unwatched(face, pcrv, crv, tol);
    if (ring && watch.refused())
        ks_db_2cvxbnd(&ring);
    return ring;
}

// Whether a record lies on an existing trimming edge.
bool on_edge(const ks_2cvxbnd *r) { return r->te != nullptr; }

// The 3-D curve of a piece: a cut of the 3-D curve when allowed, else the
// push-forward of the uv piece.  *hard on refused memory; null with
// *hard false when the mapping failed.
ks_curve *piece_3d(ks_curve *crv, bool cut, double a3, double b3, ks_curve *uvp, ks_surface *srf,
                   double tol, bool *hard)
{
    *hard = false;
    if (cut && crv && std::isfinite(a3) && std::isfinite(b3) && b3 - a3 > 10.0 * KS_tol_knot) {
        ks_curve *p = ks_crv_trim(crv, a3, b3);
        if (p)
            return p;
    }
    double d[2];
    if (ks_domain(uvp, d) != 0) {
        *hard = true;
        return nullptr;
    }
    ks_spline *bs = nullptr;
    if (rma_pushforward(uvp, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, tol, 7, &bs) < 0 ||
        !bs)
        return nullptr;
    ks_curve *c = ks_crv_bs(bs);
    if (!c) {
        ks_ob *o = bs;
        ks_delete(&o);
        *hard = true;
    }
    return c;
}

// Cuts the curves at the records and builds one new trimming edge per
// inside piece.  *status 1 for a dropped piece, 2 for a fault (the answer
// is then null and nothing is left over).
KS_TEDL *cut_pieces(ks_2cvxbnd **ringp, ks_face *face, ks_curve **pcrvp, ks_curve **crvp,
                    double tol, int *status)
{
    *status = 0;
    ks_2cvxbnd *ring = ringp ? *ringp : nullptr;
    ks_curve *pcrv = pcrvp ? *pcrvp : nullptr;
    ks_curve *crv = crvp ? *crvp : nullptr;
    if (ringp)
        *ringp = nullptr;
    if (pcrvp)
        *pcrvp = nullptr;
    if (crvp)
        *crvp = nullptr;
    KS_TEDL *out = nullptr;
    const long long n = ring ? closed_count(ring) : -1;
    if (n < 0 || !face || !face->srf || !pcrv || !std::isfinite(tol)) {
        *status = 2;
    } else {
        ks_surface *srf = face->srf;
        double pd[2];
        if (ks_domain(pcrv, pd) != 0)
            *status = 2;
        ks_2cvxbnd *g = ring;
        for (long long i = 0; i + 1 < n && *status != 2; ++i, g = g->next) {
            ks_2cvxbnd *nx = g->next;
            if (g->to != 1)
                continue;
            if (!(nx->t - g->t > 10.0 * KS_tol_knot))
                continue;
            ks_curve *uvp = ks_crv_trim(pcrv, g->t, nx->t);
            if (!uvp) {
                *status = 2;
                break;
            }
            bool moved = false;
            int r = 0;
            if (on_edge(g)) {
                ks_2cvxbnd_snap_to_vertex(g, tol);
                r = ks_crv_mod_soe(uvp, 0, KS_tol_mach10, g->pe_uv);
                moved = moved || r == 1;
            }
            if (r >= 0 && on_edge(nx)) {
                ks_2cvxbnd_snap_to_vertex(nx, tol);
                r = ks_crv_mod_soe(uvp, 1, KS_tol_mach10, nx->pe_uv);
                moved = moved || r == 1;
            }
            if (r < 0) {
                delete_curve(&uvp);
                *status = 2;
                break;
            }
            bool hard = false;
            ks_curve *p3 = piece_3d(crv, !moved, g->t3d, nx->t3d, uvp, srf, tol, &hard);
            if (!p3) {
                delete_curve(&uvp);
                if (hard) {
                    *status = 2;
                    break;
                }
                *status = 1;
                continue;
            }
            // Ends on existing edges: the uv piece onto the edge's pcurve
            // point, the 3-D piece onto the surface point there.
            for (int e = 0; e < 2 && r >= 0; ++e) {
                ks_2cvxbnd *q = e ? nx : g;
                if (!on_edge(q))
                    continue;
                double S[3];
                r = ks_crv_mod_soe(uvp, e, KS_tol_mach10, q->pe_uv);
                if (r >= 0)
                    r = ks_eval2_0(q->pe_uv[0], q->pe_uv[1], srf, S) < 0
                            ? -1
                            : ks_crv_mod_soe(p3, e, KS_tol_mach10, S);
            }
            if (r < 0) {
                delete_curve(&uvp);
                delete_curve(&p3);
                *status = 2;
                break;
            }
            ks_crv_chv_ln(p3, g->t, nx->t);
            ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, p3, tol, 0, -1, 0, uvp, tol, nullptr);
            if (!te) {
                delete_curve(&uvp);
                delete_curve(&p3);
                *status = 2;
                break;
            }
            KS_TEDL *rec = ks_bld_tedl();
            if (!rec) {
                ks_db_te(&te);
                *status = 2;
                break;
            }
            rec->V_id0 = rec->V_id1 = 0;
            rec->eonf0 = rec->eonf1 = 1;
            rec->te = te;
            rec->ff_tan0 = rec->ff_tan1 = 1;
            rec->lhs = rec->rhs = 0;
            rec->ote0 = g->te;
            rec->pe_t0 = g->pe_t;
            rec->t0 = g->te_t;
            rec->tw_t0 = g->tw_t;
            rec->tw_uv0[0] = g->tw_uv[0];
            rec->tw_uv0[1] = g->tw_uv[1];
            rec->ote1 = nx->te;
            rec->pe_t1 = nx->pe_t;
            rec->t1 = nx->te_t;
            rec->tw_t1 = nx->tw_t;
            rec->tw_uv1[0] = nx->tw_uv[0];
            rec->tw_uv1[1] = nx->tw_uv[1];
            tedl_concat(&out, rec);
        }
    }
    if (*status == 2)
        free_tedls(&out);
    delete_curve(&pcrv);
    delete_curve(&crv);
    // A broken ring cannot be freed safely; it stays with the caller.
    if (ring && n >= 0)
        ks_db_2cvxbnd(&ring);
    else if (ring && ringp)
        *ringp = ring;
    return out;
}

} // namespace

namespace {

// Imprints every entry of a two-curve list (each entry's curves are
// consumed and nulled) and concatenates the rings in order.  *status 1
// when some entry dropped a piece, 2 for a fault (null answer, nothing
// left over but the list's remaining curves, which the caller frees).
KS_TEDL *imprint_list(ks_face *face, ks_2crvl *list, double tol, int *status)
{
    *status = 0;
    KS_TEDL *out = nullptr;
    const long long n = list ? closed_count(list) : 0;
    if (n < 0) {
        *status = 2;
        return nullptr;
    }
    ks_2crvl *e = list;
    for (long long i = 0; i < n; ++i, e = e->next) {
        ks_curve *uv = e->uvcrv, *xyz = e->xyzcrv;
        e->uvcrv = nullptr;
        e->xyzcrv = nullptr;
        ks_2cvxbnd *ring = crossings(face, uv, xyz, tol);
        if (!ring) {
            delete_curve(&uv);
            delete_curve(&xyz);
            *status = 2;
            break;
        }
        int st = 0;
        KS_TEDL *part = cut_pieces(&ring, face, &uv, &xyz, tol, &st);
        if (st == 2) {
            *status = 2;
            break;
        }
        if (st == 1)
            *status = 1;
        tedl_concat(&out, part);
    }
    if (*status == 2)
        free_tedls(&out);
    return out;
}

int external_status(int st) { return st ? 1 : 0; }

} // namespace

extern "C" ks_2cvxbnd *ks_2crv_x_bnd(ks_face *face, ks_curve *pcrv, ks_curve *crv, double tol)
{
    return crossings(face, pcrv, crv, tol);
}

extern "C" KS_TEDL *ks_2cvxbnd_to_tedls(ks_2cvxbnd **ring, ks_face *face, ks_curve **pcrv,
                                        ks_curve **crv, double tol, int flag, int *status)
{
    (void)flag;
    int st = 0;
    KS_TEDL *out = cut_pieces(ring, face, pcrv, crv, tol, &st);
    if (status)
        *status = external_status(st);
    return out;
}

extern "C" KS_TEDL *ks_pcrv_to_2Dtedls(ks_face *face, ks_curve *pcrv, double tol, int *status)
{
    int st = 2;
    KS_TEDL *out = nullptr;
    if (face && face->srf && pcrv && pcrv->dim == 2 && std::isfinite(tol)) {
        ks_curve *uv = ks_crv_copy(pcrv, nullptr);
        ks_curve *xyz = uv ? ks_crv_copy(pcrv, nullptr) : nullptr;
        if (xyz && ks_crv_dim_up(xyz, 0.0) == 0) {
            ks_2cvxbnd *ring = crossings(face, uv, xyz, tol);
            if (ring)
                out = cut_pieces(&ring, face, &uv, &xyz, tol, &st);
        }
        delete_curve(&uv);
        delete_curve(&xyz);
    }
    if (status)
        *status = external_status(st);
    return out;
}

extern "C" KS_TEDL *ks_pcrv_or_crv_to_tedls(ks_face *face, ks_curve *pcrv, ks_curve *crv,
                                            double tol, int mode, int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = 1;
    if ((!pcrv && !crv) || !face || !face->srf || std::isnan(tol))
        return nullptr;
    if ((pcrv && pcrv->dim != 2) || (crv && crv->dim != 3))
        return nullptr;
    tol = std::fmax(tol, KS_tol_dist);
    if (!std::isfinite(tol))
        return nullptr;
    if (!crv)
        tol *= 0.25;
    ks_surface *srf = face->srf;
    ks_curve *uv = pcrv ? ks_crv_copy(pcrv, nullptr) : nullptr;
    ks_curve *xyz = crv ? ks_crv_copy(crv, nullptr) : nullptr;
    if ((pcrv && !uv) || (crv && !xyz)) {
        delete_curve(&uv);
        delete_curve(&xyz);
        return nullptr;
    }
    ks_2crvl *list = nullptr;
    if (!uv) {
        // A lone 3-D curve: projected onto the surface piece by piece.  A
        // failed projection leaves nothing imprinted rather than a part.
        if (ks_3d_crv_and_srf_to_2crvl(xyz, srf, mode, tol, &list) != 0) {
            ks_db_2crvl(&list, 1);
            return nullptr;
        }
    } else {
        if (!xyz) {
            if (ks_q_pcrv_on_srf_bnd(uv, srf) != 0) {
                delete_curve(&uv);
                *status = 0;
                return nullptr;
            }
            double d[2];
            ks_spline *bs = nullptr;
            if (ks_domain(uv, d) != 0 ||
                rma_pushforward(uv, srf, d[0], nullptr, nullptr, d[1], nullptr, nullptr, tol, 10,
                                &bs) < 0 ||
                !bs) {
                delete_curve(&uv);
                return nullptr;
            }
            xyz = ks_crv_bs(bs);
            if (!xyz) {
                ks_ob *o = bs;
                ks_delete(&o);
                delete_curve(&uv);
                return nullptr;
            }
        }
        list = ks_bld_2crvl(uv, xyz);
        if (!list) {
            delete_curve(&uv);
            delete_curve(&xyz);
            return nullptr;
        }
    }
    int st = 0;
    KS_TEDL *out = imprint_list(face, list, tol, &st);
    ks_db_2crvl(&list, 1);
    *status = external_status(st);
    return out;
}

extern "C" KS_TEDL *ks_tedls_from_splines_of_crv(ks_face *face, ks_curve *crv, double tol,
                                                 int mode, int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = 1;
    if (!face || !face->srf || !crv || crv->dim != 3 || !crv->bs0 || !std::isfinite(tol))
        return nullptr;
    ks_crvs_list *cl = ks_bld_crvl(nullptr);
    if (!cl)
        return nullptr;
    bool ok = true;
    ks_spline *bs = crv->bs0;
    for (int i = 0; i < crv->nbs && bs && ok; ++i, bs = bs->next) {
        ks_spline *b = ks_bs_copy(bs, nullptr, nullptr);
        ks_curve *c = b ? ks_crv_bs(b) : nullptr;
        if (!c) {
            if (b) {
                ks_ob *o = b;
                ks_delete(&o);
            }
            ok = false;
            break;
        }
        const int before = cl->n;
        ks_crvl_app_crv(cl, c);
        if (cl->n == before) {
            delete_curve(&c);
            ok = false;
        }
        if (bs->next == crv->bs0)
            break;
    }
    if (!ok) {
        ks_db_crvl(&cl);
        return nullptr;
    }
    ks_2crvl *list = nullptr;
    const int pst = ks_3d_crvlist_and_srf_to_2crvl(cl, face->srf, mode, tol, &list);
    ks_db_crvl(&cl);
    if (pst != 0) {
        ks_db_2crvl(&list, 1);
        *status = pst;
        return nullptr;
    }
    int st = 0;
    KS_TEDL *out = imprint_list(face, list, tol, &st);
    ks_db_2crvl(&list, 1);
    *status = external_status(st);
    return out;
}

namespace {

// Whether the point lies within lim of the curve: 1 yes, 0 no, -1 when
// the nearest point cannot be found (memory).
int near_curve(ks_curve *crv, const double *P, double lim)
{
    double t = NAN, Q[3];
    if (ks_close_point(crv, P, &t) < 0 || !std::isfinite(t) || ks_eval1_0(t, crv, Q) < 0)
        return -1;
    const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                               (P[2] - Q[2]) * (P[2] - Q[2]));
    return d <= lim ? 1 : 0;
}

// The projection onto a face's surface also maps a curve that runs far
// from that face (across a box, onto the opposite side); such pieces are
// not parts of the curve on the shell.  A piece stays when its ends and
// middle lie within the tolerance (and the piece's own) of the curve.
// False when a piece could not be judged (it is then dropped too).
bool drop_pieces_off_curve(KS_TEDL **ring, ks_curve *crv, double tol)
{
    const long long n = *ring ? closed_count(*ring) : 0;
    if (n <= 0)
        return n == 0;
    const double base = 2.0 * std::fmax(std::isfinite(tol) ? tol : 0.0, KS_tol_dist);
    bool judged = true;
    // A piece off the curve goes at once: the walk keeps the next record
    // first, and the others' judgement does not look at the ring.
    KS_TEDL *r = *ring;
    for (long long i = 0; i < n; ++i) {
        KS_TEDL *const next = r->next;
        ks_curve *e = r->te ? ks_edge_of_te(r->te) : nullptr;
        double d[2];
        int keep = e && ks_domain(e, d) == 0 ? 1 : -1;
        const double lim = base + (r->te ? r->te->e_tol : 0.0);
        for (int k = 0; k < 3 && keep == 1; ++k) {
            double P[3];
            keep = ks_eval1_0(d[0] + 0.5 * k * (d[1] - d[0]), e, P) >= 0 ? near_curve(crv, P, lim) : -1;
        }
        if (keep < 0)
            judged = false;
        if (keep != 1) {
            KS_TEDL *g = r;
            if (g == *ring)
                *ring = g->next == g ? nullptr : g->next;
            ks_db_tedl_one(&g);
            if (next == r)
                break; // that was the ring's last record
        }
        r = next;
    }
    return judged;
}

} // namespace

extern "C" int ks_tedls_on_sh(ks_curve *crv, ks_shell *shell, double tol, KS_TEDL **ring)
{
    if (!crv || !shell || !ring)
        return 1;
    const long long n = shell->face0 ? closed_count(shell->face0) : 0;
    if (n < 0)
        return 1;
    int result = 0;
    ks_face *f = shell->face0;
    for (long long i = 0; i < n; ++i, f = f->next) {
        int st = 0;
        KS_TEDL *r = ks_pcrv_or_crv_to_tedls(f, nullptr, crv, tol, 0, &st);
        if (st)
            result = 1;
        if (!drop_pieces_off_curve(&r, crv, tol))
            result = 1;
        tedl_concat(ring, r);
    }
    return result;
}

namespace {

double gap(const double *A, const double *B)
{
    return std::sqrt((A[0] - B[0]) * (A[0] - B[0]) + (A[1] - B[1]) * (A[1] - B[1]) +
                     (A[2] - B[2]) * (A[2] - B[2]));
}

// Joins c into the list: onto the end of the first curve whose end meets
// c's start, or in front of the first whose start meets c's end, else as a
// new member.  False (c deleted) on refused memory.
bool join_into(ks_crvs_list **list, ks_curve *c, double tol)
{
    if (!*list) {
        *list = ks_bld_crvl(c);
        if (!*list) {
            delete_curve(&c);
            return false;
        }
        return true;
    }
    double cs[3], ce[3];
    ks_set_pt_soe_crv(c, 0, cs);
    ks_set_pt_soe_crv(c, 1, ce);
    ks_crvs *cell = (*list)->crvs0;
    for (int i = 0; i < (*list)->n && cell; ++i, cell = cell->next) {
        ks_curve *k = cell->crv;
        double ks[3], ke[3];
        ks_set_pt_soe_crv(k, 0, ks);
        ks_set_pt_soe_crv(k, 1, ke);
        if (gap(ke, cs) <= tol) {
            if (ks_crv_mod_soe(c, 0, 0.0, ke) < 0) {
                delete_curve(&c);
                return false;
            }
            ks_crv_combine(k, c);
            delete_curve(&c);
            return true;
        }
        if (gap(ce, ks) <= tol) {
            if (ks_crv_mod_soe(c, 1, 0.0, ks) < 0) {
                delete_curve(&c);
                return false;
            }
            ks_crv_combine(c, k);
            delete_curve(&k);
            cell->crv = c;
            return true;
        }
    }
    const int before = (*list)->n;
    ks_crvl_app_crv(*list, c);
    if ((*list)->n == before) {
        delete_curve(&c);
        return false;
    }
    return true;
}

} // namespace

extern "C" int ks_crv_on_sh(ks_curve *crv, ks_shell *shell, double tol, ks_crvs_list **crvs)
{
    if (!crvs || *crvs)
        return -1;
    KS_TEDL *ring = nullptr;
    const int result = ks_tedls_on_sh(crv, shell, tol, &ring);
    const long long n = ring ? closed_count(ring) : 0;
    ks_crvs_list *list = nullptr;
    bool ok = n >= 0;
    KS_TEDL *r = ring;
    for (long long i = 0; i < n && ok; ++i, r = r->next) {
        ks_curve *e = r->te ? ks_edge_of_te(r->te) : nullptr;
        if (!e)
            continue;
        ks_curve *c = ks_crv_copy(e, nullptr);
        ok = c && join_into(&list, c, tol);
    }
    free_tedls(&ring);
    if (!ok) {
        ks_db_crvl(&list);
        return 1;
    }
    *crvs = list;
    return result;
}
