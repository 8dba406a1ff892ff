// Readable dumps of the surface/surface pipeline's work records on the
// standard output.
#include "surface_intersect/records/debug_printers.h"

#include <cstddef>
#include <cstdio>

#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "query/point_on/point_on_patch.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/bispan_tree.h"

namespace {

// A labelled vector: "label: ", one " value" line per component, a blank
// line.
void pr_vec(const char *label, const double *v, int n)
{
    std::printf("%s: ", label);
    // The label ends without a newline, so the first value shares its line and further values
    // follow on lines of their own. Scalars are printed by passing their address with n = 1.
    for (int i = 0; i < n; ++i)
        std::printf(" %.15g\n", v[i]);
    std::printf("\n");
}

// Walks a circular ring from its head, stopping at a broken link.
template <class T, class F> void each_in_ring(T *head, F f)
{
    // Numbers the records from 1 and does nothing for a null head. The next link is read after f
    // returns, so f must not free or unlink its record. The walk ends at a null link or back at
    // head, so the ring has to close at the record it was entered by.
    int k = 1;
    for (T *p = head; p; ++k) {
        f(p, k);
        p = p->next;
        if (p == head)
            break;
    }
}

void pr_side(const ks_xssd_side &s)
{
    // A side without a node prints nothing beneath its heading; a null node is taken as a side not
    // filled in.
    if (!s.node)
        return;
    pr_vec("      pV ", s.pV, 2);
    pr_vec("      dpV", s.dpV, 2);
    std::printf("      sing: %d", s.sing);
    std::printf("  pc_on_s: %d", s.pc_on_s);
    std::printf("  udir: %d", s.udir);
    std::printf("  vdir: %d", s.vdir);
    std::printf("  lhs: %d", s.lhs);
    std::printf("  rhs: %d", s.rhs);
    std::printf("\n");
}

// The label is free text: a running number when printed from a ring, or the name of an end when
// ks_pr_xss_unfin shows a single point.
void pr_xssd(const ks_xssd *d, const char *label)
{
    if (!d) {
        std::printf("    ssxd is null\n");
        return;
    }
    std::printf("\n   span/span data  %s\n", label);
    std::printf("   V_id %d", d->V_id);
    std::printf("   ss_tan %d", d->ss_tan);
    std::printf("   s_e_i %d\n", d->s_e_i);
    pr_vec("   V ", d->V, 3);
    pr_vec("   dV", d->dV, 3);
    std::printf("   m_seg? %d", d->m_seg);
    std::printf("\n");
    std::printf("   point data span A :\n");
    pr_side(d->a);
    std::printf("   point data span B :\n");
    pr_side(d->b);
}

// snprintf cuts the text to size, so the buffer cannot overrun. The 24 bytes the callers supply
// hold any 32-bit int, which needs at most 11 characters and the terminator.
void pr_number(const char *fmt, int k, char *buf, size_t size) { std::snprintf(buf, size, fmt, k); }

void pr_xssd_ring(ks_xssd *ring)
{
    // An empty ring gets a line of its own, so that the dump shows the difference between no
    // points and a ring that was not printed.
    if (!ring) {
        std::printf("  ssxd loop is null\n");
        return;
    }
    std::printf("\n  intersection points\n");
    each_in_ring(ring, [](ks_xssd *d, int k) {
        char buf[24];
        pr_number("%d", k, buf, sizeof buf);
        pr_xssd(d, buf);
    });
}

void pr_cnorm(const ks_cnormd *c, const char *label)
{
    std::printf("    common normal data  %s\n", label);
    std::printf("      V_id %d", c->V_id);
    std::printf("      samedir %d", c->samedir);
    pr_vec("      dist ", &c->dist, 1);
    pr_vec("        Va ", c->Va, 3);
    pr_vec("        Vb ", c->Vb, 3);
    pr_vec("        Na ", c->Na, 3);
    pr_vec("        Nb ", c->Nb, 3);
    pr_vec("       pVa ", c->pVa, 2);
    pr_vec("       pVb ", c->pVb, 2);
    pr_vec("       uva ", c->uva, 2);
    pr_vec("       uvb ", c->uvb, 2);
    // The parameter box is optional, and its corners are pointers as well, so the box and both
    // corners are checked before printing. The upper corner follows under a blank label, aligned
    // with the lower one.
    if (c->uvboxa && c->uvboxa->min && c->uvboxa->max) {
        pr_vec("       uvboxa ", c->uvboxa->min, 2);
        pr_vec("              ", c->uvboxa->max, 2);
    }
    if (c->uvboxb && c->uvboxb->min && c->uvboxb->max) {
        pr_vec("       uvboxb ", c->uvboxb->min, 2);
        pr_vec("              ", c->uvboxb->max, 2);
    }
}

// Serves both the common normals of one bispan pair and the global ones held under the cnormh
// record in ks_pr_xss_ph.
void pr_cnorm_ring(ks_cnormd *ring)
{
    if (!ring) {
        std::printf("  cnorm loop is null\n");
        return;
    }
    std::printf("\n  common normal points\n");
    each_in_ring(ring, [](ks_cnormd *c, int k) {
        char buf[24];
        pr_number("%d", k, buf, sizeof buf);
        pr_cnorm(c, buf);
    });
}

void pr_inact(const ks_xss_inact *p, const char *label)
{
    std::printf("    inactive point data  %s\n", label);
    std::printf("      V_id = %d  type = %d\n", p->V_id, p->type);
    pr_vec("      dist ", &p->dist, 1);
    std::printf("      cornerA = %d  edgeA = %d  singA = %d\n", p->cornerA, p->edgeA, p->singA);
    std::printf("      cornerB = %d  edgeB = %d  singB = %d\n", p->cornerB, p->edgeB, p->singB);
    pr_vec("      Va ", p->Va, 3);
    pr_vec("      Vb ", p->Vb, 3);
    pr_vec("     pVa ", p->pVa, 2);
    pr_vec("     pVb ", p->pVb, 2);
}

void pr_inact_ring(ks_xss_inact *ring)
{
    if (!ring) {
        std::printf("  inactive point loop is null\n");
        return;
    }
    std::printf("\n  inactive points\n");
    each_in_ring(ring, [](ks_xss_inact *p, int k) {
        char buf[24];
        pr_number("%d", k, buf, sizeof buf);
        pr_inact(p, buf);
    });
}

// Prints the three rings held by one pair of bispans: intersection points, common normals and
// inactive points. Each ring printer reports an empty ring itself, so no test is needed here.
void pr_spAspB(const ks_xss_spAspB *p, const char *label)
{
    if (!p) {
        std::printf("  spAspB is null\n");
        return;
    }
    // No newline here: the words for node B complete the same line.
    std::printf("  spanA/spanB  %s", label);
    std::printf("  for node B\n");
    pr_xssd_ring(p->xssd0);
    pr_cnorm_ring(p->cnormd0);
    pr_inact_ring(p->inact0);
}

void pr_spA(const ks_xss_spA *a, const char *label)
{
    if (!a) {
        std::printf(" spAspd is null\n");
        return;
    }
    std::printf("srf/srf spanA/span  %s\n", label);
    std::printf("  node A\n");
    // A node of A without partners ends the dump here. Otherwise the pairs are numbered from 1
    // again within each node of A.
    if (!a->spAspB0) {
        std::printf("  no nodeB nodes\n");
        return;
    }
    each_in_ring(a->spAspB0, [](ks_xss_spAspB *p, int k) {
        char buf[24];
        pr_number("%d", k, buf, sizeof buf);
        pr_spAspB(p, buf);
    });
}

// ------------------------------------------------------ vertex/edge cache

void pr_ccxd_ring(ks_ccxd_eps *ring, int dim, int print, int *count)
{
    // A null ring leaves *count as it was, whether or not anything is printed.
    if (!ring) {
        if (print)
            std::printf("          NULL c/c intersection\n");
        return;
    }
    each_in_ring(ring, [&](ks_ccxd_eps *c, int) {
        // Counting comes before the print test, so a silent run arrives at the same total as a
        // printing one. The ring's records are added to *count, which is not reset here.
        ++*count;
        if (!print)
            return;
        std::printf("\n          ccxd: %p\n", (void *)c);
        std::printf("          next: %p\n", (void *)c->next);
        std::printf("          prev: %p\n", (void *)c->prev);
        pr_vec("          s", &c->s, 1);
        pr_vec("          t", &c->t, 1);
        pr_vec("          A", c->A, dim);
        pr_vec("          B", c->B, dim);
        pr_vec("          dist:", &c->dist, 1);
        std::printf("          at_s_knot: %d\n", c->at_s_knot);
        std::printf("          at_t_knot: %d\n", c->at_t_knot);
        std::printf("          md_A_to_B: %d\n", c->md_A_to_B);
        std::printf("          md_B_to_A: %d\n", c->md_B_to_A);
        std::printf("          parallel: %d\n", c->parallel);
        std::printf("          from: %d\n", c->from);
        std::printf("          to: %d\n", c->to);
    });
}

void pr_poncrv(const ks_pt_on_res *r, int dim)
{
    if (!r) {
        std::printf("          NULL point on curve\n");
        return;
    }
    // The end result and the foot result are independent: either, both or neither may be present.
    // Each group of values is printed only when its flag is set.
    std::printf("             at_knot: %d\n", r->end_ok);
    if (r->end_ok) {
        pr_vec("             s:", &r->end_t, 1);
        pr_vec("             S", r->end_P, dim);
        pr_vec("             dS", &r->end_d, 1);
    }
    std::printf("             perp: %d\n", r->foot_ok);
    if (r->foot_ok) {
        pr_vec("             t:", &r->foot_t, 1);
        pr_vec("             T", r->foot_P, dim);
        pr_vec("             dT", &r->foot_d, 1);
    }
}

void pr_ponsrf(const ks_pt_on_srf_res *r)
{
    if (!r) {
        std::printf("\n          NULL point on surface\n");
        return;
    }
    // Three independent results, each behind its own flag: the nearest data on a u knot line, on a
    // v knot line, and the foot inside the surface. The two knot line results are themselves
    // point-on-curve records, hence the nested printer with three components.
    std::printf("          at_u_knot: %d\n", r->u_hit);
    if (r->u_hit) {
        pr_vec("          u:", &r->u_val, 1);
        std::printf("          point on curve data at u-knot:\n");
        pr_poncrv(&r->u_res, 3);
    }
    std::printf("          at_v_knot: %d\n", r->v_hit);
    if (r->v_hit) {
        pr_vec("          v:", &r->v_val, 1);
        std::printf("          point on curve data at v-knot:\n");
        pr_poncrv(&r->v_res, 3);
    }
    std::printf("          perp: %d\n", r->on);
    if (r->on) {
        pr_vec("          uv", r->uv, 2);
        pr_vec("          P", r->S, 3);
        pr_vec("          dP", &r->d, 1);
    }
}

// The 2-bit status field at shift: 1 when computed.
int qbit(const ks_xss_ve_vb *vb, int shift) { return (int)((vb->q >> shift) & 3u); }

// The tallies of one walk over the vertex/edge cache. One object is passed by reference down to
// walk_vb, and ks_xss_pr_ve turns the totals into the byte count at the end.
struct VeCounts {
    int ua = 0, va = 0, ub = 0, vb = 0, poncrv = 0, ponsrf = 0, ccx = 0;
};

void pr_knot(const char *label, const double *knot)
{
    // A null knot pointer prints as 0, so a 0 in the dump can mean either a knot at zero or no
    // knot.
    const double k = knot ? *knot : 0.0;
    pr_vec(label, &k, 1);
}

// Handles one innermost record of the cache: counts the results hanging from it and, when print is
// set, shows them. The counting stays outside the print tests, so the summary is the same in both
// modes.
void walk_vb(ks_xss_ve_vb *vb, int k, int print, VeCounts &n)
{
    ++n.vb;
    if (print) {
        std::printf("\n");
        std::printf("      ******** VB RECORD #%d *********\n", k);
        pr_knot("      knot:", vb->knot);
        std::printf("\n");
        // The status fields are printed as raw two-bit values from 0 to 3, while the tests below
        // treat any nonzero value as computed. For example, q = 9 read at shift 2 gives 2, and at
        // shift 0 gives 1.
        std::printf("      q_VASB, q_VBSA: %d %d\n", qbit(vb, KS_XSS_VE_Q_VASB),
                    qbit(vb, KS_XSS_VE_Q_VBSA));
    }
    // Status and pointer are both required, because a nonzero status may come without a stored
    // result; such a field adds nothing to the count.
    if (qbit(vb, KS_XSS_VE_Q_VASB) && vb->VAonSB) {
        ++n.ponsrf;
        if (print) {
            std::printf("      VAonSB: \n");
            pr_ponsrf(vb->VAonSB);
        }
    }
    if (qbit(vb, KS_XSS_VE_Q_VBSA) && vb->VBonSA) {
        ++n.ponsrf;
        if (print) {
            std::printf("      VBonSA: \n");
            pr_ponsrf(vb->VBonSA);
        }
    }
    if (print) {
        std::printf("      q_VAEB: %d %d\n", qbit(vb, KS_XSS_VE_Q_VAEB(0)),
                    qbit(vb, KS_XSS_VE_Q_VAEB(1)));
        std::printf("      q_VBEA: %d %d\n", qbit(vb, KS_XSS_VE_Q_VBEA(0)),
                    qbit(vb, KS_XSS_VE_Q_VBEA(1)));
    }
    // The index i selects one of the two edges of the other surface that the vertex was compared
    // with.
    for (int i = 0; i < 2; ++i) {
        if (qbit(vb, KS_XSS_VE_Q_VAEB(i)) && vb->VAonEB[i]) {
            ++n.poncrv;
            if (print) {
                std::printf("      VAonEB[%d]: \n", i);
                pr_poncrv(vb->VAonEB[i], 3);
            }
        }
        if (qbit(vb, KS_XSS_VE_Q_VBEA(i)) && vb->VBonEA[i]) {
            ++n.poncrv;
            if (print) {
                std::printf("      VBonEA[%d]: \n", i);
                pr_poncrv(vb->VBonEA[i], 3);
            }
        }
    }
    bool any = false;
    // A first pass over the eight edge/edge fields, so that a record with none of them computed
    // prints one line in place of the whole table.
    for (int j = 0; j < 2; ++j)
        for (int l = 0; l < 2; ++l)
            if (qbit(vb, KS_XSS_VE_Q_EAEB(j, l)) || qbit(vb, KS_XSS_VE_Q_EBEA(j, l)))
                any = true;
    if (!any) {
        if (print)
            std::printf("      All q_ExE's = 0\n");
        // Leaving early loses no counts, since the loop below counts a ring only under a nonzero
        // status.
        return;
    }
    for (int j = 0; j < 2; ++j)
        for (int l = 0; l < 2; ++l) {
            const int qa = qbit(vb, KS_XSS_VE_Q_EAEB(j, l));
            if (print)
                std::printf("      q_EAEB[%d][%d]: %d\n", j, l, qa);
            if (qa && vb->EAxEB[j][l]) {
                if (print)
                    std::printf("      EAxEB[%d][%d]: \n", j, l);
                // The ring is walked even when print is 0, because pr_ccxd_ring is also what adds
                // its records to n.ccx.
                pr_ccxd_ring(vb->EAxEB[j][l], 3, print, &n.ccx);
            }
            const int qb = qbit(vb, KS_XSS_VE_Q_EBEA(j, l));
            if (print)
                std::printf("      q_EBEA[%d][%d]: %d\n", j, l, qb);
            if (qb && vb->EBxEA[j][l]) {
                if (print)
                    std::printf("      EBxEA[%d][%d]: \n", j, l);
                pr_ccxd_ring(vb->EBxEA[j][l], 3, print, &n.ccx);
            }
        }
}

// --------------------------------------------------------------- trees

void pr_csxd(const ks_csxd_eps *c)
{
    // The values are printed in exponent form with 14 decimals, that is 15 significant digits,
    // left-justified in 21 columns.
    std::printf("\n");
    std::printf("        t: %-21.14e\n", c->t);
    std::printf("        u: %-21.14e\n", c->uv[0]);
    std::printf("        v: %-21.14e\n", c->uv[1]);
    std::printf("        C[0]: %-21.14e\n", c->C[0]);
    std::printf("        C[1]: %-21.14e\n", c->C[1]);
    std::printf("        C[2]: %-21.14e\n", c->C[2]);
    std::printf("        S[0]: %-21.14e\n", c->S[0]);
    std::printf("        S[1]: %-21.14e\n", c->S[1]);
    std::printf("        S[2]: %-21.14e\n", c->S[2]);
    std::printf("        dist: %-21.14e\n", c->dist);
    std::printf("        atkn .. t: %d, u: %d, v: %d\n", c->at_t_knot, c->at_u_knot, c->at_v_knot);
    std::printf("        md .. CSu: %d, CSv: %d, SC: %d\n", c->md_C_to_su, c->md_C_to_sv,
                c->md_S_to_C);
    std::printf("        parallel: %d, from: %d, to: %d\n", c->parallel, c->from, c->to);
}

double knot_of(const double *k) { return k ? *k : 0.0; }

void pr_tree(ks_Hspsp *h, bool treeA)
{
    // One routine covers both trees: treeA selects the root and the wording. The two format
    // strings of each choice take the same arguments, and a change to one has to be made to the
    // other.
    ks_xss_tnode *root = treeA ? h->treeA : h->treeB;
    std::printf(treeA ? "\nLooping over treeA's leaves\n" : "\nLooping over treeB's leaves\n");
    if (!root)
        return;
    for (ks_xss_tnode *leaf = ks_xss_tree_init_leaf(root); leaf;
         leaf = ks_xss_tree_next_leaf(leaf)) {
        const ks_snode *sn = leaf->snode;
        std::printf(treeA ? "\n  nodeA: u = %-21.14e, v = %-21.14e\n"
                          : "\n  nodeB: u = %-21.14e, v = %-21.14e\n",
                    sn ? knot_of(sn->u) : 0.0, sn ? knot_of(sn->v) : 0.0);
        // The overlap links form an open list ending in null, not a ring, so they are followed
        // with a plain loop and not with each_in_ring.
        for (ks_xss_ovref *link = leaf->tnode; link; link = link->next) {
            const ks_xss_tnode *other = link->leaf;
            // A link without a leaf, or a leaf without a bispan node, is still listed, with zeros
            // for its parameters.
            const ks_snode *on = other ? other->snode : nullptr;
            std::printf(treeA ? "\n    tnodeB: u = %-21.14e, v = %-21.14e\n"
                              : "\n    tnodeA: u = %-21.14e, v = %-21.14e\n",
                        on ? knot_of(on->u) : 0.0, on ? knot_of(on->v) : 0.0);
            if (leaf->snode && on) {
                // Only made here; refused memory leaves the index as it was.
                ks_spAspB *pair = nullptr;
                // ks_xss_find_AB takes the node of A first and that of B second, so the two are
                // exchanged when the leaves of tree B are being walked. The call may add a pair to
                // the index of h, so this dump can change the structure it prints.
                ks_xss_find_AB(h, treeA ? leaf->snode : other->snode,
                               treeA ? other->snode : leaf->snode, &pair);
            }
            // One ring of edge/surface crossings for each of the four sides of this leaf's bispan;
            // sides without crossings are passed over silently.
            for (int i = 0; i < 4; ++i) {
                if (!link->exbi[i])
                    continue;
                std::printf(treeA ? "\n      edge %d of nodeA vs tnodeB\n"
                                  : "\n      edge %d of nodeB vs tnodeA\n",
                            i);
                each_in_ring(link->exbi[i], [](ks_csxd_eps *c, int) { pr_csxd(c); });
            }
        }
    }
}

} // namespace

