// The seam between two fitted fillet pieces: position joins and a bounded
// tangent repair.
#include "multi_fillet/fitting/piece_joins.h"

#include <cmath>
#include <initializer_list>
#include <cstring>

#include "curve/editing/spline_extend.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::dot;
using msf::cross;

// Largest section vector accepted, 24 doubles, which is eight 3-D points or degree 7 across. The
// local arrays are sized by it without checks of their own, so as_msf_join_pieces turns larger
// dimensions away first.
constexpr int kMaxDim = 24;

// Takes unit vectors and returns the sine of their angle scaled to degrees, close to the angle
// only while it is small: perpendicular normals give about 57.3, not 90. Opposite normals give 0,
// so orientation does not matter.
double angle_measure(const double *a, const double *b)
{
    // Rounding can push c slightly past 1; fabs keeps the root from becoming NaN.
    const double c = dot(a, b);
    return 180.0 / M_PI * std::sqrt(std::fabs(1.0 - c * c));
}

ks_cnode *last_node(ks_spline *bs)
{
    ks_cnode *c = bs->noden;
    while (c->next)
        c = c->next;
    return c;
}

// Point and derivative across of the section vector V at v: the tube's
// arc, or the Bezier of V's blocks.
void across(as_msf_header *hdr, const double *V, int d, double v, double *P, double *D)
{
    if (hdr && hdr->rail_kind == 1 && hdr->tube && hdr->tube->arc) {
        as_msf_xse_eval_with_bs(v, hdr->tube->arc, V, P, D);
        return;
    }
    double W[kMaxDim];
    std::memcpy(W, V, static_cast<size_t>(3 * (d + 1)) * sizeof(double));
    // De Casteljau in place: ascending j reads block j + 1 before this round overwrites it.
    for (int r = d; r > 0; --r)
        for (int j = 0; j < r; ++j)
            for (int k = 0; k < 3; ++k)
                W[3 * j + k] = v * W[3 * (j + 1) + k] + (1.0 - v) * W[3 * j + k];
    std::memcpy(P, W, 3 * sizeof(double));
    if (d < 1) {
        D[0] = D[1] = D[2] = 0.0;
        return;
    }
    // The point evaluation has consumed W, so the derivative's d control points are built afresh
    // from V.
    for (int i = 0; i < d; ++i)
        for (int k = 0; k < 3; ++k)
            W[3 * i + k] = d * (V[3 * (i + 1) + k] - V[3 * i + k]);
    for (int r = d - 1; r > 0; --r)
        for (int j = 0; j < r; ++j)
            for (int k = 0; k < 3; ++k)
                W[3 * j + k] = v * W[3 * (j + 1) + k] + (1.0 - v) * W[3 * j + k];
    std::memcpy(D, W, 3 * sizeof(double));
}

// Point and unit normal at v of the strip linear along the rail between
// the control vectors E (the edge) and F (its neighbour); sign +1 when the
// strip runs from F to E along the rail.
bool strip_point(as_msf_header *hdr, const double *E, const double *F, int d, double v,
                 double sign, double *P, double *Nrm)
{
    double Dv[3], G[kMaxDim], Pg[3], Du[3], X[3];
    across(hdr, E, d, v, P, Dv);
    // Evaluating the difference of the two vectors gives the direction along the rail at v. Its
    // length ignores the knot spacing, which is harmless because only the unit normal is kept.
    for (int k = 0; k < 3 * (d + 1); ++k)
        G[k] = sign * (E[k] - F[k]);
    across(hdr, G, d, v, Du, X);
    (void)Pg;
    double W[3];
    cross(Du, Dv, W);
    // False means the two directions are parallel or vanish; Nrm must not be used then.
    return ks_V_unit_eps(W, Nrm, 3, KS_tol_mach10) != 0;
}

