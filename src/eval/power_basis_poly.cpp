// Power-basis polynomial algebra for the intersection and closest-point code,
// which reduce a span against an analytic partner to one scalar polynomial.

#include "eval/power_basis_poly.h"

#include "object/intersection/point_data.h"
#include "object/model/temp_pools.h"

#include <climits>
#include <cstdint>

namespace {

// Any degree below -1 is the zero polynomial.
int norm_deg(int deg) { return deg < -1 ? -1 : deg; }

void put_deg(int *outdeg, int deg)
{
    if (outdeg)
        *outdeg = deg;
}

// True when S holds m + 1 coefficients; a negative degree has none to hold.
bool has_coefs(const ks_spline *S)
{
    if (S->m < 0)
        return false;
    const ks_cnode *c = S->node0;
    for (int i = 0; i <= S->m; ++i, c = c->next)
        if (!c || !c->Pw)
            return false;
    return true;
}

// Coefficients of out = P + Q, or P - Q when minus is set.
void sum(const double *P, int degP, const double *Q, int degQ, bool minus, double *out,
         int *outdeg)
{
    degP = norm_deg(degP);
    degQ = norm_deg(degQ);
    const int deg = degP > degQ ? degP : degQ;
    if (deg < 0) {
        put_deg(outdeg, -1);
        return;
    }
    if (!out || (degP >= 0 && !P) || (degQ >= 0 && !Q)) {
        put_deg(outdeg, -1);
        return;
    }
    const int low = degP < degQ ? degP : degQ;
    int i = 0;
    for (; i <= low; ++i)
        out[i] = minus ? P[i] - Q[i] : P[i] + Q[i];
    if (degP > degQ) {
        for (; i <= degP; ++i)
            out[i] = P[i];
    } else {
        for (; i <= degQ; ++i)
            out[i] = minus ? -Q[i] : Q[i];
    }
    put_deg(outdeg, deg);
}

} // namespace

void ks_pow_copy(const double *P, int deg, double *out, int *outdeg)
{
    deg = norm_deg(deg);
    if (deg >= 0 && (!P || !out)) {
        put_deg(outdeg, -1);
        return;
    }
    if (out != P)
        for (int i = 0; i <= deg; ++i)
            out[i] = P[i];
    put_deg(outdeg, deg);
}

void ks_pow_der(const double *P, int deg, double *out, int *outdeg)
{
    if (deg <= 0 || !P || !out) {
        put_deg(outdeg, -1);
        return;
    }
    // Rising i reads P[i] before out[i] can be written: safe in place.
    for (int i = 1; i <= deg; ++i)
        out[i - 1] = i * P[i];
    put_deg(outdeg, deg - 1);
}

void ks_pow_aP(double a, const double *P, int deg, double *out, int *outdeg)
{
    deg = norm_deg(deg);
    if (a == 0.0 || deg < 0 || !P || !out) {
        put_deg(outdeg, -1);
        return;
    }
    for (int i = 0; i <= deg; ++i)
        out[i] = a * P[i];
    put_deg(outdeg, deg);
}

void ks_pow_PpP(const double *P, int degP, const double *Q, int degQ, double *out, int *outdeg)
{
    sum(P, degP, Q, degQ, false, out, outdeg);
}

void ks_pow_PmQ(const double *P, int degP, const double *Q, int degQ, double *out, int *outdeg)
{
    sum(P, degP, Q, degQ, true, out, outdeg);
}

void ks_pow_PQ(const double *P, int degP, const double *Q, int degQ, double *out, int *outdeg)
{
    degP = norm_deg(degP);
    degQ = norm_deg(degQ);
    const int64_t deg64 = static_cast<int64_t>(degP) + degQ;
    if (degP < 0 || degQ < 0 || !P || !Q || !out || deg64 >= INT_MAX) {
        put_deg(outdeg, -1);
        return;
    }
    const int deg = static_cast<int>(deg64);
    // Highest power first: out[k] reads only coefficients up to k, so an
    // output that is one of the operands is overwritten only once read.
    // Within out[k] the products are added in rising i, as a double loop
    // over (i, j) accumulating into out[i + j] would add them.
    for (int k = deg; k >= 0; --k) {
        const int ilo = k - degQ > 0 ? k - degQ : 0;
        const int ihi = k < degP ? k : degP;
        double s = 0.0;
        for (int i = ilo; i <= ihi; ++i)
            s += P[i] * Q[k - i];
        out[k] = s;
    }
    put_deg(outdeg, deg);
}

