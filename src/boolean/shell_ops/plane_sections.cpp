// Plane sections of shells: the boolean's first stages on a square planar
// face and the shell, the square split along the new edges, and the curves
// of the pieces inside the solid gathered.
#include "boolean/shell_ops/plane_sections.h"

#include <cmath>

#include "boolean/classification/edge_face_crossings.h"
#include "boolean/face_face/boundary_curves.h"
#include "boolean/face_face/crossings_to_face_data.h"
#include "boolean/records/crossing_lookup.h"
#include "topology/records/face_copy.h"
#include "topology/edits/face_shell_edits.h"
#include "topology/records/shell_copy.h"
#include "topology/edits/shell_from_face.h"
#include "boolean/shell_ops/segment_combination.h"
#include "boolean/shell_ops/shell_connectivity.h"
#include "topology/crossings/face_edge_records.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "surface/elementary/plane_constructors.h"
#include "topology/records/topology_builders.h"
#include "topology/splitting/face_edge_splitting.h"

namespace {

constexpr int kRoutine = 7720;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

void delete_ob(void *p)
{
    ks_ob *o = as_ob(p);
    if (o)
        ks_delete(&o);
}

// A face met alone: for the run its ring is cut down to itself, and given
// back when the guard ends.  The face's own links are the only ones touched.
struct LoneFace {
    ks_face *face = nullptr, *next = nullptr, *prev = nullptr;
    ks_shell shell{};
    ks_shell *hold(ks_ob *ob)
    {
        if (ks_id_object(ob) != KS_FACE_ID)
            return reinterpret_cast<ks_shell *>(ob);
        face = reinterpret_cast<ks_face *>(ob);
        next = face->next;
        prev = face->prev;
        face->next = face->prev = face;
        shell.id = KS_SHELL_ID;
        shell.face0 = face;
        return &shell;
    }
    ~LoneFace()
    {
        if (face) {
            face->next = next;
            face->prev = prev;
        }
    }
};

bool holds_crossings(const ks_tefxdh *h) { return h && h->tefxde; }

bool holds_face_data(const ks_ffxdh *h)
{
    if (!h || !h->fAfBxd)
        return false;
    const ks_fAfBxd *p = h->fAfBxd;
    do {
        if (p->ffxd)
            return true;
        p = p->next;
    } while (p && p != h->fAfBxd);
    return false;
}

bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The chains of the plane face linked into one ring of records, and back
// into chains when the guard ends.
struct ChainRing {
    ks_ftes *entry;
    KS_TEDL *ring = nullptr;
    explicit ChainRing(ks_ftes *e) : entry(e)
    {
        ks_tesegl *first = nullptr, *last = nullptr;
        for (ks_tesegl *c = entry ? entry->tesegl : nullptr; c; c = c->next) {
            if (!c->tedl0 || !c->tedl1)
                continue;
            if (last) {
                last->tedl1->next = c->tedl0;
                c->tedl0->prev = last->tedl1;
            } else {
                first = c;
            }
            last = c;
        }
        if (first) {
            last->tedl1->next = first->tedl0;
            first->tedl0->prev = last->tedl1;
            ring = first->tedl0;
        }
    }
    ~ChainRing()
    {
        for (ks_tesegl *c = entry ? entry->tesegl : nullptr; c; c = c->next)
            if (c->tedl0 && c->tedl1) {
                c->tedl1->next = nullptr;
                c->tedl0->prev = nullptr;
            }
    }
    ChainRing(const ChainRing &) = delete;
    ChainRing &operator=(const ChainRing &) = delete;
};

// A new edge of the plane face takes the 3-D curve its twin holds: the
// curves then stay with the square's pieces.
void take_twin_curves(ks_ftes *entry)
{
    for (ks_tesegl *c = entry ? entry->tesegl : nullptr; c; c = c->next)
        for (KS_TEDL *r = c->tedl0; r; r = r->next) {
            ks_tedge *te = r->te;
            if (te && !te->edge && te->twin && te->twin->edge) {
                te->edge = te->twin->edge;
                te->twin->edge = nullptr;
            }
            if (r == c->tedl1)
                break;
        }
}

template <class F> void each_edge(ks_face *f, F fn)
{
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            fn(te);
            te = te->next;
        } while (te && te != b->te0);
        b = b->next;
    } while (b && b != f->ob);
}