// The larger angle between the side normals of the section at index and
// the one before it on a side both touch; 0 when neither side is shared.
double side_crease(as_msf_header *hdr, int index)
{
    if (!hdr || !hdr->xsections || !hdr->xsections->first)
        return 0.0;
    as_msf_xsection *X = hdr->xsections->first;
    for (int i = 0; i < index && i < hdr->xsections->count; ++i)
        X = X->next;
    as_msf_xsection *Y = X->prev; // for index 0 the last section
    double c = 0.0;
    for (int side = 0; side < 2; ++side) {
        as_msf_multiSrf_srf *mx = side == 0 ? X->srf0 : X->srf1;
        as_msf_multiSrf_srf *my = side == 0 ? Y->srf0 : Y->srf1;
        if (!mx || !my)
            continue;
        const double *ux = side == 0 ? X->uv0 : X->uv1, *uy = side == 0 ? Y->uv0 : Y->uv1;
        double S[3], Su[3], Sv[3], Na[3], Nb[3], Nu[3], Nv[3];
        if (as_msf_obj_nrm_eval(mx, ux[0], ux[1], S, Su, Sv, Na, Nu, Nv) != 0 ||
            as_msf_obj_nrm_eval(my, uy[0], uy[1], S, Su, Sv, Nb, Nu, Nv) != 0)
            continue;
        const double a = angle_measure(Na, Nb);
        if (a > c)
            c = a;
    }
    return c;
}

} // namespace

