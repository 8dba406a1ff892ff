#include "object/model/array_layouts.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "object/model/finite_internal.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_internal.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

// Surface attribute setters: pole flags, forms per direction (which ends
// with the planar type) and the planar type.
extern "C" {
int ks_set_poleuv(ks_surface *srf);
void ks_set_formuv(ks_surface *srf);
void ks_set_stype(ks_surface *srf);
}

namespace {

// ------------------------------------------------------------------ sizes

// Counts of one direction (degree m, n spans) that index an int chain:
// n + 2m - 1 nodes and n + m control points.
bool direction_fits(int m, int n)
{
    return m >= 1 && n >= 1 && static_cast<long long>(n) + 2LL * m - 1 <= INT_MAX;
}

// a * b + c in a long long, false on overflow (all operands non-negative).
bool mul_add(long long a, long long b, long long c, long long *out)
{
    long long p;
    if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, out))
        return false;
    return true;
}

// count points of dimh doubles can be addressed as one array of doubles.
bool points_addressable(long long count, int dimh)
{
    long long doubles;
    return mul_add(count, dimh, 0, &doubles) &&
           static_cast<unsigned long long>(doubles) <= SIZE_MAX / sizeof(double) &&
           doubles <= PTRDIFF_MAX;
}

bool rat_flag_ok(int rat) { return rat >= -1 && rat <= 1; }

// ------------------------------------------------------------------ knots

enum class Sharing {
    exact,    // equal doubles only
    tolerant, // closer than KS_tol_knot to the run's value
    relative  // within a tolerance scaled to the domain, both sides
};

// Where one direction's knots come from and how equal ones are recognised.
struct KnotInput {
    int m = 1;
    int n = 1;
    const double *values = nullptr; // null: clamped uniform knots 0 .. n
    bool breakpoints = false;
    Sharing sharing = Sharing::exact;
    double tol = 0.0;
};

// The input of one direction: degree m, n spans, knots from values (null:
// clamped uniform ones) given in full or, with breakpoints, as breakpoints.
// Tolerant sharing compares with KS_tol_knot.
KnotInput knot_input(int m, int n, const double *values, Sharing sharing, bool breakpoints = false)
{
    KnotInput in;
    in.m = m;
    in.n = n;
    in.values = values;
    in.breakpoints = breakpoints;
    in.sharing = sharing;
    in.tol = sharing == Sharing::tolerant ? KS_tol_knot : 0.0;
    return in;
}

// Walks the n + 2m - 1 knots of one direction, first node first, and calls
// visit(value, shares) for each: shares is true when the knot takes the
// value of the knot before it (one stored double for the run).  Answers
// false, without visiting further, for a knot that is not finite, lies below
// the run before it, or makes a run longer than m, for a domain that would
// be empty, or when visit answers false.  The same walk validates (with a
// visitor that does nothing) and fills, so both see identical runs.
template <class Visit> bool walk_knots(const KnotInput &in, Visit &&visit)
{
    const int m = in.m, n = in.n;
    const int total = n + 2 * m - 1;
    double run_value = 0.0;
    int run_length = 0;
    int run_start = 0; // index of the knot that opened the current run
    int domain_start_run = -1;
    for (int k = 0; k < total; ++k) {
        // Breakpoints supply the first knot and t(1) .. t(n) (at m .. m + n - 1);
        // every other knot repeats the one before it.
        bool read = true;
        double v = 0.0;
        if (!in.values) {
            v = k < m ? 0.0 : (k < m + n ? static_cast<double>(k - m + 1) : static_cast<double>(n));
        } else if (in.breakpoints) {
            read = k == 0 || (k >= m && k < m + n);
            if (read)
                v = in.values[k == 0 ? 0 : k - m + 1];
        } else {
            v = in.values[k];
        }

        bool shares = false;
        if (read) {
            if (!std::isfinite(v))
                return false;
            if (k > 0) {
                const double d = v - run_value;
                switch (in.sharing) {
                case Sharing::exact: shares = v == run_value; break;
                case Sharing::tolerant: shares = std::fabs(d) < in.tol; break;
                case Sharing::relative: shares = std::fabs(d) <= in.tol; break;
                }
                if (!shares && v < run_value)
                    return false;
            }
        } else {
            shares = true;
        }

        if (shares) {
            if (++run_length > m)
                return false;
        } else {
            run_value = v;
            run_length = 1;
            run_start = k;
        }
        if (k == m - 1)
            domain_start_run = run_start;
        // t(n) in the run that holds t(0): the domain would be empty.
        if (k == m - 1 + n && run_start == domain_start_run)
            return false;
        if (!visit(run_value, shares))
            return false;
    }
    return true;
}

