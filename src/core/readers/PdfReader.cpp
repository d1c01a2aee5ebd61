#include "core/readers/PdfReader.h"

// qpdf's headers without the old smart-pointer compatibility.
#define POINTERHOLDER_TRANSITION 4

#include "core/common/Error.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/JpegReader.h"
#include "core/readers/Orientation.h"
#include "core/readers/TiffReader.h"
#include "core/tiff/TiffIo.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTransform>

#include <poppler-qt6.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace dz
{

namespace
{

// Operators looked at in a page's content before the page is simply rendered: a scanned
// page needs a handful, and a hostile stream must not cost more than a rendering.
constexpr int kMaxOperators = 100000;
// Bytes of a page's content streams looked at; a scanned page's content is a few dozen.
constexpr size_t kMaxContentBytes = 1 << 20;
// How far (in points) an image may stick out of the page, or fall short of spanning it,
// and still count as covering it: placements are written with rounded numbers.
constexpr double kSlackPoints = 1.0;
constexpr double kPointsPerInch = 72.0;

// Collects a stream's data up to a limit; beyond it the pipeline throws, so a compression
// bomb ends after `limit` bytes instead of filling the memory.
class BoundedBuffer : public Pipeline
{
  public:
    explicit BoundedBuffer(size_t limit) : Pipeline("bounded buffer", nullptr), m_limit(limit) {}
    void write(unsigned char const *data, size_t len) override
    {
        if (len > m_limit - m_data.size()) {
            m_overflow = true;
            throw std::length_error("stream data larger than expected");
        }
        m_data.append(reinterpret_cast<const char *>(data), qsizetype(len));
    }
    void finish() override {}
    QByteArray m_data;
    bool m_overflow = false;

  private:
    size_t m_limit;
};

// A stream's data, raw or with the general filters decoded, at most `limit` bytes.
// Nothing when the data cannot be read or is larger.
std::optional<QByteArray> streamData(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, size_t limit)
{
    try {
        if (level == qpdf_dl_none) {
            // Raw data is never larger than the file it comes from.
            const std::shared_ptr<Buffer> raw = stream.getRawStreamData();
            if (!raw || raw->getSize() > limit)
                return std::nullopt;
            return QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize()));
        }
        BoundedBuffer buffer(limit);
        // False when a filter could not be applied: the data would not be the samples.
        if (!stream.pipeStreamData(&buffer, 0, level, true))
            return std::nullopt;
        return std::move(buffer.m_data);
    } catch (...) {
        return std::nullopt;
    }
}

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // this, then m (PDF's row-vector convention: cm premultiplies the CTM)
    Matrix then(const Matrix &m) const
    {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
};

struct GraphicsState {
    Matrix ctm;
    int textRender = 0;
};

// Walks a page's content and decides whether its only visible content is one image
// XObject; records where that image is placed.
class ContentScan : public QPDFObjectHandle::ParserCallbacks
{
  public:
    explicit ContentScan(QPDFObjectHandle resources) : m_resources(resources) {}

    void handleObject(QPDFObjectHandle obj) override
    {
        if (!obj.isOperator()) {
            if (obj.isInlineImage())
                return stop();
            m_operands.push_back(obj);
            if (m_operands.size() > 64)
                return stop();
            return;
        }
        if (++m_operators > kMaxOperators)
            return stop();
        operate(obj.getOperatorValue());
        m_operands.clear();
    }
    void handleEOF() override {}

    bool onlyOneImage() { return !m_stopped && m_image.isStream(); }
    QPDFObjectHandle image() const { return m_image; }
    Matrix placement() const { return m_placement; }

  private:
    void stop()
    {
        m_stopped = true;
        terminateParsing();
    }

    bool numbers(size_t n, std::array<double, 6> &v) const
    {
        if (m_operands.size() != n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (!m_operands[i].isNumber())
                return false;
            v[i] = m_operands[i].getNumericValue();
        }
        return true;
    }

