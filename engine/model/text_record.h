// Helpers of the text readers and writers (KEYp files, mask-shape records): numbers are
// formatted and parsed in the C locale whatever the process locale is (a plug-in runs in its
// host's locale, where the decimal separator is often a comma, and a file written there must
// read back anywhere); lines are read whole and cut to a bound.
#pragma once

#include <locale.h>

#include <cstdint>
#include <cstdio>

// While alive, this thread formats and parses numbers as the C locale does. Scopes nest.
class KorvCLocaleScope {
  public:
    KorvCLocaleScope() noexcept;
    KorvCLocaleScope(const KorvCLocaleScope&) = delete;
    KorvCLocaleScope& operator=(const KorvCLocaleScope&) = delete;
    ~KorvCLocaleScope();

  private:
    locale_t m_prev;
};

// Line buffer of the readers: at most 255 characters and the NUL.
inline constexpr int kKorvLineMax = 256;

// Reads one line (through its line feed) into `line`, without the line feed; characters past
// the 255th are read and dropped, so the next read starts on the next line. False at the end
// of the stream or on a read error with nothing read.
bool korv_read_line(FILE* stream, char (&line)[kKorvLineMax]);

// True when the line begins with `word`.
bool korv_line_starts(const char* line, const char* word);

// Parses `count` numbers separated by white space from the start of `text` (call within a
// KorvCLocaleScope). Floats must be finite in single precision; integers must fit 32 bits
// (`base` as strtol: 10 for "%d", 0 for "%i"). False when fewer numbers parse or one is out
// of range; `out` is then partly written. `end` (may be null) receives where parsing
// stopped.
bool korv_parse_floats(const char* text, float* out, int count, const char** end = nullptr);
bool korv_parse_ints(const char* text, int32_t* out, int count, int base,
                     const char** end = nullptr);

// fprintf that reports success (every character written) as true.
bool korv_printf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