void ks_pr_xss_treecs(ks_Hspsp *hspsp)
{
    if (!hspsp)
        return;
    // Each pass shows the crossings of one tree's own edges with the leaves of the other, so both
    // passes are needed to see the crossings of either surface's edges.
    pr_tree(hspsp, true);
    pr_tree(hspsp, false);
}

// Prints the tolerances and then two nested rings: the segments, and within each segment its
// points.
void ks_pr_xss_segs(const char *title, KS_XSS_HEADER *hsegs)
{
    std::printf("Surface/surface inters. segment data for %s\n", title ? title : "");
    if (!hsegs || !hsegs->pseg0) {
        std::printf("no point segments\n");
        return;
    }
    std::printf("eps  = ");
    std::printf("%.15g", hsegs->eps);
    std::printf(" ftol = ");
    std::printf("%.15g", hsegs->ftol);
    std::printf("\n");
    std::printf("point segments:\n");
    each_in_ring(hsegs->pseg0, [](ks_xss_ptseg *s, int k) {
        std::printf("\n   point segment # %d", k);
        std::printf("   lhsA, rhsA, lhsB, rhsB: %d  %d  %d  %d\n", s->lhsA, s->rhsA, s->lhsB,
                    s->rhsB);
        // The point numbers start from 1 again in each segment. A segment with a null first point
        // prints its heading and side codes only.
        each_in_ring(s->xssd0, [](ks_xssd *d, int j) {
            char buf[24];
            pr_number("%d", j, buf, sizeof buf);
            pr_xssd(d, buf);
        });
    });
}

