/*
 * Builds a PDF in memory with qpdf, one page per PagePlan. Each page draws an image XObject, plus
 * an invisible text form when the page's text PDF can be read. The image stream's data comes from
 * a provider that takes the coded page from PageQueue only when QPDFWriter reaches that stream.
 * FilePipeline sends the writer's output straight to TargetFile's device. qpdf may wrap what a
 * provider or the pipeline throws, so WriteState keeps the first exception and writePdfDocument
 * rethrows that one instead.
 */
#include "core/common/Error.h"
#include "core/output/DocumentFormats.h"
#include "core/output/PageQueue.h"
#include "core/output/TargetFile.h"

// Only the std::shared_ptr interface of qpdf is used.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <exception>
#include <memory>

namespace dz
{

namespace
{

// What the image streams and the output share while qpdf writes. qpdf may wrap or
// report what a stream provider throws; the first failure is kept here as it was raised.
struct WriteState {
    PageQueue &queue;
    const std::vector<PagePlan> &plan;
    const ProgressFn &progress;
    const CancelFlag *cancel;
    TargetFile &file;
    std::exception_ptr failure;

    // Only the first failure is kept; later ones are usually consequences of it.
    void keep(std::exception_ptr e)
    {
        if (!failure)
            failure = std::move(e);
    }
};

class FilePipeline : public Pipeline
{
  public:
    explicit FilePipeline(WriteState &state) : Pipeline("document", nullptr), m_state(state) {}
    void write(unsigned char const *data, size_t len) override
    {
        QFile &dev = m_state.file.device();
        // On a short write, failWrite throws a dz::Error. It is kept here and also rethrown so
        // that qpdf stops.
        if (dev.write(reinterpret_cast<const char *>(data), qint64(len)) != qint64(len)) {
            try {
                m_state.file.failWrite(dev.errorString());
            } catch (...) {
                m_state.keep(std::current_exception());
                throw;
            }
        }
    }
    void finish() override {}

  private:
    WriteState &m_state;
};

// Streams one page image, coded ahead by the queue, straight into the file.
class PageImageProvider : public QPDFObjectHandle::StreamDataProvider
{
  public:
    PageImageProvider(WriteState &state, int index) : m_state(state), m_index(index) {}
    using StreamDataProvider::provideStreamData;
    void provideStreamData(QPDFObjGen const &, Pipeline *pipeline) override
    {
        try {
            if (m_state.cancel && m_state.cancel->isCancelled())
                throwCancelled();
            // take returns the page's coded strips; a page taken out of order is coded again on
            // this thread.
            const EncodedPage page = m_state.queue.take(m_index);
            const PagePlan &p = m_state.plan[size_t(m_index)];
            // The image dictionary was built from the plan before the page was coded. A page whose
            // size or depth changed since then would no longer match that description, so it is
            // refused.
            if (QSize(page.width, page.height) != p.size || page.depth != p.depth)
                throw Error(QStringLiteral("第 %1 页在保存过程中被修改").arg(m_index + 1));
            for (const QByteArray &strip : page.strips)
                pipeline->write(reinterpret_cast<const unsigned char *>(strip.constData()),
                                size_t(strip.size()));
            if (m_state.progress)
                m_state.progress(int(qint64(m_index) * 100 / qint64(m_state.plan.size())));
        } catch (...) {
            m_state.keep(std::current_exception());
            // Rethrown so that qpdf abandons the write.
            throw;
        }
    }

  private:
    WriteState &m_state;
    const int m_index;
};

QPDFObjectHandle imageStream(QPDF &pdf, WriteState &state, int index)
{
    const PagePlan &p = state.plan[size_t(index)];
    const int w = p.size.width();
    const int h = p.size.height();
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(w));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(h));
    dict.replaceKey("/ColorSpace",
                    QPDFObjectHandle::newName(p.depth == PageDepth::Rgb ? "/DeviceRGB" : "/DeviceGray"));
    dict.replaceKey("/BitsPerComponent",
                    QPDFObjectHandle::newInteger(p.depth == PageDepth::BlackWhite ? 1 : 8));
    QPDFObjectHandle filter;
    QPDFObjectHandle parms = QPDFObjectHandle::newNull();
    switch (p.options.coding) {
    case PageCoding::Jpeg:
        filter = QPDFObjectHandle::newName("/DCTDecode");
        break;
    case PageCoding::Lzw:
        filter = QPDFObjectHandle::newName("/LZWDecode");
        break;
    case PageCoding::G3:
        // The coder stores min-is-white: 1 bits are black.
        filter = QPDFObjectHandle::newName("/CCITTFaxDecode");
        // /K 4 matches the g3K that the encoder sets. Columns and Rows are taken from the plan,
        // which take checks against the coded page.
        parms = QPDFObjectHandle::parse(QStringLiteral("<< /K 4 /Columns %1 /Rows %2 /EndOfLine true "
                                                       "/EncodedByteAlign false /BlackIs1 false >>")
                                            .arg(w)
                                            .arg(h)
                                            .toStdString());
        break;
    }
    // No data is coded yet. The filter and its parameters describe the provider's data exactly as
    // the encoder produces it.
    image.replaceStreamData(std::make_shared<PageImageProvider>(state, index), filter, parms);
    return image;
}

