// The mipmap chain's options without GL: chains from the image's own size, halved by area as
// the GL defines the levels, and chains of sRGB colour averaged in linear light, each level
// held to a plain reference written here (exact areas, double precision), and premultiplied
// alpha.
#include "tests/support/tga_bytes.h"
#include "tests/support/tga_reference.h"
#include "tga_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& out, const Size& s) {
    return out << s.width << "x" << s.height;
}

// Every level of the chain the options make from the image at its own size, against the
// reference halving of the level before (the reference's input is our level, so that one
// rounding apart does not spread down the chain).
void expectOwnSizeChain(const Bytes& image, Size size, int bpp, unsigned options) {
    SCOPED_TRACE(testing::Message() << size << " at " << bpp << " bytes, options " << options);
    tga::MipmapChain chain;
    ASSERT_EQ(tga::beginMipmapChain(&chain, image.data(), size.width, size.height, bpp, 0, 0,
                                    options | tga::CHAIN_OWN_SIZE),
              1);
    ASSERT_EQ(chain.width, size.width);
    ASSERT_EQ(chain.height, size.height);
    EXPECT_EQ(Bytes(chain.pixels, chain.pixels + image.size()), image);
    ReferenceLevel before{size.width, size.height, image};
    const bool linearLight = (options & tga::CHAIN_LINEAR_LIGHT) && bpp >= 3;
    int levels = 1;
    while (tga::nextMipmapLevel(&chain)) {
        ++levels;
        std::vector<bool> nearTie;
        const ReferenceLevel expected = referenceHalving(before, bpp, linearLight, &nearTie);
        ASSERT_EQ(chain.width, expected.width) << "level " << chain.level;
        ASSERT_EQ(chain.height, expected.height) << "level " << chain.level;
        const Bytes ours(chain.pixels, chain.pixels + expected.pixels.size());
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] != expected.pixels[i] &&
                !(nearTie[i] && std::abs(ours[i] - expected.pixels[i]) == 1)) {
                ADD_FAILURE() << "level " << chain.level << " (" << chain.width << "x"
                              << chain.height << ") byte " << i << ": " << int(ours[i])
                              << " where the mean is " << int(expected.pixels[i]);
                break;
            }
        }
        before = ReferenceLevel{chain.width, chain.height, ours};
    }
    EXPECT_EQ(before.width, 1);
    EXPECT_EQ(before.height, 1);
    int expectedLevels = 1;
    for (int side = std::max(size.width, size.height); side > 1; side /= 2) {
        ++expectedLevels;
    }
    EXPECT_EQ(levels, expectedLevels);
    tga::endMipmapChain(&chain);
}

// Even and odd sides in every mix (2 x 2, 2 x 3, 3 x 2, 3 x 3 boxes), one side 1, a side
// that stays 1 while the other halves, and the 250 x 250 of the issue: 125, 62, 31, ... 1.
const Size ownSizes[] = {{250, 250}, {5, 3},  {3, 5}, {7, 7},  {1, 9},     {9, 1},
                         {2, 7},     {33, 2}, {1, 1}, {6, 10}, {255, 129}, {640, 3}};

TEST(OwnSizeChain, eachLevelIsTheAreaWeightedMeanOfTheOneBefore) {
    for (const Size size : ownSizes) {
        for (const int bpp : {1, 3, 4}) {
            const Bytes image =
                noiseBytes(static_cast<std::size_t>(size.width) * size.height * bpp,
                           static_cast<std::uint32_t>(size.width * 31 + size.height));
            expectOwnSizeChain(image, size, bpp, 0);
        }
    }
}

TEST(OwnSizeChain, inLinearLightEachLevelIsTheSrgbOfTheLinearMean) {
    for (const Size size : ownSizes) {
        for (const int bpp : {1, 3, 4}) {
            const Bytes image =
                noiseBytes(static_cast<std::size_t>(size.width) * size.height * bpp,
                           static_cast<std::uint32_t>(size.width * 17 + size.height));
            expectOwnSizeChain(image, size, bpp, tga::CHAIN_LINEAR_LIGHT);
        }
    }
}

