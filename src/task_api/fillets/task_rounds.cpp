// Round preparation and visual edges at the task level.
#include "object/parametric/curve_domain_internal.h"
#include "task_api/fillets/task_rounds.h"

#include <cmath>
#include <cstring>

#include "curve/conics/lines_circles.h"
#include "fillet/rounds/visual_edges.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "task_api/common/object_files.h"
#include "task_api/common/tolerances.h"
#include "topology/records/topology_builders.h"

namespace {

// The debug directory; empty while the debug files are off.
constexpr size_t kDirMax = 4096;
char g_debug_dir[kDirMax] = "";

// Writes obj as base into the debug directory when one is set; the answer
// of the write is of no interest to the callers.
void debug_write(ks_ob *obj, const char *base)
{
    if (!g_debug_dir[0] || !obj)
        return;
    // A directory of the longest kept length, 4095, still leaves room for the slash, a base name
    // of 31 characters and its terminator. Longer base names need a larger buffer.
    char path[kDirMax + 32];
    // n is at least 1 after the check above, which the look at path[at - 1] relies on.
    const size_t n = std::strlen(g_debug_dir);
    std::memcpy(path, g_debug_dir, n);
    size_t at = n;
    if (path[at - 1] != '/')
        path[at++] = '/';
    const size_t b = std::strlen(base);
    std::memcpy(path + at, base, b + 1);
    KSI_writeToKsFile(obj, path);
}

// The point of a one-parameter object at its start knot + 0.5 x its end
// knot (its middle when the domain starts at 0).
bool half_point(ks_ob *obj, double *P)
{
    double d[2];
    return obj && ks::curve_domain(obj, d) == 0 && ks_eval1_0(d[0] + 0.5 * d[1], obj, P) >= 0;
}

// Success is read from the growth of the list, so an empty entry (ob null) counts as added like a
// real one.
bool add_entry(ks_list *l, ks_ob *ob)
{
    const int before = l->length;
    ks_add_link(l, ob, 0);
    return l->length != before;
}

ks_list *new_list() { return static_cast<ks_list *>(ks_create(KS_LIST_ID)); }

// The line from A to B, or null (also when they lie closer than
// KS_tol_dist); *ok false when memory was refused.
ks_spline *line_or_none(const double *A, const double *B, bool *ok)
{
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i)
        d2 += (A[i] - B[i]) * (A[i] - B[i]);
    // The negated >= also catches a distance that is not a number. *ok stays as it was, because
    // having no line is a valid outcome.
    if (!(std::sqrt(d2) >= KS_tol_dist))
        return nullptr;
    ks_spline *s = ks_bs_line_2pt(A, B, 3);
    if (!s)
        *ok = false;
    return s;
}

// Deletes the list and the lines it holds at the positions 3k + 1 and
// 3k + 2 (the section curves at 3k are the profiles').
void free_profile_list(ks_list *l)
{
    ks_list_link *k = l->link0;
    for (int i = 0; k && i < l->length; ++i, k = k->next) {
        if (i % 3 != 0 && k->ob) {
            // The link is emptied first so that deleting the list cannot meet the freed line
            // again.
            ks_ob *o = k->ob;
            k->ob = nullptr;
            ks_delete(&o);
        }
    }
    ks_ob *o = l;
    ks_delete(&o);
}

} // namespace

int KSI_setRoundDebugDirectory(const char *directory)
{
    // Cleared before any check, so a name of 4096 characters or more turns the files off instead
    // of leaving the former directory in force.
    g_debug_dir[0] = '\0';
    if (!directory || !directory[0])
        return 0;
    const size_t n = std::strlen(directory);
    if (n >= kDirMax)
        return -1;
    std::memcpy(g_debug_dir, directory, n + 1);
    return 0;
}

int KSI_buildRound(al_rnd_rnd_h **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    double fit = 0.01;
    KSI_getFittingTolerance(&fit);
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 1, nullptr);
    if (!sh)
        return -1;
    // The second tolerance is kept for the host as 0.99.
    *out = al_rnd_bld_rnd_h(sh, fit, 0.99);
    if (!*out) {
        ks_ob *o = sh;
        ks_delete(&o);
        return -1;
    }
    return 0;
}

int KSI_debuildRound(al_rnd_rnd_h **header)
{
    if (header && *header)
        al_rnd_dbl_rnd_h(header);
    return 0;
}

int KSI_buildVisualEdges(al_rnd_rnd_h *header)
{
    return al_rnd_vis_ed_init(header) == 0 ? 0 : -1;
}

