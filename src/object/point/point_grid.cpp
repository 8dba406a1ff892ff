// Class KS_SP_ARRAY: grids of points held in cells linked to their four
// neighbours, with the cell functions that build and free such grids.
#include "object/point/point_grid.h"

#include <climits>
#include <cstdint>

#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/file/file_io.h"
#include "object/model/finite_internal.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/point/point.h"
#include "object/file/print_internal.h"
#include "core/tolerance_predicates.h"

namespace {

const char *const kName = "KS_SP_ARRAY";

const char *const check_msgs[] = {
    "0: 23 (number of valid KS_SP_ARRAY ks_check() messages)",
    "1: The KS_SP_ARRAY object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->nu < 0",
    "4: ->nv < 0",
    "5: ->nu > 0 but ->nv == 0",
    "6: ->nv > 0 but ->nu == 0",
    "7: ->nu = ->nv = 0 but ->sp1 or ->spn != NULL",
    "8: ->uprev != NULL on left side",
    "9: ->vprev != NULL on bottom",
    "10: ->vprev == NULL when it shouldn't",
    "11: ->vprev->vnext = itself",
    "12: ->vnext != NULL on top",
    "13: ->vnext == NULL when it shouldn't",
    "14: ->vnext->vprev != itselt",
    "15: ->uprev != NULL on left side",
    "16: ->uprev == NULL when it shouldn't",
    "17: ->uprev->unext != itself",
    "18: ->unext != NULL on right side",
    "19: ->unext == NULL when it shouldn't",
    "20: ->unext->uprev != itself",
    "21: ->nu > actual number of columns",
    "22: ->nv > actual number of rows",
    "23: ->box is bad"};

const char *const compare_msgs[] = {"0: 5 (number of valid KS_SP_ARRAY ks_compare() messages)",
                                    "1: different dimensions",
                                    "2: different ->nu values",
                                    "3: different ->nv values",
                                    "4: different points",
                                    "5: different ->box values"};

const ks_class_messages messages = {check_msgs, compare_msgs};

ks_class_record g_record;

// The point view: a point record pointed at each cell's coordinates in turn,
// so that every point of a grid is displayed and moved exactly as a point
// object would be.  One record serves the display and all transformations.
ks_point g_view;

ks_sp_array *as_grid(ks_ob *ob) { return static_cast<ks_sp_array *>(ob); }

ks_point *view_for(const ks_sp_array *g)
{
    g_view.id = KS_POINT_ID;
    g_view.dim = g->dim;
    g_view.box = nullptr;
    g_view.array = nullptr;
    return &g_view;
}

// Calls f on each of the nv rows of nu cells, row by row from sp1, stopping
// where a link is missing.
template <class F> void each_cell(const ks_sp_array *g, F &&f)
{
    ks_spoint *row = g->sp1;
    for (int j = 0; j < g->nv && row; ++j, row = row->vnext) {
        ks_spoint *c = row;
        for (int i = 0; i < g->nu && c; ++i, c = c->unext)
            f(c);
    }
}

// Applies op to the point view over every point; -1 when any answer was
// non-zero, else 0.
template <class Op> int each_point(const ks_sp_array *g, Op &&op)
{
    ks_point *view = view_for(g);
    int result = 0;
    each_cell(g, [&](ks_spoint *c) {
        view->array = c->P;
        if (op(view) != 0)
            result = -1;
    });
    // Leave no pointer into the grid behind in the static record.
    view->array = nullptr;
    return result;
}

// Frees cells row by row: the first cell of each row leads to the next row.
// Unlike the snake walk of ks_db_spt_blk this also frees a grid whose last
// row is incomplete, as a failed build or read leaves it.
void free_rows(ks_spoint *row, int dim)
{
    while (row) {
        ks_spoint *up = row->vnext;
        ks_spoint *c = row;
        while (c) {
            ks_spoint *right = c->unext;
            ks_db_spt(&c, dim);
            c = right;
        }
        row = up;
    }
}

// Appends cells to a grid of rows of nu cells, row by row from the bottom,
// each linked to its left neighbour and to the cell below it.
struct grid_builder {
    int nu;
    int dim;
    ks_spoint *first = nullptr;     // the first cell of the bottom row
    ks_spoint *row_first = nullptr; // the first cell of the current row
    ks_spoint *left = nullptr;      // the last cell added
    ks_spoint *below = nullptr;     // the cell below the next one
    int in_row = 0;                 // cells in the current row

    grid_builder(int nu_, int dim_) : nu(nu_), dim(dim_) {}

