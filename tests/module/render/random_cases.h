// Argument generators for the identity tests against the reference walks:
// values near a small frame, values spread over every magnitude, and the
// extremes of the int range.
#ifndef HUD_TESTS_MODULE_RENDER_RANDOM_CASES_H
#define HUD_TESTS_MODULE_RENDER_RANDOM_CASES_H

#include <climits>
#include <random>

namespace hudtest {

class Arguments {
public:
    explicit Arguments(unsigned long long seed) : rng_(seed) {}

    long long between(long long lo, long long hi) {
        return std::uniform_int_distribution<long long>(lo, hi)(rng_);
    }

    // A coordinate: mostly around a frame of about 24 x 20 pixels, sometimes
    // of any magnitude up to 2^bits, sometimes an int extreme.
    int coordinate(int bits = 30) {
        switch (between(0, 9)) {
            case 0: return extreme();
            case 1:
            case 2: {
                const long long m = between(0, 1LL << between(0, bits));
                return static_cast<int>(between(0, 1) ? m : -m);
            }
            default: return static_cast<int>(between(-40, 60));
        }
    }

    int extreme() {
        static const int values[] = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1000000000,
                                     1000000000, INT_MIN / 2, INT_MAX / 2};
        return values[between(0, 7)];
    }

    // A pixel-expansion radius: the panel's 0 to 4, negative, or large.
    int pixel() {
        switch (between(0, 9)) {
            case 0: return static_cast<int>(between(-3, -1));
            case 1: return static_cast<int>(between(5, 30));
            default: return static_cast<int>(between(0, 4));
        }
    }

    unsigned char byte() { return static_cast<unsigned char>(between(0, 255)); }
    double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

private:
    std::mt19937_64 rng_;
};

}  // namespace hudtest

#endif
