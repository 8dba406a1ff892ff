// Classes KS_CRVS_LIST and KS_SRFS_LIST.  The two classes share one
// implementation, parametrised by the cell and list types and by the texts
// of each class.
#include "object/list/curve_surface_lists.h"

#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "object/curve/curve_record.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "object/model/layer_operations.h"

namespace {

// Implements two list classes, one of curves and one of surfaces, from a single set of templates;
// the structs curves and surfaces tell the templates which cell, list and member types to use. A
// list owns a doubly linked chain of cells, each cell holds one member, and n, the first cell and
// a cursor describe the chain. Copying and reading add members through append_owned, and destroy
// frees members and cells together. Walks that follow next use after, or a bound of n, so that
// they also end on a ring.
const char *const crvl_check_msgs[] = {
    "0: 9 (number of valid KS_CRVS_LIST ks_check() messages)",
    "1: The KS_CRVS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->crvs0 != NULL",
    "4: ->n == 0 but ->crvs != NULL",
    "5: fewer than ->n KS_CRVS in list",
    "6: there is a bad KS_CURVE in the list",
    "7: crvs0->prev != NULL",
    "8: the ->n - th KS_CRVS has ->next != NULL",
    "9: ->crvs is not in the list",
};

const char *const crvl_compare_msgs[] = {
    "0: 4 (number of valid KS_CRVS_LIST ks_compare() messages)",
    "1: Different values of ->n",
    "2: Different KS_CURVEs in lists/loops",
    "3: The first list has fewer than ->n KS_CRVS",
    "4: The second list has fewer than ->n KS_CRVS",
};

const char *const srfl_check_msgs[] = {
    "0: 9 (number of valid KS_SRFS_LIST ks_check() messages)",
    "1: The KS_SRFS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->srfs0 != NULL",
    "4: ->n == 0 but ->srfs != NULL",
    "5: fewer than ->n KS_SRFS in list",
    "6: there is a bad KS_SURFACE in the list",
    "7: srfs0->prev != NULL",
    "8: the last KS_SRFS structure has ->next != NULL",
    "9: ->srfs is not in the list",
};

const char *const srfl_compare_msgs[] = {
    "0: 4 (number of valid KS_SRFS_LIST ks_compare() messages)",
    "1: Different values of ->n",
    "2: Different KS_SURFACEs in lists/loops",
    "3: The first list has fewer than ->n KS_SRFS",
    "4: The second list has fewer than ->n KS_SRFS",
};

// Both classes number their messages alike, which lets the shared run_check and compare use one
// set of codes.
const ks_class_messages crvl_messages = {crvl_check_msgs, crvl_compare_msgs};
const ks_class_messages srfl_messages = {srfl_check_msgs, srfl_compare_msgs};

ks_class_record g_crvl_record;
ks_class_record g_srfl_record;

// Largest member dimension whose box corners box_get reads into storage on
// the stack; larger members get scratch from the allocation hook.
constexpr int kStackCoords = 16;

// What differs between the two classes.
struct curves {
    using cell = ks_crvs;
    using list = ks_crvs_list;
    using member = ks_curve;
    static constexpr ks_class_id id = KS_CRVS_LIST_ID;
    static constexpr ks_class_id member_id = KS_CURVE_ID;
    static constexpr const char *name = "KS_CRVS_LIST";
    // A reference to the pointer is returned, so shared code can both set the member and pass the
    // pointer's address to ks_delete.
    static member *&of(cell *c) { return c->crv; }
    static cell *&first(list *l) { return l->crvs0; }
    // The cursor is null or one of the list's own cells; run_check reports anything else as rule
    // 9.
    static cell *&cursor(list *l) { return l->crvs; }
    // Curves are appended through the layer operations table, surfaces by the function further
    // down. Either way append_owned judges success by n, so an append has to raise n when it takes
    // the member and leave it alone otherwise.
    static void append(list *l, member *m) { ks__layer_operations()->ks_crvl_app_crv(l, m); }
    static void print_head(const list *l)
    {
        ks::print_text("curve list pointer: %p\n", static_cast<const void *>(l));
        ks::print_text("->n                 %d\n", l->n);
        ks::print_text("->crvs0             %p\n", static_cast<const void *>(l->crvs0));
        ks::print_text("->crvs              %p\n", static_cast<const void *>(l->crvs));
    }
};

struct surfaces {
    using cell = ks_srfs;
    using list = ks_srfs_list;
    using member = ks_surface;
    static constexpr ks_class_id id = KS_SRFS_LIST_ID;
    static constexpr ks_class_id member_id = KS_SURFACE_ID;
    static constexpr const char *name = "KS_SRFS_LIST";
    static member *&of(cell *c) { return c->srf; }
    static cell *&first(list *l) { return l->srfs0; }
    static cell *&cursor(list *l) { return l->srfs; }
    static void append(list *l, member *m) { ks_srfl_app_srf(l, m); }
    static void print_head(const list *l)
    {
        ks::print_text("surface list pointer: %p\n", static_cast<const void *>(l));
        ks::print_text("->n                   %d\n", l->n);
        ks::print_text("->srfs0               %p\n", static_cast<const void *>(l->srfs0));
        ks::print_text("->srfs                %p\n", static_cast<const void *>(l->srfs));
    }
};

// The cast is unchecked: the caller must know that the object is a list of kind T.
template <typename T> typename T::list *as(ks_ob *ob) { return static_cast<typename T::list *>(ob); }

template <typename T> void free_cell(typename T::cell *c)
{
    // The deallocator takes the address of a pointer, so it gets a local one. The caller's own
    // pointer keeps its old value and must not be followed afterwards. The member is not touched;
    // it has to be deleted or handed on first.
    void *mem = c;
    ks_dal_mem(&mem, sizeof(typename T::cell));
}

// The cell following c along next, null at the end of the chain and when the
// chain comes back to its first cell (cells can be made into a ring).
template <typename T> typename T::cell *after(typename T::list *l, typename T::cell *c)
{
    typename T::cell *n = c->next;
    // Comparing with the first cell is what ends a walk over a ring; without it the loops built on
    // this function would go round for ever.
    return n == T::first(l) ? nullptr : n;
}

template <typename T> typename T::cell *bld_cell(typename T::cell *next, typename T::cell *prev,
                                                 typename T::member *m)
{
    auto *c = static_cast<typename T::cell *>(ks_al_mem(sizeof(typename T::cell)));
    // On failure no neighbour has been changed and m still belongs to the caller.
    if (!c)
        return nullptr;
    c->next = next;
    c->prev = prev;
    T::of(c) = m;
    // The new cell is hooked in from both sides: built between P and N, it becomes P->next and
    // N->prev. The list's n, first cell and cursor are not known here and are left to the caller.
    if (prev)
        prev->next = c;
    if (next)
        next->prev = c;
    return c;
}

template <typename T> typename T::list *bld_list(typename T::member *m)
{
    auto *l = as<T>(ks_create(T::id));
    // A null member is not an error; it gives an empty list.
    if (!l || !m)
        return l;
    typename T::cell *c = bld_cell<T>(nullptr, nullptr, m);
    if (!c) {
        // The list is still empty at this point, so deleting it does not delete m, which stays
        // with the caller.
        ks_delete(reinterpret_cast<ks_ob **>(&l));
        return nullptr;
    }
    l->n = 1;
    T::first(l) = c;
    T::cursor(l) = c;
    return l;
}

// ------------------------------------------------------------- operations

template <typename T> int run_check(typename T::list *l, bool debug, int indent)
{
    ks::rule_report r(l, debug, indent);
    if (ks_check_class_rec(ks_id_object(l), KS_GOB_ID, T::name, sizeof(typename T::list)) && r.fail(1))
        return r.result();
    // A negative n ends the check at once, whatever r.fail answers, because the walk below is
    // bounded by n.
    if (l->n < 0) {
        r.fail(2);
        return r.result();
    }
    typename T::cell *first = T::first(l), *cur = T::cursor(l);
    if (l->n == 0) {
        if (first && r.fail(3))
            return r.result();
        if (cur)
            r.fail(4);
        return r.result();
    }
    // Rules 7 and 8 ask for an open chain. Cells joined into a ring, which the walking functions
    // accept, are reported here.
    if (first && first->prev && r.fail(7))
        return r.result();
    // A null cursor is allowed, so it counts as found from the start.
    bool cursor_found = !cur;
    // Rule 6 is reported at most once, however many members are bad; after the first one the
    // others are no longer checked.
    bool bad_member = false;
    typename T::cell *c = first;
    for (int i = 0; i < l->n; ++i) {
        // The chain is shorter than n claims: with n = 3 and two cells this happens at i = 2.
        // Checking ends here, so rules 8 and 9 are not tested.
        if (!c) {
            r.fail(5);
            return r.result();
        }
        if (c == cur)
            cursor_found = true;
        if (!bad_member && (!T::of(c) || ks_check(T::of(c)))) {
            bad_member = true;
            if (r.fail(6))
                return r.result();
        }
        // The cursor can be judged only at the last cell, once all n cells have been seen.
        if (i == l->n - 1) {
            if (c->next && r.fail(8))
                return r.result();
            if (!cursor_found)
                r.fail(9);
        }
        c = c->next;
    }
    return r.result();
}

template <typename T> int check(ks_ob *ob) { return run_check<T>(as<T>(ob), false, 0); }
template <typename T> int check_debug(ks_ob *ob, int indent) { return run_check<T>(as<T>(ob), true, indent); }

template <typename T> int compare(ks_ob *a, ks_ob *b)
{
    typename T::list *p = as<T>(a), *q = as<T>(b);
    // With equal counts one index can drive both walks below.
    if (p->n != q->n)
        return 1;
    typename T::cell *c = T::first(p), *d = T::first(q);
    for (int i = 0; i < p->n; ++i, c = c->next, d = d->next) {
        if (!c)
            return 3;
        if (!d)
            return 4;
        // Members are compared by position, so the same members in another order usually make the
        // lists differ.
        if (ks_compare(T::of(c), T::of(d)))
            return 2;
    }
    return 0;
}

template <typename T> ks_ob *create()
{
    auto *l = static_cast<typename T::list *>(ks_al_mem(sizeof(typename T::list)));
    if (!l)
        return nullptr;
    *l = typename T::list{T::id, 0, nullptr, nullptr};
    return l;
}

// Appends m, which the list takes over; false, deleting m, when the cell
// cannot be made.
template <typename T> bool append_owned(typename T::list *l, typename T::member *m)
{
    // The append operation returns nothing, so a growing n is the sign that the member was taken.
    const int before = l->n;
    T::append(l, m);
    if (l->n != before)
        return true;
    // This clears the local pointer only. After false the caller must not use or delete its own
    // copy of m, because the member is gone.
    ks_delete(reinterpret_cast<ks_ob **>(&m));
    return false;
}

template <typename T> ks_ob *copy(ks_ob *ob)
{
    typename T::list *src = as<T>(ob);
    auto *l = as<T>(ks_create(T::id));
    if (!l)
        return nullptr;
    typename T::cell *c = T::first(src);
    // Bounded by n as well as by the end of the chain, so a source ring is copied once around.
    for (int i = 0; i < src->n && c; ++i, c = c->next) {
        if (!T::of(c))
            continue;
        // A member that cannot be copied fails the copy: a shorter list is
        // not a copy.
        auto *m = static_cast<typename T::member *>(ks_copy(T::of(c)));
        // When ks_copy fails there is no member to clean up, and when the append fails
        // append_owned has already deleted it. What remains is the new list with the members
        // copied so far, and it is deleted as a whole.
        if (!m || !append_owned<T>(l, m)) {
            ks_delete(reinterpret_cast<ks_ob **>(&l));
            return nullptr;
        }
    }
    return l;
}

template <typename T> int destroy(ks_ob **ob)
{
    typename T::list *l = as<T>(*ob);
    typename T::cell *c = T::first(l);
    // A ring is cut open first. The last cell's next would otherwise lead back to the first cell,
    // which is freed by then; in an open chain prev is null and nothing changes.
    if (c && c->prev)
        c->prev->next = nullptr;
    while (c) {
        // The link is saved first because the cell is freed before the loop moves on.
        typename T::cell *next = c->next;
        ks_delete(reinterpret_cast<ks_ob **>(&T::of(c)));
        free_cell<T>(c);
        c = next;
    }
    ks_dal_mem(ob, sizeof(typename T::list));
    return 0;
}

template <typename T> int print(ks_ob *ob, int level)
{
    typename T::list *l = as<T>(ob);
    if (level == 0)
        return 0;
    T::print_head(l);
    if (level == 1)
        return 0;
    int answer = 0;
    // Members are printed two levels down, at 0 for level 2. A failing member sets the answer to
    // -1 and the rest are still printed.
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c))
        if (ks_print(T::of(c), level - 2))
            answer = -1;
    return answer;
}

