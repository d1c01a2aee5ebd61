/*
 * Joins JPEG bands into one baseline JPEG by copying or requantising their DCT coefficients
 * through libjpeg's coefficient (transcoding) interfaces. joinJpegBands first checks that the
 * bands tile the image from row 0 down. It then fills a Join with every libjpeg object and an
 * ErrorManager whose error_exit jumps back into run. join reads the first band's sampling, sets up
 * the destination's coefficient arrays with jpeg_write_coefficients, then reads each band's
 * coefficients into the destination rows that start at the band's MCU row. Any libjpeg warning
 * counts as failure, and cleanup always happens in joinJpegBands after run returns.
 */
#include "core/store/JpegJoin.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace dz
{

namespace
{

// pub must stay the first member: libjpeg keeps a pointer to it as cinfo->err, and errorExit and
// emitMessage cast that pointer back to the whole ErrorManager.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool warned = false;
};

void errorExit(j_common_ptr cinfo)
{
    // Never returns: it jumps to the setjmp in run, which then returns false. The jump skips
    // destructors, which is why join keeps all its state in Join.
    longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

// A warning means damaged data that libjpeg would patch over: not good enough to copy.
void emitMessage(j_common_ptr cinfo, int level)
{
    // libjpeg passes -1 for warnings and 0 or more for trace messages. Only warnings are recorded,
    // and nothing is printed.
    if (level < 0)
        reinterpret_cast<ErrorManager *>(cinfo->err)->warned = true;
}

// Replaces libjpeg's default printing, so no message reaches stderr.
void outputMessage(j_common_ptr) {}

// Ceiling division for positive values, e.g. ceilDiv(1000, 16) = 1015 / 16 = 63.
int ceilDiv(long a, long b)
{
    return int((a + b - 1) / b);
}

// Everything that outlives a jump out of libjpeg, so that the jumping function holds
// nothing that needs destroying.
struct Join {
    // Borrowed from the caller of joinJpegBands and only valid for that call.
    const QByteArray *tables = nullptr;
    const std::vector<JpegBand> *bands = nullptr;
    QSize size;
    int quality = 0;
    ErrorManager err;
    jpeg_compress_struct dst{};
    jpeg_decompress_struct src{};
    // Set right after the matching jpeg_create_* call, so cleanup destroys only what exists, even
    // after a jump.
    bool dstMade = false;
    bool srcMade = false;
    // Allocated and grown by jpeg_mem_dest; joinJpegBands copies it out and frees it with
    // std::free.
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    // One coefficient array per destination component, requested from the destination's image pool
    // in join.
    jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
};

// Reads the header of band `index` into src; false when it is not a band of this image.
bool readBandHeader(Join &j, size_t index)
{
    const JpegBand &band = (*j.bands)[index];
    // With tables present, they are read first as a tables-only stream, so the band's abbreviated
    // stream can use the tables they define. TRUE on the band's read then demands a full image
    // header.
    if (!j.tables->isEmpty()) {
        jpeg_mem_src(&j.src, reinterpret_cast<const unsigned char *>(j.tables->constData()),
                     static_cast<unsigned long>(j.tables->size()));
        if (jpeg_read_header(&j.src, FALSE) != JPEG_HEADER_TABLES_ONLY)
            return false;
    }
    jpeg_mem_src(&j.src, reinterpret_cast<const unsigned char *>(band.data.constData()),
                 static_cast<unsigned long>(band.data.size()));
    if (jpeg_read_header(&j.src, TRUE) != JPEG_HEADER_OK)
        return false;
    // The band must be the full image width, exactly its own rows tall, three-component YCbCr, and
    // have caused no warning so far.
    return j.src.image_width == JDIMENSION(j.size.width()) && j.src.image_height == JDIMENSION(band.rows) &&
           j.src.num_components == 3 && j.src.jpeg_color_space == JCS_YCbCr && !j.err.warned;
}

bool join(Join &j)
{
    // Both objects are created and flagged before anything else, so joinJpegBands can destroy them
    // from whatever point a jump leaves.
    jpeg_create_compress(&j.dst);
    j.dstMade = true;
    jpeg_create_decompress(&j.src);
    j.srcMade = true;
    const std::vector<JpegBand> &bands = *j.bands;

    // The first band tells the sampling every band must share.
    if (!readBandHeader(j, 0))
        return false;
    // Sampling factors of the first band; the destination copies them, and every later band must
    // match them.
    int h[3], v[3];
    int maxH = 1, maxV = 1;
    for (int c = 0; c < 3; ++c) {
        h[c] = j.src.comp_info[c].h_samp_factor;
        v[c] = j.src.comp_info[c].v_samp_factor;
        maxH = std::max(maxH, h[c]);
        maxV = std::max(maxV, v[c]);
    }
    // Pixel rows in one MCU, e.g. 16 for 4:2:0 where maxV is 2; band tops must fall on multiples
    // of it.
    const int mcuRows = maxV * DCTSIZE;

    j.dst.image_width = JDIMENSION(j.size.width());
    j.dst.image_height = JDIMENSION(j.size.height());
    j.dst.input_components = 3;
    j.dst.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&j.dst);
    jpeg_set_colorspace(&j.dst, JCS_YCbCr);
    // TRUE forces baseline, so each table entry stays within 8 bits. The per-band comparison below
    // is made against these tables.
    jpeg_set_quality(&j.dst, j.quality, TRUE);
    int widthBlocks[3], heightBlocks[3];
    for (int c = 0; c < 3; ++c) {
        // The sampling factors are set after jpeg_set_defaults, which would otherwise overwrite
        // them.
        j.dst.comp_info[c].h_samp_factor = h[c];
        j.dst.comp_info[c].v_samp_factor = v[c];
        // As libjpeg sizes the components itself when it starts.
        widthBlocks[c] = ceilDiv(long(j.size.width()) * h[c], long(maxH) * DCTSIZE);
        heightBlocks[c] = ceilDiv(long(j.size.height()) * v[c], long(maxV) * DCTSIZE);
        // Rounded up to whole MCUs of the component: 63 blocks with h 1 stays 63, while 125 with h
        // 2 becomes 126.
        const JDIMENSION w = JDIMENSION(ceilDiv(widthBlocks[c], h[c]) * h[c]);
        const JDIMENSION ht = JDIMENSION(ceilDiv(heightBlocks[c], v[c]) * v[c]);
        // TRUE asks for zeroed blocks. Block rows past the image's own stay zero, and up to v[c]
        // rows are accessed at once.
        j.arrays[c] = (*j.dst.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&j.dst), JPOOL_IMAGE,
                                                        TRUE, w, ht, JDIMENSION(v[c]));
    }
    jpeg_mem_dest(&j.dst, &j.out, &j.outSize);
    // Must follow jpeg_mem_dest and come before the arrays are filled; jpeg_finish_compress later
    // codes what was put in them.
    jpeg_write_coefficients(&j.dst, j.arrays);

    for (size_t b = 0; b < bands.size(); ++b) {
        const JpegBand &band = bands[b];
        // Band 0's header was already read above.
        if (b > 0 && !readBandHeader(j, b))
            return false;
        // Each band must start on an MCU row, and all but the last must be whole MCU rows tall, or
        // its blocks would not line up with the destination's.
        if (band.top % mcuRows != 0 || (b + 1 < bands.size() && band.rows % mcuRows != 0))
            return false;
        // Decodes the band's entropy-coded data into coefficient arrays held by src, still in the
        // band's own quantisation steps.
        jvirt_barray_ptr *srcArrays = jpeg_read_coefficients(&j.src);
        if (j.err.warned)
            return false;
        for (int c = 0; c < 3; ++c) {
            const jpeg_component_info &sc = j.src.comp_info[c];
            // Block width must equal the destination's (125 for luma in the example above),
            // because whole block rows are copied.
            if (sc.h_samp_factor != h[c] || sc.v_samp_factor != v[c] ||
                int(sc.width_in_blocks) != widthBlocks[c] || !sc.quant_table)
                return false;
            const UINT16 *from = sc.quant_table->quantval;
            const UINT16 *to = j.dst.quant_tbl_ptrs[j.dst.comp_info[c].quant_tbl_no]->quantval;
            // When the band's table matches the destination's, its coefficients are copied
            // unchanged; otherwise each one is requantised.
            bool same = true;
            for (int k = 0; k < DCTSIZE2; ++k)
                same = same && from[k] == to[k];
            // Destination block row of the band's first row, e.g. top 32 with 16-row MCUs and v 2
            // gives 32 / 16 * 2 = 4.
            const int firstRow = band.top / mcuRows * v[c];
            // The last band may hold more block rows than the image has left; the min keeps writes
            // inside the destination array.
            const int rows = std::min(int(sc.height_in_blocks), heightBlocks[c] - firstRow);
            for (int r = 0; r < rows; ++r) {
                JBLOCKARRAY in = (*j.src.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&j.src),
                                                                  srcArrays[c], JDIMENSION(r), 1, FALSE);
                JBLOCKARRAY outRow = (*j.dst.mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(&j.dst), j.arrays[c], JDIMENSION(firstRow + r), 1, TRUE);
                for (int x = 0; x < widthBlocks[c]; ++x) {
                    const JCOEF *s = in[0][x];
                    JCOEF *d = outRow[0][x];
                    if (same) {
                        for (int k = 0; k < DCTSIZE2; ++k)
                            d[k] = s[k];
                        continue;
                    }
                    for (int k = 0; k < DCTSIZE2; ++k) {
                        // The same value in the target's steps, rounded to the nearest.
                        const long value = long(s[k]) * from[k];
                        const long step = to[k];
                        d[k] = JCOEF(value >= 0 ? (value + step / 2) / step : -((-value + step / 2) / step));
                    }
                }
            }
        }
        // Ends this band, so src can read the next band's header.
        jpeg_finish_decompress(&j.src);
        if (j.err.warned)
            return false;
    }
    // Entropy-codes the filled arrays into out and outSize.
    jpeg_finish_compress(&j.dst);
    return true;
}

