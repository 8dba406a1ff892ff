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

#include "object/core/api.h"
#include "packet_read_context.h"
#include "packet_registry.h"

struct ks_boundary;
struct ks_face;
struct ks_shell;

namespace zmKS {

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

    // Every reference bound: repairs the rings of the shells read, then
    // checks the records' links; false refuses the stream.
    bool streamRead() override;

    // Frees one record of a refused stream, its links to other records cut
    // first so that nothing else is reached.
    static void releaseRecord(void *object);
};

// A packet type that reads through one member of a reader.
template <class T> class ByMethod : public zmKS::ioPacketType {
public:
    typedef void (T::*Method)();
    ByMethod(const char *name, T *reader, Method method)
        : zmKS::ioPacketType(name), reader_(reader), method_(method)
    {
    }
    void read(zmKS::ioReadContext &) override { (reader_->*method_)(); }
    void memoryNotReferenced(void *object) override { T::releaseRecord(object); }

private:
    T *reader_;
    Method method_;
};

// Enters the seven kernel packet types, bound to reader, into the registry.
// False when memory was refused (the types entered so far stay).
KS_API bool registerPackets(ReadInterface *reader, zmKS::ioPacketRegistry &registry);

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