    // Adds a cell over P, which it takes over; false when memory runs out
    // (P then stays the caller's).
    bool add(double *P)
    {
        if (in_row == nu) {
            below = row_first;
            row_first = nullptr;
            left = nullptr;
            in_row = 0;
        }
        ks_spoint *c = ks_bld_spt(nullptr, left, nullptr, below, P);
        if (!c)
            return false;
        if (!first)
            first = c;
        if (!row_first)
            row_first = c;
        left = c;
        below = below ? below->unext : nullptr;
        ++in_row;
        return true;
    }

    void discard()
    {
        free_rows(first, dim);
        first = row_first = left = below = nullptr;
    }
};

ks_spoint *step_u(ks_spoint *c, int n)
{
    for (int i = 0; i < n && c; ++i)
        c = c->unext;
    return c;
}

ks_spoint *step_v(ks_spoint *c, int n)
{
    for (int i = 0; i < n && c; ++i)
        c = c->vnext;
    return c;
}

// ------------------------------------------------------------------ check

int run_check(ks_ob *ob, ks::rule_report &s)
{
    const ks_sp_array *g = as_grid(ob);
    const int size = static_cast<int>(sizeof(ks_sp_array));
    if (ks_check_class_rec(ks_id_object(ob), KS_GOB_ID, kName, size) && s.fail(1))
        return 1;
    const int nu = g->nu, nv = g->nv;
    if (g->dim < 0 && s.fail(2))
        return 2;
    if (nu < 0 && s.fail(3))
        return 3;
    if (nv < 0 && s.fail(4))
        return 4;
    if (nu > 0 && nv == 0 && s.fail(5))
        return 5;
    if (nu == 0 && nv > 0 && s.fail(6))
        return 6;
    if (nu == 0 && (g->sp1 || g->spn) && s.fail(7))
        return 7;
    if (nu <= 0 || nv <= 0)
        return s.result();

    // The rows first, so that a grid holding fewer rows than it claims is
    // reported as such rather than by the missing link of its last row.
    ks_spoint *row = g->sp1;
    for (int j = 0; j < nv; ++j, row = row->vnext) {
        if (!row) {
            if (s.fail(22))
                return 22;
            break;
        }
        if (row->uprev && s.fail(8))
            return 8;
    }

    row = g->sp1;
    for (int j = 0; j < nv && row; ++j, row = row->vnext) {
        const bool bottom = j == 0, top = j == nv - 1;
        ks_spoint *c = row;
        for (int i = 0; i < nu; ++i, c = c->unext) {
            if (!c) {
                if (s.fail(21))
                    return 21;
                break;
            }
            if (bottom) {
                if (c->vprev && s.fail(9))
                    return 9;
            } else if (!c->vprev) {
                if (s.fail(10))
                    return 10;
            } else if (c->vprev->vnext != c && s.fail(11)) {
                return 11;
            }
            if (top) {
                if (c->vnext && s.fail(12))
                    return 12;
            } else if (!c->vnext) {
                if (s.fail(13))
                    return 13;
            } else if (c->vnext->vprev != c && s.fail(14)) {
                return 14;
            }
            if (i == 0) {
                if (c->uprev && s.fail(15))
                    return 15;
            } else if (!c->uprev) {
                if (s.fail(16))
                    return 16;
            } else if (c->uprev->unext != c && s.fail(17)) {
                return 17;
            }
            if (i == nu - 1) {
                if (c->unext && s.fail(18))
                    return 18;
            } else if (!c->unext) {
                if (s.fail(19))
                    return 19;
            } else if (c->unext->uprev != c && s.fail(20)) {
                return 20;
            }
        }
    }

    if (ks_box_check(g->box, g->dim) && s.fail(23))
        return 23;
    return s.result();
}

int grid_check(ks_ob *ob)
{
    ks::rule_report s(ob, false, 0);
    return run_check(ob, s);
}

int grid_check_debug(ks_ob *ob, int indent)
{
    ks::rule_report s(ob, true, indent);
    run_check(ob, s);
    return s.result();
}

// -------------------------------------------------------- class operations

ks_ob *grid_create()
{
    auto *g = static_cast<ks_sp_array *>(ks_al_mem(sizeof(ks_sp_array)));
    if (!g)
        return nullptr;
    *g = ks_sp_array{};
    g->id = KS_SP_ARRAY_ID;
    return g;
}

int grid_destroy(ks_ob **ob)
{
    ks_sp_array *g = as_grid(*ob);
    ks_db_spt_blk(&g->sp1, g->dim);
    ks_db_mmbox(&g->box, g->dim);
    ks_dal_mem(ob, sizeof(ks_sp_array));
    return 0;
}

ks_ob *grid_copy(ks_ob *ob)
{
    const ks_sp_array *src = as_grid(ob);
    ks_sp_array *dst = ks_bld_sp_ary(src->nu, src->nv, src->dim);
    if (!dst || src->dim <= 0)
        return dst;
    ks_spoint *rs = src->sp1, *rd = dst->sp1;
    for (int j = 0; j < src->nv && rs && rd; ++j, rs = rs->vnext, rd = rd->vnext) {
        ks_spoint *cs = rs, *cd = rd;
        for (int i = 0; i < src->nu && cs && cd; ++i, cs = cs->unext, cd = cd->unext)
            if (cs->P && cd->P)
                for (int k = 0; k < src->dim; ++k)
                    cd->P[k] = cs->P[k];
    }
    return dst;
}

int grid_compare(ks_ob *oa, ks_ob *ob)
{
    const ks_sp_array *a = as_grid(oa), *b = as_grid(ob);
    if (a->dim != b->dim)
        return 1;
    if (a->nu != b->nu)
        return 2;
    if (a->nv != b->nv)
        return 3;
    const int dim = a->dim;
    if (dim <= 0)
        return 0;
    ks_spoint *ra = a->sp1, *rb = b->sp1;
    for (int j = 0; j < a->nv && ra && rb; ++j, ra = ra->vnext, rb = rb->vnext) {
        ks_spoint *ca = ra, *cb = rb;
        for (int i = 0; i < a->nu && ca && cb; ++i, ca = ca->unext, cb = cb->unext) {
            if (ca->P && cb->P) {
                if (!ks_q_V_equal(ca->P, cb->P, dim))
                    return 4;
            } else if (ca->P != cb->P) {
                return 4;
            }
        }
    }
    return 0;
}

int grid_print(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    const ks_sp_array *g = as_grid(ob);
    ks::print_text("spary pointer: %p\n", static_cast<const void *>(ob));
    ks::print_text("->dim          %d\n", g->dim);
    ks::print_text("->nu           %d\n", g->nu);
    ks::print_text("->nv           %d\n", g->nv);
    if (g->box)
        ks_box_print(g->box, g->dim);
    if (level < 2)
        return 0;

    // Top row first, so the grid reads as it lies in the (u, v) plane.
    if (g->nv < 1)
        return -1;
    ks_spoint *row = step_v(g->sp1, g->nv - 1);
    if (!row)
        return -1;
    for (int j = 0; j < g->nv && row; ++j, row = row->vprev) {
        if (j > 0)
            ks_prstr("\n");
        for (int k = 0; k < g->dim; ++k) {
            ks_spoint *c = row;
            for (int i = 0; i < g->nu && c; ++i, c = c->unext) {
                if (!c->P)
                    continue;
                ks::print_text("%10g ", c->P[k]);
            }
            ks_prstr("\n");
        }
    }
    ks_prstr("     (->sp1)\n");
    return 0;
}

// Most coordinates a point of a grid read from a file may have: the bound
// the object reader applies to every point.
constexpr int kMaxReadDim = KS_POINT_MAX_READ_DIM;

// False when the memory a grid of these counts would hold cannot even be
// expressed as a size: such counts are corrupt data.
bool counts_representable(int dim, int nu, int nv)
{
    const int64_t cells = static_cast<int64_t>(nu) * nv; // below 2^62
    const int64_t per_cell = static_cast<int64_t>(sizeof(ks_spoint)) +
                             static_cast<int64_t>(sizeof(double)) * dim;
    const int64_t fixed = static_cast<int64_t>(sizeof(ks_sp_array)) +
                          static_cast<int64_t>(sizeof(ks_mmbox)) +
                          2 * static_cast<int64_t>(sizeof(double)) * dim;
    return cells <= (static_cast<int64_t>(LONG_MAX) - fixed) / per_cell;
}

int grid_read(FILE *stream, ks_ob *ob)
{
    ks_sp_array *g = as_grid(ob);
    int head[3] = {0, 0, 0};
    if (ks_fread_ints(head, 3, stream) != 3)
        return -1;
    const int dim = head[0], nu = head[1], nv = head[2];
    if (dim < 1 || nu < 1 || nv < 1 || dim > kMaxReadDim || !counts_representable(dim, nu, nv))
        return -1;

    // A cell is made only once its point has arrived, so the memory taken
    // never runs ahead of the data by more than one point, whatever counts
    // the header claims.
    grid_builder b(nu, dim);
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            double *P = ks_al_dbl(dim);
            if (!P || ks_fread_doubles(P, dim, stream) != dim || !ks::all_finite(P, dim) ||
                !b.add(P)) {
                ks_dal_dbl(&P, dim);
                b.discard();
                return -1;
            }
        }
    }
    ks_mmbox *box = nullptr;
    if (ks_box_read_dim(stream, dim, &box) != 0) {
        b.discard();
        return -1;
    }
    g->dim = dim;
    g->nu = nu;
    g->nv = nv;
    g->sp1 = b.first;
    g->spn = b.left;
    g->box = box;
    return 0;
}

