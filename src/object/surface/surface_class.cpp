// Class KS_SURFACE: the operations the generic dispatchers reach for a
// surface.  The rules, the comparison, the print, the object-file body and
// the maps live in their own files (surface_check.cpp, surface_compare.cpp,
// surface_print.cpp, surface_file.cpp, surface_maps.cpp).
#include "object/surface/surface_class.h"

#include <cstdint>
#include <cstring>

#include "object/surface/bounding_cake.h"
#include "object/surface/patch_record.h"
#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "object/surface/surface_class_internal.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "object/model/temp_pools.h"
#include "object/surface/point_on_patch_result.h"
#include "object/model/layer_operations.h"

namespace {

// The cast tests neither the id nor null, and the operations below follow the result at once, so
// ob must be an existing KS_SURFACE.
ks_surface *as_srf(ks_ob *ob) { return static_cast<ks_surface *>(ob); }

ks_ob *srf_create()
{
    auto *s = static_cast<ks_surface *>(ks_al_mem(sizeof(ks_surface)));
    if (!s)
        return nullptr;
    // The new surface has no grid and dim 0. The null node0 is what srf_domain and srf_span_vector
    // test before following nodes, and dim 0 makes srf_box answer null.
    s->id = KS_SURFACE_ID;
    s->dim = 0;
    s->stype = 0;
    s->mu = 0;
    s->mv = 0;
    s->nu = 0;
    s->nv = 0;
    s->ratu = 0;
    s->ratv = 0;
    s->formu = 0;
    s->formv = 0;
    s->poleu = 0;
    s->polev = 0;
    s->node0 = nullptr;
    s->noden = nullptr;
    s->node = nullptr;
    s->box = nullptr;
    s->sub = nullptr;
    return s;
}

int srf_destroy(ks_ob **ob)
{
    ks_surface *s = as_srf(*ob);
    // The box is released with the dimension it was made for, so this has to come before the
    // record itself goes.
    ks_db_mmbox(&s->box, s->dim);
    ks_sub_str_clr(&s->sub);
    // Nodes share knot values by pointer, so the bottom row and the left column, both starting at
    // the corner, reach each one. With u pointers A A B, the first node skips A, the second frees
    // A and the third frees B. Looking only forward means no pointer is compared after its value
    // was freed. Without a corner there is no grid to release.
    if (ks_snode *corner = ks__srf_corner(s)) {
        // Each distinct knot value once: a node whose successor holds the
        // same pointer leaves it to that successor.
        for (ks_snode *n = corner; n; n = n->unext)
            if (n->u && !(n->unext && n->unext->u == n->u))
                ks::free_knot(&n->u);
        for (ks_snode *n = corner; n; n = n->vnext)
            if (n->v && !(n->vnext && n->vnext->v == n->v))
                ks::free_knot(&n->v);
        const int dimh = KS_SRF_DIMH(s);
        ks_snode *row = corner;
        while (row) {
            // Both links are read before anything is freed: the inner loop's first step already
            // releases row itself, and each later step releases the node whose unext it still
            // needs.
            ks_snode *above = row->vnext;
            ks_snode *n = row;
            while (n) {
                ks_snode *right = n->unext;
                ks__srf_free_Pw(&n->Pw, dimh);
                ks__srf_free_node(&n);
                n = right;
            }
            row = above;
        }
    }
    // These three pointed into the grid just freed, and the next call still receives the record.
    s->node0 = s->noden = s->node = nullptr;
    ks__srf_release_host_blocks(s);
    ks_dal_mem(ob, sizeof(ks_surface));
    return 0;
}

ks_ob *srf_copy(ks_ob *ob) { return ks__layer_operations()->ks_srf_copy(as_srf(ob), nullptr); }
// One function fills the next, prev and owner slots, so a surface answers null to all three.
ks_ob *srf_none(ks_ob *) { return nullptr; }
int srf_count(ks_ob *) { return 0; }
int srf_dim(ks_ob *ob) { return as_srf(ob)->dim; }

// The class record keeps a pointer to this pair, so it needs static storage.
const ks_class_messages messages = {ks__srf_check_messages, ks__srf_compare_messages};

// The bytes the surface holds: its record, every node with its control
// point, each distinct knot value once, and the box.
int srf_size(ks_ob *ob)
{
    // For one bicubic patch (mu = mv = 3, nu = nv = 1) with full end knots, the grid has 1 + 2*3 -
    // 1 = 6 nodes each way. That adds 36 nodes, 16 control points and 4 knot values, two per
    // direction, to the record and the box.
    const ks_surface *s = as_srf(ob);
    long long size = static_cast<long long>(sizeof(ks_surface));
    const int dimh = KS_SRF_DIMH(s);
    const long long point = dimh > 0 ? static_cast<long long>(sizeof(double)) * dimh : 0;
    const ks_snode *corner = ks__srf_corner(s);
    for (const ks_snode *row = corner; row; row = row->vnext)
        for (const ks_snode *n = row; n; n = n->unext) {
            size += static_cast<long long>(sizeof(ks_snode));
            // Nodes outside the control net carry knots only and have no point to count.
            if (n->Pw)
                size += point;
        }
    for (const ks_snode *n = corner; n; n = n->unext)
        if (n->u && !(n->unext && n->unext->u == n->u))
            size += static_cast<long long>(sizeof(double));
    for (const ks_snode *n = corner; n; n = n->vnext)
        if (n->v && !(n->vnext && n->vnext->v == n->v))
            size += static_cast<long long>(sizeof(double));
    return ks__size_answer(size + ks_box_size(s->box, s->dim));
}

int srf_display(ks_ob *ob) { return ks_display_srf(as_srf(ob)); }

// ------------------------------------------------------------------ box

bool box_stale(const ks_mmbox *box) { return !box->min || !box->max || box->min[0] > box->max[0]; }

// The box is computed on demand and kept in the surface. The caller receives the surface's own
// box, not a copy, and srf_destroy releases it.
ks_mmbox *srf_box(ks_ob *ob)
{
    ks_surface *s = as_srf(ob);
    if (s->dim <= 0)
        return nullptr;
    if (s->box && !box_stale(s->box))
        return s->box;
    ks__layer_operations()->ks_set_box_srf(s);
    // A box that could not be filled is no box.
    return s->box && !box_stale(s->box) ? s->box : nullptr;
}

int srf_boxdel(ks_ob *ob)
{
    ks__srf_box_stale(as_srf(ob));
    return 0;
}

int srf_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, as_srf(ob)->dim, min, max);
}