bool knots_valid(const KnotInput &in)
{
    return walk_knots(in, [](double, bool) { return true; });
}

// The relative sharing tolerance of validated input: the domain must be
// longer than KS_tol_knot, and a domain longer than 1 scales the tolerance.
bool relative_tolerance(KnotInput &in)
{
    in.sharing = Sharing::relative;
    in.breakpoints = false;
    if (!in.values) {
        in.tol = KS_tol_knot;
        return true;
    }
    const double L = in.values[in.n + in.m - 1] - in.values[in.m - 1];
    if (!(L > KS_tol_knot) || !std::isfinite(L))
        return false;
    in.tol = L > 1.0 ? L * KS_tol_knot : KS_tol_knot;
    return true;
}

// Lays validated knots along the spline's chain from its first node.
bool fill_spline_knots(ks_spline *bs, const KnotInput &in)
{
    ks_cnode *c = ks__bs_first_node(bs);
    return walk_knots(in, [&c](double value, bool shares) {
        if (!c)
            return false;
        if (shares)
            c->t = c->prev->t;
        else if (!ks_cnode_bld_t(c, value))
            return false;
        c = c->next;
        return true;
    });
}

// Lays validated knots of one surface direction along the bottom row (u) or
// the left column (v) from the lower-left node, then hands each column's
// (row's) value to every node of it.
bool fill_surface_knots(ks_surface *srf, const KnotInput &in, bool along_v)
{
    ks_snode *ks_snode::*step = along_v ? &ks_snode::vnext : &ks_snode::unext;
    ks_snode *ks_snode::*prev = along_v ? &ks_snode::vprev : &ks_snode::uprev;
    ks_snode *ks_snode::*across = along_v ? &ks_snode::unext : &ks_snode::vnext;
    double *ks_snode::*knot = along_v ? &ks_snode::v : &ks_snode::u;
    ks_snode *corner = ks__srf_corner(srf);
    ks_snode *c = corner;
    const bool ok = walk_knots(in, [&](double value, bool shares) {
        if (!c)
            return false;
        if (shares) {
            c->*knot = (c->*prev)->*knot;
        } else if (!(along_v ? ks_snode_bld_v(c, value) : ks_snode_bld_u(c, value))) {
            return false;
        }
        c = c->*step;
        return true;
    });
    if (!ok)
        return false;
    for (ks_snode *first = corner; first; first = first->*step)
        for (ks_snode *n = first->*across; n; n = n->*across)
            n->*knot = first->*knot;
    return true;
}

// ----------------------------------------------------------------- points

// Weights of count points, each at stride doubles from the one before; all
// must be positive and finite (a zero, negative or infinite weight gives no
// sound curve or surface, a NaN compares false).
bool weights_positive(const double *w, long long count, long long stride)
{
    for (long long k = 0; k < count; ++k)
        if (!(w[k * stride] > 0.0) || !std::isfinite(w[k * stride]))
            return false;
    return true;
}

// Sizes of a direction of the validated converters (degree m, n spans)
// within what the object reader takes back: a degree up to
// KS_BS_MAX_DEGREE and a chain countable in an int.  Checked in 64 bits
// before anything else, so no later count can overflow.
bool direction_readable(int m, int n)
{
    return m <= KS_BS_MAX_DEGREE && direction_fits(m, n);
}

// A surface grid the object reader takes back: both directions readable and
// (nu + 2mu - 1)(nv + 2mv - 1) nodes countable in an int.
bool grid_readable(int mu, int nu, int mv, int nv)
{
    if (!direction_readable(mu, nu) || !direction_readable(mv, nv))
        return false;
    const long long cols = static_cast<long long>(nu) + 2LL * mu - 1;
    const long long rows = static_cast<long long>(nv) + 2LL * mv - 1;
    return cols * rows <= INT_MAX; // each below 2^31: the product fits
}

