// Plane sections, silhouettes and draft curves of a B-spline surface.
#include "surface_intersect/zero_sets/derived_zero_sets.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_copy.h"
#include "surface/control_net/surface_weights.h"
#include "surface_intersect/driver/surface_intersection_driver_internal.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/zero_set_fitting.h"
#include "surface_intersect/zero_sets/root_gathering.h"
#include "surface_intersect/zero_sets/zero_resolution.h"
#include "surface_intersect/zero_sets/zero_set_uv_fitting.h"

namespace {

// Also stored when gathering or resolution fails for another reason, such as a derivation of too
// high a degree, because both return a single failure code.
constexpr int kNoMemory = 2;

// A null array counts as not finite, so the entries below need no null test of their own for their
// vectors.
bool finite(const double *v, int n)
{
    if (!v)
        return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A value of -1 in either direction marks homogeneous storage; 0 in both directions means
// polynomial.
bool homogeneous(const ks_surface *s)
{
    return s->ratu == -1 || s->ratv == -1;
}

// A homogeneous rational copy of the surface; null (with *err = 2) when
// memory runs out.
ks_surface *homogeneous_copy(ks_surface *s, int *err)
{
    ks_surface *c = ks_srf_copy(s, nullptr);
    // Only a copy that is polynomial in both directions gets weights first; one that is rational
    // already goes straight to the homogeneous step.
    if (c && !c->ratu && !c->ratv) {
        ks_srf_to_rat(c);
        if (!c->ratu && !c->ratv) // refused: still polynomial
            ks_delete(reinterpret_cast<ks_ob **>(&c));
    }
    // Serves both a refused copy and a refused conversion, so it relies on ks_delete having
    // cleared c.
    if (!c) {
        *err = kNoMemory;
        return nullptr;
    }
    ks_srf_to_hom(c);
    return c;
}

// The record borrows data and does not copy it, so the caller's array must stay alive until the
// run is over. The draft and contour entries pass local arrays, which last through the call.
ks_zero_deriv *new_deriv(ks_zero_deriv_fn fn, double *data, int *err)
{
    ks_zero_deriv *d = static_cast<ks_zero_deriv *>(ks_al_mem(sizeof(ks_zero_deriv)));
    if (!d) {
        *err = kNoMemory;
        return nullptr;
    }
    *d = ks_zero_deriv();
    d->fn = fn;
    d->data = data;
    return d;
}

// Releases the record alone; data belongs to the caller.
void free_deriv(ks_zero_deriv **d)
{
    void *p = *d;
    ks_dal_mem(&p, sizeof(ks_zero_deriv));
    *d = nullptr;
}

// First and last stored control points of the curve agree within
// KS_tol_dist in every stored coordinate.
bool ends_meet(const ks_curve *crv)
{
    if (!crv || !crv->bs0 || !crv->bs0->prev)
        return false;
    // bs0 heads a ring of spline pieces, so its prev is the last piece.
    const ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    if (!first->node0 || !first->node0->Pw || !last->noden)
        return false;
    const ks_cnode *end = last->noden;
    // The last control point lies m - 1 nodes beyond noden: for degree 3 the walk takes two steps.
    // A broken chain gives null and counts as not meeting.
    for (int k = 1; k < last->m; ++k)
        end = end ? end->next : nullptr;
    if (!end || !end->Pw)
        return false;
    const int n = KS_BS_DIMH(first);
    if (n != KS_BS_DIMH(last))
        return false;
    // Written as a negated comparison so that a NaN coordinate makes the ends differ.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(first->node0->Pw[i] - end->Pw[i]) <= KS_tol_dist))
            return false;
    return true;
}

} // namespace

extern "C" {

void ks_srf_zero_eps(KS_XSS_HEADER *zh, int fitflag, int *err)
{
    if (!zh || !zh->srfA || !zh->srfB || !err)
        return;
    // Gathering and resolution fail only when memory is refused or a
    // derivation cannot be formed; the run then makes no curves.
    if (ks_zero_gather(zh) != 0 || ks_zero_resolve(zh) != 0) {
        // A code already set by the error hook is more exact and is kept.
        if (!*err)
            *err = kNoMemory;
    } else {
        ks_zero_fit(zh, fitflag, err);
    }
    // Needed on the failure path too: the grid is process-wide, and a gathering that stops halfway
    // leaves a partly filled one behind.
    ks_zero_ungather();
}

// Runs the engine on a temporary zero-set header and moves the resulting curves into h. The
// temporary header, the derivation record and the copy live only for this call.
void ks_derived_srf_zero(KS_XSS_3D_HEADER *h, ks_zero_deriv_fn fn, double *data, int fitflag,
                         int *err)
{
    if (!h || !h->srfB || !fn || !err)
        return;
    ks_surface *S = h->srfB;
    ks_surface *copy = nullptr;
    if (!homogeneous(S)) {
        copy = homogeneous_copy(S, err);
        if (!copy)
            return;
    }
    ks_surface *work = copy ? copy : S;
    ks_zero_deriv *deriv = new_deriv(fn, data, err);
    if (deriv) {
        KS_XSS_HEADER zh = KS_XSS_HEADER();
        zh.id = KS_XSS_HEADER_ID;
        // The srfA slot carries the derivation record in disguise; ks_zero_gather_bisp casts it
        // back. It must never be used as a real surface.
        zh.srfA = reinterpret_cast<ks_surface *>(deriv);
        zh.srfB = work;
        zh.eps = zh.ftol = h->ftol;
        ks_srf_zero_eps(&zh, fitflag, err);
        free_deriv(&deriv);
        // Curves are moved only after a run without error, which keeps partial results out of
        // x_crvs.
        if (!*err) {
            if (ks::xss_extr_seg_cvs_pts(h, &zh, 0) != 0)
                *err = kNoMemory;
            else if (h->x_crvs) {
                ks_crvs_list *list = reinterpret_cast<ks_crvs_list *>(h->x_crvs);
                for (ks_crvs *c = list->crvs0; c; c = c->next)
                    if (ends_meet(c->crv))
                        ks_set_form_crv_value(c->crv, 1);
            }
        }
        // Frees what is left in the temporary header, after an error as well, and before the copy
        // it refers to is deleted.
        ks_db_Hsegs_contents(&zh);
    }
    if (copy)
        ks_delete(reinterpret_cast<ks_ob **>(&copy));
    h->srfB = S;
}

void ks_contour(double *data, KS_XSS_3D_HEADER *h, int fitflag, int *err)
{
    // Data that is not finite ends the call with *err unchanged, so the caller cannot tell this
    // from a plane that misses the surface.
    if (!finite(data, 4))
        return;
    ks_derived_srf_zero(h, ks_bez_dot, data, fitflag, err);
}

void ks_horizon(double *data, KS_XSS_3D_HEADER *h, int fitflag, int *err)
{
    if (!finite(data, 4))
        return;
    ks_derived_srf_zero(h, ks_bez_normal, data, fitflag, err);
}

void ks_draft(const double *V, double angle, KS_XSS_3D_HEADER *h, int fitflag, int *err)
{
    if (!finite(V, 3) || !std::isfinite(angle))
        return;
    // The function squares the cosine, which is why the supplement is found too: 60 and 120
    // degrees give 0.5 and -0.5, both 0.25 when squared.
    double data[4] = {V[0], V[1], V[2], std::cos(angle)};
    ks_derived_srf_zero(h, ks_bez_draft, data, fitflag, err);
}

KS_XSS_3D_HEADER *ks_srf_contour(ks_surface *srf, const double *P, const double *N, double ftol,
                                 int *err)
{
    if (!srf || !finite(P, 3) || !finite(N, 3) || !std::isfinite(ftol) || !err)
        return nullptr;
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, srf, nullptr, nullptr, nullptr, ftol);
    if (!h) {
        *err = kNoMemory;
        return nullptr;
    }
    // The offset puts P on the plane, and N need not have unit length. With N = (0, 0, 2) and P =
    // (1, 1, 3) it is -6, so 2 z - 6 vanishes at z = 3.
    double data[4] = {N[0], N[1], N[2], -(N[0] * P[0] + N[1] * P[1] + N[2] * P[2])};
    // The fast form needs four stored coordinates and at most degree 5.
    const bool fast = srf->mu <= 5 && srf->mv <= 5 && srf->dim == 3 && (srf->ratu || srf->ratv);
    ks_derived_srf_zero(h, fast ? ks_bez_dot_fast : ks_bez_dot, data, 1, err);
    return h;
}

KS_XSS_3D_HEADER *ks_srf_horizon(ks_surface *srf, const double *W, int central, double ftol,
                                 int *err)
{
    if (!srf || !finite(W, 3) || !std::isfinite(ftol) || !err)
        return nullptr;
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, srf, nullptr, nullptr, nullptr, ftol);
    if (!h) {
        *err = kNoMemory;
        return nullptr;
    }
    // Any non-zero central becomes exactly 1, since the value multiplies X in W - e X.
    double data[4] = {W[0], W[1], W[2], central ? 1.0 : 0.0};
    ks_derived_srf_zero(h, ks_bez_normal, data, 1, err);
    return h;
}

