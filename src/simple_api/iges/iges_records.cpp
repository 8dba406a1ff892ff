#include "simple_api/iges/iges_records_internal.h"

#include <algorithm>
#include <cstring>

#include "simple_api/iges/iges_state_internal.h"

namespace ks {

namespace {

// How far before the end of the file the terminate line is looked for.
constexpr int kTailBudget = 250;

// Seven characters of a count: blanks and digits, at least one digit.
bool read_count(std::FILE *fp, int *value)
{
    int v = 0;
    bool digit = false;
    for (int i = 0; i < 7; ++i) {
        const int c = std::fgetc(fp);
        if (c >= '0' && c <= '9') {
            v = 10 * v + (c - '0');
            digit = true;
        } else if (c != ' ') {
            return false;
        }
    }
    *value = v;
    return digit;
}

int read_counts_at_tail(std::FILE *fp, IgesCounts *counts)
{
    if (std::fseek(fp, -kTailBudget, SEEK_END) != 0 && std::fseek(fp, 0, SEEK_SET) != 0)
        return -2;
    int budget = kTailBudget;
    long after = -1;
    int c = 0;
    while (budget > 0 && (c = std::fgetc(fp)) != EOF) {
        --budget;
        if (c == 'S') {
            after = std::ftell(fp);
            break;
        }
    }
    if (after < 0)
        return -2;
    while (budget > 0 && (c = std::fgetc(fp)) != EOF) {
        --budget;
        if (c == 'S')
            after = std::ftell(fp);
    }
    if (after < 0 || std::fseek(fp, after, SEEK_SET) != 0)
        return -2;
    IgesCounts k;
    if (!read_count(fp, &k.s))
        return -2;
    const char letters[3] = {'G', 'D', 'P'};
    int *values[3] = {&k.g, &k.d, &k.p};
    for (int i = 0; i < 3; ++i)
        if (std::fgetc(fp) != letters[i] || !read_count(fp, values[i]))
            return -2;
    *counts = k;
    return 0;
}

} // namespace

char iges_read_record(std::FILE *fp, char *line)
{
    line[0] = '\0';
    if (!std::fgets(line, 82, fp))
        return 0;
    // CR LF and LF line ends both work: a character left over after 81 is
    // taken when it ends the line.
    const int c = std::fgetc(fp);
    if (c != '\r' && c != '\n' && c != EOF)
        std::ungetc(c, fp);
    const size_t n = std::strlen(line);
    if (n < 73 || std::memchr(line, '\n', 73) || std::memchr(line, '\r', 73))
        return 0;
    return line[72];
}

int iges_fixed_int(const char *line, int col, int width)
{
    // The field's characters up to the record's end (at most 15 of them),
    // scanned as strtol does: blanks, a sign, then digits up to the first
    // other character.  Every record and every field is read this way, in
    // every pass, so the scan is done in place.
    int i = col - 1;
    const int end = std::min(col - 1 + width, col - 1 + 15);
    // A field starting past the record's end reads empty.
    if (i < 0 || ::strnlen(line, size_t(i)) < size_t(i))
        return 0;
    // Blanks as the C locale has them: space, tab, line and page breaks.
    while (i < end && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < end && (line[i] == '+' || line[i] == '-')) {
        negative = line[i] == '-';
        ++i;
    }
    long v = 0;
    for (; i < end && line[i] >= '0' && line[i] <= '9'; ++i)
        v = 10 * v + (line[i] - '0');
    // At most 15 digits: no overflow; the fields read hold at most 8.
    return int(negative ? -v : v);
}

char iges_peek(IgesState &s)
{
    if (!s.has_next) {
        s.next_letter = iges_read_record(s.fp, s.next);
        s.has_next = true;
    }
    return s.next_letter;
}

char iges_start_entity(IgesState &s)
{
    const char letter = iges_peek(s);
    if (letter != 'P')
        return letter;
    std::memcpy(s.line, s.next, sizeof s.line);
    s.has_next = false;
    ++s.p_lines;
    s.cursor = 0;
    s.run_lines = 1;
    s.ended = false;
    s.failed = false;
    s.entity_ptr = iges_fixed_int(s.line, 65, 8);
    return letter;
}

bool iges_next_run_line(IgesState &s)
{
    if (!s.fp || iges_peek(s) != 'P' || iges_fixed_int(s.next, 65, 8) != s.entity_ptr)
        return false;
    std::memcpy(s.line, s.next, sizeof s.line);
    s.has_next = false;
    s.cursor = 0;
    ++s.run_lines;
    ++s.p_lines;
    return true;
}

int iges_section_counts(std::FILE *fp, IgesCounts *counts)
{
    const long start = std::ftell(fp);
    if (start < 0)
        return -2;
    const int r = read_counts_at_tail(fp, counts);
    std::clearerr(fp);
    if (std::fseek(fp, start, SEEK_SET) != 0)
        return -2;
    return r;
}

bool iges_skip_section(std::FILE *fp, int n, char letter)
{
    char line[kIgesLineSize];
    for (int i = 0; i < n; ++i)
        if (iges_read_record(fp, line) != letter)
            return false;
    return true;
}

} // namespace ks
