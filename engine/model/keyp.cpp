/*
 * Converts a fixcoef record to and from a text layer, for one key or for a run of them in one
 * file. The savers go through write_layer, whose line order read_body has to mirror, because apart
 * from the shape sections the lines carry no field names. A load picks read_body or read_older
 * from the first line, fills a scratch copy of the key, parks any shapes in PendingShapes and
 * hands both over once the layer is complete. Successive layers share the stream position, so each
 * load must stop where the next one can start.
 */
#include "engine/model/keyp.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/model/text_record.h"

namespace {

namespace ff = fixcoef_flag;

// Scale between the stored fractions and 16-bit values: 1.0 in a file is 65535 in the record.
constexpr float kFull = 65535.0f;
using Line = char[kKorvLineMax];

// A NaN fails both comparisons and comes back unchanged, so callers depend on the parsers having
// refused it.
float limit(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// ---- writing ----------------------------------------------------------------------------

bool write_triple(FILE* f, float a, float b, float c) {
    return korv_printf(f, "%f %f %f\n", double(a), double(b), double(c));
}

// The list must end with a null entry. A null or empty list succeeds even without `io`, while the
// first shape met without a save function fails the layer. Each record is preceded by its keyword
// line, by which read_shape_sections recognises it.
bool write_shapes(FILE* f, KorvantaShapeImpl* const* list, const char* word,
                  const KeypShapeIO* io) {
    if (!list) return true;
    for (size_t i = 0; list[i]; ++i) {
        if (!io || !io->save) return false;
        if (!korv_printf(f, "%s\n", word) || !io->save(list[i], f)) return false;
    }
    return true;
}

// Lines 1 to 84 (version 5) or 92 (versions 6 and 7), then the shape sections of version 7.
bool write_layer(FILE* f, const fixcoef* k, int version, const char* placeholder,
                 const KeypShapeIO* io) {
    // header_version compares just the first three characters, so the rest of these lines can vary
    // without affecting a read.
    const char* header = version == 5   ? "# 5.0 korvanta data"
                         : version == 6 ? "# 6"
                                        : "# 7.0 korvanta data";
    // The && chain stops at the first failed write, and the loops below test `ok` for the same
    // reason. The flag word is printed as a signed number because the reader parses int32:
    // 0x80000000 goes out as -2147483648 and the cast in read_body restores the same bits.
    bool ok = korv_printf(f, "%s\n", header) &&
              write_triple(f, k->center[0] / kFull, k->center[1] / kFull, k->center[2] / kFull) &&
              korv_printf(f, "%d\n", int32_t(k->flag)) &&
              korv_printf(f, "%d %d\n", k->spare_int1, k->spare_int2) &&
              korv_printf(f, "%s\n", placeholder) && korv_printf(f, "%s\n", placeholder);
    for (int a = 0; ok && a < kNumAxes; ++a)
        ok = write_triple(f, k->inner_radius[a] / kFull, k->mid_radius[a] / kFull,
                          k->outer_radius[a] / kFull);
    ok = ok && write_triple(f, k->back_color[0] / kFull, k->back_color[1] / kFull,
                            k->back_color[2] / kFull);
    for (int i = 0; ok && i < 12; i += 3)
        ok = write_triple(f, k->fg_correction[i], k->fg_correction[i + 1], k->fg_correction[i + 2]);
    for (int i = 0; ok && i < 12; i += 3)
        ok = write_triple(f, k->bg_correction[i], k->bg_correction[i + 1], k->bg_correction[i + 2]);
    for (int i = 0; ok && i < 12; i += 4)
        ok = korv_printf(f, "%d %d %d %d\n", k->garbwipe[i], k->garbwipe[i + 1], k->garbwipe[i + 2],
                         k->garbwipe[i + 3]);
    if (!ok || version == 5) return ok;
    ok = write_triple(f, k->rt_threshold[0], k->rt_threshold[1], k->rt_threshold[2]);
    for (int p = 0; ok && p < 7; ++p)
        ok = write_triple(f, k->rtplus_threshold[p][0], k->rtplus_threshold[p][1],
                          k->rtplus_threshold[p][2]);
    if (!ok || version == 6) return ok;
    // A section needs both its flag bit and a list. No end line is written here: saveMultipleKEYp
    // adds "ENDLAYER", and a file holding one layer simply ends, which read_shape_sections
    // accepts.
    if ((k->flag & ff::has_ext_shapes) && !write_shapes(f, k->ext_shapes, "EXTSHAPE", io))
        return false;
    if ((k->flag & ff::has_obey_shapes) && !write_shapes(f, k->obey_shapes, "OBEYSHAPE", io))
        return false;
    return true;
}

// A written file counts only once it is closed without error.
int close_written(FILE* f, int rc) {
    // The close comes first and runs whatever `rc` is, so the stream is released on failure too.
    // Buffered text may reach the disk only now, so a full disk can first show up here. An earlier
    // error code is kept in preference to the close error.
    const bool closed = std::fclose(f) == 0;
    return rc == kKeypOk && !closed ? kKeypBadLine : rc;
}

// ---- reading ----------------------------------------------------------------------------

// Shapes read for one list, released unless handed over.
struct PendingShapes {
    // Needed by the destructor, so it has to be set before the first shape is added; without it
    // the shapes would not be released.
    const KeypShapeIO* io = nullptr;
    std::vector<KorvantaShapeImpl*> shapes;
    PendingShapes() = default;
    PendingShapes(const PendingShapes&) = delete;
    PendingShapes& operator=(const PendingShapes&) = delete;
    // Runs on every way out of a load, exceptions included. Whoever takes the shapes over must
    // clear the vector first, or they would be released while a list still points at them.
    ~PendingShapes() {
        for (KorvantaShapeImpl* s : shapes)
            if (io && io->release) io->release(s);
    }
};

// Entries a list already holds before its first null, or `capacity` when none is null.
size_t held(KorvantaShapeImpl* const* list, size_t capacity) {
    // A result equal to `capacity` means the list has no terminator within its room. The room
    // check in loadKEYp_internal then refuses any further shape, because even one more would
    // exceed the capacity.
    size_t n = 0;
    while (n < capacity && list[n]) ++n;
    return n;
}

bool read_floats(FILE* f, float* out, int n) {
    Line line;
    return korv_read_line(f, line) && korv_parse_floats(line, out, n);
}

// Reads a line when there is one: false only when it is there and does not parse.
bool read_optional_floats(FILE* f, float* out, int n) {
    Line line;
    // Parsing goes into this buffer first, so `out` keeps its old values unless the whole line
    // parses. It limits `n` to 3.
    float v[3];
    if (!korv_read_line(f, line)) return true;
    if (!korv_parse_floats(line, v, n)) return false;
    std::memcpy(out, v, sizeof(float) * size_t(n));
    return true;
}

bool read_ints(FILE* f, int32_t* out, int n) {
    Line line;
    return korv_read_line(f, line) && korv_parse_ints(line, out, n, 10);
}

// The first word of a text slot, at most 255 characters; a blank line keeps the slot.
bool read_word(FILE* f, char (&slot)[256]) {
    Line line;
    if (!korv_read_line(f, line)) return false;
    const char* p = line;
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    // Stops at 255 characters to leave a byte for the terminator. A slot takes one word, so the
    // line "NOT SET" written by saveKEYp_internal reads back as "NOT".
    size_t n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && n < sizeof(slot) - 1) ++n;
    if (n == 0) return true;
    std::memcpy(slot, p, n);
    slot[n] = '\0';
    return true;
}

// The limit has to come before the cast, since converting a float outside the range of uint16_t is
// undefined behaviour. The cast drops the fraction.
uint16_t to_u16(float v) {
    return uint16_t(limit(v, 0.0f, kFull));
}

// The older header-less form; `first` is its first line.
int read_older(FILE* f, const char* first, fixcoef* k) {
    // `first` was already taken from the stream to look for a header, so it is parsed from memory
    // and the stream stands at the second line.
    int32_t v[9];
    if (!korv_parse_ints(first, v, 3, 10)) return kKeypBadLine;
    // Multiplying by 257 spreads 8 bits over 16 with both ends exact: 0 stays 0, 128 becomes 32896
    // and 255 becomes 65535.
    for (int c = 0; c < 3; ++c) k->center[c] = float(limit(float(v[c]), 0, 255) * 257.0f);
    for (int a = 0; a < kNumAxes; ++a) {
        if (!read_ints(f, v, 3)) return kKeypBadLine;
        // Unlike colours, radii are not held to 255 before scaling: 300 becomes 77100 and is kept,
        // because only kKeypMaxRadius limits it.
        k->inner_radius[a] = limit(float(v[0]) * 257.0f, 0.0f, kKeypMaxRadius);
        k->mid_radius[a] = limit(float(v[1]) * 257.0f, 0.0f, kKeypMaxRadius);
        k->outer_radius[a] = limit(float(v[2]) * 257.0f, 0.0f, kKeypMaxRadius);
    }
    if (!read_ints(f, v, 1)) return kKeypBadLine;
    k->flag = uint32_t(v[0]);
    if (!read_ints(f, v, 3)) return kKeypBadLine;
    for (int c = 0; c < 3; ++c) k->back_color[c] = uint16_t(limit(float(v[c]), 0, 255) * 257.0f);
    // Foreground comes first, then background. When a line is absent, its set and the one after it
    // keep the values copied from the caller's key.
    for (float* cc : {k->fg_correction, k->bg_correction}) {
        Line line;
        if (!korv_read_line(f, line)) break;  // both correction lines may be absent
        const char* rest = nullptr;
        float g[3];
        // One line mixes six integers, black then white on a 0..255 scale, with three float
        // gammas. `rest` marks where the integers ended, so the float parser carries on from
        // there.
        if (!korv_parse_ints(line, v, 6, 10, &rest) || !korv_parse_floats(rest, g, 3))
            return kKeypBadLine;
        // This form carries no hue, brightness or saturation, so they get fixed values instead of
        // keeping those of the previous key.
        cc[color_correction::hue] = 0.0f;
        cc[color_correction::brightness] = 1.0f;
        cc[color_correction::saturation] = 1.0f;
        for (int c = 0; c < 3; ++c) {
            cc[color_correction::black + c] = float(v[c]) / 255.0f;
            cc[color_correction::white + c] = float(v[3 + c]) / 255.0f;
            cc[color_correction::gamma + c] = g[c];
        }
    }
    return kKeypOk;
}

// Lines 2 onwards of versions 5 to 7.
int read_body(FILE* f, int version, fixcoef* k) {
    // `k` is the caller's scratch record, so a return halfway through may leave it partly filled
    // without harming the real key.
    float t[3];
    int32_t v[4];
    if (!read_floats(f, t, 3)) return kKeypBadLine;
    for (int c = 0; c < 3; ++c) k->center[c] = limit(t[c] * kFull, 0.0f, kFull);
    if (!read_ints(f, v, 1)) return kKeypBadLine;
    k->flag = uint32_t(v[0]);
    if (!read_ints(f, v, 2)) return kKeypBadLine;
    k->spare_int1 = v[0];
    k->spare_int2 = v[1];
    if (!read_word(f, k->file_name1) || !read_word(f, k->file_name2)) return kKeypBadLine;
    for (int a = 0; a < kNumAxes; ++a) {
        if (!read_floats(f, t, 3)) return kKeypBadLine;
        k->inner_radius[a] = limit(t[0] * kFull, 0.0f, kKeypMaxRadius);
        k->mid_radius[a] = limit(t[1] * kFull, 0.0f, kKeypMaxRadius);
        k->outer_radius[a] = limit(t[2] * kFull, 0.0f, kKeypMaxRadius);
    }
    if (!read_floats(f, t, 3)) return kKeypBadLine;
    for (int c = 0; c < 3; ++c) k->back_color[c] = to_u16(t[c] * kFull);
    // Lines 74 to 84 may be absent from a version-5 file; a line that is there must parse.
    for (int i = 0; i < 12; i += 3)
        if (!read_optional_floats(f, &k->fg_correction[i], 3)) return kKeypBadLine;
    for (int i = 0; i < 12; i += 3)
        if (!read_optional_floats(f, &k->bg_correction[i], 3)) return kKeypBadLine;
    for (int i = 0; i < 12; i += 4) {
        Line line;
        // At the end of the stream the old values stay. The remaining passes find no line either,
        // so the loop just runs out.
        if (!korv_read_line(f, line)) continue;
        if (!korv_parse_ints(line, v, 4, 10)) return kKeypBadLine;
        std::memcpy(&k->garbwipe[i], v, sizeof(v));
    }
    // Version 5 has no threshold lines. Stopping here leaves the thresholds of the caller's key in
    // the scratch record and keeps the next layer's lines unread.
    if (version == 5) return kKeypOk;
    if (!read_floats(f, k->rt_threshold, 3)) return kKeypBadLine;
    for (int p = 0; p < 7; ++p)
        if (!read_floats(f, k->rtplus_threshold[p], 3)) return kKeypBadLine;
    return kKeypOk;
}

// Version of a header line: 5, 6, 7; 0 when the line is no header (the older form); -1 for
// a header of another version.
int header_version(const char* line) {
    if (korv_line_starts(line, "# 5")) return 5;
    if (korv_line_starts(line, "# 6")) return 6;
    if (korv_line_starts(line, "# 7")) return 7;
    // Any other line starting with '#' is a version this reader cannot handle. A line without it
    // goes to read_older, which rejects text that is not three integers.
    return line[0] == '#' ? -1 : 0;
}

// Where shapes of one kind may go; a null `list` means that shapes read for it are released. Index
// 0 is EXTSHAPE and 1 is OBEYSHAPE, the same order as in `pending`.
struct ListSpace {
    KorvantaShapeImpl** list;
    size_t capacity;
};

// The shape sections after line 92 of a version-7 layer, into `ext` and `obey`.
void read_shape_sections(FILE* f, const fixcoef* k, const KeypShapeLists* lists,
                         const ListSpace (&space)[2], PendingShapes (&pending)[2]) {
    Line line;
    // A layer that ends the file has no line here, which is a normal end and not an error.
    if (!korv_read_line(f, line)) return;
    if (!(k->flag & (ff::has_ext_shapes | ff::has_obey_shapes))) return;  // its ENDLAYER
    const KeypShapeIO* io = lists ? lists->io : nullptr;
    // The line read above may already be a keyword, so it is tested before another is fetched. The
    // loop consumes the "ENDLAYER" it stops at, and lines it does not recognise are passed over.
    do {
        if (korv_line_starts(line, "ENDLAYER")) return;
        const int which = korv_line_starts(line, "EXTSHAPE")    ? 0
                          : korv_line_starts(line, "OBEYSHAPE") ? 1
                                                                : -1;
        // Without shape I/O a record's lines are skipped like any other line.
        if (which >= 0 && io && io->load) {
            // load continues from the line after the keyword. A null result adds nothing, and the
            // loop goes on with whatever line comes next.
            if (KorvantaShapeImpl* s = io->load(f)) {
                if (space[which].list) {
                    pending[which].shapes.push_back(s);
                } else if (io->release) {
                    io->release(s);
                }
            }
        }
    } while (korv_read_line(f, line));
}

}  // namespace