template <typename T> int write(ks_ob *ob, FILE *stream)
{
    typename T::list *l = as<T>(ob);
    // Checked before the first byte: a null member cannot be written.
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c))
        if (!T::of(c))
            return -1;
    // A 1 goes before each member and a 0 closes the list, so two members are stored as 1, member,
    // 1, member, 0. No count is written; read goes by the marks.
    const int one = 1, zero = 0;
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c))
        if (ks_fwrite_ints(&one, 1, stream) != 1 || ks_write(T::of(c), stream))
            return -1;
    return ks_fwrite_ints(&zero, 1, stream) == 1 ? 0 : -1;
}

template <typename T> int read(FILE *stream, ks_ob *ob)
{
    typename T::list *l = as<T>(ob);
    for (;;) {
        // The start value is neither of the two valid marks, and a mark other than 0 or 1 fails
        // the read.
        int mark = -1;
        // On this and the later failures the members read so far stay in the list, which still
        // belongs to the caller.
        if (ks_fread_ints(&mark, 1, stream) != 1)
            return -1;
        if (mark == 0)
            return 0;
        if (mark != 1)
            return -1;
        // A member that fails to read fails the list: a shorter list is not
        // what was written.  A record of another class is not a member.
        ks_ob *m = ks_read(stream);
        if (!m)
            return -1;
        // The class has to be tested before the cast below, which would otherwise treat a foreign
        // object as a member. The rejected object is deleted here because nothing else holds it.
        if (ks_id_object(m) != T::member_id) {
            ks_delete(&m);
            return -1;
        }
        if (!append_owned<T>(l, static_cast<typename T::member *>(m)))
            return -1;
    }
}

