#pragma once
// One TurboJPEG handle, compressor or decompressor, destroyed with its owner. The coders
// keep one per thread (thread_local) or per task; a handle belongs to one thread at a time.
#include <turbojpeg.h>

namespace dz
{

class TurboJpeg
{
  public:
    enum Kind { Compress, Decompress };
    explicit TurboJpeg(Kind kind) : m_handle(kind == Compress ? tjInitCompress() : tjInitDecompress()) {}
    ~TurboJpeg()
    {
        if (m_handle)
            tjDestroy(m_handle);
    }
    TurboJpeg(const TurboJpeg &) = delete;
    TurboJpeg &operator=(const TurboJpeg &) = delete;

    // Null when the library could not make one.
    tjhandle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

  private:
    tjhandle m_handle;
};

} // namespace dz
