/*
 * Links evaluation records into chains for curve derivatives and triangles for surface partials,
 * over memory supplied by the caller. The chain setters for fixed orders share link_chain, while
 * the triangle setters and buffer initialisers share link_triangle and differ only in how a
 * derivative (i, j) maps to a record. ks_set_srfdat then ties such a triangle to a surface-data
 * record, and ks_srfd_init_pl computes that record's starting point, partials and normal from the
 * surface's first control nodes.
 */
#include "object/model/eval_records.h"

#include <cmath>
#include <new>

#include "numerics/vector.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"

namespace {

// cells and arrays run in parallel, entry k for the k-th derivative. No record pointer may be
// null, since each one is written to.
void link_chain(ks_cpoint *const *cells, double *const *arrays, int count)
{
    for (int k = 0; k < count; ++k) {
        cells[k]->P = arrays[k];
        cells[k]->prev = k > 0 ? cells[k - 1] : nullptr;
        cells[k]->next = k + 1 < count ? cells[k + 1] : nullptr;
    }
}

// Links the records of the triangle i + j <= n; cell(i, j) gives the record
// of derivative (i, j).
template <typename Cell> void link_triangle(int n, Cell cell)
{
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; i + j <= n; ++j) {
            ks_spoint *c = cell(i, j);
            // A record with i + j = n lies on the outer edge, so its forward links are null and
            // cell is never asked for a position outside the triangle.
            c->unext = i + j < n ? cell(i + 1, j) : nullptr;
            c->vnext = i + j < n ? cell(i, j + 1) : nullptr;
            c->uprev = i > 0 ? cell(i - 1, j) : nullptr;
            c->vprev = j > 0 ? cell(i, j - 1) : nullptr;
        }
    }
}

// Index of derivative (i, j) in total order: by i + j, then rising v-order.
int total_order_index(int i, int j)
{
    // The k(k + 1)/2 records of lower total order come first. For (1, 1), k is 2 and the index is
    // 3 + 1 = 4, which is Suv in S, Su, Sv, Suu, Suv, Svv.
    const int k = i + j;
    return k * (k + 1) / 2 + j;
}

// Lays out the arrays and records of a triangle of order n in total order.
ks_spoint *init_total_order(void *buf, int n)
{
    if (!buf)
        return nullptr;
    const int cells = KS_SPTS_CELLS(n);
    double *arrays = static_cast<double *>(buf);
    // The records begin right behind the arrays: for n = 2 there are 6 cells, so 18 doubles come
    // first.
    void *place = arrays + 3 * cells;
    ks_spoint *records = static_cast<ks_spoint *>(place);
    for (int k = 0; k < cells; ++k)
        new (records + k) ks_spoint{nullptr, nullptr, nullptr, nullptr, arrays + 3 * k};
    link_triangle(n, [records](int i, int j) { return records + total_order_index(i, j); });
    return records;
}

} // namespace