// Serves as next, prev and owner of both classes: a list reports no neighbours and no owner.
ks_ob *null_neighbour(ks_ob *) { return nullptr; }

template <typename T> ks_ob *index(ks_ob *ob, int i)
{
    typename T::list *l = as<T>(ob);
    // This also keeps the remainder below from dividing by zero.
    if (l->n <= 0)
        return nullptr;
    // Indexes wrap around, and the C++ remainder keeps the sign of i, hence the correction after
    // it. For n = 3, 4 becomes 1, while -1 stays -1 and is then raised to 2, the last member.
    i %= l->n;
    if (i < 0)
        i += l->n;
    typename T::cell *c = T::first(l);
    // The test of c covers a chain with fewer than n cells, for which the answer is null.
    for (; i > 0 && c; --i)
        c = c->next;
    return c ? T::of(c) : nullptr;
}

// The stored n is trusted; the cells are not counted.
template <typename T> int count(ks_ob *ob) { return as<T>(ob)->n; }

template <typename T> int size_of(ks_ob *ob)
{
    typename T::list *l = as<T>(ob);
    long long bytes = sizeof(typename T::list);
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c)) {
        bytes += sizeof(void *);
        if (T::of(c))
            bytes += ks_size(T::of(c));
    }
    return ks__size_answer(bytes);
}

