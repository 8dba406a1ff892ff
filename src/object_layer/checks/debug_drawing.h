/* Sending splines, surfaces, faces and shells to a debug viewer from a host
 * or a debugger.  The viewer is reached through its drawing interface,
 * found once by the name "getKSIFace" and kept for the process; each
 * function forwards its object (null included) to the matching operation.
 * What drawing, adding and adding by pointer mean is the viewer's business.
 * Without a drawing interface the functions do nothing, and the next call
 * looks for the interface again.
 *
 * The C++ functions are inline in this header; the library exports their
 * C entry points (zmDebugDraw_drawSpline and so on), so that a host or a
 * debugger reaches them by plain names.  The interface is looked up without
 * a lock. */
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

// The exported entry points, with C linkage.
extern "C" {
KS_API void zmDebugDraw_drawSpline(const struct ks_spline *bs);
KS_API void zmDebugDraw_drawAddSpline(const struct ks_spline *bs);
KS_API void zmDebugDraw_drawAddSplinePtr(const struct ks_spline *bs);
KS_API void zmDebugDraw_drawSurface(const struct ks_surface *srf);
KS_API void zmDebugDraw_drawAddSurface(const struct ks_surface *srf);
KS_API void zmDebugDraw_drawAddSurfacePtr(const struct ks_surface *srf);
KS_API void zmDebugDraw_drawFace(const struct ks_face *face);
KS_API void zmDebugDraw_drawAddFace(const struct ks_face *face);
KS_API void zmDebugDraw_drawAddFacePtr(const struct ks_face *face);
KS_API void zmDebugDraw_drawShell(const struct ks_shell *shell);
KS_API void zmDebugDraw_drawAddShell(const struct ks_shell *shell);
KS_API void zmDebugDraw_drawAddShellPtr(const struct ks_shell *shell);
}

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

// The functions a C++ host calls; each forwards to the exported C entry
// point of the same name below (zmDebugDraw_drawSpline, ...), which is what
// a debugger or a host calls by name.
inline void drawSpline(const ks_spline *bs)
{
    zmDebugDraw_drawSpline(bs);
}
inline void drawAddSpline(const ks_spline *bs)
{
    zmDebugDraw_drawAddSpline(bs);
}
inline void drawAddSplinePtr(const ks_spline *bs)
{
    zmDebugDraw_drawAddSplinePtr(bs);
}
inline void drawSurface(const ks_surface *srf)
{
    zmDebugDraw_drawSurface(srf);
}
inline void drawAddSurface(const ks_surface *srf)
{
    zmDebugDraw_drawAddSurface(srf);
}
inline void drawAddSurfacePtr(const ks_surface *srf)
{
    zmDebugDraw_drawAddSurfacePtr(srf);
}
inline void drawFace(const ks_face *face)
{
    zmDebugDraw_drawFace(face);
}
inline void drawAddFace(const ks_face *face)
{
    zmDebugDraw_drawAddFace(face);
}
inline void drawAddFacePtr(const ks_face *face)
{
    zmDebugDraw_drawAddFacePtr(face);
}
inline void drawShell(const ks_shell *shell)
{
    zmDebugDraw_drawShell(shell);
}
inline void drawAddShell(const ks_shell *shell)
{
    zmDebugDraw_drawAddShell(shell);
}
inline void drawAddShellPtr(const ks_shell *shell)
{
    zmDebugDraw_drawAddShellPtr(shell);
}
} // namespace zmDebugDraw

#endif