// GLU's rule in linear light: a power-of-two image keeps level 0, and each halving (2 x 2,
// then pairs once a side is 1) is the reference's.
TEST(LinearLightChain, powerOfTwoLevelsAreTheSrgbOfTheLinearMean) {
    for (const Size size : {Size{64, 64}, Size{16, 2}, Size{1, 32}}) {
        for (const int bpp : {3, 4}) {
            SCOPED_TRACE(testing::Message() << size << " at " << bpp);
            const Bytes image =
                noiseBytes(static_cast<std::size_t>(size.width) * size.height * bpp, 5);
            tga::MipmapChain chain;
            ASSERT_EQ(tga::beginMipmapChain(&chain, image.data(), size.width, size.height, bpp,
                                            size.width, size.height, tga::CHAIN_LINEAR_LIGHT),
                      1);
            ReferenceLevel before{size.width, size.height, image};
            while (tga::nextMipmapLevel(&chain)) {
                std::vector<bool> nearTie;
                const ReferenceLevel expected = referenceHalving(before, bpp, true, &nearTie);
                const Bytes ours(chain.pixels, chain.pixels + expected.pixels.size());
                for (std::size_t i = 0; i < ours.size(); ++i) {
                    ASSERT_TRUE(ours[i] == expected.pixels[i] ||
                                (nearTie[i] && std::abs(ours[i] - expected.pixels[i]) == 1))
                        << "level " << chain.level << " byte " << i;
                }
                before = ReferenceLevel{chain.width, chain.height, ours};
            }
            tga::endMipmapChain(&chain);
        }
    }
}

// A black and white checker: every smaller level is linear 0.5, the sRGB byte 188, not the
// 128 (sRGB 0.5, linear 0.21) a mean of the bytes gives; by GLU's rule or at its own size
// (whose first halving meets only 2 x 2 boxes, and the levels after are flat).
TEST(LinearLightChain, blackAndWhiteCheckerAveragesToLinearHalf) {
    struct Case {
        Size size;
        unsigned options;
    };
    const unsigned linear = tga::CHAIN_LINEAR_LIGHT;
    for (const Case c : {Case{{64, 64}, linear}, Case{{64, 64}, linear | tga::CHAIN_OWN_SIZE},
                         Case{{250, 250}, linear | tga::CHAIN_OWN_SIZE},
                         Case{{96, 2}, linear | tga::CHAIN_OWN_SIZE}}) {
        SCOPED_TRACE(testing::Message() << c.size << " options " << c.options);
        const Size size = c.size;
        Bytes image(static_cast<std::size_t>(size.width) * size.height * 4);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const std::uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
                std::uint8_t* p = &image[(static_cast<std::size_t>(y) * size.width + x) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        }
        tga::MipmapChain chain;
        ASSERT_EQ(tga::beginMipmapChain(&chain, image.data(), size.width, size.height, 4,
                                        size.width, size.height, c.options),
                  1);
        while (tga::nextMipmapLevel(&chain)) {
            for (int i = 0; i < chain.width * chain.height; ++i) {
                const unsigned char* p = chain.pixels + 4 * i;
                ASSERT_EQ(Bytes(p, p + 4), (Bytes{188, 188, 188, 255}))
                    << "level " << chain.level << " texel " << i;
            }
        }
        tga::endMipmapChain(&chain);
    }
}

// The sRGB tables: each byte decodes and encodes back to itself, and the encoding of a
// linear value is the byte nearest to it in the encoded scale.
TEST(SrgbTables, encodeIsNearestAndInvertsDecode) {
    const tga::SrgbTables& srgb = tga::srgbTables();
    for (int b = 0; b < 256; ++b) {
        EXPECT_NEAR(srgb.toLinear[b], referenceSrgbToLinear(b), 1e-6);
        EXPECT_EQ(tga::linearToSrgb(srgb, srgb.toLinear[b]), b);
    }
    for (int i = 0; i <= 100000; ++i) {
        const double linear = i / 100000.0;
        const double scaled = referenceLinearToSrgbScale(linear);
        const int ours = tga::linearToSrgb(srgb, static_cast<float>(linear));
        if (std::fabs(scaled - std::floor(scaled) - 0.5) > 1e-3) {
            ASSERT_EQ(ours, std::lround(scaled)) << "linear " << linear;
        }
    }
    EXPECT_EQ(tga::linearToSrgb(srgb, -0.5f), 0);
    EXPECT_EQ(tga::linearToSrgb(srgb, 2.0f), 255);
}

// The halving's encoding of a sum of four linear values settles the byte with one compare:
// for every sum four bytes can make, the byte whose threshold range holds it.
TEST(SrgbTables, encodingOfEverySumOfFourIsItsThresholdRange) {
    const tga::SrgbTables& srgb = tga::srgbTables();
    const std::uint32_t largest = 4 * srgb.toLinear24[255];
    for (std::uint32_t sum = 0; sum <= largest; ++sum) {
        const int b = tga::sumOfFourToSrgb(srgb, sum);
        if (sum < srgb.sumThreshold[b] || sum >= srgb.sumThreshold[b + 1]) {
            FAIL() << "sum " << sum << " gives " << b;
        }
    }
}

} // namespace
