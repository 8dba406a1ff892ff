#include "boolean/shell_construction/tangent_split.h"

#include <cmath>

#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "surface/control_net/surface_copy.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "topology/records/topology_builders.h"

namespace {

ks_ob *as_ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

template <class T> void drop(T *&p)
{
    if (p) {
        ks_ob *o = as_ob(p);
        ks_delete(&o);
        p = nullptr;
    }
}

// Knot-line tolerance of a domain width.
double width_tol(double w)
{
    return w < 1.0 ? KS_tol_knot : KS_tol_knot * w;
}

// The domain [a, b] of a curve (first spline's start, last spline's end).
bool curve_range(const ks_curve *crv, double *a, double *b)
{
    if (!crv || !crv->bs0 || !crv->bs0->node0 || !crv->bs0->prev || !crv->bs0->prev->noden)
        return false;
    *a = *crv->bs0->node0->t;
    *b = *crv->bs0->prev->noden->t;
    return std::isfinite(*a) && std::isfinite(*b) && *b > *a;
}

// End points of a one-span line pedge.
bool line_ends(const ks_curve *pe, double *P, double *Q)
{
    const ks_spline *bs = pe ? pe->bs0 : nullptr;
    if (!bs || pe->nbs != 1 || bs->m != 1 || bs->n != 1 || bs->rat || bs->dim != 2 || !bs->node0 ||
        !bs->noden || !bs->node0->Pw || !bs->noden->Pw)
        return false;
    P[0] = bs->node0->Pw[0];
    P[1] = bs->node0->Pw[1];
    Q[0] = bs->noden->Pw[0];
    Q[1] = bs->noden->Pw[1];
    return true;
}

struct Domain {
    double u0, u1, v0, v1, tu, tv;
};

bool domain_of(const ks_surface *srf, Domain *d)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u ||
        !srf->noden->v)
        return false;
    d->u0 = *srf->node0->u;
    d->u1 = *srf->noden->u;
    d->v0 = *srf->node0->v;
    d->v1 = *srf->noden->v;
    d->tu = width_tol(d->u1 - d->u0);
    d->tv = width_tol(d->v1 - d->v0);
    return true;
}

// A copy of the curve cut at t into the part before (returned) and after
// (*right); false when it cannot be made.
bool divided_copy(ks_curve *crv, double t, ks_curve **left, ks_curve **right)
{
    *left = *right = nullptr;
    ks_curve *copy = ks_crv_copy(crv, nullptr);
    if (!copy)
        return false;
    // The division reads the splines' boxes; made here, a refusal is seen.
    ks_spline *bs = copy->bs0;
    for (int i = 0; bs && i < copy->nbs; ++i, bs = bs->next)
        if (!ks_box(as_ob(bs))) {
            drop(copy);
            return false;
        }
    ks_curve *l = ks_crv_div(copy, t);
    if (!l || l == copy) {
        drop(copy);
        return false;
    }
    *left = l;
    *right = copy;
    return true;
}

// ---------------------------------------------------------------- G1 split

// Whether the unit normals on the two sides of a point agree.
bool normals_agree(ks_surface *srf, double u, double v, int qa, int qb)
{
    double Na[3], Nb[3];
    if (ks_eval2_normal(u, v, as_ob(srf), qa, Na) < 0 || ks_eval2_normal(u, v, as_ob(srf), qb, Nb) < 0)
        return true; // cannot judge: no split
    return Na[0] * Nb[0] + Na[1] * Nb[1] + Na[2] * Nb[2] >= KS_tol_parall;
}

