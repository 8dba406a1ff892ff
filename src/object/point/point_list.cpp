// Class KS_CP_LIST and its point cells.
#include "object/point/point_list.h"

#include <cstdint>

#include "numerics/vector.h"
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
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"

namespace {

// The index of a text is the number run_check passes to r.fail, and entry 0 gives the count, so a
// new rule needs its text at its own number and a new count in entry 0.
const char *const check_msgs[] = {
    "0: 9 (number of valid KS_CP_LIST ks_check() messages)",
    "1: The KS_CP_LIST object class record is corrupt.",
    "2: ->dim < 0",
    "3: ->n < 0",
    "4: ->n != number of cpoints in list",
    "5: ->cp1->prev is not NULL",
    "6: ->cpn->next is not NULL",
    "7: ->n is zero and ->cp1 is not NULL",
    "8: ->n is zero and ->cpn is not NULL",
    "9: ->box is incorrectly set",
};

// Indexed by the value compare returns; entry 0 holds the count, since 0 itself means equal.
const char *const compare_msgs[] = {
    "0: 5 (number of valid KS_CP_LIST ks_compare() messages)",
    "1: Different dimensions.",
    "2: Different number of points",
    "3: Points have different values",
    "4: NULL cpoint found",
    "5: Different bounding boxes",
};

const ks_class_messages messages = {check_msgs, compare_msgs};

// Static storage, because the registry keeps a pointer to this record after registration has
// returned.
ks_class_record g_record;

// Check rules without a message text: the ends of a non-empty list missing.
constexpr int kRuleNoFirst = 10;
// Both numbers lie above the last entry of check_msgs, so they must not be used as an index into
// that table.
constexpr int kRuleNoLast = 11;

ks_cp_list *cpl(ks_ob *ob) { return static_cast<ks_cp_list *>(ob); }

// ------------------------------------------------------------------ cells

// An unlinked cell of dim coordinates set to 999.0; null when memory runs
// out.
ks_cpoint *new_cell(int dim)
{
    // Each field is set explicitly below, so nothing depends on what the allocator leaves in the
    // memory.
    auto *c = static_cast<ks_cpoint *>(ks_al_mem(sizeof(ks_cpoint)));
    if (!c)
        return nullptr;
    c->next = nullptr;
    c->prev = nullptr;
    c->P = nullptr;
    // With dim 0 or below a cell has no coordinate array and P stays null, which is why the loops
    // over cells test P or dim before they read coordinates.
    if (dim > 0) {
        c->P = ks_al_dbl(dim);
        if (!c->P) {
            // ks_dal_mem takes the address of a void pointer, so the typed pointer goes through a
            // local one.
            void *mem = c;
            ks_dal_mem(&mem, sizeof(ks_cpoint));
            return nullptr;
        }
        ks_V_con(c->P, 999.0, dim);
    }
    return c;
}

// Frees a cell and its coordinates without touching its neighbours.
void free_cell(ks_cpoint *c, int dim)
{
    // The coordinates go first, while the cell that points to them still exists; dim must be the
    // one the cell was made with, as it gives the size of the array.
    ks_dal_dbl(&c->P, dim);
    void *mem = c;
    ks_dal_mem(&mem, sizeof(ks_cpoint));
}

// Frees a linear chain from its first cell on.
void free_chain(ks_cpoint *first, int dim)
{
    // The chain must end in a null next. A ring would lead back to a freed cell, so ks_db_cpts
    // cuts rings before it calls this.
    while (first) {
        // Read before the cell is freed, since its links are gone afterwards.
        ks_cpoint *next = first->next;
        free_cell(first, dim);
        first = next;
    }
}

// A new linear chain of n >= 1 fresh cells; false (nothing kept) when memory
// runs out.
bool build_chain(int n, int dim, ks_cpoint **first, ks_cpoint **last)
{
    ks_cpoint *head = nullptr, *tail = nullptr;
    for (int i = 0; i < n; ++i) {
        ks_cpoint *c = new_cell(dim);
        if (!c) {
            // The cells linked so far already form a proper chain ending in null, so they can be
            // released as they stand, even when head is still null.
            free_chain(head, dim);
            return false;
        }
        c->prev = tail;
        if (tail)
            tail->next = c;
        else
            head = c;
        tail = c;
    }
    *first = head;
    *last = tail;
    return true;
}

// True when the chain from c holds n cells, each with coordinates when
// coords is set.
bool chain_holds(const ks_cpoint *c, int n, bool coords)
{
    // Cells beyond the nth are not looked at, so a longer chain or a ring passes too, and n = 0
    // passes even for a null c.
    for (int i = 0; i < n; ++i, c = c->next)
        if (!c || (coords && !c->P))
            return false;
    return true;
}

int min_int(int a, int b) { return a < b ? a : b; }

// Copies k coordinates of a point and zeroes the rest up to dim.
void copy_coords(const double *from, int k, double *to, int dim)
{
    // With k = 2 and dim = 3, the point (4, 5) becomes (4, 5, 0). Callers keep k between 0 and
    // dim, so the copy stays inside the target.
    ks_V_copy(from, to, k);
    for (int i = k; i < dim; ++i)
        to[i] = 0.0;
}

// ------------------------------------------------------------- operations

ks_mmbox *box(ks_ob *ob);
// Declared ahead because run_check calls box, and box calls box_set, before either is defined.
int box_set(ks_ob *ob, const double *min, const double *max);

// Tests every check rule in order, whatever failed before.  A rule whose
// walk a missing link makes impossible is skipped.
int run_check(ks_cp_list *l, bool debug, int indent)
{
    ks::rule_report r(l, debug, indent);
    if (ks_check_class_rec(ks_id_object(l), KS_GOB_ID, "KS_CP_LIST", sizeof(ks_cp_list)))
        r.fail(1);
    if (l->dim < 0)
        r.fail(2);
    if (l->n < 0)
        r.fail(3);
    if (l->n > 0) {
        if (!l->cp1)
            r.fail(kRuleNoFirst);
        if (!l->cpn)
            r.fail(kRuleNoLast);
        if (l->cp1 && l->cpn) {
            const ks_cpoint *c = l->cp1;
            bool arrived = true;
            // From cp1 it takes exactly n - 1 steps to reach cpn. With n = 3, meeting cpn after
            // one step means too few cells, and standing elsewhere after two means too many or a
            // wrong cpn; both give rule 4.
            for (int i = 0; i < l->n - 1; ++i) {
                if (c == l->cpn || !c->next) {
                    arrived = false;
                    break;
                }
                c = c->next;
            }
            if (!arrived || c != l->cpn)
                r.fail(4);
        }
        if (l->cp1 && l->cp1->prev)
            r.fail(5);
        if (l->cpn && l->cpn->next)
            r.fail(6);
    } else if (l->n == 0) {
        if (l->cp1)
            r.fail(7);
        if (l->cpn)
            r.fail(8);
    }
    // Calling box rather than reading l->box means that a check may build the cached box as a side
    // effect. It comes after the link rules because box walks the same chain.
    if (ks_box_check(box(l), l->dim))
        r.fail(9);
    return r.result();
}

int check(ks_ob *ob) { return run_check(cpl(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(cpl(ob), true, indent); }

// Answers the number of the first difference found, as listed in compare_msgs. Dimension and count
// are settled first, so the loop can walk both chains in step with one dim and one n.
int compare(ks_ob *a, ks_ob *b)
{
    const ks_cp_list *p = cpl(a), *q = cpl(b);
    if (p->dim != q->dim)
        return 1;
    if (p->n != q->n)
        return 2;
    const ks_cpoint *c = p->cp1, *d = q->cp1;
    for (int i = 0; i < p->n; ++i, c = c->next, d = d->next) {
        if (!c || !d)
            return !c && !d ? 0 : 4;
        // Cells that both lack coordinates count as equal; if just one lacks them, the answer is
        // 4, not 3.
        if (p->dim <= 0 || (!c->P && !d->P))
            continue;
        if (!c->P || !d->P)
            return 4;
        if (!ks_q_V_equal(c->P, d->P, p->dim))
            return 3;
    }
    return 0;
}

// Makes an empty list with no cells, box or neighbours; ks_bld_cpl and ks_cpl_cpt fill it in
// afterwards.
ks_ob *create()
{
    auto *l = static_cast<ks_cp_list *>(ks_al_mem(sizeof(ks_cp_list)));
    if (!l)
        return nullptr;
    *l = ks_cp_list{KS_CP_LIST_ID, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
    return l;
}

ks_ob *copy(ks_ob *ob)
{
    const ks_cp_list *src = cpl(ob);
    // The whole source chain is tested before anything is allocated, so the copy loop can read
    // src->n cells without further tests. An empty list passes, but one of dimension 0 does not.
    if (src->n < 0 || src->dim <= 0 || !chain_holds(src->cp1, src->n, true))
        return nullptr;
    // Null neighbours: the copy stands alone, whatever list the source is linked into. The cached
    // box is not carried over either and is built when first asked for.
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, src->n, src->dim);
    if (!l)
        return nullptr;
    const ks_cpoint *c = src->cp1;
    // The new chain ends in null after src->n cells, so d ends the loop and c needs no test of its
    // own.
    for (ks_cpoint *d = l->cp1; d; d = d->next, c = c->next)
        ks_V_copy(c->P, d->P, src->dim);
    return l;
}

int destroy(ks_ob **ob)
{
    ks_cp_list *l = cpl(*ob);
    // Any cell will do as a start, since ks_db_cpts walks back to the first one; cpn serves when
    // cp1 is missing.
    ks_cpoint *cells = l->cp1 ? l->cp1 : l->cpn;
    ks_db_cpts(&cells, l->dim);
    // The neighbouring lists are joined to each other before this record goes, so neither keeps a
    // link to freed storage.
    if (l->prev)
        l->prev->next = l->next;
    if (l->next)
        l->next->prev = l->prev;
    // Must come before the record is freed, because both the box pointer and the dim it needs are
    // read from it.
    ks_db_mmbox(&l->box, l->dim);
    ks_dal_mem(ob, sizeof(ks_cp_list));
    return 0;
}

// Level 0 prints nothing, level 1 the header fields, and level 2 or more adds the box and the
// points.
int print(ks_ob *ob, int level)
{
    const ks_cp_list *l = cpl(ob);
    if (level == 0)
        return 0;
    ks::print_text("cpl pointer: %p\n", static_cast<const void *>(l));
    ks::print_text("->next       %p\n", static_cast<const void *>(l->next));
    ks::print_text("->prev       %p\n", static_cast<const void *>(l->prev));
    ks::print_text("->dim        %d\n", l->dim);
    ks::print_text("->n          %d\n", l->n);
    if (level < 2)
        return 0;
    // Shows the box as it is cached; printing does not build one.
    if (l->box)
        ks_box_print(l->box, l->dim);
    const ks_cpoint *c = l->cp1;
    // The walk is bounded by n and by the end of the chain, so a list whose n is too large, or
    // whose cells form a ring, still prints and stops.
    for (int i = 0; i < l->n && c; ++i, c = c->next) {
        ks::print_text("%3d: (", i + 1);
        for (int j = 0; c->P && j < l->dim; ++j)
            ks::print_text(" %g", c->P[j]);
        ks_prstr(" )\n");
    }
    return 0;
}

int write(ks_ob *ob, FILE *stream)
{
    const ks_cp_list *l = cpl(ob);
    // Checked before the first byte, so a list that cannot be written leaves
    // no partial record behind.
    if (l->n < 0 || l->dim <= 0 || l->dim > KS_POINT_MAX_READ_DIM ||
        static_cast<int64_t>(l->n) * l->dim > KS_CP_LIST_MAX_READ_COORDS ||
        !chain_holds(l->cp1, l->n, true) || !ks::box_storable(l->box, l->dim))
        return -1;
    // The limits are the reader's, and so is the refusal of coordinates that
    // are not finite.
    const ks_cpoint *p = l->cp1;
    for (int i = 0; i < l->n; ++i, p = p->next)
        if (!ks::all_finite(p->P, l->dim))
            return -1;
    // The point count comes before the dimension; read takes the two integers in the same order.
    const int head[2] = {l->n, l->dim};
    if (ks_fwrite_ints(head, 2, stream) != 2)
        return -1;
    const ks_cpoint *c = l->cp1;
    for (int i = 0; i < l->n; ++i, c = c->next)
        if (ks_fwrite_doubles(c->P, l->dim, stream) != l->dim)
            return -1;
    // A short write of the box leaves the record incomplete: report it.
    return ks_box_write(l->box, l->dim, stream) ? -1 : 0;
}

// Fields of the list are assigned after the points and the box have all been read. Each failure
// before that frees the cells made so far and leaves the object as it was passed in.
int read(FILE *stream, ks_ob *ob)
{
    ks_cp_list *l = cpl(ob);
    int head[2] = {-1, -1};
    if (ks_fread_ints(head, 2, stream) != 2)
        return -1;
    const int n = head[0], dim = head[1];
    // The counts come from the file: bound them before they size anything.
    if (n < 0 || dim <= 0 || dim > KS_POINT_MAX_READ_DIM ||
        static_cast<int64_t>(n) * dim > KS_CP_LIST_MAX_READ_COORDS)
        return -1;
    // Cells are made one per point read, so a count the stream does not back
    // fails at the first short read, having allocated only what was read.
    ks_cpoint *first = nullptr, *last = nullptr;
    for (int i = 0; i < n; ++i) {
        ks_cpoint *c = new_cell(dim);
        if (!c) {
            free_chain(first, dim);
            return -1;
        }
        c->prev = last;
        if (last)
            last->next = c;
        else
            first = c;
        last = c;
        // A value that is not finite is refused just like a short read. The new cell is already
        // linked at this point, so freeing from first releases it too.
        if (ks_fread_doubles(c->P, dim, stream) != dim || !ks::all_finite(c->P, dim)) {
            free_chain(first, dim);
            return -1;
        }
    }
    ks_mmbox *b = nullptr;
    // The box record follows the points even when there is no box, so it is read in every case,
    // and against the list's own dim.
    if (ks_box_read_dim(stream, dim, &b) != 0) {
        free_chain(first, dim);
        return -1;
    }
    l->n = n;
    l->dim = dim;
    l->cp1 = first;
    l->cpn = last;
    l->box = b;
    return 0;
}

ks_ob *next(ks_ob *ob) { return cpl(ob)->next; }
ks_ob *prev(ks_ob *ob) { return cpl(ob)->prev; }
ks_ob *null_owner(ks_ob *) { return nullptr; }
ks_ob *null_index(ks_ob *, int) { return nullptr; }

int count(ks_ob *ob) { return cpl(ob)->n; }

// Adds up the record, each cell with its coordinates and the box. For 2 points of dimension 3 that
// is the record, 2 cells, 6 doubles and whatever ks_box_size answers.
int size_of(ks_ob *ob)
{
    const ks_cp_list *l = cpl(ob);
    long bytes = static_cast<long>(sizeof(ks_cp_list));
    const ks_cpoint *c = l->cp1;
    for (int i = 0; i < l->n && c; ++i, c = c->next) {
        bytes += static_cast<long>(sizeof(ks_cpoint));
        if (c->P && l->dim > 0)
            bytes += static_cast<long>(sizeof(double)) * l->dim;
    }
    return bytes + ks_box_size(l->box, l->dim);
}

// Applies op to each of the n points, seen as a KS_POINT over the cell's
// coordinates.  -1 when any answered non-zero or the chain ends early.
template <typename Op> int each_point(ks_cp_list *l, Op op)
{
    // One KS_POINT on the stack is reused for all cells. Its array is the cell's own, so an
    // operation that writes to the view changes the list directly, and op must not free the array
    // or keep the view.
    ks_point view{KS_POINT_ID, l->dim, nullptr, nullptr};
    int result = 0;
    ks_cpoint *c = l->cp1;
    for (int i = 0; i < l->n; ++i, c = c->next) {
        if (!c)
            return -1;
        view.array = c->P;
        // A failure is remembered but does not stop the walk, so the remaining points are still
        // treated and the list may end up partly changed with -1 as the answer.
        if (op(&view))
            result = -1;
    }
    return result;
}

// Guards the operations below: display treats a list without points as done and answers 0, while
// the operations that move points answer -1.
bool has_points(const ks_cp_list *l) { return l->dim > 0 && l->n > 0 && l->cp1; }

int display(ks_ob *ob)
{
    ks_cp_list *l = cpl(ob);
    if (!has_points(l))
        return 0;
    return each_point(l, [](ks_point *p) { return ks_display(p); });
}

// Answers the cached box, building it when needed. A box counts as valid when max[0] is greater
// than min[0]; otherwise it is filled again in the same storage, so one whose max[0] equals min[0]
// is rebuilt on each call. The list owns the result.
ks_mmbox *box(ks_ob *ob)
{
    ks_cp_list *l = cpl(ob);
    if (l->dim <= 0)
        return nullptr;
    if (!l->box) {
        l->box = ks_bld_mmbox(l->dim);
        if (!l->box)
            return nullptr;
    } else if (l->box->max[0] > l->box->min[0]) {
        return l->box;
    }
    if (l->n <= 0 || !l->cp1 || !l->cp1->P)
        return nullptr;
    // Starts from a box shrunk to the first point, which discards any stale limits; the loop then
    // widens it by the other n - 1 points.
    box_set(l, l->cp1->P, l->cp1->P);
    const ks_cpoint *c = l->cp1->next;
    for (int i = 1; i < l->n && c; ++i, c = c->next)
        ks_box_V_join(l->box, c->P, l->box, l->dim);
    return l->box;
}

int boxdel(ks_ob *ob)
{
    ks_cp_list *l = cpl(ob);
    if (l->dim > 0)
        ks::mark_box_stale(l->box);
    return 0;
}

int box_get(ks_ob *ob, double *min, double *max)
{
    return ks::copy_box_out(ob, cpl(ob)->dim, min, max);
}

int box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_cp_list *l = cpl(ob);
    return ks::copy_box_in(&l->box, l->dim, min, max);
}

int dim(ks_ob *ob) { return cpl(ob)->dim; }

int mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_cp_list *l = cpl(ob);
    if (!has_points(l))
        return -1;
    // The box is marked stale whatever the result, because some points may have moved even when
    // others failed. The next call of box then works it out from the new coordinates.
    const int r = each_point(l, [&](ks_point *p) { return ks_mirror(p, P, N); });
    ks_boxdel(l);
    return r;
}

int transform(ks_ob *ob, double **H)
{
    ks_cp_list *l = cpl(ob);
    if (!has_points(l))
        return -1;
    const int r = each_point(l, [&](ks_point *p) { return ks_transform(p, H); });
    ks_boxdel(l);
    return r;
}

int scale(ks_ob *ob, const double *P, double s)
{
    ks_cp_list *l = cpl(ob);
    if (!has_points(l))
        return -1;
    int r = each_point(l, [&](ks_point *p) { return ks_scale(p, P, s); });
    // A scaled box can be carried along, so it is updated in place instead of being marked stale.
    // A failure here gives -1 although the points have been scaled.
    if (l->box && ks_tr_box_scl(l->box, P, s, l->dim))
        r = -1;
    return r;
}

int translate(ks_ob *ob, const double *V)
{
    ks_cp_list *l = cpl(ob);
    if (!has_points(l))
        return -1;
    int r = each_point(l, [&](ks_point *p) { return ks_translate(p, V); });
    // As in scale, the box moves with the points and needs no rebuilding; without a cached box
    // there is nothing to do.
    if (l->box && ks_tr_box_trn(l->box, V, l->dim))
        r = -1;
    return r;
}

} // namespace