void ks_derived_srf_zero2(KS_XSS_HEADER *h, ks_zero_deriv_fn fn, double *data, int fitflag,
                          int *err)
{
    if (!h || !h->srfB || !fn || !err)
        return;
    ks_surface *S = h->srfB;
    // Rings of an earlier call would be lost when the run starts empty.
    ks_db_Hsegs_contents(h);
    // Cleared before the first early return, so a failed copy cannot leave an old pointer in the
    // slot.
    h->srfA = nullptr;
    ks_surface *copy = homogeneous_copy(S, err);
    if (!copy)
        return;
    ks_zero_deriv *deriv = new_deriv(fn, data, err);
    if (deriv) {
        h->srfA = reinterpret_cast<ks_surface *>(deriv);
        // The caller's header points at the working copy during the run. Every path after this
        // must reach the lines that delete the copy and put S back.
        h->srfB = copy;
        ks_srf_zero2_eps(h, fitflag, err);
        free_deriv(&deriv);
        // The record has just been freed, so the slot must not keep its address.
        h->srfA = nullptr;
    }
    ks_delete(reinterpret_cast<ks_ob **>(&copy));
    h->srfB = S;
}

void ks_contour_2crv(double *data, KS_XSS_HEADER *h, int fitflag, int *err)
{
    if (!finite(data, 4))
        return;
    ks_derived_srf_zero2(h, ks_bez_dot, data, fitflag, err);
}

void ks_horizon_2crv(double *data, KS_XSS_HEADER *h, int fitflag, int *err)
{
    if (!finite(data, 4))
        return;
    ks_derived_srf_zero2(h, ks_bez_normal, data, fitflag, err);
}

KS_XSS_HEADER *ks_srf_contour_2crv(ks_surface *srf, const double *P, const double *N,
                                   double ftol, int *err)
{
    if (!srf || !finite(P, 3) || !finite(N, 3) || !std::isfinite(ftol) || !err)
        return nullptr;
    // The one tolerance is passed for both tolerance arguments.
    KS_XSS_HEADER *h = ks_bld_xss_Hsegs(nullptr, srf, ftol, ftol, nullptr, nullptr, nullptr);
    if (!h) {
        *err = kNoMemory;
        return nullptr;
    }
    double data[4] = {N[0], N[1], N[2], -(N[0] * P[0] + N[1] * P[1] + N[2] * P[2])};
    ks_derived_srf_zero2(h, ks_bez_dot, data, 1, err);
    return h;
}

} // extern "C"
