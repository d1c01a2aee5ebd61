#pragma once
// How the page store keeps a page in its file, and decoding it back in full or reduced.
//
// Codings:
//  - Jpeg: a JPEG file's own bytes, decoded with JpegReader (EXIF orientation applied).
//  - Tiff: a one-page TIFF: a page copied from a file without decoding
//    (TiffReader::copyPage), or new black-and-white pixels coded as CCITT Group 4.
//    Decoded with TiffReader.
//  - Pixels: new pixels of any other kind, zstd-compressed, with the image's format, row
//    length and colour table, so they come back byte for byte. Rows of large pages are
//    stored interleaved (every eighth row together), so that a reduced decode reads only
//    the rows it keeps.
//  - None: an empty page; it has no file.
// A decoded page has exactly the pixels it had when it was stored (or that reading it
// from its file gave).
//
// Pure functions of their input: any thread, several at once.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace dz
{

enum class StoredCoding { None, Pixels, Tiff, Jpeg };

// File name suffix of a coding ("zst", "tif", "jpg"; empty for None), and back (None for
// a suffix that is none of them).
QString storedSuffix(StoredCoding coding);
StoredCoding storedCodingOfSuffix(const QString &suffix);

struct CodedImage {
    StoredCoding coding = StoredCoding::None;
    QByteArray data;
};

// The coding encodePixels() chooses for an image.
StoredCoding pixelCoding(const QImage &image);

// Codes new pixels: a black-and-white page in the page convention (Format_Mono with the
// colour table {black, white}) as Group 4, an empty image as None, everything else as
// Pixels. Throws dz::Error when the coder fails.
CodedImage encodePixels(const QImage &image);

// Decodes a stored page. Throws dz::Error ("页面图像文件已损坏…") when the data cannot be
// decoded.
QImage decodeStored(StoredCoding coding, const QByteArray &data);

// A copy of the stored page that covers atLeast in both directions (upright): JPEG data
// (a JPEG file, JPEG-coded TIFF strips or tiles, these on two threads) decoded at 1/2, 1/4
// or 1/8 scale by libjpeg-turbo when that still covers it; large colour and grey Pixels pages likewise,
// every 2nd, 4th or 8th pixel of every 2nd, 4th or 8th row, only those rows decoded; other
// codings
// decoded in full and reduced by a whole factor. A reduced copy is Format_Grayscale8 or
// Format_RGB888; a page that no reduction fits comes back as decodeStored gives it. Meant
// for painting a page small and for thumbnails, not for editing. Throws like decodeStored.
QImage decodeStoredReduced(StoredCoding coding, const QByteArray &data, QSize atLeast);

// The same, for data nothing else vouches for (a page file found left behind): fullSize
// and fullFormat receive what a full decode gives, learnt from the data itself (its
// header, checked against what it claims before any pixel is decoded), and the reduced
// decode proves that the pixels are there. Throws like decodeStored.
QImage decodeStoredReduced(StoredCoding coding, const QByteArray &data, QSize atLeast, QSize &fullSize,
                           QImage::Format &fullFormat);

// The reduced decode of a one-page TIFF with JPEG-coded strips or tiles alone (no full
// decode to fall back on): every strip or tile is decoded at the reduced scale with the
// file's JPEG tables put in front of it. False when the page is not JPEG-coded in a
// layout taken here (8-bit YCbCr, RGB or grey, samples interleaved), when no reduction of
// 1/2 to 1/8 covers atLeast, or when the data is damaged (libjpeg's warnings count);
// `why` then says why. The result is the upright image, Format_RGB888 or Grayscale8 (the
// format TiffReader gives the page); fullSize receives the page's upright size. With
// twoThreads, a large page's strips are shared out over this thread and one more (for a
// caller waiting on the result, not for one that already keeps both cores busy).
bool decodeTiffJpegReduced(const QByteArray &tiff, QSize atLeast, QImage &image, QSize *fullSize = nullptr,
                           QString *why = nullptr, bool twoThreads = false);

// The stored page as one baseline JPEG at `quality`, joined from its JPEG data on the DCT
// coefficients (output/JpegJoin.h) without decoding a pixel: a JPEG file, or a TIFF page
// of JPEG-coded strips, in YCbCr colour and upright as stored. False for every other page
// (the caller codes its pixels).
bool storedAsJpeg(StoredCoding coding, const QByteArray &data, int quality, QByteArray &jpeg);

} // namespace dz
