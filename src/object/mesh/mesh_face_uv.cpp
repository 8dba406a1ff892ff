// A mesh face's triangle in the parameter space of the surface its vertices
// lie on, and the triangle's orientation there.
#include "core/scratch_internal.h"
#include "object/mesh/mesh_face_class.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"

namespace {

bool is_a(const ks_ob *ob, ks_class_id id) { return ob && ks_child(ks_id_object(ob), id) != 0; }

} // namespace

extern "C" int rma_get_meshface_uv(KS_MESHFACE *face, ks_surface **surface, int *flipped, double uv1[2],
                                   double uv2[2], double uv3[2])
{
    if (surface)
        *surface = nullptr;
    if (flipped)
        *flipped = 0;
    if (!face || !surface || !flipped || !uv1 || !uv2 || !uv3)
        return -1;
    KS_MESHVERTEX *V[3] = {nullptr, nullptr, nullptr};
    if (ks_get_meshface_vertex(face, &V[0], &V[1], &V[2]) != 0 || !V[0] || !V[1] || !V[2])
        return -8;
    ks_ob *obj[3];
    double p[3][2];
    for (int i = 0; i < 3; ++i) {
        if (ks_get_meshvertex_object(V[i], &obj[i], p[i]) != 0)
            return -1 - i;
        if (is_a(obj[i], KS_TEDGE_ID)) {
            // A vertex on a trimming edge lies on the edge's face, at the
            // point of its parameter-space curve.
            const ks_boundary *b = static_cast<ks_tedge *>(obj[i])->owner;
            ks_ob *pedge = ks_index(obj[i], 1);
            obj[i] = b ? b->owner : nullptr;
            if (!obj[i])
                return -1 - i;
            const int dim = pedge ? ks_dim(pedge) : 0;
            if (dim < 2)
                return -4 - i;
            ks::scratch<16> X(dim);
            if (!X || ks_eval1_0(p[i][1], pedge, X.get()) < 0)
                return -4 - i;
            p[i][0] = X.get()[0];
            p[i][1] = X.get()[1];
        }
    }
    if (obj[0] != obj[1] || obj[1] != obj[2])
        return -7;
    // A vertex at a collapsed side has no proper value of the free
    // parameter: it takes the mean of its neighbours', so the triangle does
    // not collapse onto a line.
    for (int j = 0; j < 3; ++j) {
        const unsigned s = ks_mv_singular(V[j]);
        const int c = s == 1 || s == 3 ? 0 : s == 2 || s == 4 ? 1 : -1;
        if (c < 0)
            continue;
        const double a = p[(j + 1) % 3][c], b = p[(j + 2) % 3][c];
        if (a != b)
            p[j][c] = 0.5 * (a + b);
    }
    double *out[3] = {uv1, uv2, uv3};
    for (int i = 0; i < 3; ++i) {
        out[i][0] = p[i][0];
        out[i][1] = p[i][1];
    }
    ks_ob *o = obj[0];
    if (is_a(o, KS_SURFACE_ID)) {
        *surface = static_cast<ks_surface *>(o);
    } else if (is_a(o, KS_FACE_ID)) {
        const ks_face *f = static_cast<const ks_face *>(o);
        *flipped = f->flipnorm ? 1 : 0;
        *surface = f->srf;
    }
    return *surface ? 0 : -1;
}

extern "C" int rma_check_meshface_orientation(KS_MESHFACE *face)
{
    ks_surface *srf = nullptr;
    int flipped = 0;
    double a[2], b[2], c[2];
    const int r = rma_get_meshface_uv(face, &srf, &flipped, a, b, c);
    if (r != 0)
        return r;
    double x = (a[0] - b[0]) * (a[1] + b[1]) + (b[0] - c[0]) * (c[1] + b[1]) + (c[0] - a[0]) * (c[1] + a[1]);
    if (x == 0.0)
        return 2;
    if (flipped)
        x = -x;
    return x < 0.0 ? 1 : 0;
}
