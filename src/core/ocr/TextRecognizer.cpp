#include "core/ocr/TextRecognizer.h"

#include "core/common/Error.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>
#include <tesseract/resultiterator.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <dlfcn.h>

namespace dz
{

namespace
{

constexpr int kMinDpi = 150;
constexpr int kEnlargedDpi = 300;
// The engine reads at most an A3 page at 300 dpi (a larger page is read reduced).
constexpr qint64 kMaxPixels = qint64(5000) * 7000;

// The engine's parallel loops start a team of threads in every recognition unless the
// OpenMP runtime is told otherwise. OMP_THREAD_LIMIT is read once when the runtime is
// loaded, before main(); allowing no active parallel level has the same effect and can be
// set at any time, but it holds for the thread that sets it (and the threads it starts),
// so every thread that recognises sets it. The runtime is reached through the engine's
// own link, so nothing happens when the engine was built without it.
void limitEngineThreads()
{
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool limited = false;
    if (set && !limited) {
        set(0);
        limited = true;
    }
}

QStringList languageList(const QString &languages)
{
    return languages.split(QLatin1Char('+'), Qt::SkipEmptyParts);
}

// The grey or RGB copy the engine reads: 8 bits per sample, rows as QImage keeps them.
QImage engineImage(const QImage &page)
{
    switch (page.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
        return page;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Grayscale16:
        return page.convertToFormat(QImage::Format_Grayscale8);
    default:
        if (page.isGrayscale())
            return page.convertToFormat(QImage::Format_Grayscale8);
        return page.convertToFormat(QImage::Format_RGB888);
    }
}

QRect boxOf(const tesseract::PageIterator &it, tesseract::PageIteratorLevel level, double scale)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it.BoundingBox(level, &l, &t, &r, &b))
        return QRect();
    auto back = [scale](int v) { return int(std::lround(v / scale)); };
    return QRect(QPoint(back(l), back(t)), QPoint(back(r) - 1, back(b) - 1));
}

} // namespace

struct TextRecognizer::Private {
    explicit Private(const QString &scratchFolder)
        : scratch(scratchFolder.isEmpty() ? QTemporaryDir()
                                          : QTemporaryDir(scratchFolder + QStringLiteral("/ocr-XXXXXX")))
    {
    }
    tesseract::TessBaseAPI api;
    QTemporaryDir scratch; // the engine's renderer writes its PDF into a file
};

QString TextRecognizer::dataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        // The engine takes the folder itself or the one holding "tessdata".
        const QString inner = QDir(prefix).filePath(QStringLiteral("tessdata"));
        return QFileInfo(inner).isDir() ? inner : prefix;
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

QStringList TextRecognizer::missingLanguages(const QString &languages, const QString &dataFolder)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
    const QDir folder(dataFolder.isEmpty() ? TextRecognizer::dataFolder() : dataFolder);
    QStringList missing;
    const QStringList names = languageList(languages);
    if (names.isEmpty())
        missing.append(languages);
    for (const QString &name : names) {
        if (!plainName.match(name).hasMatch() ||
            !QFileInfo(folder.filePath(name + QStringLiteral(".traineddata"))).isFile())
            missing.append(name);
    }
    return missing;
}

