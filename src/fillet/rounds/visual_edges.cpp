// Visual edges of a shell: classification of the sharp trimming edges,
// chaining of edges that continue one another, and the face lists.
#include "fillet/rounds/visual_edges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "object/parametric/curve_domain_internal.h"
#include "topology/classification/edge_continuity.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/spline_reparam.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"
#include "fillet/common/fillet_vectors_internal.h"

namespace {

using ks_filv::dot3;
using ks_filv::cross3;

// The trimming edges on visual edges, each with its twin: an open-addressed
// set of pointers sized once for the whole call, so membership costs no
// walk over the visual edges.
struct EdgeSet {
    const void **slot = nullptr;
    size_t cap = 0; // a power of two

    bool init(size_t expected)
    {
        size_t c = 16;
        while (c < 2 * expected + 16)
            c *= 2;
        slot = static_cast<const void **>(ks_al_mem(c * sizeof(void *)));
        if (!slot)
            return false;
        cap = c;
        for (size_t i = 0; i < cap; ++i)
            slot[i] = nullptr;
        return true;
    }
    void release()
    {
        if (slot) {
            void *p = static_cast<void *>(slot);
            ks_dal_mem(&p, cap * sizeof(void *));
        }
        slot = nullptr;
        cap = 0;
    }
    size_t home(const void *p) const
    {
        uintptr_t h = reinterpret_cast<uintptr_t>(p);
        h ^= h >> 17;
        h *= static_cast<uintptr_t>(0x9E3779B97F4A7C15ull);
        h ^= h >> 29;
        return static_cast<size_t>(h) & (cap - 1);
    }
    bool has(const void *p) const
    {
        if (!p)
            return false;
        for (size_t i = home(p);; i = (i + 1) & (cap - 1)) {
            if (slot[i] == p)
                return true;
            if (!slot[i])
                return false;
        }
    }
    // The table is sized for every edge that can be added, so a free slot
    // is always found.
    void add(const void *p)
    {
        if (!p)
            return;
        for (size_t i = home(p);; i = (i + 1) & (cap - 1)) {
            if (slot[i] == p)
                return;
            if (!slot[i]) {
                slot[i] = p;
                return;
            }
        }
    }
};

ks_face *face_of(const ks_tedge *te) { return te && te->owner ? te->owner->owner : nullptr; }

// Parameter-space point and derivative at the middle of te's pedge, and the
// face surface's unit normal there (with Su, Sv when asked).
bool mid_normal(ks_tedge *te, double *N, double *T)
{
    ks_face *f = face_of(te);
    if (!f || !f->srf || !te->pedge)
        return false;
    double dom[2];
    if (ks::curve_domain(te->pedge, dom) != 0)
        return false;
    double uv[2], d[2];
    if (ks_eval1_1(0.5 * (dom[0] + dom[1]), te->pedge, uv, d) < 0)
        return false;
    double P[3], Su[3], Sv[3];
    if (ks_eval2_1normal(uv[0], uv[1], f->srf, 1, P, Su, Sv, N) < 0)
        return false;
    if (T)
        for (int i = 0; i < 3; ++i)
            T[i] = d[0] * Su[i] + d[1] * Sv[i];
    if (f->flipnorm) {
        for (int i = 0; i < 3; ++i) {
            N[i] = -N[i];
            if (T)
                T[i] = -T[i];
        }
    }
    return true;
}

// The class of a trimming edge: -2 nothing to round (no twin, no curve),
// -1 tangent continuous, 0 naked, 1 concave, 2 convex.  False when the
// faces cannot be evaluated.
bool classify(ks_tedge *E, int *cls)
{
    if (!E->twin) {
        *cls = ks_edge_of_te(E) ? 0 : -2;
        return true;
    }
    E->gcon = -1;
    int err = 0;
    const int gcon = ks_gcon_of_te(E, &err);
    if (gcon > 0) {
        *cls = -1;
        return true;
    }
    double N1[3], T[3], N2[3];
    if (!mid_normal(E, N1, T) || !mid_normal(E->twin, N2, nullptr))
        return false;
    // Where the continuity could not be determined, normals that agree at
    // the middle as closely as a tangent-continuous edge's must still mean
    // no sharp edge: the kind test below cannot tell them from a convex one.
    if (gcon == -1 && dot3(N1, N2) >= 1 - KS_tol_dist) {
        *cls = -1;
        return true;
    }
    double C[3];
    cross3(N2, N1, C);
    *cls = dot3(C, T) > 0 ? 1 : 2;
    return true;
}

struct Ends {
    al_rnd_vis_ed *ve;
    double P[2][3];
    double T[2][3];
    bool ok[2];
};

// The points and unit tangents at both ends; an end whose tangent vanishes
// cannot be continued.  False when the spline cannot be evaluated at all
// (which, for a spline that was built, means memory ran out): skipping the
// end would leave a chain silently unmerged.
bool eval_ends(Ends &e)
{
    for (int k = 0; k < 2; ++k) {
        const double t = k == 0 ? e.ve->t0 : e.ve->t1;
        double D[3];
        e.ok[k] = false;
        if (!e.ve->bs || ks_eval1_1(t, e.ve->bs, e.P[k], D) < 0)
            return false;
        e.ok[k] = true;
        const double len = std::sqrt(dot3(D, D));
        if (!(len > KS_tol_mach10) || !std::isfinite(len)) {
            e.ok[k] = false;
            continue;
        }
        for (int i = 0; i < 3; ++i)
            e.T[k][i] = D[i] / len;
    }
    return true;
}

void map_copies(al_rnd_ori_te *o)
{
    ks_crv_chv_ln(o->crv, o->t0, o->t1);
    if (o->pcrv)
        ks_crv_chv_ln(o->pcrv, o->t0, o->t1);
    if (o->pcrv_tw)
        ks_crv_chv_ln(o->pcrv_tw, o->t0, o->t1);
}

// Lays the oriented edges end to end from x, each keeping its length; the
// visual edge's range and spline follow.
void rechain(al_rnd_vis_ed *ve, double x)
{
    double run = x;
    if (al_rnd_ori_te *o = ve->ori_te) {
        do {
            const double len = o->t1 - o->t0;
            o->t0 = run;
            o->t1 = run + len;
            map_copies(o);
            run = o->t1;
            o = o->next;
        } while (o != ve->ori_te);
    }
    ve->t0 = x;
    ve->t1 = run;
    if (ve->bs)
        ks_bs_chv_ln(ve->bs, x, run);
}

void reverse_ve(al_rnd_vis_ed *ve)
{
    void *e = ve->end0;
    ve->end0 = ve->end1;
    ve->end1 = e;
    if (al_rnd_ori_te *head = ve->ori_te) {
        al_rnd_ori_te *last = head->prev;
        al_rnd_ori_te *o = head;
        do {
            al_rnd_ori_te *n = o->next;
            o->next = o->prev;
            o->prev = n;
            if (o->te && o->te->twin) {
                o->te = o->te->twin;
                // The copies keep their meaning: pcrv is the new edge's
                // parameter-space curve, pcrv_tw its twin's.
                ks_curve *c = o->pcrv;
                o->pcrv = o->pcrv_tw;
                o->pcrv_tw = c;
            }
            o->ori = -o->ori;
            ks_crv_rev_dir(o->crv);
            if (o->pcrv)
                ks_crv_rev_dir(o->pcrv);
            if (o->pcrv_tw)
                ks_crv_rev_dir(o->pcrv_tw);
            double dom[2];
            if (ks::curve_domain(o->crv, dom) == 0) {
                o->t0 = dom[0];
                o->t1 = dom[1];
            }
            o = n;
        } while (o != head);
        ve->ori_te = last;
    }
    if (ve->bs)
        ks_bs_rev_dir(ve->bs);
    rechain(ve, 0.0);
}

void delete_spline_ring(ks_spline *bs)
{
    if (!bs)
        return;
    if (bs->next == bs) {
        ks_db_bs(&bs);
        return;
    }
    // A ring of pieces: a curve takes them over and deletes them all.
    ks_curve *c = ks_bld_crv(bs->dim);
    if (c) {
        ks_crv_app_bs(c, bs);
        ks_ob *o = c;
        ks_delete(&o);
        return;
    }
    while (bs) {
        ks_spline *n = bs->next == bs ? nullptr : bs->next;
        if (n) {
            bs->prev->next = n;
            n->prev = bs->prev;
            bs->next = bs->prev = bs;
        }
        ks_db_bs(&bs);
        bs = n;
    }
}

// S, taken out of the header's ring, goes on after D and is freed.  False
// when the joined spline cannot be made (memory): D's spline is then gone.
bool append_after(al_rnd_vis_ed *D, al_rnd_vis_ed *S)
{
    rechain(S, D->t1);
    D->t1 = S->t1;
    bool ok = false;
    ks_curve *c = D->bs ? ks_crv_bs(D->bs) : nullptr;
    if (c) {
        D->bs = nullptr;
        if (S->bs) {
            ks_crv_app_bs(c, S->bs);
            S->bs = nullptr;
        }
        ks_spline *joined = ks_bs_crv(c);
        ks_ob *o = c;
        ks_delete(&o);
        if (joined && joined->next == joined) {
            D->bs = joined;
            ks_bs_chv_ln(D->bs, D->t0, D->t1);
            ok = true;
        } else {
            delete_spline_ring(joined);
        }
    }
    if (ok && S->ori_te) {
        if (D->ori_te) {
            al_rnd_ori_te *dl = D->ori_te->prev, *sl = S->ori_te->prev;
            dl->next = S->ori_te;
            S->ori_te->prev = dl;
            sl->next = D->ori_te;
            D->ori_te->prev = sl;
        } else {
            D->ori_te = S->ori_te;
        }
        D->n_ori_te += S->n_ori_te;
        S->ori_te = nullptr;
        S->n_ori_te = 0;
    }
    al_rnd_dbl_vis_ed(&S);
    return ok;
}

// An end of a visual edge in the index sorted by its x coordinate.
struct EndKey {
    double x;
    int idx;
    int end;
};

// The unique (B, end) pair continuing end e of A, or -1.  Only the ends
// whose x lies within KS_tol_dist of A's end can be close enough, and the
// index sorted by x finds them without a pass over every visual edge.
int continuation(const Ends *ends, const EndKey *keys, int nkeys, int a, int e, int *kb)
{
    const Ends &A = ends[a];
    if (!A.ok[e])
        return -1;
    const double x = A.P[e][0];
    int lo = 0, hi = nkeys;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (keys[mid].x < x - KS_tol_dist)
            lo = mid + 1;
        else
            hi = mid;
    }
    int found = -1, matches = 0;
    for (int i = lo; i < nkeys && keys[i].x <= x + KS_tol_dist; ++i) {
        const int j = keys[i].idx, k = keys[i].end;
        if (j == a || ends[j].ve->kind != A.ve->kind)
            continue;
        double d[3];
        for (int c = 0; c < 3; ++c)
            d[c] = A.P[e][c] - ends[j].P[k][c];
        if (!(dot3(d, d) < KS_tol_dist * KS_tol_dist))
            continue;
        if (!(std::fabs(dot3(A.T[e], ends[j].T[k])) > KS_tol_parall))
            continue;
        ++matches;
        found = j;
        *kb = k;
    }
    return matches == 1 ? found : -1;
}

