// Class KS_TSS_MESH: the check of the rings, links, twins, vertices and the
// parameters of edge ends on surfaces and faces.
#include <cstdio>

#include "core/tolerance.h"
#include "object/model/check_rules_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/model/layer_operations.h"
#include "object/tessellation/tss_mesh_internal.h"

namespace ks {

namespace {

// Records a failed rule and leaves the check when it stops at the first.
#define TSS_FAIL(n)                                                                      \
    do {                                                                                 \
        if (r.fail(n))                                                                   \
            return r.result();                                                           \
    } while (0)

// 0 when the end is on no surface or face or lies in its domain; else the
// failed rule: 20 no domain, 21 (u, v) outside it (reported on standard
// output first).
int end_rule(const ks_tss_end &end)
{
    const ks_class_id id = ks_id_object(end.obj);
    if (id != KS_SURFACE_ID && id != KS_FACE_ID)
        return 0;
    double dom[4] = {0.0, 0.0, 0.0, 0.0};
    if (ks_domain(end.obj, dom) != 0)
        return 20;
    ks_mmbox box{dom, dom + 2};
    const double P[2] = {end.u, end.v};
    if (ks_box_pt_eps2(&box, P, KS_tol_knot2, 2))
        return 0;
    std::printf("Object: %s\n", ks_name(id));
    std::printf("Parameters: %d\n", ks_domain_dim(end.obj));
    std::printf("Domain: (%g, %g) to (%g, %g)\n", dom[0], dom[1], dom[2], dom[3]);
    std::printf("Point:  (%g, %g)\n", end.u, end.v);
    std::fflush(stdout);
    return 21;
}

int run_check(KS_TSS_MESH *m, rule_report &r)
{
    if (ks_check_class_rec(ks_id_object(m), KS_GOB_ID, "KS_TSS_MESH",
                           static_cast<int>(sizeof(KS_TSS_MESH))))
        TSS_FAIL(1);
    ks__layer_operations()->ks_tss_mesh_number_parts(m);

    // Polygons and their edge rings.
    ks_tss_poly *p = m->poly;
    bool poly_walk = true;
    for (int i = 0; i < m->num_poly; ++i, p = p->next) {
        if (!p || !p->next || !p->prev) {
            poly_walk = false;
            TSS_FAIL(2);
            break;
        }
        if (p->next->prev != p)
            TSS_FAIL(3);
        if (p->num_edge <= 0) {
            TSS_FAIL(4);
            continue;
        }
        ks_tss_edge *e = p->edge;
        bool edge_walk = true;
        for (int j = 0; j < p->num_edge; ++j, e = e->pnext) {
            if (!e || !e->pnext || !e->pprev) {
                edge_walk = false;
                TSS_FAIL(5);
                break;
            }
            if (e->pnext->pprev != e)
                TSS_FAIL(6);
            if (e->poly != p)
                TSS_FAIL(7);
        }
        if (edge_walk && e != p->edge)
            TSS_FAIL(8);
    }
    if (poly_walk && p != m->poly)
        TSS_FAIL(9);

    // The mesh's ring of edges, twins and the meeting of consecutive edges.
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < m->num_edge; ++i, e = e->next) {
        if (!e || !e->next || !e->prev) {
            TSS_FAIL(10);
            break;
        }
        const bool linked = e->pnext && e->pprev;
        if (!linked)
            TSS_FAIL(5);
        if (e->next->prev != e)
            TSS_FAIL(11);
        if (!e->poly)
            TSS_FAIL(12);
        if (e->twin) {
            if (e->twin->twin != e)
                TSS_FAIL(13);
            if (e->twin->vert[0] != e->vert[1] || e->twin->vert[1] != e->vert[0])
                TSS_FAIL(14);
        }
        if (linked && (e->pprev->vert[1] != e->vert[0] || e->pnext->vert[0] != e->vert[1]))
            TSS_FAIL(15);
        for (const ks_tss_end &end : e->end) {
            const int rule = end_rule(end);
            if (rule)
                TSS_FAIL(rule);
        }
    }

    // Vertices.
    ks_tss_vert *v = m->vert;
    for (int i = 0; i < m->num_vert; ++i, v = v->next) {
        if (!v || !v->next || !v->prev) {
            TSS_FAIL(22);
            break;
        }
        if (v->next->prev != v)
            TSS_FAIL(23);
        if (!v->edge)
            TSS_FAIL(24);
        else if (v->edge->vert[0] != v && v->edge->vert[1] != v)
            TSS_FAIL(25);
    }
    return r.result();
}

#undef TSS_FAIL

} // namespace

int tss_mesh_check(ks_ob *ob)
{
    rule_report r(ob, false, 0);
    return run_check(as_tss_mesh(ob), r);
}

int tss_mesh_check_debug(ks_ob *ob, int indent)
{
    rule_report r(ob, true, indent);
    run_check(as_tss_mesh(ob), r);
    return r.result();
}

} // namespace ks