// The page of the recognition engine's invisible text as a form of `pdf`, or null when
// the page has none or it cannot be read (the page is then written without text). qpdf
// copies the form's stream data only while writing, so its document stays in `sources`
// until then.
QPDFObjectHandle textForm(QPDF &pdf, const QByteArray &textPdf, std::vector<std::unique_ptr<QPDF>> &sources)
{
    // An empty text PDF gives null without being parsed.
    if (textPdf.isEmpty())
        return QPDFObjectHandle::newNull();
    try {
        auto source = std::make_unique<QPDF>();
        source->setSuppressWarnings(true);
        // An unreadable text PDF throws a std::exception; the catch below turns it into null.
        source->processMemoryFile("text layer", textPdf.constData(), size_t(textPdf.size()));
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*source).getAllPages();
        if (pages.empty())
            return QPDFObjectHandle::newNull();
        QPDFObjectHandle form =
            pdf.copyForeignObject(QPDFPageObjectHelper(pages.front()).getFormXObjectForPage());
        // The source document is kept only when its form is used.
        sources.push_back(std::move(source));
        return form;
    } catch (const std::exception &) {
        return QPDFObjectHandle::newNull();
    }
}

QPDFObjectHandle pageObject(QPDF &pdf, WriteState &state, int index,
                            std::vector<std::unique_ptr<QPDF>> &sources)
{
    const PagePlan &p = state.plan[size_t(index)];
    // Fits the picture inside the paper and keeps its aspect ratio. Example: 1000×1000 pixels on
    // 600×800 paper gives scale min(0.6, 0.8) = 0.6, drawn at 600×600.
    const double scale =
        std::min(double(p.paperWidth) / p.size.width(), double(p.paperHeight) / p.size.height());
    const int drawnW = std::max(1, int(std::trunc(p.size.width() * scale)));
    const int drawnH = std::max(1, int(std::trunc(p.size.height() * scale)));
    // The cm operator scales the unit-square image to drawnW × drawnH. The offset paperHeight −
    // drawnH places it at the top-left corner; in the example, 800 − 600 = 200.
    std::string content = QStringLiteral("q %1 0 0 %2 0 %3 cm /Im0 Do Q\n")
                              .arg(drawnW)
                              .arg(drawnH)
                              .arg(p.paperHeight - drawnH)
                              .toStdString();

    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", imageStream(pdf, state, index));
    // The text goes over the picture, stretched to the rectangle the picture fills.
    if (QPDFObjectHandle text = textForm(pdf, p.textPdf, sources); !text.isNull()) {
        xobjects.replaceKey("/Tx0", text);
        QPDFObjectHandle unplaced = QPDFObjectHandle::newDictionary();
        // placeFormXObject returns the content that draws the form in that rectangle, shrunk or
        // expanded to fill it. `unplaced` serves only as the helper object the call needs.
        content += QPDFPageObjectHelper(unplaced).placeFormXObject(
            text, "/Tx0", QPDFObjectHandle::Rectangle(0, p.paperHeight - drawnH, drawnW, p.paperHeight),
            false, true, true);
    }
    resources.replaceKey("/XObject", xobjects);

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                                     QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                                     QPDFObjectHandle::newInteger(p.paperWidth),
                                     QPDFObjectHandle::newInteger(p.paperHeight)}));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // Made indirect so that addPage can take the page.
    return pdf.makeIndirectObject(page);
}

} // namespace

void writePdfDocument(TargetFile &file, PageQueue &queue, const std::vector<PagePlan> &plan,
                      const ProgressFn &progress, const CancelFlag *cancel)
{
    WriteState state{queue, plan, progress, cancel, file, nullptr};
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.emptyPDF();
        QPDFPageDocumentHelper pages(pdf);
        std::vector<std::unique_ptr<QPDF>> textSources;
        // Every page object is built before writing starts; no image is coded until the writer
        // asks for its stream.
        for (int i = 0; i < int(plan.size()); ++i)
            pages.addPage(QPDFPageObjectHelper(pageObject(pdf, state, i, textSources)), false);

        FilePipeline out(state);
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&out);
        // Image data goes out as coded, each provider asked once, in page order.
        writer.setCompressStreams(false);
        // With the decode level at none, qpdf does not try to decode the coded image data.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.setLinearization(false);
        writer.write();
    } catch (...) {
        // The kept failure is the original exception, so it is rethrown instead of qpdf's wrapper.
        if (state.failure)
            std::rethrow_exception(state.failure);
        throw;
    }
    // Also covers a failure that qpdf caught and did not rethrow.
    if (state.failure)
        std::rethrow_exception(state.failure);
}

} // namespace dz