int srf_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_surface *s = as_srf(ob);
    return ks::copy_box_in(&s->box, s->dim, min, max);
}

// ----------------------------------------------------------- parameters

int srf_domain(ks_ob *ob, double *out)
{
    const ks_surface *s = as_srf(ob);
    // Both corner nodes and their four knots must exist; otherwise the output is zeroed, so it is
    // defined even when the answer is -1.
    if (!s->node0 || !s->noden || !s->node0->u || !s->node0->v || !s->noden->u ||
        !s->noden->v) {
        out[0] = out[1] = out[2] = out[3] = 0.0;
        return -1;
    }
    // The order is low corner, then high corner: u from 0 to 2 and v from 0 to 5 gives 0, 0, 2, 5.
    out[0] = *s->node0->u;
    out[1] = *s->node0->v;
    out[2] = *s->noden->u;
    out[3] = *s->noden->v;
    return 0;
}

// Spans from node0 in one direction, less the empty ones among the first
// count - 1 (neighbours sharing one knot pointer); the last always counts.
int non_empty_spans(const ks_snode *n, ks_snode *ks_snode::*along, double *ks_snode::*knot,
                    int count)
{
    // Knots A B B C with count 3 start at 3; A-B stays, B-B drops one, and the loop ends before
    // B-C, leaving 2. Equal values held in separate storage still count as a span, because
    // pointers are compared.
    int spans = count;
    for (int k = 0; k + 1 < count && n && n->*along; ++k, n = n->*along)
        if ((n->*along)->*knot == n->*knot)
            --spans;
    return spans;
}

