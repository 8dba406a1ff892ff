// Triangular Bezier patches: the builder, the conversions to a tensor-product
// patch and to iso-curves, evaluation with derivatives and the rational
// derivative conversions.
#include "surface/classes/triangle_patch.h"

#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/spline/spline_class.h"
#include "surface/classes/triangle_patch_internal.h"

namespace {

// Storage index of the point with exponents (a, b, c) of w, u, v.
inline int at(int b, int c)
{
    const int h = b + c;
    return h * (h + 1) / 2 + c;
}

double sq_norm(const double *p, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += p[i] * p[i];
    return s;
}

// Replaces, in the net Q of degree d (k doubles a point), every argument of
// the blossom at vertex X by (1 - x) X + x Y, where X and Y are two of the
// vertices w (0), u (1), v (2): one de Casteljau subdivision with ratio x of
// each line of points running from X to Y, keeping the piece at Y.
void replace_vertex(double *Q, int d, int k, int X, int Y, double x)
{
    const int Z = 3 - X - Y;
    for (int z = 0; z <= d; ++z) {
        const int n = d - z;
        for (int step = 1; step <= n; ++step)
            for (int j = 0; j + step <= n; ++j) {
                // Point j of the line: X-count n - j, Y-count j; its
                // successor has one X argument traded for a Y one.
                int e[3], f[3];
                e[X] = n - j;
                e[Y] = j;
                e[Z] = z;
                f[X] = n - j - 1;
                f[Y] = j + 1;
                f[Z] = z;
                double *t = Q + static_cast<long long>(at(e[1], e[2])) * k;
                const double *s = Q + static_cast<long long>(at(f[1], f[2])) * k;
                for (int c = 0; c < k; ++c)
                    t[c] = t[c] + x * (s[c] - t[c]);
            }
    }
}

} // namespace

extern "C" ks_tribezier *ks_bld_tri(int degree, int dim, int rat)
{
    if (degree < 1 || degree > 255 || dim < 1 || dim > 15)
        return nullptr;
    auto *tri = static_cast<ks_tribezier *>(ks_create(KS_TRIANGLE_ID));
    if (!tri)
        return nullptr;
    const int r = rat ? 1 : 0;
    tri->P = ks_al_dbl((dim + r) * KS_TRI_NPTS(degree));
    if (!tri->P) {
        ks_ob *ob = tri;
        ks_delete(&ob);
        return nullptr;
    }
    tri->degree = static_cast<unsigned>(degree);
    tri->dim = static_cast<unsigned>(dim);
    tri->rat = static_cast<unsigned>(r);
    tri->type = 0;
    return tri;
}

extern "C" ks_surface *ks_srf_of_tri(const ks_tribezier *tri)
{
    if (!tri || !tri->P || tri->degree < 1 || tri->dim < 1)
        return nullptr;
    const int d = static_cast<int>(tri->degree);
    if (d > KS_BS_MAX_DEGREE || d + 1 >= KS_BINOM_ROWS)
        return nullptr;
    const int k = static_cast<int>(tri->dim + tri->rat);
    const int r = tri->rat ? -1 : 0;
    ks_surface *srf = ks_get_bi_Bez(d, d, r, r, static_cast<int>(tri->dim));
    if (!srf)
        return nullptr;
    srf->stype = 0;
    srf->formu = srf->formv = 0;
    srf->poleu = srf->polev = 0;
    srf->node = srf->node0;

    // The bi-degree (d, d) blossom of the patch's polynomial is the mean of
    // its triangular blossom over all pairings of the s and t arguments.
    // Control point (i, j) takes i arguments s = 1 and j arguments t = 1; a
    // pairing that matches q of them meets the corners (1, 1) q times, (1, 0)
    // i - q times, (0, 1) j - q times and (0, 0) d - i - j + q times, and
    // (1, 1) = u + v - w splits into the vertex arguments.
    const double *const *B = KS_binom;
    ks_snode *row = srf->node0;
    for (int j = 0; j <= d; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i <= d; ++i, n = n->unext) {
            double *out = n->Pw;
            for (int c = 0; c < k; ++c)
                out[c] = 0.0;
            const int qlo = i + j - d > 0 ? i + j - d : 0;
            const int qhi = i < j ? i : j;
            for (int q = qlo; q <= qhi; ++q) {
                const double pair = B[i][q] * B[d - i][j - q] / B[d][j];
                for (int q1 = 0; q1 <= q; ++q1)
                    for (int q2 = 0; q1 + q2 <= q; ++q2) {
                        const int q3 = q - q1 - q2;
                        double coef = pair * B[q][q1] * B[q - q1][q2];
                        if (q3 & 1)
                            coef = -coef;
                        const double *p =
                            tri->P + static_cast<long long>(at(i - q + q1, j - q + q2)) * k;
                        for (int c = 0; c < k; ++c)
                            out[c] += coef * p[c];
                    }
            }
        }
    }
    return srf;
}