// Lists the segments whose two ends do not meet. Nothing is printed when there are no segments at
// all, whereas a set of complete segments gets a closing line saying so.
void ks_pr_xss_unfin(KS_XSS_HEADER *hsegs)
{
    if (!hsegs || !hsegs->pseg0)
        return;
    int unfinished = 0;
    each_in_ring(hsegs->pseg0, [&](ks_xss_ptseg *s, int k) {
        // The return leaves only the lambda, so the walk goes on with the next segment. A segment
        // reported here is not part of the total printed at the end.
        if (!s->xssd0 || !s->xssd1) {
            std::printf("\npoint segment %d has null end xssd\n", k);
            return;
        }
        // A segment counts as finished when its ends share a V_id, or when it starts with code -2
        // and ends with code 2, the codes given to points at poles. Ends with V_id 4 and 7 pass
        // with codes -2 and 2, but are reported with codes -1 and 2.
        const bool closed_run = s->xssd0->s_e_i == -2 && s->xssd1->s_e_i == 2;
        if (s->xssd0->V_id != s->xssd1->V_id && !closed_run) {
            ++unfinished;
            std::printf("\npoint segment # %d is unfinished:\n", k);
            pr_xssd(s->xssd0, "ssxd0");
            pr_xssd(s->xssd1, "ssxd1");
        }
    });
    if (unfinished)
        std::printf("\nTotal of %d unfinished point segments\n", unfinished);
    else
        std::printf("  No unfinished point segments\n");
}