    void operate(const std::string &op)
    {
        static const std::vector<std::string> harmless{
            "w",  "J",  "j",  "M",   "d",   "ri",  "i",  "m",   "l",  "c",   "v",  "y",  "h",
            "re", "W",  "W*", "n",   "CS",  "cs",  "SC", "SCN", "sc", "scn", "G",  "g",  "RG",
            "rg", "K",  "k",  "BMC", "BDC", "EMC", "MP", "DP",  "BX", "EX",  "Tc", "Tw", "Tz",
            "TL", "Tf", "Ts", "Td",  "TD",  "Tm",  "T*", "BT",  "ET", "d0",  "d1"};
        if (op == "q") {
            if (m_stack.size() > 256)
                return stop();
            m_stack.push_back(m_state);
        } else if (op == "Q") {
            if (!m_stack.empty()) {
                m_state = m_stack.back();
                m_stack.pop_back();
            }
        } else if (op == "cm") {
            std::array<double, 6> v{};
            if (!numbers(6, v))
                return stop();
            m_state.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(m_state.ctm);
        } else if (op == "Tr") {
            std::array<double, 6> v{};
            if (!numbers(1, v))
                return stop();
            m_state.textRender = int(v[0]);
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            // Invisible text (a recognised text layer over a scan) shows nothing.
            if (m_state.textRender != 3 && m_state.textRender != 7)
                return stop();
        } else if (op == "gs") {
            if (m_operands.size() != 1 || !m_operands[0].isName())
                return stop();
            QPDFObjectHandle gs =
                m_resources.isDictionary() ? m_resources.getKey("/ExtGState") : QPDFObjectHandle();
            gs = gs.isDictionary() ? gs.getKey(m_operands[0].getName()) : QPDFObjectHandle();
            if (!gs.isDictionary())
                return stop();
            // Soft masks, blending and transparency change what the image looks like.
            QPDFObjectHandle smask = gs.getKey("/SMask");
            if (!smask.isNull() && !(smask.isName() && smask.getName() == "/None"))
                return stop();
            for (const char *key : {"/CA", "/ca"}) {
                QPDFObjectHandle alpha = gs.getKey(key);
                if (alpha.isNumber() && alpha.getNumericValue() < 1)
                    return stop();
            }
            QPDFObjectHandle bm = gs.getKey("/BM");
            if (bm.isName() && bm.getName() != "/Normal" && bm.getName() != "/Compatible")
                return stop();
        } else if (op == "Do") {
            if (m_operands.size() != 1 || !m_operands[0].isName() || m_image.isInitialized())
                return stop();
            QPDFObjectHandle x =
                m_resources.isDictionary() ? m_resources.getKey("/XObject") : QPDFObjectHandle();
            x = x.isDictionary() ? x.getKey(m_operands[0].getName()) : QPDFObjectHandle();
            if (!x.isStream() || !x.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
                return stop();
            m_image = x;
            m_placement = m_state.ctm;
        } else if (std::find(harmless.begin(), harmless.end(), op) == harmless.end()) {
            // Painting (S f B sh ...), inline images and anything unknown.
            return stop();
        }
    }

    QPDFObjectHandle m_resources;
    mutable std::vector<QPDFObjectHandle> m_operands;
    GraphicsState m_state;
    std::vector<GraphicsState> m_stack;
    QPDFObjectHandle m_image;
    Matrix m_placement;
    int m_operators = 0;
    bool m_stopped = false;
};

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

std::optional<Box> boxOf(QPDFObjectHandle array)
{
    if (!array.isArray() || array.getArrayNItems() != 4)
        return std::nullopt;
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (!item.isNumber())
            return std::nullopt;
        v[size_t(i)] = item.getNumericValue();
    }
    Box b{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    if (!std::isfinite(b.x0) || !std::isfinite(b.y0) || !std::isfinite(b.x1) || !std::isfinite(b.y1) ||
        b.width() < 1 || b.height() < 1)
        return std::nullopt;
    return b;
}

int pageRotation(QPDFPageObjectHelper &page)
{
    QPDFObjectHandle r = page.getAttribute("/Rotate", false);
    if (!r.isInteger())
        return 0;
    const long long value = ((r.getIntValue() % 360) + 360) % 360;
    return value % 90 == 0 ? int(value) : 0;
}

// The orientation value (Orientation.h) that turns the image's stored pixels upright as
// the page shows them, from the directions of the image's axes on the page; 0 when the
// image is not placed along the page's axes.
int orientationOf(const Matrix &m, int rotation)
{
    // The image's x axis runs along (a, b); its rows run down, against (c, d).
    auto toScreen = [rotation](double x, double y) {
        // The viewer turns the page clockwise by /Rotate, and the screen's y runs down.
        const double t = -rotation * M_PI / 180.0;
        const double rx = x * std::cos(t) - y * std::sin(t);
        const double ry = x * std::sin(t) + y * std::cos(t);
        return std::array<int, 2>{int(std::lround(rx)), int(std::lround(-ry))};
    };
    auto unit = [](double x, double y) -> std::optional<std::array<double, 2>> {
        const double len = std::hypot(x, y);
        if (len < 1e-9)
            return std::nullopt;
        const double ux = x / len, uy = y / len;
        if (std::abs(ux) > 1e-6 && std::abs(uy) > 1e-6)
            return std::nullopt;
        return std::array<double, 2>{ux, uy};
    };
    const auto ax = unit(m.a, m.b);
    const auto ay = unit(-m.c, -m.d);
    if (!ax || !ay)
        return 0;
    const auto X = toScreen((*ax)[0], (*ax)[1]);
    const auto Y = toScreen((*ay)[0], (*ay)[1]);
    struct Entry {
        std::array<int, 2> x, y;
        int orientation;
    };
    static const Entry table[] = {
        {{1, 0}, {0, 1}, 1}, {{-1, 0}, {0, 1}, 2}, {{-1, 0}, {0, -1}, 3}, {{1, 0}, {0, -1}, 4},
        {{0, 1}, {1, 0}, 5}, {{0, 1}, {-1, 0}, 6}, {{0, -1}, {-1, 0}, 7}, {{0, -1}, {1, 0}, 8},
    };
    for (const Entry &e : table) {
        if (e.x == X && e.y == Y)
            return e.orientation;
    }
    return 0;
}

QString nameOf(QPDFObjectHandle obj)
{
    return obj.isName() ? QString::fromStdString(obj.getName()) : QString();
}

// The single filter of an image (an array of one counts), "" for none; nothing for a
// chain of several.
std::optional<QString> singleFilter(QPDFObjectHandle dict)
{
    QPDFObjectHandle f = dict.getKey("/Filter");
    if (f.isNull())
        return QString();
    if (f.isName())
        return nameOf(f);
    if (f.isArray() && f.getArrayNItems() == 0)
        return QString();
    if (f.isArray() && f.getArrayNItems() == 1 && f.getArrayItem(0).isName())
        return nameOf(f.getArrayItem(0));
    return std::nullopt;
}

QPDFObjectHandle singleParms(QPDFObjectHandle dict)
{
    QPDFObjectHandle p = dict.getKey("/DecodeParms");
    if (p.isArray() && p.getArrayNItems() == 1)
        p = p.getArrayItem(0);
    return p.isDictionary() ? p : QPDFObjectHandle::newDictionary();
}

// Components of a colour space whose values read as grey (1) or RGB (3); 0 for any other.
int plainComponents(QPDFObjectHandle cs)
{
    if (cs.isArray() && cs.getArrayNItems() >= 1) {
        const QString family = nameOf(cs.getArrayItem(0));
        if (family == QLatin1String("/ICCBased") && cs.getArrayNItems() == 2) {
            QPDFObjectHandle icc = cs.getArrayItem(1);
            if (!icc.isStream())
                return 0;
            QPDFObjectHandle n = icc.getDict().getKey("/N");
            return n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3) ? int(n.getIntValue()) : 0;
        }
        if (family == QLatin1String("/CalGray"))
            return 1;
        if (family == QLatin1String("/CalRGB"))
            return 3;
        return 0;
    }
    const QString name = nameOf(cs);
    if (name == QLatin1String("/DeviceGray") || name == QLatin1String("/G"))
        return 1;
    if (name == QLatin1String("/DeviceRGB") || name == QLatin1String("/RGB"))
        return 3;
    return 0;
}

