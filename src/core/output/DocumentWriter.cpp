#include "core/output/DocumentWriter.h"

#include "core/common/Error.h"
#include "core/output/DocumentFormats.h"
#include "core/output/PageQueue.h"
#include "core/output/SaveName.h"
#include "core/output/TargetFile.h"
#include "core/page/PageImage.h"
#include "core/readers/JpegReader.h"

#include <new>

namespace dz
{

void throwCancelled()
{
    throw Error(QStringLiteral("保存已取消"));
}

namespace
{

int jpegQualityOf(const IOParams &p)
{
    return p.TIFF_JPEGQuality >= 1 && p.TIFF_JPEGQuality <= 100 ? p.TIFF_JPEGQuality : kDefaultJpegQuality;
}

std::vector<PagePlan> planTiff(DocumentPages &pages, int n)
{
    std::vector<PagePlan> plan(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        IOParams p = pages.pageParams(i);
        const bool jpeg = p.SamplesPerPixel == 3;
        p.TIFF_Compression = jpeg ? TiffCompression::JPEG : TiffCompression::LZW;
        pages.setPageParams(i, p);
        PagePlan &pp = plan[size_t(i)];
        pp.options.coding = jpeg ? PageCoding::Jpeg : PageCoding::Lzw;
        pp.options.jpegQuality = jpegQualityOf(p);
        pp.options.singleStrip = false;
        pp.options.predictor = true;
        pp.dpiX = p.DpiX;
        pp.dpiY = p.DpiY;
    }
    return plan;
}

std::vector<PagePlan> planPdf(DocumentPages &pages, int n)
{
    std::vector<PagePlan> plan(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        IOParams p = pages.pageParams(i);
        const PageShape shape = pages.pageShape(i);
        if (shape.size.isEmpty())
            throw Error(QStringLiteral("第 %1 页没有图像").arg(i + 1));
        PagePlan &pp = plan[size_t(i)];
        p.PDF_PaperWidth = shape.size.width();
        p.PDF_PaperHeight = shape.size.height();
        const bool jpeg = p.SamplesPerPixel == 3;
        p.PDF_Compression = jpeg ? PdfCompression::JPEG : PdfCompression::LZW;
        pp.options.coding = jpeg ? PageCoding::Jpeg : PageCoding::Lzw;
        if (shape.format == QImage::Format_Mono || shape.format == QImage::Format_MonoLSB) {
            pp.options.coding = PageCoding::G3;
            p.PDF_Compression = PdfCompression::G3Fax2D;
        }
        pp.options.jpegQuality = jpegQualityOf(p);
        pp.options.singleStrip = true;
        pp.depth = codedDepth(shape.format, pp.options.coding);
        // A page coded as JPEG records 3 samples whatever its depth, so that a later
        // TIFF write codes it as JPEG again: a grey page would otherwise fall back to LZW.
        const bool jpegCoded = pp.options.coding == PageCoding::Jpeg;
        p.SamplesPerPixel = pp.depth == PageDepth::Rgb || jpegCoded ? 3 : 1;
        p.BitsPerSample = pp.depth == PageDepth::BlackWhite ? 1 : 8;
        pages.setPageParams(i, p);
        pp.size = shape.size;
        pp.dpiX = p.DpiX;
        pp.dpiY = p.DpiY;
        pp.paperWidth = p.PDF_PaperWidth;
        pp.paperHeight = p.PDF_PaperHeight;
        pp.textPdf = pages.pageTextPdf(i);
    }
    return plan;
}

// A colour page kept as JPEG data goes into a PDF joined from that data, at a fraction of
// the time decoding and coding its pixels would take; every other page is coded.
EncodedPage codePage(const DocumentPages &pages, const PagePlan &plan, int index)
{
    const EncodeOptions &options = plan.options;
    if (options.coding == PageCoding::Jpeg && options.singleStrip && plan.depth == PageDepth::Rgb) {
        EncodedPage page;
        QByteArray jpeg;
        // The data's own size goes with it, so that the writer's check against the page's
        // planned size holds for joined data too: a PDF whose image dictionary says
        // another size than its JPEG data is broken.
        if (pages.pageAsJpeg(index, options.jpegQuality, jpeg)) {
            JpegReader header(jpeg);
            if (header.readHeader()) {
                page.coding = PageCoding::Jpeg;
                page.depth = PageDepth::Rgb;
                page.width = header.size().width();
                page.height = header.size().height();
                page.rowsPerStrip = page.height;
                page.strips.push_back(std::move(jpeg));
                return page;
            }
        }
    }
    return encodePage(pages.pageImage(index), options);
}

} // namespace

void saveDocument(QString &fileName, FileType fileType, DocumentPages &pages, const ProgressFn &progress,
                  const CancelFlag *cancel)
{
    if (fileType != FileType::TIFF && fileType != FileType::PDF)
        throw Error(QStringLiteral("不支持的文件类型：%1").arg(int(fileType)));
    fileName = replaceExtension(fileName, fileType);
    const int n = pages.pageCount();
    if (n <= 0)
        throw Error(QStringLiteral("不能保存一个空白图像"));
    try {
        if (cancel && cancel->isCancelled())
            throwCancelled();
        const std::vector<PagePlan> plan =
            fileType == FileType::TIFF ? planTiff(pages, n) : planPdf(pages, n);
        TargetFile file(fileName);
        {
            PageQueue queue(
                n, [&pages, &plan](int i) { return codePage(pages, plan[size_t(i)], i); },
                PageQueue::defaultThreads(), cancel);
            if (fileType == FileType::TIFF)
                writeTiffDocument(file, queue, plan, progress, cancel);
            else
                writePdfDocument(file, queue, plan, progress, cancel);
        }
        if (cancel && cancel->isCancelled())
            throwCancelled();
        file.commit();
    } catch (const Error &) {
        throw;
    } catch (const std::bad_alloc &) {
        throw Error(QStringLiteral("内存不足，无法保存文件“%1”").arg(fileName));
    } catch (const std::exception &e) {
        throw Error(errorText(e));
    }
}

} // namespace dz