extern "C" ks_spline *ks_bs_tri(const ks_tribezier *tri, double x, int side, ks_spline **cache)
{
    if (!tri || !tri->P || side < 0 || side > 2 || tri->degree < 1 || tri->dim < 1)
        return nullptr;
    if (!(x >= -KS_tol_knot && x <= 1.0 - KS_tol_knot))
        return nullptr;
    const int d = static_cast<int>(tri->degree);
    const int dim = static_cast<int>(tri->dim);
    const int k = dim + static_cast<int>(tri->rat);
    const int rat = tri->rat ? -1 : 0;
    const bool inside = x > KS_tol_knot;

    ks::scratch<112> net(inside ? k * KS_TRI_NPTS(d) : 0);
    if (inside && !net)
        return nullptr;
    const double *Q = tri->P;
    if (inside) {
        std::memcpy(net.get(), tri->P, sizeof(double) * static_cast<size_t>(k) * KS_TRI_NPTS(d));
        // Side 0 trades u and v for w, side 1 w and v for u, side 2 w and u
        // for v; the curve is then the line of points without the latter.
        static const int pairs[3][2][2] = {{{1, 0}, {2, 0}}, {{0, 1}, {2, 1}}, {{0, 2}, {1, 2}}};
        replace_vertex(net.get(), d, k, pairs[side][0][0], pairs[side][0][1], x);
        replace_vertex(net.get(), d, k, pairs[side][1][0], pairs[side][1][1], x);
        Q = net.get();
    }

    ks_spline *bs = cache ? *cache : nullptr;
    if (bs && (bs->m != d || bs->dim != dim || bs->rat != rat || bs->n != 1 || !bs->node0 ||
               !bs->noden)) {
        ks_Bez_ret(cache);
        bs = nullptr;
    }
    if (!bs) {
        bs = ks_Bez_get(d, rat, KS_BEZIER, dim);
        if (!bs)
            return nullptr;
        if (cache)
            *cache = bs;
    }
    bs->ctype = KS_BEZIER;
    bs->form = 0;
    bs->node = bs->node0;
    *bs->node0->t = 0.0;
    *bs->noden->t = inside ? 1.0 - x : 1.0;
    ks_cnode *n = bs->node0;
    for (int j = 0; j <= d; ++j, n = n->next) {
        int b = 0, c = 0;
        if (side == 0) {
            b = d - j;
            c = j;
        } else if (side == 1) {
            c = j;
        } else {
            b = j;
        }
        std::memcpy(n->Pw, Q + static_cast<long long>(at(b, c)) * k,
                    sizeof(double) * static_cast<size_t>(k));
    }
    if (bs->box)
        ks_boxdel(bs);
    return bs;
}

