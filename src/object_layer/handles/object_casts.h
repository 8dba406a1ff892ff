/* Kernel records seen as the generic object and back, mapped in place by
 * the base library's affine and projective matrices, and deleted through
 * typed pointers.
 *
 * C++ only.  An affine matrix holds four columns of three (the images of
 * the x, y and z axes, then the translation); a projective matrix is stored
 * by columns. */
#ifndef KS_OBJECT_LAYER_OBJECT_CASTS_H
#define KS_OBJECT_LAYER_OBJECT_CASTS_H

#ifndef __cplusplus
#error "object_casts.h is a C++ header"
#endif

#include "linear_values.h"
#include "core/api.h"
#include "object/model/class_registry.h"

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_tedge;
struct ks_boundary;
struct ks_face;
struct ks_shell;

namespace zmKS {

// Maps the object in place through its class's transform.  0 when mapped
// or when the object is not three-dimensional (nothing is done then); -1
// for a null object or one whose class cannot take the map.
KS_API int transform(const zmLinear::AffineMatrix &m, ks_ob *ob);
KS_API int transform(const zmLinear::AffineMatrix &m, ks_spline *bs);
KS_API int transform(const zmLinear::AffineMatrix &m, ks_curve *crv);
KS_API int transform(const zmLinear::AffineMatrix &m, ks_surface *srf);
KS_API int transform(const zmLinear::AffineMatrix &m, ks_face *face);
KS_API int transform(const zmLinear::AffineMatrix &m, ks_shell *shell);
KS_API int transform(const zmLinear::ProjMatrix &m, ks_ob *ob);
KS_API int transform(const zmLinear::ProjMatrix &m, ks_spline *bs);
KS_API int transform(const zmLinear::ProjMatrix &m, ks_curve *crv);
KS_API int transform(const zmLinear::ProjMatrix &m, ks_surface *srf);
KS_API int transform(const zmLinear::ProjMatrix &m, ks_face *face);
KS_API int transform(const zmLinear::ProjMatrix &m, ks_shell *shell);

// The same record as a generic object.
KS_API ks_ob *asObject(ks_spline *bs);
KS_API ks_ob *asObject(ks_curve *crv);
KS_API ks_ob *asObject(ks_surface *srf);
KS_API ks_ob *asObject(ks_face *face);
KS_API ks_ob *asObject(ks_shell *shell);
KS_API ks_ob *asObject(ks_boundary *bnd);
KS_API ks_ob *asObject(ks_tedge *te);

// The same record typed when it is of that class; null otherwise.
KS_API ks_spline *asSpline(ks_ob *ob);
KS_API ks_curve *asCurve(ks_ob *ob);
KS_API ks_surface *asSurface(ks_ob *ob);
KS_API ks_face *asFace(ks_ob *ob);
KS_API ks_shell *asShell(ks_ob *ob);
KS_API ks_boundary *asBoundary(ks_ob *ob);
KS_API ks_tedge *asTEdge(ks_ob *ob);

// ks_delete of the object; the caller's pointer becomes null.  Returns 0.
KS_API int ksDelete(ks_spline **bs);
KS_API int ksDelete(ks_curve **crv);
KS_API int ksDelete(ks_surface **srf);
KS_API int ksDelete(ks_face **face);
KS_API int ksDelete(ks_shell **shell);
KS_API int ksDelete(ks_boundary **bnd);
KS_API int ksDelete(ks_tedge **te);

} // namespace zmKS

#endif
