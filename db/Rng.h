#pragma once

#include <cstdint>
#include <vector>

namespace sdx::db {

// A small deterministic generator (splitmix64): the same start value gives the same
// sequence on every platform and compiler, which the standard distributions do not promise.
class Rng {
public:
    explicit Rng(std::uint64_t state) : state_(state) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [low, high]; high >= low.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        const std::uint64_t span = std::uint64_t(high - low) + 1;
        if (span == 0) return std::int64_t(next());
        // Rejection keeps every value equally likely.
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        std::uint64_t r;
        do r = next();
        while (r >= limit);
        return low + std::int64_t(r % span);
    }

    // True with the given chance in thousandths.
    bool chance(int perMille) { return between(0, 999) < perMille; }

    template <class T> const T& pick(const std::vector<T>& items) {
        return items[std::size_t(between(0, std::int64_t(items.size()) - 1))];
    }

    // An index drawn with the given weights (all >= 0, at least one > 0).
    std::size_t weighted(const std::vector<int>& weights) {
        std::int64_t total = 0;
        for (int w : weights) total += w;
        std::int64_t r = between(0, total - 1);
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        return weights.size() - 1;
    }

private:
    std::uint64_t state_;
};

} // namespace sdx::db