// The /Decode array as given: nothing when absent, else its numbers.
std::optional<std::vector<double>> decodeArray(QPDFObjectHandle dict)
{
    QPDFObjectHandle d = dict.getKey("/Decode");
    if (d.isNull())
        return std::nullopt;
    std::vector<double> v;
    if (d.isArray()) {
        for (int i = 0; i < d.getArrayNItems(); ++i) {
            QPDFObjectHandle item = d.getArrayItem(i);
            v.push_back(item.isNumber() ? item.getNumericValue() : -1);
        }
    }
    return v;
}

bool isDefaultDecode(const std::optional<std::vector<double>> &decode, int components)
{
    if (!decode)
        return true;
    if (int(decode->size()) != 2 * components)
        return false;
    for (int i = 0; i < components; ++i) {
        if ((*decode)[size_t(2 * i)] != 0 || (*decode)[size_t(2 * i + 1)] != 1)
            return false;
    }
    return true;
}

bool isInvertedDecode(const std::optional<std::vector<double>> &decode)
{
    return decode && decode->size() == 2 && (*decode)[0] == 1 && (*decode)[1] == 0;
}

int intKey(QPDFObjectHandle dict, const char *key, int fallback)
{
    QPDFObjectHandle v = dict.getKey(key);
    if (!v.isInteger())
        return fallback;
    const long long i = v.getIntValue();
    return i < INT_MIN / 2 || i > INT_MAX / 2 ? fallback : int(i);
}

bool boolKey(QPDFObjectHandle dict, const char *key, bool fallback)
{
    QPDFObjectHandle v = dict.getKey(key);
    return v.isBool() ? v.getBoolValue() : fallback;
}

// The quality at which libjpeg's standard tables give the JPEG's quantisation tables, so
// that writing the page again at that quality passes its coefficients through unchanged;
// 0 when the tables are not standard ones (another coder's).
int standardJpegQuality(const QByteArray &jpeg)
{
    static constexpr int kLuminance[64] = {
        16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
        69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
        81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
    static constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    // DQT holds its values in zigzag order.
    static constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    std::array<std::optional<std::array<int, 64>>, 4> tables;
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && b[pos] == 0xFF) {
        const uchar marker = b[pos + 1];
        const qsizetype length = (qsizetype(b[pos + 2]) << 8) | b[pos + 3];
        if (marker == 0xDA || length < 2 || pos + 2 + length > jpeg.size())
            break; // the scan: every table comes before it
        if (marker == 0xDB) {
            for (qsizetype at = pos + 4; at < pos + 2 + length;) {
                const int precision = b[at] >> 4, id = b[at] & 3;
                if (precision != 0 || at + 65 > pos + 2 + length)
                    return 0;
                std::array<int, 64> natural{};
                for (int k = 0; k < 64; ++k)
                    natural[size_t(kZigzag[k])] = b[at + 1 + k];
                tables[size_t(id)] = natural;
                at += 65;
            }
        }
        pos += 2 + length;
    }
    if (!tables[0])
        return 0;
    for (int q = 1; q <= 100; ++q) {
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        auto matches = [scale](const std::array<int, 64> &table, const int *base) {
            for (int i = 0; i < 64; ++i) {
                if (table[size_t(i)] != std::clamp((base[i] * scale + 50) / 100, 1, 255))
                    return false;
            }
            return true;
        };
        if (matches(*tables[0], kLuminance) && (!tables[1] || matches(*tables[1], kChrominance)))
            return q;
    }
    return 0;
}

