/*
 * Builds a trimmed face fitted to the points of a cloud that lie within given boundary loops. The
 * entry point copies the caller's parameter surface, or fits a plane through samples of the
 * boundary curves, and cuts a second copy with the loops to get a trimmed face in the same
 * parameter space. Each cloud point is then projected onto the parameter surface and classified
 * against that trimmed face, with optional bands along the edges widening or narrowing the choice.
 * The chosen points and the caller's extra points go to the boundary-shape fit, and one face of
 * its result is kept. Trimming has to come before selection, because it yields both the face and
 * the signed loop codes that the band test walks by.
 */
#include "fit/point_sets/point_set_face.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "topology/edits/face_shell_edits.h"
#include "fit/point_set_surfaces.h"
#include "fit/point_sets/curve_set_surface_internal.h"
#include "fit/point_sets/plane_from_points.h"
#include "fit/point_sets/point_set_face_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/iterations/foot_iteration.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology/splitting/face_splitting.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace {

const int kBlock = 100;

// n elements through the allocation hook; null for n <= 0 or a size that
// does not fit size_t.
template <class T> T *alloc_array(long long n)
{
    // Dividing SIZE_MAX by the element size tests the byte count without computing a product that
    // could wrap.
    if (n <= 0 || static_cast<unsigned long long>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(static_cast<size_t>(n) * sizeof(T)));
}

// The byte count is worked out again from n, so n must be the element count given to alloc_array.
// The pointer is cleared, which makes a second call do nothing.
template <class T> void free_array(T **p, long long n)
{
    if (*p) {
        void *v = *p;
        ks_dal_mem(&v, static_cast<size_t>(n) * sizeof(T));
        *p = nullptr;
    }
}

bool finite3(const double *P) { return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]); }

// Deletes the faces of a ring and clears the caller's pointer; a null ring is allowed. The next
// face is read before the current one goes. The walk stops at a face that is its own next, so a
// ring of several faces depends on ks_delete relinking the neighbours of the face it removes.
void free_face_ring(ks_face **face)
{
    ks_face *f = *face;
    while (f) {
        ks_face *next = f->next == f ? nullptr : f->next;
        ks_ob *ob = f;
        ks_delete(&ob);
        f = next;
    }
    *face = nullptr;
}

// Faces of the ring from f.
int ring_size(ks_face *f)
{
    // A null start gives 0 and a face that is its own next gives 1.
    int n = 0;
    for (ks_face *g = f; g; g = g->next == f ? nullptr : g->next)
        ++n;
    return n;
}

double l1_2(const double *a, const double *b) { return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]); }

// A curve's start (end 0) or end point; false when it cannot be had.
bool end_point(ks_curve *c, int end, double *P)
{
    if (!c)
        return false;
    // The NaN fill lets finite3 detect a call that left P unwritten, as its result is not looked
    // at.
    P[0] = P[1] = P[2] = NAN;
    ks_set_pt_soe_crv(c, end, P);
    return finite3(P);
}

// Two owner steps lead from the edge through its boundary to the face. A null edge or one without
// a boundary counts as not on the face, so callers may pass a missing twin.
bool edge_on_face(ks_tedge *te, ks_face *face) { return te && te->owner && te->owner->owner == face; }

// Foot uv of P on srf by the global closest point; false when none.
bool foot(ks_surface *srf, const double *P, double uv[2])
{
    int err = 0;
    // Here a nonzero return means success, and err must be zero as well.
    return ks_cls_pt_srf(srf, P, uv, &err) != 0 && err == 0;
}