int KSI_getVisualSplines(al_rnd_rnd_h *header, ks_list **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!header)
        return -1;
    ks_list *l = new_list();
    if (!l)
        return -1;
    al_rnd_vis_ed *ve = header->vis_ed;
    for (int i = 0; ve && i < header->n_vis_ed; ++i, ve = ve->next) {
        // An edge whose kind is not positive still takes a place, so entry i belongs to the edge
        // KSI_findVisualEdge gives for index i. Kinds 1, 0, 2 make three entries, the second one
        // empty.
        if (!add_entry(l, ve->kind > 0 ? static_cast<ks_ob *>(ve->bs) : nullptr)) {
            ks_ob *o = l;
            ks_delete(&o);
            return -1;
        }
    }
    *out = l;
    return 0;
}

int KSI_findVisualEdge(al_rnd_rnd_h *header, int index, al_rnd_vis_ed **out)
{
    if (out)
        *out = nullptr;
    // The count is tested before the walk because the edges form a ring: stepping past the last
    // would come round to the first, not end at null.
    if (!header || !out || index >= header->n_vis_ed || !header->vis_ed)
        return -1;
    al_rnd_vis_ed *ve = header->vis_ed;
    for (int i = 0; i < index && ve; ++i)
        ve = ve->next;
    if (!ve)
        return -1;
    *out = ve;
    return 0;
}

int KSI_getProfiles(al_rnd_vis_ed *edge, ks_list **out)
{
    if (out)
        *out = nullptr;
    if (!out || !edge || !edge->bl_def || !edge->bl_def->prof || edge->bl_def->n_prof <= 0)
        return -1;
    ks_list *l = new_list();
    if (!l)
        return -1;
    bool ok = true;
    al_rnd_profil *p = edge->bl_def->prof;
    for (int i = 0; ok && p && i < edge->bl_def->n_prof; ++i, p = p->next) {
        double E[3], A[3], B[3], d[2];
        ks_spline *la = nullptr, *lb = nullptr;
        // If the section is missing or a point cannot be evaluated, the profile still gets its
        // three entries, with both lines empty. free_profile_list depends on this, since it tells
        // lines from sections by position alone.
        const bool ends = p->sect && ks::curve_domain(p->sect, d) == 0 && ks_eval1_0(d[0], p->sect, A) >= 0 &&
                          ks_eval1_0(d[1], p->sect, B) >= 0 && ks_eval1_0(p->t, edge->bs, E) >= 0;
        if (ends) {
            la = line_or_none(A, E, &ok);
            lb = line_or_none(B, E, &ok);
        }
        // Entries go in threes; a line not yet in the list is freed here.
        int added = 0;
        if (ok && add_entry(l, p->sect) && ++added && add_entry(l, la) && ++added && add_entry(l, lb))
            continue;
        ok = false;
        // added is below 2 while la is still outside the list, and lb is outside whenever this
        // point is reached. A refusal at the second entry therefore frees both lines here; one at
        // the third frees lb here and leaves la to free_profile_list.
        ks_ob *o = added < 2 ? static_cast<ks_ob *>(la) : nullptr;
        ks_delete(&o);
        o = lb;
        ks_delete(&o);
        break;
    }
    if (!ok) {
        free_profile_list(l);
        return -1;
    }
    *out = l;
    return 0;
}

int KSI_findProfile(al_rnd_vis_ed *edge, double t, al_rnd_profil **out)
{
    if (out)
        *out = nullptr;
    if (!edge || !edge->bl_def || !edge->bl_def->prof || edge->bl_def->n_prof <= 0)
        return -1;
    al_rnd_profil *p = edge->bl_def->prof;
    for (int i = 0; p && i < edge->bl_def->n_prof; ++i, p = p->next) {
        // Compared without a tolerance, so pass a t read from a profile, not one computed anew. A
        // null out makes the call a plain test for existence.
        if (p->t == t) {
            if (out)
                *out = p;
            return 0;
        }
    }
    return -2;
}

int KSI_removeProfile(al_rnd_vis_ed *edge, al_rnd_profil *profile)
{
    if (!edge || !edge->bl_def || !profile)
        return 0;
    al_rnd_bl_def *def = edge->bl_def;
    al_rnd_profil *p = def->prof;
    // Membership comes first: unlinking a profile of another edge would change that edge's ring
    // but lower this edge's count.
    bool member = false;
    for (int i = 0; p && i < def->n_prof && !member; ++i, p = p->next)
        member = p == profile;
    if (!member)
        return 0;
    // The head is passed by address so that it can move on when the head itself is removed. Only
    // the local pointer goes to the freeing call, so the caller's own copy must not be used
    // afterwards, nor the section in a list made earlier by KSI_getProfiles.
    al_rnd_profil_extract_from_loop(profile, &def->prof);
    al_rnd_dbl_profil(&profile);
    --def->n_prof;
    if (!def->prof)
        def->n_prof = 0;
    return 0;
}

