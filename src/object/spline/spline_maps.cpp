// Class KS_SPLINE: mirror, scale, translate and transform of the control
// points.
#include <cstring>

#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/derived_data.h"
#include "object/model/node_storage_internal.h"
#include "core/scratch_internal.h"
#include "object/spline/spline_class_internal.h"
#include "object/spline/spline_record.h"
#include "object/model/layer_operations.h"

namespace {

// Visits the n + m control points; -1 at a missing one.
template <class F> int each_point(ks_spline *bs, F f)
{
    if (bs->dim <= 0 || bs->n + bs->m <= 0)
        return -1;
    // Cleared before the first point changes, so it is done even when the walk stops partway at a
    // missing point.
    ks_sub_str_clr(&bs->sub);
    ks_cnode *c = bs->node0;
    for (int k = 0; k < bs->n + bs->m; ++k, c = c ? c->next : nullptr) {
        if (!c || !c->Pw)
            return -1;
        f(c->Pw);
    }
    return 0;
}

} // namespace

namespace ks {

// Reflects in the plane through P with normal N, which must have unit length. With P = (0, 0) and
// N = (1, 0), the point (3, 5) gives s = -3 and becomes (-3, 5).
int bs_mirror(ks_ob *ob, const double *P, const double *N)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    const bool hom = bs->rat == -1;
    const int r = each_point(bs, [&](double *X) {
        // Homogeneous coordinates are already multiplied by the weight, so P must be as well; in
        // the other forms the weight plays no part.
        const double w = hom ? X[d] : 1.0;
        double s = 0.0;
        for (int i = 0; i < d; ++i)
            s += (P[i] * w - X[i]) * N[i];
        for (int i = 0; i < d; ++i)
            X[i] += 2.0 * s * N[i];
    });
    // Done even after a failed walk, since some points may have moved by then.
    mark_box_stale(bs->box);
    return r;
}

int bs_scale(ks_ob *ob, const double *P, double s)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    const bool hom = bs->rat == -1;
    const int r = each_point(bs, [&](double *X) {
        const double w = hom ? X[d] : 1.0;
        // P stays fixed. With s = 2 and P = 1, 3 goes to 5; stored homogeneously with weight 2, 6
        // goes to 10, the same point.
        for (int i = 0; i < d; ++i)
            X[i] = s * (X[i] - w * P[i]) + w * P[i];
    });
    // The box is scaled along with the points instead of being marked stale as in bs_mirror.
    if (r == 0 && bs->box)
        ks_tr_box_scl(bs->box, P, s, d);
    return r;
}

int bs_translate(ks_ob *ob, const double *V)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    const bool hom = bs->rat == -1;
    const int r = each_point(bs, [&](double *X) {
        const double w = hom ? X[d] : 1.0;
        for (int i = 0; i < d; ++i)
            X[i] += w * V[i];
    });
    if (r == 0 && bs->box)
        ks_tr_box_trn(bs->box, V, d);
    return r;
}

// M has d + 1 rows and columns and acts on column vectors: column d holds the translation, row d
// produces the weight.
int bs_transform(ks_ob *ob, double **M)
{
    ks_spline *bs = as_bs(ob);
    const int d = bs->dim;
    if (d <= 0 || bs->n + bs->m <= 0)
        return -1;
    // Each new coordinate needs all the old ones, so a point is built here and copied back whole.
    ks::scratch<10> y(d + 1);
    if (!y)
        return -1;
    bool affine = true;
    for (int j = 0; j < d; ++j)
        if (M[d][j] != 0.0)
            affine = false;
    // With a last row of zeros before M[d][d], the weight is the same for all points and can be
    // divided out, so the spline stays non-rational.
    if (!bs->rat && affine) {
        const double q = M[d][d];
        if (q == 0.0)
            return -1;
        const int r = each_point(bs, [&](double *X) {
            for (int i = 0; i < d; ++i) {
                double s = M[i][d];
                for (int j = 0; j < d; ++j)
                    s += M[i][j] * X[j];
                y.get()[i] = s / q;
            }
            std::memcpy(X, y.get(), point_bytes(d));
        });
        mark_box_stale(bs->box);
        return r;
    }
    if (!bs->rat && ks__layer_operations()->ks_bs_make_rat(bs) != 0)
        return -1; // no room for the weights: nothing changed
    // In homogeneous form the matrix applies linearly, weight included.
    const bool converted = bs->rat == 1;
    if (converted)
        ks__layer_operations()->ks_bs_to_hom(bs);
    bool positive = true;
    const int r = each_point(bs, [&](double *X) {
        for (int i = 0; i <= d; ++i) {
            double s = M[i][d] * X[d];
            for (int j = 0; j < d; ++j)
                s += M[i][j] * X[j];
            y.get()[i] = s;
        }
        std::memcpy(X, y.get(), point_bytes(d + 1));
        // Written as a negation so that a NaN weight also counts as not positive.
        if (!(X[d] > 0.0))
            positive = false;
    });
    // A weight of zero cannot be divided out, so unless all are positive the spline stays
    // homogeneous.
    if (converted && positive && r == 0)
        ks__layer_operations()->ks_bs_to_real(bs);
    mark_box_stale(bs->box);
    return r;
}

} // namespace ks
