#include "support/ImageFixtures.h"

namespace dz::test
{

static QByteArray bigEndian32(quint32 v)
{
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

static quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFF;
    for (char c : data) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

QByteArray pngDeclaring(quint32 w, quint32 h, bool data)
{
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) +
                     pngChunk("IHDR", bigEndian32(w) + bigEndian32(h) + QByteArray("\x08\x02\0\0\0", 5));
    if (data)
        png +=
            pngChunk("IDAT", QByteArray::fromHex("789c636000000002000001")) + pngChunk("IEND", QByteArray());
    return png;
}

} // namespace dz::test