// CCITT rows as a PDF holds them, put into a one-page TIFF without touching them. False
// for what TIFF cannot say (byte-aligned Group 4 rows).
bool ccittAsTiff(const QByteArray &rows, QSize size, QPDFObjectHandle parms, bool blackIsZero,
                 int orientation, int dpiX, int dpiY, QByteArray &tiff)
{
    const int k = intKey(parms, "/K", 0);
    const bool byteAligned = boolKey(parms, "/EncodedByteAlign", false);
    if (k < 0 && byteAligned)
        return false;
    tiffio::MemoryFile file;
    tiffio::ErrorSink sink;
    TIFF *tif = tiffio::openMemory(&file, "w", &sink);
    if (!tif)
        return false;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size.width())) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(size.height())) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, k < 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                           blackIsZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(size.height())) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation)) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpiX)) &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpiY));
    if (ok && k >= 0) {
        uint32_t options = k > 0 ? GROUP3OPT_2DENCODING : 0;
        if (byteAligned)
            options |= GROUP3OPT_FILLBITS;
        ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
    }
    ok = ok && TIFFWriteRawStrip(tif, 0, const_cast<char *>(rows.constData()), rows.size()) >= 0;
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok)
        return false;
    tiff = std::move(file.data);
    return true;
}

// Files read whole to put a cut file's pages back together; larger ones are not mended.
constexpr qint64 kMaxMendBytes = 512LL << 20;

// A cut or overwritten file whose page tree is gone still holds its page objects: they
// are found by scanning the bytes (in file order, which is page order in what scanning
// programs write) and given a new page tree and trailer after the file's end, as viewers
// put such a file back together. Empty when no page object is found.
QByteArray mendedFile(const QByteArray &bytes, int &pagesFound)
{
    // Object numbers beyond this are not mended (the new cross-reference table lists them all).
    constexpr qlonglong kMaxObjectNumber = 10'000'000;
    static const QRegularExpression objectStart(
        QStringLiteral("(?<![0-9])(\\d{1,9})\\s+(\\d{1,5})\\s+obj\\b"));
    static const QRegularExpression pageType(QStringLiteral("^\\s*<<.*/Type\\s*/Page(?![A-Za-z])"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QString text = QString::fromLatin1(bytes);
    QList<QRegularExpressionMatch> starts;
    for (auto it = objectStart.globalMatch(text); it.hasNext();)
        starts.append(it.next());
    std::map<qlonglong, std::pair<qsizetype, int>> offsets; // number -> offset, generation
    QStringList kids;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const QRegularExpressionMatch &m = starts[i];
        const qlonglong number = m.captured(1).toLongLong();
        if (number > kMaxObjectNumber)
            return QByteArray();
        offsets[number] = {m.capturedStart(), m.captured(2).toInt()};
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1].capturedStart() : text.size();
        qsizetype stop = text.indexOf(QLatin1String("endobj"), m.capturedEnd());
        stop = stop < 0 || stop > end ? end : stop;
        const QString body = text.mid(m.capturedEnd(), std::min<qsizetype>(stop - m.capturedEnd(), 4096));
        // A page is a dictionary, never a stream.
        if (!body.contains(QLatin1String("stream")) && pageType.match(body).hasMatch())
            kids.append(m.captured(1) + QLatin1Char(' ') + m.captured(2) + QStringLiteral(" R"));
        if (kids.size() > PdfReader::kMaxPages)
            return QByteArray();
    }
    pagesFound = int(kids.size());
    if (kids.isEmpty())
        return QByteArray();
    const qlonglong pagesId = offsets.rbegin()->first + 1, catalogId = pagesId + 1;
    QByteArray out = bytes;
    out += '\n';
    offsets[pagesId] = {out.size(), 0};
    out += QStringLiteral("%1 0 obj\n<< /Type /Pages /Count %2 /Kids [%3] >>\nendobj\n")
               .arg(pagesId)
               .arg(kids.size())
               .arg(kids.join(QLatin1Char(' ')))
               .toLatin1();
    offsets[catalogId] = {out.size(), 0};
    out += QStringLiteral("%1 0 obj\n<< /Type /Catalog /Pages %2 0 R >>\nendobj\n")
               .arg(catalogId)
               .arg(pagesId)
               .toLatin1();
    // A table of its own, so that the reader takes these objects and not a trailer it finds first.
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(catalogId + 1) + "\n";
    for (qlonglong n = 0; n <= catalogId; ++n) {
        const auto it = offsets.find(n);
        if (it == offsets.end() || n == 0)
            out += "0000000000 65535 f \n";
        else
            out += QByteArray::number(it->second.first).rightJustified(10, '0') + ' ' +
                   QByteArray::number(it->second.second).rightJustified(5, '0') + " n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(catalogId + 1) + " /Root " +
           QByteArray::number(catalogId) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

void noDebugOutput(const QString &, const QVariant &) {}

} // namespace

struct PdfReader::Private {
    QString path;
    QByteArray memory; // the file's bytes when read from memory
    std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
    bool needsPassword = false;
    std::vector<QPDFPageObjectHelper> pages;
    int declaredPages = 0;
    QString password;
    std::unique_ptr<Poppler::Document> renderer;
    bool rendererTried = false;
    qint64 maxPixels = TiffReader::kDefaultMaxPixels;
    QString error;

    Poppler::Document *popplerDocument()
    {
        if (!rendererTried) {
            rendererTried = true;
            static std::once_flag quiet;
            std::call_once(quiet, [] { Poppler::setDebugErrorFunction(noDebugOutput, QVariant()); });
            const QByteArray pw = password.toUtf8();
            renderer = memory.isNull() ? Poppler::Document::load(path, pw, pw)
                                       : Poppler::Document::loadFromData(memory, pw, pw);
            if (renderer && renderer->isLocked())
                renderer.reset();
            if (renderer) {
                renderer->setRenderHint(Poppler::Document::Antialiasing, true);
                renderer->setRenderHint(Poppler::Document::TextAntialiasing, true);
                renderer->setPaperColor(Qt::white);
            }
        }
        return renderer.get();
    }

    bool fail(const QString &why)
    {
        error = why;
        return false;
    }

    bool missing(QPDFObjectHandle obj) const
    {
        // A reference whose object is gone: a cut or overwritten file.
        return obj.isIndirect() && obj.isNull();
    }

    bool render(int index, const Box &box, int rotation, PdfPage &page);
    bool takeOver(int index, QPDFPageObjectHelper &helper, const Box &box, int rotation, PdfPage &page,
                  bool &damaged);
};

PdfReader::PdfReader() : d(std::make_unique<Private>()) {}

PdfReader::PdfReader(const QString &path, const QString &password) : PdfReader()
{
    d->path = path;
    const QFileInfo info(path);
    QFile probe(path);
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly))
        throw Error(TiffReader::openErrorText(
            path, info.exists() ? (info.isFile() ? probe.errorString() : QStringLiteral("不是普通文件"))
                                : QStringLiteral("文件不存在")));
    open(password);
}

