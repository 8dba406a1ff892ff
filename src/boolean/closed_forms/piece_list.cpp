// Intersection pieces of the closed-form builders.
#include "boolean/closed_forms/piece_list.h"

#include <cmath>

#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "topology/records/topology_builders.h"

namespace {

void free_piece(ks_xff_piece *p)
{
    ks_db_bs(&p->crv);
    ks_db_bs(&p->pcrvA);
    ks_db_bs(&p->pcrvB);
    void *m = p;
    ks_dal_mem(&m, sizeof(ks_xff_piece));
}

// Whether spline a ends within 1e-10 of where spline b starts, both of the
// same degree and rational flag.
bool joins(ks_spline *a, ks_spline *b)
{
    if (!a || !b || a->m != b->m || a->rat != b->rat || a->dim != b->dim || a->dim > 4)
        return false;
    double E[4] = {0, 0, 0, 0}, S[4] = {0, 0, 0, 0};
    ks_set_pt_soe_bs(a, 1, E);
    ks_set_pt_soe_bs(b, 0, S);
    double s = 0.0;
    for (int i = 0; i < a->dim; ++i)
        s += (E[i] - S[i]) * (E[i] - S[i]);
    return std::sqrt(s) <= 1e-10;
}

// Whether piece x continues into piece y.
bool continues(const ks_xff_piece *x, const ks_xff_piece *y)
{
    return x->V_id1 == y->V_id0 && x->ff_tan1 == 0 && y->ff_tan0 == 0 && x->crv && y->crv &&
           x->crv->m == y->crv->m && x->crv->rat == y->crv->rat && joins(x->pcrvA, y->pcrvA) &&
           joins(x->pcrvB, y->pcrvB);
}

// Joins y's splines onto x's; x takes y's end vertex; y is freed.
void absorb(ks_xff_piece *x, ks_xff_piece *y)
{
    ks_bs_merge(x->crv, &y->crv);
    ks_bs_merge(x->pcrvA, &y->pcrvA);
    ks_bs_merge(x->pcrvB, &y->pcrvB);
    x->V_id1 = y->V_id1;
    free_piece(y);
}

// merge(x, R) of the reorder: R is already reordered.
ks_xff_piece *merge(ks_xff_piece *x, ks_xff_piece *R)
{
    // Iterative form of the recursion: pieces y that x does not join are
    // kept in front, in order, and x continues into the rest.
    ks_xff_piece *head = nullptr, **tail = &head;
    for (;;) {
        if (!R) {
            x->next = nullptr;
            *tail = x;
            return head;
        }
        ks_xff_piece *y = R;
        ks_xff_piece *rest = R->next;
        if (continues(x, y)) {
            absorb(x, y);
            R = rest;
        } else if (continues(y, x)) {
            absorb(y, x);
            x = y;
            R = rest;
        } else {
            y->next = nullptr;
            *tail = y;
            tail = &y->next;
            R = rest;
        }
    }
}

// Deletes a lone trimming edge pair (twin first, so the 3-D curve goes with
// its holder).
void delete_pair(ks_tedge *a, ks_tedge *b)
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(b);
    if (ob)
        ks_delete(&ob);
    if (a)
        a->twin = nullptr;
    ob = reinterpret_cast<ks_ob *>(a);
    if (ob)
        ks_delete(&ob);
}

