/*
 * Fits surfaces to point sets, with or without boundary curves, by repeating fit, check and refine
 * on a ks_ffb context. Each run loads its data into the context, sets up the start surface,
 * projects the points for parameters and logs the hard data before the first fit. The face driver
 * must converge and then cuts its surface along the trimming curves; the one-set drivers wrap it
 * and take the surface out of the single face. The drivers that take parameter values hand over
 * the last surface even when it has not converged. A result is detached from its owner before that
 * owner is released.
 */
#include "fit/point_set_surfaces.h"

#include <climits>
#include <cmath>

#include "topology/edits/face_shell_edits.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/fit_iterations.h"
#include "fit/boundary_engine/fit_iterations_internal.h"
#include "fit/boundary_engine/parameter_surface.h"
#include "fit/point_set_surfaces_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"
#include "topology/splitting/face_splitting.h"

namespace {

// Limits of the face driver: fixed.
constexpr int kFaceIterations = 20;
// Serves both as the span limit in each direction and as the bound on the product of the spans at
// which the face loop stops.
constexpr int kFaceCells = 1200;
constexpr int kFaceHardCapacity = 1000;
// Hard-table capacity of the array drivers.
constexpr int kArrayHardCapacity = 1000;
constexpr int kDefaultIterations = 20;
// Copied into a local by ks_srf_from_psets_uv, so unlike the two limits below it never changes
// between calls.
constexpr int kPsetsUvCells = 3000;

// Default span and cell limits of the two array drivers: a call with a
// limits record sets them for every later call without one.
int g_psets_and_uv_cells = 1200;
// Kept apart from the limit above, so a limits record given to one array driver leaves the other's
// default alone.
int g_retro_cells = 1200;

bool finite_or_null(const double *a, int n);
bool finite_sets(int nsets, const int *counts, double ***P, double ***N);

// Saturates instead of wrapping: spans of 100000 by 100000 give 10^10, which is stored as INT_MAX.
int clamp_int(long long x)
{
    if (x > INT_MAX)
        return INT_MAX;
    if (x < INT_MIN)
        return INT_MIN;
    return static_cast<int>(x);
}

// One factor is widened before the multiplication, so the product cannot overflow int.
long long cells(const ks_ffb *f) { return static_cast<long long>(f->nu) * f->nv; }

// The prepared context's start: engine limits and modes.
struct Limits {
    int max_iter, maxu, maxv, modeu, modev;
};

// Reads rec as max_iter, maxu, maxv, modeu, modev. Without a record, cell_limit bounds each
// direction as well as the product, with 20 iterations and both modes 0. With one, cell_limit is
// overwritten by maxu * maxv unless keep_cell_limit is set: {10, 30, 40, 0, 0} leaves 1200 in it.
Limits limits_from(const int *rec, int &cell_limit, bool keep_cell_limit)
{
    if (!rec)
        return {kDefaultIterations, cell_limit, cell_limit, 0, 0};
    Limits l{rec[0], rec[1], rec[2], rec[3], rec[4]};
    if (!keep_cell_limit)
        cell_limit = clamp_int(static_cast<long long>(l.maxu) * l.maxv);
    return l;
}

// Deletes all faces of a ring and nulls the caller's pointer; a null ring is accepted. Each face
// is unlinked and made a ring of its own before ks_db_face, so its neighbours still link to each
// other when their turn comes. The last face points to itself, which ends the loop.
void free_ring(ks_face **face)
{
    ks_face *f = *face;
    while (f) {
        ks_face *next = f->next == f ? nullptr : f->next;
        if (next) {
            f->prev->next = f->next;
            f->next->prev = f->prev;
            f->next = f->prev = f;
        }
        ks_db_face(&f);
        f = next;
    }
    *face = nullptr;
}

// The two array drivers; retro selects the retro fit and its cell limit.
int psets_and_uv(bool retro, int nsets, int *counts, double ***P, double ***N, double ***uv,
                 double *tol, double *atol, double *frac, double s, ks_surface *psrf,
                 ks_surface *start, int *layers, int *limits, double *dev, int *conv,
                 ks_surface **srf)
{
    // The outputs get their failure values before any argument is checked, so each early return
    // leaves them defined. dev[1] is written only on success.
    if (dev)
        dev[0] = -1.0;
    if (conv)
        *conv = 0;
    if (srf)
        *srf = nullptr;
    if (!dev || !conv || !srf)
        return 1;
    if (nsets > 0 && !counts)
        return 1;
    if (retro && !layers)
        return 1;
    if (!finite_sets(nsets, counts, P, N))
        return 1;
    // G is a reference to the static limit: limits_from writes the new default through it, and
    // that default stays even if this call fails later.
    int &G = retro ? g_retro_cells : g_psets_and_uv_cells;
    const Limits L = limits_from(limits, G, false);

    ks_fit::AllocationWatch watch;
    ks_ffb *ffb = ks_ffb_create();
    if (!ffb)
        return 1;
    // Cleanup goes through the context, so whatever it holds at that moment, a partly fitted
    // surface included, goes with it.
    auto fail = [&](int code) {
        ks_ffb_cleanup(&ffb);
        return code;
    };
    const int spans[2] = {L.maxu, L.maxv}, modes[2] = {L.modeu, L.modev};
    int rc = ks_ffb_init(ffb, s, kArrayHardCapacity, spans, modes);
    // Each step runs only while rc is 0, so rc ends up holding the code of the first step that
    // failed.
    if (!rc)
        rc = ks_ffb_shape_sets_init(ffb, nsets, counts, P, N, uv, nullptr, tol, atol, frac);
    if (!rc)
        rc = ks_ffb_psrf_srf_init(ffb, psrf, start, layers);
    if (!rc)
        rc = ks_ffb_project_for_uv(ffb);
    if (!rc)
        rc = ks_ffb_log_hard_data(ffb);
    // A step may answer 0 although an allocation was refused, so the watch is asked before fitting
    // starts and again after the loop.
    if (!rc && watch.refused())
        rc = 1;
    if (rc)
        return fail(rc);

    double d[2] = {-1.0, -1.0};
    int ok = 0;
    // The test here is > G but the one after the fit is >= G: with G at 1200, a 30 by 40 start
    // surface is still fitted once, then the loop ends. With max_iter 0 or less nothing is fitted,
    // and the context's surface is handed over with deviations of -1.
    for (int i = 0; i < L.max_iter;) {
        if (cells(ffb) > G || ffb->nu > L.maxu || ffb->nv > L.maxv)
            break;
        // An abort answers 0 with *srf null, *conv 0 and dev[0] at -1, so callers must look at
        // *srf and not at the code alone.
        if (ks_check_abort())
            return fail(0);
        // The retro fit runs without refining the point sample first.
        if (retro) {
            rc = ks_ffb_fit_retro(ffb);
        } else {
            rc = ks_ffb_refine_point_sample(ffb);
            if (!rc)
                rc = ks_ffb_fit_srf(ffb);
        }
        if (rc)
            return fail(rc);
        if (ks_ffb_check_fit(ffb, &ok, d) != 0)
            return fail(1);
        // Leaving before the refinement keeps the surface and its deviations in step: what is
        // returned is exactly what ks_ffb_check_fit measured.
        if (i >= L.max_iter - 1 || cells(ffb) >= G || ffb->nu > L.maxu || ffb->nv > L.maxv || ok)
            break;
        if (ks_ffb_srf_refine(ffb) != 0)
            return fail(1);
        ++i;
    }
    if (watch.refused())
        return fail(1);
    // Running out of iterations or cells is no error here: the answer is 0 with *conv 0 and the
    // deviations reached.
    dev[0] = d[0];
    dev[1] = d[1];
    *conv = ok;
    *srf = ffb->srf;
    // Detached so that the cleanup does not delete the surface now owned by the caller.
    ffb->srf = nullptr;
    ks_ffb_cleanup(&ffb);
    return 0;
}

bool finite_or_null(const double *a, int n)
{
    if (!a)
        return true;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// Every given point and normal of the sets finite (a null normal is none).
bool finite_sets(int nsets, const int *counts, double ***P, double ***N)
{
    // Null counts, point arrays, normal arrays and single entries are passed over, not refused;
    // only values that are present can fail the test.
    for (int i = 0; i < nsets && counts; ++i) {
        for (int k = 0; k < counts[i]; ++k) {
            if (P && P[i] && P[i][k] && !finite_or_null(P[i][k], 3))
                return false;
            if (N && N[i] && N[i][k] && !finite_or_null(N[i][k], 3))
                return false;
        }
    }
    return true;
}

} // namespace

// Sizes the hard-data table: a set adds its point count once if tol is below KS_tol_mach and once
// more if atol is. Ten points with both below give 1 + 10 + 10 = 21. The leading 1 keeps the
// capacity positive when nothing is hard. Empty sets are skipped, a chain shorter than nsets just
// ends the count, and a sum beyond INT_MAX answers 1 with *cap 0.
extern "C" int ks_ffb_hard_capacity(int nsets, ks_pnt_set *chain, int *cap)
{
    if (!cap)
        return 1;
    long long c = 1;
    ks_pnt_set *ps = chain;
    for (int k = 0; k < nsets && ps; ++k, ps = ps->next) {
        if (ps->n <= 0)
            continue;
        if (ps->tol < KS_tol_mach)
            c += ps->n;
        if (ps->atol < KS_tol_mach)
            c += ps->n;
    }
    if (c > INT_MAX) {
        *cap = 0;
        return 1;
    }
    *cap = static_cast<int>(c);
    return 0;
}

// Turns the context's surface into a face and cuts it with every segment of the trimming
// boundaries. Once the face is made the surface belongs to it and ffb->srf stays null, even if a
// later split fails and the ring is freed. The outputs are written only on success.
extern "C" int ks_ffb_face_split(ks_ffb *ffb, int *nfaces, ks_face **face)
{
    if (!ffb || !ffb->srf || !nfaces || !face)
        return 1;
    ks_fit::AllocationWatch watch;
    ks_face *first = ks_face_srf(ffb->srf);
    if (!first)
        return 1;
    ffb->srf = nullptr;
    long long count = 1;
    for (int b = 0; b < ffb->nbnd && ffb->bnd; ++b) {
        const ks_ffb_bnd &bnd = ffb->bnd[b];
        if (!bnd.trim)
            continue;
        // The boundary's own tolerance counts only while it is tighter than 1000 KS_tol_dist,
        // which is the upper bound.
        const double tol = std::fmin(1000.0 * KS_tol_dist, bnd.tol);
        for (int sg = 0; sg < bnd.nseg && bnd.segs; ++sg) {
            ks_curve *crv = bnd.segs[sg].crv;
            ks_face *f = first;
            // Walks the whole ring once per curve, so pieces split off by earlier curves are
            // offered to the later ones. The first face stays the head and marks the end.
            do {
                // Faces split off f follow it in the ring: read its
                // successor first so that they are not split again.
                ks_face *next = f->next;
                int added = 0, nslot = 0, err = 0;
                // Only -2 gives up the whole set; after any other answer the walk goes on, and the
                // count grows when faces were added.
                if (ks_f_split(f, crv, nullptr, tol, 1, &added, &nslot, &err) == -2) {
                    free_ring(&first);
                    return 1;
                }
                if (added > 0)
                    count += added;
                f = next;
            } while (f != first);
        }
    }
    // A split that lost a piece to a refused allocation is no face set.
    if (watch.refused() || count > INT_MAX) {
        free_ring(&first);
        return 1;
    }
    *nfaces = static_cast<int>(count);
    *face = first;
    return 0;
}

// Fits one surface to boundaries and point sets together and returns it as a ring of trimmed
// faces. Unlike the array drivers it answers 3 when the fit does not converge. *nfaces and *face
// are written only on full success, so the caller should preset them.
extern "C" int ks_face_from_bndry_shape(int nbnd, int *bcounts, ks_ob ***bcurves, int *b4,
                                        double *b5, double *b6, double *first, double *last,
                                        int nsets, int *counts, double ***points,
                                        double ***normals, double *weights, double *dist_tols,
                                        double *angle_tols, double *fractions, double smoothing,
                                        ks_surface *psrf, ks_surface *start_srf, int *side_flags,
                                        int *nfaces, ks_face **face)
{
    if (!nfaces || !face)
        return 1;
    if (nsets > 0 && !counts)
        return 1;
    if (!finite_sets(nsets, counts, points, normals))
        return 1;
    ks_fit::AllocationWatch watch;
    ks_ffb *ffb = ks_ffb_create();
    if (!ffb)
        return 1;
    auto fail = [&](int code) {
        ks_ffb_cleanup(&ffb);
        return code;
    };
    const int spans[2] = {kFaceCells, kFaceCells}, modes[2] = {0, 0};
    int rc = ks_ffb_init(ffb, smoothing, kFaceHardCapacity, spans, modes);
    if (!rc)
        rc = ks_ffb_bnd_init(ffb, nbnd, bcounts, bcurves, b4, b5, b6, first, last);
    if (!rc)
        rc = ks_ffb_shape_sets_init(ffb, nsets, counts, points, normals, nullptr, weights,
                                    dist_tols, angle_tols, fractions);
    // The boundaries are sampled once curves and point sets are loaded, and before the start
    // surface is set up and the points are projected.
    if (!rc)
        rc = ks_ffb_bnd_sample(ffb);
    if (!rc)
        rc = ks_ffb_psrf_srf_init(ffb, psrf, start_srf, side_flags);
    if (!rc)
        rc = ks_ffb_project_for_uv(ffb);
    if (!rc)
        rc = ks_ffb_log_hard_data(ffb);
    if (!rc && watch.refused())
        rc = 1;
    if (rc)
        return fail(rc);

    int ok = 0;
    double d[2];
    // The limits are tested at the top, after the previous pass has refined: a refinement from 30
    // by 30 to 30 by 40 spans reaches 1200 cells, so the finer surface is never fitted and the
    // answer is 3.
    for (int i = 0; i < kFaceIterations; ++i) {
        if (cells(ffb) >= kFaceCells || ok)
            break;
        // An abort answers 0 with *nfaces and *face untouched; one_set_surface recognises it by
        // its preset zero count and null face.
        if (ks_check_abort())
            return fail(0);
        rc = ks_ffb_refine_point_sample(ffb);
        if (!rc)
            rc = ks_ffb_fit_srf(ffb);
        if (rc)
            return fail(rc);
        if (ks_ffb_check_fit(ffb, &ok, d) != 0)
            return fail(1);
        if (!ok && ks_ffb_srf_refine(ffb) != 0)
            return fail(1);
    }
    if (!ok)
        return fail(3);
    if (watch.refused())
        return fail(1);
    int count = 0;
    ks_face *ring = nullptr;
    if (ks_ffb_face_split(ffb, &count, &ring) != 0)
        return fail(1);
    // The surface has already moved from the context to the faces, so this cleanup leaves the ring
    // intact.
    ks_ffb_cleanup(&ffb);
    *nfaces = count;
    *face = ring;
    return 0;
}

namespace {

// The one-set drivers: the face driver on n points, no boundaries.
int one_set_surface(int n, double **P, double tol, double frac, double s, ks_surface *psrf,
                    ks_surface *start, int *layers, ks_surface **srf)
{
    if (!srf || !(std::isfinite(tol) && std::isfinite(frac)))
        return 1;
    // ks_ffb_hard_capacity counts points with such a small tolerance as hard; raising it here
    // makes a zero or negative tol mean a default instead.
    if (tol < KS_tol_mach)
        tol = 1000.0 * KS_tol_dist;
    // A fraction outside 0 to 1 is not an error: -0.5 and 1.2 both become 1.
    if (frac < 0.0 || frac > 1.0)
        frac = 1.0;
    int count[1] = {n};
    double **pts[1] = {P};
    double w[1] = {1.0}, t[1] = {tol}, f[1] = {frac};
    int nfaces = 0;
    ks_face *face = nullptr;
    const int rc = ks_face_from_bndry_shape(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, 1, count, pts, nullptr, w, t,
                                            nullptr, f, s, psrf, start, layers, &nfaces, &face);
    // All failure codes of the face driver, non-convergence (3) included, become 1 here.
    if (rc != 0) {
        free_ring(&face);
        return 1;
    }
    // Only a single face linked to itself is accepted. An aborted fit also ends here, with no
    // face, and answers 2.
    if (nfaces != 1 || !face || face->next != face || !face->srf) {
        free_ring(&face);
        return 2;
    }
    *srf = face->srf;
    // Taken out of the face first, so that freeing the ring leaves the caller's surface alive.
    face->srf = nullptr;
    free_ring(&face);
    return 0;
}

} // namespace

extern "C" int ks_srf_cub_from_pt_set(int n, double **points, double tol, double fraction,
                                      double smoothing, ks_surface *psrf, ks_surface **srf)
{
    return one_set_surface(n, points, tol, fraction, smoothing, psrf, nullptr, nullptr, srf);
}

// With a psrf, the fit starts from a copy of it while psrf itself is passed on as well; without
// one this is the plain one-set fit and side_flags is ignored.
extern "C" int ks_srf_from_pts_and_psrf(int n, double **points, double tol, double fraction,
                                        double smoothing, ks_surface *psrf, int *side_flags,
                                        ks_surface **srf)
{
    if (!psrf)
        return one_set_surface(n, points, tol, fraction, smoothing, nullptr, nullptr, nullptr,
                               srf);
    // Only a non-rational surface with at least 2 in both mu and mv can serve as the start.
    if (psrf->id != KS_SURFACE_ID || psrf->mu < 2 || psrf->mv < 2 || psrf->ratu)
        return 1;
    ks_ob *start = ks_copy(reinterpret_cast<ks_ob *>(psrf));
    if (!start)
        return 1;
    const int rc = one_set_surface(n, points, tol, fraction, smoothing, psrf,
                                   static_cast<ks_surface *>(start), side_flags, srf);
    // The copy remains this function's own and is deleted whatever the fit answered.
    ks_delete(&start);
    return rc;
}

extern "C" int ks_srf_from_psets_and_uv(int nsets, int *counts, double ***points,
                                        double ***normals, double ***uvs, double *dist_tols,
                                        double *angle_tols, double *fractions, double smoothing,
                                        ks_surface *psrf, ks_surface *start_srf, int *side_flags,
                                        int *limits, double *deviation, int *converged,
                                        ks_surface **srf)
{
    return psets_and_uv(false, nsets, counts, points, normals, uvs, dist_tols, angle_tols,
                        fractions, smoothing, psrf, start_srf, side_flags, limits, deviation,
                        converged, srf);
}

extern "C" int ks_srf_from_psets_and_uv_retro(int nsets, int *counts, double ***points,
                                              double ***normals, double ***uvs, double *dist_tols,
                                              double *angle_tols, double *fractions,
                                              double smoothing, ks_surface *psrf,
                                              ks_surface *start_srf, int *side_flags, int *limits,
                                              double *deviation, int *converged, ks_surface **srf)
{
    return psets_and_uv(true, nsets, counts, points, normals, uvs, dist_tols, angle_tols,
                        fractions, smoothing, psrf, start_srf, side_flags, limits, deviation,
                        converged, srf);
}

// Takes over the whole chain on every path: the early returns free it directly, later ones through
// the context. It does not poll for an abort, and a limits record affects this call only.
extern "C" int ks_srf_from_psets_uv(int nsets, ks_pnt_set *chain, double smoothing,
                                    ks_surface *psrf, ks_surface *start_srf, int *side_flags,
                                    int *limits, double *deviation, int *converged,
                                    ks_surface **srf)
{
    if (deviation)
        *deviation = -1.0;
    if (converged)
        *converged = 0;
    if (srf)
        *srf = nullptr;
    if (!deviation || !converged || !srf || nsets < 0) {
        ks_ffb_pnt_sets_free(&chain);
        return 1;
    }
    // The chain is the caller's view of nsets sets; sets beyond them are
    // taken over all the same (they hang on the chain).
    int G = kPsetsUvCells;
    // The cell limit stays 3000 even with a record; the record's maxu and maxv still bound the
    // spans in each direction.
    const Limits L = limits_from(limits, G, true);
    ks_fit::AllocationWatch watch;
    int cap = 0;
    // The hard table is sized from the sets themselves, where the other drivers use a fixed 1000.
    if (ks_ffb_hard_capacity(nsets, chain, &cap) != 0) {
        ks_ffb_pnt_sets_free(&chain);
        return 1;
    }
    ks_ffb *ffb = ks_ffb_create();
    if (!ffb) {
        ks_ffb_pnt_sets_free(&chain);
        return 1;
    }
    auto fail = [&](int code) {
        ks_ffb_cleanup(&ffb);
        return code;
    };
    const int spans[2] = {L.maxu, L.maxv}, modes[2] = {L.modeu, L.modev};
    int rc = ks_ffb_init(ffb, smoothing, cap, spans, modes);
    // The context owns the chain from here on, whatever happens next.
    ffb->nshape = nsets;
    ffb->psets = chain;
    // Checked after the handover so that fail() also frees the chain. The walk covers sets beyond
    // nsets too. A negative count, or points counted without their array, answers 1, while a null
    // entry in P or N is let through.
    for (ks_pnt_set *ps = chain; !rc && ps; ps = ps->next)
        if (ps->n < 0 || (ps->n > 0 && !ps->P) || !finite_or_null(ps->pw, ps->n))
            rc = 1;
        else
            for (int k = 0; k < ps->n && !rc; ++k)
                if ((ps->P[k] && !finite_or_null(ps->P[k], 3)) ||
                    (ps->N && ps->N[k] && !finite_or_null(ps->N[k], 3)))
                    rc = 1;
    if (!rc)
        rc = ks_ffb_psrf_srf_init(ffb, psrf, start_srf, side_flags);
    if (!rc)
        rc = ks_ffb_project_for_uv(ffb);
    if (!rc)
        rc = ks_ffb_log_hard_data(ffb);
    if (!rc && watch.refused())
        rc = 1;
    if (rc)
        return fail(rc);
    // A start surface already at the limit, such as 60 by 50 spans, gets its own code, as no fit
    // could run.
    if (cells(ffb) >= G)
        return fail(-9);

    double d[2] = {-1.0, -1.0};
    int ok = 0;
    for (int i = 0; i < L.max_iter; ++i) {
        if (cells(ffb) >= G || ffb->nu > L.maxu || ffb->nv > L.maxv || ok)
            break;
        rc = ks_ffb_refine_point_sample(ffb);
        if (!rc)
            rc = ks_ffb_fit_srf(ffb);
        if (rc)
            return fail(rc);
        // With a single iteration the check is skipped, so success then reports deviation -1 and
        // converged 0.
        if (L.max_iter > 1 && ks_ffb_check_fit(ffb, &ok, d) != 0)
            return fail(1);
        // The last pass does not refine, so the surface handed over is a fitted one.
        if (!ok && i < L.max_iter - 1 && ks_ffb_srf_refine(ffb) != 0)
            return fail(1);
    }
    if (watch.refused())
        return fail(1);
    *deviation = d[0];
    *converged = ok;
    *srf = ffb->srf;
    ffb->srf = nullptr;
    ks_ffb_cleanup(&ffb);
    return 0;
}
