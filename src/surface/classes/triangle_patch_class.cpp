// Class KS_TRIBEZIER: the operations the generic dispatchers reach for a
// triangular Bezier patch, its object-file body and its print.
#include <cstring>

#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/print_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance_predicates.h"
#include "object/file/file_io.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/model/unit_domain_internal.h"
#include "object/parametric/parametric.h"
#include "surface/classes/triangle_patch.h"
#include "surface/classes/triangle_patch_internal.h"

namespace {

ks_tribezier *as_tri(ks_ob *ob) { return static_cast<ks_tribezier *>(ob); }

// Doubles in the control-point array.
long long net_doubles(const ks_tribezier *t)
{
    // The count is taken in 64 bits so that the product is not cut to int width. Dim 3, rat 1 and
    // degree 2 give 4 * 6 = 24 doubles.
    return static_cast<long long>(t->dim + t->rat) * KS_TRI_NPTS(static_cast<long long>(t->degree));
}

void mark_box_empty(ks_tribezier *t)
{
    // min[0] > max[0] is the mark tri_box_get tests before it recomputes the box; the other
    // entries play no part in that test.
    t->min[0] = t->min[1] = 1.0;
    t->min[2] = 0.0;
    t->max[0] = t->max[1] = t->max[2] = -1.0;
}

// Entry 0 states how many messages follow and entry i explains return code i, so a new code needs
// both its text and a new count.
const char *const check_messages[] = {
    "0: 1 (number of valid KS_TRIBEZIER ks_check() messages)",
    "1: The KS_TRIBEZIER class record has been corrupted.",
};
const char *const compare_messages[] = {
    "0: 5 (number of valid KS_TRIBEZIER ks_compare() messages)",
    "1: Different ->degree values",
    "2: Different ->dim values",
    "3: Different ->rat values",
    "4: Different ->type values",
    "5: Different control point values",
};
const ks_class_messages messages = {check_messages, compare_messages};

int tri_check(ks_ob *)
{
    // The object itself is not examined: the registered class record is checked against the
    // parent, name and size that ks__register_TRIANGLE_ID stores. Any failure becomes 1, the one
    // code check_messages explains.
    return ks_check_class_rec(KS_TRIANGLE_ID, KS_POB2_ID, "KS_TRIBEZIER",
                              static_cast<int>(sizeof(ks_tribezier))) != 0
               ? 1
               : 0;
}

int tri_check_debug(ks_ob *ob, int indent)
{
    if (tri_check(ob) == 0)
        return 0;
    ks_print_message(ob, 1, indent);
    return 100;
}

// The first difference found decides the code. The shape fields go first because the point loop
// relies on both nets having the same layout. The cached box is not compared.
int tri_compare(ks_ob *oa, ks_ob *ob)
{
    const ks_tribezier *a = as_tri(oa), *b = as_tri(ob);
    if (a->degree != b->degree)
        return 1;
    if (a->dim != b->dim)
        return 2;
    if (a->rat != b->rat)
        return 3;
    if (a->type != b->type)
        return 4;
    const int k = static_cast<int>(a->dim + a->rat);
    const int n = KS_TRI_NPTS(static_cast<int>(a->degree));
    // Two patches without a net are equal; a net on one side only counts as different control
    // points.
    if (!a->P || !b->P)
        return a->P == b->P ? 0 : 5;
    for (int i = 0; i < n; ++i)
        if (!ks_q_V_equal(a->P + static_cast<long long>(i) * k, b->P + static_cast<long long>(i) * k, k))
            return 5;
    return 0;
}

ks_ob *tri_create()
{
    auto *t = static_cast<ks_tribezier *>(ks_al_mem(sizeof(ks_tribezier)));
    if (!t)
        return nullptr;
    std::memset(t, 0, sizeof *t);
    t->id = KS_TRIANGLE_ID;
    t->P = nullptr;
    // Zeroed memory alone would read as a valid box with both corners at the origin.
    mark_box_empty(t);
    t->degree = 0;
    t->dim = 0;
    t->rat = 0;
    t->type = 0;
    return t;
}

int tri_destroy(ks_ob **ob)
{
    ks_tribezier *t = as_tri(*ob);
    // The freed size is worked out from dim, rat and degree, so these must still describe P when
    // the patch is destroyed.
    if (t->P)
        ks_dal_dbl(&t->P, static_cast<int>(net_doubles(t)));
    ks_dal_mem(ob, sizeof(ks_tribezier));
    return 0;
}

ks_ob *tri_copy(ks_ob *ob)
{
    const ks_tribezier *s = as_tri(ob);
    auto *t = static_cast<ks_tribezier *>(ks_create(KS_TRIANGLE_ID));
    if (!t)
        return nullptr;
    // The net is copied before the shape fields are set: if its allocation fails, t still has a
    // null P and ks_delete releases just the record.
    if (s->P) {
        const long long n = net_doubles(s);
        t->P = ks_al_dbl(static_cast<int>(n));
        if (!t->P) {
            ks_ob *o = t;
            ks_delete(&o);
            return nullptr;
        }
        std::memcpy(t->P, s->P, sizeof(double) * static_cast<size_t>(n));
    }
    t->degree = s->degree;
    t->dim = s->dim;
    t->rat = s->rat;
    t->type = s->type;
    // An empty mark is copied too, so the copy then works out its own box on demand.
    std::memcpy(t->min, s->min, sizeof t->min);
    std::memcpy(t->max, s->max, sizeof t->max);
    return t;
}

int tri_print(ks_ob *ob, int level)
{
    if (level <= 0)
        return 0;
    const ks_tribezier *t = as_tri(ob);
    ks::print_text("triangle pointer: %p\n", static_cast<const void *>(t));
    ks::print_text("->dim             %d\n", static_cast<int>(t->dim));
    ks::print_text("->type            %d\n", static_cast<int>(t->type));
    ks::print_text("->degree          %d\n", static_cast<int>(t->degree));
    ks::print_text("->rat             %d%s", static_cast<int>(t->rat),
                   t->rat ? "  (homogeneous rational)\n" : "  (not rational)\n");
    ks::print_text("->P              %p\n", static_cast<const void *>(t->P));
    if (level == 1 || !t->P)
        return 0;
    const int d = static_cast<int>(t->degree);
    const int k = static_cast<int>(t->dim + t->rat);
    const double *p = t->P;
    // Row h holds h + 1 points, so degree 2 prints rows of 1, 2 and 3. Coordinates appear as
    // stored, with any weight last and not divided out.
    for (int h = 0; h <= d; ++h) {
        for (int i = 0; i <= h; ++i) {
            ks_prstr("[");
            for (int c = 0; c < k; ++c)
                ks::print_text(" %g", *p++);
            ks_prstr(" ]");
        }
        ks_prstr("\n");
    }
    return 0;
}

// The ranges a stored patch must keep: what the writer refuses to store
// the reader refuses to load.
bool storable_shape(long long dim, long long degree, long long rat, long long type)
{
    // The limits also bound the array: 16 doubles for each of 256 * 257 / 2 = 32896 points make
    // 526336, which fits the int counts of the reader and writer. A type up to 255 fits the
    // unsigned char it is loaded into.
    return dim >= 1 && dim <= 15 && degree >= 1 && degree <= 255 && (rat == 0 || rat == 1) &&
           type >= 0 && type <= 255;
}

int tri_write(ks_ob *ob, FILE *stream)
{
    const ks_tribezier *t = as_tri(ob);
    // All tests come before the first write, so a refused patch leaves the stream untouched.
    if (!storable_shape(t->dim, t->degree, t->rat, t->type) || !t->P)
        return -1;
    const long long n = net_doubles(t);
    if (!ks::all_finite(t->P, n))
        return -1;
    // tri_read takes the four values in this same order; the box is not stored.
    const int head[4] = {static_cast<int>(t->dim), static_cast<int>(t->degree),
                         static_cast<int>(t->rat), static_cast<int>(t->type)};
    if (ks_fwrite_ints(head, 4, stream) != 4)
        return -1;
    if (ks_fwrite_doubles(t->P, static_cast<int>(n), stream) != static_cast<int>(n))
        return -1;
    return 0;
}

int tri_read(FILE *stream, ks_ob *ob)
{
    ks_tribezier *t = as_tri(ob);
    int head[4];
    if (ks_fread_ints(head, 4, stream) != 4)
        return -1;
    if (!storable_shape(head[0], head[1], head[2], head[3]))
        return -1;
    const int n = (head[0] + head[2]) * KS_TRI_NPTS(head[1]);
    // The new net is read into its own array, so a short or non-finite read leaves the patch with
    // its old net and shape.
    double *P = ks_al_dbl(n);
    if (!P)
        return -1;
    if (ks_fread_doubles(P, n, stream) != n || !ks::all_finite(P, n)) {
        ks_dal_dbl(&P, n);
        return -1;
    }
    // The old net must go while the old shape fields are in place, since net_doubles sizes it from
    // them.
    if (t->P)
        ks_dal_dbl(&t->P, static_cast<int>(net_doubles(t)));
    t->P = P;
    t->dim = static_cast<unsigned>(head[0]);
    t->degree = static_cast<unsigned>(head[1]);
    t->rat = static_cast<unsigned>(head[2]);
    t->type = static_cast<unsigned char>(head[3]);
    mark_box_empty(t);
    return 0;
}

ks_ob *tri_none(ks_ob *) { return nullptr; }
ks_ob *tri_index(ks_ob *, int) { return nullptr; }
int tri_count(ks_ob *) { return 0; }

int tri_size(ks_ob *ob)
{
    const ks_tribezier *t = as_tri(ob);
    return ks__size_answer(static_cast<long long>(sizeof(ks_tribezier)) +
                           8LL * net_doubles(t));
}

int tri_display(ks_ob *ob)
{
    const ks_tribezier *t = as_tri(ob);
    ks_spline *holder = nullptr;
    int answer = 0;
    const int n = ks_display_density_get();
    for (int k = 0; k <= n; ++k) {
        // Parameters stop short of 1: a density of 3 gives 0, 0.25, 0.5 and 0.75 on each of three
        // sides, so 12 curves. A failed curve does not stop the rest.
        const double x = static_cast<double>(k) / (n + 1);
        for (int side = 2; side >= 0; --side) {
            ks_spline *bs = ks_bs_tri(t, x, side, &holder);
            if (!bs || ks_display(bs) < 0)
                answer = -1;
        }
    }
    ks_Bez_ret(&holder);
    return answer;
}

// The box lives in the record's own min and max arrays, so no ks_mmbox is handed out; tri_box_get
// serves it instead.
ks_mmbox *tri_box(ks_ob *) { return nullptr; }

int tri_boxdel(ks_ob *ob)
{
    ks_tribezier *t = as_tri(ob);
    // Spoiling the first coordinate is enough, as tri_box_get looks at no other to decide whether
    // to recompute.
    t->min[0] = 1.0;
    t->max[0] = -1.0;
    return 0;
}

int tri_box_get(ks_ob *ob, double *min, double *max)
{
    ks_tribezier *t = as_tri(ob);
    const int nd = t->dim < 3 ? static_cast<int>(t->dim) : 3;
    // The result is kept in the patch and later calls skip the loop, so code that changes P must
    // mark the box empty or the old one is returned.
    if (t->min[0] > t->max[0]) {
        if (!t->P || nd < 1)
            return -1;
        const int k = static_cast<int>(t->dim + t->rat);
        const int n = KS_TRI_NPTS(static_cast<int>(t->degree));
        for (int i = 0; i < n; ++i) {
            const double *p = t->P + static_cast<long long>(i) * k;
            // Homogeneous points are divided by the weight behind their coordinates: (2, 4, 6)
            // with weight 2 counts as (1, 2, 3). For weight 0 the stored coordinates are taken
            // undivided.
            double wt = t->rat ? p[t->dim] : 1.0;
            if (wt == 0.0)
                wt = 1.0;
            for (int c = 0; c < nd; ++c) {
                const double x = p[c] / wt;
                // The first point overwrites the empty mark, which would otherwise mix into the
                // limits.
                if (i == 0 || x < t->min[c])
                    t->min[c] = x;
                if (i == 0 || x > t->max[c])
                    t->max[c] = x;
            }
        }
    }
    for (int c = 0; c < nd; ++c) {
        if (min)
            min[c] = t->min[c];
        if (max)
            max[c] = t->max[c];
    }
    return 0;
}

// A null corner leaves that side as it is. Once min[0] <= max[0], tri_box_get answers the stored
// values without looking at the control points.
int tri_box_set(ks_ob *ob, const double *min, const double *max)
{
    ks_tribezier *t = as_tri(ob);
    const int nd = t->dim < 3 ? static_cast<int>(t->dim) : 3;
    for (int c = 0; c < nd; ++c) {
        if (min)
            t->min[c] = min[c];
        if (max)
            t->max[c] = max[c];
    }
    return 0;
}

int tri_dim(ks_ob *ob) { return static_cast<int>(as_tri(ob)->dim); }

// The maps are not defined on a triangle: it is left as it is.
int tri_mirror(ks_ob *, const double *, const double *) { return 0; }
int tri_scale(ks_ob *, const double *, double) { return 0; }
int tri_transform(ks_ob *, double **) { return 0; }
int tri_translate(ks_ob *, const double *) { return 0; }

int tri_close_point(ks_ob *, const double *, double *) { return -1; }
int tri_point_on(ks_ob *, const double *, double, double *) { return -1; }

ks_ob *tri_onetwo(ks_ob *ob, double x, int side) { return ks_bs_tri(as_tri(ob), x, side, nullptr); }

ks_class_record g_record;

} // namespace