// libjpeg leaves by jumping back here; everything it worked on lives in `j`.
bool run(Join &j)
{
    // setjmp returns nonzero only when errorExit jumps back; join's locals are abandoned at that
    // point.
    if (setjmp(j.err.jump))
        return false;
    return join(j);
}

} // namespace

bool joinJpegBands(const QByteArray &tables, const std::vector<JpegBand> &bands, QSize size, int quality,
                   QByteArray &jpeg)
{
    if (bands.empty() || size.isEmpty() || quality < 1 || quality > 100)
        return false;
    int expected = 0;
    for (const JpegBand &band : bands) {
        // Bands must run on from row 0 with no gap or overlap, e.g. tops 0, 16, 32 for 16, 16 and
        // 8 rows. Data under 4 bytes cannot hold both start and end markers.
        if (band.top != expected || band.rows <= 0 || band.data.size() < 4)
            return false;
        expected += band.rows;
    }
    if (expected != size.height())
        return false;

    Join j;
    j.tables = &tables;
    j.bands = &bands;
    j.size = size;
    j.quality = quality;
    // The handler is installed before any libjpeg object is created, so every error raised in join
    // comes back through run.
    jpeg_std_error(&j.err.pub);
    j.err.pub.error_exit = errorExit;
    j.err.pub.emit_message = emitMessage;
    j.err.pub.output_message = outputMessage;
    j.dst.err = &j.err.pub;
    j.src.err = &j.err.pub;
    const bool ok = run(j);
    if (ok)
        jpeg = QByteArray(reinterpret_cast<const char *>(j.out), qsizetype(j.outSize));
    // Runs on both success and failure, including after a jump; the flags limit destruction to
    // objects that were created.
    if (j.srcMade)
        jpeg_destroy_decompress(&j.src);
    if (j.dstMade)
        jpeg_destroy_compress(&j.dst);
    // std::free of a null pointer does nothing, which covers a failure before jpeg_mem_dest
    // allocated.
    std::free(j.out);
    return ok;
}

} // namespace dz
