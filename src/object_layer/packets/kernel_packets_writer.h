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

#include "core/api.h"
#include "packet_write_context.h"
#include "signal_base.h"
#ifdef PNKS_EDITION_32
#include "reference_count.h"
#endif

struct ks_spline;
struct ks_curve;
struct ks_surface;
struct ks_tedge;
struct ks_boundary;
struct ks_face;
struct ks_shell;

namespace zmKS {

class ksCompactSpline;
class ksCompactSurface;
#ifdef PNKS_EDITION_32
class KSShared;
#endif

// Packet names, shared by the writer and the reader.
extern const char *const packetSpline;   // "zm.ks.spline"
extern const char *const packetCurve;    // "zm.ks.curve"
extern const char *const packetSurface;  // "zm.ks.surface"
extern const char *const packetTEdge;    // "zm.ks.tEdge"
extern const char *const packetBoundary; // "zm.ks.boundary"
extern const char *const packetFace;     // "zm.ks.face"
extern const char *const packetShell;    // "zm.ks.shell"
extern const char *const packetCompactSpline;  // "zm.ks.compact_spline"
extern const char *const packetCompactSurface; // "zm.ks.compact_surface"
extern const char *const packetShared;         // "zm.ks.shared"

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

    // The packet of a compact object (nothing for null).  A compact object
    // no reader would take back (no storage, a dimension or form out of
    // range, knots that are not finite and rising over a non-empty domain)
    // fails the stream instead.
    void writeKSCompactSpline(const ksCompactSpline *c);
    void writeKSCompactSurface(const ksCompactSurface *s);

#ifdef PNKS_EDITION_32
    // Inside a packet being written: the object's own packet when the
    // stream holds none for it yet (placed in front of the open packet),
    // then a reference to it (null for an empty handle).
    void writeKSCompactSplineHandle(zm::Reference<ksCompactSpline> handle);
    void writeKSCompactSurfaceHandle(zm::Reference<ksCompactSurface> handle);

    // Switches, each on after construction; with all four on the packets
    // are the plain ones.  Off: no 3-D curve packet before a trimming edge
    // and a null edge reference in it; a null twin reference; null next and
    // prev references in face packets; a null owner reference in them.
    void write3DTrimCurves(bool on) { trimCurves3D_ = on; }
    void writeTEdgeTwinReferences(bool on) { twinReferences_ = on; }
    void writeFaceListReferences(bool on) { faceListReferences_ = on; }
    void writeFaceOwnerReferences(bool on) { faceOwnerReferences_ = on; }

private:
    bool trimCurves3D_ = true;
    bool twinReferences_ = true;
    bool faceListReferences_ = true;
    bool faceOwnerReferences_ = true;
#endif
};

// The three sub-packets of a compact spline (no packet framing): the
// header, the control points, the knots.  A spline no reader would take
// back marks the context failed (ioWriteContext::refuse) and writes
// nothing.
KS_API void writeCompactSpline(zmKS::ioWriteContext &io, const ksCompactSpline &c);
// The four sub-packets of a compact surface: header, points, u and v knots.
KS_API void writeCompactSurface(zmKS::ioWriteContext &io, const ksCompactSurface &s);

#ifdef PNKS_EDITION_32
// The packet "zm.ks.shared" of the record (nothing for null): when its
// object is a spline, the spline's packet first; then the record's packet,
// one reference to its object.
KS_API void writePF(KSShared *shared, WriteInterface &writer);
#endif

} // namespace zmKS

#endif