int grid_write(ks_ob *ob, FILE *stream)
{
    const ks_sp_array *g = as_grid(ob);
    // The reader's limits, and every cell, are checked before the first byte
    // goes out, so a grid that cannot be read back is not begun.
    if (g->dim <= 0 || g->nu <= 0 || g->nv <= 0 || g->dim > kMaxReadDim ||
        !counts_representable(g->dim, g->nu, g->nv) || !ks::box_storable(g->box, g->dim))
        return -1;
    ks_spoint *row = g->sp1;
    for (int j = 0; j < g->nv; ++j, row = row->vnext) {
        if (!row)
            return -1;
        ks_spoint *c = row;
        for (int i = 0; i < g->nu; ++i, c = c->unext)
            if (!c || !c->P || !ks::all_finite(c->P, g->dim))
                return -1;
    }
    const int head[3] = {g->dim, g->nu, g->nv};
    if (ks_fwrite_ints(head, 3, stream) != 3)
        return -1;
    row = g->sp1;
    for (int j = 0; j < g->nv; ++j, row = row->vnext) {
        ks_spoint *c = row;
        for (int i = 0; i < g->nu; ++i, c = c->unext)
            if (ks_fwrite_doubles(c->P, g->dim, stream) != g->dim)
                return -1;
    }
    // A short box record leaves the body incomplete: a reader would take
    // the next record's bytes for it.
    return ks_box_write(g->box, g->dim, stream) == 0 ? 0 : -1;
}

