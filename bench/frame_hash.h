// A digest of a benchmark's output frame, reported as the counter "frame_hash", so that two
// builds' frames can be compared bit for bit from their JSON output (--benchmark_format=json).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace bench {

// FNV-1a over the bytes, folded to 32 bits (exact in the counter's double).
inline uint32_t fnv1a(const void* data, size_t n, uint32_t h = 2166136261u) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

inline void report_frame_hash(benchmark::State& state, uint32_t hash) {
    state.counters["frame_hash"] = benchmark::Counter(static_cast<double>(hash));
}

}  // namespace bench
