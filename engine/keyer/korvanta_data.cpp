/*
 * Reads and writes the settings file as a fixed text header followed by the raw bytes of a
 * KorvantaData. Both readers end in parse, which accepts an image only after checking header
 * length, header text and block length in that order. The writer fills a temporary file, forces it
 * to disk and then renames it over the target.
 */
#include "engine/keyer/korvanta_data.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

int fail(std::string* why, int code, const char* path, const char* what) {
    if (why) *why = std::string(path ? path : "(null)") + ": " + what;
    return code;
}

// Drops the result of fclose, which is why the writer closes its file by hand.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The header as it must appear on disk: the text with its NUL.
bool header_matches(const unsigned char* bytes) {
    return std::memcmp(bytes, kKorvSettingsHeader, kKorvSettingsHeaderBytes) == 0;
}

int parse(const unsigned char* bytes, size_t size, KorvantaData* out, std::string* why,
          const char* name) {
    // Null bytes count as an empty image. The length must be tested before header_matches, which
    // reads all 22 header bytes.
    if (!bytes) size = 0;
    if (size < kKorvSettingsHeaderBytes)
        return fail(why, kKorvSettingsBadHeader, name, "settings header is cut short");
    if (!header_matches(bytes))
        return fail(why, kKorvSettingsBadHeader, name,
                    "not a Korvanta settings file (header is not \"KorvantaData Rev. 1.0\")");
    if (size < kKorvSettingsFileBytes)
        return fail(why, kKorvSettingsShortBlock, name, "settings block is cut short");
    if (out) std::memcpy(out, bytes + kKorvSettingsHeaderBytes, sizeof(KorvantaData));
    return kKorvSettingsOk;
}

}  // namespace

int korv_settings_parse(const unsigned char* bytes, size_t size, KorvantaData* out,
                        std::string* why) {
    return parse(bytes, size, out, why, "(memory)");
}

int korv_settings_read(const char* path, KorvantaData* out, std::string* why) {
    if (!path) return fail(why, kKorvSettingsOpenFailed, path, "no file name");
    File f(std::fopen(path, "rb"));
    if (!f) return fail(why, kKorvSettingsOpenFailed, path, "cannot open for reading");
    // Holds exactly one settings file, so trailing bytes are ignored; a shorter file leaves got
    // small and parse reports it.
    unsigned char image[kKorvSettingsFileBytes];
    const size_t got = std::fread(image, 1, sizeof(image), f.get());
    if (std::ferror(f.get())) return fail(why, kKorvSettingsOpenFailed, path, "read failed");
    return parse(image, got, out, why, path);
}

int korv_settings_write(const char* path, const KorvantaData& block, std::string* why) {
    if (!path || !*path) return fail(why, kKorvSettingsOpenFailed, path, "no file name");
    // Beside the target, so that the rename stays within one file system.
    const std::string tmp = std::string(path) + ".korvtmp-" + std::to_string(long(getpid()));
    // The x makes creation fail if the name already exists, so an existing file is not
    // overwritten.
    std::FILE* raw = std::fopen(tmp.c_str(), "wbx");
    if (!raw) return fail(why, kKorvSettingsOpenFailed, path, "cannot create the file");
    File f(raw);
    // fflush precedes fsync because fsync only covers data that has left the stdio buffer.
    bool ok = std::fwrite(kKorvSettingsHeader, 1, kKorvSettingsHeaderBytes, f.get()) ==
                  kKorvSettingsHeaderBytes &&
              std::fwrite(&block, 1, sizeof(block), f.get()) == sizeof(block) &&
              std::fflush(f.get()) == 0 && fsync(fileno(f.get())) == 0;
    // fclose stands left of && so the file is closed even after a failed write; release keeps File
    // from closing it again.
    ok = (std::fclose(f.release()) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), path) == 0) return kKorvSettingsOk;
    std::remove(tmp.c_str());
    return fail(why, kKorvSettingsWriteFailed, path,
                ok ? "cannot replace the file" : "write failed");
}
