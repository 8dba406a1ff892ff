// Compact splines and surfaces as packets, and counted references to them
// inside other packets.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "object_layer/packets/kernel_packets_reader.h"
#include "object_layer/packets/kernel_packets_writer.h"

namespace zmKS {

namespace {

// Point dimensions a compact spline packet may carry.
const int maxSplineDim = 4;

// Bytes a double array of n values takes in the stream: tag, count, values.
int64_t array_bytes(int64_t n) { return 9 + 8 * n; }
// Bytes a sub-packet's frame adds: tag and length.
const int64_t subPacketBytes = 9;

// Control point values and weights that are NaN or infinite are replaced on reading, whereas knots
// with such values refuse the packet.
double sound(double v) { return std::isfinite(v) ? v : 1.0; }

bool form_ok(int form) { return form >= 0 && form <= 2; }

// A stored point therefore has 3 or 4 values: 3 plain, 3 with a weight, or 4 plain. A rational
// point of dimension 4 would need 5 and is turned down.
bool surface_layout(int dim, bool rational) { return dim == 3 || (dim == 4 && !rational); }

// Knots from first to last finite and never falling, the domain [k0, kn]
// not empty.
bool knots_ok(const double *k, int first, int last, int span)
{
    // The index may be negative, since k points at the knot that opens the domain and the earlier
    // ones lie before it. The test on i > first keeps the comparison from reading ahead of the
    // array.
    for (int i = first; i <= last; ++i)
        if (!std::isfinite(k[i]) || (i > first && k[i] < k[i - 1]))
            return false;
    return k[0] < k[span];
}

bool spline_writable(const ksCompactSpline &c)
{
    // The order matters: storage and counts are tested before knots_ok follows the knot pointer.
    // For span 2 and degree 3 the knots run from -3 to 5, nine in all, and the domain is k[0] to
    // k[2].
    return c.block && c.span >= 1 && c.degree >= 1 && c.dim >= 1 && c.dim <= maxSplineDim &&
           form_ok(c.form) && knots_ok(c.knotArray, -c.degree, c.span + c.degree, c.span);
}

bool surface_writable(const ksCompactSurface &s)
{
    return s.block && s.nu >= 1 && s.nv >= 1 && s.mu >= 1 && s.mv >= 1 &&
           surface_layout(s.dim, s.inputRat) && form_ok(s.formu) && form_ok(s.formv) &&
           knots_ok(s.uknots, -s.mu, s.nu + s.mu, s.nu) && knots_ok(s.vknots, -s.mv, s.nv + s.mv, s.nv);
}

// Reads count knots into k[first ..]; non-finite or falling knots refuse.
bool read_knots(zmKS::ioReadContext &io, double *k, int first, int count)
{
    // first is negative, so k + first is where the stored knots begin. This only moves the values;
    // the callers judge them with knots_ok afterwards.
    if (!io.startSubPacket() || !io.readDoubleArray(k + first, static_cast<size_t>(count)) ||
        !io.endSubPacket())
        return false;
    return true;
}

} // namespace

// Three sub-packets go out in a fixed order: header, points, knots. readCompactSpline takes the
// same fields in the same order, so a change here must be made there too. An object that fails the
// test is refused before anything of it is written.
void writeCompactSpline(zmKS::ioWriteContext &io, const ksCompactSpline &c)
{
    if (!spline_writable(c)) {
        io.refuse();
        return;
    }
    io.startSubPacket();
    io.writeInt(c.span);
    io.writeInt(c.degree);
    io.writeInt(c.form);
    io.writeInt(c.dim);
    io.writeBool(c.inputRat);
    io.endSubPacket();
    io.startSubPacket();
    // Each point is an array of its own with its own tag and count, which is why the reader's size
    // test charges array_bytes once for each point.
    for (int i = 0; i < c.ncvs; ++i)
        io.writeDoubleArray(c.CV(i), static_cast<size_t>(c.dimh));
    io.endSubPacket();
    io.startSubPacket();
    io.writeDoubleArray(c.knots(-c.degree), static_cast<size_t>(c.getNumKnots()));
    io.endSubPacket();
}

void writeCompactSurface(zmKS::ioWriteContext &io, const ksCompactSurface &s)
{
    if (!surface_writable(s)) {
        io.refuse();
        return;
    }
    // The header order (dimension, degrees, spans) differs from the argument order of initialize,
    // so the two must not be confused when either changes.
    io.startSubPacket();
    io.writeInt(s.dim);
    io.writeInt(s.mu);
    io.writeInt(s.mv);
    io.writeInt(s.nu);
    io.writeInt(s.nv);
    io.writeBool(s.inputRat);
    io.writeInt(s.formu);
    io.writeInt(s.formv);
    io.endSubPacket();
    io.startSubPacket();
    // The u index runs fastest; the reader fills the points with the same nesting.
    for (int j = 0; j < s.vcvs; ++j)
        for (int i = 0; i < s.ucvs; ++i)
            io.writeDoubleArray(s.CV(i, j), static_cast<size_t>(s.dimh));
    io.endSubPacket();
    io.startSubPacket();
    io.writeDoubleArray(s.knotsU(-s.mu), static_cast<size_t>(s.getNumUKnots()));
    io.endSubPacket();
    io.startSubPacket();
    io.writeDoubleArray(s.knotsV(-s.mv), static_cast<size_t>(s.getNumVKnots()));
    io.endSubPacket();
}

bool readCompactSpline(zmKS::ioReadContext &io, ksCompactSpline &c)
{
    // Emptying comes first so that every refusal below leaves c empty rather than holding its
    // former contents.
    c.initialize(0, 0, 0, 0, false); // empties it
    int span = 0, degree = 0, form = 0, dim = 0;
    bool rational = false;
    if (!io.startSubPacket() || !io.readInt(span) || !io.readInt(degree) || !io.readInt(form) ||
        !io.readInt(dim) || !io.readBool(rational) || !io.endSubPacket()) {
        io.refuse();
        return false;
    }
    if (span < 1 || degree < 1 || dim < 1 || dim > maxSplineDim || !form_ok(form)) {
        io.refuse();
        return false;
    }
    // What the header promises must be in the packet before any storage is
    // made for it.
    const int64_t dimh = int64_t{dim} + (rational ? 1 : 0);
    // The ints are widened before adding, since span + 2 * degree from a stream could overflow 32
    // bits.
    const int64_t ncvs = int64_t{span} + degree;
    const int64_t nk = int64_t{span} + 2 * int64_t{degree} + 1;
    // For span 2, degree 3 and rational points of dimension 3, dimh is 4, ncvs 5 and nk 9, so need
    // = 9 + 5 * 41 + 9 + 81 = 304 bytes.
    const int64_t need = subPacketBytes + ncvs * array_bytes(dimh) + subPacketBytes + array_bytes(nk);
    // nk exceeds ncvs, so keeping it within an int bounds both counts.
    if (nk > INT_MAX || need > int64_t(io.remaining())) {
        io.refuse();
        return false;
    }
    if (!c.initialize(span, degree, form, dim, rational)) {
        io.refuse();
        return false;
    }
    // From here ok carries the first failure forward: later reads are skipped and the single exit
    // below cleans up.
    bool ok = io.startSubPacket();
    for (int i = 0; ok && i < c.ncvs; ++i) {
        double *P = c.CV(i);
        ok = io.readDoubleArray(P, static_cast<size_t>(c.dimh));
        for (int k = 0; ok && k < c.dimh; ++k)
            P[k] = sound(P[k]);
    }
    // The knot order is checked only once all knots are in place, because it also compares the two
    // ends of the domain.
    ok = ok && io.endSubPacket() && read_knots(io, c.knotArray, -degree, c.getNumKnots()) &&
         knots_ok(c.knotArray, -degree, span + degree, span);
    // Storage exists by now and may be partly filled, so it is emptied again before refusing.
    if (!ok) {
        c.initialize(0, 0, 0, 0, false);
        io.refuse();
        return false;
    }
    // The arrays were filled through raw pointers, so the object is told of the change once they
    // are complete.
    c.modified();
    return true;
}

bool readCompactSurface(zmKS::ioReadContext &io, ksCompactSurface &s)
{
    s.initialize(0, 0, 0, 0, 0, 0, 0, false); // empties it
    int dim = 0, mu = 0, mv = 0, nu = 0, nv = 0, formu = 0, formv = 0;
    bool rational = false;
    if (!io.startSubPacket() || !io.readInt(dim) || !io.readInt(mu) || !io.readInt(mv) ||
        !io.readInt(nu) || !io.readInt(nv) || !io.readBool(rational) || !io.readInt(formu) ||
        !io.readInt(formv) || !io.endSubPacket()) {
        io.refuse();
        return false;
    }
    if (nu < 1 || nv < 1 || mu < 1 || mv < 1 || !surface_layout(dim, rational) || !form_ok(formu) ||
        !form_ok(formv)) {
        io.refuse();
        return false;
    }
    const int64_t dimh = int64_t{dim} + (rational ? 1 : 0);
    const int64_t ucvs = int64_t{nu} + mu, vcvs = int64_t{nv} + mv;
    const int64_t nuk = int64_t{nu} + 2 * int64_t{mu} + 1;
    const int64_t nvk = int64_t{nv} + 2 * int64_t{mv} + 1;
    // Each factor is bounded by the packet first, so that the product stays
    // far inside 64 bits.
    const int64_t room = int64_t(io.remaining());
    // With 4100 bytes left and four values a point, point is 41 and room / point is 100. Counts of
    // 50 and 3 pass one by one, but their product, 150, is refused.
    const int64_t point = array_bytes(dimh);
    if (nuk > INT_MAX || nvk > INT_MAX || ucvs > room / point || vcvs > room / point ||
        ucvs * vcvs > room / point ||
        3 * subPacketBytes + ucvs * vcvs * point + array_bytes(nuk) + array_bytes(nvk) > room) {
        io.refuse();
        return false;
    }
    if (!s.initialize(nu, nv, mu, mv, formu, formv, dim, rational)) {
        io.refuse();
        return false;
    }
    bool ok = io.startSubPacket();
    for (int j = 0; ok && j < s.vcvs; ++j)
        for (int i = 0; ok && i < s.ucvs; ++i) {
            double *P = s.CV(i, j);
            ok = io.readDoubleArray(P, static_cast<size_t>(s.dimh));
            for (int k = 0; ok && k < s.dimh; ++k)
                P[k] = sound(P[k]);
        }
    // The u knots come before the v knots, each in its own sub-packet, as the writer laid them
    // out.
    ok = ok && io.endSubPacket() && read_knots(io, s.uknots, -mu, s.getNumUKnots()) &&
         read_knots(io, s.vknots, -mv, s.getNumVKnots()) &&
         knots_ok(s.uknots, -mu, nu + mu, nu) && knots_ok(s.vknots, -mv, nv + mv, nv);
    if (!ok) {
        s.initialize(0, 0, 0, 0, 0, 0, 0, false);
        io.refuse();
        return false;
    }
    s.modified();
    return true;
}

void WriteInterface::writeKSCompactSpline(const ksCompactSpline *c)
{
    if (!c)
        return;
    zmKS::ioWriteContext &io = context_;
    // Tested before startPacket so that a refused object leaves no opened packet behind.
    // writeCompactSpline repeats the test for callers that use it directly.
    if (!spline_writable(*c)) {
        io.refuse();
        return;
    }
    io.startPacket(packetCompactSpline, c);
    writeCompactSpline(io, *c);
    io.endPacket();
}

void WriteInterface::writeKSCompactSurface(const ksCompactSurface *s)
{
    if (!s)
        return;
    zmKS::ioWriteContext &io = context_;
    if (!surface_writable(*s)) {
        io.refuse();
        return;
    }
    io.startPacket(packetCompactSurface, s);
    writeCompactSurface(io, *s);
    io.endPacket();
}

namespace {

// The stream knows its objects only as void pointers, so the packet type must select the matching
// C.
template <class C> void release_compact(void *object)
{
    C *c = static_cast<C *>(object);
    if (!c)
        return;
#ifdef PNKS_EDITION_32
    // Held by a reference read from the stream: the stream's own count goes
    // (the references were let go before, in reverse order of reading).
    if (c->refCount() > 0) {
        // Dropping the count instead of deleting leaves the object alive for any handle that still
        // holds it.
        c->unref();
        return;
    }
#endif
    delete c;
}

// Until defineObject succeeds the new object belongs to this function, which deletes it on
// failure; afterwards the stream is responsible for it. A failed read is never declared, because
// the second test is then skipped.
template <class C> void read_compact(zmKS::ioReadContext &io, bool (*read)(zmKS::ioReadContext &, C &))
{
    C *c = new C();
    if (!c) {
        io.refuse();
        return;
    }
    if (!read(io, *c) || !io.defineObject(c)) {
        io.refuse();
        delete c;
    }
}

} // namespace

void ReadInterface::releaseCompactSpline(void *object) { release_compact<ksCompactSpline>(object); }
void ReadInterface::releaseCompactSurface(void *object) { release_compact<ksCompactSurface>(object); }

void ReadInterface::readKSCompactSpline() { read_compact<ksCompactSpline>(context_, &readCompactSpline); }
void ReadInterface::readKSCompactSurface()
{
    read_compact<ksCompactSurface>(context_, &readCompactSurface);
}

#ifdef PNKS_EDITION_32

namespace {

// The object's packet is written ahead of the first reference to it, as read_handle accepts only
// objects already declared. A second handle to the same object writes just the reference, so the
// object is stored once and sharing survives.
template <class C> void write_handle(WriteInterface &w, zm::Reference<C> &handle)
{
    zmKS::ioWriteContext &io = w.context();
    C *c = handle.get();
    if (c && !io.isReferenceDefined(c)) {
        // The choice is made at compile time because each writer accepts only its own class, and
        // the other call would not compile for this C.
        if constexpr (std::is_same<C, ksCompactSpline>::value)
            w.writeKSCompactSpline(c);
        else
            w.writeKSCompactSurface(c);
    }
    // Written for a null handle too, so the reader finds one reference value for every handle.
    io.writeReference(c);
}

// A counted reference to the compact object of the given packet type named
// by the next reference value; the object must have been read already.
template <class C> zm::Reference<C> read_handle(zmKS::ioReadContext &io, const char *type)
{
    uint64_t id = 0;
    if (!io.readReferenceId(id))
        return zm::Reference<C>();
    // A zero id stands for an empty handle and is not an error; the stream is not refused.
    if (id == 0)
        return zm::Reference<C>();
    void *object = io.declaredObject(id);
    const long k = object ? io.indexOf(object) : -1;
    // The declared object is an untyped pointer, so its packet type name must match before the
    // cast to C below. An id that names nothing, or an object of another type, refuses the stream.
    if (k < 0 || std::strcmp(io.objectType(static_cast<size_t>(k))->name(), type) != 0) {
        io.refuse();
        return zm::Reference<C>();
    }
    C *c = static_cast<C *>(object);
    // The stream's own count is taken at the first reference only; a later handle to the same
    // object finds the mark set and does not take it again.
    if (!io.isOwned(static_cast<size_t>(k))) {
        // The stream keeps one count of its own until it is read whole, so
        // that a refused stream frees the object once, whichever goes first.
        io.setOwned(static_cast<size_t>(k));
        c->ref();
    }
    return zm::Reference<C>(c);
}

} // namespace

void WriteInterface::writeKSCompactSplineHandle(zm::Reference<ksCompactSpline> handle)
{
    write_handle(*this, handle);
}

void WriteInterface::writeKSCompactSurfaceHandle(zm::Reference<ksCompactSurface> handle)
{
    write_handle(*this, handle);
}

zm::Reference<ksCompactSpline> ReadInterface::readKSCompactSplineHandle()
{
    // The template argument and the packet name must denote the same class, since the name check
    // is all that backs the cast in read_handle.
    return read_handle<ksCompactSpline>(context_, packetCompactSpline);
}

zm::Reference<ksCompactSurface> ReadInterface::readKSCompactSurfaceHandle()
{
    return read_handle<ksCompactSurface>(context_, packetCompactSurface);
}

#endif // PNKS_EDITION_32

} // namespace zmKS