// The pieces of the split square with their marks: 1 inside the solid,
// 0 outside, -1 not reached.
struct Piece {
    ks_face *face;
    int mark;
};

// The pieces on the square's border are outside, and the mark alternates
// across every section curve, i.e. every twin edge between two different
// pieces.  n pieces, n small: passes until nothing changes.
void classify_pieces(Piece *pieces, long n)
{
    for (long i = 0; i < n; ++i) {
        bool border = false;
        each_edge(pieces[i].face, [&](ks_tedge *te) { border = border || !te->twin; });
        pieces[i].mark = border ? 0 : -1;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (long i = 0; i < n; ++i) {
            if (pieces[i].mark < 0)
                continue;
            ks_face *g = pieces[i].face;
            each_edge(g, [&](ks_tedge *te) {
                ks_tedge *tw = te->twin;
                ks_face *h = tw && tw->owner ? tw->owner->owner : nullptr;
                if (!h || h == g)
                    return;
                for (long k = 0; k < n; ++k)
                    if (pieces[k].face == h && pieces[k].mark < 0) {
                        pieces[k].mark = 1 - pieces[i].mark;
                        changed = true;
                    }
            });
        }
    }
}

// Whether every edge of the loop has its twin in the loop's own face.
bool self_twinned(ks_boundary *b)
{
    ks_tedge *te = b->te0;
    do {
        if (!te->twin || !te->twin->owner || te->twin->owner->owner != b->owner)
            return false;
        te = te->next;
    } while (te && te != b->te0);
    return true;
}

// Appends the curves of every loop of each inside piece to the list; false
// (the curves of this call removed again) when memory is refused.
bool gather_curves(ks_shell *plane, ks_list *list)
{
    long n = 0;
    ks_face *f = plane->face0;
    do {
        ++n;
        f = f->next;
    } while (f && f != plane->face0);
    void *mem = ks_al_mem(static_cast<size_t>(n) * sizeof(Piece));
    if (!mem)
        return false;
    auto *pieces = static_cast<Piece *>(mem);
    f = plane->face0;
    for (long i = 0; i < n; ++i, f = f->next)
        pieces[i] = Piece{f, -1};
    classify_pieces(pieces, n);
    long added = 0;
    bool ok = true;
    for (long i = 0; ok && i < n; ++i) {
        ks_boundary *b = pieces[i].face->ob;
        do {
            // An inside piece gives all its loops; any other piece only the
            // holes whose edges are twinned within the piece itself (a
            // section loop the split left as a slot).
            if (pieces[i].mark != 1 && (b == pieces[i].face->ob || !self_twinned(b))) {
                b = b->next;
                continue;
            }
            ks_curve *c = ks_crv_bnd(b);
            const int before = list->length;
            if (c)
                ks_add_link(list, as_ob(c), 1);
            if (!c || list->length == before) {
                delete_ob(c);
                ok = false;
                break;
            }
            ++added;
            b = b->next;
        } while (b && b != pieces[i].face->ob);
    }
    ks_dal_mem(&mem, static_cast<size_t>(n) * sizeof(Piece));
    if (!ok)
        // Take back what this call added: the list's last links.
        for (long k = 0; k < added; ++k) {
            list->link = list->link0 ? list->link0->prev : nullptr;
            ks_del_link(list);
        }
    return ok;
}

// Sections one shell into the list; the recursion's common tail.
int section_shell(ks_shell *sh, double *P, double *N, double tol, ks_list **list, int *status)
{
    return ks_crvs_csec_sh(sh, P, N, tol, list, status);
}

// The lists being walked, innermost first.
struct OpenList {
    ks_ob *list;
    const OpenList *outer;
};