int saveKEYp_internal(FILE* stream, const fixcoef* key, const KeypShapeIO* io) {
    if (!stream || !key) return kKeypBadLine;
    // Held until the return, so that "%f" prints a decimal point whatever locale the host has set.
    // write_layer does not set the locale itself and relies on its callers.
    const KorvCLocaleScope c;
    return write_layer(stream, key, 7, "NOT SET", io) ? kKeypOk : kKeypBadLine;
}

int loadKEYp_internal(FILE* stream, fixcoef* key, const KeypShapeLists* lists) {
    if (!stream || !key) return kKeypBadLine;
    const KorvCLocaleScope c;
    Line line;
    if (!korv_read_line(stream, line)) return kKeypBadLine;
    // Versions 5 and 6 leave their "ENDLAYER" unread, so the next load finds it first and steps
    // over it. Version 7 has already consumed its own in read_shape_sections.
    if (korv_line_starts(line, "ENDLAYER") && !korv_read_line(stream, line)) return kKeypBadLine;
    const int version = header_version(line);
    if (version < 0) return kKeypUnknownVersion;

    // Starting from a copy of the key lets fields the file omits keep their values. The copy also
    // shares the key's shape list pointers, so storing through them later fills the caller's own
    // lists.
    fixcoef scratch;
    std::memcpy(&scratch, key, sizeof(fixcoef));
    if (version == 0) {
        const int rc = read_older(stream, line, &scratch);
        if (rc == kKeypOk) std::memcpy(key, &scratch, sizeof(fixcoef));
        return rc;
    }
    if (const int rc = read_body(stream, version, &scratch); rc != kKeypOk) return rc;

    // Declared ahead of the returns below, so that leaving with kKeypTooManyShapes releases
    // whatever was read.
    PendingShapes pending[2];
    const KeypShapeIO* io = lists ? lists->io : nullptr;
    pending[0].io = pending[1].io = io;
    // A capacity of 0 counts as having no list, even if the key's pointer is set.
    const ListSpace space[2] = {{lists && lists->ext_capacity ? scratch.ext_shapes : nullptr,
                                 lists ? lists->ext_capacity : 0},
                                {lists && lists->obey_capacity ? scratch.obey_shapes : nullptr,
                                 lists ? lists->obey_capacity : 0}};
    if (version == 7) read_shape_sections(stream, &scratch, lists, space, pending);

    // Room for the shapes read and the null after them, checked before anything is stored.
    size_t start[2] = {0, 0};
    // Both lists are checked before either is changed, so an overflow in the second cannot leave
    // the first extended. With room for 4 entries and 2 shapes held, one more fits (2 + 1 + 1 =
    // 4), but two more need 5 and are refused.
    for (int w = 0; w < 2; ++w) {
        if (!space[w].list || pending[w].shapes.empty()) continue;
        start[w] = held(space[w].list, space[w].capacity);
        if (start[w] + pending[w].shapes.size() + 1 > space[w].capacity) return kKeypTooManyShapes;
    }
    // From here on nothing can fail, so the key and its lists change together.
    std::memcpy(key, &scratch, sizeof(fixcoef));
    for (int w = 0; w < 2; ++w) {
        if (!space[w].list || pending[w].shapes.empty()) continue;
        size_t i = start[w];
        for (KorvantaShapeImpl* s : pending[w].shapes) space[w].list[i++] = s;
        space[w].list[i] = nullptr;
        // Ownership has passed to the list; emptying the vector keeps the PendingShapes destructor
        // from releasing the same shapes.
        pending[w].shapes.clear();
    }
    return kKeypOk;
}

