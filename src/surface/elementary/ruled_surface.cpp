#include "surface/elementary/ruled_surface.h"

#include "eval/knot_vectors.h"
#include "object/model/temp_pools.h"
#include "object/surface/surface_attributes.h"
#include "surface/control_net/surface_box.h"

namespace {

int point_count(const ks_spline *bs)
{
    return bs->n + bs->m;
}

bool has_chain(const ks_spline *bs)
{
    return bs->node0 && bs->noden && bs->n >= 0 && bs->m >= 1;
}

void copy_point(const double *from, double *to, int count)
{
    for (int e = 0; e < count; ++e)
        to[e] = from[e];
}

// The Euclidean point of a control point in the spline's storage.
void euclidean(const ks_spline *bs, const double *Pw, double *P)
{
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int e = 0; e < 3; ++e)
        P[e] = (w != 0.0 && w != 1.0) ? Pw[e] / w : Pw[e];
}

// The sum surface's combination when either spline stores weighted
// coordinates: both points are read as Euclidean points first.
struct SumData {
    const ks_spline *A;
    const ks_spline *L;
    double R[3];
};

int fn_srf_sum_storage(void *data, const double *Pu, const double *Pv, double *P)
{
    const SumData *d = static_cast<const SumData *>(data);
    double a[3], l[3];
    euclidean(d->A, Pu, a);
    euclidean(d->L, Pv, l);
    for (int e = 0; e < 3; ++e)
        P[e] = a[e] + l[e] - d->R[e];
    return 0;
}

} // namespace