int section_any(ks_ob *ob, double *P, double *N, double tol, ks_list **list, int *status,
                const OpenList *open_lists)
{
    if (!ob)
        return 1;
    switch (ks_id_object(ob)) {
    case KS_LIST_ID: {
        for (const OpenList *o = open_lists; o; o = o->outer)
            if (o->list == ob) {
                // A list that contains itself would never end.
                *status = -1;
                return 0;
            }
        const OpenList here{ob, open_lists};
        auto *l = reinterpret_cast<ks_list *>(ob);
        ks_list_link *k = l->link0;
        for (int i = 0; k && i < l->length; ++i, k = k->next)
            if (!section_any(k->ob, P, N, tol, list, status, &here))
                return 0;
        return 1;
    }
    case KS_SURFACE_ID: {
        ks_ob *copy = ks_copy(ob);
        ks_shell *sh = copy ? ks_sh_srf(reinterpret_cast<ks_surface *>(copy)) : nullptr;
        if (!sh) {
            delete_ob(copy);
            *status = -1;
            return 0;
        }
        const int r = section_shell(sh, P, N, tol, list, status);
        delete_ob(sh);
        return r;
    }
    case KS_SRFS_LIST_ID: {
        auto *sl = reinterpret_cast<ks_srfs_list *>(ob);
        ks_shell *sh = nullptr;
        ks_srfs *c = sl->srfs0;
        for (int i = 0; c; ++i) {
            ks_ob *copy = c->srf ? ks_copy(as_ob(c->srf)) : nullptr;
            ks_face *f = copy ? ks_face_srf(reinterpret_cast<ks_surface *>(copy)) : nullptr;
            int e = 0;
            const int r = f ? ks_f_add_to_sh(f, &sh, 1, &e) : -1;
            if (r < 0) {
                // The face (with the copy) or the copy alone is still ours.
                if (f)
                    delete_ob(f);
                else
                    delete_ob(copy);
                delete_ob(sh);
                *status = -1;
                return 0;
            }
            c = c->next;
            if (c == sl->srfs0)
                break;
        }
        if (!sh)
            return 1;
        const int r = section_shell(sh, P, N, tol, list, status);
        delete_ob(sh);
        return r;
    }
    case KS_FACE_ID: {
        ks_face *f = ks_face_copy(reinterpret_cast<ks_face *>(ob), 1);
        ks_shell *sh = f ? ks_sh_face(f) : nullptr;
        if (!sh) {
            delete_ob(f);
            *status = -1;
            return 0;
        }
        const int r = section_shell(sh, P, N, tol, list, status);
        delete_ob(sh);
        return r;
    }
    case KS_SHELL_ID: {
        ks_shell *sh = ks_sh_copy(reinterpret_cast<ks_shell *>(ob));
        if (!sh) {
            *status = -1;
            return 0;
        }
        const int r = section_shell(sh, P, N, tol, list, status);
        delete_ob(sh);
        return r;
    }
    case KS_PART_ID: {
        ks_ob *copy = ks_copy(ob);
        if (!copy) {
            *status = -1;
            return 0;
        }
        auto *part = reinterpret_cast<ks_part *>(copy);
        int r = 1;
        ks_shell *s = part->oshell;
        if (s)
            do {
                r = section_shell(s, P, N, tol, list, status);
                s = s->next;
            } while (r && s && s != part->oshell);
        delete_ob(copy);
        return r;
    }
    default:
        return 1;
    }
}

} // namespace