std::unique_ptr<PdfReader> PdfReader::fromData(const QByteArray &data, const QString &name,
                                               const QString &password)
{
    std::unique_ptr<PdfReader> reader(new PdfReader());
    reader->d->path = name;
    reader->d->memory = data.isNull() ? QByteArray("") : data;
    reader->open(password);
    return reader;
}

PdfReader::~PdfReader() = default;

void PdfReader::open(const QString &password)
{
    d->password = password;
    if (!d->memory.isNull() ? !looksLikePdf(d->memory.left(1024)) : [&] {
            QFile file(d->path);
            return !file.open(QIODevice::ReadOnly) || !looksLikePdf(file.read(1024));
        }()) {
        d->error = QStringLiteral("不是 PDF 文件");
        return;
    }
    if (openParsed() || d->needsPassword)
        return;
    // Nothing readable as it stands: a cut file may still hold its first pages.
    QByteArray bytes = d->memory;
    if (bytes.isNull()) {
        QFile file(d->path);
        if (file.size() > kMaxMendBytes || !file.open(QIODevice::ReadOnly))
            return;
        bytes = file.readAll();
    }
    int found = 0;
    const QByteArray mended = mendedFile(bytes, found);
    if (mended.isEmpty())
        return;
    const QString why = d->error;
    d->pdf = std::make_unique<QPDF>();
    d->memory = mended;
    d->error.clear();
    if (!openParsed()) {
        d->error = why;
        return;
    }
    // The page after the last one found was cut off, unless the file ends as it should.
    if (!bytes.right(1024).contains("%%EOF"))
        d->declaredPages = std::max(d->declaredPages, int(d->pages.size()) + 1);
}

bool PdfReader::openParsed()
{
    QPDF &pdf = *d->pdf;
    pdf.setSuppressWarnings(true);
    const std::string pw = d->password.toStdString();
    try {
        if (d->memory.isNull())
            pdf.processFile(QFile::encodeName(d->path).constData(), pw.c_str());
        else
            pdf.processMemoryFile(d->path.toStdString().c_str(), d->memory.constData(),
                                  size_t(d->memory.size()), pw.c_str());
        // The declared count first, so that a huge page tree is refused before it is walked.
        QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
        QPDFObjectHandle count = tree.getKey("/Count");
        if (count.isInteger() && count.getIntValue() > kMaxPages) {
            d->error = QStringLiteral("PDF 文件的页数太多（%1 页，最多 %2 页）")
                           .arg(count.getIntValue())
                           .arg(kMaxPages);
            return true;
        }
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.size() > size_t(kMaxPages)) {
            d->error =
                QStringLiteral("PDF 文件的页数太多（%1 页，最多 %2 页）").arg(pages.size()).arg(kMaxPages);
            return true;
        }
        d->pages = std::move(pages);
        d->declaredPages = int(d->pages.size());
        if (count.isInteger() && count.getIntValue() > qint64(d->pages.size()))
            d->declaredPages = int(count.getIntValue());
        if (d->pages.empty()) {
            d->error = QStringLiteral("PDF 文件没有页面");
            return false;
        }
        return true;
    } catch (const QPDFExc &e) {
        d->pages.clear();
        if (e.getErrorCode() == qpdf_e_password) {
            d->needsPassword = true;
            d->error = QStringLiteral("密码不正确");
        } else {
            d->error =
                QStringLiteral("PDF 文件已损坏（%1）").arg(QString::fromStdString(e.getMessageDetail()));
        }
    } catch (const std::exception &e) {
        d->pages.clear();
        d->error = QStringLiteral("PDF 文件已损坏（%1）").arg(QString::fromUtf8(e.what()));
    }
    return false;
}

bool PdfReader::needsPassword() const
{
    return d->needsPassword;
}

int PdfReader::pageCount() const
{
    return int(d->pages.size());
}

int PdfReader::declaredPageCount() const
{
    return d->declaredPages;
}

