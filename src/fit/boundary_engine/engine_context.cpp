/*
 * Creates, fills and tears down the fitting context. ks_ffb_create hands out a zeroed record,
 * ks_ffb_init gives it hard tables and limits, and ks_ffb_shape_sets_init checks per-set arrays
 * and attaches them as a chain of point sets. The context owns the sets and their parameter
 * blocks, while points and normals stay with the caller and must outlive it. ks_ffb_cleanup undoes
 * this at any stage.
 */
#include "fit/boundary_engine/engine_context.h"

#include <cmath>
#include <cstring>

#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/engine_memory_internal.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"

using ks_ffb_mem::alloc;
using ks_ffb_mem::release;

namespace {

// Frees the arrays a shape set owns (uv, pw, nw, dev) and the record.
void free_shape_set(ks_pnt_set *&s)
{
    if (!s)
        return;
    // P and N are left out below because they belong to the caller.
    const int n = s->n;
    ks_dal_pdps(&s->uv, n, 2);
    release(s->pw, n);
    release(s->nw, n);
    release(s->dev, n);
    release(s->t, n);
    release(s, 1);
}

void delete_surface(ks_surface *&s)
{
    if (!s)
        return;
    // ks_delete takes the address of a generic object pointer, so a local one is passed and s is
    // cleared by hand.
    ks_ob *o = reinterpret_cast<ks_ob *>(s);
    ks_delete(&o);
    s = nullptr;
}

bool finite_or_absent(const double *a, int i) { return !a || std::isfinite(a[i]); }

} // namespace

void ks_ffb_pnt_sets_free(ks_pnt_set **chain)
{
    if (!chain)
        return;
    ks_pnt_set *s = *chain;
    while (s) {
        // Read before the record that holds it is freed.
        ks_pnt_set *next = s->next;
        free_shape_set(s);
        s = next;
    }
    *chain = nullptr;
}

extern "C" ks_ffb *ks_ffb_create(void)
{
    ks_ffb *ffb = alloc<ks_ffb>(1);
    // Null pointers and zero counts let ks_ffb_cleanup run on a context that was never filled.
    if (ffb)
        std::memset(ffb, 0, sizeof(*ffb));
    return ffb;
}

extern "C" int ks_ffb_init(ks_ffb *ffb, double s, int hcap, const int maxspans[2], const int modes[2])
{
    if (!ffb || !std::isfinite(s))
        return 1;
    double **hp = nullptr, **hn = nullptr;
    // New tables are allocated before the old ones are touched, so a refusal leaves the context
    // unchanged. Testing hn covers both, as it stays null when hp was refused.
    if (hcap > 0) {
        hp = ks_al_pdps(hcap, 5);
        hn = hp ? ks_al_pdps(hcap, 5) : nullptr;
        if (!hn) {
            ks_dal_pdps(&hp, hcap, 5);
            return 1;
        }
    } else {
        hcap = 0;
    }
    // The old tables go back with the old hcap, so this must come before hcap is overwritten.
    ks_dal_pdps(&ffb->hp, ffb->hcap, 5);
    ks_dal_pdps(&ffb->hn, ffb->hcap, 5);
    // An s of 50 gives 0.005; zero or a negative s switches the term off.
    ffb->smooth_w = s > 0.0 ? s * 1e-4 : 0.0;
    ffb->hcap = hcap;
    ffb->hp = hp;
    ffb->hn = hn;
    ffb->nhp = 0;
    ffb->nhn = 0;
    ffb->maxu = maxspans ? maxspans[0] : 0;
    ffb->maxv = maxspans ? maxspans[1] : 0;
    ffb->modeu = modes ? modes[0] : 0;
    ffb->modev = modes ? modes[1] : 0;
    return 0;
}

extern "C" ks_pnt_set *ks_bld_pnt_set(int n, double **P, double **N, double **uv, double w,
                                      double tol, double atol, double frac)
{
    if (n < 0)
        return nullptr;
    ks_pnt_set *s = alloc<ks_pnt_set>(1);
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof(*s));
    if (n > 0) {
        s->pw = alloc<double>(n);
        s->dev = s->pw ? alloc<double>(n) : nullptr;
        s->nw = (s->dev && N) ? alloc<double>(n) : nullptr;
        // On this way out the caller still owns uv; the set takes it over only on success.
        if (!s->dev || (N && !s->nw)) {
            release(s->pw, n);
            release(s->dev, n);
            release(s->nw, n);
            release(s, 1);
            return nullptr;
        }
        for (int i = 0; i < n; ++i) {
            s->pw[i] = w;
            s->dev[i] = -99.0;
            if (s->nw)
                s->nw[i] = w;
        }
    }
    s->n = n;
    s->P = P;
    s->N = N;
    s->uv = uv;
    s->t = nullptr;
    s->w = w;
    s->tol = tol;
    s->atol = atol;
    s->frac = frac;
    s->next = nullptr;
    return s;
}

