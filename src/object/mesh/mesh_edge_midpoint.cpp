// The midpoint of a mesh edge, on the exact geometry its vertices lie on
// when they share an object: the way a host refines a mesh on the
// underlying curves, trimming edges, surfaces and faces.
#include "core/scratch_internal.h"
#include "object/mesh/mesh_edge_class.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"

namespace {

bool is_tedge(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_TEDGE_ID) != 0; }

// The face a trimming edge belongs to (through its boundary), or null.
ks_face *face_of(ks_ob *ob)
{
    if (!is_tedge(ob))
        return nullptr;
    const ks_boundary *b = static_cast<ks_tedge *>(ob)->owner;
    return b ? b->owner : nullptr;
}

// The point (u, v) of a trimming edge's parameter-space curve at its pedge
// parameter p[1], written over p; false when it cannot be evaluated.
bool pedge_point(ks_ob *te, double p[2])
{
    ks_ob *pedge = ks_index(te, 1);
    const int dim = pedge ? ks_dim(pedge) : 0;
    if (dim < 2)
        return false;
    ks::scratch<16> X(dim);
    if (!X || ks_eval1_0(p[1], pedge, X.get()) < 0)
        return false;
    p[0] = X.get()[0];
    p[1] = X.get()[1];
    return true;
}

// A vertex at the collapsed side of a surface takes the free parameter from
// the other end of the edge, so the midpoint lies on that end's meridian.
void singular_adjust(double p[2], unsigned singular, const double q[2])
{
    if (singular == 1 || singular == 3)
        p[0] = q[0];
    else if (singular == 2 || singular == 4)
        p[1] = q[1];
}

// Evaluates the midpoint on o and hands back the answer: kind on success,
// -1 with *owner cleared on failure.
int finish(ks_ob *o, int kind, const double *mid, double P[3], ks_ob **owner, double params[2])
{
    double X[3];
    if (!ks::mesh::object_point(o, kind, mid, X)) {
        *owner = nullptr;
        return -1;
    }
    *owner = o;
    if (P)
        for (int i = 0; i < 3; ++i)
            P[i] = X[i];
    if (params) {
        params[0] = mid[0];
        if (kind == 2)
            params[1] = mid[1];
    }
    return kind;
}

} // namespace

extern "C" int ks_get_meshedge_midpoint(KS_MESHEDGE *edge, double P[3], ks_ob **owner, double params[2])
{
    KS_MESHVERTEX *v0 = nullptr, *v1 = nullptr;
    if (ks_get_meshedge_vertex(edge, &v0, &v1) != 0)
        return -1;
    if (owner)
        *owner = nullptr;
    if (!owner || ks_mv_type(v0) == 0 || ks_mv_type(v1) == 0) {
        if (P)
            for (int i = 0; i < 3; ++i)
                P[i] = 0.5 * (v0->coord[i] + v1->coord[i]);
        return 0;
    }
    ks_ob *o0 = v0->object, *o1 = v1->object;
    double p0[2] = {v0->param[0], v0->param[1]}, p1[2] = {v1->param[0], v1->param[1]};
    unsigned t0 = ks_mv_type(v0), t1 = ks_mv_type(v1);
    const unsigned s0 = ks_mv_singular(v0), s1 = ks_mv_singular(v1);

    // A vertex on a trimming edge of the face the other vertex lies on is
    // taken into that face's parameter space.
    if (t0 != t1) {
        if (t0 == 1 && o1 && face_of(o0) == o1) {
            if (!pedge_point(o0, p0))
                return -1;
            if (s0)
                singular_adjust(p0, s0, p1);
            o0 = o1;
            t0 = 2;
        } else if (t1 == 1 && o0 && face_of(o1) == o0) {
            if (!pedge_point(o1, p1))
                return -1;
            if (s1)
                singular_adjust(p1, s1, p0);
            o1 = o0;
            t1 = 2;
        }
        if (t0 != t1)
            return -1;
    }
    if (t0 > 2)
        return -1;

    if (t0 == 1) {
        const unsigned a0 = ks_me_at_end0(edge), a1 = ks_me_at_end1(edge);
        const bool along = ks_me_on_tedge(edge) != 0;
        ks_ob *o = o0;
        if (o0 != o1 || (is_tedge(o0) && !along)) {
            if (along || !is_tedge(o0) || !is_tedge(o1)) {
                if ((a0 != 0) == (a1 != 0))
                    return -1;
                o = a0 != 0 ? o1 : o0;
            } else {
                // Two trimming edges crossed by an edge that does not run
                // along them: the midpoint is taken on their face.
                ks_face *face = face_of(o0);
                if (!face || face != face_of(o1))
                    return -1;
                if (!pedge_point(o0, p0) || !pedge_point(o1, p1))
                    return -1;
                singular_adjust(p0, s0, p1);
                singular_adjust(p1, s1, p0);
                const double mid[2] = {0.5 * (p0[0] + p1[0]), 0.5 * (p0[1] + p1[1])};
                return finish(face, 2, mid, P, owner, params);
            }
        }
        if (a0 != 0 && a0 == a1)
            return -1;
        if (a0 != 0 || a1 != 0) {
            double dom[2];
            if (ks::curve_domain(o, dom) != 0)
                return -1;
            if (a0 == 1)
                p0[0] = dom[0];
            else if (a0 == 2)
                p0[0] = dom[1];
            if (a1 == 1)
                p1[0] = dom[0];
            else if (a1 == 2)
                p1[0] = dom[1];
        }
        const double mid[1] = {0.5 * (p0[0] + p1[0])};
        return finish(o, 1, mid, P, owner, params);
    }

    if (o0 != o1)
        return -1;
    singular_adjust(p0, s0, p1);
    singular_adjust(p1, s1, p0);
    const double mid[2] = {0.5 * (p0[0] + p1[0]), 0.5 * (p0[1] + p1[1])};
    return finish(o0, 2, mid, P, owner, params);
}
