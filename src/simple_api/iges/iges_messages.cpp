#include "simple_api/iges/iges_messages.h"

#include <cstdarg>
#include <cstdio>

#include "simple_api/iges/iges_messages_internal.h"
#include "simple_api/iges/iges_state_internal.h"

namespace {

ks_prstr_fn g_log = nullptr;
int g_detail = 0;
ks_iges_progress_fn g_progress = nullptr;

struct TypeName {
    int type;
    const char *name;
};

const TypeName kNames[] = {
    {100, "circular arc"},     {102, "composite curve"},       {104, "conic arc"},
    {106, "copius data(points)"}, {108, "plane"},              {110, "line"},
    {112, "polynomial spline"}, {114, "polnomial surface"},    {116, "point"},
    {118, "ruled surface"},    {120, "surface of revolution"}, {122, "tab cylinder"},
    {124, "transformation matrix"}, {126, "bspline curve"},    {128, "bspline surface"},
    {140, "offset surface"},   {141, "boundary"},              {142, "curve on surface"},
    {143, "bounded surface"},  {144, "trimmed surface"},       {186, "brep solid"},
    {190, "plane surface"},    {192, "right circular cylindrical surface"}, {194, "right circular conical surface"},
    {196, "spherical surface"}, {198, "toroidal surface"},
    {308, "dimensioning"},     {402, "subfigure"},             {406, "perspective"},
    {408, "group"},            {410, "instance"},              {502, "vertex"},
    {504, "edge"},             {508, "loop"},                  {510, "face"},
    {514, "shell"},            {999, "other"},
};

// Formats a message into the log's 2048-character buffer and hands it on.
void write_log(const char *fmt, va_list ap)
{
    char text[2048];
    std::vsnprintf(text, sizeof text, fmt, ap);
    g_log(text);
}

} // namespace

namespace ks {

void iges_progress(int code, int total, int count)
{
    if (g_progress)
        g_progress(code, total, count);
}

bool iges_tracing()
{
    return g_log && g_detail > 0;
}

void iges_trace(const char *fmt, ...)
{
    if (!iges_tracing() || !fmt)
        return;
    va_list ap;
    va_start(ap, fmt);
    write_log(fmt, ap);
    va_end(ap);
}

} // namespace ks

extern "C" {

ks_prstr_fn ks_iges_set_log(ks_prstr_fn fn)
{
    const ks_prstr_fn previous = g_log;
    g_log = fn;
    return previous;
}

ks_iges_progress_fn ks_iges_set_progress(ks_iges_progress_fn fn)
{
    const ks_iges_progress_fn previous = g_progress;
    g_progress = fn;
    return previous;
}

int ks_iges_set_log_detail(int detail)
{
    const int previous = g_detail;
    if (detail >= 0)
        g_detail = detail;
    return previous;
}

void ks_iges_log(const char *fmt, ...)
{
    if (!g_log || !fmt)
        return;
    va_list ap;
    va_start(ap, fmt);
    write_log(fmt, ap);
    va_end(ap);
}

const char *ks_iges_type_name(int type)
{
    for (const TypeName &t : kNames)
        if (t.type == type)
            return t.name;
    return "unknown";
}

} // extern "C"
