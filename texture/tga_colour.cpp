// sRGB colour and premultiplied alpha: the tables that turn an sRGB byte into its linear
// value and a linear value into the nearest sRGB byte, and the premultiplication that
// loadTga applies to RGBA pixels under TGA_PREMULTIPLY.
#include "tga_internal.h"

namespace tga {

namespace {

// The tables are built by the compiler: no initialisation at run time (whose guard would
// need the C++ runtime, which a C program linking the library does not bring) and no libm.
// Logarithm and exponential in double, by series after range reduction: 1e-15 or better.
constexpr double LN2 = 0.6931471805599453094;

constexpr double logOf(double x) { // x > 0
    int exponent = 0;
    while (x >= 2.0) {
        x /= 2.0;
        ++exponent;
    }
    while (x < 1.0) {
        x *= 2.0;
        --exponent;
    }
    // ln x = 2 atanh(z), z = (x - 1) / (x + 1), at most 1/3 here.
    const double z = (x - 1.0) / (x + 1.0);
    double term = z;
    double sum = 0.0;
    for (int k = 0; k < 40; ++k) {
        sum += term / (2 * k + 1);
        term *= z * z;
    }
    return exponent * LN2 + 2.0 * sum;
}

constexpr double expOf(double y) {
    int halves = 0;
    while (y < -0.5 * LN2) {
        y += LN2;
        ++halves;
    }
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 30; ++k) {
        term *= y / k;
        sum += term;
    }
    for (int i = 0; i < halves; ++i) {
        sum /= 2.0;
    }
    return sum;
}

constexpr double decodeSrgb(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : expOf(2.4 * logOf((encoded + 0.055) / 1.055));
}

constexpr SrgbTables buildSrgbTables() {
    SrgbTables t = {};
    for (int b = 0; b < 256; ++b) {
        t.toLinear[b] = static_cast<float>(decodeSrgb(b / 255.0));
    }
    // Byte b is the nearest from halfway below it on, in the encoded scale.
    t.threshold[0] = -1.0f;
    for (int b = 1; b < 256; ++b) {
        t.threshold[b] = static_cast<float>(decodeSrgb((b - 0.5) / 255.0));
    }
    t.threshold[256] = 2.0f; // above every linear value: the search stops at 255
    for (int b = 0; b < 256; ++b) {
        t.toLinear24[b] = static_cast<std::uint32_t>(decodeSrgb(b / 255.0) * 16777216.0 + 0.5);
    }
    t.sumThreshold[0] = 0;
    for (int b = 1; b < 256; ++b) {
        const double scaled = decodeSrgb((b - 0.5) / 255.0) * 67108864.0;
        const std::uint32_t whole = static_cast<std::uint32_t>(scaled);
        t.sumThreshold[b] = whole < scaled ? whole + 1 : whole;
    }
    t.sumThreshold[256] = 0xFFFFFFFFu;
    int byte = 0;
    for (int i = 0; i <= SRGB_BUCKETS; ++i) {
        const std::uint32_t from = static_cast<std::uint32_t>(i) << 14;
        while (t.sumThreshold[byte + 1] <= from) {
            ++byte;
        }
        t.sumBucketStart[i] = static_cast<unsigned char>(byte);
    }
    int b = 0;
    for (int i = 0; i <= SRGB_BUCKETS; ++i) {
        const float from = static_cast<float>(i) / SRGB_BUCKETS;
        while (t.threshold[b + 1] <= from) {
            ++b;
        }
        t.bucketStart[i] = static_cast<unsigned char>(b);
    }
    return t;
}

} // namespace

constexpr SrgbTables srgbTable = buildSrgbTables();

void premultiplyAlpha(unsigned char* pixels, std::size_t count, bool linearLight) {
    if (!linearLight) {
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char* p = pixels + 4 * i;
            const unsigned a = p[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = static_cast<unsigned char>((p[k] * a + 127) / 255);
            }
        }
        return;
    }
    const SrgbTables& srgb = srgbTables();
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + 4 * i;
        if (p[3] == 255) {
            continue; // opaque: the encoding of the linear value is the byte itself
        }
        const float a = static_cast<float>(p[3]) / 255.0f;
        for (int k = 0; k < 3; ++k) {
            p[k] = linearToSrgb(srgb, srgb.toLinear[p[k]] * a);
        }
    }
}

} // namespace tga
