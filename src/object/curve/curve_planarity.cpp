// Planarity of splines and curves: whether their control points lie in one
// plane, with the plane's normal.
#include <cmath>

#include "numerics/vector.h"
#include "object/model/attributes.h"
#include "object/curve/curve_predicates.h"
#include "object/point/point_predicates.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/layer_operations.h"

namespace {

// The first three Euclidean coordinates of a control point, zero-padded
// below three dimensions.
void point3(const ks_spline *bs, const double *Pw, double *P)
{
    // Rational points are stored multiplied by their weight, which follows the coordinates: (2, 4,
    // 6, 2) gives (1, 2, 3). A zero weight is not divided by, and the stored coordinates are used
    // as they are.
    const bool divide = bs->rat == -1 && Pw[bs->dim] != 0.0;
    for (int i = 0; i < 3; ++i)
        P[i] = i < bs->dim ? (divide ? Pw[i] / Pw[bs->dim] : Pw[i]) : 0.0;
}

void copy3(const double *a, double *b)
{
    b[0] = a[0];
    b[1] = a[1];
    b[2] = a[2];
}

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// The control points of a curve in order, each later spline's first point
// left out (it repeats the previous spline's last).
class CurvePoints {
public:
    explicit CurvePoints(const ks_curve *crv) : crv_(crv), bs_(crv->bs0), node_(nullptr) {}

    bool next(double *P)
    {
        // A null node_ means that bs_ has not been started. Two joined splines of four points give
        // seven, since the second starts at its second node. A null node or one without Pw ends
        // the current spline, and reaching bs0 again ends the walk, after which further calls keep
        // returning false.
        while (bs_) {
            if (!node_) {
                node_ = bs_->node0;
                if (node_ && bs_ != crv_->bs0)
                    node_ = node_->next;
            } else {
                node_ = node_->next;
            }
            if (node_ && node_->Pw) {
                point3(bs_, node_->Pw, P);
                return true;
            }
            bs_ = bs_->next == crv_->bs0 ? nullptr : bs_->next;
            node_ = nullptr;
        }
        return false;
    }

private:
    const ks_curve *crv_;
    const ks_spline *bs_;
    const ks_cnode *node_;
};

} // namespace