// The first interior break of `lines` (count n + 1) across which the normal
// turns, sampled at the middle of every span of `along` (count m + 1) and at
// its interior breaks; -1 when none.  dir 1: lines of constant u.
int first_crease(ks_surface *srf, const double *lines, int n, const double *along, int m, int dir)
{
    for (int i = 1; i < n; ++i) {
        const double x = lines[i];
        for (int j = 0; j < m; ++j) {
            const double y = 0.5 * (along[j] + along[j + 1]);
            const bool ok = dir == 1 ? normals_agree(srf, x, y, 2, 1) : normals_agree(srf, y, x, 4, 1);
            if (!ok)
                return i;
        }
        for (int j = 1; j < m; ++j) {
            const double y = along[j];
            const bool ok = dir == 1 ? normals_agree(srf, x, y, 2, 1) && normals_agree(srf, x, y, 3, 4)
                                     : normals_agree(srf, y, x, 4, 1) && normals_agree(srf, y, x, 3, 2);
            if (!ok)
                return i;
        }
    }
    return -1;
}

// The coordinate (0 u, 1 v) of a pedge point.
double coord(const double *P, int c)
{
    return P[c];
}

// Along the run of edges on `side` starting at first, the edge whose end
// lies on the line coordinate c = x; the run's edge holding x inside is
// split there first.  Null when the run does not reach x or a split fails.
ks_tedge *edge_ending_at(ks_tedge *first, ks_surface *srf, int side, int c, double x, double tol)
{
    ks_tedge *te = first;
    for (int guard = 0; te && guard < 1 << 20; ++guard, te = te->next) {
        if (ks_pe_domain_side(te->pedge, srf) != side)
            return nullptr;
        double P[2], Q[2];
        if (!line_ends(te->pedge, P, Q))
            return nullptr;
        const double p = coord(P, c), q = coord(Q, c);
        if (std::fabs(q - x) <= tol)
            return te;
        if (std::fabs(p - x) <= tol)
            return te->prev && ks_pe_domain_side(te->prev->pedge, srf) == side ? te->prev : nullptr;
        if ((p < x && x < q) || (q < x && x < p)) {
            double a = 0, b = 0;
            if (!curve_range(te->pedge, &a, &b))
                return nullptr;
            const double t = a + (x - p) / (q - p) * (b - a);
            return ks_te_split_at(te, t, t, t) == 0 ? te : nullptr;
        }
    }
    return nullptr;
}

// The edge after the run of `side` edges starting at te.
ks_tedge *after_run(ks_tedge *te, ks_surface *srf, int side)
{
    for (int guard = 0; te && guard < 1 << 20; ++guard) {
        if (ks_pe_domain_side(te->pedge, srf) != side)
            return te;
        te = te->next;
    }
    return nullptr;
}