int srf_span_count(ks_ob *ob, int *cu, int *cv)
{
    const ks_surface *s = as_srf(ob);
    if (cu)
        *cu = non_empty_spans(s->node0, &ks_snode::unext, &ks_snode::u, s->nu);
    if (cv)
        *cv = non_empty_spans(s->node0, &ks_snode::vnext, &ks_snode::v, s->nv);
    return 0;
}

// The distinct break values from node0 over count spans, then the end value.
bool break_values(const ks_snode *n, const ks_snode *end, ks_snode *ks_snode::*along,
                  double *ks_snode::*knot, int count, double *out)
{
    // Knots A B B C with count 3 write A, skip the first B, write the second, then add C from end:
    // three values for two spans. out therefore needs room for up to count + 1 doubles.
    int written = 0;
    for (int k = 0; k < count; ++k, n = n->*along) {
        if (!n || !(n->*along) || !(n->*knot))
            return false;
        if ((n->*along)->*knot != n->*knot)
            out[written++] = *(n->*knot);
    }
    if (!(end->*knot))
        return false;
    out[written] = *(end->*knot);
    return true;
}

int srf_span_vector(ks_ob *ob, double *us, double *vs)
{
    const ks_surface *s = as_srf(ob);
    if (!s->node0 || !s->noden)
        return -1;
    if (us && !break_values(s->node0, s->noden, &ks_snode::unext, &ks_snode::u, s->nu, us))
        return -1;
    // When this fails, us has already been filled, so the output counts only when the answer is 0.
    if (vs && !break_values(s->node0, s->noden, &ks_snode::vnext, &ks_snode::v, s->nv, vs))
        return -1;
    return 0;
}

ks_ob *srf_onetwo(ks_ob *ob, double t, int dir)
{
    ks_surface *s = as_srf(ob);
    // Only dir 1 selects the u routine; every other value selects v.
    return dir == 1 ? ks__layer_operations()->ks_bs_srf_u(t, s, nullptr) : ks__layer_operations()->ks_bs_srf_v(t, s, nullptr);
}

int srf_close_point(ks_ob *ob, const double *P, double *uv)
{
    // The search writes into a local pair, so uv keeps its old contents when no point is found or
    // an error is set.
    double found[2] = {0.0, 0.0};
    int err = 0;
    if (ks__layer_operations()->ks_cls_pt_srf(as_srf(ob), P, found, &err) == 0 || err)
        return -1;
    uv[0] = found[0];
    uv[1] = found[1];
    return 0;
}

ks_class_record g_record;

} // namespace

// ------------------------------------------------------------- point on

namespace {

// The box test and, for a single bi-Bezier patch, the patch test: 1 on, 0
// off, -1 on failure.
int point_on_patch(ks_surface *patch, const double *P, double eps, double *uv, bool single)
{
    ks_mmbox *box = ks_box(patch);
    if (!box)
        return -1;
    // This test takes the squared tolerance, while the two later tests take eps itself.
    if (!ks_box_pt_eps2(box, P, eps * eps, patch->dim))
        return 0;
    // The answer 2 can only reach the first call in ks__srf_point_on_op; the patch loop there
    // passes single as true.
    if (!single)
        return 2; // not a single patch: the caller searches its patches
    ks_cake cake;
    if (ks__layer_operations()->ks_cake_Bez(patch, &cake) != 0)
        return -1;
    if (!ks__layer_operations()->ks_q_pt_on_cake(&cake, P, eps, nullptr))
        return 0;
    ks_biply *rec = ks__layer_operations()->ks_bld_biply();
    if (!rec)
        return -1;
    // The patch is lent to the record, as hom when either rational flag is -1 and as Bez
    // otherwise.
    if (patch->ratu == -1 || patch->ratv == -1)
        rec->hom = patch;
    else
        rec->Bez = patch;
    ks_pt_on_srf_res res;
    std::memset(&res, 0, sizeof res);
    int err = 0;
    const int on = ks__layer_operations()->ks_pt_on_sply(P, rec, eps, &res, &err);
    // Forms the test derived are the record's; the patch itself is not.
    if (rec->Bez == patch)
        rec->Bez = nullptr;
    if (rec->hom == patch)
        rec->hom = nullptr;
    if (rec->pow == patch)
        rec->pow = nullptr;
    // The record is deleted before err is examined, so the failure path releases it too. The
    // pointers cleared above keep the lent patch out of that delete.
    ks__layer_operations()->ks_db_biply(&rec);
    if (err)
        return -1;
    if (on != 1)
        return 0;
    uv[0] = res.uv[0];
    uv[1] = res.uv[1];
    return 1;
}

} // namespace

