/*
 * Carries out operations on objects of any class by looking up the class record from the object's
 * id and calling the matching slot. Basic operations find the record through record_of, while
 * geometric ones go through geometric_record, which also demands descent from KS_GOB_ID. An empty
 * slot yields a fixed fallback such as null, 0 or -1. Rotation, projection and 4 x 4 transforms
 * build a matrix of the object's dimension and finish in ks_transform, the first two using a
 * shared static workspace.
 */
#include "object/model/generic.h"

#include "numerics/transform.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/model/check_hooks_internal.h"

namespace {

const ks_class_record *record_of(const ks_ob *ob)
{
    return ob ? ks_get_class_record(ks_id_object(ob)) : nullptr;
}

// The record of a geometric object, or null.
const ks_class_record *geometric_record(const ks_ob *ob)
{
    const ks_class_id id = ks_id_object(ob);
    return id && ks_child(id, KS_GOB_ID) ? ks_get_class_record(id) : nullptr;
}

// Square matrix workspace of ks_rotate and ks_project: a static 5 x 5 matrix,
// replaced by a kept heap matrix only when a larger order is asked for.
constexpr int kStaticOrder = 5;
double g_static_block[kStaticOrder * kStaticOrder];
double *g_static_rows[kStaticOrder];
double *g_big_block = nullptr;
double **g_big_rows = nullptr;
// Zero means that no heap matrix is held.
int g_big_order = 0;

void release_big()
{
    if (!g_big_block)
        return;
    // The sizes passed on freeing come from g_big_order, so it may be reset only after both blocks
    // are gone.
    const size_t n = static_cast<size_t>(g_big_order);
    void *block = g_big_block;
    void *rows = g_big_rows;
    ks_dal_mem(&block, n * n * sizeof(double));
    ks_dal_mem(&rows, n * sizeof(double *));
    g_big_block = nullptr;
    g_big_rows = nullptr;
    g_big_order = 0;
}

double **matrix_workspace(int order)
{
    if (order <= kStaticOrder) {
        // A small request also frees the kept heap matrix, so rows returned by an earlier, larger
        // request are no longer valid afterwards.
        release_big();
        for (int i = 0; i < kStaticOrder; ++i)
            g_static_rows[i] = g_static_block + i * kStaticOrder;
        return g_static_rows;
    }
    // A larger kept matrix serves smaller orders too: after order 8, a request for 6 gets the same
    // rows, while one for 4 goes to the static block.
    if (order <= g_big_order)
        return g_big_rows;
    release_big();
    const size_t n = static_cast<size_t>(order);
    auto *block = static_cast<double *>(ks_al_mem(n * n * sizeof(double)));
    auto *rows = static_cast<double **>(ks_al_mem(n * sizeof(double *)));
    // Both blocks are needed. On failure the globals stay in the empty state left by release_big,
    // so a later call starts afresh.
    if (!block || !rows) {
        void *b = block, *r = rows;
        ks_dal_mem(&b, n * n * sizeof(double));
        ks_dal_mem(&r, n * sizeof(double *));
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i)
        rows[i] = block + i * n;
    g_big_block = block;
    g_big_rows = rows;
    g_big_order = order;
    return rows;
}

// Cuts a 4 x 4 homogeneous matrix down to dimension d (1 to 3): the leading
// d x d block, column 3 as translation and row 3 as homogeneous row.
void cut_4x4(const double H[4][4], int d, double out[4][4], double *rows[4])
{
    for (int i = 0; i <= d; ++i) {
        // Index d maps to 3 and the others map to themselves. For d = 2 rows and columns 0, 1 and
        // 3 are kept, so out[0][2] takes the x translation from H[0][3].
        const int hi = i < d ? i : 3;
        for (int j = 0; j <= d; ++j) {
            const int hj = j < d ? j : 3;
            out[i][j] = H[hi][hj];
        }
        rows[i] = out[i];
    }
}

int check_object(ks_ob *ob)
{
    if (!ob)
        return -1;
    const ks_class_id id = ks_id_object(ob);
    if (id == 0)
        return -2;
    // The id must survive the trip to its name and back. This fails for an id without a record,
    // and also when a lower id has the same name, because ks_id returns the smallest match.
    if (ks_id(ks_name(id)) != id)
        return -3;
    const ks_class_record *rec = ks_get_class_record(id);
    if (!rec || !rec->check)
        return -4;
    return rec->check(ob);
}

} // namespace