extern "C" {

KS_API void ks_x_shsh(ks_ob *A, ks_ob *B, double tol, ks_ftes **lA, ks_ftes **lB, int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = 0;
    if (!A || !B || !lA || !lB || *lA || *lB)
        return;
    const ks_class_id ia = ks_id_object(A), ib = ks_id_object(B);
    if ((ia != KS_FACE_ID && ia != KS_SHELL_ID) || (ib != KS_FACE_ID && ib != KS_SHELL_ID))
        return;
    const ks_mmbox *bA = ks_box(A), *bB = ks_box(B);
    int location = 0;
    int err = 0;
    if (!bA || !bB) {
        location = 1;
    } else if (!ks_box_Xover(bA, bB, 2.0 * KS_tol_dist, 3)) {
        return;
    }
    ks_tefxdh *xA = nullptr, *xB = nullptr;
    ks_ffxdh *ff = nullptr;
    int vid = 0;
    if (!location) {
        xA = ks_bld_tefxdh(nullptr);
        xB = ks_bld_tefxdh(nullptr);
        ff = ks_bld_ffxdh(nullptr);
        if (!xA || !xB || !ff)
            location = 1;
    }
    if (!location) {
        ks_x_tes_faces(A, B, 0.0, 0, xA, &err);
        if (!err)
            ks_x_tes_faces(B, A, 0.0, 0, xB, &err);
        if (err) {
            location = 1;
        } else {
            ks_tefxhs_consistent(xA, xB);
            // A crossing case that failed (refused memory) would leave the
            // section without some of its curves: a failure, not a result.
            if (ks_tef_to_ff(xA, xB, &vid, ff, 1) != 0)
                location = 1;
            else if ((holds_crossings(xA) || holds_crossings(xB)) && !holds_face_data(ff))
                *status = 1;
        }
    }
    // Sections split no old edge: the crossings are not needed further.
    ks_db_tefxdh(&xA);
    ks_db_tefxdh(&xB);
    if (!location) {
        // A face is met alone, its ring cut to itself for the run.
        LoneFace fa, fb;
        ks_b_new_te_segs(fa.hold(A), fb.hold(B), ff, &vid, tol, lA, lB, &err);
        if (err)
            location = 3;
    }
    ks_db_ffxdh(&ff);
    if (!location) {
        int open_ends = 1;
        ks_te_segs_comb(lA, &open_ends, &err);
        if (!err) {
            open_ends = 1;
            ks_te_segs_comb(lB, &open_ends, &err);
        }
        if (err)
            location = 4;
    }
    if (!location)
        return;
    ks_db_ftes(lA, 1);
    ks_db_ftes(lB, 1);
    *status = -location;
    int e = 1;
    ks_error(kRoutine, location, KS_ERR_KIND_FAIL, 2, &e);
}

KS_API int ks_crvs_csec_sh(ks_shell *shell, double P[3], double N[3], double tol, ks_list **list,
                           int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = -1;
    if (!shell || ks_id_object(as_ob(shell)) != KS_SHELL_ID || !finite3(P) || !finite3(N) || !list ||
        !std::isfinite(tol) || (*list && ks_id_object(as_ob(*list)) != KS_LIST_ID))
        return 0;
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (!(len > KS_tol_mach) || !std::isfinite(len))
        return 0;
    for (int i = 0; i < 3; ++i)
        N[i] /= len;
    ks_mmbox *box = ks_box(as_ob(shell));
    if (!box)
        return 0;
    // A plane that misses the box: every corner on one side.
    bool below = false, above = false;
    for (int c = 0; c < 8; ++c) {
        double d = 0;
        for (int i = 0; i < 3; ++i)
            d += ((((c >> i) & 1) ? box->max[i] : box->min[i]) - P[i]) * N[i];
        if (d <= KS_tol_dist)
            below = true;
        if (d >= -KS_tol_dist)
            above = true;
    }
    if (!(below && above) || box->min[0] > box->max[0]) {
        *status = 1;
        return 0;
    }
    ks_surface *srf = ks_srf_ipl(P, N, box);
    ks_shell *plane = srf ? ks_sh_srf(srf) : nullptr;
    if (!plane) {
        delete_ob(srf);
        return 0;
    }
    ks_ftes *lA = nullptr, *lB = nullptr;
    int st = 0;
    ks_x_shsh(as_ob(plane), as_ob(shell), tol, &lA, &lB, &st);
    int result = 1;
    if (st < 0) {
        *status = st;
        result = 0;
    } else if (st != 0 || !lA || !lB) {
        *status = 1;
    } else {
        *status = 0;
        take_twin_curves(lA);
        int nnew = 0, nslot = 0, err = 0;
        int r;
        {
            ChainRing ring(lA);
            r = ring.ring ? ks_f_split_tedl_t(lA->face, tol, ring.ring, 1, &nnew, &nslot, &err) : -1;
        }
        if (r < 0 && err) {
            *status = err;
            result = 0;
        } else if (r < 0 && nnew == 0 && nslot == 0) {
            *status = r;
            result = 0;
        } else if (nnew > 0 || nslot > 0) {
            const bool made = *list == nullptr;
            if (made)
                *list = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
            if (!*list || !gather_curves(plane, *list)) {
                if (made && *list) {
                    ks_ob *l = as_ob(*list);
                    ks_delete(&l);
                }
                if (made)
                    *list = nullptr;
                *status = -1;
                result = 0;
            }
        }
    }
    ks_db_ftes(&lA, 1);
    ks_db_ftes(&lB, 1);
    delete_ob(plane);
    return result;
}

KS_API int ks_crvs_csec_obj(ks_ob *ob, double P[3], double N[3], double tol, ks_list **list,
                            int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = -1;
    if (!ob || !finite3(P) || !finite3(N) || !list || !std::isfinite(tol) ||
        (*list && ks_id_object(as_ob(*list)) != KS_LIST_ID))
        return 0;
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (!(len > KS_tol_mach) || !std::isfinite(len))
        return 0;
    *status = 0;
    return section_any(ob, P, N, tol, list, status, nullptr);
}

} // extern "C"