extern "C" {

int ks_q_crv_planar(ks_curve *crv, double *N)
{
    // The answer is 1 for planar, 0 for not planar, and -1 when the points run out before three of
    // them fix a plane, as on a straight curve. N starts as the z axis, which is also the normal
    // reported for curves of one or two dimensions.
    N[0] = N[1] = 0.0;
    N[2] = 1.0;
    if (!crv)
        return 0;
    if (crv->dim <= 2)
        return 1;
    if (!crv->bs0)
        return -1;
    CurvePoints points(crv);
    double q[3], r[3], s[3], p[3];
    if (!points.next(q))
        return -1;
    do {
        if (!points.next(r))
            return -1;
    } while (dist3(r, q) < KS_tol_dist);
    do {
        if (!points.next(s))
            return -1;
    } while (dist3(s, r) < KS_tol_dist);
    int coincide = 0;
    // s moves on until the three points span a plane. From (0,0,0), (1,0,0), (2,0,0), (2,1,0) the
    // first three are collinear, so s becomes the fourth point and the normal lies along z. When
    // points coincide, q and r move up as well.
    while (ks_q_3pt_colin(q, r, s, 3, &coincide)) {
        if (coincide) {
            copy3(r, q);
            copy3(s, r);
        }
        if (!points.next(s))
            return -1;
    }
    ks__layer_operations()->ks_nrm_3pt(q, r, s, 3, N);
    // The points passed over lay on the line or repeated another point, so the test goes on from
    // where the search stopped.
    while (points.next(p))
        if (!ks_q_pt_on_pln(p, q, N))
            return 0;
    // Three points leave the sign of the normal open. For a closed curve the sign is tied to the
    // direction of travel, and N is turned round when that call answers 1.
    if (ks_get_form_crv(crv) > 0 && ks__layer_operations()->ks_get_3D_planar_crv_dir(crv, N) == 1)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    return 1;
}

int ks_q_bs_planar(ks_spline *bs, double *N)
{
    if (!bs || !bs->node0)
        return 0;
    const ks_cnode *a = bs->node0;
    const ks_cnode *b = a->next;
    const ks_cnode *c = b ? b->next : nullptr;
    if (!c || !a->Pw || !b->Pw)
        return -1;
    double q[3], r[3], s[3], p[3];
    // q and r stay on the first two control points while s moves along. Running out of points
    // gives -1, and coinciding points in a collinear triple give -2, so callers must treat
    // negative answers as "no normal".
    point3(bs, a->Pw, q);
    point3(bs, b->Pw, r);
    for (;; c = c->next) {
        if (!c || !c->Pw)
            return -1;
        point3(bs, c->Pw, s);
        int coincide = 0;
        if (!ks_q_3pt_colin(q, r, s, 3, &coincide))
            break;
        if (coincide)
            return -2;
    }
    ks__layer_operations()->ks_nrm_3pt(q, r, s, bs->dim == 2 ? 2 : 3, N);
    for (const ks_cnode *d = c->next; d; d = d->next) {
        if (!d->Pw)
            return 0;
        point3(bs, d->Pw, p);
        if (!ks_q_pt_on_pln(p, q, N))
            return 0;
    }
    if (ks_get_form_bs(bs) > 0 && ks__layer_operations()->ks_get_3D_planar_bs_dir(bs, N) == 1)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    return 1;
}

int ks_q_bs_on_pln(const ks_spline *bs, const double *Q, const double *N)
{
    if (!bs || !bs->node0)
        return 0;
    double p[3];
    for (const ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            return 0;
        point3(bs, c->Pw, p);
        if (!ks_q_pt_on_pln(p, Q, N))
            return 0;
    }
    return 1;
}

int ks_q_bs2_copln(ks_spline *A, ks_spline *B, double *N)
{
    if (!A || !B || !A->node0 || !B->node0 || !A->node0->Pw || !B->node0->Pw)
        return 0;
    double NA[3], NB[3];
    const int ca = ks_q_bs_planar(A, NA);
    const int cb = ks_q_bs_planar(B, NB);
    if (ca == 0 || cb == 0)
        return 0;
    double S[3], a0[3], b0[3];
    point3(A, A->node0->Pw, a0);
    point3(B, B->node0->Pw, b0);
    // If both splines lie in one plane, the midpoint of their first points lies in it too. For
    // parallel planes at z = 0 and z = 1 it lies at z = 0.5, off both, so the tests against S tell
    // them apart.
    for (int i = 0; i < 3; ++i)
        S[i] = 0.5 * (a0[i] + b0[i]);
    if (ca > 0 && cb > 0) {
        double X[3];
        ks_V_AxB(NA, NB, X);
        if (!ks_q_len(X, KS_tol_ortho, 3))
            return 0;
        // The two normals may point in opposite directions for the same plane. (0,0,1) and
        // (0,0,-1) have a negative dot product, so the second is turned and the mean is (0,0,1);
        // without the turn it would be zero.
        const double flip = ks_v_dot(NA, NB, 3) < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i)
            N[i] = 0.5 * (NA[i] + flip * NB[i]);
        return ks_q_bs_on_pln(A, S, N) && ks_q_bs_on_pln(B, S, N) ? 1 : 0;
    }
    if (ca > 0) {
        copy3(NA, N);
        return ks_q_bs_on_pln(B, S, N);
    }
    if (cb > 0) {
        copy3(NB, N);
        return ks_q_bs_on_pln(A, S, N);
    }
    // Both straight: the planes through their end segments.
    const int n = A->dim > 3 ? A->dim : 3;
    // The buffers have at least three places and start as zeros, so the line test can read three
    // coordinates for splines of lower dimension.
    const int nb = B->dim > 3 ? B->dim : 3;
    ks::scratch<> ea(n), eb(n), fa(nb), fb(nb);
    if (!ea || !eb || !fa || !fb)
        return 0;
    for (int i = 0; i < n; ++i)
        ea.get()[i] = eb.get()[i] = 0.0;
    for (int i = 0; i < nb; ++i)
        fa.get()[i] = fb.get()[i] = 0.0;
    ks_set_pt_soe_bs(A, 0, ea.get());
    ks_set_pt_soe_bs(A, 1, eb.get());
    ks_set_pt_soe_bs(B, 0, fa.get());
    ks_set_pt_soe_bs(B, 1, fb.get());
    return ks_q_ln2_copln(ea.get(), eb.get(), fa.get(), fb.get(), N);
}

} // extern "C"
