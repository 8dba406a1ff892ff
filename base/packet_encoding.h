/* The byte layout of a packet stream.
 *
 * A stream is a sequence of packets, each
 *   'P', u32 name length, the name, u64 object id (non-zero), u64 body length, the body.
 * A body is a sequence of tagged values:
 *   'i' i32 | 'b' u8 (0 or 1) | 'd' f64 | 'a' u64 count, count f64 |
 *   'r' u64 id (0: null) | 's' u64 length, a nested body.
 * Integers are fixed-width little-endian, doubles their IEEE bits as a u64.
 * Every length is checked against what remains of the enclosing frame. */
#ifndef KS_BASE_PACKET_ENCODING_H
#define KS_BASE_PACKET_ENCODING_H

#include <stdint.h>
#include <string.h>

namespace zmKS {
namespace packet {

enum : unsigned char {
    tagPacket = 'P',
    tagInt = 'i',
    tagBool = 'b',
    tagDouble = 'd',
    tagDoubleArray = 'a',
    tagReference = 'r',
    tagSubPacket = 's'
};

// Longest packet name accepted.
const uint32_t maxNameLength = 255;
// Deepest nesting of sub-packets inside a packet.
const int maxDepth = 16;

inline void put_u64(unsigned char *p, uint64_t v)
{
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

inline uint64_t get_u64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k)
        v |= static_cast<uint64_t>(p[k]) << (8 * k);
    return v;
}

inline void put_u32(unsigned char *p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}

inline uint32_t get_u32(const unsigned char *p)
{
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}

inline uint64_t double_bits(double d)
{
    uint64_t v;
    memcpy(&v, &d, sizeof v);
    return v;
}

inline double bits_double(uint64_t v)
{
    double d;
    memcpy(&d, &v, sizeof d);
    return d;
}

} // namespace packet
} // namespace zmKS

#endif