// Prints the state of the whole bispan index from the outside in: points not yet assigned to a
// pair, the global common normals, then each node of A with its pairs.
void ks_pr_xss_ph(const char *title, ks_Hspsp *hspsp)
{
    std::printf("Surface bispan intersection data for %s\n", title ? title : "");
    if (!hspsp)
        return;
    if (hspsp->xssd0) {
        std::printf("undistributed ssxd points\n");
        pr_xssd_ring(hspsp->xssd0);
    } else {
        std::printf("no undistributed ssxds\n");
    }
    // A missing cnormh record prints nothing. The state is tested before the list, so cnormd0 is
    // consulted only when state is neither -1, no special case, nor 0, not yet computed.
    if (const ks_cnormh *ch = hspsp->cnormh) {
        if (ch->state == -1) {
            std::printf("no global common normal points; not special case\n");
        } else if (ch->state == 0) {
            std::printf("special case global cnorms not yet computed\n");
        } else if (ch->cnormd0) {
            std::printf("special case global cnorms\n");
            pr_cnorm_ring(ch->cnormd0);
        } else {
            std::printf("no special case global cnorms were found\n");
        }
    }
    if (!hspsp->spA0) {
        std::printf("no nodeA nodes\n");
        return;
    }
    each_in_ring(hspsp->spA0, [](ks_xss_spA *a, int k) {
        char buf[24];
        pr_number("%d", k, buf, sizeof buf);
        pr_spA(a, buf);
    });
}

