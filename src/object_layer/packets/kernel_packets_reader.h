/* Kernel objects read back from packets, and the repairs a packet may need
 * before its record is a kernel object: non-finite values, missing control
 * points or knots, knots too close together, open rings.
 *
 * C++ only.  Streams are untrusted: a packet whose header no record can be
 * built from, whose values are cut or of the wrong kind, or whose knots
 * decrease, is refused, and with it the stream (zmKS::ioReadContext reads a
 * stream whole or not at all).  Once every reference is bound the reader
 * checks that the records form trees the kernel can walk and free (each
 * record held once, rings linked both ways, owners and twins agreeing) and
 * repairs the rings of every shell. */
#ifndef KS_OBJECT_LAYER_KERNEL_PACKETS_READER_H
#define KS_OBJECT_LAYER_KERNEL_PACKETS_READER_H

#ifndef __cplusplus
#error "kernel_packets_reader.h is a C++ header"
#endif

#include "core/api.h"
#include "packet_read_context.h"
#include "packet_registry.h"
#ifdef PNKS_EDITION_32
#include "reference_count.h"
#endif

struct ks_boundary;
struct ks_face;
struct ks_shell;

namespace zmKS {

class ksCompactSpline;
class ksCompactSurface;

class KS_API ReadInterface : public zmKS::ioClientReadContext {
public:
    explicit ReadInterface(zmKS::ioReadContext &context);
    ReadInterface(const ReadInterface &other);
    ~ReadInterface() override;

    // Each builds the record of the context's current packet and declares
    // it, or refuses the packet having freed what it built.
    void readKSSpline();
    void readKSCurve();
    void readKSSurface();
    void readKSTEdge();
    void readKSBoundary();
    void readKSFace();
    void readKSShell();
    // A new compact object from the current packet, declared.  What the
    // stream then hands over is the caller's (in the 32-bit edition held by
    // no reference yet).
    void readKSCompactSpline();
    void readKSCompactSurface();
#ifdef PNKS_EDITION_32
    // Inside a packet being read: a reference to a compact object whose
    // packet came earlier in the stream, counted (empty for a null
    // reference).  A reference to anything else refuses the packet.  The
    // stream does not hand such an object over as its own: the references
    // hold it.
    zm::Reference<ksCompactSpline> readKSCompactSplineHandle();
    zm::Reference<ksCompactSurface> readKSCompactSurfaceHandle();
    // A new KSShared owning the object the packet's reference names (a
    // kernel record of this stream, held by nothing else, or null).
    void readKSShared();
#endif

    // Every reference bound: repairs the rings of the shells read, then
    // checks the records' links; false refuses the stream.  True hands the
    // compact objects held by references over to those references: a
    // reader derived from this one refuses a stream before calling it.
    bool streamRead() override;

    // Frees one record of a refused stream, its links to other records cut
    // first so that nothing else is reached.
    static void releaseRecord(void *object);
    // The same for the compact objects and the shared records.
    static void releaseCompactSpline(void *object);
    static void releaseCompactSurface(void *object);
#ifdef PNKS_EDITION_32
    static void releaseShared(void *object);
#endif
};

// A packet type that reads through one member of a reader.
template <class T> class ByMethod : public zmKS::ioPacketType {
public:
    typedef void (T::*Method)();
    typedef void (*Release)(void *object);
    ByMethod(const char *name, T *reader, Method method, Release release = &T::releaseRecord)
        : zmKS::ioPacketType(name), reader_(reader), method_(method), release_(release)
    {
    }
    void read(zmKS::ioReadContext &) override { (reader_->*method_)(); }
    void memoryNotReferenced(void *object) override { release_(object); }

private:
    T *reader_;
    Method method_;
    Release release_;
};

// Enters the kernel packet types, bound to reader, into the registry: the
// seven of kernel records, and in the 32-bit edition ten, with the compact
// surface and spline after the surface and the shared record last.
// False when memory was refused (the types entered so far stay).
KS_API bool registerPackets(ReadInterface *reader, zmKS::ioPacketRegistry &registry);

// The sub-packets of writeCompactSpline into c (its old contents dropped).
// Every size is checked against what the packet holds before storage is
// made; dimensions above 4, forms other than 0, 1, 2 and knots that are not
// finite and rising over a non-empty domain are refused; non-finite
// control values read as 1.0.  False (c empty, the packet refused) on any
// refusal.
KS_API bool readCompactSpline(zmKS::ioReadContext &io, ksCompactSpline &c);
// The same for a compact surface; only the three layouts it holds are taken.
KS_API bool readCompactSurface(zmKS::ioReadContext &io, ksCompactSurface &s);

// Closes and back-links the rings below the object: the edges of a boundary,
// the boundaries of a face (and their edges), the faces of a shell.  A ring
// that closes on a middle element is left as it is.
KS_API void ksPtrLoopFix(ks_boundary *bnd);
KS_API void ksPtrLoopFix(ks_face *face);
KS_API void ksPtrLoopFix(ks_shell *shell);
// The same for the ring of faces through face.
KS_API void ksPtrLoopFixFaceLoop(ks_face *face);

} // namespace zmKS

#endif