template <typename T> int display(ks_ob *ob)
{
    typename T::list *l = as<T>(ob);
    int answer = 0;
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c))
        if (ks_display(T::of(c)))
            answer = -1;
    return answer;
}

template <typename T> int dim(ks_ob *ob)
{
    typename T::list *l = as<T>(ob);
    // The list takes the largest dimension among its members, so members of dimension 2 and 3 give
    // 3, and an empty list gives 0.
    int d = 0;
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c)) {
        const int md = ks_dim(T::of(c));
        if (md > d)
            d = md;
    }
    return d;
}

// These three stand in for the operations on a stored box, which a list does not offer; box_get
// works its box out from the members on each call.
ks_mmbox *no_box(ks_ob *) { return nullptr; }
int no_box_del(ks_ob *) { return -1; }
int no_box_set(ks_ob *, const double *, const double *) { return -1; }

// Widens min and max (k coordinates filled so far) by the box of one member
// of dimension d, whose corners are in mn and mx; answers the new k.
int widen(double *min, double *max, int k, const double *mn, const double *mx, int d)
{
    // Coordinates not covered so far are copied, as there is nothing yet to compare them with.
    // With k = 2 and a member of d = 3, coordinate 2 is copied, coordinates 0 and 1 are widened
    // below, and 3 is answered.
    for (int j = k; j < d; ++j) {
        min[j] = mn[j];
        max[j] = mx[j];
    }
    if (d > k)
        k = d;
    // Bounded by d too: a member of lower dimension has no say in the higher coordinates.
    for (int j = 0; j < k && j < d; ++j) {
        if (mn[j] < min[j])
            min[j] = mn[j];
        if (mx[j] > max[j])
            max[j] = mx[j];
    }
    return k;
}

