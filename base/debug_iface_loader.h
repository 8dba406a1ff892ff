/* Drawing interfaces of a debug viewer, found by name in the running
 * process: a viewer (or a host linked with one) provides a C function of
 * that name, taking nothing and answering its interface.  Nothing of the
 * viewer is part of the kernel. */
#ifndef KS_BASE_DEBUG_IFACE_LOADER_H
#define KS_BASE_DEBUG_IFACE_LOADER_H

#ifndef __cplusplus
#error "debug_iface_loader.h is a C++ header"
#endif

namespace zmDebugDraw {

// The root of every drawing interface; its one operation is the viewer's
// own and the kernel never calls it.
class BaseIFace {
public:
    virtual void viewerInfo() = 0;

protected:
    ~BaseIFace() = default;
};

// The interface answered by the process's C function `name`; null when no
// such function exists or it answers null.
BaseIFace *loadIFace(const char *name);

} // namespace zmDebugDraw

#endif
