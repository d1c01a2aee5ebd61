#pragma once
// Coding of one page image into the compressed data the TIFF and PDF writers store as
// they are. Pure functions of their input: safe on any thread, several at once.
#include <QByteArray>
#include <QImage>
#include <vector>

namespace dz
{

// JPEG quality of colour and grey pages when the page's parameters give none in 1..100.
inline constexpr int kDefaultJpegQuality = 80;

enum class PageCoding {
    Jpeg, // baseline JPEG; colour pages YCbCr 4:2:0, grey pages one component
    Lzw,  // LZW, the TIFF variant that PDF's LZWDecode also reads
    G3,   // CCITT Group 3 two-dimensional, black-and-white only
};

// The pixel layout actually coded.
enum class PageDepth {
    BlackWhite, // 1 bit, 1 = black (min-is-white)
    Grey,       // 8-bit grey, 0 = black
    Rgb,        // 8-bit RGB
};

struct EncodedPage {
    PageCoding coding = PageCoding::Jpeg;
    PageDepth depth = PageDepth::Rgb;
    int width = 0;
    int height = 0;
    int rowsPerStrip = 0;
    bool horizontalPredictor = false; // LZW with TIFF predictor 2
    int g3K = 4;                      // lines per 1-D line for Group 3 2-D
    std::vector<QByteArray> strips;   // coded data, top to bottom

    qsizetype codedSize() const;
};

struct EncodeOptions {
    PageCoding coding = PageCoding::Jpeg;
    int jpegQuality = kDefaultJpegQuality;
    // One strip for the whole image (what PDF needs); otherwise strips of a moderate size
    // so that TIFF readers need not hold a whole page.
    bool singleStrip = true;
    // Horizontal differencing before LZW for 8-bit pages (TIFF only).
    bool predictor = false;
};

// The depth `image` is coded with: black-and-white images stay 1 bit unless the coding is
// JPEG (then RGB), grey images stay grey, everything else is RGB.
PageDepth codedDepth(QImage::Format format, PageCoding coding);

// Codes `image`. Throws dz::Error when the coder fails (G3 of a page that is not
// black-and-white is converted to 1 bit first).
EncodedPage encodePage(const QImage &image, const EncodeOptions &options);

} // namespace dz
