// The fillet's cross-section in a cutting plane between the two ends of a
// piece: Newton iteration for the ball centre common to both offset surfaces
// and the plane, with the contact points and directions that go with it.
#include "fillet/constant_distance/fillet_pieces.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "query/derivatives/surface_directions.h"
#include "query/surface_closest/surface_foot.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"

using namespace ks_filv;

namespace {

const int kFillet = 3132;

void bind(ks_fil_piece *pc, int k, double *O, double *Tc, double *P1, double *P2, double *T1,
          double *T2, double *uv1, double *uv2, double *duv1, double *duv2)
{
    pc->O[k] = O;
    pc->Tc[k] = Tc;
    pc->P1[k] = P1;
    pc->P2[k] = P2;
    pc->T1[k] = T1;
    pc->T2[k] = T2;
    pc->uv1[k] = uv1;
    pc->uv2[k] = uv2;
    pc->duv1[k] = duv1;
    pc->duv2[k] = duv2;
}

// The contact values of one side at the middle: the uv direction of the
// centre tangent T on the offset's partials, the base point there and its
// unit contact tangent.  False when the direction or the tangent cannot be
// formed.
bool contact_side(ks_surface *base, const double *uv, const double *T, const double *Su,
                  const double *Sv, double *duv, double *P, double *Tout)
{
    int e = 0;
    double d[2];
    ks_set_ssx_pdir(T, Su, Sv, d, &e);
    if (e)
        return false;
    double Bu[3], Bv[3];
    if (!ks_fil_eval1(base, uv, P, Bu, Bv))
        return false;
    double V[3];
    for (int i = 0; i < 3; ++i)
        V[i] = d[0] * Bu[i] + d[1] * Bv[i];
    if (!unit(V, Tout, 3, KS_tol_machsqrt))
        return false;
    copy(d, duv, 2);
    return true;
}

// Fills the middle values from offsets evaluated at the piece's middle uv:
// tangent from the normals, uv directions, contact points and tangents.
bool middle_values(ks_fil_header *hdr, ks_fil_section &m, const double *Sua, const double *Sva,
                   const double *Sub, const double *Svb)
{
    double Na[3], Nb[3];
    cross(Sua, Sva, Na);
    cross(Sub, Svb, Nb);
    if (!unit(Na, Na, 3, 0.0) || !unit(Nb, Nb, 3, 0.0))
        return false;
    if (ks_set_ssx_dir(Nb, Na, m.Tc) != 0)
        return false;
    return contact_side(hdr->srf1, m.uv1, m.Tc, Sua, Sva, m.duv1, m.P1, m.T1) &&
           contact_side(hdr->srf2, m.uv2, m.Tc, Sub, Svb, m.duv2, m.P2, m.T2);
}

int fail(int *err)
{
    ks_error(kFillet, 2, KS_ERR_KIND_909, 2, err);
    *err = kFillet;
    return 0;
}

} // namespace

bool ks_fil_eval1(ks_surface *srf, const double *uv, double *P, double *Su, double *Sv)
{
    if (!srf || ks_eval_srf_1(uv[0], uv[1], srf, P, Su, Sv) < 0)
        return false;
    return finite(P, 3) && finite(Su, 3) && finite(Sv, 3);
}

void ks_fil_piece_at_xood(ks_fil_piece *pc, int which, ks_xood *od)
{
    bind(pc, which, od->V, od->dV, od->a.P, od->b.P, od->a.T, od->b.T, od->a.pV, od->b.pV,
         od->a.dpV, od->b.dpV);
}

void ks_fil_piece_at_section(ks_fil_piece *pc, int which, ks_fil_section *s)
{
    bind(pc, which, s->O, s->Tc, s->P1, s->P2, s->T1, s->T2, s->uv1, s->uv2, s->duv1, s->duv2);
}

void ks_fil_piece_init(ks_fil_piece *pc)
{
    for (int &k : pc->kind)
        k = 0;
    pc->t0 = pc->tm = pc->t1 = 0.0;
    pc->mid = ks_fil_section{};
    ks_fil_piece_at_section(pc, 1, &pc->mid);
}

