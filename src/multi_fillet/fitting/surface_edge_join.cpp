// Joining the edges of two neighbouring fitted fillet surfaces: the edge
// columns of control points are made to coincide, and a small crease is
// taken out by moving the shared points onto the line between the inner
// columns on either side.
#include "multi_fillet/fitting/surface_edge_join_internal.h"

#include <cmath>

#include "multi_fillet/common/msf_vectors_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace msf {

namespace {

constexpr int kMaxRows = 64;

// The control rows of s: for each row the last two (end 1) or first two
// (end 0) control points, edge point first; *rows of them.  false for a
// surface that is rational, not three-dimensional, has fewer than two
// columns or more than kMaxRows rows.
bool edge_columns(const ks_surface *s, int end, double **edge, double **inner, int *rows)
{
    *rows = 0;
    if (!s || s->dim != 3 || s->ratu || s->ratv || !s->node0)
        return false;
    for (ks_snode *r = s->node0; r && r->Pw; r = r->vnext) {
        if (*rows == kMaxRows)
            return false;
        ks_snode *a = r, *b = r->unext;
        if (!b || !b->Pw)
            return false;
        if (end == 1)
            while (b->unext && b->unext->Pw) {
                a = b;
                b = b->unext;
            }
        edge[*rows] = end == 1 ? b->Pw : a->Pw;
        inner[*rows] = end == 1 ? a->Pw : b->Pw;
        ++*rows;
    }
    return *rows > 0;
}

bool edge_normal(ks_surface *s, double u, double v, double N[3])
{
    double P[3], Su[3], Sv[3], W[3];
    if (ks_eval2_1(u, v, as_ob(s), P, Su, Sv) < 0)
        return false;
    cross(Su, Sv, W);
    return ks_V_unit_eps(W, N, 3, KS_tol_mach10) != 0;
}

} // namespace

int join_srf_edges(ks_surface *A, ks_surface *B, double dist_tol, double angle_tol)
{
    if (!(dist_tol >= KS_tol_dist) || !std::isfinite(dist_tol) || !std::isfinite(angle_tol))
        return -1;
    double *ea[kMaxRows], *ia[kMaxRows], *eb[kMaxRows], *ib[kMaxRows];
    int rows = 0, rows_b = 0;
    if (!edge_columns(A, 1, ea, ia, &rows) || !edge_columns(B, 0, eb, ib, &rows_b) ||
        rows != rows_b)
        return -1;
    double worst = 0.0;
    for (int j = 0; j < rows; ++j)
        worst = std::fmax(worst, dist3(ea[j], eb[j]));
    if (!(worst <= dist_tol))
        return -1;
    for (int j = 0; j < rows; ++j)
        for (int k = 0; k < 3; ++k)
            ea[j][k] = eb[j][k] = 0.5 * (ea[j][k] + eb[j][k]);
    ks_boxdel(as_ob(A));
    ks_boxdel(as_ob(B));

    double da[4], db[4];
    if (ks_domain(as_ob(A), da) != 0 || ks_domain(as_ob(B), db) != 0)
        return -2;
    double g = 0.0;
    for (int i = 0; i <= 5; ++i) {
        const double t = 0.2 * i;
        double NA[3], NB[3];
        if (!edge_normal(A, da[2], da[1] + t * (da[3] - da[1]), NA) ||
            !edge_normal(B, db[0], db[1] + t * (db[3] - db[1]), NB))
            return -2;
        const double c = dot(NA, NB);
        g = std::fmax(g, std::sqrt(std::fabs(1.0 - c * c)));
    }
    if (g < angle_tol)
        return 0;
    if (g > 10.0 * angle_tol)
        return -2;

    double mean = 0.0;
    for (int j = 0; j < rows; ++j) {
        double ab[3], ap[3];
        for (int k = 0; k < 3; ++k) {
            ab[k] = ib[j][k] - ia[j][k];
            ap[k] = ea[j][k] - ia[j][k];
        }
        const double l2 = dot(ab, ab);
        if (!(l2 >= KS_tol_dist2))
            return -2;
        mean += dot(ab, ap) / l2;
    }
    mean /= rows;
    for (int j = 0; j < rows; ++j) {
        const double cap = j == 0 ? dist_tol / 10.0 : j == 1 ? dist_tol / 2.0 : 10.0 * dist_tol;
        double to[3], d[3];
        for (int k = 0; k < 3; ++k) {
            to[k] = ia[j][k] + mean * (ib[j][k] - ia[j][k]);
            d[k] = to[k] - ea[j][k];
        }
        const double l = std::sqrt(dot(d, d));
        const double f = l > cap ? cap / l : 1.0;
        for (int k = 0; k < 3; ++k)
            ea[j][k] = eb[j][k] = ea[j][k] + f * d[k];
    }
    ks_boxdel(as_ob(A));
    ks_boxdel(as_ob(B));
    return 1;
}

} // namespace msf