// The trimming edge of face lying on crv: the first edge of a boundary of
// negative type when there is one, else the edge whose parameter-space
// curve comes nearest (L1 in (u, v), below 10000) to the foot of crv's
// middle point.
ks_tedge *edge_on_curve(ks_face *face, ks_curve *crv)
{
    ks_boundary *b0 = face->ob;
    for (ks_boundary *b = b0; b; b = b->next == b0 ? nullptr : b->next)
        if (b->btype < 0 && b->te0)
            return b->te0;
    // With no boundary of negative type, the search happens in parameter space: the curve's middle
    // point is projected to uv and compared with each edge's parameter curve. With uv (0.25, 0.5)
    // and a nearest curve point (0.20, 0.5), the distance is 0.05.
    double dom[2], M[3], uv[2];
    if (ks_domain(crv, dom) != 0 || ks_eval1_0(0.5 * (dom[0] + dom[1]), crv, M) < 0 || !foot(face->srf, M, uv))
        return nullptr;
    ks_tedge *best = nullptr;
    double dbest = 10000.0;
    for (ks_boundary *b = b0; b; b = b->next == b0 ? nullptr : b->next)
        for (ks_tedge *te = b->te0; te; te = te->next == b->te0 ? nullptr : te->next) {
            ks_curve *pc = ks_pedge_of_te(te);
            double t = 0.0, X[3];
            int err = 0;
            // An edge that cannot be measured is passed over. The result is null when no edge
            // remains, and trim treats that as failure.
            if (!pc || ks_cls_pt_crv(pc, uv, &t, &err) == 0 || err || ks_eval1_0(t, pc, X) < 0)
                continue;
            const double d = l1_2(X, uv);
            if (d < dbest) {
                dbest = d;
                best = te;
            }
        }
    return best;
}

// Cuts face by crv: -1 error, 0 nothing cut, 1 a new face or slot edge.
int cut(ks_face *face, ks_curve *crv)
{
    int nnew = 0, nslot = 0, err = 0;
    const int r = ks_f_split(face, crv, nullptr, 0.001, 0, &nnew, &nslot, &err);
    // A return of -1 with err zero is not an error here; the two counters then decide whether
    // anything was cut.
    if (r < -1 || err)
        return -1;
    return nnew > 0 || nslot > 0 ? 1 : 0;
}