void PdfReader::setMaxPixels(qint64 pixels)
{
    d->maxPixels = std::max<qint64>(1, pixels);
}

QString PdfReader::lastError() const
{
    return d->error;
}

QString PdfReader::passwordPromptText(const QString &path)
{
    return QStringLiteral("请输入 PDF 文件“%1”的密码：").arg(path);
}

QString PdfReader::tooLargeText()
{
    return QStringLiteral("页面太大，无法读入");
}

QString PdfReader::loweredDpiText(int dpi)
{
    return QStringLiteral("页面太大，已按 %1 dpi 读入").arg(dpi);
}

bool PdfReader::Private::render(int index, const Box &box, int rotation, PdfPage &page)
{
    Poppler::Document *doc = popplerDocument();
    if (!doc || index >= doc->numPages())
        return fail(QStringLiteral("无法显示页面"));
    std::unique_ptr<Poppler::Page> p(doc->page(index));
    if (!p)
        return fail(QStringLiteral("无法显示页面"));
    const bool turned = rotation == 90 || rotation == 270;
    const double widthIn = (turned ? box.height() : box.width()) / kPointsPerInch;
    const double heightIn = (turned ? box.width() : box.height()) / kPointsPerInch;
    // The renderer sizes its picture from its own reading of the page, which for a damaged
    // file need not be ours: the pixel cap is kept on the size it gives, each side rounded
    // up, and checked again on the picture.
    const QSizeF points = p->pageSizeF();
    if (!(points.width() > 0 && points.height() > 0))
        return fail(QStringLiteral("无法显示页面"));
    const auto renderedPixels = [&](int at) {
        return std::ceil(points.width() * at / kPointsPerInch) *
               std::ceil(points.height() * at / kPointsPerInch);
    };
    int dpi = kRenderDpi;
    int lowered = 0;
    while (dpi > 1 && renderedPixels(dpi) > double(maxPixels)) {
        dpi =
            std::clamp(int(std::floor(dpi * std::sqrt(double(maxPixels) / renderedPixels(dpi)))), 1, dpi - 1);
        lowered = dpi;
    }
    if (renderedPixels(dpi) > double(maxPixels))
        return fail(PdfReader::tooLargeText());
    QImage rendered = p->renderToImage(dpi, dpi);
    if (rendered.isNull())
        return fail(QStringLiteral("无法显示页面"));
    if (qint64(rendered.width()) * rendered.height() > maxPixels)
        return fail(PdfReader::tooLargeText());
    // Grey or colour is decided on the rendered pixels as they come, so that the page is
    // converted once, straight to the format it keeps: while every pixel has three equal
    // components its grey level is taken in the same pass; the first coloured pixel ends
    // the pass and the page stays colour.
    if (rendered.format() != QImage::Format_RGB32 && rendered.format() != QImage::Format_ARGB32 &&
        rendered.format() != QImage::Format_ARGB32_Premultiplied)
        rendered = rendered.convertToFormat(QImage::Format_RGB32);
    QImage levels(rendered.size(), QImage::Format_Grayscale8);
    if (levels.isNull())
        return fail(QStringLiteral("内存不足"));
    bool grey = true;
    for (int y = 0; y < rendered.height() && grey; ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(rendered.constScanLine(y));
        uchar *to = levels.scanLine(y);
        for (int x = 0; x < rendered.width(); ++x) {
            const QRgb c = from[x];
            const uint blue = c & 0xff;
            if (((c >> 16) & 0xff) != blue || ((c >> 8) & 0xff) != blue) {
                grey = false;
                break;
            }
            to[x] = uchar(blue);
        }
    }
    if (grey) {
        rendered = std::move(levels);
    } else {
        levels = QImage();
        rendered = rendered.convertToFormat(QImage::Format_RGB888);
        if (rendered.isNull())
            return fail(QStringLiteral("内存不足"));
    }
    IOParams params;
    if (grey) {
        params.SamplesPerPixel = 1;
        params.TIFF_PhotometInterpret = Photometric::MinIsBlack;
    }
    params.BitsPerSample = 8;
    params.DpiX = params.DpiY = int(dpi);
    params.PDF_PaperWidth = int(std::lround(widthIn * kPointsPerInch));
    params.PDF_PaperHeight = int(std::lround(heightIn * kPointsPerInch));
    params.fileType = FileType::PDF;
    params.fileName = path;
    page = PdfPage{};
    page.data = PdfPage::Data::Pixels;
    page.image = std::move(rendered);
    page.params = params;
    page.loweredDpi = lowered;
    return true;
}