TextRecognizer::TextRecognizer(const QString &languages, const QString &dataFolder,
                               const QString &scratchFolder)
    : d(std::make_unique<Private>(scratchFolder))
{
    const QString folder = dataFolder.isEmpty() ? TextRecognizer::dataFolder() : dataFolder;
    const QStringList missing = missingLanguages(languages, folder);
    if (!missing.isEmpty())
        throw Error(QStringLiteral("未安装文字识别语言包：%1").arg(missing.join(QStringLiteral("、"))));
    if (!d->scratch.isValid())
        throw Error(QStringLiteral("文字识别无法创建临时文件夹：%1").arg(d->scratch.errorString()));
    limitEngineThreads();
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray langs = languageList(languages).join(QLatin1Char('+')).toUtf8();
    if (d->api.Init(path.constData(), langs.constData(), tesseract::OEM_LSTM_ONLY) != 0)
        throw Error(QStringLiteral("文字识别引擎无法加载语言包：%1").arg(languages));
    // No log lines on the terminal for every page read.
    d->api.SetVariable("debug_file", "/dev/null");
    // The page's layout is found as the command-line program finds it (the library's own
    // default reads the page as one block of text): columns and blocks in reading order.
    d->api.SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecognizer::~TextRecognizer()
{
    d->api.End();
}

PageText TextRecognizer::recognize(const QImage &page, int dpiX, int dpiY, const std::atomic<bool> *stop)
{
    PageText result;
    result.imageSize = page.size();
    if (page.isNull() || page.width() < 2 || page.height() < 2)
        return result;

    limitEngineThreads();
    const int dpi = std::max(dpiX, dpiY) > 0 ? std::max(dpiX, dpiY) : kEnlargedDpi;
    QImage image = engineImage(page);
    // Enlarged below 150 dpi; and never more pixels than kMaxPixels, which bounds the
    // engine's memory (its working copies of a page are several times the page's size).
    const double pixels = double(image.width()) * image.height();
    double scale = dpi < kMinDpi ? double(kEnlargedDpi) / dpi : 1.0;
    scale = std::min(scale, std::sqrt(double(kMaxPixels) / pixels));
    if (std::abs(scale - 1.0) > 0.01) {
        image = image.scaled(std::max(1, int(std::lround(image.width() * scale))),
                             std::max(1, int(std::lround(image.height() * scale))), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        scale = double(image.width()) / page.width();
    } else {
        scale = 1.0;
    }
    if (image.isNull())
        throw Error(QStringLiteral("内存不足，无法识别页面文字"));

    const int bytesPerPixel = image.format() == QImage::Format_RGB888 ? 3 : 1;
    d->api.SetImage(image.constBits(), image.width(), image.height(), bytesPerPixel,
                    int(image.bytesPerLine()));
    d->api.SetSourceResolution(std::max(1, int(std::lround(dpi * scale))));
    tesseract::ETEXT_DESC monitor;
    if (stop) {
        monitor.cancel = [](void *flag, int) { return static_cast<const std::atomic<bool> *>(flag)->load(); };
        monitor.cancel_this = const_cast<std::atomic<bool> *>(stop);
    }
    const int status = d->api.Recognize(stop ? &monitor : nullptr);
    if (stop && stop->load()) {
        d->api.Clear();
        throw Cancelled{};
    }
    if (status != 0)
        throw Error(QStringLiteral("文字识别失败"));

    std::unique_ptr<tesseract::ResultIterator> it(d->api.GetIterator());
    if (it) {
        it->Begin();
        do {
            if (it->Empty(tesseract::RIL_WORD))
                continue;
            if (result.lines.isEmpty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                RecognizedLine line;
                line.box = boxOf(*it, tesseract::RIL_TEXTLINE, scale);
                result.lines.append(line);
            }
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            RecognizedWord word;
            word.text = QString::fromUtf8(text ? text.get() : "").trimmed();
            word.box = boxOf(*it, tesseract::RIL_WORD, scale);
            word.confidence = it->Confidence(tesseract::RIL_WORD);
            if (!word.text.isEmpty())
                result.lines.last().words.append(word);
        } while (it->Next(tesseract::RIL_WORD));
    }
    result.lines.removeIf([](const RecognizedLine &line) { return line.words.isEmpty(); });
    if (result.lines.isEmpty()) {
        d->api.Clear();
        return result;
    }

    // The engine's own renderer writes the invisible text with its glyph-less font; it
    // writes only to a file.
    const QString base = d->scratch.filePath(QStringLiteral("page"));
    const QByteArray baseName = QFile::encodeName(base);
    {
        tesseract::TessPDFRenderer renderer(baseName.constData(), d->api.GetDatapath(), true);
        if (!renderer.BeginDocument("") || !renderer.AddImage(&d->api) || !renderer.EndDocument())
            throw Error(QStringLiteral("文字识别无法写出文字层"));
    }
    QFile pdf(base + QStringLiteral(".pdf"));
    if (!pdf.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("文字识别无法读回文字层：%1").arg(pdf.errorString()));
    result.textPdf = pdf.readAll();
    pdf.close();
    pdf.remove();
    d->api.Clear();
    return result;
}

} // namespace dz