// Trims a copy of the parameter surface by the loops: 0 with the face in
// *out and the loop codes in codes; 3 on any failure (nothing kept).
int trim(ks_surface *psrf, double ua, double va, int nloops, const int *counts, ks_ob ***curves,
         int *codes, ks_face **out)
{
    *out = nullptr;
    // The cuts work on a copy, so psrf stays unchanged and remains the caller's.
    ks_ob *copy = ks_copy(psrf);
    if (!copy)
        return 3;
    ks_face *ring = ks_face_srf(static_cast<ks_surface *>(copy));
    if (!ring) {
        // The copy is deleted directly just in this case. Once the face exists, the copy goes with
        // the ring and must not be deleted separately.
        ks_delete(&copy);
        return 3;
    }
    ks_tedge **edges = alloc_array<ks_tedge *>(nloops);
    bool ok = edges != nullptr;
    for (int i = 0; i < nloops && ok; ++i) {
        ks_curve *first = pset_face_curve_of(curves[i][0]);
        ks_face *hit = nullptr;
        // The ring is counted before cutting, so each face already there is tried at most once.
        // The search ends at the first face that the loop's first curve cuts.
        const int before = ring_size(ring);
        ks_face *f = ring;
        for (int k = 0; k < before && ok && !hit; ++k, f = f->next) {
            const int r = cut(f, first);
            if (r < 0)
                ok = false;
            else if (r > 0)
                hit = f;
        }
        // The edge lying on the first curve is remembered at once, as it later fixes where the
        // loop starts on its boundary.
        if (!ok || !hit || !(edges[i] = edge_on_curve(hit, first))) {
            ok = false;
            break;
        }
        // The other curves of the loop cut the same face. A middle curve may cut nothing, but the
        // last one has to: of four curves, those at j = 1 and 2 may return 0, while j = 3 must
        // return 1.
        for (int j = 1; j < counts[i] && ok; ++j) {
            const int r = cut(hit, pset_face_curve_of(curves[i][j]));
            if (r < 0 || (j + 1 == counts[i] && r == 0))
                ok = false;
        }
    }
    // The wanted face has a ks_count equal to the number of loops and does not contain (ua, va),
    // which is a classification of 0. A negative classification ends the whole trim.
    ks_face *chosen = nullptr;
    if (ok) {
        ks_face *f = ring;
        for (int k = ring_size(ring); k > 0 && !chosen; --k, f = f->next) {
            if (ks_count(f) != nloops)
                continue;
            int flag = 0;
            const int act = ks_q_f_uv_act(f, ua, va, &flag);
            if (act < 0) {
                ok = false;
                break;
            }
            if (act == 0)
                chosen = f;
        }
        ok = ok && chosen;
    }
    // The remembered edge may lie on the face across the cut. Its twin is then taken, and the trim
    // fails if that is not on the chosen face either.
    for (int i = 0; i < nloops && ok; ++i) {
        if (!edge_on_face(edges[i], chosen))
            edges[i] = edges[i]->twin;
        if (!edge_on_face(edges[i], chosen))
            ok = false;
    }
    if (ok) {
        // The others go; the chosen face leaves the ring first.
        if (chosen->next != chosen) {
            // The neighbours are joined and the chosen face made a ring of its own, so that
            // freeing the rest cannot reach it.
            chosen->prev->next = chosen->next;
            chosen->next->prev = chosen->prev;
            ring = chosen->next;
            chosen->next = chosen->prev = chosen;
            free_face_ring(&ring);
        }
        // From here ring holds just the chosen face, so the common exit below either frees it or
        // hands it over.
        ring = chosen;
        for (int i = 0; i < nloops && ok; ++i) {
            ks_boundary *b = edges[i]->owner;
            int pos = 0, k = 1;
            for (ks_boundary *c = chosen->ob; c; c = c->next == chosen->ob ? nullptr : c->next, ++k)
                if (c == b) {
                    pos = k;
                    break;
                }
            if (!pos) {
                ok = false;
                break;
            }
            // The boundary now starts at the edge of the loop's first curve, so a walk from te0
            // meets that curve first, in step with index 0 of the loop's bands.
            b->te0 = edges[i];
            // Positions count from 1, which leaves the sign free to carry the walking direction
            // and 0 to mean not set.
            codes[i] = pos;
            // With one or two edges, next and prev lead to the same edge, so the direction matters
            // only from three curves on.
            if (counts[i] > 2) {
                ks_curve *c0 = pset_face_curve_of(curves[i][0]), *c1 = pset_face_curve_of(curves[i][1]);
                double E0[3], S1[3], E1[3], J[3], uv[2], pd[2], A[2], B[2];
                ks_curve *pc = ks_pedge_of_te(edges[i]);
                if (!end_point(c0, 1, E0) || !end_point(c1, 0, S1) || !end_point(c1, 1, E1) || !pc ||
                    ks_domain(pc, pd) != 0) {
                    ok = false;
                    break;
                }
                const double tol = KS_tol_dist;
                auto l1 = [](const double *a, const double *b) {
                    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]);
                };
                // J is the point where the first two curves meet. Either curve may run backwards,
                // so the first curve's end is tried against both ends of the second, and otherwise
                // its start is taken. For a first curve from (0,0,0) to (1,0,0) and a second from
                // (1,1,0) to (1,0,0), J is (1,0,0).
                if (l1(E0, S1) <= tol || l1(E0, E1) <= tol)
                    std::memcpy(J, E0, sizeof J);
                else if (!end_point(c0, 0, J))
                    ok = false;
                if (!ok || !foot(chosen->srf, J, uv) || ks_eval1_0(pd[0], pc, A) < 0 || ks_eval1_0(pd[1], pc, B) < 0) {
                    ok = false;
                    break;
                }
                // If the joint lies nearer the start of the edge's parameter curve, the second
                // curve is reached through prev, and the code turns negative. With A = (0,0), B =
                // (1,0) and the joint's foot at (0,0), the distances are 0 and 1, so the code is
                // -pos.
                if (std::hypot(uv[0] - A[0], uv[1] - A[1]) < std::hypot(uv[0] - B[0], uv[1] - B[1]))
                    codes[i] = -pos;
            }
        }
    }
    free_array(&edges, nloops);
    if (!ok) {
        free_face_ring(&ring);
        return 3;
    }
    *out = ring;
    return 0;
}

