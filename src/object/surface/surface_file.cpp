// Class KS_SURFACE: the surface's body in the object file.
//
// Body: dim; formu, formv; stype; mu, mv, nu, nv; ratu, ratv; poleu, polev
// (ints), the u knot runs of the row through node0 and the v knot runs of
// its column (pairs of int multiplicity and double value), the control
// points row by row from node0 (u fastest, dimh doubles each), then the box
// record.
#include <climits>
#include <cmath>
#include <cstdint>

#include "object/point/box.h"
#include "object/file/file_io.h"
#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_internal.h"
#include "object/surface/surface_class_internal.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_record.h"

namespace {

ks_snode *steps(ks_snode *n, ks_snode *ks_snode::*link, int64_t count)
{
    for (int64_t i = 0; i < count && n; ++i)
        n = n->*link;
    return n;
}

// ------------------------------------------------------------------ writer

// The knot runs along a line of nodes from its first node until they add up
// to total, written when a stream is given.  False for a line that ends
// early, a missing or non-finite knot or a run longer than the degree.
bool walk_runs(ks_snode *first, ks_snode *ks_snode::*along, double *ks_snode::*knot,
               int64_t total, int degree, FILE *stream)
{
    int64_t counted = 0;
    for (ks_snode *n = first; counted < total;) {
        if (!n || !(n->*knot) || !std::isfinite(*(n->*knot)))
            return false;
        int64_t mult = 1;
        ks_snode *next = n->*along;
        while (counted + mult < total && next && next->*knot == n->*knot) {
            ++mult;
            next = next->*along;
        }
        if (mult > degree)
            return false;
        if (stream) {
            const int m = static_cast<int>(mult);
            if (ks_fwrite_ints(&m, 1, stream) != 1 || ks_fwrite_doubles(n->*knot, 1, stream) != 1)
                return false;
        }
        counted += mult;
        n = next;
    }
    return true;
}

// Every control point of the (nu + mu) x (nv + mv) net, row by row from
// node0; written when a stream is given.  False for a missing node or point
// or a point that is not finite.
bool walk_points(const ks_surface *s, FILE *stream)
{
    const int64_t cols = int64_t{s->nu} + s->mu, rows = int64_t{s->nv} + s->mv;
    const int dimh = KS_SRF_DIMH(s);
    ks_snode *row = s->node0;
    for (int64_t j = 0; j < rows; ++j, row = row->vnext) {
        if (!row)
            return false;
        ks_snode *n = row;
        for (int64_t i = 0; i < cols; ++i, n = n->unext) {
            if (!n || !n->Pw)
                return false;
            if (!stream && !ks::all_finite(n->Pw, dimh))
                return false;
            if (stream && ks_fwrite_doubles(n->Pw, dimh, stream) != dimh)
                return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ reader

// A fresh control point read from the stream into the node.
bool read_point(ks_snode *n, int dimh, FILE *stream)
{
    n->Pw = ks::new_point(dimh, nullptr);
    return n->Pw && ks_fread_doubles(n->Pw, dimh, stream) == dimh && ks::all_finite(n->Pw, dimh);
}

// Makes the nodes of a row right of its first node: each takes the u value
// of its column (from the bottom row) and the row's v value, and is linked
// to its left neighbour and, when given, to the nodes below and above
// (walked along their rows).  With a stream, the control points of the
// columns from mu - 1 on are read as their nodes are made.
bool build_row(ks_snode *first, ks_snode *corner, ks_snode *under, ks_snode *above, int mu,
               int dimh, FILE *stream)
{
    ks_snode *n = first;
    int64_t c = 1;
    for (ks_snode *column = corner->unext; column; column = column->unext, ++c) {
        ks_snode *m = ks_bld_snode(nullptr, n, above, under, nullptr, column->u, first->v);
        if (!m)
            return false;
        if (stream && c >= mu - 1 && !read_point(m, dimh, stream))
            return false;
        n = m;
        if (under)
            under = under->unext;
        if (above)
            above = above->unext;
    }
    return true;
}

// Builds the grid of a surface whose header fields are set.  Every node made
// is reachable from the corner through the bottom row, the left column and
// the rows along them, so the delete frees a grid left half-built.  Rows are
// made only as their control points arrive, and the knot-only rows below
// node0 last, so a body that promises more than it holds fails before the
// kernel has spent much memory on it.
int read_grid(ks_surface *s, FILE *stream)
{
    const int mu = s->mu, mv = s->mv;
    const int64_t cols = int64_t{s->nu} + 2 * int64_t{mu} - 1;
    const int64_t rows = int64_t{s->nv} + 2 * int64_t{mv} - 1;
    const int dimh = KS_SRF_DIMH(s);

    // The bottom row from the u runs; its nodes share one v value, which
    // receives the first v value below.
    double *bottom_v = ks::new_knot(0.0);
    if (!bottom_v)
        return -1;
    ks_snode *corner = nullptr, *last = nullptr;
    int64_t built = 0;
    while (built < cols) {
        int mult = 0;
        double value = 0.0;
        if (!ks__read_knot_run(stream, mu, built, cols, &mult, &value))
            break;
        double *t = ks::new_knot(value);
        if (!t)
            break;
        ks_snode *n = nullptr;
        for (int k = 0; k < mult; ++k) {
            n = ks_bld_snode(nullptr, last, nullptr, nullptr, nullptr, t, bottom_v);
            if (!n)
                break;
            if (!corner) {
                corner = n;
                s->node0 = corner; // from here on the delete owns what is built
            }
            last = n;
            ++built;
        }
        if (!last || last->u != t) {
            ks::free_knot(&t); // no node took it
            break;
        }
        if (!n)
            break;
    }
    if (!corner) {
        ks::free_knot(&bottom_v);
        return -1;
    }
    if (built < cols)
        return -1;

    // The left column upwards from the v runs; the corner carries the first.
    int64_t vbuilt = 0;
    ks_snode *top = corner;
    bool first_run = true;
    while (vbuilt < rows) {
        int mult = 0;
        double value = 0.0;
        if (!ks__read_knot_run(stream, mv, vbuilt, rows, &mult, &value))
            return -1;
        double *t = bottom_v;
        if (first_run) {
            *bottom_v = value;
        } else {
            t = ks::new_knot(value);
            if (!t)
                return -1;
        }
        for (int k = 0; k < mult; ++k) {
            if (first_run && k == 0) {
                ++vbuilt; // the corner itself
                continue;
            }
            ks_snode *n = ks_bld_snode(nullptr, nullptr, nullptr, top, nullptr, corner->u, t);
            if (!n) {
                if (!first_run && top->v != t)
                    ks::free_knot(&t);
                return -1;
            }
            top = n;
            ++vbuilt;
        }
        first_run = false;
    }

    // The rows of the control region from row 0 up, each filled with its
    // control points as it is made (row index r counts from the bottom row,
    // so control row 0 is r = mv - 1).  A row is linked to the one below
    // when that one exists already: the bottom row, or a control row.
    ks_snode *left_node = steps(corner, &ks_snode::vnext, mv - 1);
    for (int64_t r = mv - 1; r < rows; ++r, left_node = left_node->vnext) {
        if (r == 0) {
            // mv = 1: the bottom row is control row 0.
            int64_t c = 0;
            for (ks_snode *m = corner; m; m = m->unext, ++c)
                if (c >= mu - 1 && !read_point(m, dimh, stream))
                    return -1;
            continue;
        }
        if (mu == 1 && !read_point(left_node, dimh, stream))
            return -1;
        ks_snode *under = r >= mv || r == 1 ? left_node->vprev->unext : nullptr;
        if (!build_row(left_node, corner, under, nullptr, mu, dimh, stream))
            return -1;
    }
    // The knot-only rows between the bottom row and control row 0.
    ks_snode *row0 = steps(corner, &ks_snode::vnext, mv - 1);
    left_node = corner->vnext;
    for (int64_t r = 1; r < mv - 1; ++r, left_node = left_node->vnext) {
        ks_snode *above = r == mv - 2 ? row0->unext : nullptr;
        if (!build_row(left_node, corner, left_node->vprev->unext, above, mu, dimh, nullptr))
            return -1;
    }

    s->node0 = steps(steps(corner, &ks_snode::unext, mu - 1), &ks_snode::vnext, mv - 1);
    s->node = s->node0;
    s->noden = steps(steps(s->node0, &ks_snode::unext, s->nu), &ks_snode::vnext, s->nv);
    return 0;
}

} // namespace

extern "C" {

int ks__srf_write_op(ks_ob *ob, FILE *stream)
{
    ks_surface *s = static_cast<ks_surface *>(ob);
    // The limits are the reader's: a surface it would refuse (a form of -1
    // included) is not written at all, so nothing is stored that cannot be
    // read back.
    if (s->dim < 1 || s->dim > KS_BS_MAX_DIM || s->mu < 1 || s->mu > KS_BS_MAX_DEGREE ||
        s->nu < 1 || s->mv < 1 || s->mv > KS_BS_MAX_DEGREE || s->nv < 1 || s->formu < 0 ||
        s->formu > 2 || s->formv < 0 || s->formv > 2 || s->ratu < -1 || s->ratu > 1 ||
        s->ratv < -1 || s->ratv > 1 || s->poleu < 0 || s->poleu > 3 || s->polev < 0 ||
        s->polev > 3 || !s->node0 || !s->noden)
        return -1;
    const int64_t cols = int64_t{s->nu} + 2 * int64_t{s->mu} - 1;
    const int64_t rows = int64_t{s->nv} + 2 * int64_t{s->mv} - 1;
    if (cols > INT_MAX || rows > INT_MAX || cols * rows > INT_MAX)
        return -1;
    ks_snode *row_first = steps(s->node0, &ks_snode::uprev, s->mu - 1);
    ks_snode *col_first = steps(s->node0, &ks_snode::vprev, s->mv - 1);
    if (!row_first || !col_first)
        return -1;
    // Everything is checked before the first byte goes out.
    if (!walk_runs(row_first, &ks_snode::unext, &ks_snode::u, cols, s->mu, nullptr) ||
        !walk_runs(col_first, &ks_snode::vnext, &ks_snode::v, rows, s->mv, nullptr) ||
        !walk_points(s, nullptr) || !ks::box_storable(s->box, s->dim))
        return -1;

    const int header[12] = {s->dim, s->formu, s->formv, s->stype, s->mu,   s->mv,
                            s->nu,  s->nv,    s->ratu,  s->ratv,  s->poleu, s->polev};
    if (ks_fwrite_ints(header, 12, stream) != 12)
        return -1;
    if (!walk_runs(row_first, &ks_snode::unext, &ks_snode::u, cols, s->mu, stream) ||
        !walk_runs(col_first, &ks_snode::vnext, &ks_snode::v, rows, s->mv, stream) ||
        !walk_points(s, stream))
        return -1;
    return ks_box_write(s->box, s->dim, stream) == 0 ? 0 : -1;
}

int ks__srf_read_op(FILE *stream, ks_ob *ob)
{
    ks_surface *s = static_cast<ks_surface *>(ob);
    int h[12];
    if (ks_fread_ints(h, 12, stream) != 12)
        return -1;
    const int dim = h[0], formu = h[1], formv = h[2], stype = h[3], mu = h[4], mv = h[5],
              nu = h[6], nv = h[7], ratu = h[8], ratv = h[9], poleu = h[10], polev = h[11];
    // Degrees and dimension size the evaluators' work areas: the limits of
    // the spline reader apply.  The grid must be countable in an int, as for
    // every surface the builders make.
    if (dim < 1 || dim > KS_BS_MAX_DIM || formu < 0 || formu > 2 || formv < 0 || formv > 2 ||
        mu < 1 || mu > KS_BS_MAX_DEGREE || mv < 1 || mv > KS_BS_MAX_DEGREE || nu < 1 || nv < 1 ||
        ratu < -1 || ratu > 1 || ratv < -1 || ratv > 1 || poleu < 0 || poleu > 3 || polev < 0 ||
        polev > 3)
        return -1;
    const int64_t cols = int64_t{nu} + 2 * int64_t{mu} - 1;
    const int64_t rows = int64_t{nv} + 2 * int64_t{mv} - 1;
    if (cols > INT_MAX || rows > INT_MAX || cols * rows > INT_MAX)
        return -1;
    s->dim = dim;
    s->formu = formu;
    s->formv = formv;
    s->stype = stype;
    s->mu = mu;
    s->mv = mv;
    s->nu = nu;
    s->nv = nv;
    s->ratu = ratu;
    s->ratv = ratv;
    s->poleu = poleu;
    s->polev = polev;
    if (read_grid(s, stream) != 0)
        return -1;
    return ks_box_read_dim(stream, dim, &s->box);
}

} // extern "C"