extern "C" int ks__srf_point_on_op(ks_ob *ob, const double *P, double eps, double *uv)
{
    ks_surface *s = as_srf(ob);
    const int whole = point_on_patch(s, P, eps, uv, ks_q_biBez(s) != 0);
    if (whole != 2)
        return whole;

    // Patch by patch over the non-empty ones, rows from node0 upward and
    // columns to the right, through one temporary Bezier patch.
    ks_snode *const saved = s->node;
    // The patch starts null, and each conversion is handed the previous result for reuse, so a
    // single return after the loops is enough.
    ks_surface *patch = nullptr;
    int answer = 0;
    ks_snode *row = s->node0;
    for (int j = 0; j < s->nv && row && row->vnext && answer == 0; ++j, row = row->vnext) {
        // Rows sharing one v pointer bound a patch of no height, which is skipped; the u test
        // below does the same for width.
        if (row->vnext->v == row->v)
            continue;
        ks_snode *n = row;
        for (int i = 0; i < s->nu && n && n->unext && answer == 0; ++i, n = n->unext) {
            if (n->unext->u == n->u)
                continue;
            // The conversion takes only the surface, so the current node tells it which patch to
            // extract.
            s->node = n;
            int err = 0;
            ks_surface *next = ks__layer_operations()->ks_srf_sp_to_Bez(s, patch, &err);
            if (next)
                patch = next;
            if (err) {
                // The break leaves the inner loop only; the nonzero answer then ends the outer
                // one. A hit stops both through their conditions.
                answer = -1;
                break;
            }
            if (next)
                answer = point_on_patch(patch, P, eps, uv, true);
        }
    }
    ks_ret_bi_Bez(&patch);
    // The loop moved the current node, so it is put back whether the answer is a hit, a miss or a
    // failure.
    s->node = saved;
    return answer;
}

extern "C" ks_class_record *ks__register_SURFACE_ID(ks_class_record **registry)
{
    // Starting from a copy of the parent's record means that a slot not assigned below keeps the
    // KS_POB2 operation.
    ks_class_record r = *ks__base_class_record(KS_POB2_ID);
    r.parent = KS_POB2_ID;
    r.name = "KS_SURFACE";
    r.size = static_cast<int>(sizeof(ks_surface));
    r.messages = &messages;
    r.check = ks__srf_check_op;
    r.check_debug = ks__srf_check_debug_op;
    r.compare = ks__srf_compare_op;
    r.copy = srf_copy;
    r.create = srf_create;
    r.destroy = srf_destroy;
    r.print = ks__srf_print_op;
    r.read = ks__srf_read_op;
    r.write = ks__srf_write_op;
    r.next = srf_none;
    r.prev = srf_none;
    r.owner = srf_none;
    r.count = srf_count;
    r.size_of = srf_size;
    r.display = srf_display;
    r.box = srf_box;
    r.boxdel = srf_boxdel;
    r.box_get = srf_box_get;
    r.box_set = srf_box_set;
    r.dim = srf_dim;
    r.mirror = ks__srf_mirror_op;
    r.scale = ks__srf_scale_op;
    r.transform = ks__srf_transform_op;
    r.translate = ks__srf_translate_op;
    r.close_point = srf_close_point;
    r.domain = srf_domain;
    r.nparams = 2;
    r.point_on = ks__srf_point_on_op;
    // The active slot keeps the two-parameter default: no dispatcher asks a
    // surface to classify a single parameter.
    r.eval_n.two = ks__srf_eval_n_op;
    r.span_count.two = srf_span_count;
    r.span_vector.two = srf_span_vector;
    r.onetwo = srf_onetwo;
    // The finished record goes into static storage, because both the registry and the caller keep
    // its address. A null registry skips only the table entry.
    g_record = r;
    if (registry)
        registry[KS_SURFACE_ID] = &g_record;
    return &g_record;
}
