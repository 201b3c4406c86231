/*
 * Reads bounded lines, parses lists of numbers and prints formatted text, reporting failure as
 * false. The parse and print helpers do not set a locale themselves, so callers hold a
 * KorvCLocaleScope around them.
 */
#include "engine/model/text_record.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Made once and never freed; "C" always exists.
locale_t c_locale() noexcept {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

}  // namespace

KorvCLocaleScope::KorvCLocaleScope() noexcept
    : m_prev(c_locale() ? uselocale(c_locale()) : locale_t(nullptr)) {}

// uselocale acts on the calling thread, so a scope must end on the thread that began it. A null
// m_prev means nothing was switched.
KorvCLocaleScope::~KorvCLocaleScope() {
    if (m_prev) uselocale(m_prev);
}

// An empty line and a last line without a line feed both return true.
bool korv_read_line(FILE* stream, char (&line)[kKorvLineMax]) {
    line[0] = '\0';
    if (!stream) return false;
    int n = 0;
    bool any = false;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        any = true;
        if (c == '\n') break;
        if (n < kKorvLineMax - 1) line[n++] = char(c);
    }
    line[n] = '\0';
    return any;
}

bool korv_line_starts(const char* line, const char* word) {
    return std::strncmp(line, word, std::strlen(word)) == 0;
}

// For "1.5 x" and count 2, 1.5 is stored, the result is false and `end` points just after 1.5.
bool korv_parse_floats(const char* text, float* out, int count, const char** end) {
    const char* p = text;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        char* stop = nullptr;
        errno = 0;
        const double v = std::strtod(p, &stop);
        // Overflow and NaN are refused; an underflow to 0 or a denormal is a value.
        ok = stop != p && std::isfinite(v) && std::fabs(v) <= double(FLT_MAX);
        if (ok) out[i] = float(v);
        p = stop;
    }
    if (end) *end = p;
    return ok;
}

bool korv_parse_ints(const char* text, int32_t* out, int count, int base, const char** end) {
    const char* p = text;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        char* stop = nullptr;
        // strtoll sets errno on overflow but never clears it, so an old ERANGE would refuse a good
        // number.
        errno = 0;
        const long long v = std::strtoll(p, &stop, base);
        ok = stop != p && errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX;
        if (ok) out[i] = int32_t(v);
        p = stop;
    }
    if (end) *end = p;
    return ok;
}

bool korv_printf(FILE* stream, const char* format, ...) {
    if (!stream) return false;
    va_list args;
    va_start(args, format);
    const int n = std::vfprintf(stream, format, args);
    va_end(args);
    // The stream's error flag is sticky, so an earlier failed write also gives false.
    return n >= 0 && !std::ferror(stream);
}
