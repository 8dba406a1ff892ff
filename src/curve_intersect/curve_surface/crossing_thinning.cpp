// Thinning of a finished curve/surface intersection ring.
#include "curve_intersect/curve_surface/crossing_thinning.h"

#include <cmath>

#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "core/tolerance.h"
#include "object/curve/curve_internal.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"

namespace {

struct Ranges {
    double t = 0.0, u = 0.0, v = 0.0; // lengths of the parameter ranges
};

Ranges ranges_of(const KS_XCS_HEADER *hdr)
{
    Ranges r;
    double tr[2];
    if (hdr->crv && ks__crv_knot_range(hdr->crv, tr) == 0)
        r.t = tr[1] - tr[0];
    const ks_surface *s = hdr->srf;
    if (s && s->node0 && s->noden && s->node0->u && s->noden->u && s->node0->v && s->noden->v) {
        r.u = *s->noden->u - *s->node0->u;
        r.v = *s->noden->v - *s->node0->v;
    }
    return r;
}

bool near(const ks_csxd_eps *g, const ks_csxd_eps *l, const Ranges &r)
{
    return std::fabs(g->t - l->t) < 0.01 * r.t && std::fabs(g->uv[0] - l->uv[0]) < 0.01 * r.u &&
           std::fabs(g->uv[1] - l->uv[1]) < 0.01 * r.v;
}

bool coincide(const ks_csxd_eps *g, const ks_csxd_eps *l)
{
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double e = g->C[k] - l->C[k];
        d2 += e * e;
    }
    return d2 <= KS_tol_dist2;
}

bool end_code(int c) { return c == 2 || c == -2; }

// True when G, rather than its coincident neighbour L, is to be removed.
bool g_goes(const ks_csxd_eps *g, const ks_csxd_eps *l)
{
    // L carries a domain-edge or curve-end code that G lacks.
    bool rule_go = (l->from == 2 && !end_code(g->from)) || (l->to == 2 && !end_code(g->to)) ||
                   (l->from == -2 && g->from != -2) || (l->to == -2 && g->to != -2);
    bool rule_keep = !rule_go && ((g->from == 2 && l->from != 2) || (g->to == 2 && l->to != 2) ||
                                  (g->from == -2 && l->from != -2) || (g->to == -2 && l->to != -2));
    // A record practically on the surface beats one clearly off it,
    // whatever their codes.
    const double d = KS_tol_dist;
    if (g->dist < 1e-5 * d && l->dist > 1e-3 * d)
        rule_go = false;
    if (l->dist < 1e-5 * d && g->dist > 1e-3 * d)
        rule_keep = false;
    return rule_go || (!rule_keep && l->dist < g->dist);
}

void remove(KS_XCS_HEADER *hdr, ks_csxd_eps *p)
{
    if (hdr->csxd0 == p)
        hdr->csxd0 = p->next;
    ks_db_csxd_eps(&p);
}

void thin_coincident(KS_XCS_HEADER *hdr, const Ranges &r)
{
    ks_csxd_eps *g = hdr->csxd0;
    while (g->next != hdr->csxd0) {
        ks_csxd_eps *l = g->next;
        while (l != hdr->csxd0 && coincide(g, l)) {
            if (!near(g, l, r)) {
                l = l->next;
                continue;
            }
            // The survivor takes the outer side codes of the pair but keeps
            // its own domain-edge or curve-end code, which is what made it
            // the survivor.
            if (g_goes(g, l)) {
                if (!end_code(g->from) && !end_code(l->from))
                    l->from = g->from;
                remove(hdr, g);
                g = l;
            } else {
                if (!end_code(l->to) && !end_code(g->to))
                    g->to = l->to;
                remove(hdr, l);
            }
            l = g->next;
        }
        if (g->next == hdr->csxd0)
            break;
        g = g->next;
    }
}

void thin_overlap_middles(KS_XCS_HEADER *hdr)
{
    ks_csxd_eps *g = hdr->csxd0;
    for (;;) {
        ks_csxd_eps *l = g->next, *m = l->next;
        if (g != l && l != m && m != g && g->to == 0 && l->from == 0 && l->to == 0)
            remove(hdr, l);
        else
            g = g->next;
        if (m == hdr->csxd0)
            break;
    }
}

void thin_seams(KS_XCS_HEADER *hdr)
{
    ks_csxd_eps *first = hdr->csxd0;
    ks_csxd_eps *run = first;
    do {
        // The run: run .. end (exclusive), never past the last record.
        ks_csxd_eps *end = run->next;
        int count = 1;
        bool tangent = run->parallel != 0;
        while (end != first && std::fabs(end->t - run->t) < KS_tol_machsqrt) {
            tangent = tangent || end->parallel != 0;
            ++count;
            end = end->next;
        }
        if (count >= 2 && tangent) {
            int from = 0, to = 0;
            bool have_from = false, have_to = false;
            // Counted, not walked to end: a run reaching the last record
            // ends at csxd0, where it may also have started.
            ks_csxd_eps *p = run;
            for (int i = 0; i < count; ++i, p = p->next) {
                if (p->from == 1 || p->from == -1) {
                    from = p->from;
                    have_from = true;
                }
                if (p->to == 1 || p->to == -1) {
                    to = p->to;
                    have_to = true;
                }
            }
            p = run;
            for (int i = 0; i < count; ++i, p = p->next) {
                if (p->from == 2 && have_from)
                    p->from = from;
                if (p->to == 2 && have_to)
                    p->to = to;
            }
        }
        run = end;
    } while (run != first);
}

} // namespace

extern "C" int ks_thin_Hcs(KS_XCS_HEADER *hdr)
{
    if (!hdr || !hdr->csxd0 || hdr->csxd0->next == hdr->csxd0)
        return 0;
    const Ranges r = ranges_of(hdr);
    thin_coincident(hdr, r);
    thin_overlap_middles(hdr);
    const ks_surface *s = hdr->srf;
    if (s && (s->formu > 0 || s->formv > 0))
        thin_seams(hdr);
    return 0;
}