int saveKEYp(const char* path, const fixcoef* key, const KeypShapeIO* io) {
    // A null path is reported like a file that cannot be opened.
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return kKeypCannotOpen;
    return close_written(f, saveKEYp_internal(f, key, io));
}

int loadKEYp(const char* path, fixcoef* key, const KeypShapeLists* shapes) {
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return kKeypCannotOpen;
    const int rc = loadKEYp_internal(f, key, shapes);
    std::fclose(f);
    return rc;
}

int saveMultipleKEYp(const char* path, fixcoef* const* keys, const KeypShapeIO* io) {
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return kKeypCannotOpen;
    int rc = kKeypOk;
    // The terminator is written after every layer, the last one included. The loop condition tests
    // `rc`, so the first failure ends the writing and is passed on through close_written.
    for (size_t i = 0; keys && keys[i] && rc == kKeypOk; ++i) {
        rc = saveKEYp_internal(f, keys[i], io);
        if (rc == kKeypOk && !korv_printf(f, "ENDLAYER\n")) rc = kKeypBadLine;
    }
    return close_written(f, rc);
}

int loadMultipleKEYp(const char* path, fixcoef* const* keys, const KeypShapeLists* shapes) {
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return kKeypCannotOpen;
    int rc = kKeypOk;
    // Each pass continues at the stream position the previous one left. `shapes` is indexed in
    // step with `keys`, so it needs an entry for each key that may be read.
    for (size_t i = 0; keys && keys[i] && rc == kKeypOk; ++i)
        rc = loadKEYp_internal(f, keys[i], shapes ? &shapes[i] : nullptr);
    std::fclose(f);
    return rc;
}