int KSI_mapToVisualEdge(ks_shell *shell, al_rnd_vis_ed *first_edge, ks_spline *spline, double t,
                        int *index, double *parameter)
{
    if (!shell || !spline || !index || !parameter)
        return -1;
    double d = 0.001;
    KSI_getObjectTolerance(&d);
    debug_write(shell, "shell");
    if (shell->face0) {
        debug_write(shell->face0, "face1");
        if (shell->face0->next && shell->face0->next != shell->face0)
            debug_write(shell->face0->next, "face2");
    }
    debug_write(spline, "bs");
    double P[3];
    if (!half_point(spline, P))
        return -1;
    // The first twinned trimming edge whose curve passes near P.
    ks_tedge *found = nullptr;
    // One counter serves all three nested loops, so a ring that never returns to its start ends
    // the whole search after 2^24 steps.
    constexpr long kLimit = 1L << 24;
    long steps = 0;
    ks_face *f = shell->face0;
    do {
        ks_boundary *b = f ? f->ob : nullptr;
        do {
            ks_tedge *te = b ? b->te0 : nullptr;
            do {
                if (!te)
                    break;
                // The curve may hang on either twin, so the other one is asked when this one has
                // none.
                ks_curve *c = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
                double Q[3];
                if (te->twin && c && c->bs0 && half_point(c->bs0, Q)) {
                    const double dist = std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                                                  (Q[2] - P[2]) * (Q[2] - P[2]));
                    // The distance runs between the half points of the two curves, not from P to
                    // the nearest point of c. A curve through P whose own half point lies
                    // elsewhere is passed over.
                    if (dist < d)
                        found = te;
                }
                te = te->next;
            } while (!found && te && te != b->te0 && ++steps < kLimit);
            b = b ? b->next : nullptr;
        } while (!found && b && b != f->ob && ++steps < kLimit);
        f = f ? f->next : nullptr;
    } while (!found && f && f != shell->face0 && ++steps < kLimit);
    if (!found)
        return -1;
    int count = 0;
    al_rnd_vis_ed *ve = first_edge;
    bool hit = false;
    while (ve && !hit) {
        al_rnd_ori_te *o = ve->ori_te;
        // A visual edge may record either side of the shared edge, so the twin of found counts as
        // a hit too.
        for (int i = 0; o && i < ve->n_ori_te && !hit; ++i, o = o->next)
            hit = o->te == found || (found->twin && o->te == found->twin);
        if (hit)
            break;
        ve = ve->next;
        // One step per edge passed: a hit in the third edge gives *index 2. It agrees with the
        // index of KSI_findVisualEdge when first_edge is the header's first edge.
        ++count;
        if (ve == first_edge || count >= kLimit)
            return -2;
    }
    if (!hit)
        return -2;
    double Q[3];
    // *parameter is read before it is written: set it to a starting guess, or to a value that is
    // not finite to start from ve->t0. Both outputs keep their values on every failure.
    double s = std::isfinite(*parameter) ? *parameter : ve->t0;
    if (ks_eval1_0(t, spline, Q) < 0 || rma_clspt_crv(ve->bs, Q, 1, &s) != 0 || !std::isfinite(s))
        return -3;
    *index = count;
    *parameter = s;
    return 0;
}

int KSI_roundShell(void) { return 0; }

int KSI_getSurfaces(al_rnd_rnd_h *header, ks_list **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!header)
        return -1;
    ks_list *l = new_list();
    if (!l)
        return -1;
    al_rnd_vis_ed *ve = header->vis_ed;
    for (int i = 0; ve && i < header->n_vis_ed; ++i, ve = ve->next) {
        // Edges without a fillet object take no place here, unlike in KSI_getVisualSplines. With
        // fillets on the first and third of three edges, entry 1 belongs to the third.
        if (!ve->bl_ftd || !ve->bl_ftd->obj)
            continue;
        debug_write(ve->bl_ftd->obj, "fillet");
        if (!add_entry(l, ve->bl_ftd->obj)) {
            ks_ob *o = l;
            ks_delete(&o);
            return -1;
        }
    }
    *out = l;
    return 0;
}