// Merges chains until a whole scan finds nothing to merge.  Each scan runs
// over the ring from its head and merges at the first continuation found,
// so the order of the merges is that of the ring.
bool merge_chains(al_rnd_rnd_h *hdr)
{
    if (hdr->n_vis_ed < 2 || !hdr->vis_ed)
        return true;
    int cap = 0;
    for (al_rnd_vis_ed *v = hdr->vis_ed;;) {
        ++cap;
        v = v->next;
        if (v == hdr->vis_ed)
            break;
    }
    const size_t bytes = static_cast<size_t>(cap) * (sizeof(Ends) + 2 * sizeof(EndKey));
    void *block = ks_al_mem(bytes);
    if (!block)
        return false;
    Ends *ends = static_cast<Ends *>(block);
    EndKey *keys = reinterpret_cast<EndKey *>(static_cast<char *>(block) + static_cast<size_t>(cap) * sizeof(Ends));
    bool ok = true;
    for (;;) {
        int n = 0, nkeys = 0;
        al_rnd_vis_ed *v = hdr->vis_ed;
        do {
            ends[n].ve = v;
            ok = eval_ends(ends[n]);
            for (int k = 0; ok && k < 2; ++k)
                if (ends[n].ok[k])
                    keys[nkeys++] = EndKey{ends[n].P[k][0], n, k};
            ++n;
            v = v->next;
        } while (ok && v != hdr->vis_ed && n < cap);
        if (!ok)
            break;
        std::sort(keys, keys + nkeys, [](const EndKey &l, const EndKey &r) {
            return l.x < r.x || (l.x == r.x && (l.idx < r.idx || (l.idx == r.idx && l.end < r.end)));
        });
        bool merged = false;
        for (int a = 0; a < n && !merged; ++a) {
            for (int e = 0; e < 2 && !merged; ++e) {
                int k = 0;
                const int b = continuation(ends, keys, nkeys, a, e, &k);
                if (b < 0)
                    continue;
                al_rnd_vis_ed *A = ends[a].ve, *B = ends[b].ve;
                merged = true;
                if (e == 0) {
                    al_rnd_vis_ed_extract_from_loop(A, &hdr->vis_ed);
                    --hdr->n_vis_ed;
                    if (k == 0)
                        reverse_ve(B);
                    ok = append_after(B, A);
                } else {
                    al_rnd_vis_ed_extract_from_loop(B, &hdr->vis_ed);
                    --hdr->n_vis_ed;
                    if (k == 1)
                        reverse_ve(B);
                    ok = append_after(A, B);
                }
            }
        }
        if (!merged || !ok || hdr->n_vis_ed < 2)
            break;
    }
    ks_dal_mem(&block, bytes);
    return ok;
}