extern "C" ks_class_record *ks__register_TRIANGLE_ID(ks_class_record **registry)
{
    // Starting from a copy of the KS_POB2_ID record means that slots not set below keep that
    // class's entries.
    ks_class_record r = *ks__base_class_record(KS_POB2_ID);
    r.parent = KS_POB2_ID;
    r.name = "KS_TRIBEZIER";
    r.size = static_cast<int>(sizeof(ks_tribezier));
    r.messages = &messages;
    r.check = tri_check;
    r.check_debug = tri_check_debug;
    r.compare = tri_compare;
    r.copy = tri_copy;
    r.create = tri_create;
    r.destroy = tri_destroy;
    r.print = tri_print;
    r.read = tri_read;
    r.write = tri_write;
    r.next = tri_none;
    r.prev = tri_none;
    r.owner = tri_none;
    r.index = tri_index;
    r.count = tri_count;
    r.size_of = tri_size;
    r.display = tri_display;
    r.box = tri_box;
    r.boxdel = tri_boxdel;
    r.box_get = tri_box_get;
    r.box_set = tri_box_set;
    r.dim = tri_dim;
    r.mirror = tri_mirror;
    r.scale = tri_scale;
    r.transform = tri_transform;
    r.translate = tri_translate;
    r.close_point = tri_close_point;
    r.domain = ks::unit_domain;
    r.nparams = 2;
    r.point_on = tri_point_on;
    // The active slot takes one parameter; a triangle's classification needs
    // two, so the two-parameter default stays.
    r.eval_n.two = ks__tri_eval_n_op;
    r.span_count.two = ks::unit_span_count;
    r.span_vector.two = ks::unit_span_vector;
    r.onetwo = tri_onetwo;
    // The registry keeps the address of this static record, so the finished local copy is assigned
    // into it; a null registry just gets the record returned.
    g_record = r;
    if (registry)
        registry[KS_TRIANGLE_ID] = &g_record;
    return &g_record;
}
