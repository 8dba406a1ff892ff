// The setup text file: writer and reader.
#include "tessellate/setup/tss_setup_file.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/hooks.h"
#include "tessellate/tss_grid_eval.h"

namespace {

// The reader stops at any line that begins with three dashes, so the words after them may change
// while the dashes may not. What follows is for people to look at: some names there lack their
// colon, and pointers and stored values appear for which the reader has no setting.
const char MARKER[] = "--- raw dump of setup structure follows ---\n";
// Longest line the reader takes, its end of line included.
constexpr int LINE_BYTES = 1024;
// Most forced isos a file may list in one direction.
constexpr long MAX_FORCED_ISOS = 1000000;

// fprintf that remembers a refused write.
struct Writer {
    FILE *out;
    // Set by a refused write and not cleared again, so one test after the last write covers them
    // all.
    bool failed = false;
    // The object itself counts as argument 1 of a member function, which is why the format
    // attribute gives 2 for the format and 3 for the first value after it. Writing goes on after a
    // failure; only the flag records it.
    void put(const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
    {
        va_list ap;
        va_start(ap, format);
        if (std::vfprintf(out, format, ap) < 0)
            failed = true;
        va_end(ap);
    }
    // Names carry their own colon and are padded to 30 characters. The reader cuts at the first
    // colon, so the padding falls to the value, where strtol and strtod skip it as leading blanks.
    void i(const char *name, int value) { put("%-30s %d\n", name, value); }
    void d(const char *name, double value) { put("%-30s %.10f\n", name, value); }
    void dd(const char *name, double a, double b) { put("%-30s %.10f %.10f\n", name, a, b); }
    void p(const char *name, const void *value) { put("%-30s %p\n", name, value); }
};

// Number of a library grid evaluator, 0 for any other function.
int grid_eval_number(const ks_tss_setup *s)
{
    // The function addresses are compared, so an evaluator of the caller's own ends at 0. The
    // numbers belong to the file format: the switch in apply turns 1 to 4 back into the matching
    // setters, and the two must change together.
    if (s->grid_eval == ks_tss_grid_eval_bs_srf)
        return 1;
    if (s->grid_eval == ks_tss_grid_eval_bs_srf_u)
        return 2;
    if (s->grid_eval == ks_tss_grid_eval_bs_srf_v)
        return 3;
    if (s->grid_eval == ks_tss_grid_eval_fdiff)
        return 4;
    return 0;
}

double unmap_smoothing(double stored) { return (stored - 0.5) / -0.49; }

// Each line written here is meant to be taken back by parse, so a name added here needs a branch
// there: an unknown name makes the whole read fail.
void write_settings(Writer &w, const ks_tss_setup *s)
{
    w.i("output_type:", s->output_type);
    w.i("imesh_type:", s->imesh_type);
    // apply makes the same choice on imesh_type between its two mesh setters, so the settings of
    // the kind not in use need no lines.
    if (s->imesh_type != 0) {
        w.i("utype:", s->utype);
        w.i("unum:", s->unum);
        w.d("udist:", s->udist);
        w.i("vtype:", s->vtype);
        w.i("vnum:", s->vnum);
        w.d("vdist:", s->vdist);
        // The count comes first, then one value per line under a blank name. Isos 0.25 and 0.75
        // give a count line with 2 and two lines of blanks and a number, which read_isos takes
        // without looking for a colon.
        if (s->num_forced_u_isos != 0) {
            w.i("num_forced_u_isos:", s->num_forced_u_isos);
            for (int k = 0; k < s->num_forced_u_isos && s->u_isos; ++k)
                w.d(" ", s->u_isos[k]);
        }
        if (s->num_forced_v_isos != 0) {
            w.i("num_forced_v_isos:", s->num_forced_v_isos);
            for (int k = 0; k < s->num_forced_v_isos && s->v_isos; ++k)
                w.d(" ", s->v_isos[k]);
        }
    } else {
        w.i("num_equi_tri:", s->num_equi_tri);
        w.d("len_equi_edge:", s->len_equi_edge);
    }
    if (s->use_ftol)
        w.d("ftol:", s->ftol);
    if (s->use_chord_height_ratio)
        w.d("chord_height_ratio:", s->chord_height_ratio);
    if (s->use_min_edge_length)
        w.d("min_edge_length:", s->min_edge_length);
    // The file carries the square root of the stored field: a stored 4 is written as 2.0000000000.
    // parse and apply hand that root to the setter with no squaring of their own.
    if (s->use_max_edge_length)
        w.d("max_edge_length:", std::sqrt(s->max_edge_length));
    if (s->use_max_num_poly)
        w.i("max_num_poly:", s->max_num_poly);
    if (s->use_max_subd_level)
        w.i("max_subd_level:", s->max_subd_level);
    if (s->use_min_screen_size)
        w.dd("min_screen_size:", s->dx, s->dy);
    if (s->use_max_uv_size)
        w.dd("max_uv_size:", s->max_u_size, s->max_v_size);
    if (s->use_min_uv_size)
        w.dd("min_uv_size:", s->min_u_size, s->min_v_size);
    if (s->use_triangle_edge_swapping)
        w.i("use_triangle_edge_swapping:", 1);
    if (s->use_grid_evaluator) {
        int n = grid_eval_number(s);
        // The message has no colon, so parse warns and skips it, and 999 matches no case in apply.
        // Such a file can still be read, with the evaluator left at its default.
        if (n == 0) {
            w.put("Error--unknown grid evaluator.\n");
            n = 999;
        }
        w.i("grid_eval:", n);
    }
    if (s->use_fsrf_edge_as_crv) {
        w.i("ttype:", s->ttype);
        w.i("tnum:", s->tnum);
        w.d("tdist:", s->tdist);
        // Written outside this block, the tolerance would switch the edge curves on at reading,
        // because parse sets use_fsrf_edge_as_crv for it too.
        if (s->use_fsrf_edge_ftol)
            w.d("fsrf_edge_ftol:", s->fsrf_edge_ftol);
    }
    if (s->use_trim_edge_smooth)
        w.d("trim_edge_smooth:", unmap_smoothing(s->trim_edge_smooth));
    if (s->use_nurbs_edge_smooth)
        w.d("nurbs_edge_smooth:", unmap_smoothing(s->nurbs_edge_smooth));
    if (s->use_kspp != 0)
        w.i("use_kspp:", s->use_kspp);
}

// Fields are put down whatever their switches say, so a value that is set but not in use can be
// seen. The smoothing values appear as stored, not unmapped as in the settings, while
// max_edge_length is a root in both parts.
void write_dump(Writer &w, const ks_tss_setup *s)
{
    w.i("output_type:", s->output_type);
    w.i("imesh_type:", s->imesh_type);
    w.i("num_equi_tri:", s->num_equi_tri);
    w.d("len_equi_edge:", s->len_equi_edge);
    w.i("utype:", s->utype);
    w.i("unum:", s->unum);
    w.d("udist:", s->udist);
    w.i("vtype:", s->vtype);
    w.i("vnum:", s->vnum);
    w.d("vdist:", s->vdist);
    w.i("use_ftol:", s->use_ftol);
    w.d("ftol:", s->ftol);
    w.i("use_chord_height_ratio", s->use_chord_height_ratio);
    w.d("chord_height_ratio", s->chord_height_ratio);
    w.i("use_min_edge_length:", s->use_min_edge_length);
    w.d("min_edge_length:", s->min_edge_length);
    w.i("use_max_edge_length:", s->use_max_edge_length);
    w.d("max_edge_length:", std::sqrt(s->max_edge_length));
    w.i("use_max_num_poly:", s->use_max_num_poly);
    w.i("max_num_poly:", s->max_num_poly);
    w.i("use_max_subd_level:", s->use_max_subd_level);
    w.i("max_subd_level:", s->max_subd_level);
    w.i("use_min_screen_size:", s->use_min_screen_size);
    w.d("dx:", s->dx);
    w.d("dy:", s->dy);
    w.p("trans_ws_to_screen:", s->trans_ws_to_screen);
    w.i("use_max_uv_size", s->use_max_uv_size);
    w.d("max_u_size:", s->max_u_size);
    w.d("max_v_size:", s->max_v_size);
    w.i("use_min_uv_size", s->use_min_uv_size);
    w.d("min_u_size:", s->min_u_size);
    w.d("min_v_size:", s->min_v_size);
    w.i("use_triangle_edge_swapping", s->use_triangle_edge_swapping);
    w.i("use_grid_evaluator:", s->use_grid_evaluator);
    // The %p conversion takes an object pointer, hence the cast from a function pointer.
    w.p("grid_eval:", reinterpret_cast<const void *>(s->grid_eval));
    w.i("use_fsrf_edge_as_crv", s->use_fsrf_edge_as_crv);
    w.i("ttype:", s->ttype);
    w.i("tnum:", s->tnum);
    w.d("tdist:", s->tdist);
    w.i("use_fsrf_edge_ftol:", s->use_fsrf_edge_ftol);
    w.d("fsrf_edge_ftol:", s->fsrf_edge_ftol);
    w.i("use_trim_edge_smooth", s->use_trim_edge_smooth);
    w.d("trim_edge_smooth:", s->trim_edge_smooth);
    w.i("use_nurbs_edge_smooth", s->use_nurbs_edge_smooth);
    w.d("nurbs_edge_smooth:", s->nurbs_edge_smooth);
    w.i("use_kspp:", s->use_kspp);
    w.i("num_forced_u_isos:", s->num_forced_u_isos);
    // The index is part of the name, so the padding is 21 instead of 30: u_isos[0] has 9
    // characters, and 9 + 21 reaches the common column. An index of two digits moves its value one
    // place to the right.
    for (int k = 0; k < s->num_forced_u_isos && s->u_isos; ++k)
        w.put("u_isos[%d]%-21s %.10f\n", k, ":", s->u_isos[k]);
    w.i("num_forced_v_isos:", s->num_forced_v_isos);
    for (int k = 0; k < s->num_forced_v_isos && s->v_isos; ++k)
        w.put("v_isos[%d]%-21s %.10f\n", k, ":", s->v_isos[k]);
    w.p("screen_check:", s->screen_check);
    w.p("vertexCallBack:", s->vertexCallBack);
    w.p("pInst:", s->pInst);
}

// ------------------------------------------------------------------ reader

// The values a file names, with the switches it turned on.
struct Parsed {
    // Starts as a copy of the default setup and gathers values before any setter runs. The mesh
    // setters take several values at once, so this is what lets the lines of a file come in any
    // order. The iso pointers in it are copies and are not freed through it.
    ks_tss_setup v;          // values, defaults where not named
    // Kept outside v because the file has a number where v has a function pointer.
    bool grid_eval_given = false;
    int grid_eval = 0;
    bool swap_given = false;
    // Each count is the length its array was allocated with, and the release needs it; change the
    // two together.
    int num_u = 0, num_v = 0; // forced isos read
    double *u_isos = nullptr, *v_isos = nullptr;