// Adds te's face, then the faces across the other edges of its loop that
// are on no visual edge.
bool add_side(al_rnd_vis_ed *ve, ks_tedge *te, int side, const EdgeSet &on_ve)
{
    if (!al_rnd_bld_vise_f(ve, face_of(te), side))
        return false;
    for (ks_tedge *F = te->next; F && F != te; F = F->next) {
        if (on_ve.has(F) || !F->twin)
            continue;
        if (!al_rnd_bld_vise_f(ve, face_of(F->twin), side))
            return false;
    }
    return true;
}

bool face_lists(al_rnd_rnd_h *hdr, const EdgeSet &on_ve)
{
    al_rnd_vis_ed *v = hdr->vis_ed;
    if (!v)
        return true;
    do {
        if ((v->kind == 1 || v->kind == 2) && v->ori_te) {
            al_rnd_ori_te *o = v->ori_te;
            do {
                if (ks_tedge *E = o->te) {
                    if (!add_side(v, E, 0, on_ve))
                        return false;
                    if (E->twin && !add_side(v, E->twin, 1, on_ve))
                        return false;
                }
                o = o->next;
            } while (o != v->ori_te);
        }
        v = v->next;
    } while (v != hdr->vis_ed);
    return true;
}

template <class F> void each_edge(ks_shell *sh, F f)
{
    if (!sh || !sh->face0)
        return;
    ks_face *face = sh->face0;
    do {
        if (ks_boundary *b0 = face->ob) {
            ks_boundary *b = b0;
            do {
                if (ks_tedge *t0 = b->te0) {
                    ks_tedge *te = t0;
                    do {
                        if (!f(te))
                            return;
                        te = te->next;
                    } while (te && te != t0);
                }
                b = b->next;
            } while (b && b != b0);
        }
        face = face->next;
    } while (face && face != sh->face0);
}

} // namespace