extern "C" {

/* ------------------------------------------------------------------ cells */

ks_cpoint *ks_bld_cpt(ks_cpoint *next, ks_cpoint *prev, int dim)
{
    // Memory is taken before any neighbour is touched, so on failure the surrounding chain is
    // unchanged. On success the cell sits between prev and next, either of which may be null.
    ks_cpoint *c = new_cell(dim);
    if (!c)
        return nullptr;
    c->next = next;
    c->prev = prev;
    if (prev)
        prev->next = c;
    if (next)
        next->prev = c;
    return c;
}

ks_cpoint *ks_bld_cpts(ks_cpoint *next, ks_cpoint *prev, int n, int dim)
{
    // With nothing to insert, prev and next are joined directly. Null is then the normal answer,
    // whereas for n > 0 it means that memory ran out and the links were left alone.
    if (n <= 0) {
        if (prev)
            prev->next = next;
        if (next)
            next->prev = prev;
        return nullptr;
    }
    ks_cpoint *first = nullptr, *last = nullptr;
    if (!build_chain(n, dim, &first, &last))
        return nullptr;
    first->prev = prev;
    last->next = next;
    if (prev)
        prev->next = first;
    if (next)
        next->prev = last;
    return first;
}

void ks_db_cpt(ks_cpoint **cell, int dim)
{
    if (!cell || !*cell)
        return;
    // Only the links of the cells are mended. The n, cp1 and cpn of a list holding the cell are
    // the caller's to adjust, as ks_cpl_rem_dup does for n and cpn.
    ks_cpoint *c = *cell;
    if (c->prev)
        c->prev->next = c->next;
    if (c->next)
        c->next->prev = c->prev;
    free_cell(c, dim);
    *cell = nullptr;
}

void ks_db_cpts(ks_cpoint **cell, int dim)
{
    if (!cell || !*cell)
        return;
    ks_cpoint *c = *cell;
    // Follows next until the chain ends or comes back to the given cell, which tells a ring from a
    // linear chain.
    const ks_cpoint *q = c->next;
    while (q && q != c)
        q = q->next;
    if (q == c) {
        // A ring: cut it after the given cell, which becomes the last.
        c->next->prev = nullptr;
        c->next = nullptr;
    }
    // In a linear chain this finds the cells before the given one. For a ring A, B, C cut after B,
    // it walks back from B over A to C, and C, A, B are then freed in that order.
    ks_cpoint *first = c;
    while (first->prev)
        first = first->prev;
    free_chain(first, dim);
    *cell = nullptr;
}

/* ----------------------------------------------------------- point lists */

ks_cp_list *ks_bld_cpl(ks_cp_list *next, ks_cp_list *prev, int n, int dim)
{
    // Zero is allowed for both: n = 0 gives a list without cells and dim = 0 gives cells without
    // coordinates. Otherwise the coordinates start at the 999.0 of new_cell until the caller sets
    // them.
    if (n < 0 || dim < 0)
        return nullptr;
    ks_cpoint *first = nullptr, *last = nullptr;
    if (n > 0 && !build_chain(n, dim, &first, &last))
        return nullptr;
    ks_cp_list *l = cpl(ks_create(KS_CP_LIST_ID));
    if (!l) {
        // No list has taken the cells over yet, so they must be released here.
        free_chain(first, dim);
        return nullptr;
    }
    l->dim = dim;
    l->n = n;
    l->cp1 = first;
    l->cpn = last;
    l->next = next;
    l->prev = prev;
    // Neighbouring lists are linked last, once nothing can fail any more.
    if (prev)
        prev->next = l;
    if (next)
        next->prev = l;
    return l;
}

void ks_db_cpl(ks_cp_list **list)
{
    ks_delete(reinterpret_cast<ks_ob **>(list));
}

// Wraps existing cells without copying them: the list takes them over, and destroying it frees
// them. dim must match the cells, since they are later read and freed with it. A null cell gives
// an empty list of that dimension.
ks_cp_list *ks_cpl_cpt(ks_cpoint *cell, int dim)
{
    ks_cp_list *l = cpl(ks_create(KS_CP_LIST_ID));
    if (!l)
        return nullptr;
    l->dim = dim;
    if (!cell)
        return l;
    int n = 1;
    ks_cpoint *last = cell;
    // Counts up to the end of a linear chain or, in a ring, up to the cell before the given one.
    while (last->next && last->next != cell) {
        last = last->next;
        ++n;
    }
    if (last->next == cell) {
        // A ring: open it before the given cell.
        last->next = nullptr;
        cell->prev = nullptr;
    }
    l->n = n;
    l->cp1 = cell;
    l->cpn = last;
    return l;
}

// Recounts the cells after the chain has been edited by hand. A ring is counted once round, and
// cpn is not changed.
int ks_cpl_set_n(ks_cp_list *list)
{
    if (!list)
        return 0;
    int n = 0;
    for (const ks_cpoint *c = list->cp1; c; c = c->next) {
        ++n;
        if (c->next == list->cp1)
            break;
    }
    list->n = n;
    return n;
}

void ks_cpl_app_pt(ks_cp_list *list, const double *P, int dim)
{
    if (!list)
        return;
    // Coordinates beyond the list's dim are dropped and missing ones become 0: (4, 5) added to a
    // list of dimension 3 is stored as (4, 5, 0).
    const int k = min_int(dim, list->dim);
    if ((k > 0 && !P) || (list->n > 0 && !list->cpn))
        return;
    // The cell takes the list's dimension, so every cell of the list can be
    // read and freed with the list's dim.
    ks_cpoint *c = new_cell(list->dim);
    // There is no return value, so a caller can tell that the point was not added from n staying
    // the same.
    if (!c)
        return;
    if (list->dim > 0)
        copy_coords(P, k > 0 ? k : 0, c->P, list->dim);
    if (list->n <= 0) {
        list->cp1 = c;
        list->n = 1;
    } else {
        // Null in a linear list. In a ring it is cp1, and the new cell goes between cpn and cp1,
        // so the ring stays closed.
        ks_cpoint *after = list->cpn->next;
        c->prev = list->cpn;
        c->next = after;
        list->cpn->next = c;
        if (after)
            after->prev = c;
        ++list->n;
    }
    list->cpn = c;
}

// Appends a chain or a ring of cells, which the list takes over. Answers the new last cell, or cp1
// when the result is a ring; null means that nothing was changed.
ks_cpoint *ks_cpl_app_cpt(ks_cp_list *list, ks_cpoint *cell)
{
    if (!list || !cell || (list->cp1 && !list->cpn))
        return nullptr;
    const bool was_empty = !list->cp1;
    if (was_empty) {
        list->cp1 = cell;
    } else {
        list->cpn->next = cell;
        cell->prev = list->cpn;
    }
    int k = 1;
    ks_cpoint *last = cell;
    // Stops at the end of the chain or just before returning to the given cell, so k counts each
    // appended cell once.
    while (last->next && last->next != cell) {
        last = last->next;
        ++k;
    }
    list->n = was_empty ? k : list->n + k;
    list->cpn = last;
    ks_cpoint *cp1 = list->cp1;
    // The result stays a ring when the appended cells came round to their start and cp1 has a
    // predecessor, as when a ring is added to an empty list. A ring added to a linear list fails
    // the second test and is opened below.
    if (last->next && cp1->prev) {
        cp1->prev = last;
        last->next = cp1;
        return cp1;
    }
    cp1->prev = nullptr;
    last->next = nullptr;
    return last;
}

int ks_cpl_rem_dup(ks_cp_list *list)
{
    if (!list || list->n <= 1 || !list->cp1)
        return 0;
    const int dim = list->dim;
    // Fixed before the loop because n shrinks with each removal.
    const int steps = list->n - 1;
    int removed = 0;
    // Each cell is compared with the last one kept, not with its direct neighbour. On a line with
    // points at 0, 0.6 and 1.2 and a tolerance distance of 1, the second is removed and the third
    // stays, being 1.2 from the first.
    const ks_cpoint *ref = list->cp1;
    ks_cpoint *c = list->cp1->next;
    for (int i = 0; i < steps && c; ++i) {
        // Saved first, since ks_db_cpt frees c and sets it to null.
        ks_cpoint *following = c->next;
        const bool comparable = dim <= 0 || (ref->P && c->P);
        if (comparable && ks_q_dist2(ref->P, c->P, KS_tol_dist2, dim)) {
            // The end of the list must move back while c still holds its prev link; cp1 is never
            // removed, so it needs no such care.
            if (c == list->cpn)
                list->cpn = c->prev;
            ks_db_cpt(&c, dim);
            --list->n;
            ++removed;
        } else {
            ref = c;
        }
        c = following;
    }
    return removed;
}

int ks_cpl_max_rng(ks_cp_list *list, double **P, double **Q, double x)
{
    // The points are taken in pairs, first with second, third with fourth, so an odd count is
    // refused.
    if (!list || list->n < 2 || list->n % 2 != 0)
        return 0;
    double best = 0.0;
    const ks_cpoint *a = list->cp1;
    for (int i = 0; i < list->n / 2 && a && a->next; ++i, a = a->next->next) {
        const ks_cpoint *b = a->next;
        if (list->dim > 0 && (!a->P || !b->P))
            continue;
        const double d2 = ks_v_dist2(a->P, b->P, list->dim);
        if (d2 > best) {
            // P and Q receive pointers into the cells, not copies, and they stay unset when no
            // pair has a distance above 0.
            best = d2;
            if (P)
                *P = a->P;
            if (Q)
                *Q = b->P;
        }
    }
    // x is compared with the value of ks_v_dist2 as it stands, with no root taken, so the caller
    // must give x in the same measure.
    return best >= x ? 1 : 0;
}

ks_cp_list *ks_cpl_copy(const ks_cp_list *src, ks_cp_list *dst, int dim)
{
    if (!src || src->n < 0 || dim < 0)
        return nullptr;
    const int shared = min_int(src->dim, dim);
    // The number of coordinates both sides have. Copying dimension 2 into dim 3 gives k = 2 and a
    // third coordinate of 0; copying 3 into 2 drops the third.
    const int k = shared > 0 ? shared : 0;
    if (!chain_holds(src->cp1, src->n, k > 0))
        return nullptr;
    if (dst) {
        // A given target may be larger than needed: cells past src->n and coordinates past dim
        // keep their values, and its n and dim are not changed. All tests come before the first
        // write, so a refused target is untouched.
        if (dst->dim < dim || dst->n < src->n || !chain_holds(dst->cp1, src->n, dim > 0))
            return nullptr;
        // The target's coordinates are about to change, so its cached box must not be used again.
        ks_boxdel(dst);
    } else {
        dst = ks_bld_cpl(nullptr, nullptr, src->n, dim);
        if (!dst)
            return nullptr;
    }
    const ks_cpoint *c = src->cp1;
    ks_cpoint *d = dst->cp1;
    for (int i = 0; i < src->n; ++i, c = c->next, d = d->next)
        if (dim > 0)
            copy_coords(c->P, k, d->P, dim);
    return dst;
}

ks_class_record *ks__register_CP_LIST_ID(ks_class_record **registry)
{
    // Starts from a copy of the base class record, so an entry not assigned below keeps the base
    // class's behaviour.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = "KS_CP_LIST";
    r.size = sizeof(ks_cp_list);
    r.messages = &messages;
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.read = read;
    r.write = write;
    r.next = next;
    r.prev = prev;
    r.owner = null_owner;
    r.index = null_index;
    r.count = count;
    r.size_of = size_of;
    r.display = display;
    r.box = box;
    r.boxdel = boxdel;
    r.box_get = box_get;
    r.box_set = box_set;
    r.dim = dim;
    r.mirror = mirror;
    r.scale = scale;
    r.transform = transform;
    r.translate = translate;
    g_record = r;
    registry[KS_CP_LIST_ID] = &g_record;
    return &g_record;
}

} // extern "C"
