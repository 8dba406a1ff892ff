// Class KS_SPLINE: the spline's body in the object file.
#include <climits>
#include <cmath>
#include <cstdint>

#include "object/model/attributes.h"
#include "object/point/box.h"
#include "object/file/file_io.h"
#include "object/model/finite_internal.h"
#include "object/model/node_storage_internal.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"

namespace ks {

// The order of the checks matters: the ranges and end nodes come first, then the knots, the points
// and the box, so that the form is asked for only on a chain already walked from end to end.
bool bs_writable(ks_spline *bs)
{
    // The limits are the reader's: a body the reader would refuse is not
    // written at all.
    if (bs->dim < 1 || bs->dim > KS_BS_MAX_DIM || bs->m < 1 || bs->m > KS_BS_MAX_DEGREE ||
        bs->n < 1 || bs->rat < -1 || bs->rat > 1 || !bs->node0 || !bs->noden)
        return false;
    // Summed in 64 bits because an int could overflow: n = INT_MAX with m = 1 gives INT_MAX + 1,
    // which is then refused.
    const int64_t total = static_cast<int64_t>(bs->n) + 2 * static_cast<int64_t>(bs->m) - 1;
    if (total > INT_MAX)
        return false;
    // The chain starts m - 1 nodes before node0, so degree 3 takes two steps back.
    const ks_cnode *first = bs->node0;
    for (int k = 1; k < bs->m; ++k) {
        first = first->prev;
        if (!first)
            return false;
    }
    int64_t counted = 0;
    for (const ks_cnode *c = first; counted < total;) {
        if (!c || !c->t || !std::isfinite(*c->t))
            return false;
        // A run is the nodes sharing one knot pointer, cut off at total so that nodes beyond the
        // counted ones do not lengthen it. Degree 3 with one span and end knots of multiplicity 3
        // has total 6, hence two runs of 3.
        int mult = 1;
        const ks_cnode *next = c->next;
        while (counted + mult < total && next && next->t == c->t) {
            ++mult;
            next = next->next;
        }
        if (mult > bs->m)
            return false;
        counted += mult;
        c = next;
    }
    const int dimh = KS_BS_DIMH(bs);
    int64_t points = 0;
    // n + m fits in an int here, because it is at most the total bounded above.
    for (const ks_cnode *c = bs->node0; c && points < bs->n + bs->m; c = c->next, ++points)
        if (!c->Pw || !all_finite(c->Pw, dimh))
            return false;
    if (points != int64_t{bs->n} + bs->m || !box_storable(bs->box, bs->dim))
        return false;
    // Last, on a chain known to be whole: the form evaluates the spline.
    const int form = ks_get_form_bs(bs);
    return form >= -1 && form <= 2;
}

// The body is six ints, the knot runs as multiplicity and value, the n + m control points and the
// box, in the order bs_read takes them. A refused spline writes nothing, but a stream failure
// later on leaves a partial body behind.
int bs_write(ks_ob *ob, FILE *stream)
{
    ks_spline *bs = as_bs(ob);
    // Everything is checked before the first byte goes out.
    if (!bs_writable(bs))
        return -1;
    // This walk and the loops below follow links without null tests; bs_writable has already gone
    // along the same nodes.
    const ks_cnode *first = bs->node0;
    for (int k = 1; k < bs->m; ++k)
        first = first->prev;
    const int64_t total = static_cast<int64_t>(bs->n) + 2 * static_cast<int64_t>(bs->m) - 1;

    // The form can be read straight from the record because bs_writable has just had a missing one
    // computed and stored.
    const int header[6] = {bs->dim, bs->form, bs->ctype, bs->m, bs->n, bs->rat};
    if (ks_fwrite_ints(header, 6, stream) != 6)
        return -1;
    int64_t counted = 0;
    for (const ks_cnode *c = first; counted < total;) {
        int mult = 1;
        const ks_cnode *next = c->next;
        while (counted + mult < total && next && next->t == c->t) {
            ++mult;
            next = next->next;
        }
        if (ks_fwrite_ints(&mult, 1, stream) != 1 || ks_fwrite_doubles(c->t, 1, stream) != 1)
            return -1;
        counted += mult;
        c = next;
    }
    const int dimh = KS_BS_DIMH(bs);
    int written = 0;
    for (const ks_cnode *c = bs->node0; written < bs->n + bs->m; c = c->next, ++written)
        if (ks_fwrite_doubles(c->Pw, dimh, stream) != dimh)
            return -1;
    return ks_box_write(bs->box, bs->dim, stream) == 0 ? 0 : -1;
}

// On failure the object may hold a partly built chain or points, which stay attached to it for the
// delete to free.
int bs_read(FILE *stream, ks_ob *ob)
{
    ks_spline *bs = as_bs(ob);
    int h[6];
    if (ks_fread_ints(h, 6, stream) != 6)
        return -1;
    const int dim = h[0], form = h[1], ctype = h[2], m = h[3], n = h[4], rat = h[5];
    // Degree and dimension size the evaluators' work areas; the span count is
    // bounded by the stream itself, since every run is read before its nodes
    // are made.
    if (dim < 1 || dim > KS_BS_MAX_DIM || form < -2 || form > 2 || m < 1 ||
        m > KS_BS_MAX_DEGREE || n < 1 || rat < -1 || rat > 1)
        return -1;
    const int64_t total = static_cast<int64_t>(n) + 2 * static_cast<int64_t>(m) - 1;
    if (total > INT_MAX)
        return -1;
    bs->dim = dim;
    bs->form = form;
    bs->ctype = ctype;
    bs->m = m;
    bs->n = n;
    bs->rat = rat;

    ks_cnode *first = nullptr, *last = nullptr;
    int64_t built = 0;
    while (built < total) {
        int mult = 0;
        double value = 0.0;
        if (!ks__read_knot_run(stream, m, built, total, &mult, &value))
            break;
        // One knot is made per run and shared by all its nodes; the other operations recognise
        // multiplicity by this shared pointer.
        double *t = ks::new_knot(value);
        if (!t)
            break;
        for (int k = 0; k < mult; ++k) {
            ks_cnode *c = ks_bld_cnd(nullptr, last, nullptr, t);
            if (!c) {
                // Only when the first node of the run fails does the knot have no owner, so only
                // then is it freed here.
                if (k == 0)
                    ks::free_knot(&t);
                break;
            }
            if (!first)
                first = c;
            last = c;
            ++built;
        }
        if (!last || last->t != t)
            break;
    }
    // Whatever was built hangs from node0 so that the delete frees it.
    if (!first)
        return -1;
    bs->node0 = first;
    if (built < total)
        return -1;
    // Degree 3 with 4 spans has 9 nodes: node0 is the one at index 2, noden the one at index 6,
    // and two more follow.
    ks_cnode *n0 = first;
    for (int k = 1; k < m; ++k)
        n0 = n0->next;
    bs->node0 = n0;
    bs->node = n0;
    ks_cnode *nn = n0;
    for (int k = 0; k < n; ++k)
        nn = nn->next;
    bs->noden = nn;

    const int dimh = dim + (rat ? 1 : 0);
    // From node0 to the chain's end there are total - (m - 1) = n + m nodes, one for each control
    // point; the m - 1 nodes before node0 get none.
    for (ks_cnode *c = n0; c; c = c->next) {
        c->Pw = ks::new_point(dimh, nullptr);
        if (!c->Pw || ks_fread_doubles(c->Pw, dimh, stream) != dimh || !all_finite(c->Pw, dimh))
            return -1;
    }
    return ks_box_read_dim(stream, dim, &bs->box);
}

} // namespace ks

extern "C" {

int ks__read_knot_run(FILE *stream, int degree, long long built, long long total, int *mult,
                      double *value)
{
    if (ks_fread_ints(mult, 1, stream) != 1 || ks_fread_doubles(value, 1, stream) != 1)
        return 0;
    // The last test keeps a run from overshooting the chain: with 8 of 9 knots built, a run of 2
    // is refused.
    const bool sound =
        std::isfinite(*value) && *mult >= 1 && *mult <= degree && built + *mult <= total;
    return sound ? 1 : 0;
}

} // extern "C"