int grid_size(ks_ob *ob)
{
    const ks_sp_array *g = as_grid(ob);
    long long bytes = static_cast<long long>(sizeof(ks_sp_array));
    each_cell(g, [&](ks_spoint *c) {
        bytes += static_cast<long long>(sizeof(ks_spoint));
        if (c->P && g->dim > 0)
            bytes += static_cast<long long>(sizeof(double)) * g->dim;
    });
    return ks__size_answer(bytes + ks_box_size(g->box, g->dim));
}

int grid_display(ks_ob *ob)
{
    const ks_sp_array *g = as_grid(ob);
    if (!g->sp1)
        return 0;
    return each_point(g, [](ks_point *p) { return ks_display(p); });
}

int grid_dim(ks_ob *ob) { return as_grid(ob)->dim; }

ks_mmbox *grid_box(ks_ob *ob)
{
    ks_sp_array *g = as_grid(ob);
    if (!g->box) {
        g->box = ks_bld_mmbox(g->dim);
        if (!g->box)
            return nullptr;
    }
    ks_mmbox *box = g->box;
    if (!box->min || !box->max || box->min[0] <= box->max[0] || !g->sp1)
        return box;
    bool first = true;
    each_cell(g, [&](ks_spoint *c) {
        if (!c->P)
            return;
        ks_box_V_join(first ? nullptr : box, c->P, box, g->dim);
        first = false;
    });
    return box;
}

int grid_boxdel(ks_ob *ob)
{
    ks_sp_array *g = as_grid(ob);
    if (g->dim > 0)
        ks::mark_box_stale(g->box);
    return 0;
}

int grid_box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, as_grid(ob)->dim, min, max);
}

int grid_box_set(ks_ob *ob, const double *min, const double *max)
{
    // No box can be made for a grid without coordinates: nothing is set.
    ks_sp_array *g = as_grid(ob);
    return ks::copy_box_in(&g->box, g->dim, min, max);
}

int grid_mirror(ks_ob *ob, const double *P, const double *N)
{
    const int r = each_point(as_grid(ob), [&](ks_point *p) { return ks_mirror(p, P, N); });
    ks_boxdel(ob);
    return r;
}

int grid_transform(ks_ob *ob, double **M)
{
    const int r = each_point(as_grid(ob), [&](ks_point *p) { return ks_transform(p, M); });
    ks_boxdel(ob);
    return r;
}