int box_get(ks_ob *ob, double *min, double *max)
{
    if (!min || !max)
        return -1;
    // A minimum above the maximum marks an empty box for the case that no member supplies one. The
    // first member that does overwrites it, because k is still 0. Both arrays need room for as
    // many coordinates as the list's dimension.
    min[0] = 1.0;
    max[0] = -1.0;
    int k = 0;
    // The generic count and index are used here, so one function serves both classes without being
    // a template.
    const int n = ks_count(ob);
    for (int i = 0; i < n; ++i) {
        ks_ob *m = ks_index(ob, i);
        const int d = ks_dim(m);
        if (d <= 0)
            continue;
        double stack_min[kStackCoords], stack_max[kStackCoords];
        double *mn = stack_min, *mx = stack_max;
        if (d > kStackCoords) {
            mn = ks_al_dbl(d);
            // The second array is requested only if the first was obtained, so testing mx covers
            // both failures.
            mx = mn ? ks_al_dbl(d) : nullptr;
            if (!mx) {
                ks_dal_dbl(&mn, d);
                return -1;
            }
        }
        // A member that cannot give its box is left out and does not fail the whole list.
        if (ks_box_get(m, mn, mx) >= 0)
            k = widen(min, max, k, mn, mx, d);
        // The condition has to match the one that allocated, since the stack arrays must not reach
        // the deallocator.
        if (d > kStackCoords) {
            ks_dal_dbl(&mn, d);
            ks_dal_dbl(&mx, d);
        }
    }
    // k is still 0 when no member contributed a box, and that is answered as a failure.
    return k > 0 ? 0 : -1;
}

// Applies op to each member along next; -1 when any answered non-zero.
template <typename T, typename Op> int each_member(ks_ob *ob, Op op)
{
    typename T::list *l = as<T>(ob);
    int answer = 0;
    // The walk goes on past a member that fails, and members already changed stay changed, so -1
    // can leave the list partly altered.
    for (typename T::cell *c = T::first(l); c; c = after<T>(l, c))
        if (op(T::of(c)))
            answer = -1;
    return answer;
}

template <typename T> int mirror(ks_ob *ob, const double *P, const double *N)
{
    return each_member<T>(ob, [&](ks_ob *m) { return ks_mirror(m, P, N); });
}

template <typename T> int scale(ks_ob *ob, const double *P, double s)
{
    return each_member<T>(ob, [&](ks_ob *m) { return ks_scale(m, P, s); });
}

template <typename T> int transform(ks_ob *ob, double **M)
{
    // The captured arguments are used only while each_member runs, so capturing by reference is
    // enough here and in the sibling operations.
    return each_member<T>(ob, [&](ks_ob *m) { return ks_transform(m, M); });
}

template <typename T> int translate(ks_ob *ob, const double *V)
{
    return each_member<T>(ob, [&](ks_ob *m) { return ks_translate(m, V); });
}