ks_spline *delete_spline(ks_spline *bs)
{
    ks_db_bs(&bs);
    return nullptr;
}

ks_surface *delete_surface(ks_surface *srf)
{
    ks_db_srf(&srf);
    return nullptr;
}

void set_status(int *status, int value)
{
    if (status)
        *status = value;
}

bool power_type(int stype) { return stype == 101 || stype == 102 || stype == 105; }

// Shared checks of the importing surface converters; on success sets
// *dimh and *points (the number of control points).
bool surface_counts_ok(int dim, int mu, int mv, int nu, int nv, int ratu, int ratv, int *dimh,
                       long long *points)
{
    if (dim < 1 || dim == INT_MAX || !direction_fits(mu, nu) || !direction_fits(mv, nv) ||
        !rat_flag_ok(ratu) || !rat_flag_ok(ratv))
        return false;
    *dimh = dim + ((ratu || ratv) ? 1 : 0);
    *points = (static_cast<long long>(nu) + mu) * (static_cast<long long>(nv) + mv);
    return points_addressable(*points, *dimh);
}

// Builds a surface and fills its knots from validated input; null (nothing
// kept) when memory runs out.
ks_surface *surface_with_knots(int dim, int stype, int mu, int mv, int nu, int nv, int ratu,
                               int ratv, int formu, int formv, const KnotInput &ku,
                               const KnotInput &kv)
{
    ks_surface *s = ks_bld_srf(dim, stype, mu, mv, nu, nv, ratu, ratv, formu, formv);
    if (!s)
        return nullptr;
    if (!fill_surface_knots(s, ku, false) || !fill_surface_knots(s, kv, true))
        return delete_surface(s);
    return s;
}

// Copies row-major points of dim doubles with separate weights (when
// rational) into the grid from node0.
void copy_points_and_weights(ks_surface *s, const double *P, const double *W)
{
    const int dim = s->dim;
    const bool rational = KS_SRF_DIMH(s) > dim;
    size_t k = 0;
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext, ++k) {
            std::memcpy(n->Pw, P + k * static_cast<size_t>(dim), sizeof(double) * dim);
            if (rational)
                n->Pw[dim] = W[k];
        }
}

// The importers of row-major points with separate weights: checks the
// counts, the points, the weights and the knots (ku, kv: values null for
// missing knots), builds the surface and sets its pole flags, for every
// type when all_poles, else only for types not in power form.
ks_surface *surface_from_points(int dim, int stype, int mu, int mv, int nu, int nv, int ratu,
                                int ratv, const double *P, const double *W, int formu, int formv,
                                const KnotInput &ku, const KnotInput &kv, bool all_poles)
{
    int dimh;
    long long points;
    if (!surface_counts_ok(dim, mu, mv, nu, nv, ratu, ratv, &dimh, &points) || !P ||
        !ku.values || !kv.values)
        return nullptr;
    const bool rational = dimh > dim;
    if (rational && (!W || !weights_positive(W, points, 1)))
        return nullptr;
    if (!ks::all_finite(P, points * dim) || !knots_valid(ku) || !knots_valid(kv))
        return nullptr;

    ks_surface *s =
        surface_with_knots(dim, stype, mu, mv, nu, nv, ratu, ratv, formu, formv, ku, kv);
    if (!s)
        return nullptr;
    copy_points_and_weights(s, P, W);
    if (all_poles || !power_type(stype))
        ks_set_poleuv(s);
    s->node = s->node0;
    return s;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- splines

ks_spline *ks_bs_data(int dim, int ctype, int m, int n, int flag, int rat, const double *P,
                      const double *knots)
{
    if (dim < 1 || dim == INT_MAX || !direction_fits(m, n) || !rat_flag_ok(rat) || !P ||
        !knots)
        return nullptr;
    const int dimh = dim + (rat ? 1 : 0);
    const long long points = static_cast<long long>(n) + m;
    if (!points_addressable(points, dimh))
        return nullptr;
    const KnotInput in = knot_input(m, n, knots, Sharing::tolerant, flag != 0);
    if (!knots_valid(in) || !ks::all_finite(P, points * dimh) ||
        (rat && !weights_positive(P + dim, points, dimh)))
        return nullptr;

    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, ctype, m, n, rat, -2);
    if (!bs)
        return nullptr;
    if (!fill_spline_knots(bs, in))
        return delete_spline(bs);
    size_t k = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next, ++k)
        std::memcpy(c->Pw, P + k * static_cast<size_t>(dimh), sizeof(double) * dimh);
    bs->node = bs->node0;
    return bs;
}