int loadGetNumKorvantaLayers(const char* path, int* count) {
    // Cleared before the open, so the caller sees 0 when the file cannot be opened.
    if (count) *count = 0;
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) return kKeypCannotOpen;
    auto scratch = std::make_unique<fixcoef>();
    // The loop ends at the first layer that does not load, normally the end of the file, and that
    // result is not reported. A file whose third layer is damaged gives a count of 2 and kKeypOk.
    int n = 0;
    // Shape records are skipped: the scratch key has no lists.
    while (loadKEYp_internal(f, scratch.get(), nullptr) == kKeypOk && n < INT32_MAX) ++n;
    std::fclose(f);
    if (count) *count = n;
    return kKeypOk;
}

int keyp_save_keyer(const char* path, const fixcoef* key) {
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return 255;
    bool ok = false;
    {
        const KorvCLocaleScope c;
        // Version 5 returns from write_layer before the shape sections, so no shape I/O is needed.
        // A null key leaves `ok` false and ends as 254.
        ok = key && write_layer(f, key, 5, "nullfile", nullptr);
    }
    return close_written(f, ok ? kKeypOk : kKeypBadLine) == kKeypOk ? 1 : 254;
}

int keyp_load_keyer(const char* path, fixcoef* key) {
    FILE* f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        std::fprintf(stderr, "Datafile open error : %s", path ? path : "");
        return 255;
    }
    // Stays in force for a null key, an empty file and versions 6 and 7, all of which end as 254.
    // A leading "ENDLAYER" is not skipped in this dialect: it counts as the older form and fails
    // to parse there.
    int rc = kKeypBadLine;
    if (key) {
        const KorvCLocaleScope c;
        Line line;
        if (korv_read_line(f, line)) {
            const int version = header_version(line);
            fixcoef scratch;
            std::memcpy(&scratch, key, sizeof(fixcoef));
            // This dialect reads version 5 and the older form only.
            if (version == 5)
                rc = read_body(f, 5, &scratch);
            else if (version == 0)
                rc = read_older(f, line, &scratch);
            if (rc == kKeypOk) std::memcpy(key, &scratch, sizeof(fixcoef));
        }
    }
    std::fclose(f);
    return rc == kKeypOk ? 1 : 254;
}