// Splits the face once along the knot line x (dir 1: u = x, dir 2: v = x);
// the new face follows it.  False when the split cannot be made.
bool split_face(ks_face *face, double x, int dir, ks_face **made)
{
    *made = nullptr;
    ks_surface *srf = face->srf;
    Domain d;
    if (!domain_of(srf, &d) || !face->ob || !face->ob->te0)
        return false;
    ks_tedge *te0 = face->ob->te0;
    // A: the edge ending at the line on the side the loop reaches it first,
    // B: the edge ending at it on the opposite side.
    ks_tedge *A = nullptr, *B = nullptr;
    if (dir == 1) {
        A = edge_ending_at(te0, srf, 1, 0, x, d.tu);
        ks_tedge *top = A ? after_run(after_run(A, srf, 1), srf, 2) : nullptr;
        B = top ? edge_ending_at(top, srf, 3, 0, x, d.tu) : nullptr;
    } else {
        ks_tedge *right = after_run(te0, srf, 1);
        A = right ? edge_ending_at(right, srf, 2, 1, x, d.tv) : nullptr;
        ks_tedge *left = A ? after_run(after_run(A, srf, 2), srf, 3) : nullptr;
        B = left ? edge_ending_at(left, srf, 4, 1, x, d.tv) : nullptr;
    }
    if (!A || !B || A == B)
        return false;
    ks_tedge *A2 = A->next, *B2 = B->next;

    // The twin pair along the line.
    ks_ob *iso_ob = ks_onetwo(as_ob(srf), x, dir);
    ks_curve *iso = nullptr;
    if (iso_ob && ks_id_object(iso_ob) == KS_SPLINE_ID) {
        iso = ks_crv_bs(reinterpret_cast<ks_spline *>(iso_ob));
        if (!iso)
            ks_delete(&iso_ob);
    } else if (iso_ob) {
        ks_delete(&iso_ob);
    }
    double c0 = 0, c1 = 0;
    if (!iso || !curve_range(iso, &c0, &c1)) {
        drop(iso);
        return false;
    }
    double S[2], E[2];
    if (dir == 1) {
        S[0] = E[0] = x;
        S[1] = d.v0;
        E[1] = d.v1;
    } else {
        S[1] = E[1] = x;
        S[0] = d.u0;
        E[0] = d.u1;
    }
    ks_curve *pj = ks_crv_line_2pt(S, E, 2);
    ks_curve *pk = pj ? ks_crv_line_2pt(E, S, 2) : nullptr;
    if (!pk) {
        drop(iso);
        drop(pj);
        return false;
    }
    ks_crv_chv_ln(pj, c0, c1);
    ks_crv_chv_ln(pk, -c1, -c0);
    ks_tedge *J = ks_bld_te(nullptr, nullptr, nullptr, iso, 0.0, 0, 0, 1, pj, 0.0, nullptr);
    if (!J) {
        drop(iso);
        drop(pj);
        drop(pk);
        return false;
    }
    ks_tedge *K = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 1, 0, 1, pk, 0.0, J);
    if (!K) {
        drop(pk);
        ks_db_te(&J);
        return false;
    }
    // Below a u line the loop goes up the line (J), below a v line it goes
    // back along it (K).
    ks_tedge *close1 = dir == 1 ? J : K, *close2 = dir == 1 ? K : J;
    ks_boundary *bnd2 = ks_bld_bnd(nullptr, nullptr, nullptr, 0, close2);
    ks_face *nf = bnd2 ? ks_bld_face(nullptr, face, face->owner, nullptr, face->flipnorm, face->ftype, bnd2)
                       : nullptr;
    ks_surface *right = nullptr;
    if (nf && (ks_srf_div(x, dir, &face->srf, &right) != 0 || !right || !face->srf)) {
        if (!face->srf) { // cannot happen for an interior line; keep the face whole
            face->srf = right;
            right = nullptr;
        }
        drop(right);
    }
    if (!right) {
        if (nf)
            ks_db_face(&nf); // frees bnd2 with close2
        else if (bnd2)
            ks_db_bnd(&bnd2);
        else
            ks_db_te(&close2);
        ks_db_te(&close1);
        return false;
    }
    nf->srf = right;
    // Ring 1: ... A, close1, B2 ...; ring 2: A2 ... B, close2.
    A->next = close1;
    close1->prev = A;
    close1->next = B2;
    B2->prev = close1;
    B->next = close2;
    close2->prev = B;
    close2->next = A2;
    A2->prev = close2;
    // Each loop starts on its v-min side.
    bnd2->te0 = dir == 1 ? A2 : close2;
    ks_tedge *te = close2;
    do {
        te->owner = bnd2;
        te = te->next;
    } while (te != close2);
    close1->owner = face->ob;
    ks_boxdel(as_ob(face->ob));
    ks_boxdel(as_ob(bnd2));
    ks_boxdel(as_ob(face));
    ks_boxdel(as_ob(nf));
    *made = nf;
    return true;
}

} // namespace

extern "C" int ks_pe_domain_side(ks_curve *pedge, ks_surface *srf)
{
    Domain d;
    double P[2], Q[2];
    if (!domain_of(srf, &d) || !line_ends(pedge, P, Q))
        return 0;
    const bool const_u = std::fabs(P[0] - Q[0]) <= d.tu, const_v = std::fabs(P[1] - Q[1]) <= d.tv;
    if (const_u && const_v)
        return 0;
    if (const_u) {
        if (std::fabs(P[0] - d.u0) <= d.tu)
            return 4;
        if (std::fabs(P[0] - d.u1) <= d.tu)
            return 2;
    } else if (const_v) {
        if (std::fabs(P[1] - d.v0) <= d.tv)
            return 1;
        if (std::fabs(P[1] - d.v1) <= d.tv)
            return 3;
    }
    return 0;
}