// The set may head a chain of its own, which is then attached whole. It must not be in the chain
// already, or the links would form a ring and later walks would not end.
extern "C" int ks_add_pnt_set(ks_pnt_set *set, ks_pnt_set **chain)
{
    if (!set || !chain || !*chain)
        return 1;
    ks_pnt_set *last = *chain;
    while (last->next)
        last = last->next;
    last->next = set;
    return 0;
}

extern "C" int ks_ffb_shape_sets_init(ks_ffb *ffb, int nsets, int *counts, double ***P,
                                      double ***N, double ***uv, double *w, double *tol,
                                      double *atol, double *frac)
{
    if (nsets <= 0)
        return 0;
    if (!counts || !ffb)
        return 1;
    // The whole input is checked before anything is allocated, so bad values need no undoing.
    for (int i = 0; i < nsets; ++i) {
        if (counts[i] < 0 || (counts[i] > 0 && (!P || !P[i])))
            return 1;
        if (!finite_or_absent(w, i) || !finite_or_absent(tol, i) || !finite_or_absent(atol, i) ||
            !finite_or_absent(frac, i))
            return 1;
        if (uv && uv[i])
            for (int k = 0; k < counts[i]; ++k)
                if (!uv[i][k] || !std::isfinite(uv[i][k][0]) || !std::isfinite(uv[i][k][1]))
                    return 1;
    }
    ks_pnt_set *chain = nullptr, *last = nullptr;
    for (int i = 0; i < nsets; ++i) {
        const int n = counts[i];
        double **block = nullptr;
        if (uv && uv[i] && n > 0) {
            // The set frees its uv as one block, so the caller's separate rows are copied into a
            // new one.
            block = ks_al_pdps(n, 2);
            if (!block) {
                ks_ffb_pnt_sets_free(&chain);
                return 1;
            }
            for (int k = 0; k < n; ++k) {
                block[k][0] = uv[i][k][0];
                block[k][1] = uv[i][k][1];
            }
        }
        ks_pnt_set *s = ks_bld_pnt_set(n, P ? P[i] : nullptr, N ? N[i] : nullptr, block,
                                       w ? w[i] : 1.0, tol ? tol[i] : 1000.0 * KS_tol_dist,
                                       atol ? atol[i] : 0.001745, frac ? frac[i] : 1.0);
        if (!s) {
            // This block has no owner yet and is freed by itself; earlier blocks go with their
            // sets in the chain.
            ks_dal_pdps(&block, n, 2);
            ks_ffb_pnt_sets_free(&chain);
            return 1;
        }
        if (last)
            last->next = s;
        else
            chain = s;
        last = s;
    }
    // Sets attached before stay in front of the new ones.
    if (ffb->psets) {
        // Passing the head appends all the new sets at once: 2 sets present and 3 new ones make
        // nshape 5.
        ks_add_pnt_set(chain, &ffb->psets);
        ffb->nshape += nsets;
    } else {
        ffb->psets = chain;
        ffb->nshape = nsets;
    }
    return 0;
}

// A null argument or an already cleared pointer counts as done. The record goes last, since the
// calls before it read its pointers and hcap.
extern "C" int ks_ffb_cleanup(ks_ffb **pffb)
{
    if (!pffb || !*pffb)
        return 0;
    ks_ffb *ffb = *pffb;
    ks_ffb_bnd_free(ffb);
    ks_ffb_pnt_sets_free(&ffb->psets);
    delete_surface(ffb->psrf);
    delete_surface(ffb->plane);
    delete_surface(ffb->srf);
    ks_ffb_tables_free(ffb);
    ks_dal_pdps(&ffb->hp, ffb->hcap, 5);
    ks_dal_pdps(&ffb->hn, ffb->hcap, 5);
    release(ffb, 1);
    *pffb = nullptr;
    return 0;
}
