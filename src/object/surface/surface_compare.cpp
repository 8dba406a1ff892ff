// Class KS_SURFACE: comparison of two surfaces, node by node.
#include "object/model/generic.h"
#include "object/surface/surface_class_internal.h"
#include "object/surface/surface_record.h"
#include "core/tolerance_predicates.h"

extern "C" const char *const ks__srf_compare_messages[] = {
    "0: 20 (number of valid KS_SURFACE ks_compare() messages)",
    "1: null snode",
    "2: dim mismatch",
    "3: stype mismatch",
    "4: degree (mu) problem",
    "5: degree (mv) problem",
    "6: number of spans (nu)",
    "7: number of spans (nv)",
    "8: ratu problem",
    "9: ratv problem",
    "10: formu problem",
    "11: formv problem",
    "12: poleu problem",
    "13: polev problem",
    "14: min-max box problem",
    "15: snode mismatch",
    "16: snode u list mismatch",
    "17: snode v list mismatch",
    "18: different control point values",
    "19: different u knot values",
    "20: different v knot values",
};

namespace {

// The lower-left node: mu - 1 steps left of node0, then mv - 1 down; null
// when the grid ends first.
ks_snode *corner_of(const ks_surface *s)
{
    ks_snode *n = s->node0;
    for (int k = 1; k < s->mu && n; ++k)
        n = n->uprev;
    for (int k = 1; k < s->mv && n; ++k)
        n = n->vprev;
    return n;
}

// The per-node tests in their order: control points, presence of u and v,
// then the u and v values.
int compare_nodes(const ks_snode *a, const ks_snode *b, int dimh)
{
    if ((a->Pw || b->Pw) && !(a->Pw && b->Pw && ks_q_V_equal(a->Pw, b->Pw, dimh)))
        return 18;
    if (!a->u || !b->u)
        return 19;
    if (!a->v || !b->v)
        return 20;
    if (!ks_q_V_equal(a->u, b->u, 1))
        return 19;
    if (!ks_q_V_equal(a->v, b->v, 1))
        return 20;
    return 0;
}

} // namespace

extern "C" int ks__srf_compare_op(ks_ob *oa, ks_ob *ob_b)
{
    ks_surface *a = static_cast<ks_surface *>(oa);
    ks_surface *b = static_cast<ks_surface *>(ob_b);
    // Stale boxes are brought up to date first, as a side effect.
    ks_box(a);
    ks_box(b);

    if (!a->node0 && !b->node0)
        return 0;
    if (!a->node0 || !b->node0)
        return 1;
    ks_snode *ca = corner_of(a), *cb = corner_of(b);
    if (!ca || !cb)
        return 1;

    const int fields[12][2] = {{a->dim, b->dim},     {a->stype, b->stype}, {a->mu, b->mu},
                               {a->mv, b->mv},       {a->nu, b->nu},       {a->nv, b->nv},
                               {a->ratu, b->ratu},   {a->ratv, b->ratv},   {a->formu, b->formu},
                               {a->formv, b->formv}, {a->poleu, b->poleu}, {a->polev, b->polev}};
    for (int k = 0; k < 12; ++k)
        if (fields[k][0] != fields[k][1])
            return k + 2;

    const int dimh = KS_SRF_DIMH(a);
    const ks_snode *ra = ca, *rb = cb;
    while (ra && rb) {
        const ks_snode *na = ra, *nb = rb;
        while (na && nb) {
            if (const int r = compare_nodes(na, nb, dimh))
                return r;
            na = na->unext;
            nb = nb->unext;
        }
        if (na || nb)
            return 16;
        ra = ra->vnext;
        rb = rb->vnext;
    }
    if (ra || rb)
        return 17;
    return 0;
}
