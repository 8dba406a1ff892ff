// The operations of class KS_SPLINE that live in their own source files, for
// the class record, and the small helpers they share.  C++ only, not
// exported.
#ifndef KS_OBJECT_SPLINE_CLASS_INTERNAL_H
#define KS_OBJECT_SPLINE_CLASS_INTERNAL_H

#include "object/point/box.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

namespace ks {

inline ks_spline *as_bs(ks_ob *ob) { return static_cast<ks_spline *>(ob); }

// The last node of the chain (after noden's m - 1 followers), or null for a
// spline without nodes.
inline const ks_cnode *last_node(const ks_spline *bs)
{
    const ks_cnode *c = bs->node0;
    while (c && c->next)
        c = c->next;
    return c;
}

// True when the cached box must be computed again.
inline bool box_stale(const ks_mmbox *box)
{
    return !box->min || !box->max || box->min[0] > box->max[0];
}

// Validity rules (spline_check.cpp): the number of the first failed rule, or
// 0; the debug form prints every failed rule's message at the indent.
int bs_check(ks_ob *ob);
int bs_check_debug(ks_ob *ob, int indent);

// 0, or the number of the first difference (spline_compare.cpp).
int bs_compare(ks_ob *oa, ks_ob *ob_b);

// The printed description at a level (spline_print.cpp).
int bs_print(ks_ob *ob, int level);

// The spline's body in the object file (spline_file.cpp).  bs_writable
// answers whether the writer would write the spline: every limit the reader
// sets (dimension and degree up to 64, a chain countable in an int, runs no
// longer than the degree, finite knots, control points and box) holds; it
// computes and stores a missing form, as writing does.
bool bs_writable(ks_spline *bs);
int bs_write(ks_ob *ob, FILE *stream);
int bs_read(FILE *stream, ks_ob *ob);

// The cached box (spline_box.cpp).
ks_mmbox *bs_box(ks_ob *ob);
int bs_boxdel(ks_ob *ob);
int bs_box_get(ks_ob *ob, double *min, double *max);
int bs_box_set(ks_ob *ob, const double *min, const double *max);

// In-place maps of the control points (spline_maps.cpp).
int bs_mirror(ks_ob *ob, const double *P, const double *N);
int bs_scale(ks_ob *ob, const double *P, double s);
int bs_translate(ks_ob *ob, const double *V);
int bs_transform(ks_ob *ob, double **M);

} // namespace ks

#endif
