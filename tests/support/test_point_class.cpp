/*
 * Builds a class record for a small point object and puts it in the kernel's class registry, so
 * that the generic calls reach the callbacks here through the object's class id. Registration must
 * come before make_test_point, which creates its object through ks_create. A point owns its
 * optional child: copying duplicates it, destroying deletes it, and the file callbacks store it
 * after the point's own numbers.
 */
#include "test_point_class.h"

#include <cstdio>

#include "object/model/class_registration_internal.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/file/object_file.h"

const char *const kTestPointName = "KS_TESTPOINT";

namespace {

const char *const check_msgs[] = {"0: 2 (number of valid KS_TESTPOINT ks_check() messages)",
                                  "1: The KS_TESTPOINT class record is corrupt.",
                                  "2: The KS_TESTPOINT has a bad dimension."};
const char *const compare_msgs[] = {"0: 2 (number of valid KS_TESTPOINT ks_compare() messages)",
                                    "1: The dimensions differ.", "2: The coordinates differ."};
const ks_class_messages messages = {check_msgs, compare_msgs};

ks_class_record g_record;

test_point *tp(ks_ob *ob) { return static_cast<test_point *>(ob); }

ks_ob *create()
{
    void *mem = ks_al_mem(sizeof(test_point));
    if (!mem)
        return nullptr;
    // Fills the raw memory completely, since destroy, copy and write all look at child.
    auto *p = static_cast<test_point *>(mem);
    *p = test_point{kTestPointId, 3, {0, 0, 0}, 0, nullptr};
    return p;
}

int destroy(ks_ob **ob)
{
    // The child goes first, because its pointer lives in the memory freed next.
    ks_delete(&tp(*ob)->child);
    ks_dal_mem(ob, sizeof(test_point));
    return 0;
}

int check(ks_ob *ob)
{
    if (ks_check_class_rec(ks_id_object(ob), KS_GOB_ID, kTestPointName, sizeof(test_point)))
        return 1;
    // The result is an index into check_msgs, just as compare answers an index into compare_msgs.
    return tp(ob)->dim < 1 || tp(ob)->dim > 3 ? 2 : 0;
}

int compare(ks_ob *a, ks_ob *b)
{
    if (tp(a)->dim != tp(b)->dim)
        return 1;
    // Coordinates past dim are ignored: (1, 2, 5) and (1, 2, 9) of dimension 2 compare equal. The
    // match is exact, without a tolerance.
    for (int i = 0; i < tp(a)->dim; ++i)
        if (tp(a)->x[i] != tp(b)->x[i])
            return 2;
    return 0;
}

ks_ob *copy(ks_ob *ob)
{
    auto *c = tp(create());
    if (c) {
        *c = *tp(ob);
        // The assignment above also copied the child pointer; a copy of the child replaces it so
        // that the two points don't both delete one object.
        c->child = ks_copy(tp(ob)->child);
    }
    return c;
}

int print(ks_ob *ob, int)
{
    char text[128];
    std::snprintf(text, sizeof text, "point dim %d\n", tp(ob)->dim);
    ks_prstr(text);
    return 0;
}

int write(ks_ob *ob, FILE *stream)
{
    const test_point *p = tp(ob);
    const int has_child = p->child ? 1 : 0;
    // All three coordinates are written whatever dim is, so read can take a fixed layout: dim, x,
    // child flag.
    if (ks_fwrite_ints(&p->dim, 1, stream) != 1 || ks_fwrite_doubles(p->x, 3, stream) != 3 ||
        ks_fwrite_ints(&has_child, 1, stream) != 1)
        return -1;
    return has_child ? ks_write(p->child, stream) : 0;
}

int read(FILE *stream, ks_ob *ob)
{
    test_point *p = tp(ob);
    int has_child = 0;
    if (ks_fread_ints(&p->dim, 1, stream) != 1 || ks_fread_doubles(p->x, 3, stream) != 3 ||
        ks_fread_ints(&has_child, 1, stream) != 1)
        return 1;
    if (has_child) {
        p->child = ks_read(stream);
        if (!p->child)
            return 1;
    }
    return 0;
}

int dim(ks_ob *ob) { return tp(ob)->dim; }

int transform(ks_ob *ob, double **M)
{
    test_point *p = tp(ob);
    const int d = p->dim;
    double y[3];
    for (int i = 0; i < d; ++i) {
        // Column d of M holds the shift. Results gather in y because each row needs the old
        // coordinates.
        y[i] = M[i][d];
        for (int j = 0; j < d; ++j)
            y[i] += M[i][j] * p->x[j];
    }
    for (int i = 0; i < d; ++i)
        p->x[i] = y[i];
    return 0;
}

int translate(ks_ob *ob, const double *V)
{
    for (int i = 0; i < tp(ob)->dim; ++i)
        tp(ob)->x[i] += V[i];
    return 0;
}

int scale(ks_ob *ob, const double *P, double s)
{
    // P stays fixed: with P = 1 and s = 2, 4 becomes 1 + 2 * 3 = 7.
    for (int i = 0; i < tp(ob)->dim; ++i)
        tp(ob)->x[i] = P[i] + s * (tp(ob)->x[i] - P[i]);
    return 0;
}

int mirror(ks_ob *ob, const double *P, const double *N)
{
    test_point *p = tp(ob);
    double d = 0;
    // The full distance is summed before any coordinate changes. N must have unit length for a
    // true reflection.
    for (int i = 0; i < p->dim; ++i)
        d += (p->x[i] - P[i]) * N[i];
    for (int i = 0; i < p->dim; ++i)
        p->x[i] -= 2 * d * N[i];
    return 0;
}

} // namespace

ks_class_record *register_test_point()
{
    // Starting from the base record keeps its entries for whatever isn't overridden below.
    ks_class_record r = *ks__base_class_record(KS_GOB_ID);
    r.parent = KS_GOB_ID;
    r.name = kTestPointName;
    r.size = sizeof(test_point);
    r.messages = &messages;
    r.check = check;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.read = read;
    r.write = write;
    r.dim = dim;
    r.transform = transform;
    r.translate = translate;
    r.scale = scale;
    r.mirror = mirror;
    g_record = r;
    ks__class_registry()[kTestPointId] = &g_record;
    return &g_record;
}

void unregister_test_point()
{
    ks__class_registry()[kTestPointId] = nullptr;
}

test_point *make_test_point(int dim, double x, double y, double z)
{
    auto *p = static_cast<test_point *>(ks_create(kTestPointId));
    if (p) {
        p->dim = dim;
        p->x[0] = x;
        p->x[1] = y;
        p->x[2] = z;
    }
    return p;
}