ks_spline *ks_bs_from_array(int /*ignored*/, int ctype, int m, int n, int rat, const double *P,
                            const double *W, int form, const double *knots)
{
    const int dim = 3;
    if (!direction_fits(m, n) || !rat_flag_ok(rat) || !P || !knots || (rat && !W))
        return nullptr;
    const long long points = static_cast<long long>(n) + m;
    if (!points_addressable(points, dim + 1))
        return nullptr;
    const KnotInput in = knot_input(m, n, knots, Sharing::exact);
    if (!knots_valid(in) || !ks::all_finite(P, points * dim) ||
        (rat && !weights_positive(W, points, 1)))
        return nullptr;

    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, ctype, m, n, rat, form);
    if (!bs)
        return nullptr;
    if (!fill_spline_knots(bs, in))
        return delete_spline(bs);
    size_t k = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next, ++k) {
        std::memcpy(c->Pw, P + 3 * k, sizeof(double) * dim);
        if (rat)
            c->Pw[dim] = W[k];
    }
    bs->node = bs->node0;
    return bs;
}

ks_spline *ks_bs_array(int m, int n, const double *knots, int stride, const double *P, int dim,
                       int rational, int *status)
{
    set_status(status, 0);
    if (m < 1) {
        set_status(status, -1);
        return nullptr;
    }
    if (n < 1) {
        set_status(status, -2);
        return nullptr;
    }
    // Sizes before knots, so that no walk runs over counts that cannot be
    // held: the dimension and degree the object reader takes back, the
    // chain and the point array in 64-bit counts.
    if (dim < 1 || dim > KS_BS_MAX_DIM || !direction_readable(m, n)) {
        set_status(status, -7);
        return nullptr;
    }
    const int dimh = dim + (rational ? 1 : 0);
    const long long step = stride > 0 ? stride : dimh;
    const long long points = static_cast<long long>(n) + m;
    long long last_end;
    if (!points_addressable(points, dimh) || !mul_add(points - 1, step, dimh, &last_end) ||
        !points_addressable(last_end, 1)) {
        set_status(status, -7);
        return nullptr;
    }
    KnotInput in = knot_input(m, n, knots, Sharing::exact);
    if (!relative_tolerance(in) || !knots_valid(in)) {
        set_status(status, -3);
        return nullptr;
    }
    if (P) {
        for (long long k = 0; k < points; ++k)
            if (!ks::all_finite(P + k * step, dimh)) {
                set_status(status, -9);
                return nullptr;
            }
    }

    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, m, n, rational ? 1 : 0, 0);
    if (!bs || !fill_spline_knots(bs, in)) {
        set_status(status, -8);
        return bs ? delete_spline(bs) : nullptr;
    }
    long long k = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next, ++k) {
        if (P) {
            std::memcpy(c->Pw, P + k * step, sizeof(double) * dimh);
        } else {
            c->Pw[0] = static_cast<double>(k);
            for (int e = 1; e < dim; ++e)
                c->Pw[e] = 0.0;
            if (rational)
                c->Pw[dim] = 1.0;
        }
    }
    bs->node = bs->node0;
    return bs;
}

// --------------------------------------------------------------- surfaces

ks_surface *ks_srf_IGES(int dim, int stype, int mu, int mv, int nu, int nv, int flagu, int flagv,
                        int ratu, int ratv, const double *P, const double *W, int formu,
                        int formv, const double *uknots, const double *vknots)
{
    return surface_from_points(dim, stype, mu, mv, nu, nv, ratu, ratv, P, W, formu, formv,
                               knot_input(mu, nu, uknots, Sharing::tolerant, flagu != 0),
                               knot_input(mv, nv, vknots, Sharing::tolerant, flagv != 0), true);
}