// Grows the selection by 100 places when full.
bool grow(int count, int *cap, double ***arr)
{
    if (count < *cap)
        return true;
    // The sum is formed in long long so that the INT_MAX test comes before any int overflow.
    const long long ncap = static_cast<long long>(*cap) + kBlock;
    if (ncap > INT_MAX)
        return false;
    // When memory is refused, the old array and capacity stay as they were, and the caller can
    // still free them.
    double **a = alloc_array<double *>(ncap);
    if (!a)
        return false;
    if (count > 0)
        std::memcpy(a, *arr, sizeof(double *) * static_cast<size_t>(count));
    free_array(arr, *cap);
    *arr = a;
    *cap = static_cast<int>(ncap);
    return true;
}

bool foot_accepted(const double *P, ks_surface *srf, const double uv[2])
{
    return ks_pt_to_srf_error(P, srf, uv, nullptr, nullptr) <= KS_tol_dist10;
}

// Projection with an optional start value; true with uv and the surface
// point F when accepted.
bool project(ks_surface *srf, const double *P, const double *start, double uv[2])
{
    // Tries three ways in turn: iteration from the given start, the global closest point, and
    // iteration from that global foot. Each result must pass foot_accepted, and uv is written only
    // on acceptance. F, N and ferr merely receive the iteration's output.
    double F[3], N[3], ferr = 0.0, w[2];
    if (start && ks_pt_nrm_srf_it3(srf, P, start, nullptr, nullptr, w, F, N, &ferr) == 0 &&
        foot_accepted(P, srf, w)) {
        uv[0] = w[0];
        uv[1] = w[1];
        return true;
    }
    double g[2];
    if (!foot(srf, P, g))
        return false;
    if (foot_accepted(P, srf, g)) {
        uv[0] = g[0];
        uv[1] = g[1];
        return true;
    }
    if (ks_pt_nrm_srf_it3(srf, P, g, nullptr, nullptr, w, F, N, &ferr) == 0 && foot_accepted(P, srf, w)) {
        uv[0] = w[0];
        uv[1] = w[1];
        return true;
    }
    return false;
}

// Whether F lies within a qualifying band (sign +1 widening, -1 narrowing)
// of an edge of tface: 1 yes, 0 no, -1 error.
int in_band(ks_face *tface, int nloops, const int *counts, double **bands, const int *codes, int sign,
            const double *F)
{
    // Distances are measured in space from F, the point on the parameter surface, to the edge
    // curves. With sign +1 a band of 0.5 qualifies and one of -0.5 does not; with sign -1 it is
    // the other way round. Either one reaches 0.5 from its edge.
    int k = 0;
    ks_boundary *b0 = tface->ob;
    for (ks_boundary *b = b0; b && k < nloops; b = b->next == b0 ? nullptr : b->next, ++k) {
        const int loop = std::abs(codes[k]) - 1;
        if (loop < 0 || loop >= nloops || !bands[loop] || !b->te0)
            continue;
        const bool forward = codes[k] > 0;
        ks_tedge *te = b->te0;
        // Never past the loop's own count of bands.
        for (int j = 0; j < counts[loop]; ++j) {
            const double band = bands[loop][j];
            const bool qualifies = sign > 0 ? band >= KS_tol_dist : band <= -KS_tol_dist;
            if (qualifies) {
                ks_curve *crv = ks_edge_of_te(te);
                double t = 0.0, X[3];
                int err = 0;
                // A failed closest point is an error here, not a skipped edge, since skipping it
                // could silently change which points are selected.
                if (!crv || ks_cls_pt_crv(crv, F, &t, &err) == 0 || err || ks_eval1_0(t, crv, X) < 0)
                    return -1;
                const double d = std::sqrt((X[0] - F[0]) * (X[0] - F[0]) + (X[1] - F[1]) * (X[1] - F[1]) +
                                           (X[2] - F[2]) * (X[2] - F[2]));
                if (d <= std::fabs(band))
                    return 1;
            }
            // The sign of the code chooses the direction, so successive edges follow the order of
            // the loop's curves. The walk also ends on coming back to the starting edge.
            te = forward ? te->next : te->prev;
            if (!te || te == b->te0)
                break;
        }
    }
    return 0;
}

} // namespace

