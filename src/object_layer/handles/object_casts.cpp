/*
 * Both matrix kinds are brought to one row-ordered 4 x 4 array by overloads of apply, and a single
 * routine hands that array to ks_transform. Casting a record to the generic object is a plain
 * pointer conversion, while casting back compares the class id first. Deletion runs through one
 * template that works on a local generic pointer and then clears the caller's. The record headers
 * are included because these conversions need the complete types.
 */
#include "object_layer/handles/object_casts.h"

#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

namespace zmKS {

namespace {

// Rows of the 4 x 4 map from its elements.
int apply(ks_ob *ob, const double (&M)[4][4])
{
    if (!ob)
        return -1;
    // An object of another dimension is left untouched yet counts as success, so 0 alone does not
    // tell a caller that anything moved.
    if (ks_dim(ob) != 3)
        return 0;
    // ks_transform takes a table of row pointers, and M is const, so the values go into a local
    // copy that R points into.
    double rows[4][4];
    double *R[4];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            rows[i][j] = M[i][j];
        R[i] = rows[i];
    }
    return ks_transform(ob, R) < 0 ? -1 : 0;
}

int apply(ks_ob *ob, const zmLinear::AffineMatrix &a)
{
    double M[4][4];
    // Column j starts at m[3 * j], so the translation is read from m[9], m[10] and m[11] into the
    // last column.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            M[i][j] = a.m[i + 3 * j];
    M[3][0] = M[3][1] = M[3][2] = 0.0;
    M[3][3] = 1.0;
    return apply(ob, M);
}

int apply(ks_ob *ob, const zmLinear::ProjMatrix &p)
{
    double M[4][4];
    // Element (1, 2), for example, comes from m[4 * 2 + 1] = m[9].
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            M[i][j] = p.m[4 * j + i];
    return apply(ob, M);
}

// static_cast checks nothing at run time, so the id comparison is what makes the downcast valid;
// each caller must pair T with its own class id.
template <class T> T *typed(ks_ob *ob, ks_class_id id)
{
    return ob && ks_id_object(ob) == id ? static_cast<T *>(ob) : nullptr;
}

template <class T> int delete_typed(T **p)
{
    if (p && *p) {
        // A T ** does not convert to ks_ob **, hence the local pointer.
        ks_ob *ob = *p;
        ks_delete(&ob);
    }
    if (p)
        *p = nullptr;
    return 0;
}

} // namespace

int transform(const zmLinear::AffineMatrix &m, ks_ob *ob) { return apply(ob, m); }
int transform(const zmLinear::AffineMatrix &m, ks_spline *bs) { return apply(bs, m); }
int transform(const zmLinear::AffineMatrix &m, ks_curve *crv) { return apply(crv, m); }
int transform(const zmLinear::AffineMatrix &m, ks_surface *srf) { return apply(srf, m); }
int transform(const zmLinear::AffineMatrix &m, ks_face *face) { return apply(face, m); }
int transform(const zmLinear::AffineMatrix &m, ks_shell *shell) { return apply(shell, m); }
int transform(const zmLinear::ProjMatrix &m, ks_ob *ob) { return apply(ob, m); }
int transform(const zmLinear::ProjMatrix &m, ks_spline *bs) { return apply(bs, m); }
int transform(const zmLinear::ProjMatrix &m, ks_curve *crv) { return apply(crv, m); }
int transform(const zmLinear::ProjMatrix &m, ks_surface *srf) { return apply(srf, m); }
int transform(const zmLinear::ProjMatrix &m, ks_face *face) { return apply(face, m); }
int transform(const zmLinear::ProjMatrix &m, ks_shell *shell) { return apply(shell, m); }

ks_ob *asObject(ks_spline *bs) { return bs; }
ks_ob *asObject(ks_curve *crv) { return crv; }
ks_ob *asObject(ks_surface *srf) { return srf; }
ks_ob *asObject(ks_face *face) { return face; }
ks_ob *asObject(ks_shell *shell) { return shell; }
ks_ob *asObject(ks_boundary *bnd) { return bnd; }
ks_ob *asObject(ks_tedge *te) { return te; }

ks_spline *asSpline(ks_ob *ob) { return typed<ks_spline>(ob, KS_SPLINE_ID); }
ks_curve *asCurve(ks_ob *ob) { return typed<ks_curve>(ob, KS_CURVE_ID); }
ks_surface *asSurface(ks_ob *ob) { return typed<ks_surface>(ob, KS_SURFACE_ID); }
ks_face *asFace(ks_ob *ob) { return typed<ks_face>(ob, KS_FACE_ID); }
ks_shell *asShell(ks_ob *ob) { return typed<ks_shell>(ob, KS_SHELL_ID); }
ks_boundary *asBoundary(ks_ob *ob) { return typed<ks_boundary>(ob, KS_BOUNDARY_ID); }
ks_tedge *asTEdge(ks_ob *ob) { return typed<ks_tedge>(ob, KS_TEDGE_ID); }

int ksDelete(ks_spline **bs) { return delete_typed(bs); }
int ksDelete(ks_curve **crv) { return delete_typed(crv); }
int ksDelete(ks_surface **srf) { return delete_typed(srf); }
int ksDelete(ks_face **face) { return delete_typed(face); }
int ksDelete(ks_shell **shell) { return delete_typed(shell); }
int ksDelete(ks_boundary **bnd) { return delete_typed(bnd); }
int ksDelete(ks_tedge **te) { return delete_typed(te); }

} // namespace zmKS