void ks_pow_PdotP(const ks_spline *S1, const ks_spline *S2, double *out, int *outdeg, int dim)
{
    if (!S1 || !S2 || !out || !has_coefs(S1) || !has_coefs(S2) || dim > S1->dim ||
        dim > S2->dim) {
        put_deg(outdeg, -1);
        return;
    }
    const int64_t deg64 = static_cast<int64_t>(S1->m) + S2->m;
    if (deg64 >= INT_MAX) {
        put_deg(outdeg, -1);
        return;
    }
    const int m1 = S1->m;
    const int m2 = S2->m;
    const int deg = static_cast<int>(deg64);
    for (int k = 0; k <= deg; ++k)
        out[k] = 0.0;
    const ks_cnode *a = S1->node0;
    for (int i = 0; i <= m1; ++i, a = a->next) {
        const ks_cnode *b = S2->node0;
        for (int j = 0; j <= m2; ++j, b = b->next) {
            double d = 0.0;
            for (int c = 0; c < dim; ++c)
                d += a->Pw[c] * b->Pw[c];
            out[i + j] += d;
        }
    }
    put_deg(outdeg, deg);
}

void ks_pow_wts(const ks_spline *S, double *out, int *outdeg)
{
    if (!S || !out) {
        put_deg(outdeg, -1);
        return;
    }
    if (!S->rat) {
        out[0] = 1.0;
        put_deg(outdeg, 0);
        return;
    }
    if (!has_coefs(S) || S->dim < 0) {
        put_deg(outdeg, -1);
        return;
    }
    const ks_cnode *c = S->node0;
    for (int i = 0; i <= S->m; ++i, c = c->next)
        out[i] = c->Pw[S->dim];
    put_deg(outdeg, S->m);
}

ks_spline *ks_bs_Pow_der(const ks_spline *S, ks_spline *out)
{
    if (!S || S->m <= 0 || S->dim < 0 || !has_coefs(S))
        return nullptr;
    const int m = S->m;
    const int dimh = KS_BS_DIMH(S);
    const bool taken = out == nullptr;
    if (taken) {
        out = ks_Bez_get(m - 1, S->rat, 0, S->dim);
        if (!out)
            return nullptr;
    } else {
        // A caller's spline must hold every point written into it.
        if (KS_BS_DIMH(out) < dimh)
            return nullptr;
        const ks_cnode *c = out->node0;
        for (int k = 0; k < m; ++k, c = c->next)
            if (!c || !c->Pw)
                return nullptr;
    }
    if (taken && !out->node0) {
        ks_Bez_ret(&out);
        return nullptr;
    }
    const ks_cnode *src = S->node0->next;
    ks_cnode *dst = out->node0;
    for (int k = 0; k < m; ++k, src = src->next, dst = dst->next) {
        const double f = k + 1;
        for (int c = 0; c < dimh; ++c)
            dst->Pw[c] = f * src->Pw[c];
    }
    if (out->node0->t && S->node0->t)
        *out->node0->t = *S->node0->t;
    if (m > 1 && out->node0->next && out->node0->next->t && S->node0->next->t)
        *out->node0->next->t = *S->node0->next->t;
    return out;
}

void *ks_pqd_set(void *p1, void *p2, void *p3, void *p4, void *p5, void *p6, void *p7, void *p8,
                 void *p9, ks_pqd *rec)
{
    if (rec) {
        void *const p[9] = {p1, p2, p3, p4, p5, p6, p7, p8, p9};
        for (int i = 0; i < 9; ++i)
            rec->p[i] = p[i];
    }
    return p9;
}
