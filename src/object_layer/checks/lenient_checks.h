/* Lenient object checks for hosts that keep kernel topology in their own
 * documents: ks_check with the kink, empty-boundary, bad-normal and
 * edge-to-surface relaxations in force, forgiving a fixed set of findings
 * per object type (kinks of surfaces and polyline edges, the form flag of
 * tiny or open splines, and parents whose children all pass leniently).
 *
 * C++ only.  Each overload answers 0 when the object passes or only forgiven
 * findings remain, otherwise the number of the first finding (the negative
 * codes of ks_check passed on unchanged).  The relaxation counters and the
 * spline G1 switch are as they were when a call returns. */
#ifndef KS_OBJECT_LAYER_LENIENT_CHECKS_H
#define KS_OBJECT_LAYER_LENIENT_CHECKS_H

#ifndef __cplusplus
#error "lenient_checks.h is a C++ header"
#endif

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

class ksCheckInfo;

// ks_check under the lenient relaxations, which are undone afterwards.
KS_API int ksCheckLenient(ks_ob *ob);

KS_API int ks_check(ks_spline *bs);
KS_API int ks_check(ks_curve *crv);
KS_API int ks_check(ks_surface *srf);
KS_API int ks_check(ks_tedge *te);
KS_API int ks_check(ks_boundary *bnd);
KS_API int ks_check(ks_face *face);
KS_API int ks_check(ks_shell *shell);

// The same checks reporting into info (which may be null) where in the
// object tree they failed: info is attached to the kernel's check hooks for
// the call unless another collector already is, and the hooks the host had
// are back afterwards.  The checks of the children report into the same
// collector.
KS_API int ks_check(ks_spline *bs, ksCheckInfo *info);
KS_API int ks_check(ks_curve *crv, ksCheckInfo *info);
KS_API int ks_check(ks_surface *srf, ksCheckInfo *info);
KS_API int ks_check(ks_tedge *te, ksCheckInfo *info);
KS_API int ks_check(ks_boundary *bnd, ksCheckInfo *info);
KS_API int ks_check(ks_face *face, ksCheckInfo *info);
KS_API int ks_check(ks_shell *shell, ksCheckInfo *info);

} // namespace zmKS

#endif