extern "C" int ks_conv_2par_rat_der(int dim, const double *H, const double *Hu, const double *Hv,
                                    const double *Huu, const double *Huv, const double *Hvv,
                                    double *P, double *Su, double *Sv, double *Suu, double *Suv,
                                    double *Svv)
{
    const double tol = KS_tol_mach;
    if (!H)
        return -1;
    const double w = H[dim];
    if (w * w > tol) {
        if ((Su && !Hu) || (Sv && !Hv) || (Suu && (!Hu || !Huu)) ||
            (Suv && (!Hu || !Hv || !Huv)) || (Svv && (!Hv || !Hvv)))
            return 0;
        const double wu = Hu ? Hu[dim] : 0.0, wv = Hv ? Hv[dim] : 0.0;
        const double w2 = w * w, w3 = w2 * w;
        for (int i = 0; i < dim; ++i) {
            if (P)
                P[i] = H[i] / w;
            if (Su)
                Su[i] = Hu[i] / w - (wu / w2) * H[i];
            if (Sv)
                Sv[i] = Hv[i] / w - (wv / w2) * H[i];
            if (Suu)
                Suu[i] = Huu[i] / w - (2.0 * wu / w2) * Hu[i] +
                         ((2.0 * wu * wu - Huu[dim] * w) / w3) * H[i];
            if (Suv)
                Suv[i] = Huv[i] / w - (wv / w2) * Hu[i] - (wu / w2) * Hv[i] +
                         ((2.0 * wu * wv / w - Huv[dim]) / w2) * H[i];
            if (Svv)
                Svv[i] = Hvv[i] / w - (2.0 * wv / w2) * Hv[i] +
                         ((2.0 * wv * wv - Hvv[dim] * w) / w3) * H[i];
        }
        return 2;
    }
    if (sq_norm(H, dim) > dim * tol)
        return -2;

    // A zero homogeneous point: the limit along the parameter whose weight
    // derivative is the larger.
    int g = 0;
    if (Hu && (!Hv || std::fabs(Hu[dim]) > std::fabs(Hv[dim])))
        g = 1;
    else if (Hv)
        g = 2;
    if (!g)
        return -1;
    const double *Ha = g == 1 ? Hu : Hv;  // along the limit
    const double *Hb = g == 1 ? Hv : Hu;  // across it
    const double *Haa = g == 1 ? Huu : Hvv;
    const double *Hab = Huv;
    double *Sa = g == 1 ? Su : Sv;
    double *Sb = g == 1 ? Sv : Su;
    const double c = Ha[dim];
    if (c * c <= tol)
        return -1;
    if ((Sa && !Haa) || (Sb && (!Haa || !Hab || !Hb)))
        return 0;
    const double caa = Haa ? Haa[dim] : 0.0, cab = Hab ? Hab[dim] : 0.0;
    const double cb = Hb ? Hb[dim] : 0.0;
    const double c2 = c * c;
    for (int i = 0; i < dim; ++i) {
        if (P)
            P[i] = Ha[i] / c;
        if (Sa)
            Sa[i] = (0.5 / c) * Haa[i] - (0.5 * caa / c2) * Ha[i];
        if (Sb)
            Sb[i] = (0.5 * caa * Hb[i] - cab * Ha[i]) / c2 + Hab[i] / c - (0.5 * cb / c2) * Haa[i];
    }
    return 1;
}

extern "C" int ks_conv_1par_rat_der(int dim, const double *H, const double *H1, const double *H2,
                                    double *P, double *P1, double *P2)
{
    const double tol = KS_tol_mach;
    if (!H)
        return -1;
    const double w = H[dim];
    if (w * w > tol) {
        if ((P1 && !H1) || (P2 && (!H1 || !H2)))
            return 0;
        const double w1 = H1 ? H1[dim] : 0.0;
        const double w2 = w * w;
        for (int i = 0; i < dim; ++i) {
            if (P)
                P[i] = H[i] / w;
            if (P1)
                P1[i] = H1[i] / w - (w1 / w2) * H[i];
            if (P2)
                P2[i] = H2[i] / w - (2.0 * w1 / w2) * H1[i] +
                        ((2.0 * w1 * w1 - H2[dim] * w) / (w2 * w)) * H[i];
        }
        return 2;
    }
    if (sq_norm(H, dim) > dim * tol)
        return -2;
    if (!H1)
        return -1;
    const double w1 = H1[dim];
    if (w1 * w1 > tol) {
        for (int i = 0; i < dim; ++i)
            if (P)
                P[i] = H1[i] / w1;
        if (P1) {
            if (!H2)
                return 0;
            const double w2 = H2[dim];
            for (int i = 0; i < dim; ++i)
                P1[i] = (0.5 / w1) * H2[i] - (0.5 * w2 / (w1 * w1)) * H1[i];
        }
        return 1;
    }
    if (sq_norm(H1, dim) > dim * tol)
        return -2;
    if (!H2 || H2[dim] * H2[dim] <= tol)
        return -1;
    for (int i = 0; i < dim; ++i)
        if (P)
            P[i] = H2[i] / H2[dim];
    return 0;
}

