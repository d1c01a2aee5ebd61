#pragma once
// Per-page reading and writing parameters. Every page carries one record; the document
// writer reads SamplesPerPixel to choose each page's compression and records what it
// wrote. Values are plain data: copy freely.
#include <QString>

namespace dz
{

// TIFF compression of a page, with the numbering the settings of earlier versions used.
enum class TiffCompression : int {
    Uncompressed = 0,
    CCITT1D = 1,
    G3Fax1D = 2,
    G3Fax2D = 3,
    G4Fax = 4,
    LZW = 5,
    OldJPEG = 6,
    JPEG = 7,
    PackBits = 8,
    Deflate = 9,
    Unknown = 10,
};

// PDF compression of a page.
enum class PdfCompression : int {
    Uncompressed = 0,
    G3Fax1D = 1,
    G4Fax = 2,
    G3Fax2D = 3,
    JPEG = 4,
    LZW = 5,
};

// Photometric interpretation as TIFF stores it.
enum class Photometric : int {
    MinIsWhite = 0,
    MinIsBlack = 1,
    RGB = 2,
    Palette = 3,
    Separated = 5, // CMYK
    YCbCr = 6,
};

enum class FileType : int { None = 0, TIFF = 1, PDF = 2, Other = 3 };

// Resolution given to a TIFF page whose file states none, or less than 2 dpi.
inline constexpr int kDefaultDpi = 300;

struct IOParams {
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
    int DpiX = kDefaultDpi;
    int DpiY = kDefaultDpi;
    TiffCompression TIFF_Compression = TiffCompression::Uncompressed;
    Photometric TIFF_PhotometInterpret = Photometric::RGB;
    int TIFF_PlanarConf = 1;   // 1 contiguous, 2 separate planes
    int TIFF_Orientation = 1;  // TIFF orientation tag value
    int TIFF_JPEGQuality = 80; // quality used when this page is written as JPEG
    PdfCompression PDF_Compression = PdfCompression::G4Fax;
    int PDF_PaperWidth = 595;  // points, A4
    int PDF_PaperHeight = 842; // points, A4
    FileType fileType = FileType::None;
    QString fileName; // file the page was read from, if any

    // A fresh record for a page that was not read from a file. When a neighbour record
    // exists, its compression-related values are copied into the fresh one.
    static IOParams freshFrom(const IOParams *neighbour)
    {
        IOParams p;
        if (neighbour) {
            p.BitsPerSample = neighbour->BitsPerSample;
            p.SamplesPerPixel = neighbour->SamplesPerPixel;
            p.TIFF_Compression = neighbour->TIFF_Compression;
            p.TIFF_PhotometInterpret = neighbour->TIFF_PhotometInterpret;
            p.TIFF_PlanarConf = neighbour->TIFF_PlanarConf;
            p.TIFF_Orientation = neighbour->TIFF_Orientation;
            p.TIFF_JPEGQuality = neighbour->TIFF_JPEGQuality;
            p.PDF_Compression = neighbour->PDF_Compression;
        }
        return p;
    }

    bool operator==(const IOParams &) const = default;
};

} // namespace dz