extern "C" {

ks_cpoint *ks_set_cp1(ks_cpoint *c0, ks_cpoint *c1, double *P, double *D1)
{
    ks_cpoint *const cells[] = {c0, c1};
    double *const arrays[] = {P, D1};
    link_chain(cells, arrays, 2);
    return c0;
}

ks_cpoint *ks_set_cp2(ks_cpoint *c0, ks_cpoint *c1, ks_cpoint *c2, double *P, double *D1,
                      double *D2)
{
    ks_cpoint *const cells[] = {c0, c1, c2};
    double *const arrays[] = {P, D1, D2};
    link_chain(cells, arrays, 3);
    return c0;
}

ks_cpoint *ks_set_cp3(ks_cpoint *c0, ks_cpoint *c1, ks_cpoint *c2, ks_cpoint *c3, double *P,
                      double *D1, double *D2, double *D3)
{
    ks_cpoint *const cells[] = {c0, c1, c2, c3};
    double *const arrays[] = {P, D1, D2, D3};
    link_chain(cells, arrays, 4);
    return c0;
}

ks_cpoint *ks_set_cpn(ks_cpoint *records, double *buf, int n, int stride)
{
    if (!records || n < 0)
        return nullptr;
    for (int k = 0; k <= n; ++k) {
        ks_cpoint *c = records + k;
        // k is widened before the multiplication so that a large offset is not computed in int.
        // With a null buf the records are still linked, but carry no arrays.
        c->P = buf ? buf + static_cast<ptrdiff_t>(k) * stride : nullptr;
        c->prev = k > 0 ? c - 1 : nullptr;
        c->next = k < n ? c + 1 : nullptr;
    }
    return records;
}

ks_cpoint *ks_set_cpn_inc(ks_cpoint **records, double **buf, int n, int stride)
{
    if (!records || !buf || n < 0)
        return nullptr;
    // Both cursors are passed by value here and move only after success. With n = 2 and stride 3
    // they advance by 3 records and 9 doubles, ready for the next chain.
    ks_cpoint *first = ks_set_cpn(*records, *buf, n, stride);
    if (!first)
        return nullptr;
    *records += n + 1;
    // A null double cursor stays null, so several chains can be linked without arrays.
    if (*buf)
        *buf += static_cast<ptrdiff_t>(n + 1) * stride;
    return first;
}

ks_spoint *ks_set_sp1(ks_spoint *S, ks_spoint *Su, ks_spoint *Sv, double *P, double *Pu,
                      double *Pv)
{
    // The order must match total_order_index: (0, 0), (1, 0), (0, 1).
    ks_spoint *const cells[3] = {S, Su, Sv};
    S->P = P;
    Su->P = Pu;
    Sv->P = Pv;
    link_triangle(1, [&cells](int i, int j) { return cells[total_order_index(i, j)]; });
    return S;
}

ks_spoint *ks_set_sp2(ks_spoint *S, ks_spoint *Su, ks_spoint *Sv, ks_spoint *Suu, ks_spoint *Suv,
                      ks_spoint *Svv, double *P, double *Pu, double *Pv, double *Puu, double *Puv,
                      double *Pvv)
{
    // Cells and arrays are both listed in total order, because link_triangle finds the cells by
    // that index alone.
    ks_spoint *const cells[6] = {S, Su, Sv, Suu, Suv, Svv};
    double *const arrays[6] = {P, Pu, Pv, Puu, Puv, Pvv};
    for (int k = 0; k < 6; ++k)
        cells[k]->P = arrays[k];
    link_triangle(2, [&cells](int i, int j) { return cells[total_order_index(i, j)]; });
    return S;
}

ks_spoint *ks_init_spts1(void *buf) { return init_total_order(buf, 1); }
ks_spoint *ks_init_spts2(void *buf) { return init_total_order(buf, 2); }
ks_spoint *ks_init_spts3(void *buf) { return init_total_order(buf, 3); }
ks_spoint *ks_init_spts4(void *buf) { return init_total_order(buf, 4); }

ks_spoint *ks_init_spts5(void *buf)
{
    if (!buf)
        return nullptr;
    // Rows have a fixed length of 6, so derivative (1, 2) is record 8 and its array starts at
    // double 24. This differs from the total order used by the lower-order initialisers, so the
    // two index schemes must not be mixed.
    constexpr int side = 6;
    double *arrays = static_cast<double *>(buf);
    void *place = arrays + 3 * KS_SPTS5_CELLS;
    ks_spoint *records = static_cast<ks_spoint *>(place);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            new (records + side * i + j) ks_spoint{
                // All 36 places are constructed, but link_triangle visits only those with i + j <=
                // 5; the others keep these null links.
                nullptr, nullptr, nullptr, nullptr,
                i + j < side ? arrays + 3 * (side * i + j) : nullptr};
    link_triangle(side - 1, [records](int i, int j) { return records + side * i + j; });
    return records;
}

void *ks_set_srfdat(struct ks_surface *srf, double *uv, double *P, double *Su, double *Sv,
                    double *N, ks_spoint *S, void *aux, ks_srfd *d)
{
    // Only the arrays of the position and first partials are redirected; the links and any
    // higher-order records stay as they were. S must therefore have been linked beforehand for Su
    // and Sv to reach it.
    if (S) {
        S->P = P;
        if (S->unext)
            S->unext->P = Su;
        if (S->vnext)
            S->vnext->P = Sv;
    }
    if (d) {
        d->srf = srf;
        d->uv = uv;
        d->P = P;
        d->Su = Su;
        d->Sv = Sv;
        d->N = N;
        d->spt = S;
        d->aux = aux;
    }
    return aux;
}

int ks_srfd_init_pl(ks_srfd *d)
{
    if (!d || !d->srf || !d->uv || !d->P || !d->Su || !d->Sv || !d->N)
        return 0;
    const ks_surface *srf = d->srf;
    // The record's arrays and the normal are 3-D.
    if (srf->dim != 3)
        return 0;
    const ks_snode *n00 = srf->node0;
    if (!n00 || !n00->Pw || !n00->u || !n00->v)
        return 0;
    // n10 is the next node along u and n01 the next along v; together with node0 they span the
    // cell from which the plane is taken.
    const ks_snode *n10 = n00->unext;
    const ks_snode *n01 = n00->vnext;
    if (!n10 || !n10->Pw || !n10->u || !n01 || !n01->Pw || !n01->v)
        return 0;

    ks_V_copy(n00->Pw, d->P, 3);
    d->uv[0] = *n00->u;
    d->uv[1] = *n00->v;
    // P and uv are already written at this point, so they have changed even when the knot test
    // below returns 0.
    const double du = *n10->u - *n00->u;
    const double dv = *n01->v - *n00->v;
    if (std::fabs(du) < KS_tol_knot || std::fabs(dv) < KS_tol_knot)
        return 0;
    for (int i = 0; i < 3; ++i) {
        // Dividing by the knot interval gives a derivative, not just an edge vector: an edge of
        // (4, 0, 0) over knots 0 to 2 yields Su = (2, 0, 0).
        d->Su[i] = (n10->Pw[i] - n00->Pw[i]) / du;
        d->Sv[i] = (n01->Pw[i] - n00->Pw[i]) / dv;
    }
    ks_V_AxB(d->Su, d->Sv, d->N);
    // Parallel or vanishing partials give a cross product with no usable direction. N is then set
    // to zero and the division by len is avoided.
    const double len = ks_v_len(d->N, 3);
    if (len <= KS_tol_mach10) {
        ks_V_zero(d->N, 3);
        return 0;
    }
    ks_V_aA(1.0 / len, d->N, d->N, 3);
    return 1;
}

} // extern "C"