// Gives the curve behind a boundary object, which may be a curve or a trimming edge. Null means
// the object is missing or of another class, and callers turn that into their own error code. The
// curve is not a copy, so it must not be freed.
ks_curve *pset_face_curve_of(ks_ob *ob)
{
    if (!ob)
        return nullptr;
    const ks_class_id id = ks_id_object(ob);
    if (id == KS_CURVE_ID)
        return static_cast<ks_curve *>(ob);
    if (id == KS_TEDGE_ID)
        return ks_edge_of_te(static_cast<ks_tedge *>(ob));
    return nullptr;
}

int pset_face_boundary_plane(int nloops, const int *counts, ks_ob ***curves, ks_surface **out)
{
    *out = nullptr;
    long long nsets = 0;
    for (int i = 0; i < nloops; ++i)
        nsets += counts[i];
    // The cap of 2^24 curves also keeps the later cast of nsets to int in range.
    if (nsets <= 0 || nsets > (1L << 24))
        return 2;
    int *n = alloc_array<int>(nsets);
    double **blocks = alloc_array<double *>(nsets);
    double ***ptrs = alloc_array<double **>(nsets);
    int rc = n && blocks && ptrs ? 0 : 2;
    // Counts the curves sampled successfully. A failing curve breaks out before the increment, so
    // the clean-up frees exactly the sample sets that exist.
    long long made = 0;
    for (int i = 0; i < nloops && rc == 0; ++i)
        for (int j = 0; j < counts[i]; ++j, ++made) {
            ks_curve *c = pset_face_curve_of(curves[i][j]);
            if (!c || pset_crv_samples(c, 5.0, &n[made], &blocks[made], &ptrs[made]) != 0) {
                rc = 2;
                break;
            }
        }
    if (rc == 0 && plane_from_points(static_cast<int>(nsets), n, ptrs, nullptr, nullptr, 0.01, out) != 0)
        rc = 2;
    for (long long k = 0; k < made; ++k)
        pset_free_crv_samples(n[k], &blocks[k], &ptrs[k]);
    free_array(&n, nsets);
    free_array(&blocks, nsets);
    free_array(&ptrs, nsets);
    return rc;
}

