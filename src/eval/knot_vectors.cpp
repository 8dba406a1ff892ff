#include "eval/knot_vectors.h"

#include "eval/spline_knots.h"
#include "core/hooks.h"
#include "object/model/layer_operations.h"
#include "object/model/node_storage_internal.h"
#include "object/spline/spline_internal.h"
#include "object/surface/surface_internal.h"

// ======================================================= surface knot vectors
//
// A surface's knots live on its grid: every node of a column holds the
// column's u pointer and every node of a row the row's v pointer.  The
// setters below walk the columns (rows) from the grid's lower-left node and
// hand each one pointer, fresh or the previous column's (row's).

namespace {

struct Lines {
    ks_snode *ks_snode::*next;   // from one column (row) to the next
    ks_snode *ks_snode::*across; // through the nodes of one column (row)
    double *ks_snode::*knot;
};

const Lines kColumns{&ks_snode::unext, &ks_snode::vnext, &ks_snode::u};
const Lines kRows{&ks_snode::vnext, &ks_snode::unext, &ks_snode::v};

void give_line(ks_snode *first, const Lines &lines, double *p)
{
    for (ks_snode *n = first; n; n = n->*lines.across)
        n->*lines.knot = p;
}

// Walks the lines of the grid from its corner; source(k, &share, &value)
// answers for line k whether it shares the previous line's pointer and
// otherwise the value of its fresh double, or false when it has nothing for
// that line (the line is left alone).  Stops at the first failed allocation.
template <typename Source> void fill_lines(ks_surface *srf, const Lines &lines, Source source)
{
    double *last = nullptr;
    int k = 0;
    for (ks_snode *line = ks__srf_corner(srf); line; line = line->*lines.next, ++k) {
        bool share = false;
        double value = 0.0;
        if (!source(k, &share, &value))
            continue;
        double *p = share && last ? last : ks::new_knot(value);
        if (!p)
            return;
        give_line(line, lines, p);
        last = p;
    }
}

void set_sim(ks_surface *srf, const Lines &lines, int m, int n, int form)
{
    if (!srf)
        return;
    const int count = n + 2 * m - 1;
    fill_lines(srf, lines, [&](int k, bool *share, double *value) {
        if (k >= count)
            return false;
        const int index = k - (m - 1);
        if (form == 2) {
            *value = index;
            return true;
        }
        const int clamped = index < 0 ? 0 : (index > n ? n : index);
        const int before = index - 1 < 0 ? 0 : (index - 1 > n ? n : index - 1);
        *share = k > 0 && clamped == before;
        *value = clamped;
        return true;
    });
}

void set_dup(const ks_surface *src, ks_surface *dst, const Lines &lines)
{
    const ks_snode *s = ks__srf_corner(src);
    if (!s || !dst)
        return;
    const ks_snode *prev = nullptr;
    fill_lines(dst, lines, [&](int, bool *share, double *value) {
        if (!s)
            return false;
        const ks_snode *line = s;
        s = s->*lines.next;
        const bool shares = prev && line->*lines.knot == prev->*lines.knot;
        prev = line;
        if (!(line->*lines.knot))
            return false;
        *share = shares;
        *value = *(line->*lines.knot);
        return true;
    });
}

void set_from_spline(const ks_spline *bs, ks_surface *srf, const Lines &lines)
{
    const ks_cnode *c = ks__bs_first_node(bs);
    if (!c || !srf)
        return;
    fill_lines(srf, lines, [&](int, bool *share, double *value) {
        if (!c)
            return false;
        const ks_cnode *node = c;
        c = c->next;
        if (!node->t)
            return false;
        *share = node->prev && node->prev->t == node->t;
        *value = *node->t;
        return true;
    });
}

} // namespace

extern "C" {

void ks_set_srf_dup_knu(const ks_surface *src, ks_surface *dst)
{
    set_dup(src, dst, kColumns);
}

void ks_set_srf_dup_knv(const ks_surface *src, ks_surface *dst)
{
    set_dup(src, dst, kRows);
}

void ks_set_srf_sim_knu(ks_surface *srf)
{
    if (srf)
        set_sim(srf, kColumns, srf->mu, srf->nu, srf->formu);
}

void ks_set_srf_sim_knv(ks_surface *srf)
{
    if (srf)
        set_sim(srf, kRows, srf->mv, srf->nv, srf->formv);
}

void ks_set_srf_bs_knu(const ks_spline *bs, ks_surface *srf)
{
    set_from_spline(bs, srf, kColumns);
}

void ks_set_srf_bs_knv(const ks_spline *bs, ks_surface *srf)
{
    set_from_spline(bs, srf, kRows);
}

void ks_kni_srf(const ks_surface *srf, double *u, double *v)
{
    if (!srf)
        return;
    int k = 0;
    for (const ks_snode *n = srf->node0; n && k <= srf->nu; n = n->unext, ++k)
        if (u && n->u)
            u[k] = *n->u;
    k = 0;
    for (const ks_snode *n = srf->node0; n && k <= srf->nv; n = n->vnext, ++k)
        if (v && n->v)
            v[k] = *n->v;
}

double ks_d_chd_srf(ks_surface *srf, int flag, int count)
{
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return 0.0;
    if (count <= 0)
        count = 1;
    const double c = flag ? *srf->node0->u : *srf->node0->v;
    const double b = flag ? *srf->noden->u : *srf->noden->v;
    ks_spline *iso = nullptr;
    double sum = 0.0;
    for (int i = 1; i <= count; ++i) {
        const double x = c + i * (b - c) / (count + 1);
        // Each iso-curve is written into the previous one's record.
        ks_spline *next = flag ? ks__layer_operations()->ks_bs_srf_u(x, srf, iso)
                                  : ks__layer_operations()->ks_bs_srf_v(x, srf, iso);
        if (!next) {
            ks_db_bs(&iso);
            return 0.0;
        }
        iso = next;
        sum += ks_d_chd_bs(iso);
    }
    ks_db_bs(&iso);
    return sum / count;
}

} // extern "C"

// =================================================== end of surface knot vectors