// Evaluation by de Casteljau steps down to degree 2, with the derivatives
// from the last levels scaled by their degree factors.
extern "C" int ks__tri_eval_n_op(double u, double v, ks_ob *ob, int, int nd, double **out)
{
    auto *tri = static_cast<ks_tribezier *>(ob);
    if (!tri || !out || nd < 0 || nd > 2 || !tri->P || tri->degree < 1 || tri->dim < 1)
        return -1;
    const int d = static_cast<int>(tri->degree);
    const int dim = static_cast<int>(tri->dim);
    const int k = dim + static_cast<int>(tri->rat);
    const int npts = KS_TRI_NPTS(d);

    ks::scratch<112> net(k * npts);
    ks::scratch<36> res(6 * k);
    if (!net || !res)
        return -1;
    double *Q = net.get();
    std::memcpy(Q, tri->P, sizeof(double) * static_cast<size_t>(k) * npts);
    double *H = res.get();
    double *Hu = H + k, *Hv = H + 2 * k, *Huu = H + 3 * k, *Huv = H + 4 * k, *Hvv = H + 5 * k;
    for (int i = 0; i < 6 * k; ++i)
        H[i] = 0.0;

    const double w = 1.0 - u - v;
    auto step = [&](int level) {
        // Level `level` to level - 1: rows h < level.
        for (int h = 0; h < level; ++h)
            for (int i = 0; i <= h; ++i) {
                double *t = Q + static_cast<long long>(h * (h + 1) / 2 + i) * k;
                const double *su = Q + static_cast<long long>((h + 1) * (h + 2) / 2 + i) * k;
                const double *sv = su + k;
                for (int c = 0; c < k; ++c)
                    t[c] = w * t[c] + u * su[c] + v * sv[c];
            }
    };
    int level = d;
    while (level > 2)
        step(level--);
    if (level == 2) {
        // p0 = w^2, p1 = wu, p2 = wv, p3 = u^2, p4 = uv, p5 = v^2.
        const double f = static_cast<double>(d) * (d - 1);
        const double *p = Q;
        for (int c = 0; c < k; ++c) {
            const double p0 = p[c], p1 = p[k + c], p2 = p[2 * k + c];
            const double p3 = p[3 * k + c], p4 = p[4 * k + c], p5 = p[5 * k + c];
            Huu[c] = f * (p3 - 2.0 * p1 + p0);
            Huv[c] = f * (p4 - p1 - p2 + p0);
            Hvv[c] = f * (p5 - 2.0 * p2 + p0);
        }
        step(level--);
    }
    for (int c = 0; c < k; ++c) {
        Hu[c] = d * (Q[k + c] - Q[c]);
        Hv[c] = d * (Q[2 * k + c] - Q[c]);
    }
    step(level--);
    for (int c = 0; c < k; ++c)
        H[c] = Q[c];

    double *slot[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const int want = nd == 0 ? 1 : nd == 1 ? 3 : 6;
    for (int i = 0; i < want; ++i)
        slot[i] = out[i];
    if (!tri->rat) {
        for (int i = 0; i < 6; ++i)
            if (slot[i])
                std::memcpy(slot[i], H + i * k, sizeof(double) * static_cast<size_t>(dim));
        return 0;
    }
    const int r = ks_conv_2par_rat_der(dim, H, Hu, Hv, Huu, Huv, Hvv, slot[0], slot[1], slot[2],
                                       slot[3], slot[4], slot[5]);
    if (r < 0)
        return r;
    return r < nd ? -1 : r;
}