int pset_face_select(ks_cp_list *pset, int mode, const pset_region *region, ks_surface *psrf,
                     ks_face *tface, int nloops, const int *counts, double **bands,
                     const int *codes, int *count, int *capacity, double ***array)
{
    *count = 0;
    *capacity = 0;
    *array = nullptr;
    // Records whether any band can change a decision at all. Without a narrowing or widening band
    // of at least KS_tol_dist, the edge distances are not computed.
    bool neg = false, pos = false;
    if (bands)
        for (int i = 0; i < nloops; ++i)
            if (bands[i])
                for (int j = 0; j < counts[i]; ++j) {
                    neg = neg || bands[i][j] <= -KS_tol_dist;
                    pos = pos || bands[i][j] >= KS_tol_dist;
                }
    // The uv of the last projected point serves as the start for the next one, which helps when
    // neighbours in the list are also near each other.
    bool have_start = false, failed = false;
    double start[2] = {0, 0};
    int visited = 0;
    // The walk is bounded by the recorded count as well as by a null link, so it also ends on a
    // closed list.
    for (ks_cpoint *c = pset->cp1; c && visited < pset->n && !failed; c = c->next, ++visited) {
        double *P = c->P;
        int inside = 1;
        if (pset_pt_in_region(P, mode, region, &inside) != 0) {
            failed = true;
            break;
        }
        double uv[2];
        // A point outside the region or without an accepted projection is left out and is not an
        // error. The start is dropped too, so the next point begins with the global search.
        if (!inside || !P || !finite3(P) || !project(psrf, P, have_start ? start : nullptr, uv)) {
            have_start = false;
            continue;
        }
        have_start = true;
        start[0] = uv[0];
        start[1] = uv[1];
        int flag = 0;
        const bool in_face = ks_q_f_uv_act(tface, uv[0], uv[1], &flag) > 0;
        bool take = in_face;
        // A point inside can only be dropped by a narrowing band, and one outside only added by a
        // widening band. For example, a point outside and 0.3 from an edge with band 0.5 is taken,
        // while one inside and 0.3 from an edge with band -0.5 is left out.
        if ((in_face && neg) || (!in_face && pos)) {
            double F[3];
            if (ks_eval2_0(uv[0], uv[1], psrf, F) < 0) {
                failed = true;
                break;
            }
            const int hit = in_band(tface, nloops, counts, bands, codes, in_face ? -1 : 1, F);
            if (hit < 0) {
                failed = true;
                break;
            }
            if (hit)
                take = !in_face;
        }
        if (!take)
            continue;
        if (!grow(*count, capacity, array)) {
            failed = true;
            break;
        }
        (*array)[(*count)++] = P;
    }
    // A failure discards the partial selection. An empty selection, in contrast, returns 0 with a
    // null array. The array holds pointers to the cloud's own coordinates, so freeing it leaves
    // the points alone.
    if (failed) {
        free_array(array, *capacity);
        *count = 0;
        *capacity = 0;
        return 4;
    }
    return 0;
}

