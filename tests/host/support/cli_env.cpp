// The environment every host suite runs korvanta-host in, set before any test starts.
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_THREAD__)
#define KORV_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORV_TSAN 1
#endif
#endif

#ifdef KORV_TSAN
// The same suppressions for the suites' own image reads and writes (see oiio_tsan.supp).
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libOpenImageIO_Util.so\ncalled_from_lib:libOpenImageIO.so\n";
}
#endif

namespace {

[[maybe_unused]] const bool kEnvironmentSet = [] {
    // The image library's thread pool is not under test: one thread, in the program too.
    ::setenv("OPENIMAGEIO_THREADS", "1", 1);
    const std::string supp =
        std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/oiio_tsan.supp";
    const char* old = std::getenv("TSAN_OPTIONS");
    ::setenv("TSAN_OPTIONS",
             ((old ? std::string(old) + " " : std::string()) + "suppressions=" + supp).c_str(), 1);
    return true;
}();

}  // namespace