ks_surface *ks_srf_data(int dim, int stype, int mu, int mv, int nu, int nv, int flagu, int flagv,
                        int ratu, int ratv, const double *P, const double *uknots,
                        const double *vknots)
{
    int dimh;
    long long points;
    if (!surface_counts_ok(dim, mu, mv, nu, nv, ratu, ratv, &dimh, &points) || !uknots || !vknots)
        return nullptr;
    if (P && (!ks::all_finite(P, points * dimh) ||
              (dimh > dim && !weights_positive(P + dim, points, dimh))))
        return nullptr;
    const KnotInput ku = knot_input(mu, nu, uknots, Sharing::tolerant, flagu != 0);
    const KnotInput kv = knot_input(mv, nv, vknots, Sharing::tolerant, flagv != 0);
    if (!knots_valid(ku) || !knots_valid(kv))
        return nullptr;

    ks_surface *s = surface_with_knots(dim, stype, mu, mv, nu, nv, ratu, ratv, 0, 0, ku, kv);
    if (!s || !P)
        return s;
    // Column-major: point (i, j) is the j-th of column i.
    const size_t column = static_cast<size_t>(nv) + mv;
    size_t j = 0;
    for (ks_snode *row = s->node0; row; row = row->vnext, ++j) {
        size_t i = 0;
        for (ks_snode *n = row; n; n = n->unext, ++i)
            std::memcpy(n->Pw, P + (i * column + j) * static_cast<size_t>(dimh),
                        sizeof(double) * dimh);
    }
    if (!power_type(stype)) {
        ks_set_poleuv(s);
        ks_set_formuv(s);
    }
    s->node = s->node0;
    return s;
}

ks_surface *ks_srf_from_array(int dim, int stype, int mu, int mv, int nu, int nv, int ratu,
                              int ratv, const double *P, const double *W, int formu, int formv,
                              const double *uknots, const double *vknots)
{
    return surface_from_points(dim, stype, mu, mv, nu, nv, ratu, ratv, P, W, formu, formv,
                               knot_input(mu, nu, uknots, Sharing::exact),
                               knot_input(mv, nv, vknots, Sharing::exact), false);
}

ks_surface *ks_srf_array(int mu, int nu, const double *uknots, int mv, int nv,
                         const double *vknots, int point_stride, int row_stride, const double *P,
                         int dim, int rational, int *status)
{
    set_status(status, 0);
    const int order[4][2] = {{mu, -1}, {mv, -4}, {nu, -2}, {nv, -5}};
    for (const auto &check : order)
        if (check[0] < 1) {
            set_status(status, check[1]);
            return nullptr;
        }
    // Sizes before knots, so that no walk runs over counts that cannot be
    // held: the dimension, degrees and node count the object reader takes
    // back, and the point array, all in 64-bit counts.
    if (dim < 1 || dim > KS_BS_MAX_DIM || !grid_readable(mu, nu, mv, nv)) {
        set_status(status, -7);
        return nullptr;
    }
    const int dimh = dim + (rational ? 1 : 0);
    const long long cols = static_cast<long long>(nu) + mu;
    const long long rows = static_cast<long long>(nv) + mv;
    const long long pstep = point_stride >= 1 ? point_stride : dimh;
    long long rstep = row_stride;
    long long row_end, last_end;
    if ((row_stride <= 0 && !mul_add(cols, dimh, 0, &rstep)) ||
        !points_addressable(cols * rows, dimh) || !mul_add(cols - 1, pstep, dimh, &row_end) ||
        !mul_add(rows - 1, rstep, row_end, &last_end) || !points_addressable(last_end, 1)) {
        set_status(status, -7);
        return nullptr;
    }
    KnotInput ku = knot_input(mu, nu, uknots, Sharing::exact);
    KnotInput kv = knot_input(mv, nv, vknots, Sharing::exact);
    if (!relative_tolerance(ku) || !knots_valid(ku)) {
        set_status(status, -3);
        return nullptr;
    }
    if (!relative_tolerance(kv) || !knots_valid(kv)) {
        set_status(status, -6);
        return nullptr;
    }
    if (P) {
        for (long long j = 0; j < rows; ++j)
            for (long long i = 0; i < cols; ++i)
                if (!ks::all_finite(P + j * rstep + i * pstep, dimh)) {
                    set_status(status, -9);
                    return nullptr;
                }
    }

    const int flag = rational ? -1 : 0;
    ks_surface *s = surface_with_knots(dim, 0, mu, mv, nu, nv, flag, flag, 0, 0, ku, kv);
    if (!s) {
        set_status(status, -8);
        return nullptr;
    }
    bool weights_ok = true;
    long long j = 0;
    for (ks_snode *row = s->node0; row; row = row->vnext, ++j) {
        long long i = 0;
        for (ks_snode *n = row; n; n = n->unext, ++i) {
            if (P) {
                std::memcpy(n->Pw, P + j * rstep + i * pstep, sizeof(double) * dimh);
                if (rational && !(n->Pw[dim] > 0.0))
                    weights_ok = false;
            } else {
                for (int e = 0; e < dim; ++e)
                    n->Pw[e] = 0.0;
                if (dim >= 2) {
                    n->Pw[0] = static_cast<double>(i);
                    n->Pw[1] = static_cast<double>(j);
                }
                if (rational)
                    n->Pw[dim] = 1.0;
            }
        }
    }
    // The input is taken in the homogeneous form the rational flags name,
    // so the stored points need no conversion; a surface with a weight <= 0
    // is handed back as read, without deriving attributes from it.
    if (P && weights_ok) {
        ks_set_poleuv(s);
        ks_set_formuv(s);
        ks_set_stype(s);
    }
    s->node = s->node0;
    return s;
}

