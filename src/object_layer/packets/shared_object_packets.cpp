// The shared record of the 32-bit edition as a packet: a reference to the
// object it owns, after that object's own packet when it is a spline.

#include "object_layer/packets/kernel_packets_reader.h"
#include "object_layer/packets/kernel_packets_writer.h"

#ifdef PNKS_EDITION_32

#include "object/model/class_registry.h"
#include "object_layer/handles/shared_object_handles.h"

namespace zmKS {

void writePF(KSShared *shared, WriteInterface &writer)
{
    if (!shared)
        return;
    if (shared->isSpline())
        writer.writeKSSpline(static_cast<ks_spline *>(shared->get()), false);
    zmKS::ioWriteContext &io = writer.context();
    io.startPacket(packetShared, shared);
    io.writeReference(shared->get());
    io.endPacket();
}

void ReadInterface::readKSShared()
{
    zmKS::ioReadContext &io = context_;
    KSShared *shared = new KSShared(nullptr);
    if (!shared) {
        io.refuse();
        return;
    }
    // Any record may be named; that it is a kernel record of this stream
    // that nothing else holds is checked once every reference is bound.
    if (!io.readReference(reinterpret_cast<void **>(&shared->object), nullptr) ||
        !io.defineObject(shared)) {
        io.refuse();
        releaseShared(shared);
    }
}

void ReadInterface::releaseShared(void *object)
{
    KSShared *shared = static_cast<KSShared *>(object);
    if (!shared)
        return;
    // The object is a record of the refused stream, freed as such.
    shared->releaseLocked();
    delete shared;
}

} // namespace zmKS

#endif // PNKS_EDITION_32