extern "C" int ks_te_split_at(ks_tedge *te, double t, double te3, double tw)
{
    double a = 0, b = 0;
    if (!te || !curve_range(te->pedge, &a, &b) || !std::isfinite(t) || !std::isfinite(te3) ||
        !std::isfinite(tw))
        return -1;
    const double tol = width_tol(b - a);
    if (std::fabs(t - a) <= tol)
        return 1;
    if (std::fabs(t - b) <= tol)
        return 2;
    if (t < a || t > b)
        return -1;
    ks_curve *E = ks_edge_of_te(te);
    ks_tedge *twin = te->twin;
    ks_curve *tpe = twin ? twin->pedge : nullptr;
    const double x3 = te->revedge ? -te3 : te3;
    double ea = 0, eb = 0, wa = 0, wb = 0;
    if (E) {
        if (!curve_range(E, &ea, &eb))
            return -2;
        const double etol = width_tol(eb - ea);
        if (!(x3 > ea + etol && x3 < eb - etol))
            return -2;
    }
    if (tpe) {
        if (!curve_range(tpe, &wa, &wb))
            return -3;
        const double wtol = width_tol(wb - wa);
        if (!(-tw > wa + wtol && -tw < wb - wtol))
            return -3;
    }
    // Everything is made on copies first, so that a refusal changes nothing.
    ks_curve *pl = nullptr, *pr = nullptr, *el = nullptr, *er = nullptr, *wl = nullptr, *wr = nullptr;
    auto release = [&]() {
        drop(pl);
        drop(pr);
        drop(el);
        drop(er);
        drop(wl);
        drop(wr);
    };
    if (!divided_copy(te->pedge, t, &pl, &pr)) {
        release();
        return -1;
    }
    if (!E && !twin) {
        const int side = ks_q_te_sing(te, 0, nullptr);
        if (side == 3 || side == 4) {
            // A collapsed side runs against its parameter: the pieces swap
            // their ranges.
            ks_crv_chv_ln(pl, a + b - t, b);
            ks_crv_chv_ln(pr, a, a + b - t);
        }
    }
    if (E && !divided_copy(E, x3, &el, &er)) {
        release();
        return -2;
    }
    if (tpe && !divided_copy(tpe, -tw, &wl, &wr)) {
        release();
        return -3;
    }
    // The 3-D pieces matching te's part [a, t] and the new edge's [t, b].
    ks_curve *e_te = nullptr, *e_new = nullptr;
    if (E) {
        if (te->revedge) {
            ks_crv_chv_ln(er, -t, -a);
            ks_crv_chv_ln(el, -b, -t);
            e_te = er;
            e_new = el;
        } else {
            ks_crv_chv_ln(el, a, t);
            ks_crv_chv_ln(er, t, b);
            e_te = el;
            e_new = er;
        }
    }
    if (tpe) {
        ks_crv_chv_ln(wr, -t, -a);
        ks_crv_chv_ln(wl, -b, -t);
    }
    const bool te_owns = E && te->edge == E;
    ks_tedge *nte = ks_bld_te(nullptr, nullptr, te->owner, te_owns ? e_new : nullptr, te->e_tol, te->revedge,
                              te->gcon, te->mono, pr, te->pe_tol, nullptr);
    if (!nte) {
        release();
        return -1;
    }
    pr = nullptr;
    if (te_owns)
        (e_new == el ? el : er) = nullptr;
    ks_tedge *ntw = nullptr;
    if (twin) {
        const bool twin_owns = E && !te_owns;
        ntw = ks_bld_te(nullptr, nullptr, twin->owner, twin_owns ? e_new : nullptr, twin->e_tol, twin->revedge,
                        twin->gcon, twin->mono, wl, twin->pe_tol, nte);
        if (!ntw) {
            ks_db_te(&nte); // with the pieces it took
            release();
            return -3;
        }
        wl = nullptr;
        if (twin_owns)
            (e_new == el ? el : er) = nullptr;
    }
    // Nothing can fail from here on: hand the pieces over.
    ks_tedge *after = te->next;
    nte->prev = te;
    nte->next = after ? after : te;
    te->next = nte;
    if (after)
        after->prev = nte;
    else
        te->prev = nte;
    ks_curve *old = te->pedge;
    te->pedge = pl;
    pl = nullptr;
    drop(old);
    if (E) {
        ks_curve *keep = e_te;
        (keep == el ? el : er) = nullptr;
        if (te_owns) {
            te->edge = keep;
        } else {
            twin->edge = keep;
        }
        drop(E);
    }
    if (twin) {
        ks_tedge *before = twin->prev;
        ntw->next = twin;
        ntw->prev = before ? before : twin;
        twin->prev = ntw;
        if (before)
            before->next = ntw;
        else
            twin->next = ntw;
        if (twin->owner && twin->owner->te0 == twin)
            twin->owner->te0 = ntw;
        ks_curve *old_tw = twin->pedge;
        twin->pedge = wr;
        wr = nullptr;
        drop(old_tw);
        ks_boxdel(as_ob(twin));
        ks_boxdel(as_ob(ntw));
        if (twin->owner)
            ks_boxdel(as_ob(twin->owner));
    }
    ks_boxdel(as_ob(te));
    ks_boxdel(as_ob(nte));
    if (te->owner)
        ks_boxdel(as_ob(te->owner));
    release();
    return 0;
}

