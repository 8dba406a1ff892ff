// Class KS_FACE: the body in the object file, with the links between twin
// trimming edges that both lie in this face.
#include <climits>

#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/face_internal.h"
#include "object/topology/topology_ring_internal.h"
#include "object/topology/twin_table_internal.h"

namespace ks {

namespace {

bool twin_in_face(const ks_tedge *te, const ks_face *f)
{
    return te->twin && te->twin->owner && te->twin->owner->owner == f;
}

// Trimming edges of the face in file order: loop by loop from the outer one,
// each loop from te0.  -1 when a ring is broken or a loop is empty.
long long count_edges(ks_face *f)
{
    bool closed = false;
    const long long loops = ring_members(f->ob, &closed);
    if (!closed || loops < 1)
        return -1;
    long long total = 0;
    ks_boundary *b = f->ob;
    for (long long i = 0; i < loops; ++i, b = b->next) {
        bool whole = false;
        const long long edges = ring_members(b->te0, &whole);
        if (!whole || edges < 1)
            return -1;
        total += edges;
    }
    return total;
}

// While a face is written, each trimming edge whose twin lies in the face
// carries its number in revedge (2 * number + revedge).  The numbers are
// taken out again whatever way the write ends.
class twin_numbers {
public:
    explicit twin_numbers(ks_face *f) : face_(f) {}
    ~twin_numbers()
    {
        ks_boundary *b = face_->ob;
        for (long long i = 0; i < loops_; ++i, b = b->next) {
            ks_tedge *te = b->te0;
            do {
                if (twin_in_face(te, face_))
                    te->revedge %= 2;
                te = te->next;
            } while (te != b->te0);
        }
    }
    twin_numbers(const twin_numbers &) = delete;
    twin_numbers &operator=(const twin_numbers &) = delete;

    // Numbers the edges of loop b, the next in file order after those
    // numbered so far; true when any of them has its twin in the face.
    bool number_loop(ks_boundary *b)
    {
        bool any = false;
        ks_tedge *te = b->te0;
        do {
            ++numbered_;
            // Written loops hold revedge 0 or 1 only: their edges' own
            // writer refuses anything else.
            if (twin_in_face(te, face_)) {
                te->revedge += static_cast<int>(2 * numbered_);
                any = true;
            }
            te = te->next;
        } while (te != b->te0);
        ++loops_;
        return any;
    }

private:
    ks_face *face_;
    long long loops_ = 0;
    long long numbered_ = 0;
};

} // namespace

int face_write(ks_ob *ob, FILE *stream)
{
    ks_face *f = as_face(ob);
    const long long total = count_edges(f);
    // Numbers 2 * total + 1 must fit an int.
    if (total < 1 || total > (INT_MAX - 1) / 2)
        return -1;
    if (f->srf && !ks_child(ks_id_object(f->srf), KS_POB2_ID))
        return -1;
    // The box record is written in three dimensions; a face of another
    // dimension has a box of another size and is written without it.
    const bool with_box = f->box && ks_dim(f) == 3;
    if (with_box && !box_storable(f->box, 3))
        return -1;

    const int flag = f->srf ? 1 : 0;
    if (ks_fwrite_ints(&flag, 1, stream) != 1)
        return -1;
    if (f->srf && ks_write(f->srf, stream) != 0)
        return -1;

    twin_numbers numbers(f);
    bool any_twin = false;
    const int one = 1, zero = 0;
    ks_boundary *b = f->ob;
    do {
        if (ks_fwrite_ints(&one, 1, stream) != 1 || ks_write(b, stream) != 0)
            return -1;
        // Numbered once written: the trimming edges' own bodies carry their
        // true revedge.
        if (numbers.number_loop(b))
            any_twin = true;
        b = b->next;
    } while (b != f->ob);
    if (ks_fwrite_ints(&zero, 1, stream) != 1)
        return -1;

    const int N = any_twin ? static_cast<int>(total) : 0;
    if (ks_fwrite_ints(&N, 1, stream) != 1)
        return -1;
    if (N > 0) {
        b = f->ob;
        do {
            ks_tedge *te = b->te0;
            do {
                const bool numbered = twin_in_face(te, f) && te->twin->revedge >= 2;
                const int k = numbered ? te->twin->revedge / 2 : 0;
                if (ks_fwrite_ints(&k, 1, stream) != 1)
                    return -1;
                te = te->next;
            } while (te != b->te0);
            b = b->next;
        } while (b != f->ob);
    }
    const int tail[2] = {f->flipnorm, f->ftype};
    if (ks_fwrite_ints(tail, 2, stream) != 2)
        return -1;
    return ks_box_write(with_box ? f->box : nullptr, 3, stream) == 0 ? 0 : -1;
}

namespace {

int read_twins(ks_face *f, int N, FILE *stream)
{
    // The table is sized from the trimming edges actually read, never from
    // the count in the stream alone.
    const long long total = count_edges(f);
    if (total != N)
        return -1;
    twin_table<ks_tedge *> edges(N);
    ks_tedge **te = edges.get();
    if (!te)
        return -1;
    int i = 0;
    ks_boundary *b = f->ob;
    do {
        ks_tedge *t = b->te0;
        do {
            te[i++] = t;
            t = t->next;
        } while (t != b->te0);
        b = b->next;
    } while (b != f->ob);
    return read_twin_links(te, N, stream);
}

} // namespace

int face_read(FILE *stream, ks_ob *ob)
{
    ks_face *f = as_face(ob);
    f->next = f->prev = f;
    int flag = 0;
    if (ks_fread_ints(&flag, 1, stream) != 1)
        return -1;
    if (flag) {
        ks_ob *srf = ks_read(stream);
        if (!srf)
            return -1;
        if (!ks_child(ks_id_object(srf), KS_POB2_ID)) {
            ks_delete(&srf);
            return -1;
        }
        f->srf = static_cast<ks_surface *>(srf);
    }
    if (read_flagged_ring(stream, KS_BOUNDARY_ID, f, &f->ob) != 0)
        return -1;
    if (!f->ob)
        return -1;
    int N = 0;
    if (ks_fread_ints(&N, 1, stream) != 1 || N < 0)
        return -1;
    if (N > 0 && read_twins(f, N, stream) != 0)
        return -1;
    int tail[2] = {0, 0};
    if (ks_fread_ints(tail, 2, stream) != 2)
        return -1;
    f->flipnorm = tail[0];
    f->ftype = tail[1];
    ks_mmbox *box = nullptr;
    if (ks_box_read_dim(stream, 3, &box) != 0)
        return -1;
    // The box arrays must have the face's own dimension.
    if (box && ks_dim(f) != 3) {
        ks_db_mmbox(&box, 3);
        return -1;
    }
    f->box = box;
    return 0;
}

} // namespace ks
