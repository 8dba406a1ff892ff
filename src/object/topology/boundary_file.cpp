// Class KS_BOUNDARY: comparison, print and the body in the object file.
#include "object/model/finite_internal.h"
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/boundary_internal.h"
#include "object/topology/topology_ring_internal.h"

namespace ks {

// Compares two loops, prints a loop, and moves its body to and from the object file. Comparison
// walks both rings in step from te0 and answers 0 or the number of the first difference, so the
// same edges started at another te0 can compare as different. The body is the ring of trimming
// edges, then btype, then the two-dimensional box, and bnd_read has to take these in the order
// bnd_write puts them.
int bnd_compare(ks_ob *a, ks_ob *b)
{
    ks_boundary *A = as_bnd(a), *B = as_bnd(b);
    if (A->btype != B->btype)
        return 1;
    const int count = ks_count(A);
    if (count != ks_count(B))
        return 2;
    ks_tedge *ta = A->te0, *tb = B->te0;
    for (int i = 0; i < count && ta && tb; ++i, ta = ta->next, tb = tb->next)
        if (ks_compare(ta, tb) != 0)
            return 3;
    return 0;
}

int bnd_print(ks_ob *ob, int level)
{
    ks_boundary *b = as_bnd(ob);
    if (level == 0)
        return 0;
    const int count = ks_count(b);
    print_text("->owner %p  ->prev %p  ->next %p\n", static_cast<void *>(b->owner),
               static_cast<void *>(b->prev), static_cast<void *>(b->next));
    print_text("->btype %d (%s", b->btype,
               b->btype == 0 ? "outer boundary)\n"
                             : (b->btype == 1 ? "inner boundary)\n" : "illegal value)\n"));
    print_text("Boundary has %d boundary tedge%s", count, count == 1 ? ".\n" : "s.\n");
    if (level == 1)
        return 0;
    if (b->box)
        ks_box_print(b->box, 2);
    // A failed edge is remembered but does not stop the listing; the edges after it are still
    // printed.
    int result = 0;
    ks_tedge *te = b->te0;
    for (int i = 1; i <= count && te; ++i, te = te->next) {
        print_text("\nBoundary Tedge %d of %d: ", i, count);
        if (ks_print(te, level - 1) != 0)
            result = -1;
    }
    return result;
}

int bnd_write(ks_ob *ob, FILE *stream)
{
    ks_boundary *b = as_bnd(ob);
    // The reader takes only a whole ring of at least one trimming edge, so
    // nothing else is written.
    if (!b->te0 || !box_storable(b->box, 2) || write_ring(b->te0, KS_TEDGE_ID, stream) != 0)
        return -1;
    if (ks_fwrite_ints(&b->btype, 1, stream) != 1)
        return -1;
    // A box that did not reach the stream leaves the record cut short.
    return ks_box_write(b->box, 2, stream) == 0 ? 0 : -1;
}

int bnd_read(FILE *stream, ks_ob *ob)
{
    ks_boundary *b = as_bnd(ob);
    // A loop read on its own is a ring of one, so both links point back to itself.
    b->next = b->prev = b;
    int count = 0;
    // The count leads the ring; 0 or a negative number is refused before any edge is read.
    if (ks_fread_ints(&count, 1, stream) != 1 || count < 1)
        return -1;
    if (read_ring(stream, count, KS_TEDGE_ID, b, &b->te0) != 0)
        return -1;
    if (ks_fread_ints(&b->btype, 1, stream) != 1)
        return -1;
    return ks_box_read_dim(stream, 2, &b->box);
}

} // namespace ks