// Measures the seam on the untouched pieces, then extends both to the middle of the gap,
// overwrites their end vectors with one common vector, and only then turns that vector if the
// measurements call for it.
extern "C" void as_msf_join_pieces(int cont, as_msf_header *hdr, int index, ks_spline *A,
                                   ks_spline *B)
{
    if (cont == -1 || !A || !B || A->dim != B->dim || A->n + A->m <= 2 || B->n + B->m <= 2 ||
        A->dim > kMaxDim || A->dim % 3 != 0 || A->rat || B->rat)
        return;
    const int n = A->dim, d = n / 3 - 1;
    const double dist_tol = hdr ? hdr->dist_tol : KS_tol_dist;
    const bool free_rails = hdr && hdr->one_rail == 1 && hdr->freeRail &&
                            (hdr->rail_kind == 0 || hdr->rail_kind == 3);
    // The bend threshold theta is the larger of 0.1 w and w times the angle tolerance in degrees.
    // With a tolerance of 0.5 degrees it is 0.5 for free rails and 0.05 otherwise.
    const double w = free_rails ? 1.0 : 0.1;
    const double angle_deg = hdr ? hdr->angle_tol * 180.0 / M_PI : 0.0;
    const double theta = 0.1 * w > w * angle_deg ? 0.1 * w : w * angle_deg;
    const double g = *A->noden->t, h = *B->node0->t;
    const double s = 0.5 * (g + h);
    double PA[kMaxDim], DA[kMaxDim], PB[kMaxDim], DB[kMaxDim], M[kMaxDim];
    if (ks_eval1_1(g, as_ob(A), PA, DA) < 0 || ks_eval1_1(h, as_ob(B), PB, DB) < 0)
        return;
    // Each piece is continued along its end tangent to s and the two predictions are averaged.
    // With g = 2 and h = 3, s is 2.5, so A advances by half of DA and B goes back by half of DB.
    for (int k = 0; k < n; ++k)
        M[k] = 0.5 * ((PA[k] + (s - g) * DA[k]) + (PB[k] + (s - h) * DB[k]));

    double gap = 0.0, bend = 0.0, crease = 0.0;
    // Gap and bend must be read before the extension, since afterwards both pieces share one end
    // vector and the original mismatch is gone.
    if (cont == 1) {
        const double *Al = last_node(A)->Pw, *Al1 = last_node(A)->prev->Pw;
        const double *Bf = B->node0->Pw, *Bf1 = B->node0->next->Pw;
        for (double v : {0.0, 1.0, 0.4, 0.6, 0.8, 1.0}) {
            double Pa[3], Na[3], Pb[3], Nb[3];
            const bool na = strip_point(hdr, Al, Al1, d, v, 1.0, Pa, Na);
            // The sign -1 makes B's strip run forward along the rail like A's, although its edge
            // is the first vector.
            const bool nb = strip_point(hdr, Bf, Bf1, d, v, -1.0, Pb, Nb);
            const double D[3] = {Pa[0] - Pb[0], Pa[1] - Pb[1], Pa[2] - Pb[2]};
            const double gd = std::sqrt(dot(D, D));
            if (gd > gap)
                gap = gd;
            if (na && nb) {
                const double b = angle_measure(Na, Nb);
                if (b > bend)
                    bend = b;
            }
        }
        crease = side_crease(hdr, index);
    }
    // Pieces that already meet have s equal to g and h; neither is extended and only their end
    // vectors are replaced.
    if (s > g && !ks_bs_xtd_right(A, s))
        return;
    if (s < h && !ks_bs_xtd_left(B, s))
        return;
    // Looked up after the extension, so these are the ends at s and not the former ones.
    double *QA = last_node(A)->Pw, *QB = B->node0->Pw;
    std::memcpy(QA, M, static_cast<size_t>(n) * sizeof(double));
    std::memcpy(QB, M, static_cast<size_t>(n) * sizeof(double));
    // The crease limit is in the scale of angle_measure. A seam where no side is shared has crease
    // 0 and so passes this test.
    if (cont == 1 && gap < dist_tol && crease < 1.0 && bend > theta) {
        const double *Ap = last_node(A)->prev->Pw, *Cn = B->node0->next->Pw;
        // Two points across: the first seam point stays, and the second is projected into the
        // plane through it and the second points of both neighbouring vectors. With normal (0, 0,
        // 1) and L = (4, 0, 0.02), the second point drops by 0.02. Collinear points define no
        // plane and leave the seam as it is.
        if (n == 6) {
            const double U[3] = {Ap[3] - QA[0], Ap[4] - QA[1], Ap[5] - QA[2]};
            const double W[3] = {Cn[3] - QA[0], Cn[4] - QA[1], Cn[5] - QA[2]};
            double X[3], Nn[3];
            cross(U, W, X);
            if (ks_V_unit_eps(X, Nn, 3, KS_tol_mach10)) {
                const double L[3] = {QA[3] - QA[0], QA[4] - QA[1], QA[5] - QA[2]};
                const double a = dot(L, Nn);
                for (int k = 0; k < 3; ++k)
                    QA[3 + k] -= a * Nn[k];
                std::memcpy(QB + 3, QA + 3, 3 * sizeof(double));
            }
        } else {
            // One ratio t serves all blocks, so that the rail tangents on both sides of the seam
            // keep the same length ratio across the section. It is the mean of each seam point's
            // projection onto its chord from A's neighbour to B's; ratios 0.4, 0.5 and 0.6 give
            // 0.5. A chord of almost no length counts as 0.5.
            double t = 0.0;
            for (int b = 0; b <= d; ++b) {
                const double *Ak = Ap + 3 * b, *Qk = QA + 3 * b, *Ck = Cn + 3 * b;
                const double CA[3] = {Ck[0] - Ak[0], Ck[1] - Ak[1], Ck[2] - Ak[2]};
                const double QAk[3] = {Qk[0] - Ak[0], Qk[1] - Ak[1], Qk[2] - Ak[2]};
                const double l2 = dot(CA, CA);
                t += l2 < KS_tol_mach10 ? 0.5 : dot(QAk, CA) / l2;
            }
            t /= (d + 1);
            const double lim = 5.0 * dist_tol;
            for (int b = 0; b <= d; ++b) {
                const double *Ak = Ap + 3 * b, *Ck = Cn + 3 * b;
                double *Qk = QA + 3 * b;
                double F[3], D[3];
                for (int k = 0; k < 3; ++k) {
                    F[k] = (1.0 - t) * Ak[k] + t * Ck[k];
                    D[k] = F[k] - Qk[k];
                }
                const double len = std::sqrt(dot(D, D));
                // A longer move is cut to lim in the same direction: with dist_tol 0.01 and a
                // distance of 0.2, f is 0.25 and the point moves 0.05, ending short of its chord.
                const double f = len > lim ? lim / len : 1.0;
                for (int k = 0; k < 3; ++k)
                    Qk[k] += f * D[k];
            }
            // B takes the turned vector too, or the seam would open again.
            std::memcpy(QB, QA, static_cast<size_t>(n) * sizeof(double));
        }
    }
    // The control points have changed, so boxes stored for the old shape must go.
    ks_boxdel(as_ob(A));
    ks_boxdel(as_ob(B));
}
