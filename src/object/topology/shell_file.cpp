// Class KS_SHELL: the body in the object file, with the twin links between
// trimming edges of different faces of the shell.
#include <climits>

#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/shell_internal.h"
#include "object/topology/twin_table_internal.h"

namespace ks {

namespace {

// Trimming edges of the shell in file order: face by face from face0, loop
// by loop from the outer one, each loop from te0.  -1 when a ring is broken.
long long count_edges(ks_shell *s)
{
    bool closed = false;
    const long long faces = ring_members(s->face0, &closed);
    if (!closed)
        return -1;
    long long total = 0;
    ks_face *f = s->face0;
    for (long long i = 0; i < faces; ++i, f = f->next) {
        bool loops_closed = false;
        const long long loops = ring_members(f->ob, &loops_closed);
        if (!loops_closed)
            return -1;
        ks_boundary *b = f->ob;
        for (long long j = 0; j < loops; ++j, b = b->next) {
            bool whole = false;
            const long long edges = ring_members(b->te0, &whole);
            if (!whole)
                return -1;
            total += edges;
        }
    }
    return total;
}

bool twin_in_shell(const ks_tedge *te, const ks_shell *s)
{
    const ks_tedge *t = te->twin;
    return t && t->owner && t->owner->owner && t->owner->owner->owner == s;
}

// While a shell is written, each trimming edge of a written face carries its
// number in revedge (2 * number + revedge).  The numbers are taken out again
// whatever way the write ends.
class edge_numbers {
public:
    explicit edge_numbers(ks_shell *s) : shell_(s) {}
    ~edge_numbers()
    {
        ks_face *f = shell_->face0;
        for (long long i = 0; i < faces_; ++i, f = f->next)
            each_face_te(f, [](ks_tedge *te) { te->revedge %= 2; });
    }
    edge_numbers(const edge_numbers &) = delete;
    edge_numbers &operator=(const edge_numbers &) = delete;

    // Numbers the edges of f, the next face in file order.  Written faces
    // hold revedge 0 or 1 only: the edges' own writer refuses anything else.
    void number_face(ks_face *f)
    {
        each_face_te(f, [&](ks_tedge *te) { te->revedge += static_cast<int>(2 * ++numbered_); });
        ++faces_;
    }

private:
    ks_shell *shell_;
    long long faces_ = 0;
    long long numbered_ = 0;
};

} // namespace

int shell_write(ks_ob *ob, FILE *stream)
{
    ks_shell *s = as_shell(ob);
    if (!s->face0 || s->outer < -1 || s->outer > 1)
        return -1;
    const long long total = count_edges(s);
    // Numbers 2 * total + 1 must fit an int; a shell needs an edge.
    if (total < 1 || total > (INT_MAX - 1) / 2)
        return -1;
    if (!box_storable(s->box, 3))
        return -1;
    {
        bool closed = false;
        const long long faces = ring_members(s->face0, &closed);
        ks_face *f = s->face0;
        for (long long i = 0; i < faces; ++i, f = f->next)
            if (ks_id_object(f) != KS_FACE_ID)
                return -1;
    }

    edge_numbers numbers(s);
    const int one = 1, zero = 0;
    ks_face *f = s->face0;
    do {
        if (ks_fwrite_ints(&one, 1, stream) != 1 || ks_write(f, stream) != 0)
            return -1;
        numbers.number_face(f);
        f = f->next;
    } while (f != s->face0);
    if (ks_fwrite_ints(&zero, 1, stream) != 1)
        return -1;
    const int N = static_cast<int>(total);
    if (ks_fwrite_ints(&N, 1, stream) != 1)
        return -1;
    bool ok = true;
    f = s->face0;
    do {
        each_face_te(f, [&](ks_tedge *te) {
            if (!ok)
                return;
            const int k = twin_in_shell(te, s) && te->twin->revedge >= 2 ? te->twin->revedge / 2 : 0;
            if (ks_fwrite_ints(&k, 1, stream) != 1)
                ok = false;
        });
        if (!ok)
            return -1;
        f = f->next;
    } while (f != s->face0);
    if (ks_fwrite_ints(&s->outer, 1, stream) != 1)
        return -1;
    // A box that did not reach the stream leaves the record cut short.
    return ks_box_write(s->box, 3, stream) == 0 ? 0 : -1;
}

int shell_read(FILE *stream, ks_ob *ob)
{
    ks_shell *s = as_shell(ob);
    s->next = s->prev = s;
    if (read_flagged_ring(stream, KS_FACE_ID, s, &s->face0) != 0)
        return -1;
    if (!s->face0)
        return -1;
    int N = 0;
    if (ks_fread_ints(&N, 1, stream) != 1 || N < 1)
        return -1;
    // The tables are sized from the trimming edges actually read, never from
    // the count in the stream alone.
    if (count_edges(s) != N)
        return -1;
    twin_table<ks_tedge *> edges(N);
    ks_tedge **te = edges.get();
    if (!te)
        return -1;
    int i = 0;
    ks_face *f = s->face0;
    do {
        each_face_te(f, [&](ks_tedge *t) { te[i++] = t; });
        f = f->next;
    } while (f != s->face0);
    if (read_twin_links(te, N, stream) != 0)
        return -1;
    int outer = 0;
    if (ks_fread_ints(&outer, 1, stream) != 1 || outer < -1 || outer > 1)
        return -1;
    s->outer = outer;
    return ks_box_read_dim(stream, 3, &s->box);
}

} // namespace ks
