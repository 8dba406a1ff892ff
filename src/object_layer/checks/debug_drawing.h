/* Sending splines, surfaces, faces and shells to a debug viewer from a host
 * or a debugger.  The viewer is reached through its drawing interface,
 * found once by the name "getKSIFace" and kept for the process; each
 * function forwards its object (null included) to the matching operation.
 * What drawing, adding and adding by pointer mean is the viewer's business.
 * Without a drawing interface the functions do nothing, and the next call
 * looks for the interface again.
 *
 * C++ only.  The interface is looked up without a lock. */
#ifndef KS_OBJECT_LAYER_DEBUG_DRAWING_H
#define KS_OBJECT_LAYER_DEBUG_DRAWING_H

#ifndef __cplusplus
#error "debug_drawing.h is a C++ header"
#endif

#include "debug_iface_loader.h"
#include "core/api.h"

struct ks_spline;
struct ks_surface;
struct ks_face;
struct ks_shell;

namespace zmDebugDraw {

// The drawing interface as the kernel uses it: the operations after the
// viewer's own, in this order.
class KSIFace : public BaseIFace {
public:
    virtual void drawSpline(const ks_spline *bs) = 0;
    virtual void drawAddSpline(const ks_spline *bs) = 0;
    virtual void drawAddSplinePtr(const ks_spline *bs) = 0;
    virtual void drawSurface(const ks_surface *srf) = 0;
    virtual void drawAddSurface(const ks_surface *srf) = 0;
    virtual void drawAddSurfacePtr(const ks_surface *srf) = 0;
    virtual void drawFace(const ks_face *face) = 0;
    virtual void drawAddFace(const ks_face *face) = 0;
    virtual void drawAddFacePtr(const ks_face *face) = 0;
    virtual void drawShell(const ks_shell *shell) = 0;
    virtual void drawAddShell(const ks_shell *shell) = 0;
    virtual void drawAddShellPtr(const ks_shell *shell) = 0;

protected:
    ~KSIFace() = default;
};

KS_API void drawSpline(const ks_spline *bs);
KS_API void drawAddSpline(const ks_spline *bs);
KS_API void drawAddSplinePtr(const ks_spline *bs);
KS_API void drawSurface(const ks_surface *srf);
KS_API void drawAddSurface(const ks_surface *srf);
KS_API void drawAddSurfacePtr(const ks_surface *srf);
KS_API void drawFace(const ks_face *face);
KS_API void drawAddFace(const ks_face *face);
KS_API void drawAddFacePtr(const ks_face *face);
KS_API void drawShell(const ks_shell *shell);
KS_API void drawAddShell(const ks_shell *shell);
KS_API void drawAddShellPtr(const ks_shell *shell);

} // namespace zmDebugDraw

#endif