// Walks the four nested rings of the cache, UA, VA, UB and VB, tallying records at each level.
// With print 0 the records stay silent and only the memory summary appears; a null ve gives a
// summary of zeros.
int ks_xss_pr_ve(ks_xss_ve *ve, int print)
{
    VeCounts n;
    if (print) {
        std::printf("\nV/E data structure\n\n");
        std::printf("Root UA node: %p\n", ve ? (void *)ve->ua0 : nullptr);
        std::printf("Current leaf: %p\n\n", ve ? (void *)ve->cur : nullptr);
    }
    if (ve)
        each_in_ring(ve->ua0, [&](ks_xss_ve_ua *ua, int ku) {
            ++n.ua;
            if (print) {
                std::printf("\n");
                std::printf("******** UA RECORD #%d *********\n", ku);
                pr_knot("knot:", ua->knot);
                std::printf("first VA: %p\n\n", (void *)ua->va0);
            }
            // Record numbers restart within each parent ring, whereas the tallies in n run on over
            // the whole cache.
            each_in_ring(ua->va0, [&](ks_xss_ve_va *va, int kv) {
                ++n.va;
                if (print) {
                    std::printf("\n");
                    std::printf("  ******** VA RECORD #%d *********\n", kv);
                    pr_knot("knot:", va->knot);
                    std::printf("  first UB: %p\n\n", (void *)va->ub0);
                }
                each_in_ring(va->ub0, [&](ks_xss_ve_ub *ub, int kb) {
                    ++n.ub;
                    if (print) {
                        std::printf("\n");
                        std::printf("    ******** UB RECORD #%d *********\n", kb);
                        std::printf("    knot: %f\n", knot_of(ub->knot));
                        std::printf("    first VB: %p\n\n", (void *)ub->vb0);
                    }
                    each_in_ring(ub->vb0,
                                 [&](ks_xss_ve_vb *vb, int k) { walk_vb(vb, k, print, n); });
                });
            });
        });
    // Each count times the size of its record, so 2 UA records with 3 VA records each contribute 2
    // UA sizes and 6 VA sizes. The ve record itself and any allocator overhead are not included,
    // and a result reached from two VB records would be counted twice.
    const size_t bytes = (size_t)n.ua * sizeof(ks_xss_ve_ua) + (size_t)n.va * sizeof(ks_xss_ve_va) +
                         (size_t)n.ub * sizeof(ks_xss_ve_ub) + (size_t)n.vb * sizeof(ks_xss_ve_vb) +
                         (size_t)n.poncrv * sizeof(ks_pt_on_res) +
                         (size_t)n.ponsrf * sizeof(ks_pt_on_srf_res) +
                         (size_t)n.ccx * sizeof(ks_ccxd_eps);
    std::printf("\n***** SUMMARY OF VE DATA MEMORY ******\n");
    std::printf("   number of uA's: %d\n", n.ua);
    std::printf("   number of vA's: %d\n", n.va);
    std::printf("   number of uB's: %d\n", n.ub);
    std::printf("   number of vB's: %d\n", n.vb);
    std::printf("   number of poncrv's: %d\n", n.poncrv);
    std::printf("   number of ponsrf's: %d\n", n.ponsrf);
    std::printf("   number of ccxeps's: %d\n", n.ccx);
    // The return value is that of printf: the number of characters in this last line, or a
    // negative value on an output error. It is not the byte total.
    return std::printf("   total bytes allocated for VE data: %zu\n", bytes);
}
