/* Kernel objects written as packets: splines, curves, surfaces, trimming
 * edges, boundaries, faces and shells, each after the objects it owns, so
 * that a reader meets children before their parents.
 *
 * C++ only.  The writer neither owns nor changes what it writes; a null
 * object writes nothing.  Whether the stream came out whole is the write
 * context's to say (zmKS::ioWriteContext::ok). */
#ifndef KS_OBJECT_LAYER_KERNEL_PACKETS_WRITER_H
#define KS_OBJECT_LAYER_KERNEL_PACKETS_WRITER_H

#ifndef __cplusplus
#error "kernel_packets_writer.h is a C++ header"
#endif

#include "object/core/api.h"
#include "packet_write_context.h"
#include "signal_base.h"

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_tedge;
struct ks_boundary;
struct ks_face;
struct ks_shell;

namespace zmKS {

// Packet names, shared by the writer and the reader.
extern const char *const packetSpline;   // "zm.ks.spline"
extern const char *const packetCurve;    // "zm.ks.curve"
extern const char *const packetSurface;  // "zm.ks.surface"
extern const char *const packetTEdge;    // "zm.ks.tEdge"
extern const char *const packetBoundary; // "zm.ks.boundary"
extern const char *const packetFace;     // "zm.ks.face"
extern const char *const packetShell;    // "zm.ks.shell"

class KS_API WriteInterface : public zmKS::ioClientWriteContext {
public:
    explicit WriteInterface(zmKS::ioWriteContext &context);
    ~WriteInterface() override;
    WriteInterface(const WriteInterface &) = delete;
    WriteInterface &operator=(const WriteInterface &) = delete;

    // Told of a spline (surface) written with notify set and a whole node
    // structure; of every face written.
    zmKS::SignalBase splineWritten;
    zmKS::SignalBase surfaceWritten;
    zmKS::SignalBase faceWritten;

    void writeKSSpline(ks_spline *bs, bool notify);
    // Every spline of the ring from bs0, then the curve.
    void writeKSCurve(ks_curve *crv);
    void writeKSSurface(ks_surface *srf, bool notify);
    // The 3-D curve (when there is one), the parameter-space curve, the edge.
    void writeKSTEdge(ks_tedge *te);
    // Every trimming edge of the loop, then the boundary.
    void writeKSBoundary(ks_boundary *bnd);
    // The surface (withSurface, and only when the stream holds no packet for
    // it yet), the boundaries, the face; faceWritten whatever notify says.
    void writeKSFace(ks_face *face, bool notify, bool withSurface);
    // writeKSFace for the face and every face after it in its ring.
    void writeKSFaceList(ks_face *face, bool notify, bool withSurface);
    // The faces with their surfaces, no notification but faceWritten, then
    // the shell.
    void writeKSShell(ks_shell *shell);
};

} // namespace zmKS

#endif
