// End alignment: a finished fillet rebuilt so that its ends are cut along
// the face edge its contact curve meets or along the chord between its
// contact curves.  The contact curves become the free rails of a temporary
// header whose sections follow the angle laws of the alignment directions;
// its fitted surfaces are handed to the caller.
#include "multi_fillet/ends/end_alignment.h"
#include "multi_fillet/entry_points/msf_init_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/spline_reparam.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "multi_fillet/ends/alignment_directions.h"
#include "multi_fillet/sections/cross_section_construction.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/fillet_surface_fit.h"
#include "multi_fillet/ends/fillet_trim_curves.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_queries.h"
#include "topology/records/new_edge_records.h"
#include "topology/splitting/curve_imprinting.h"

namespace {

using msf::as_ob;
using msf::dist3;

void free_ob(ks_ob **o)
{
    if (*o)
        ks_delete(o);
    *o = nullptr;
}

// Deletes the list through a generic pointer. free_ob nulls only the local copy of that pointer,
// so the caller's own is cleared separately, and a second call then does nothing.
void free_srfs(ks_srfs_list **l)
{
    ks_ob *o = as_ob(*l);
    free_ob(&o);
    *l = nullptr;
}

void free_crvs(ks_crvs_list **l)
{
    ks_ob *o = as_ob(*l);
    free_ob(&o);
    *l = nullptr;
}

int srfs_count(const ks_srfs_list *l)
{
    int n = 0;
    for (ks_srfs *c = l ? l->srfs0 : nullptr; c; c = c->next)
        ++n;
    return n;
}

// The copy belongs to the caller. A null list gives null, the same answer as a refused copy, so
// refit treats both as failure.
ks_srfs_list *copy_srfs(ks_srfs_list *l)
{
    return l ? reinterpret_cast<ks_srfs_list *>(ks_copy(as_ob(l))) : nullptr;
}

// ------------------------------------------------------------ the refit

int refit(as_msf_header *h, int fit_deg, int fit_cont, ks_srfs_list **out)
{
    // Surfaces already stored in the header are reused as long as they were fitted with the same
    // degree and continuity. Other values drop them, which forces the new fit below.
    if (h->filSrfs && (fit_deg != h->fit_deg || fit_cont != h->fit_cont))
        free_srfs(&h->filSrfs);
    h->fit_deg = fit_deg;
    h->fit_cont = fit_cont;
    int flag1 = 0, flag2 = 0;
    if (!h->filSrfs) {
        // The fit answers -1 on failure. The code handed on then depends on the fit type: -7 for
        // type 5 and -3 for the others.
        if (as_msf_fit_srf(h, h->fit_type, h->fit_mode, h->fit_tol, h->fit_n_min, h->fit_n_max,
                           fit_deg, 1, fit_cont, &flag1) == -1)
            return h->fit_type == 5 ? -7 : -3;
        if (as_msf_extend_and_refit(h, 0, 0, 1, 0, fit_deg, h->dist_tol, h->angle_tol,
                                    h->fit_type, h->fit_mode, h->fit_tol, h->fit_n_min,
                                    h->fit_n_max, &flag2) == -1) {
            // The surfaces exist by now but their extension failed. They go together with the
            // mesh, so that a later call starts from a new fit instead of reusing half-finished
            // surfaces.
            free_srfs(&h->filSrfs);
            free_ob(&h->filMesh);
            return -4;
        }
    }
    *out = copy_srfs(h->filSrfs);
    if (!*out)
        return -1;
    // Both conditions are needed for the answer 2: a flag raised by the fit or the extension, and
    // a span count that really reached fit_n_max. Reused surfaces leave the flags at 0 and so give
    // 0.
    return (flag1 || flag2) && as_msf_get_max_filSrf_nu_count(*out) >= h->fit_n_max ? 2 : 0;
}

// ------------------------------------------------------------ trim lists

int member_index(as_msf_header *h, int side, const as_msf_multiSrf_srf *m)
{
    as_msf_multiSrf *L = h->multiSrf[side];
    as_msf_multiSrf_srf *c = L ? L->head : nullptr;
    for (int i = 0; L && i < L->count; ++i, c = c->next)
        if (c == m)
            return i;
    return -1;
}

// The inverse of member_index, counting from 0 at the head. An index out of range, including the
// -1 of member_index, gives null, so callers test the result instead of the index.
as_msf_multiSrf_srf *member_at(as_msf_header *h, int side, int index)
{
    as_msf_multiSrf *L = h->multiSrf[side];
    if (!L || index < 0 || index >= L->count)
        return nullptr;
    as_msf_multiSrf_srf *c = L->head;
    for (int i = 0; i < index; ++i)
        c = c->next;
    return c;
}

// Writes a member index into ctype of each spline of the curve. The index travels with the curve
// through sorting and is read back in rail_ordered and arrays to find the surface the curve lies
// on.
void tag(ks_curve *c, int t)
{
    ks_spline *b = c->bs0;
    for (int i = 0; b && i < c->nbs; ++i, b = b->next)
        b->ctype = t;
}

// Appends crv to the list; false (crv deleted) when memory is refused.
bool push(ks_crvs_list *l, ks_crvs *after, ks_curve *crv)
{
    // The new cell goes directly behind after, or to the front when after is null. Only in the
    // second case does the list head have to move.
    ks_crvs *cell = ks_bld_crvs(after ? after->next : l->crvs0, after, crv);
    if (!cell) {
        ks_ob *o = as_ob(crv);
        free_ob(&o);
        return false;
    }
    if (!after)
        l->crvs0 = cell;
    ++l->n;
    return true;
}

ks_crvs *last_cell(ks_crvs_list *l)
{
    ks_crvs *c = l->crvs0;
    while (c && c->next)
        c = c->next;
    return c;
}

// One-rail family: the free-rail pieces trimmed to the fillet's u range.
ks_crvs_list *piece_trims(as_msf_header *h, int side, double u0, double u1)
{
    as_msf_freeRail_piece *head = side == 0 ? h->freeRail->pieces0 : h->freeRail->pieces1;
    const int n = side == 0 ? h->freeRail->count0 : h->freeRail->count1;
    ks_crvs_list *l = ks_bld_crvl(nullptr);
    if (!l)
        return nullptr;
    as_msf_freeRail_piece *p = head;
    for (int i = 0; i < n && p; ++i, p = p->next) {
        double d[2];
        // Pieces that miss the fillet's range, or touch it by no more than the knot tolerance, are
        // passed over. For a range of [0, 1] the piece [1, 2] is skipped, while [0.8, 1.5] is cut
        // to [0.8, 1].
        if (!p->pcrv || ks::curve_domain(as_ob(p->pcrv), d) < 0 || d[1] <= u0 + KS_tol_knot ||
            d[0] >= u1 - KS_tol_knot)
            continue;
        ks_curve *c = ks_crv_trim(p->pcrv, std::fmax(d[0], u0), std::fmin(d[1], u1));
        // push deletes c itself when it fails, so only the list is left to free here. For the same
        // reason the tag is set after the push, when c is known to exist.
        if (!c || !push(l, last_cell(l), c)) {
            free_crvs(&l);
            return nullptr;
        }
        tag(c, member_index(h, side, p->srf));
    }
    // A side without a piece in the range comes back as null, which trim_lists reports as a
    // failure.
    if (!l->crvs0)
        free_crvs(&l);
    return l;
}

// The fillet's rail parameter of the 3-D point P on side's edge.
bool rail_u(as_msf_header *h, int side, const double P[3], double *u)
{
    ks_srfs_list *L = h->filSrfs;
    double first[4], last[4];
    ks_srfs *lc = L->srfs0;
    while (lc->next)
        lc = lc->next;
    if (ks_domain(as_ob(L->srfs0->srf), first) != 0 || ks_domain(as_ob(lc->srf), last) != 0)
        return false;
    // The snap distance is a thousandth of the whole chain's rail range. With a range from 0 to 10
    // it is 0.01, so a closest point found at 0.006 on the first surface becomes exactly 0.
    const double snap = 0.001 * (last[2] - first[0]);
    double best = INFINITY;
    // Each surface of the chain is tried and the one whose edge comes nearest to P decides. On a
    // tie the earlier surface stays, because the comparison is strict.
    for (ks_srfs *c = L->srfs0; c; c = c->next) {
        double dom[4], uv[2] = {0, 0}, Q[3];
        if (ks_domain(as_ob(c->srf), dom) != 0 || rma_clspt_srf(c->srf, P, 0, uv) < 0)
            return false;
        double uu = uv[0];
        // Only the two outer ends of the chain are snapped. A point near an inner join keeps the
        // parameter found for it.
        if (c == L->srfs0 && std::fabs(uu - dom[0]) <= snap)
            uu = dom[0];
        if (!c->next && std::fabs(uu - dom[2]) <= snap)
            uu = dom[2];
        // The distance is measured to the edge of the side (v-min for side 0, v-max for side 1) at
        // uu, not to the closest point inside the surface. Otherwise a surface could win whose
        // edge is far from P.
        if (ks_eval2_0(uu, side == 0 ? dom[1] : dom[3], as_ob(c->srf), Q) < 0)
            return false;
        const double d = dist3(P, Q);
        if (d < best) {
            best = d;
            *u = uu;
        }
    }
    return best < INFINITY;
}

// Takes a point of the uv curve b at t and lifts it to 3-D on S. False when either evaluation
// fails.
bool spline_point(ks_spline *b, ks_surface *S, double t, double P[3])
{
    double uv[2];
    return ks_eval1_0(t, as_ob(b), uv) >= 0 && ks_eval2_0(uv[0], uv[1], as_ob(S), P) >= 0;
}

// Rail parameters of the start, middle and end of spline b on S.
bool cbd(as_msf_header *h, int side, ks_spline *b, ks_surface *S, double t0, double t1,
         double q, double *c, double *m, double *d)
{
    double P[3];
    // q moves the two outer samples inwards by that share of the interval, while the middle one
    // stays. On [0, 4], q = 0 samples 0, 2 and 4, and q = 0.25 samples 1, 2 and 3.
    const double ta = (1 - q) * t0 + q * t1, tb = q * t0 + (1 - q) * t1;
    return spline_point(b, S, ta, P) && rail_u(h, side, P, c) &&
           spline_point(b, S, 0.5 * (t0 + t1), P) && rail_u(h, side, P, m) &&
           spline_point(b, S, tb, P) && rail_u(h, side, P, d);
}

// Maps every spline of crv so that the whole domain becomes [a, b].
void map_curve(ks_curve *crv, double a, double b)
{
    double d[2];
    // A curve whose domain is empty or cannot be read stays as it is, since the division below
    // needs a positive length.
    if (ks_domain(as_ob(crv), d) < 0 || !(d[1] > d[0]))
        return;
    ks_spline *s = crv->bs0;
    // d was read before the loop and must stay the old domain while the splines change one by one.
    // Mapping [2, 6] to [0, 1] sends the splines [2, 4] and [4, 6] to [0, 0.5] and [0.5, 1].
    for (int i = 0; s && i < crv->nbs; ++i, s = s->next) {
        const double t0 = *s->node0->t, t1 = *s->noden->t;
        ks_bs_chv_ln(s, a + (t0 - d[0]) / (d[1] - d[0]) * (b - a),
                     a + (t1 - d[0]) / (d[1] - d[0]) * (b - a));
    }
    ks_boxdel(as_ob(crv));
}

// Two-sided fillet: side's trim curves as one-spline curves along the
// fillet's rail parameter, sorted and laid end to end.  Null on failure.
ks_crvs_list *rail_ordered(as_msf_header *h, int side, ks_crvs_list *cells)
{
    ks_crvs_list *out = ks_bld_crvl(nullptr);
    if (!out)
        return nullptr;
    double ufirst = 0, ulast = 0;
    {
        double dom[4];
        ks_srfs *lc = h->filSrfs->srfs0;
        if (ks_domain(as_ob(lc->srf), dom) != 0) {
            free_crvs(&out);
            return nullptr;
        }
        // ufirst and ulast are the rail ends of the whole chain. They stand in further down for an
        // end sample that landed on the wrong end of the rail.
        ufirst = dom[0];
        while (lc->next)
            lc = lc->next;
        if (ks_domain(as_ob(lc->srf), dom) != 0) {
            free_crvs(&out);
            return nullptr;
        }
        ulast = dom[2];
    }
    int i = 0;
    // A cell's place in the list is the index of its member, so i also advances over cells without
    // a curve.
    for (ks_crvs *cell = cells->crvs0; cell; cell = cell->next, ++i) {
        if (!cell->crv)
            continue;
        as_msf_multiSrf_srf *m = member_at(h, side, i);
        ks_face *f = nullptr;
        ks_surface *S = nullptr;
        if (!m || (as_msf_get_fsrf(m, &f, &S), !S)) {
            free_crvs(&out);
            return nullptr;
        }
        ks_spline *b = cell->crv->bs0;
        for (int k = 0; b && k < cell->crv->nbs; ++k, b = b->next) {
            // The work is done on a copy of each spline, wrapped in a curve of its own. The
            // caller's cells stay unchanged and can be freed independently of the result.
            ks_spline *one = reinterpret_cast<ks_spline *>(ks_copy(as_ob(b)));
            ks_curve *c = one ? ks_crv_bs(one) : nullptr;
            if (!c) {
                ks_ob *o = as_ob(one);
                free_ob(&o);
                free_crvs(&out);
                return nullptr;
            }
            double t0 = *one->node0->t, t1 = *one->noden->t, cu, bu, du;
            bool ok = cbd(h, side, one, S, t0, t1, 0.0, &cu, &bu, &du);
            // The rail parameters at start, middle and end show the direction of the curve. Rising
            // ones need no change; falling ones mean it runs against the rail, so it is reversed
            // and the end values change places.
            if (ok && !(cu < bu && bu < du)) {
                if (cu > bu && bu > du) {
                    ok = ks_bs_dir_rev(c->bs0) == 0;
                    std::swap(cu, du);
                } else {
                    // The three values are neither rising nor falling, as when an end sample is
                    // projected to the far end of the rail. The direction is judged again from
                    // samples at a quarter, half and three quarters, which stay clear of the ends.
                    double qc, qb, qd;
                    ok = cbd(h, side, one, S, t0, t1, 0.25, &qc, &qb, &qd);
                    if (ok && qc > qb && qb > qd)
                        ok = ks_bs_dir_rev(c->bs0) == 0;
                    else if (ok && !(qc < qb && qb < qd))
                        ok = false;
                    // The spline is read again from c and the ends sampled anew, because a
                    // reversal may have changed which end comes first and the parameters too.
                    one = c->bs0;
                    if (ok) {
                        t0 = *one->node0->t;
                        t1 = *one->noden->t;
                        ok = cbd(h, side, one, S, t0, t1, 0.0, &cu, &bu, &du);
                    }
                    // An end on the wrong side of the middle is replaced by the chain's own end.
                    // On a rail from 0 to 10 with samples 9.9, 3 and 6, the start 9.9 lies beyond
                    // 3 and becomes 0, giving [0, 6].
                    if (ok && cu > bu)
                        cu = ufirst;
                    if (ok && du < bu)
                        du = ulast;
                }
            }
            // c is not yet in the list here, so it has to be freed separately. The test also
            // rejects a curve that covers no rail length, which could not be mapped to a domain.
            if (!ok || !(cu < du)) {
                ks_ob *o = as_ob(c);
                free_ob(&o);
                free_crvs(&out);
                return nullptr;
            }
            // From here on the curve's domain is its interval on the rail. The sort below and the
            // joining afterwards read positions from the domain alone.
            map_curve(c, cu, du);
            tag(c, i);
            // Sorted by the middle of the domain.
            const double mid = 0.5 * (cu + du);
            ks_crvs *after = nullptr;
            // Insertion into a list that is already sorted: after ends up as the last cell whose
            // middle does not exceed mid, or null for a new first cell. Equal middles keep the
            // order in which they came.
            for (ks_crvs *x = out->crvs0; x; x = x->next) {
                double dx[2];
                ks_domain(as_ob(x->crv), dx);
                if (0.5 * (dx[0] + dx[1]) > mid)
                    break;
                after = x;
            }
            if (!push(out, after, c)) {
                free_crvs(&out);
                return nullptr;
            }
        }
    }
    // Arc length within each curve, then the curves end to end.
    double prev_end = 0;
    bool first = true;
    for (ks_crvs *x = out->crvs0; x; x = x->next) {
        double d[2];
        // The tag is read before the arc length step and written again after the mapping, so the
        // member index survives whatever those steps do to the splines.
        const int t = x->crv->bs0->ctype;
        as_msf_multiSrf_srf *m = member_at(h, side, t);
        if (!m || ks_domain(as_ob(x->crv), d) < 0 ||
            as_msf_pcrv_arclen_3d(x->crv, m->srf, h->dist_tol) != 0) {
            free_crvs(&out);
            return nullptr;
        }
        // d was read before the arc length step, so the curve returns to its rail interval
        // whatever domain that step leaves. Each later curve starts at the end of the one before:
        // [0, 4] and [4.2, 9] become [0, 4] and [4, 9], without a gap.
        map_curve(x->crv, first ? d[0] : prev_end, d[1]);
        tag(x->crv, t);
        prev_end = d[1];
        first = false;
    }
    if (!out->crvs0)
        free_crvs(&out);
    return out;
}

// ------------------------------------------------------------ construction

struct Built {
    ks_srfs_list *srfs = nullptr;
    // Entries 0 and 1 are the distance deviations of sides 0 and 1, 2 and 3 the angles, 4 and 5
    // the curvatures.
    double dev[6] = {-1, -1, -1, -1, -1, -1};
};

// One aligned construction: its trim lists, record, temporary header and
// the extension surfaces, which go with whoever holds them at the end.
struct Construction {
    // Borrowed from the caller. It receives extension members for a while, which have to be out
    // again before the construction ends.
    as_msf_header *H;
    int req[3];
    int fit_deg, fit_cont;
    ks_crvs_list *trims[2] = {nullptr, nullptr};
    as_msf_align_data *A = nullptr;
    as_msf_header *T = nullptr;
    // Entry k belongs to side k % 2 and matches A->idx[k]. A non-null entry still has to be freed
    // here; it is nulled once T has taken the surface.
    ks_ob *ext[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_ob **objs[2] = {nullptr, nullptr};
    int *flags[2] = {nullptr, nullptr};
    int nobj[2] = {0, 0};
    int *pcidx[2] = {nullptr, nullptr};
    ks_curve **pcrvs[2] = {nullptr, nullptr};
    int npc[2] = {0, 0};

    ~Construction()
    {
        // The order matters. T is given its extension surfaces before it is deleted, H loses its
        // members before the remaining surfaces are freed, and A goes last because both steps read
        // its indices.
        free_arrays();
        free_crvs(&trims[0]);
        free_crvs(&trims[1]);
        if (T) {
            own_extensions();
            as_msf_header_dbl(&T);
        }
        drop_extensions_from_H();
        for (ks_ob *&o : ext)
            free_ob(&o);
        as_msf_dbl_align_data(&A);
    }
    // Frees the arrays only, not what their entries point to: the surfaces belong to the headers
    // and the curves to the trim lists.
    void free_arrays()
    {
        for (int s = 0; s < 2; ++s) {
            msf::free_array(&objs[s], nobj[s]);
            msf::free_array(&flags[s], nobj[s]);
            msf::free_array(&pcidx[s], npc[s]);
            msf::free_array(&pcrvs[s], npc[s]);
        }
    }
    // The extension surfaces go with T once T holds them.
    void own_extensions()
    {
        for (int k = 0; k < 4; ++k)
            if (A && A->idx[k] >= 0 && ext[k]) {
                // T was filled in the member order of H, so the index recorded for H also finds
                // the member in T. The comparison of the surfaces confirms it before ownership
                // changes, and nulling ext[k] prevents a second deletion.
                as_msf_multiSrf_srf *m = member_at(T, k % 2, A->idx[k]);
                if (m && m->srf == ext[k]) {
                    m->owned = -2;
                    ext[k] = nullptr;
                }
            }
    }
    // Takes the extension members back out of H (higher index first).
    void drop_extensions_from_H()
    {
        if (!A)
            return;
        // Removing a member moves the later ones down by one. With extensions at 3 and 4 on one
        // side, taking out 3 first would leave nothing at 4, so the larger index goes first.
        int order[4] = {0, 1, 2, 3};
        std::sort(order, order + 4, [&](int x, int y) { return A->idx[x] > A->idx[y]; });
        for (int k : order) {
            if (A->idx[k] < 0)
                continue;
            as_msf_multiSrf_srf *m = member_at(H, k % 2, A->idx[k]);
            // The member must still hold the very surface that was recorded. This makes a second
            // call from the destructor harmless, as the indices in A are not reset and may by then
            // name another member.
            if (m && ext[k] && m->srf == ext[k] && m->owned == 0)
                as_msf_multiSrf_srf_dbl(H->multiSrf[k % 2], &m);
        }
    }
};

// The parts inside the face of the uv curve crv: each spline imprinted on
// the face on its own, the pcurves of the new trimming edges chained into
// one curve.  *out null when nothing lies inside.  False on failure.
bool inside_face(ks_face *face, ks_curve *crv, double tol, ks_curve **out)
{
    *out = nullptr;
    ks_spline *acc = nullptr;
    bool ok = true;
    ks_spline *b = crv->bs0;
    for (int k = 0; ok && b && k < crv->nbs; ++k, b = b->next) {
        ks_ob *one = ks_copy(as_ob(b));
        ks_curve *c1 = one ? ks_crv_bs(reinterpret_cast<ks_spline *>(one)) : nullptr;
        if (!c1) {
            // When only the wrapping failed, the copied spline still belongs to this function.
            free_ob(&one);
            ok = false;
            break;
        }
        int status = 0;
        KS_TEDL *ring = ks_pcrv_or_crv_to_tedls(face, c1, nullptr, tol, 0, &status);
        ks_ob *co = as_ob(c1);
        free_ob(&co);
        // No edges together with status 0 means that this spline lies outside the face, which is a
        // valid result. Any other status ends the loop as a failure.
        if (!ring) {
            ok = status == 0;
            continue;
        }
        // The edges form a closed ring, so the walk ends on returning to its start. The splines
        // are copied because the ring is deleted afterwards.
        KS_TEDL *r = ring;
        do {
            ks_curve *pe = ks_pedge_of_te(r->te);
            ks_spline *copy = pe && pe->bs0 ? ks_bsl_copy(pe->bs0) : nullptr;
            if (!copy) {
                ok = false;
                break;
            }
            if (acc)
                ks_bs_app_bsl(acc, copy);
            else
                acc = copy;
            r = r->next;
        } while (r != ring);
        ks_db_tedl(&ring);
    }
    if (ok && acc) {
        *out = ks_crv_bs(acc);
        ok = *out != nullptr;
    }
    // acc may hold several splines chained together, so the whole chain is freed. *out is still
    // null on this path.
    if (!ok && acc)
        ks_db_bs_loop(&acc);
    return ok;
}

// The contact curves on face members cut back to the faces.
bool clip_to_faces(as_msf_header *H, int side, ks_crvs_list *cells)
{
    int i = 0;
    for (ks_crvs *cell = cells ? cells->crvs0 : nullptr; cell; cell = cell->next, ++i) {
        if (!cell->crv)
            continue;
        ks_face *f = nullptr;
        ks_surface *S = nullptr;
        as_msf_multiSrf_srf *m = member_at(H, side, i);
        if (!m)
            return false;
        as_msf_get_fsrf(m, &f, &S);
        // A member without a face has no boundary to cut against, so its curve stays whole.
        if (!f)
            continue;
        ks_curve *in = nullptr;
        if (!inside_face(f, cell->crv, H->dist_tol, &in))
            return false;
        ks_ob *old = as_ob(cell->crv);
        free_ob(&old);
        // in may be null when nothing of the curve lies on the face. The cell stays in the list
        // all the same, because its position is the member index; rail_ordered skips it.
        cell->crv = in;
    }
    return true;
}

// Fills both trim lists of C, or returns -1, or -10 when stopped. A one-rail fillet already has
// its contact curves as free-rail pieces; otherwise they are fitted, cut to the faces and put in
// rail order.
int trim_lists(Construction &C)
{
    as_msf_header *H = C.H;
    if (H->one_rail) {
        if (!H->freeRail)
            return -1;
        double first[4], last[4];
        ks_srfs *lc = H->filSrfs->srfs0;
        if (ks_domain(as_ob(lc->srf), first) != 0)
            return -1;
        while (lc->next)
            lc = lc->next;
        if (ks_domain(as_ob(lc->srf), last) != 0)
            return -1;
        for (int s = 0; s < 2; ++s)
            if (!(C.trims[s] = piece_trims(H, s, first[0], last[2])))
                return -1;
        return 0;
    }
    ks_crvs_list *cells[2] = {nullptr, nullptr};
    const int r = as_msf_fit_trim_crvs(H, &cells[0], &cells[1], 1);
    if (r != 0) {
        free_crvs(&cells[0]);
        free_crvs(&cells[1]);
        return r == -10 ? -10 : -1;
    }
    // A side whose clipping fails gives null as well, so the single test at the end covers both
    // steps. rail_ordered returns copies, which is why the cells can be freed right after.
    for (int s = 0; s < 2; ++s)
        C.trims[s] = cells[s] && clip_to_faces(H, s, cells[s]) ? rail_ordered(H, s, cells[s])
                                                                 : nullptr;
    free_crvs(&cells[0]);
    free_crvs(&cells[1]);
    return C.trims[0] && C.trims[1] ? 0 : -1;
}

// Each side's members and trim curves as the arrays of the initialiser.
bool arrays(Construction &C)
{
    for (int s = 0; s < 2; ++s) {
        as_msf_multiSrf *L = C.H->multiSrf[s];
        const int n = L ? L->count : 0;
        int npc = 0;
        for (ks_crvs *x = C.trims[s]->crvs0; x; x = x->next)
            ++npc;
        if (n < 1 || npc < 1)
            return false;
        C.objs[s] = msf::new_array<ks_ob *>(n);
        C.flags[s] = msf::new_array<int>(n);
        // The sizes are stored next to the allocations, before the test for null, so free_arrays
        // gets the right counts even when one of the allocations was refused.
        C.nobj[s] = n;
        C.pcidx[s] = msf::new_array<int>(npc);
        C.pcrvs[s] = msf::new_array<ks_curve *>(npc);
        C.npc[s] = npc;
        if (!C.objs[s] || !C.flags[s] || !C.pcidx[s] || !C.pcrvs[s])
            return false;
        as_msf_multiSrf_srf *m = L->head;
        for (int i = 0; i < n; ++i, m = m->next) {
            C.objs[s][i] = m->srf;
            // The flag is reduced to 0 or 1 because the initialiser takes 2 as the mark of a
            // surface to leave out. All members are kept here, so the tags of the curves serve
            // directly as indices into these arrays.
            C.flags[s][i] = m->flip ? 1 : 0;
        }
        int i = 0;
        for (ks_crvs *x = C.trims[s]->crvs0; x; x = x->next, ++i) {
            const int t = x->crv->bs0 ? x->crv->bs0->ctype : -1;
            // Catches a curve whose surface was not found among the members, which carries the tag
            // -1.
            if (t < 0 || t >= n)
                return false;
            C.pcidx[s][i] = t;
            C.pcrvs[s][i] = x->crv;
        }
    }
    return true;
}

// Builds one aligned fillet from H. out.srfs is set only with the answers 0 and 2, where 2 means
// that the fit reached its span limit; 3 comes from the alignment record, and negative values are
// failures or a stop (-10). Each early return leaves the clean-up to the destructor of C.
int aligned(as_msf_header *H, const int req_in[3], int fit_deg, int fit_cont, Built &out)
{
    Construction C{H, {req_in[0], req_in[1], req_in[2]}, fit_deg, fit_cont};
    // 1, 2.
    const int tr = trim_lists(C);
    if (tr != 0)
        return tr;
    if (as_msf_check_abort())
        return -10;
    // 3.
    C.A = as_msf_bld_align_data(nullptr, nullptr, nullptr);
    if (!C.A)
        return -1;
    // The record may add extension surfaces to H as members. They are noted in C.ext before the
    // result is tested, so that they are also taken out of H and freed when the record fails.
    const int rec = as_msf_align_record(H, C.trims[0], C.trims[1], C.req, C.A);
    for (int k = 0; k < 4; ++k) {
        as_msf_multiSrf_srf *m = C.A->idx[k] >= 0 ? member_at(H, k % 2, C.A->idx[k]) : nullptr;
        C.ext[k] = m ? m->srf : nullptr;
    }
    if (rec != 0)
        return rec == 3 ? 3 : -1;
    // 4, 5.
    int r = -1;
    if (arrays(C))
        r = as_msf_init_eAlign(C.nobj[0], C.objs[0], C.flags[0], C.nobj[1], C.objs[1],
                               C.flags[1], C.npc[0], C.pcidx[0], C.pcrvs[0], C.npc[1],
                               C.pcidx[1], C.pcrvs[1], H->dist_tol, H->angle_tol, C.req,
                               H->xsect_type, H->xsect_params, H->xsect_variant, H->fit_type,
                               H->fit_mode, H->fit_tol, H->fit_n_min, H->fit_n_max, fit_deg,
                               fit_cont, &C.T);
    // 6.
    C.drop_extensions_from_H();
    // The initialiser made its own copies of the curves, so the arrays and trim lists can go
    // before its result is looked at, on success and on failure.
    C.free_arrays();
    free_crvs(&C.trims[0]);
    free_crvs(&C.trims[1]);
    if (r != 0 || !C.T)
        return r == -10 ? -10 : -1;
    as_msf_header *T = C.T;
    // 7.
    if (as_msf_align_pair_rails(T, H, C.A, C.req) != 0)
        return -1;
    if (as_msf_check_abort())
        return -10;
    // 8.
    T->freeRail->align_kind = H->one_rail ? (H->rail_kind == 3 ? 2 : 1) : 0;
    T->freeRail->orig_rail0 = as_ob(as_msf_get_filSrf_rail(0, H->filSrfs));
    T->freeRail->orig_rail1 = as_ob(as_msf_get_filSrf_rail(1, H->filSrfs));
    if (!T->freeRail->orig_rail0 || !T->freeRail->orig_rail1)
        return -1;
    // 9.
    if (as_msf_align_final_laws(T, H, C.A, C.req) != 0)
        return -1;
    // 10.
    T->freeRail->orig_filSrfs = H->filSrfs;
    const int xs = as_msf_construct_all_xses(T, 100, 10);
    // T borrows the surfaces of H only for the duration of the call. The pointer is cleared before
    // any return, so deleting T never meets surfaces that belong to H.
    T->freeRail->orig_filSrfs = nullptr;
    if (xs != 0)
        return -2;
    if (as_msf_check_abort())
        return -10;
    // 11.
    C.own_extensions();
    // 12.
    int flag = 0;
    // Lent to T once more for the fit and taken back before the result is tested, as for the
    // sections above.
    T->freeRail->orig_filSrfs = H->filSrfs;
    const int F = as_msf_fit_srf(T, H->fit_type, H->fit_mode, H->fit_tol, H->fit_n_min,
                                 H->fit_n_max, fit_deg, 1, fit_cont, &flag);
    T->freeRail->orig_filSrfs = nullptr;
    if (F == -1 || !T->filSrfs)
        return H->fit_type == 5 ? -7 : -3;
    if (as_msf_check_abort())
        return -10;
    // 13.
    for (int s = 0; s < 2; ++s) {
        out.dev[s] = T->max_dist_err[s];
        out.dev[2 + s] = T->max_angle_err[s];
        out.dev[4 + s] = T->max_curv_err[s];
    }
    // The surfaces are moved out of T, which is deleted with C on return.
    out.srfs = T->filSrfs;
    T->filSrfs = nullptr;
    return flag && as_msf_get_max_filSrf_nu_count(out.srfs) >= H->fit_n_max ? 2 : 0;
}

// Keeps the worse of the two values per side, since in the end-by-end case the untouched surfaces
// still count. A header value of 0.01 and a pass value of 0.03 leave 0.03.
void raise_deviations(as_msf_header *h, const double dev[6])
{
    for (int s = 0; s < 2; ++s) {
        h->max_dist_err[s] = std::fmax(h->max_dist_err[s], dev[s]);
        h->max_angle_err[s] = std::fmax(h->max_angle_err[s], dev[2 + s]);
        h->max_curv_err[s] = std::fmax(h->max_curv_err[s], dev[4 + s]);
    }
}

// One end pass on the first (end 0) or last surface alone.
int end_pass(as_msf_header *h, int end, const int req[3], int fit_deg, int fit_cont, Built &b)
{
    ks_srfs_list *all = h->filSrfs;
    ks_srfs *pick = all->srfs0;
    if (end == 1)
        while (pick->next)
            pick = pick->next;
    // A borrowed one-surface list on the stack: nothing here frees it.
    ks_srfs cell{nullptr, nullptr, pick->srf};
    ks_srfs_list one{KS_SRFS_LIST_ID, 1, &cell, &cell};
    // The other end's request is set to 0 and the middle one to 2. From {1, 0, 3}, end 0 gets {1,
    // 2, 0} and end 1 gets {0, 2, 3}.
    const int r0[3] = {end == 0 ? req[0] : 0, 2, end == 1 ? req[2] : 0};
    // While the pass runs, the header shows only this surface, so rail ranges, trim curves and
    // original rails all refer to it. The full list must be put back before returning, because one
    // lives on the stack.
    h->filSrfs = &one;
    const int r = aligned(h, r0, fit_deg, fit_cont, b);
    h->filSrfs = all;
    return r;
}

// The first node of the first or last column of control points in u. A node without Pw marks the
// end of the net and is not counted as a column.
ks_snode *column(ks_surface *s, bool last)
{
    ks_snode *n = s->node0;
    if (last)
        while (n->unext && n->unext->Pw)
            n = n->unext;
    return n;
}

int column_size(ks_snode *n)
{
    int k = 0;
    for (; n && n->Pw; n = n->vnext)
        ++k;
    return k;
}

// The shared boundary of a (earlier) and b (later) moved to the midpoints
// when both have as many control points across.
void stitch(ks_surface *a, ks_surface *b)
{
    if (!a || !b || a->dim != b->dim)
        return;
    // The last column of a meets the first column of b. With different numbers of control points
    // there are no pairs to average, and the boundary stays as fitted.
    ks_snode *ca = column(a, true), *cb = column(b, false);
    if (column_size(ca) != column_size(cb))
        return;
    const int d = KS_SRF_DIMH(a);
    if (d != KS_SRF_DIMH(b))
        return;
    // Both surfaces receive the same midpoint in each of the d coordinates, so 1.00 and 1.02 both
    // become 1.01 and the two edges coincide. The stored boxes are dropped afterwards because the
    // points have moved.
    for (; ca && ca->Pw && cb && cb->Pw; ca = ca->vnext, cb = cb->vnext)
        for (int i = 0; i < d; ++i)
            ca->Pw[i] = cb->Pw[i] = 0.5 * (ca->Pw[i] + cb->Pw[i]);
    ks_boxdel(as_ob(a));
    ks_boxdel(as_ob(b));
}

} // namespace

// Aligns the ends of the fillet in hdr and gives the caller a new list in *out. The fillet is
// either rebuilt as a whole, with a plain refit as the fallback, or refitted first and then
// rebuilt at its two end surfaces only, which are spliced into a copy of the header's surfaces.
extern "C" int as_msf_eAlign(as_msf_header *hdr, const int *req, int fit_deg, int fit_cont,
                             ks_srfs_list **out)
{
    if (out)
        *out = nullptr;
    if (!hdr || !req || !out || !hdr->filSrfs || !hdr->filSrfs->srfs0)
        return -1;
    if (hdr->one_rail && hdr->rail_kind != 3 && !(hdr->rail_kind == 0 && hdr->freeRail))
        return -1;
    const int n = srfs_count(hdr->filSrfs);
    const int q[3] = {req[0], req[1], req[2]};
    // Working on the ends alone needs at least two surfaces, two rails and a request for at least
    // one end, and the middle request must not be 1. All other cases rebuild the whole fillet at
    // once.
    if (n < 2 || q[1] == 1 || hdr->one_rail || (q[0] == 0 && q[2] == 0)) {
        Built b;
        const int r = aligned(hdr, q, fit_deg, fit_cont, b);
        // An alignment that fails or answers 3 still gives the caller surfaces: the ordinary refit
        // takes over, and its code becomes the answer.
        if (r == 3 || r < 0 || !b.srfs) {
            free_srfs(&b.srfs);
            return refit(hdr, fit_deg, fit_cont, out);
        }
        // All surfaces are new here, so the deviations are overwritten rather than combined with
        // the old ones.
        for (int s = 0; s < 2; ++s) {
            hdr->max_dist_err[s] = b.dev[s];
            hdr->max_angle_err[s] = b.dev[2 + s];
            hdr->max_curv_err[s] = b.dev[4 + s];
        }
        *out = b.srfs;
        return r;
    }
    // Each end on its own.
    const int rf = refit(hdr, fit_deg, fit_cont, out);
    // The end passes below need the surfaces that refit leaves in the header. After a failed refit
    // there may be none.
    if (rf < 0)
        return rf;
    Built b[2];
    int r[2] = {0, 0};
    bool counts[2] = {false, false};
    for (int e = 0; e < 2; ++e) {
        if ((e == 0 ? q[0] : q[2]) == 0)
            continue;
        r[e] = end_pass(hdr, e, q, fit_deg, fit_cont, b[e]);
        // Only the answers 0 and 2 with at least one surface count as a usable end. An end that
        // was not requested keeps false and is not replaced.
        counts[e] = (r[e] == 0 || r[e] == 2) && b[e].srfs && b[e].srfs->srfs0;
        if (!counts[e])
            free_srfs(&b[e].srfs);
    }
    // No end could be replaced, so *out keeps the refitted surfaces and the code tells why. The
    // first end's failure has priority, then the second's; when neither is negative, as with the
    // answer 3, the result is -3.
    if (!counts[0] && !counts[1]) {
        if (r[1] < 0 && r[0] >= 0)
            return r[1];
        if (r[0] >= 0 && r[1] >= 0)
            return -3;
        return r[0];
    }
    // The refitted copy is no longer needed, as the result is built from a new copy of the
    // header's surfaces.
    free_srfs(out);
    int answer = 0;
    for (int e = 0; e < 2; ++e)
        if (counts[e]) {
            raise_deviations(hdr, b[e].dev);
            if (r[e] == 2)
                answer = 2;
        }
    // The header's surfaces with the ends replaced, stitched at the joins.
    ks_srfs_list *res = copy_srfs(hdr->filSrfs);
    if (!res) {
        free_srfs(&b[0].srfs);
        free_srfs(&b[1].srfs);
        return -1;
    }
    for (int e = 0; e < 2; ++e) {
        if (!counts[e])
            continue;
        // The list had at least two surfaces, so the first and the last cell differ and the second
        // round never replaces what the first one put in.
        ks_srfs *old = res->srfs0;
        if (e == 1)
            while (old->next)
                old = old->next;
        // Splice the pass's cells in place of old.
        ks_srfs *f = b[e].srfs->srfs0, *l = f;
        while (l->next)
            l = l->next;
        f->prev = old->prev;
        l->next = old->next;
        if (old->prev)
            old->prev->next = f;
        else
            res->srfs0 = f;
        if (old->next)
            old->next->prev = l;
        // One cell leaves and the pass's cells enter: 3 surfaces with a pass of 2 make 3 + 2 - 1 =
        // 4.
        res->n += b[e].srfs->n - 1;
        // The cells now belong to res. The pass's list is emptied first, so that freeing it does
        // not take them along.
        b[e].srfs->srfs0 = b[e].srfs->srfs = nullptr;
        b[e].srfs->n = 0;
        free_srfs(&b[e].srfs);
        // The old cell is cut off from its neighbours before deletion, so that only this cell goes
        // and not the chain it was part of.
        old->next = old->prev = nullptr;
        ks_db_srfs(&old);
        // Only the join towards the rest of the fillet is stitched: behind the last new surface at
        // end 0, before the first new one at end 1. The neighbour is part of the copy, so the
        // header's surfaces do not move.
        if (e == 0 && l->next)
            stitch(l->srf, l->next->srf);
        if (e == 1 && f->prev)
            stitch(f->prev->srf, f->srf);
    }
    // The second list pointer may still refer to a cell that was deleted above, so it is set to
    // the new head.
    res->srfs = res->srfs0;
    *out = res;
    return answer;
}

// ------------------------------------------------------------ initialiser

namespace {

// Arrays may be null only when their count is 0. A curve must name an existing surface of its
// side, and not one marked 2, because such surfaces never become members.
bool side_valid(int n, ks_ob **srfs, const int *flips, int npc, const int *idx, ks_curve **pc)
{
    if (n < 0 || npc < 0 || (n > 0 && (!srfs || !flips)) || (npc > 0 && (!idx || !pc)))
        return false;
    for (int i = 0; i < npc; ++i)
        if (idx[i] < 0 || idx[i] >= n || !pc[i] || flips[idx[i]] == 2)
            return false;
    return true;
}

} // namespace

// Builds the temporary header of an alignment: first the surfaces as members, then the free rail
// with its requests, then the curves as pieces that refer to those members. The caller keeps its
// arrays and curves. On failure (-1) or a stop (-10) the header is deleted and *out stays null.
extern "C" int as_msf_init_eAlign(int nsrf0, ks_ob **srfs0, const int *flips0, int nsrf1,
                                  ks_ob **srfs1, const int *flips1, int npc0,
                                  const int *pc_index0, ks_curve **pcrvs0, int npc1,
                                  const int *pc_index1, ks_curve **pcrvs1, double dist_tol,
                                  double angle_tol, const int req[3], int xsect_type,
                                  const double xsect_params[2], int xsect_variant, int fit_type,
                                  int fit_mode, double fit_tol, int fit_n_min, int fit_n_max,
                                  int fit_deg, int fit_cont, as_msf_header **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!side_valid(nsrf0, srfs0, flips0, npc0, pc_index0, pcrvs0) ||
        !side_valid(nsrf1, srfs1, flips1, npc1, pc_index1, pcrvs1))
        return -1;
    if (!std::isfinite(dist_tol) || !std::isfinite(angle_tol) || !std::isfinite(fit_tol) ||
        (xsect_params && (!std::isfinite(xsect_params[0]) || !std::isfinite(xsect_params[1]))))
        return -1;
    const double zero[2] = {0, 0};
    as_msf_header *h = as_msf_header_bld(1, dist_tol, angle_tol, xsect_type,
                                         xsect_params ? xsect_params : zero, xsect_variant);
    if (!h)
        return -1;
    h->rail_kind = 0;
    h->ext_ends = 0;
    const int n[2] = {nsrf0, nsrf1}, npc[2] = {npc0, npc1};
    ks_ob **srfs[2] = {srfs0, srfs1};
    const int *flips[2] = {flips0, flips1}, *idx[2] = {pc_index0, pc_index1};
    ks_curve **pc[2] = {pcrvs0, pcrvs1};
    // Adding a surface answers with the flip it was given, so any other answer is a failure.
    // Surfaces marked 2 are left out, which shifts the positions of those after them.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < n[s]; ++i)
            if (flips[s][i] != 2 &&
                as_msf_add_srf_to_multiSrf(h, srfs[s][i], s, 0, flips[s][i]) != flips[s][i]) {
                as_msf_header_dbl(&h);
                return -1;
            }
    if (as_msf_freeRail_init(h, 0, 0, 1, req, 0, 0, 0, 0) < 0) {
        as_msf_header_dbl(&h);
        return -1;
    }
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < npc[s]; ++i) {
            // The member of the curve's surface: its place among the
            // surfaces kept.
            int pos = 0;
            // Counts the kept surfaces in front of the curve's own. With flips {0, 2, 1} and index
            // 2, only the first one counts, so the member sits at position 1.
            for (int k = 0; k < idx[s][i]; ++k)
                pos += flips[s][k] != 2;
            as_msf_multiSrf_srf *m = member_at(h, s, pos);
            ks_curve *c = reinterpret_cast<ks_curve *>(ks_copy(as_ob(pc[s][i])));
            // The header receives a copy of the curve. Until the piece is added that copy belongs
            // to this function, so it is freed here on failure, before the header goes.
            if (!c || !m || as_msf_add_freeRail_piece(h, s, 0, m, c) < 0) {
                ks_ob *o = as_ob(c);
                free_ob(&o);
                as_msf_header_dbl(&h);
                return -1;
            }
            if (as_msf_check_abort()) {
                as_msf_header_dbl(&h);
                return -10;
            }
        }
    h->freeRail->side0 = h->freeRail->side1 = 5;
    msf::store_fit(h, fit_type, fit_mode, fit_tol, fit_n_min, fit_n_max, fit_deg, fit_cont);
    *out = h;
    return 0;
}
