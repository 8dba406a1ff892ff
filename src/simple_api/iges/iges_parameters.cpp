#include "simple_api/iges/iges_parameters.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "simple_api/iges/iges_state_internal.h"

namespace {

using ks::IgesState;

enum class Field { integer, real, text };

// The character a field of this kind keeps for c, 0 when it drops it.
char kept(Field kind, char c)
{
    if (c == '+' || c == '-' || (c >= '0' && c <= '9'))
        return c;
    switch (kind) {
    case Field::integer:
        return 0;
    case Field::real:
        if (c == '.' || c == 'e')
            return c;
        return c == 'D' || c == 'E' ? 'e' : 0;
    case Field::text:
        return c == ' ' ? 0 : c;
    }
    return 0;
}

// Collects the next field of the entity being scanned into buf (at most
// KS_IGES_FIELD_SIZE - 1 characters; a longer one fails the entity and is
// cut there) and answers its length, -1 for a field that was cut.
int collect(std::FILE *fp, Field kind, char *buf)
{
    bool cut = false;
    IgesState &s = ks::iges_state();
    int n = 0;
    buf[0] = '\0';
    if (!fp || fp != s.fp || s.ended)
        return 0;
    for (;;) {
        if (s.cursor > 63 && !ks::iges_next_run_line(s)) {
            s.ended = true;
            break;
        }
        const char c = s.line[s.cursor];
        if (c == ',') {
            ++s.cursor;
            break;
        }
        if (c == ';') {
            // Not consumed: every later field of the entity ends here.
            s.ended = true;
            break;
        }
        if (c == '\0') {
            s.cursor = 64;
            break;
        }
        ++s.cursor;
        const char k = kept(kind, c);
        if (!k)
            continue;
        if (n < KS_IGES_FIELD_SIZE - 1)
            buf[n++] = k;
        else
            cut = true;
    }
    buf[n] = '\0';
    if (cut) {
        s.failed = true;
        return -1;
    }
    return n;
}

void fail()
{
    ks::iges_state().failed = true;
}

} // namespace

extern "C" {

int ks_iges_int(FILE *fp)
{
    char buf[KS_IGES_FIELD_SIZE];
    if (collect(fp, Field::integer, buf) <= 0)
        return 0;
    errno = 0;
    const long v = std::strtol(buf, nullptr, 10);
    if (errno == ERANGE || v > INT_MAX || v < INT_MIN) {
        fail();
        return 0;
    }
    return int(v);
}

double ks_iges_real(FILE *fp)
{
    char buf[KS_IGES_FIELD_SIZE];
    const int n = collect(fp, Field::real, buf);
    if (n <= 0)
        return 0.0;
    // A field that is one plain decimal number, the common case, converts
    // at once (the same correctly rounded value strtod gives, whatever the
    // locale); a leading "+", text of which strtod reads only a part and
    // values out of range go through strtod.
    if (buf[0] != '+') {
        double plain = 0.0;
        const std::from_chars_result r = std::from_chars(buf, buf + n, plain);
        if (r.ec == std::errc() && r.ptr == buf + n && std::isfinite(plain))
            return plain;
    }
    errno = 0;
    const double v = std::strtod(buf, nullptr);
    // Underflow reads as the tiny or zero value strtod gives; overflow is
    // out of range.
    if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) > 1.0)) {
        fail();
        return 0.0;
    }
    return v;
}

int ks_iges_string(FILE *fp, char *buf)
{
    if (!buf)
        return -1;
    const int n = collect(fp, Field::text, buf);
    return n < 0 ? KS_IGES_FIELD_SIZE - 1 : n;
}

} // extern "C"
