/*
 * Defines the exported C entry points by macro, each fetching one shared, lazily found viewer
 * interface and passing its object on unchanged.
 */
#include "object_layer/checks/debug_drawing.h"

namespace zmDebugDraw {

namespace {

// Filled by the first successful look-up and kept for the process.
KSIFace *g_iface = nullptr;

KSIFace *iface()
{
    // The cast has no run-time check, so the object found must really have the virtual functions
    // of KSIFace in their declared order.
    if (!g_iface)
        g_iface = static_cast<KSIFace *>(loadIFace("getKSIFace"));
    return g_iface;
}

} // namespace

} // namespace zmDebugDraw

// fn names both the export and the interface operation, so the spellings must agree: drawFace
// yields zmDebugDraw_drawFace, which calls d->drawFace(ob).
#define KS_FORWARD(fn, type)                                                                       \
    extern "C" KS_API void zmDebugDraw_##fn(const type *ob)                                        \
    {                                                                                              \
        if (zmDebugDraw::KSIFace *d = zmDebugDraw::iface())                                        \
            d->fn(ob);                                                                             \
    }

KS_FORWARD(drawSpline, ks_spline)
KS_FORWARD(drawAddSpline, ks_spline)
KS_FORWARD(drawAddSplinePtr, ks_spline)
KS_FORWARD(drawSurface, ks_surface)
KS_FORWARD(drawAddSurface, ks_surface)
KS_FORWARD(drawAddSurfacePtr, ks_surface)
KS_FORWARD(drawFace, ks_face)
KS_FORWARD(drawAddFace, ks_face)
KS_FORWARD(drawAddFacePtr, ks_face)
KS_FORWARD(drawShell, ks_shell)
KS_FORWARD(drawAddShell, ks_shell)
KS_FORWARD(drawAddShellPtr, ks_shell)

#undef KS_FORWARD