int grid_scale(ks_ob *ob, const double *P, double s)
{
    ks_sp_array *g = as_grid(ob);
    const int r = each_point(g, [&](ks_point *p) { return ks_scale(p, P, s); });
    if (g->box)
        ks_tr_box_scl(g->box, P, s, g->dim);
    return r;
}

int grid_translate(ks_ob *ob, const double *V)
{
    ks_sp_array *g = as_grid(ob);
    const int r = each_point(g, [&](ks_point *p) { return ks_translate(p, V); });
    if (g->box)
        ks_tr_box_trn(g->box, V, g->dim);
    return r;
}

} // namespace

extern "C" {

ks_spoint *ks_bld_spt(ks_spoint *unext, ks_spoint *uprev, ks_spoint *vnext, ks_spoint *vprev,
                      double *P)
{
    auto *c = static_cast<ks_spoint *>(ks_al_mem(sizeof(ks_spoint)));
    if (!c)
        return nullptr;
    c->unext = unext;
    c->uprev = uprev;
    c->vnext = vnext;
    c->vprev = vprev;
    c->P = P;
    if (unext)
        unext->uprev = c;
    if (uprev)
        uprev->unext = c;
    if (vnext)
        vnext->vprev = c;
    if (vprev)
        vprev->vnext = c;
    return c;
}

void ks_db_spt(ks_spoint **sp, int dim)
{
    if (!sp || !*sp)
        return;
    ks_spoint *c = *sp;
    if (c->unext)
        c->unext->uprev = c->uprev;
    if (c->uprev)
        c->uprev->unext = c->unext;
    if (c->vnext)
        c->vnext->vprev = c->vprev;
    if (c->vprev)
        c->vprev->vnext = c->vnext;
    ks_dal_dbl(&c->P, dim);
    ks_dal_mem(reinterpret_cast<void **>(sp), sizeof(ks_spoint));
}

ks_spoint *ks_bld_spt_n(int nu, int nv, int dim)
{
    if (nu <= 0 || nv <= 0)
        return nullptr;
    grid_builder b(nu, dim);
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            double *P = nullptr;
            if (dim > 0) {
                P = ks_al_dbl(dim);
                if (!P) {
                    b.discard();
                    return nullptr;
                }
                for (int k = 0; k < dim; ++k)
                    P[k] = 0.0;
            }
            if (!b.add(P)) {
                ks_dal_dbl(&P, dim);
                b.discard();
                return nullptr;
            }
        }
    }
    return b.first;
}

void ks_db_spt_blk(ks_spoint **sp, int dim)
{
    if (!sp)
        return;
    ks_spoint *c = *sp;
    while (c) {
        ks_spoint *next = c->unext ? c->unext : c->uprev ? c->uprev : c->vnext;
        ks_db_spt(&c, dim);
        c = next;
    }
}

ks_sp_array *ks_bld_sp_ary(int nu, int nv, int dim)
{
    auto *g = static_cast<ks_sp_array *>(ks_create(KS_SP_ARRAY_ID));
    if (!g)
        return nullptr;
    g->dim = dim;
    g->nu = nu;
    g->nv = nv;
    if (nu > 0 && nv > 0) {
        g->sp1 = ks_bld_spt_n(nu, nv, dim);
        if (!g->sp1) {
            ks_ob *ob = g;
            ks_delete(&ob);
            return nullptr;
        }
        g->spn = step_v(step_u(g->sp1, nu - 1), nv - 1);
    }
    return g;
}

void ks_db_sp_ary(ks_sp_array **ary)
{
    if (!ary)
        return;
    ks_ob *ob = *ary;
    ks_delete(&ob);
    *ary = static_cast<ks_sp_array *>(ob);
}

ks_class_record *ks__register_SP_ARRAY_ID(ks_class_record **registry)
{
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = kName;
    r.size = static_cast<int>(sizeof(ks_sp_array));
    r.messages = &messages;
    r.check = grid_check;
    r.check_debug = grid_check_debug;
    r.compare = grid_compare;
    r.copy = grid_copy;
    r.create = grid_create;
    r.destroy = grid_destroy;
    r.print = grid_print;
    r.read = grid_read;
    r.write = grid_write;
    r.size_of = grid_size;
    r.display = grid_display;
    r.box = grid_box;
    r.boxdel = grid_boxdel;
    r.box_get = grid_box_get;
    r.box_set = grid_box_set;
    r.dim = grid_dim;
    r.mirror = grid_mirror;
    r.scale = grid_scale;
    r.transform = grid_transform;
    r.translate = grid_translate;
    g_record = r;
    if (registry)
        registry[KS_SP_ARRAY_ID] = &g_record;
    return &g_record;
}

} // extern "C"