extern "C" {

int ks_check(ks_ob *ob)
{
#if PNKS_EDITION_32
    // The edition reports every object entered and left, so a collector can
    // rebuild the path down to the object whose own rule failed.
    ks__check_report_pre(ob);
    // The result is held so that the closing report can receive it; nested checks report between
    // the two calls.
    const int r = check_object(ob);
    ks__check_report_post(ob, r);
    return r;
#else
    return check_object(ob);
#endif
}

int ks_check_debug(ks_ob *ob, int indent)
{
    if (!ob) {
        ks_print_message(ob, -1, indent);
        return 100;
    }
    const ks_class_id id = ks_id_object(ob);
    // Unlike check_object, this does not stop at a bad id but goes on to the later tests. An
    // unregistered id such as 40 prints message -3, then -4, and returns 100.
    if (id == 0)
        ks_print_message(ob, -2, indent);
    if (ks_id(ks_name(id)) != id)
        ks_print_message(ob, -3, indent);
    const ks_class_record *rec = ks_get_class_record(id);
    if (rec && rec->check_debug)
        return rec->check_debug(ob, indent);
    ks_print_message(ob, -4, indent);
    return 100;
}

int ks_compare(ks_ob *a, ks_ob *b)
{
    if (!a && !b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return -2;
    const ks_class_record *rec = record_of(a);
    if (!rec)
        return -3;
    if (ks_id_object(a) != ks_id_object(b))
        return -4;
    // Two objects of the same class count as equal when the class has no compare function.
    if (!rec->compare)
        return 0;
    const int r = rec->compare(a, b);
    // Positive class results are shifted by 500, so 3 is returned as 503; zero and negative
    // results pass unchanged.
    return r > 0 ? r + 500 : r;
}

ks_ob *ks_copy(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->copy ? rec->copy(ob) : nullptr;
}

ks_ob *ks_create(ks_class_id id)
{
    const ks_class_record *rec = ks_get_class_record(id);
    return rec && rec->create ? rec->create() : nullptr;
}

int ks_delete(ks_ob **ob)
{
    if (!ob || !*ob)
        return 0;
    const ks_class_record *rec = record_of(*ob);
    // Without a destroy slot the caller's pointer is left as it is. The return value is 0 on every
    // path, so only the pointer shows whether the object was destroyed.
    if (!rec || !rec->destroy)
        return 0;
    rec->destroy(ob);
    *ob = nullptr;
    return 0;
}

ks_ob *ks_next(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->next ? rec->next(ob) : nullptr;
}

ks_ob *ks_prev(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->prev ? rec->prev(ob) : nullptr;
}

ks_ob *ks_owner(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->owner ? rec->owner(ob) : nullptr;
}

ks_ob *ks_index(ks_ob *ob, int i)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->index ? rec->index(ob, i) : nullptr;
}

int ks_count(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->count ? rec->count(ob) : 0;
}

int ks_size(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->size_of ? rec->size_of(ob) : 0;
}

int ks_display(ks_ob *ob)
{
    const ks_class_record *rec = record_of(ob);
    return rec && rec->display ? rec->display(ob) : 0;
}

ks_mmbox *ks_box(ks_ob *ob)
{
    const ks_class_record *rec = geometric_record(ob);
    return rec && rec->box ? rec->box(ob) : nullptr;
}

int ks_boxdel(ks_ob *ob)
{
    // A null object, a class outside the KS_GOB_ID branch and an empty slot all give -1.
    const ks_class_record *rec = geometric_record(ob);
    return rec && rec->boxdel ? rec->boxdel(ob) : -1;
}

int ks_box_get(ks_ob *ob, double *min, double *max)
{
    const ks_class_record *rec = geometric_record(ob);
    return rec && rec->box_get ? rec->box_get(ob, min, max) : -1;
}

int ks_box_set(ks_ob *ob, const double *min, const double *max)
{
    const ks_class_record *rec = geometric_record(ob);
    return rec && rec->box_set ? rec->box_set(ob, min, max) : -1;
}

int ks_dim(ks_ob *ob)
{
    const ks_class_record *rec = geometric_record(ob);
    return rec && rec->dim ? rec->dim(ob) : -1;
}

int ks_mirror(ks_ob *ob, const double *P, const double *N)
{
    // A dimension above 1 proves that geometric_record found a record, since ks_dim returns -1
    // otherwise. That is why rec is used below without a null test; ks_scale, ks_translate and
    // ks_transform rely on the same reasoning.
    if (!P || !N || ks_dim(ob) <= 1)
        return -1;
    const ks_class_record *rec = geometric_record(ob);
    return rec->mirror ? rec->mirror(ob, P, N) : -1;
}

int ks_scale(ks_ob *ob, const double *P, double s)
{
    if (!P || ks_dim(ob) <= 0)
        return -1;
    const ks_class_record *rec = geometric_record(ob);
    return rec->scale ? rec->scale(ob, P, s) : -1;
}

int ks_translate(ks_ob *ob, const double *V)
{
    if (!V || ks_dim(ob) <= 0)
        return -1;
    const ks_class_record *rec = geometric_record(ob);
    return rec->translate ? rec->translate(ob, V) : -1;
}

int ks_transform(ks_ob *ob, double **M)
{
    const int d = ks_dim(ob);
    if (d <= 0 || !M)
        return -1;
    // The matrix is homogeneous, so an object of dimension d needs d + 1 row pointers: four for a
    // 3-D object.
    for (int i = 0; i <= d; ++i)
        if (!M[i])
            return -1;
    const ks_class_record *rec = geometric_record(ob);
    return rec->transform ? rec->transform(ob, M) : -1;
}

int ks_transform_4x4(ks_ob *ob, const double *H)
{
    const int d = ks_dim(ob);
    if (d < 1 || d > 3 || !H)
        return -1;
    double h[4][4];
    // H holds 16 values row by row, so H[7] becomes h[1][3], the y translation.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            h[i][j] = H[4 * i + j];
    double cut[4][4];
    double *rows[4];
    cut_4x4(h, d, cut, rows);
    return ks_transform(ob, rows);
}

int ks_rotate(ks_ob *ob, const double *P, const double *A, double angle)
{
    // A zero angle succeeds before the object, P and A are looked at.
    if (angle == 0.0)
        return 0;
    const int d = ks_dim(ob);
    if ((d != 2 && d != 3) || !P || !A)
        return -1;
    // Order 4 fits the static block, so this request cannot fail and the result needs no null
    // test.
    double **H = matrix_workspace(4);
    // The factor is pi / 180: angle is given in degrees, and 90 becomes about 1.5708 radians.
    ks_H_rot_pt(P, A, angle * 0.017453292519943295, H);
    if (d == 3)
        return ks_transform(ob, H);
    // A 2-D object takes the rotation cut as ks_transform_4x4 cuts, so the
    // translation of an axis that misses the origin is kept.
    double h[4][4];
    // The workspace rows lie 5 doubles apart, whereas cut_4x4 expects a packed 4 x 4 array, so the
    // values are copied.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            h[i][j] = H[i][j];
    double cut[4][4];
    double *rows[4];
    cut_4x4(h, d, cut, rows);
    return ks_transform(ob, rows);
}

int ks_project(ks_ob *ob, const double *P, const double *N)
{
    const int d = ks_dim(ob);
    if (d < 2 || !P || !N)
        return -1;
    // Dimensions up to 4 use the static block; from 5 on the heap matrix is needed, and that
    // allocation can fail.
    double **M = matrix_workspace(d + 1);
    if (!M)
        return -1;
    // The matrix maps x to x - ((x - P) . N) N, the foot of the perpendicular on the plane through
    // P. N is not normalised here and must have unit length. With P = (0, 0, 5) and N = (0, 0, 1),
    // pn is 5, M[2][2] is 0 and M[2][3] is 5, so (1, 2, 3) goes to (1, 2, 5).
    double pn = 0.0;
    for (int j = 0; j < d; ++j)
        pn += P[j] * N[j];
    for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j)
            M[i][j] = (i == j ? 1.0 : 0.0) - N[i] * N[j];
        M[i][d] = N[i] * pn;
    }
    // The workspace keeps values from earlier calls, so the homogeneous row has to be written out
    // in full as 0, ..., 0, 1.
    for (int j = 0; j < d; ++j)
        M[d][j] = 0.0;
    M[d][d] = 1.0;
    return ks_transform(ob, M);
}

} // extern "C"