    // Frees the lists after success and failure alike, once apply is done with them.
    ~Parsed()
    {
        ks_dal_dbl(&u_isos, num_u);
        ks_dal_dbl(&v_isos, num_v);
    }
};

struct LineReader {
    FILE *in;
    char buf[LINE_BYTES];
    bool at_end()
    {
        // Peeks one character and puts it back, since a stream reports its end only after a read
        // has run into it.
        const int c = std::fgetc(in);
        if (c == EOF)
            return true;
        std::ungetc(c, in);
        return false;
    }
    // 1 with a line in buf, 0 at the end of the stream, -1 for a line too
    // long for the buffer (message given).
    int next()
    {
        if (!std::fgets(buf, sizeof buf, in))
            return 0;
        // fgets stores at most 1023 characters, so a full buffer without a line end is either a
        // cut line or a last line that just fits; at_end tells them apart. The length test stands
        // first, which also keeps buf[n - 1] from being reached with n at 0.
        const size_t n = std::strlen(buf);
        if (n + 1 == sizeof buf && buf[n - 1] != '\n' && !at_end()) {
            std::fprintf(stderr, "ks_tss_read_setup: Error--line longer than %d characters.\n", LINE_BYTES - 2);
            return -1;
        }
        return 1;
    }
};

// A carriage return counts as blank, so an empty line ending in CR LF is skipped too.
bool blank(const char *s)
{
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r')
            return false;
    return true;
}

// Base-10 int; false (message given) when nothing converts or the value is
// out of range.  *end after the digits.
bool to_int(const char *text, int *out, const char **end = nullptr)
{
    char *e = nullptr;
    // strtol leaves errno alone on success, so an old ERANGE would be taken for an overflow if it
    // were not cleared.
    errno = 0;
    const long x = std::strtol(text, &e, 10);
    // Where long has 64 bits, 2147483648 converts without ERANGE and is caught by the INT_MAX
    // test. Text after the digits is no error: "12 abc" gives 12.
    if (e == text || errno == ERANGE || x < INT_MIN || x > INT_MAX) {
        std::fprintf(stderr, "ks_tss_read_setup: Error--could not convert `%s' to integer.\n", text);
        return false;
    }
    *out = static_cast<int>(x);
    // Only the forced iso count asks for this, to find values standing on its own line.
    if (end)
        *end = e;
    return true;
}

// Gives no message, so that each caller can word its own, and leaves *out alone on failure.
bool finite_double(const char *text, double *out, char **end)
{
    errno = 0;
    const double x = std::strtod(text, end);
    // strtod accepts the words inf and nan and returns an infinity for a number such as 1e999;
    // isfinite turns all of these away.
    if (*end == text || !std::isfinite(x))
        return false;
    *out = x;
    return true;
}

bool to_double(const char *text, double *out)
{
    char *e = nullptr;
    if (!finite_double(text, out, &e)) {
        std::fprintf(stderr, "ks_tss_read_setup: Error--could not convert `%s' to double.\n", text);
        return false;
    }
    return true;
}

bool to_two_doubles(const char *text, double *a, double *b)
{
    char *e = nullptr, *f = nullptr;
    // The second number starts where the first one stopped. If it fails, *a has already been
    // written, but parse gives up then and the half-read pair goes no further.
    if (!finite_double(text, a, &e) || !finite_double(e, b, &f)) {
        std::fprintf(stderr, "ks_tss_read_setup: Error--could not convert `%s' to two doubles.\n", text);
        return false;
    }
    return true;
}

// Reads n forced isos following the count (from `rest` on, then from
// further lines) into a new array.
bool read_isos(LineReader &lr, const char *rest, long n, double **out)
{
    // Keeps the byte size of the array within an int. The caller's limit of 1000000 values makes
    // 8000000 bytes with 8-byte doubles, which is well below it.
    if (static_cast<unsigned long long>(n) * sizeof(double) > static_cast<unsigned long long>(INT_MAX)) {
        std::fprintf(stderr, "ks_tss_read_setup: Error--could not read forced iso %d.\n", 0);
        return false;
    }
    double *a = ks_al_dbl(static_cast<int>(n));
    if (!a) {
        std::fprintf(stderr, "ks_tss_read_setup: Error--out of memory for %ld forced isos.\n", n);
        return false;
    }
    // rest points into lr.buf; it is reused as lines are read.
    const char *p = rest;
    // p stands at the next unread character of lr.buf. Values may come several to a line or one to
    // a line, and blank lines between them are passed over.
    for (long k = 0; k < n; ++k) {
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
                ++p;
            if (*p)
                break;
            const int got = lr.next();
            if (got <= 0) {
                // For a line that is too long, next has already given its message, so only the end
                // of the stream is reported here.
                if (got == 0)
                    std::fprintf(stderr, "ks_tss_read_setup: Error--could not read forced iso %ld.\n", k);
                ks_dal_dbl(&a, static_cast<int>(n));
                return false;
            }
            p = lr.buf;
        }
        char *e = nullptr;
        // A setting name or the marker in place of a value fails here, so a count larger than the
        // list that follows is an error.
        if (!finite_double(p, &a[k], &e)) {
            std::fprintf(stderr, "ks_tss_read_setup: Error--could not read forced iso %ld.\n", k);
            ks_dal_dbl(&a, static_cast<int>(n));
            return false;
        }
        p = e;
    }
    *out = a;
    return true;
}

// Parses the stream into *r; false after a failure (message given).
bool parse(FILE *in, Parsed *r)
{
    ks_tss_setup &v = r->v;
    LineReader lr{in, {}};
    for (;;) {
        const int got = lr.next();
        if (got < 0)
            return false;
        // Running out of lines without meeting a marker is a good end, unless a read error stopped
        // the stream.
        if (got == 0)
            return !std::ferror(in);
        char *line = lr.buf;
        if (blank(line))
            continue;
        // The stream is left just behind the marker line, with the dump unread.
        if (std::strlen(line) > 2 && std::strncmp(line, "---", 3) == 0)
            return true;
        char *colon = std::strchr(line, ':');
        if (!colon) {
            std::fprintf(stderr, "ks_tss_read_setup: Warning--skipping line without a colon:\n%s", line);
            continue;
        }
        *colon = '\0';
        // Name and value both point into lr.buf and last until the next line is read. The name
        // must match exactly: a blank before it or between it and the colon makes it unknown.
        const char *name = line;
        const char *value = colon + 1;
        const auto is = [&](const char *n) { return std::strcmp(name, n) == 0; };
        // A branch stores its value and, where the setting has one, its switch. A switch set
        // beside a failed conversion has no effect, because the false return keeps apply from
        // running.
        bool ok = true;
        if (is("output_type"))
            ok = to_int(value, &v.output_type);
        else if (is("imesh_type"))
            ok = to_int(value, &v.imesh_type);
        else if (is("num_equi_tri"))
            ok = to_int(value, &v.num_equi_tri);
        else if (is("len_equi_edge"))
            ok = to_double(value, &v.len_equi_edge);
        else if (is("utype"))
            ok = to_int(value, &v.utype);
        else if (is("unum"))
            ok = to_int(value, &v.unum);
        else if (is("udist"))
            ok = to_double(value, &v.udist);
        else if (is("vtype"))
            ok = to_int(value, &v.vtype);
        else if (is("vnum"))
            ok = to_int(value, &v.vnum);
        else if (is("vdist"))
            ok = to_double(value, &v.vdist);
        else if (is("num_forced_u_isos") || is("num_forced_v_isos")) {
            const bool u = is("num_forced_u_isos");
            int n = 0;
            const char *rest = nullptr;
            ok = to_int(value, &n, &rest);
            if (ok && n > MAX_FORCED_ISOS) {
                std::fprintf(stderr, "ks_tss_read_setup: Error--%d forced isos are too many.\n", n);
                ok = false;
            }
            // A count of zero or less reads no values and leaves an earlier list for that
            // direction in place.
            if (ok && n > 0) {
                double *a = nullptr;
                ok = read_isos(lr, rest, n, &a);
                if (ok) {
                    int &num = u ? r->num_u : r->num_v;
                    double *&arr = u ? r->u_isos : r->v_isos;
                    // A second list for the same direction replaces the first, which must be freed
                    // with its old count before num changes.
                    ks_dal_dbl(&arr, num);
                    arr = a;
                    num = n;
                }
                // The rest of the line the last value stood on is skipped
                // with it: the next line is read fresh.
            }
        } else if (is("ftol")) {
            ok = to_double(value, &v.ftol);
            v.use_ftol = 1;
        } else if (is("chord_height_ratio")) {
            ok = to_double(value, &v.chord_height_ratio);
            v.use_chord_height_ratio = 1;
        } else if (is("min_edge_length")) {
            ok = to_double(value, &v.min_edge_length);
            v.use_min_edge_length = 1;
        } else if (is("max_edge_length")) {
            ok = to_double(value, &v.max_edge_length);
            v.use_max_edge_length = 1;
        } else if (is("max_num_poly")) {
            ok = to_int(value, &v.max_num_poly);
            v.use_max_num_poly = 1;
        } else if (is("max_subd_level")) {
            ok = to_int(value, &v.max_subd_level);
            v.use_max_subd_level = 1;
        } else if (is("min_screen_size")) {
            ok = to_two_doubles(value, &v.dx, &v.dy);
            if (ok)
                std::fprintf(stderr,
                             "ks_tss_read_setup: Error--reading world-to-screen transform not yet implemented.\n");
            ok = false;
        } else if (is("max_uv_size")) {
            ok = to_two_doubles(value, &v.max_u_size, &v.max_v_size);
            v.use_max_uv_size = 1;
        } else if (is("min_uv_size")) {
            ok = to_two_doubles(value, &v.min_u_size, &v.min_v_size);
            v.use_min_uv_size = 1;
        } else if (is("use_triangle_edge_swapping")) {
            // The value is itself the switch, so a 0 in the file leaves swapping off.
            ok = to_int(value, &v.use_triangle_edge_swapping);
        } else if (is("grid_eval")) {
            ok = to_int(value, &r->grid_eval);
            r->grid_eval_given = true;
        } else if (is("ttype")) {
            // Any one of ttype, tnum, tdist and fsrf_edge_ftol turns the edge curves on; those not
            // named keep their defaults.
            ok = to_int(value, &v.ttype);
            v.use_fsrf_edge_as_crv = 1;
        } else if (is("tnum")) {
            ok = to_int(value, &v.tnum);
            v.use_fsrf_edge_as_crv = 1;
        } else if (is("tdist")) {
            ok = to_double(value, &v.tdist);
            v.use_fsrf_edge_as_crv = 1;
        } else if (is("fsrf_edge_ftol")) {
            ok = to_double(value, &v.fsrf_edge_ftol);
            v.use_fsrf_edge_as_crv = 1;
            v.use_fsrf_edge_ftol = 1;
        } else if (is("trim_edge_smooth")) {
            ok = to_double(value, &v.trim_edge_smooth);
            v.use_trim_edge_smooth = 1;
        } else if (is("nurbs_edge_smooth")) {
            ok = to_double(value, &v.nurbs_edge_smooth);
            v.use_nurbs_edge_smooth = 1;
        } else if (is("use_kspp")) {
            ok = to_int(value, &v.use_kspp);
        } else {
            // Unlike a line without a colon, which is only skipped, an unknown name ends the read,
            // so a misspelt setting does not go by unheeded.
            std::fprintf(stderr, "ks_tss_read_setup: Error--unrecognized setting name `%s'.\n", name);
            ok = false;
        }
        if (!ok)
            return false;
    }
}

// Applies what was read to a fresh setup t (defaults); false when memory
// runs out (t's isos are then freed by the caller).
bool apply(const Parsed &r, ks_tss_setup *t)
{
    // A switch that is off calls no setter, so t has to come in holding the defaults.
    const ks_tss_setup &v = r.v;
    ks_tss_setup_output_type(t, v.output_type);
    if (v.imesh_type != 0) {
        ks_tss_setup_ini_mesh_isoparam(t, v.utype, v.unum, v.udist, v.vtype, v.vnum, v.vdist);
        // Forced isos go in only with this kind of mesh; lists read beside an imesh_type of 0 are
        // not used. These two setters are the only ones whose result is tested.
        if (ks_tss_setup_forced_u_isos(t, r.num_u, r.u_isos) != 0)
            return false;
        if (ks_tss_setup_forced_v_isos(t, r.num_v, r.v_isos) != 0)
            return false;
    } else {
        ks_tss_setup_ini_mesh_equil(t, v.num_equi_tri, v.len_equi_edge);
    }
    if (v.use_ftol)
        ks_tss_setup_subd_crit_ftol(t, v.ftol);
    if (v.use_chord_height_ratio)
        ks_tss_setup_subd_crit_chord_height_ratio(t, v.chord_height_ratio);
    if (v.use_min_edge_length)
        ks_tss_setup_subd_crit_min_edge_length(t, v.min_edge_length);
    if (v.use_max_edge_length)
        ks_tss_setup_subd_crit_max_edge_length(t, v.max_edge_length);
    if (v.use_max_num_poly)
        ks_tss_setup_subd_crit_max_num_poly(t, v.max_num_poly);
    if (v.use_max_subd_level)
        ks_tss_setup_subd_crit_max_subd_level(t, v.max_subd_level);
    if (v.use_min_screen_size)
        ks_tss_setup_subd_crit_min_screen_size(t, v.dx, v.dy, nullptr);
    if (v.use_max_uv_size)
        ks_tss_setup_subd_crit_max_uv_size(t, v.max_u_size, v.max_v_size);
    if (v.use_min_uv_size)
        ks_tss_setup_subd_crit_min_uv_size(t, v.min_u_size, v.min_v_size);
    if (v.use_triangle_edge_swapping)
        ks_tss_setup_triangle_edge_swapping(t);
    if (r.grid_eval_given) {
        switch (r.grid_eval) {
        case 1: ks_tss_setup_subd_crit_grid_eval_iso(t); break;
        case 2: ks_tss_setup_subd_crit_grid_eval_iso_u(t); break;
        case 3: ks_tss_setup_subd_crit_grid_eval_iso_v(t); break;
        case 4: ks_tss_setup_subd_crit_grid_eval_fdiff(t); break;
        default: break;
        }
    }
    // The trim smoothing is handed over here and again on its own below, so it also reaches t when
    // the file names no edge setting.
    if (v.use_fsrf_edge_as_crv)
        ks_tss_setup_subd_crit_fsrf_edge_as_crv(t, v.ttype, v.tnum, v.tdist, v.use_fsrf_edge_ftol,
                                                v.fsrf_edge_ftol, v.use_trim_edge_smooth, v.trim_edge_smooth);
    if (v.use_trim_edge_smooth)
        ks_tss_setup_subd_crit_trim_edge_smooth(t, v.trim_edge_smooth);
    if (v.use_nurbs_edge_smooth)
        ks_tss_setup_subd_crit_nurbs_edge_smooth(t, v.nurbs_edge_smooth);
    if (v.use_kspp)
        ks_tss_setup_subd_crit_use_kspp(t, v.use_kspp);
    return true;
}

void free_isos(ks_tss_setup *s)
{
    // The release takes the length along with the pointer, so the counts must still be intact
    // here. They are zeroed only at the end, after which a second call finds nothing to free.
    if (s->num_forced_u_isos > 0 && s->u_isos)
        ks_dal_dbl(&s->u_isos, s->num_forced_u_isos);
    if (s->num_forced_v_isos > 0 && s->v_isos)
        ks_dal_dbl(&s->v_isos, s->num_forced_v_isos);
    s->u_isos = s->v_isos = nullptr;
    s->num_forced_u_isos = s->num_forced_v_isos = 0;
}

} // namespace