template <typename T>
ks_class_record *register_class(ks_class_record **registry, ks_class_record *out,
                                const ks_class_messages *messages)
{
    // Starts from a copy of the parent's record, so an operation not assigned below is inherited
    // from KS_GOB.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = T::name;
    r.size = sizeof(typename T::list);
    r.messages = messages;
    r.check = check<T>;
    r.check_debug = check_debug<T>;
    r.compare = compare<T>;
    r.copy = copy<T>;
    r.create = create<T>;
    r.destroy = destroy<T>;
    r.print = print<T>;
    r.read = read<T>;
    r.write = write<T>;
    r.next = null_neighbour;
    r.prev = null_neighbour;
    r.owner = null_neighbour;
    r.index = index<T>;
    r.count = count<T>;
    r.size_of = size_of<T>;
    r.display = display<T>;
    r.box = no_box;
    r.boxdel = no_box_del;
    r.box_get = box_get;
    r.box_set = no_box_set;
    r.dim = dim<T>;
    r.mirror = mirror<T>;
    r.scale = scale<T>;
    r.transform = transform<T>;
    r.translate = translate<T>;
    *out = r;
    // The registry stores the pointer itself, so `out` must refer to storage that lasts, as the
    // two static records do.
    registry[T::id] = out;
    return out;
}

} // namespace

extern "C" {

ks_crvs *ks_bld_crvs(ks_crvs *next, ks_crvs *prev, ks_curve *crv)
{
    // Links the cell to its neighbours but not to any list, so a caller working on a list must
    // adjust n and the first cell itself.
    return bld_cell<curves>(next, prev, crv);
}

void ks_db_crvsl(ks_crvs **cell)
{
    if (!cell || !*cell)
        return;
    // Frees the given cell and those after it, up to a null link or back at the start. It moves
    // only forward, so an open chain is freed completely only from its first cell.
    ks_crvs *start = *cell, *c = start;
    do {
        ks_crvs *next = c->next;
        ks_delete(reinterpret_cast<ks_ob **>(&c->crv));
        free_cell<curves>(c);
        c = next;
    } while (c && c != start);
    *cell = nullptr;
}

ks_crvs_list *ks_bld_crvl(ks_curve *crv) { return bld_list<curves>(crv); }

void ks_db_crvl(ks_crvs_list **list) { ks_delete(reinterpret_cast<ks_ob **>(list)); }

ks_srfs *ks_bld_srfs(ks_srfs *next, ks_srfs *prev, ks_surface *srf)
{
    return bld_cell<surfaces>(next, prev, srf);
}

void ks_db_srfs(ks_srfs **cell)
{
    if (!cell || !*cell)
        return;
    // Just this one cell and its surface are freed, and the neighbours are not relinked; a caller
    // taking a cell out of a chain has to join them itself.
    ks_delete(reinterpret_cast<ks_ob **>(&(*cell)->srf));
    free_cell<surfaces>(*cell);
    *cell = nullptr;
}

ks_srfs_list *ks_bld_srfl(ks_surface *srf) { return bld_list<surfaces>(srf); }

void ks_db_srfl(ks_srfs_list **list) { ks_delete(reinterpret_cast<ks_ob **>(list)); }

void ks_srfl_app_srf(ks_srfs_list *list, ks_surface *srf)
{
    if (!list || !srf)
        return;
    ks_srfs *last = nullptr;
    if (list->n > 0 && list->srfs0) {
        // The last cell is the one whose next is null or, in a ring, the first cell again.
        last = list->srfs0;
        while (last->next && last->next != list->srfs0)
            last = last->next;
    }
    // Passing last->next keeps the shape of the chain. In a ring of A and B the new cell goes
    // between B and A, so the ring stays closed; in an open chain next is null and the cell
    // becomes the end.
    ks_srfs *c = ks_bld_srfs(last ? last->next : nullptr, last, srf);
    // Leaving n unchanged is the only sign of failure, and append_owned depends on it; the surface
    // still belongs to the caller.
    if (!c)
        return;
    // The first cell appended to an empty list also becomes its cursor; later appends leave the
    // cursor where it is.
    if (!list->srfs0) {
        list->srfs0 = c;
        list->srfs = c;
    }
    ++list->n;
}

ks_class_record *ks__register_CRVS_LIST_ID(ks_class_record **registry)
{
    return register_class<curves>(registry, &g_crvl_record, &crvl_messages);
}

ks_class_record *ks__register_SRFS_LIST_ID(ks_class_record **registry)
{
    return register_class<surfaces>(registry, &g_srfl_record, &srfl_messages);
}

} // extern "C"