// Converts one piece, its splines taken over (freed on failure).  False
// when memory is refused (nothing linked).
bool convert(ks_xff_piece *p, KS_TEDL **ringA, KS_TEDL **ringB)
{
    ks_curve *c3 = ks_crv_bs(p->crv);
    if (c3)
        p->crv = nullptr;
    ks_curve *cA = c3 ? ks_crv_bs(p->pcrvA) : nullptr;
    if (cA)
        p->pcrvA = nullptr;
    ks_curve *cB = cA ? ks_crv_bs(p->pcrvB) : nullptr;
    if (cB)
        p->pcrvB = nullptr;
    ks_tedge *ta = cB ? ks_bld_te(nullptr, nullptr, nullptr, c3, p->e_tol, 0, p->gcon, 0, cA, p->pe_tolA, nullptr)
                      : nullptr;
    ks_tedge *tb = ta ? ks_bld_te(nullptr, nullptr, nullptr, nullptr, p->e_tol, 0, p->gcon, 0, cB, p->pe_tolB, ta)
                      : nullptr;
    if (!tb) {
        if (ta) {
            ta->twin = nullptr;
            ks_ob *ob = reinterpret_cast<ks_ob *>(ta);
            ks_delete(&ob); // owns c3 and cA
        } else {
            ks_db_crv(&c3);
            ks_db_crv(&cA);
        }
        ks_db_crv(&cB);
        return false;
    }
    KS_TEDL *ra = ks_bld_tedl_data(*ringA, nullptr, p->V_id0, p->V_id1, ta, p->ff_tan0, p->ff_tan1, p->lhs, p->rhs);
    if (!ra) {
        delete_pair(ta, tb);
        return false;
    }
    KS_TEDL *rb =
        ks_bld_tedl_data(*ringB, nullptr, p->V_id0, p->V_id1, tb, p->ff_tan0, p->ff_tan1, -p->lhs, -p->rhs);
    if (!rb) {
        ra->te = nullptr;
        ks_db_tedl_one(&ra);
        delete_pair(ta, tb);
        return false;
    }
    *ringA = ra;
    *ringB = rb;
    return true;
}

// Takes the first k records out of the ring at *ring (freed with their
// edges).
void drop_front(KS_TEDL **ring, int k)
{
    for (int i = 0; i < k && *ring; ++i) {
        KS_TEDL *r = *ring;
        KS_TEDL *next = r->next == r ? nullptr : r->next;
        ks_db_tedl_one(&r);
        *ring = next;
    }
}

} // namespace

extern "C" {

ks_xff_piece *ks_ffxdl_add_bs(ks_spline *crv, ks_spline *pcrvA, ks_spline *pcrvB, int V_id0, int V_id1,
                              int ff_tan0, int ff_tan1, int lhs, int rhs, int gcon, double e_tol, double pe_tolA,
                              double pe_tolB, ks_xff_piece **list)
{
    if (!list)
        return nullptr;
    ks_xff_piece *old = *list;
    ks_xff_piece *p = static_cast<ks_xff_piece *>(ks_al_mem(sizeof(ks_xff_piece)));
    if (!p)
        return old;
    p->next = old;
    p->crv = crv;
    p->pcrvA = pcrvA;
    p->pcrvB = pcrvB;
    p->V_id0 = V_id0;
    p->V_id1 = V_id1;
    p->ff_tan0 = ff_tan0;
    p->ff_tan1 = ff_tan1;
    p->lhs = lhs;
    p->rhs = rhs;
    p->gcon = gcon;
    p->e_tol = e_tol;
    p->pe_tolA = pe_tolA;
    p->pe_tolB = pe_tolB;
    *list = p;
    return old;
}

ks_xff_piece *ks_ffxdl_reorder(ks_xff_piece *list)
{
    // reorder(list) = merge(first, reorder(rest)), evaluated from the back:
    // the list is reversed in place and merged piece by piece.
    ks_xff_piece *rev = nullptr;
    while (list) {
        ks_xff_piece *next = list->next;
        list->next = rev;
        rev = list;
        list = next;
    }
    ks_xff_piece *R = nullptr;
    while (rev) {
        ks_xff_piece *next = rev->next;
        R = merge(rev, R);
        rev = next;
    }
    return R;
}

int ks_ffxdl_to_tedl(ks_xff_piece *list, KS_TEDL **ringA, KS_TEDL **ringB)
{
    if (!ringA || !ringB) {
        ks_db_xff_pieces(list);
        return 1;
    }
    int added = 0;
    bool ok = true;
    ks_xff_piece *p = list;
    while (p) {
        ks_xff_piece *next = p->next;
        if (ok) {
            ok = convert(p, ringA, ringB);
            if (ok)
                ++added;
        }
        free_piece(p);
        p = next;
    }
    if (ok)
        return 0;
    drop_front(ringA, added);
    drop_front(ringB, added);
    return 1;
}

void ks_db_xff_pieces(ks_xff_piece *list)
{
    while (list) {
        ks_xff_piece *next = list->next;
        free_piece(list);
        list = next;
    }
}
}