extern "C" int al_rnd_vis_ed_init(al_rnd_rnd_h *hdr)
{
    if (!hdr)
        return 1;
    size_t expected = 0;
    each_edge(hdr->shell, [&](ks_tedge *) {
        expected += 2;
        return true;
    });
    if (al_rnd_vis_ed *v = hdr->vis_ed) {
        do {
            expected += 2 * static_cast<size_t>(v->n_ori_te > 0 ? v->n_ori_te : 0);
            v = v->next;
        } while (v != hdr->vis_ed);
    }
    EdgeSet on_ve;
    bool ok = on_ve.init(expected);
    if (ok && hdr->vis_ed) {
        al_rnd_vis_ed *v = hdr->vis_ed;
        do {
            if (al_rnd_ori_te *o = v->ori_te) {
                do {
                    on_ve.add(o->te);
                    if (o->te)
                        on_ve.add(o->te->twin);
                    o = o->next;
                } while (o != v->ori_te);
            }
            v = v->next;
        } while (v != hdr->vis_ed);
    }
    if (ok) {
        each_edge(hdr->shell, [&](ks_tedge *E) {
            if (on_ve.has(E))
                return true;
            int cls = 0;
            if (!classify(E, &cls)) {
                ok = false;
                return false;
            }
            if (cls < 0)
                return true;
            al_rnd_ori_te *o = al_rnd_bld_ori_te(nullptr, E);
            al_rnd_vis_ed *ve = o ? al_rnd_bld_vis_ed(hdr->vis_ed, cls, o) : nullptr;
            if (!ve) {
                al_rnd_dbl_ori_te(&o);
                ok = false;
                return false;
            }
            if (!hdr->vis_ed)
                hdr->vis_ed = ve;
            ++hdr->n_vis_ed;
            on_ve.add(E);
            on_ve.add(E->twin);
            return true;
        });
    }
    ok = ok && merge_chains(hdr) && face_lists(hdr, on_ve);
    on_ve.release();
    if (!ok) {
        al_rnd_dbl_vis_ed_loop(&hdr->vis_ed);
        hdr->n_vis_ed = 0;
        return 1;
    }
    return 0;
}