int ks_fil_mid_section(ks_fil_header *hdr, ks_fil_piece *pc, const double *M, const double *D,
                       int *err)
{
    ks_fil_section &m = pc->mid;
    double Pa[3], Sua[3], Sva[3], Pb[3], Sub[3], Svb[3];
    static const double fractions[4] = {0.5, 0.25, 0.125, 0.0625};
    // The start estimates of the first attempt that did not converge: the
    // later fractions start elsewhere and may still converge; if none
    // does, the fallback is made from these.
    bool stalled = false;
    double stall1[2] = {0, 0}, stall2[2] = {0, 0};
    for (double a : fractions) {
        pc->tm = pc->t0 + a * (pc->t1 - pc->t0);
        ks_qm_init_uv(a, pc->uv1[0], pc->duv1[0], pc->uv1[2], pc->duv1[2], m.uv1);
        ks_qm_init_uv(a, pc->uv2[0], pc->duv2[0], pc->uv2[2], pc->duv2[2], m.uv2);
        const double start1[2] = {m.uv1[0], m.uv1[1]};
        const double start2[2] = {m.uv2[0], m.uv2[1]};
        bool broke = false, converged = false;
        double Cm[3] = {0, 0, 0};
        // Newton steps, each retreated along itself (halved, at most six
        // times) while it leads further from a centre common to both
        // offsets and the plane: where the contacts sweep fast round a
        // tightly curved surface a full step from the start estimate can
        // throw the parameters to a corner of the domain.
        double best = HUGE_VAL, lam = 1.0, base1[2] = {0, 0}, base2[2] = {0, 0}, step1[2] = {0, 0}, step2[2] = {0, 0};
        for (int newton = 0, it = 0; newton < 17 && it < 17 + 6 * 17 && !broke && !converged; ++it) {
            if (!ks_fil_eval1(hdr->off1, m.uv1, Pa, Sua, Sva) ||
                !ks_fil_eval1(hdr->off2, m.uv2, Pb, Sub, Svb)) {
                broke = true;
                break;
            }
            double gapv[3];
            sub(Pa, M, gapv, 3);
            const double res = dist(Pa, Pb, 3) + std::fabs(dot(gapv, D, 3));
            if (newton > 0 && !(res <= best) && lam > 1.0 / 64.0) {
                lam *= 0.5;
                const double h1[2] = {lam * step1[0], lam * step1[1]};
                const double h2[2] = {lam * step2[0], lam * step2[1]};
                copy(base1, m.uv1, 2);
                copy(base2, m.uv2, 2);
                ks_set_duv(m.uv1, h1, nullptr, hdr->off1);
                ks_set_duv(m.uv2, h2, nullptr, hdr->off2);
                continue;
            }
            best = res;
            lam = 1.0;
            ++newton;
            double Na[3], Nb[3], L[3], E[3];
            cross(Sua, Sva, Na);
            cross(Sub, Svb, Nb);
            if (!unit(Na, Na, 3, 0.0) || !unit(Nb, Nb, 3, 0.0)) {
                broke = true;
                break;
            }
            cross(Nb, Na, L);
            cross(L, Na, E);
            const double en = dot(E, Nb, 3);
            const double ld = dot(L, D, 3);
            if (std::fabs(en) < KS_tol_machsqrt || std::fabs(ld) < KS_tol_machsqrt) {
                broke = true;
                break;
            }
            double X[3], d[3];
            sub(Pb, Pa, d, 3);
            axpy(Pa, dot(d, Nb, 3) / en, E, X, 3);
            sub(M, X, d, 3);
            axpy(X, dot(d, D, 3) / ld, L, Cm, 3);
            if (!finite(Cm, 3)) {
                broke = true;
                break;
            }
            double d1[2], d2[2];
            if (!ks_tanpl_duv(Cm, Pa, Sua, Sva, d1) || !ks_tanpl_duv(Cm, Pb, Sub, Svb, d2)) {
                broke = true;
                break;
            }
            copy(m.uv1, base1, 2);
            copy(m.uv2, base2, 2);
            copy(d1, step1, 2);
            copy(d2, step2, 2);
            ks_set_duv(m.uv1, d1, nullptr, hdr->off1);
            ks_set_duv(m.uv2, d2, nullptr, hdr->off2);
            converged = dist(Cm, Pa, 3) <= KS_tol_dist && dist(Cm, Pb, 3) <= KS_tol_dist;
        }
        if (broke)
            continue;
        if (converged) {
            if (!ks_fil_eval1(hdr->off1, m.uv1, Pa, Sua, Sva) ||
                !ks_fil_eval1(hdr->off2, m.uv2, Pb, Sub, Svb))
                return fail(err);
            copy(Cm, m.O, 3);
            m.t = pc->tm;
            if (!middle_values(hdr, m, Sua, Sva, Sub, Svb))
                return fail(err);
            return 1;
        }
        if (!stalled) {
            stalled = true;
            copy(start1, stall1, 2);
            copy(start2, stall2, 2);
        }
    }
    if (!stalled)
        return fail(err);
    // No convergence: a warning, and a section made from the start
    // estimates of the first attempt that stalled, so that every middle
    // value is set.
    ks_error(kFillet, 1, KS_ERR_KIND_909, 1, err);
    *err = 0;
    pc->tm = 0.5 * (pc->t0 + pc->t1);
    m.t = pc->tm;
    copy(stall1, m.uv1, 2);
    copy(stall2, m.uv2, 2);
    if (!ks_fil_eval1(hdr->off1, m.uv1, Pa, Sua, Sva) ||
        !ks_fil_eval1(hdr->off2, m.uv2, Pb, Sub, Svb))
        return fail(err);
    mid(Pa, Pb, m.O, 3);
    if (!middle_values(hdr, m, Sua, Sva, Sub, Svb))
        return fail(err);
    return -1;
}