void ks_SGI_srf(ks_surface *srf, const double *O, int *count_u, double *uknots, int *count_v,
                double *vknots, double *out, const double *R, double a)
{
    if (!count_u || !count_v)
        return;
    *count_u = 0;
    *count_v = 0;
    if (!srf || !srf->node0 || !srf->noden || !O || !uknots || !vknots || !out ||
        (a != 0.0 && !R))
        return;

    // A closed or periodic direction is written from a copy clamped at its
    // domain ends, since the layout has no room for wrapped knots.
    ks_surface *s = srf;
    ks_surface *copy = nullptr;
    if (srf->formu >= 1 || srf->formv >= 1) {
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const double v0 = *srf->node0->v, v1 = *srf->noden->v;
        copy = ks__layer_operations()->ks_srf_copy(srf, nullptr);
        if (!copy)
            return;
        if (copy->formu >= 1) {
            ks__layer_operations()->ks_srf_knmeu(u0, u1, copy);
            copy->formu = 0;
        }
        if (copy->formv >= 1) {
            ks__layer_operations()->ks_srf_knmev(v0, v1, copy);
            copy->formv = 0;
        }
        s = copy;
    }

    const int dim = s->dim;
    const bool rational = s->ratu || s->ratv;
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    ks_snode *corner = ks__srf_corner(s);
    *count_u = s->nu + 2 * s->mu + 1;
    *count_v = s->nv + 2 * s->mv + 1;

    size_t k = 0;
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext) {
            const double *Pw = n->Pw;
            const double w = rational ? Pw[dim] : 1.0;
            for (int e = 0; e < dim; ++e) {
                double x;
                if (homogeneous) {
                    // Stored as X * w already: shift by w times the offset.
                    x = Pw[e] - O[e] * w;
                    if (a != 0.0)
                        x += a * R[e] * w;
                } else {
                    x = Pw[e] - O[e];
                    if (a != 0.0)
                        x += a * R[e];
                    if (rational)
                        x *= w;
                }
                out[k++] = x;
            }
            if (rational)
                out[k++] = w;
        }

    int i = 0;
    uknots[i++] = *corner->u;
    for (ks_snode *n = corner; n; n = n->unext)
        uknots[i++] = *n->u;
    uknots[i] = uknots[i - 1];
    i = 0;
    vknots[i++] = *corner->v;
    for (ks_snode *n = corner; n; n = n->vnext)
        vknots[i++] = *n->v;
    vknots[i] = vknots[i - 1];

    if (copy)
        ks_db_srf(&copy);
}

} // extern "C"
