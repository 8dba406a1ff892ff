// Class KS_SURFACE: mirror, scale, translate and general transform of the
// control points in place.
#include <cstdint>
#include <cstring>

#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "core/scratch_internal.h"
#include "object/surface/surface_class_internal.h"
#include "object/surface/surface_internal.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

ks_surface *as_srf(ks_ob *ob) { return static_cast<ks_surface *>(ob); }

bool homogeneous(const ks_surface *s) { return s->ratu == -1 || s->ratv == -1; }

bool walkable(const ks_surface *s)
{
    return s->dim > 0 && int64_t{s->nu} + s->mu > 1 && int64_t{s->nv} + s->mv > 1;
}

// Applies f to the (nu + mu) x (nv + mv) control points row by row from
// node0.  A missing control point ends the walk with -1 at once; a row or
// column that ends early makes the answer -1 as well.  Points visited stay
// changed either way.
template <class F> int each_point(ks_surface *s, F f)
{
    const int64_t cols = int64_t{s->nu} + s->mu, rows = int64_t{s->nv} + s->mv;
    int result = 0;
    ks_snode *row = s->node0;
    for (int64_t j = 0; j < rows; ++j, row = row->vnext) {
        if (!row)
            return -1;
        ks_snode *n = row;
        for (int64_t i = 0; i < cols; ++i, n = n->unext) {
            if (!n) {
                result = -1;
                break;
            }
            if (!n->Pw)
                return -1;
            f(n->Pw);
        }
    }
    return result;
}

// The point maps that act on Euclidean coordinates: the derived data go and
// f(X, w) is applied to each stored point X, w being its weight when the
// points are stored homogeneous (X = w P) and 1 otherwise.
template <class F> int map_points(ks_surface *s, F f)
{
    ks_sub_str_clr(&s->sub);
    const int d = s->dim;
    const bool hom = homogeneous(s);
    return each_point(s, [&](double *X) { f(X, hom ? X[d] : 1.0); });
}

} // namespace

extern "C" {

int ks__srf_mirror_op(ks_ob *ob, const double *P, const double *N)
{
    ks_surface *s = as_srf(ob);
    if (!walkable(s))
        return -1;
    const int d = s->dim;
    const int r = map_points(s, [&](double *X, double w) {
        double t = 0.0;
        for (int i = 0; i < d; ++i)
            t += (P[i] * w - X[i]) * N[i];
        for (int i = 0; i < d; ++i)
            X[i] += 2.0 * t * N[i];
    });
    ks__srf_box_stale(s);
    return r;
}

int ks__srf_scale_op(ks_ob *ob, const double *P, double factor)
{
    ks_surface *s = as_srf(ob);
    if (!walkable(s))
        return -1;
    const int d = s->dim;
    const int r = map_points(s, [&](double *X, double w) {
        for (int i = 0; i < d; ++i)
            X[i] = factor * (X[i] - w * P[i]) + w * P[i];
    });
    // A walk cut short leaves some points unmoved: the box is recomputed.
    if (r == 0 && s->box)
        ks_tr_box_scl(s->box, P, factor, d);
    else
        ks__srf_box_stale(s);
    return r;
}

int ks__srf_translate_op(ks_ob *ob, const double *V)
{
    ks_surface *s = as_srf(ob);
    if (!walkable(s))
        return -1;
    const int d = s->dim;
    const int r = map_points(s, [&](double *X, double w) {
        for (int i = 0; i < d; ++i)
            X[i] += w * V[i];
    });
    if (r == 0 && s->box)
        ks_tr_box_trn(s->box, V, d);
    else
        ks__srf_box_stale(s);
    return r;
}

// M is a (dim + 1) x (dim + 1) matrix of row pointers acting on (X, 1).  A
// projective M (a last row with an entry beyond KS_tol_dist before the
// diagonal) makes a polynomial surface rational; rational surfaces are mapped
// in homogeneous storage, polynomial ones through the affine part divided by
// the last diagonal entry.
int ks__srf_transform_op(ks_ob *ob, double **M)
{
    ks_surface *s = as_srf(ob);
    if (!walkable(s))
        return -1;
    const int d = s->dim;
    bool projective = false;
    for (int j = 0; j < d; ++j)
        if (M[d][j] > KS_tol_dist || M[d][j] < -KS_tol_dist)
            projective = true;
    const bool polynomial = !s->ratu && !s->ratv;
    // A zero last entry would send every point of a polynomial surface to
    // infinity: no map rather than a wrong one.
    if (polynomial && !projective && M[d][d] == 0.0)
        return -1;
    ks::scratch<10> y(d + 1);
    if (!y)
        return -1;
    ks_sub_str_clr(&s->sub);
    if (polynomial && projective) {
        ks__layer_operations()->ks_srf_to_rat(s);
        if (!s->ratu && !s->ratv)
            return -1; // out of memory, surface unchanged
    }
    bool converted = false;
    if (s->ratu == 1 || (s->ratu == 0 && s->ratv == 1)) {
        ks__layer_operations()->ks_srf_to_hom(s);
        converted = true;
    }

    int r;
    if (!s->ratu && !s->ratv) {
        const double q = 1.0 / M[d][d];
        bool translate = false;
        for (int i = 0; i < d; ++i)
            if (M[i][d] != 0.0)
                translate = true;
        r = each_point(s, [&](double *X) {
            for (int i = 0; i < d; ++i) {
                double t = 0.0;
                for (int j = 0; j < d; ++j)
                    t += M[i][j] * X[j];
                if (translate)
                    t += M[i][d];
                y.get()[i] = t * q;
            }
            std::memcpy(X, y.get(), sizeof(double) * static_cast<size_t>(d));
        });
    } else {
        bool positive = true;
        r = each_point(s, [&](double *X) {
            for (int i = 0; i <= d; ++i) {
                double t = M[i][d] * X[d];
                for (int j = 0; j < d; ++j)
                    t += M[i][j] * X[j];
                y.get()[i] = t;
            }
            std::memcpy(X, y.get(), sizeof(double) * static_cast<size_t>(d + 1));
            if (!(X[d] > 0.0))
                positive = false;
        });
        if (converted && positive)
            ks__layer_operations()->ks_srf_to_real(s);
    }
    ks__srf_box_stale(s);
    return r;
}

} // extern "C"
