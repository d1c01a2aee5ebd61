#pragma once
// Reading single images (and the first image of any file) through Qt's image readers,
// and the file-type rules of the open commands.
#include "core/document/IOParams.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace dz
{

// True when the file name ends in a TIFF extension (.tif .tiff .fax .g3f .g3n), any case.
// Only the name is looked at.
bool isTiffFileName(const QString &path);

// True when the file name ends in the extension of a still-image format Qt reads, TIFF
// excluded. Only the name is looked at.
bool isStillImageFileName(const QString &path);

// Reads the first image of a file, recognising its format from the content. A TIFF
// (whatever its name) goes through TiffReader, so a 1-bit page stays 1-bit; a JPEG through
// JpegReader (EXIF orientation applied); the rest through Qt's image readers. The image is
// delivered in the page conventions (Format_Mono {black, white}, Format_Grayscale8 or
// Format_RGB888) and upright. False when the file cannot be read; image and params are
// then unchanged and, when reason is given, it receives why. An image with more pixels
// than TiffReader::kDefaultMaxPixels throws dz::Error with imageTooLargeText() instead.
// Of a multi-frame file other than TIFF (GIF, animated WebP) only the first frame is read.
// Nothing is printed: messages of Qt and of the libraries behind it are caught.
// Any thread.
bool readImageFile(const QString &path, QImage &image, IOParams &params, QString *reason = nullptr);

class JpegReader;

// The parameters readImageFile() gives a JPEG file, from its header (readHeader() done).
IOParams jpegFileParams(const QString &path, const JpegReader &jpeg);

// "图像太大：scan.png（30000 × 40000 像素）": the file's name (without its folder) and its size.
QString imageTooLargeText(const QString &path, QSize size);

// Name filters for the dialog that inserts images: "所有图像 (...)" first, then one entry
// per format, last "所有文件 (*)".
QStringList imageOpenDialogFilters();

} // namespace dz
