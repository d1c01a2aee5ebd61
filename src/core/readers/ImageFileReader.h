#pragma once
// Reading single images (and the first image of any file) through Qt's image readers,
// and the file-type rules of the open commands.
#include "core/page/IOParams.h"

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

// What kind of file the open commands take a file for.
enum class FileKind { Tiff, Pdf, StillImage, Unknown };
// How the kind is decided: by the name's extension alone (any case), as the open commands
// do; or by the first bytes of the content, as the fallback for an empty document does.
enum class KindFrom { Name, Content };

// The one place that decides a file's kind. By name: the TIFF extensions, ".pdf", the
// extension of a still-image format Qt reads. By content: a TIFF or PDF signature, else
// whatever Qt's image readers (or our JPEG reader) recognise; a file that cannot be opened
// is Unknown. Any thread.
FileKind fileKind(const QString &path, KindFrom from);

// True when the bytes at the start of a file are those of a PDF ("%PDF-" within the first
// kilobyte, as viewers accept it).
bool looksLikePdf(const QByteArray &head);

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

// Name filters for the dialog that inserts images: "所有图像 (...)" first (PDF included),
// then one entry per format ("PDF 文件 (*.pdf)" after TIFF), last "所有文件 (*)".
QStringList imageOpenDialogFilters();

} // namespace dz
