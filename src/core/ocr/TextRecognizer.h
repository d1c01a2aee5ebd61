#pragma once
// One text recognition engine (Tesseract) with its language models loaded: recognises
// page images one after the other. Loading the models takes a good part of a page's
// time, so a worker keeps its engine for as long as it recognises pages.
//
// Languages are given as the engine names them, joined with "+" ("chi_sim+eng"); each
// needs its "<language>.traineddata" in the data folder (dataFolder(): $TESSDATA_PREFIX or
// Debian's tesseract-ocr data folder).
//
// Threads: one engine is used by one thread at a time; engines on different threads are
// independent. The engine would start its own OpenMP threads inside every recognition,
// which on a machine whose cores the workers already fill makes each page several times
// slower; each thread that makes an engine or recognises is limited to itself (the effect
// of OMP_THREAD_LIMIT=1, which the OpenMP runtime reads only at program start).
#include "core/page/PageText.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

namespace dz
{

class TextRecognizer
{
  public:
    // Loads the models. The engine's renderer writes each page's text into a file, in a
    // folder of the engine's own made in `scratchFolder` (empty: the system's temporary
    // folder; the page store's folder keeps a document's text where its pages are) and
    // deleted with the engine. Throws dz::Error naming what is missing
    // ("未安装文字识别语言包：chi_sim") or when the engine cannot start.
    explicit TextRecognizer(const QString &languages, const QString &dataFolder = QString(),
                            const QString &scratchFolder = QString());
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer &) = delete;
    TextRecognizer &operator=(const TextRecognizer &) = delete;

    // Recognises a page image of any format (1-bit, grey, colour) at its resolution in
    // dots per inch (0: unknown, taken as 300). A page below 150 dpi is read enlarged to
    // 300 dpi, one larger than A3 at 300 dpi reduced to that many pixels; the boxes come
    // back in `page`'s own pixels. Throws dz::Error when the
    // engine fails. `stop`, when given, is polled while the engine works: once it is set
    // the recognition ends early with Cancelled.
    struct Cancelled {
    };
    PageText recognize(const QImage &page, int dpiX, int dpiY, const std::atomic<bool> *stop = nullptr);

    // The folder the models are read from when none is given.
    static QString dataFolder();
    // The languages of `languages` without a model in `dataFolder` (empty: dataFolder()),
    // in their given order; a name that is not a plain language name counts as missing.
    static QStringList missingLanguages(const QString &languages, const QString &dataFolder = QString());
    // The setting's default.
    static QString defaultLanguages() { return QStringLiteral("chi_sim+eng"); }

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dz