// Takes the page's one image over from its data. False when the page is not of that kind
// (the caller renders it); damaged when the image's data cannot be read.
bool PdfReader::Private::takeOver(int index, QPDFPageObjectHelper &helper, const Box &box, int rotation,
                                  PdfPage &page, bool &damaged)
{
    Q_UNUSED(index);
    QPDFObjectHandle annots = helper.getObjectHandle().getKey("/Annots");
    if (annots.isArray() && annots.getArrayNItems() > 0)
        return false;

    // The content, bounded, then scanned for what it paints.
    QByteArray content;
    QPDFObjectHandle contents = helper.getObjectHandle().getKey("/Contents");
    if (missing(contents)) {
        damaged = true;
        return false;
    }
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream())
        streams.push_back(contents);
    else if (contents.isArray()) {
        for (int i = 0; i < contents.getArrayNItems(); ++i)
            streams.push_back(contents.getArrayItem(i));
    }
    for (QPDFObjectHandle s : streams) {
        if (missing(s) || !s.isStream()) {
            damaged = missing(s);
            return false;
        }
        auto data = streamData(s, qpdf_dl_generalized, kMaxContentBytes - size_t(content.size()));
        if (!data) {
            // Larger than any scanned page's content is not damage; unreadable is.
            damaged = !streamData(s, qpdf_dl_generalized, size_t(1) << 30).has_value();
            return false;
        }
        content += *data;
        content += '\n';
    }
    QPDFObjectHandle resources = helper.getAttribute("/Resources", false);
    ContentScan scan(resources);
    try {
        QPDFObjectHandle::parseContentStream(QPDFObjectHandle::newStream(pdf.get(), content.toStdString()),
                                             &scan);
    } catch (...) {
        return false;
    }
    if (!scan.onlyOneImage())
        return false;

    QPDFObjectHandle image = scan.image();
    QPDFObjectHandle dict = image.getDict();
    const int w = intKey(dict, "/Width", 0);
    const int h = intKey(dict, "/Height", 0);
    const int bpc = intKey(dict, "/BitsPerComponent", 0);
    if (w < 1 || h < 1 || boolKey(dict, "/ImageMask", false) || !dict.getKey("/Mask").isNull() ||
        !dict.getKey("/SMask").isNull() || !dict.getKey("/OC").isNull())
        return false;
    if (qint64(w) * h > maxPixels)
        return false;

    // Where the image lies: inside the page, spanning it in at least one direction.
    const Matrix m = scan.placement();
    const int orientation = orientationOf(m, rotation);
    if (orientation == 0)
        return false;
    const double xs[] = {m.e, m.e + m.a, m.e + m.c, m.e + m.a + m.c};
    const double ys[] = {m.f, m.f + m.b, m.f + m.d, m.f + m.b + m.d};
    const Box placed{
        *std::min_element(std::begin(xs), std::end(xs)), *std::min_element(std::begin(ys), std::end(ys)),
        *std::max_element(std::begin(xs), std::end(xs)), *std::max_element(std::begin(ys), std::end(ys))};
    if (placed.x0 < box.x0 - kSlackPoints || placed.y0 < box.y0 - kSlackPoints ||
        placed.x1 > box.x1 + kSlackPoints || placed.y1 > box.y1 + kSlackPoints)
        return false;
    const bool spansX = placed.width() >= box.width() - 2 * kSlackPoints;
    const bool spansY = placed.height() >= box.height() - 2 * kSlackPoints;
    if ((!spansX && !spansY) || placed.width() < 1 || placed.height() < 1)
        return false;

    // Resolution on the upright page: the image's pixels over its size there.
    const bool sideways = orientation >= 5;
    const QSize upright = sideways ? QSize(h, w) : QSize(w, h);
    const bool turnedPage = rotation == 90 || rotation == 270;
    const double uprightWidthPt = turnedPage ? placed.height() : placed.width();
    const double uprightHeightPt = turnedPage ? placed.width() : placed.height();
    const int dpiX = std::max(1, int(std::lround(upright.width() * kPointsPerInch / uprightWidthPt)));
    const int dpiY = std::max(1, int(std::lround(upright.height() * kPointsPerInch / uprightHeightPt)));

    IOParams params;
    params.DpiX = dpiX;
    params.DpiY = dpiY;
    params.PDF_PaperWidth = int(std::lround(turnedPage ? box.height() : box.width()));
    params.PDF_PaperHeight = int(std::lround(turnedPage ? box.width() : box.height()));
    params.fileType = FileType::PDF;
    params.fileName = path;

    const std::optional<QString> filter = singleFilter(dict);
    if (!filter)
        return false;
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    const auto decode = decodeArray(dict);

    if (*filter == QLatin1String("/DCTDecode") || *filter == QLatin1String("/DCT")) {
        const int components = plainComponents(cs);
        if (components == 0 || bpc != 8 || !isDefaultDecode(decode, components))
            return false;
        // A JPEG is never larger than its pixels stored plainly, a few headers aside.
        auto raw = streamData(image, qpdf_dl_none, size_t(qint64(w) * h * components * 2 + (1 << 20)));
        if (!raw || raw->isEmpty()) {
            damaged = true;
            return false;
        }
        JpegReader jpeg(*raw, maxPixels);
        // What the PDF shows ignores a photo's orientation tag; our JPEG pages apply it.
        if (!jpeg.readHeader() || jpeg.size() != QSize(w, h) || jpeg.isGrey() != (components == 1) ||
            jpeg.orientation() != 1) {
            damaged = !jpeg.readHeader();
            return false;
        }
        params.BitsPerSample = 8;
        params.SamplesPerPixel = components;
        params.TIFF_PhotometInterpret = components == 1 ? Photometric::MinIsBlack : Photometric::RGB;
        params.TIFF_Compression = TiffCompression::JPEG;
        params.PDF_Compression = PdfCompression::JPEG;
        if (const int quality = standardJpegQuality(*raw); quality > 0)
            params.TIFF_JPEGQuality = quality;
        page = PdfPage{};
        if (orientation == 1) {
            page.data = PdfPage::Data::Jpeg;
            page.coded = std::move(*raw);
        } else {
            QImage pixels;
            if (!jpeg.read(pixels)) {
                damaged = true;
                return false;
            }
            page.data = PdfPage::Data::Pixels;
            page.image = uprightImage(pixels, orientation);
        }
        page.params = params;
        return true;
    }

    if (*filter == QLatin1String("/CCITTFaxDecode") || *filter == QLatin1String("/CCF")) {
        QPDFObjectHandle parms = singleParms(dict);
        if ((bpc != 1 && bpc != 0) || intKey(parms, "/Columns", 1728) != w)
            return false;
        const int rows = intKey(parms, "/Rows", 0);
        if (rows != 0 && rows != h)
            return false;
        if (decode && !isDefaultDecode(decode, 1) && !isInvertedDecode(decode))
            return false;
        // Black where the rows code black: the decoded 0 bits are black unless BlackIs1,
        // and an inverting /Decode turns that round.
        const bool blackIsZero = boolKey(parms, "/BlackIs1", false) == isInvertedDecode(decode);
        auto raw = streamData(image, qpdf_dl_none, size_t(qint64(w) * h / 4 + (1 << 20)));
        if (!raw || raw->isEmpty()) {
            damaged = true;
            return false;
        }
        QByteArray tiff;
        if (!ccittAsTiff(*raw, QSize(w, h), parms, blackIsZero, orientation, dpiX, dpiY, tiff))
            return false;
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
        params.TIFF_PhotometInterpret = Photometric::MinIsWhite;
        params.TIFF_Compression = TiffCompression::G4Fax;
        params.PDF_Compression = PdfCompression::G4Fax;
        page = PdfPage{};
        page.data = PdfPage::Data::Tiff;
        page.coded = std::move(tiff);
        page.params = params;
        return true;
    }

    // General filters: the decoded samples, where they are grey, RGB or black and white.
    static const QStringList general{QString(),
                                     QStringLiteral("/FlateDecode"),
                                     QStringLiteral("/Fl"),
                                     QStringLiteral("/LZWDecode"),
                                     QStringLiteral("/LZW"),
                                     QStringLiteral("/RunLengthDecode"),
                                     QStringLiteral("/RL")};
    if (!general.contains(*filter))
        return false;
    const int components = plainComponents(cs);
    const bool mono = components == 1 && bpc == 1;
    if (!(mono || (components > 0 && bpc == 8)))
        return false;
    if (!(isDefaultDecode(decode, components) || (mono && isInvertedDecode(decode))))
        return false;
    const qsizetype stride = mono ? (qsizetype(w) + 7) / 8 : qsizetype(w) * components;
    const qsizetype expected = stride * h;
    auto samples = streamData(image, qpdf_dl_generalized, size_t(expected) + 4096);
    if (!samples || samples->size() < expected) {
        damaged = true;
        return false;
    }
    QImage pixels(w, h,
                  mono              ? QImage::Format_Mono
                  : components == 1 ? QImage::Format_Grayscale8
                                    : QImage::Format_RGB888);
    if (pixels.isNull())
        return fail(QStringLiteral("内存不足"));
    if (mono) {
        // The page convention: 0 black, 1 white, as DeviceGray reads the bits.
        pixels.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    for (int y = 0; y < h; ++y) {
        uchar *dst = pixels.scanLine(y);
        memcpy(dst, samples->constData() + y * stride, size_t(stride));
        if (mono && isInvertedDecode(decode)) {
            for (qsizetype x = 0; x < stride; ++x)
                dst[x] = uchar(~dst[x]);
        }
    }
    params.BitsPerSample = mono ? 1 : 8;
    params.SamplesPerPixel = mono ? 1 : components;
    params.TIFF_PhotometInterpret =
        mono ? Photometric::MinIsWhite : (components == 1 ? Photometric::MinIsBlack : Photometric::RGB);
    params.TIFF_Compression = mono ? TiffCompression::G4Fax : TiffCompression::LZW;
    params.PDF_Compression = mono ? PdfCompression::G4Fax : PdfCompression::LZW;
    page = PdfPage{};
    page.data = PdfPage::Data::Pixels;
    page.image = uprightImage(pixels, orientation);
    page.params = params;
    return true;
}