extern "C" int ks_make_face_G1(ks_face *face)
{
    if (!face || !face->srf)
        return 0;
    int nu = 0, nv = 0;
    if (ks_span2_count(as_ob(face->srf), &nu, &nv) != 0 || nu < 1 || nv < 1)
        return -1;
    if (nu < 2 && nv < 2)
        return 0;
    // Break storage sized by the span counts, however many there are.
    ks::scratch<64> ub(nu + 1), vb(nv + 1);
    if (!ub || !vb || ks_span2_vector(as_ob(face->srf), ub.get(), vb.get()) != 0)
        return -1;
    int dir = 1;
    int i = first_crease(face->srf, ub.get(), nu, vb.get(), nv, 1);
    if (i < 0) {
        dir = 2;
        i = first_crease(face->srf, vb.get(), nv, ub.get(), nu, 2);
    }
    if (i < 0)
        return 0;
    const double x = dir == 1 ? ub.get()[i] : vb.get()[i];
    ks_face *made = nullptr;
    if (!split_face(face, x, dir, &made))
        return -2;
    const int r = ks_make_face_G1(face);
    const int r2 = ks_make_face_G1(made);
    return r != 0 ? r : r2;
}

extern "C" ks_shell *ks_shell_srf(ks_surface **srf)
{
    if (!srf || !*srf || ks_id_object(as_ob(*srf)) != KS_SURFACE_ID)
        return nullptr;
    ks_surface *s = *srf;
    const bool closed_u = s->formu != 0 || s->poleu == 3;
    const bool closed_v = s->formv != 0 || s->polev == 3;
    // Built on a copy, so that a failure leaves the caller's surface as it
    // was.
    ks_surface *copy = ks_srf_copy(s, nullptr);
    ks_face *face = copy ? ks_face_srf(copy) : nullptr;
    if (!face) {
        drop(copy);
        return nullptr;
    }
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, closed_u && closed_v ? 1 : 0, face);
    if (!sh) {
        ks_db_face(&face);
        return nullptr;
    }
    if (ks_make_face_G1(face) != 0) {
        ks_ob *o = as_ob(sh);
        ks_delete(&o);
        return nullptr;
    }
    drop(*srf);
    return sh;
}