extern "C" int pset_face_from_bndry(ks_cp_list *pset, int mode, const pset_region *region, int nloops,
                                    const int *counts, ks_ob ***curves, double **bands,
                                    const double *dist_tols, const double *angle_tols, double tol,
                                    int nextra, double **extra_pts, double **extra_nmls,
                                    double fraction, double smoothing, ks_surface *psrf,
                                    ks_surface *start_srf, int *sides, ks_face **face)
{
    // Cleared before the arguments are checked, so every failure leaves *face null.
    if (face)
        *face = nullptr;
    if (!pset || !face || nloops < 1 || !counts || !curves || (nextra > 0 && !extra_pts))
        return 1;
    for (int i = 0; i < nloops; ++i)
        if (counts[i] < 0 || (counts[i] > 0 && !curves[i]))
            return 1;
    // The parameter surface.
    ks_surface *par = nullptr;
    if (psrf) {
        par = static_cast<ks_surface *>(ks_copy(psrf));
        if (!par)
            return 2;
    } else {
        // A start surface is used only together with a given parameter surface, so it is ignored
        // when the plane is fitted here.
        start_srf = nullptr;
        for (int i = 0; i < nloops; ++i)
            for (int j = 0; j < counts[i]; ++j)
                if (!pset_face_curve_of(curves[i][j]))
                    return 2;
        // Nothing is held yet at this point, so the code can be returned directly. Later failures
        // set rc and run through the clean-up at the end.
        const int r = pset_face_boundary_plane(nloops, counts, curves, &par);
        if (r != 0)
            return r;
    }
    double pdom[4];
    int *codes = alloc_array<int>(nloops);
    double *dt = alloc_array<double>(nloops), *at = alloc_array<double>(nloops);
    ks_face *tface = nullptr, *result = nullptr;
    int count = 0, cap = 0;
    double **sel = nullptr;
    int rc = 0;
    if (!codes || !dt || !at || ks_domain(par, pdom) != 0) {
        rc = 3;
    } else {
        for (int i = 0; i < nloops; ++i) {
            codes[i] = 0;
            // A missing array, or an entry below KS_tol_mach, gets the default for that loop; the
            // angle tolerances follow the same rule.
            dt[i] = dist_tols && dist_tols[i] >= KS_tol_mach ? dist_tols[i] : 1000.0 * KS_tol_dist;
            at[i] = angle_tols && angle_tols[i] >= KS_tol_mach ? angle_tols[i] : 0.001745;
        }
        for (int i = 0; i < nloops && rc == 0; ++i)
            for (int j = 0; j < counts[i]; ++j)
                if (!pset_face_curve_of(curves[i][j]))
                    rc = 3; // a cut needs a curve
        // trim reads the first curve of each loop without a check, so an empty loop must be
        // stopped here.
        if (rc == 0)
            for (int i = 0; i < nloops && rc == 0; ++i)
                if (counts[i] < 1)
                    rc = 3;
        if (rc == 0)
            rc = trim(par, pdom[0], pdom[1], nloops, counts, curves, codes, &tface);
    }
    if (rc == 0)
        rc = pset_face_select(pset, mode, region, par, tface, nloops, counts, bands, codes, &count, &cap, &sel);
    if (rc == 0) {
        // At most two point sets are passed on, packed from index 0. An empty selection takes no
        // slot, so the extra points then become set 0. The extra points carry zero tolerances and
        // fraction 1.
        int scounts[2], nsets = 0;
        double **spts[2], **snml[2], sdt[2], sat[2], sfr[2];
        if (count > 0) {
            scounts[nsets] = count, spts[nsets] = sel, snml[nsets] = nullptr;
            sdt[nsets] = tol, sat[nsets] = tol, sfr[nsets] = fraction;
            ++nsets;
        }
        if (nextra > 0) {
            scounts[nsets] = nextra, spts[nsets] = extra_pts, snml[nsets] = extra_nmls;
            sdt[nsets] = 0.0, sat[nsets] = 0.0, sfr[nsets] = 1.0;
            ++nsets;
        }
        int nfaces = 0;
        const int r = ks_face_from_bndry_shape(nloops, const_cast<int *>(counts), curves, nullptr, nullptr,
                                               nullptr, dt, at, nsets, nsets ? scounts : nullptr, spts,
                                               snml, nullptr, sdt, sat, sfr, smoothing, par, start_srf,
                                               sides, &nfaces, &result);
        if (r != 0 || nfaces < 1 || !result) {
            rc = 5;
        } else {
            // Uses the same test as trim: the right ks_count and the reference point outside. Here
            // a negative classification just rules the face out, and rc becomes 6 if none fits.
            ks_face *keep = nullptr, *f = result;
            for (int k = ring_size(result); k > 0 && !keep; --k, f = f->next) {
                int flag = 0;
                if (ks_count(f) == nloops && ks_q_f_uv_act(f, pdom[0], pdom[1], &flag) == 0)
                    keep = f;
            }
            if (!keep) {
                rc = 6;
            } else {
                // The kept face leaves the ring and result moves on to the others, which are freed
                // below. If it was alone, result becomes null so that the returned face is not
                // freed.
                if (keep->next != keep) {
                    keep->prev->next = keep->next;
                    keep->next->prev = keep->prev;
                    result = keep->next;
                    keep->next = keep->prev = keep;
                } else {
                    result = nullptr;
                }
                *face = keep;
            }
        }
    }
    // Runs on success and failure alike; entries not yet filled are null and are skipped. tface
    // was cut from its own copy of the surface, so par is deleted separately.
    free_face_ring(&result);
    free_face_ring(&tface);
    free_array(&sel, cap);
    free_array(&codes, nloops);
    free_array(&dt, nloops);
    free_array(&at, nloops);
    ks_ob *p = par;
    ks_delete(&p);
    return rc;
}