bool PdfReader::readPage(int index, PdfPage &page, bool renderOnly)
{
    if (index < 0 || index >= pageCount())
        return d->fail(QStringLiteral("没有第 %1 页").arg(index + 1));
    try {
        QPDFPageObjectHelper &helper = d->pages[size_t(index)];
        QPDFObjectHandle dict = helper.getObjectHandle();
        if (!dict.isDictionary())
            return d->fail(QStringLiteral("页面对象缺失"));
        std::optional<Box> box = boxOf(helper.getAttribute("/CropBox", false));
        if (const std::optional<Box> media = boxOf(helper.getAttribute("/MediaBox", false)); !box)
            box = media;
        if (!box)
            box = Box{0, 0, 612, 792}; // what viewers assume for a page without a size
        const int rotation = pageRotation(helper);
        bool damaged = false;
        if (!renderOnly && d->takeOver(index, helper, *box, rotation, page, damaged))
            return true;
        if (damaged)
            return d->fail(QStringLiteral("页面数据已损坏"));
        if (!d->error.isEmpty() && d->error == QLatin1String("内存不足"))
            return false;
        return d->render(index, *box, rotation, page);
    } catch (const std::exception &e) {
        return d->fail(QStringLiteral("页面数据已损坏（%1）").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace dz