extern "C" {

ks_surface *ks_srf_rule(ks_spline *C1, ks_spline *C2, double a, double b, int ruling_along_v)
{
    if (!C1 || !C2 || (ruling_along_v != 0 && ruling_along_v != 1))
        return nullptr;
    // The net has C1's shape; C2 must fill it point for point in the same
    // storage, or the copy would run past one net or leave rows unset.
    if (C1->dim != 3 || C2->dim != 3 || C1->rat != C2->rat || !has_chain(C1) ||
        !has_chain(C2) || point_count(C1) != point_count(C2))
        return nullptr;
    if (a != b && !(b > a))
        return nullptr;

    ks_spline *lin = ks_Bez_get(1, C1->rat, 0, 3);
    if (!lin)
        return nullptr;
    ks_surface *s = ruling_along_v ? ks_bld_srf_uv_bs(3, C1, lin) : ks_bld_srf_uv_bs(3, lin, C1);
    ks_Bez_ret(&lin);
    if (!s)
        return nullptr;

    const int count = point_count(C1);
    const int dimh = C1->rat ? 4 : 3;
    // Walk the curve direction from node0; the second point of each ruling
    // is the neighbour across.
    ks_cnode *c1 = C1->node0, *c2 = C2->node0;
    ks_snode *first = s->node0;
    for (int k = 0; k < count; ++k) {
        ks_snode *second = ruling_along_v ? first->vnext : first->unext;
        copy_point(c1->Pw, first->Pw, dimh);
        copy_point(c2->Pw, second->Pw, dimh);
        c1 = c1->next;
        c2 = c2->next;
        first = ruling_along_v ? first->unext : first->vnext;
    }

    double lo = a, hi = b;
    if (a == b) {
        // Rulings at the interior fifths of the curve direction run along
        // the ruling direction: constant v for u rulings, constant u for v.
        lo = 0.0;
        hi = ks_d_chd_srf(s, ruling_along_v ? 1 : 0, 4);
        if (!(hi > 0.0)) {
            ks_db_srf(&s);
            return nullptr;
        }
    }
    if (ruling_along_v) {
        *s->node0->v = lo;
        *s->noden->v = hi;
    } else {
        *s->node0->u = lo;
        *s->noden->u = hi;
    }
    ks_set_poleuv(s);
    return s;
}

ks_surface *ks_srf_aff(ks_spline *bs_u, ks_spline *bs_v, ks_srf_aff_fn fn, void *data)
{
    if (!bs_u || !bs_v || !fn || !has_chain(bs_u) || !has_chain(bs_v))
        return nullptr;
    ks_surface *s = ks_bld_srf_uv_bs(3, bs_u, bs_v);
    if (!s)
        return nullptr;
    s->ratu = bs_u->rat ? 1 : 0;
    s->ratv = bs_v->rat ? 1 : 0;
    const bool rational = s->ratu || s->ratv;

    ks_snode *row = s->node0;
    ks_cnode *cv = bs_v->node0;
    for (; row && cv; row = row->vnext, cv = cv->next) {
        ks_snode *n = row;
        ks_cnode *cu = bs_u->node0;
        for (; n && cu; n = n->unext, cu = cu->next) {
            fn(data, cu->Pw, cv->Pw, n->Pw);
            if (rational) {
                const double wu = bs_u->rat ? cu->Pw[bs_u->dim] : 1.0;
                const double wv = bs_v->rat ? cv->Pw[bs_v->dim] : 1.0;
                n->Pw[3] = wu * wv;
            }
        }
    }
    ks_set_poleuv(s);
    ks_set_formuv(s);
    return s;
}

int ks_fn_srf_sum(void *R, const double *P, const double *Q, double *out)
{
    const double *r = static_cast<const double *>(R);
    for (int e = 0; e < 3; ++e)
        out[e] = P[e] + Q[e] - r[e];
    return 0;
}

ks_surface *ks_srf_sum(ks_spline *A, ks_spline *L)
{
    // The combination reads three coordinates of each point.
    if (!A || !L || A->dim != 3 || L->dim != 3 || !has_chain(A) || !has_chain(L))
        return nullptr;
    if (A->rat == -1 || L->rat == -1) {
        SumData d{A, L, {0.0, 0.0, 0.0}};
        euclidean(L, L->node0->Pw, d.R);
        return ks_srf_aff(A, L, fn_srf_sum_storage, &d);
    }
    double R[3];
    copy_point(L->node0->Pw, R, 3);
    return ks_srf_aff(A, L, ks_fn_srf_sum, R);
}

ks_surface *ks_tab_cyl(ks_spline *A, ks_spline *L)
{
    if (!A || !L)
        return nullptr;
    return ks_srf_sum(A, L);
}

ks_surface *ks_srf_extr_bs(ks_spline *A, const double *D, double len, double t0, double t1)
{
    if (!A || !D || A->dim != 3)
        return nullptr;
    const double lo = t0 < t1 ? t0 : t1;
    const double hi = t0 < t1 ? t1 : t0;
    if (!(hi > lo))
        return nullptr;
    ks_spline *lin = ks_Bez_get(1, 0, 0, 3);
    if (!lin)
        return nullptr;
    double *P0 = lin->node0->Pw, *P1 = lin->node0->next->Pw;
    for (int e = 0; e < 3; ++e) {
        P0[e] = 0.0;
        P1[e] = len * D[e];
    }
    *lin->node0->t = lo;
    *lin->noden->t = hi;
    ks_surface *s = ks_srf_sum(A, lin);
    ks_Bez_ret(&lin);
    return s;
}

ks_surface *ks_srf_2bs_2dbs(ks_spline *P0, ks_spline *D0, ks_spline *P1, ks_spline *D1, double a,
                            double b, int cubic_along_v)
{
    ks_spline *all[4] = {P0, D0, P1, D1};
    for (ks_spline *bs : all) {
        // The rows are combined from the same control index of all four, on
        // three coordinates each.
        if (!bs || !has_chain(bs) || bs->dim != 3 || bs->rat != 0 || bs->n != P0->n ||
            bs->m != P0->m)
            return nullptr;
    }
    if (!(b > a))
        return nullptr;

    ks_spline *cubic = ks_Bez_get(3, 0, 0, 3);
    if (!cubic)
        return nullptr;
    *cubic->node0->t = a;
    *cubic->noden->t = b;
    // With the cubic in u the net is the transpose of the one with the
    // cubic in v: build that directly.
    ks_surface *s = cubic_along_v ? ks_bld_srf_uv_bs(3, P0, cubic) : ks_bld_srf_uv_bs(3, cubic, P0);
    ks_Bez_ret(&cubic);
    if (!s)
        return nullptr;

    const double x = (b - a) / 3.0;
    const int count = point_count(P0);
    ks_cnode *p0 = P0->node0, *d0 = D0->node0, *p1 = P1->node0, *d1 = D1->node0;
    ks_snode *line = s->node0; // the cubic's first control point at index i
    for (int i = 0; i < count; ++i) {
        double *r[4];
        ks_snode *n = line;
        for (int k = 0; k < 4; ++k) {
            r[k] = n->Pw;
            n = cubic_along_v ? n->vnext : n->unext;
        }
        line = cubic_along_v ? line->unext : line->vnext;
        for (int e = 0; e < 3; ++e) {
            r[0][e] = p0->Pw[e];
            r[1][e] = (1.0 - x) * p0->Pw[e] + x * d0->Pw[e];
            r[2][e] = (1.0 + x) * p1->Pw[e] - x * d1->Pw[e];
            r[3][e] = p1->Pw[e];
        }
        p0 = p0->next;
        d0 = d0->next;
        p1 = p1->next;
        d1 = d1->next;
    }
    ks_set_box_srf(s);
    if (!s->box) {
        ks_db_srf(&s); // the box record could not be had
        return nullptr;
    }
    ks_set_poleuv(s);
    return s;
}

} // extern "C"