int ks_tss_write_setup(FILE *stream, ks_tss_setup *setup)
{
    if (!stream || !setup)
        return -1;
    Writer w{stream};
    write_settings(w, setup);
    w.put("%s", MARKER);
    write_dump(w, setup);
    // Output may still sit in the stream's buffer, so a full disk may show only at the flush. The
    // error mark of a stream is sticky: one left from before this call also gives -1.
    if (std::fflush(stream) != 0 || std::ferror(stream))
        w.failed = true;
    return w.failed ? -1 : 0;
}

// The result is built in a fresh setup, and the caller's is touched only after both parse and
// apply have succeeded.
int ks_tss_read_setup(FILE *stream, ks_tss_setup *setup)
{
    if (!stream || !setup)
        return -1;
    ks_tss_setup *fresh = ks_tss_fetch_setup();
    if (!fresh)
        return -1;
    Parsed r;
    r.v = *fresh; // defaults, every switch off
    int result = -1;
    if (parse(stream, &r) && apply(r, fresh)) {
        // The old arrays go first, because the assignment overwrites setup's pointers to them. It
        // replaces the callbacks and the screen transform as well, not just the settings a file
        // can name.
        free_isos(setup);
        *setup = *fresh;
        // The arrays now belong to setup; fresh gives them up so that handing it back cannot
        // release them.
        fresh->u_isos = fresh->v_isos = nullptr;
        fresh->num_forced_u_isos = fresh->num_forced_v_isos = 0;
        result = 0;
    }
    // Both outcomes pass through here. After a failed apply, fresh may still hold isos and goes
    // back with them.
    ks_tss_return_setup(&fresh);
    return result;
}
