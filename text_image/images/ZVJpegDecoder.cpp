// The JPEG decoder: libjpeg over a memory source, straight into the rows of
// a locked pixmap.
//
// The libjpeg calls sit in one plain function (run) with no C++ objects to
// unwind, since an error returns there through longjmp; what the error path
// must undo (the decompressor, the pixmap) lives in a Job outside it.  For
// 24- and 32-bit targets libjpeg writes the target's own byte order
// (extended colour spaces B, G, R and B, G, R, A with A = 0xFF), so rows are
// decoded in place; 16-bit rows go through one row buffer and the 5-6-5
// packing.
#include "text_image/images/ZVJpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

// One decoding's libjpeg state and what its error path must release.
struct Job {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  ZVPixMap *pixmap;  // made, locked, not yet returned
};

Job *jobOf(j_common_ptr cinfo) { return reinterpret_cast<Job *>(cinfo); }

// libjpeg's message, through the platform's log.
void outputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  if (ZVPlatform *platform = ZVPlatform::instance()) platform->print(LOG_ERROR, "%s\n", text);
}

// Warnings (level < 0) are counted, trace messages dropped.
void emitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

void errorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(jobOf(cinfo)->jump, 1);
}

// Ends files with endless scans (a few bytes can describe thousands).
void progressMonitor(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > ZVJpegDecoder::kMaxScans)
    longjmp(jobOf(cinfo)->jump, 1);
}

// --- The memory source: the whole file is in the buffer from the start. ---
void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// The data has run out: an end-of-image marker ends the file, so that a
// truncated file ends the decoding with the rows decoded so far.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = 2;
  return TRUE;
}

// Never beyond the end: a longer skip leaves the source empty.
void skipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr *src = cinfo->src;
  const size_t n = static_cast<unsigned long>(count) < src->bytes_in_buffer
                       ? static_cast<size_t>(count)
                       : src->bytes_in_buffer;
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

// The 5-6-5 words of one row of 1 (grey) or 3 (R, G, B) bytes per pixel.
void packRow565(const JSAMPLE *in, uint8_t *out, uint32_t width, int components) {
  uint16_t *dest = reinterpret_cast<uint16_t *>(out);
  if (components == 3) {
    for (uint32_t x = 0; x < width; ++x, in += 3)
      dest[x] = ZVBufferedImageDecoder::pack565(in[0], in[1], in[2]);
  } else {
    for (uint32_t x = 0; x < width; ++x) dest[x] = ZVBufferedImageDecoder::pack565(in[x], in[x], in[x]);
  }
}

// The output colour space for the target depth and the components each
// pixel then has; false for a source colour space that is refused.
bool chooseOutput(j_decompress_ptr cinfo, uint32_t depth, int &components) {
  const J_COLOR_SPACE in = cinfo->jpeg_color_space;
  if (in != JCS_GRAYSCALE && in != JCS_YCbCr && in != JCS_RGB) return false;
  const bool grey = in == JCS_GRAYSCALE;
  if (depth == 32) {
    cinfo->out_color_space = JCS_EXT_BGRA;
    components = 4;
  } else if (depth == 24) {
    cinfo->out_color_space = JCS_EXT_BGR;
    components = 3;
  } else {
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    components = grey ? 1 : 3;
  }
  return true;
}

ZVPixMap *abandon(Job *job) {
  jpeg_destroy_decompress(&job->cinfo);
  if (job->pixmap != nullptr) {
    job->pixmap->unlock();
    delete job->pixmap;
    job->pixmap = nullptr;
  }
  return nullptr;
}

ZVPixMap *run(Job *job, const uint8_t *bytes, uint32_t size, uint32_t budget, bool accelerated,
              uint32_t depth) {
  j_decompress_ptr cinfo = &job->cinfo;
  cinfo->err = jpeg_std_error(&job->err);
  job->err.error_exit = errorExit;
  job->err.output_message = outputMessage;
  job->err.emit_message = emitMessage;
  job->pixmap = nullptr;
  if (setjmp(job->jump)) return abandon(job);

  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = ZVJpegDecoder::kWorkingMemory;
  job->progress.progress_monitor = progressMonitor;
  cinfo->progress = &job->progress;
  job->source.next_input_byte = bytes;
  job->source.bytes_in_buffer = size;
  job->source.init_source = initSource;
  job->source.fill_input_buffer = fillInputBuffer;
  job->source.skip_input_data = skipInputData;
  job->source.resync_to_restart = jpeg_resync_to_restart;
  job->source.term_source = termSource;
  cinfo->src = &job->source;

  jpeg_read_header(cinfo, TRUE);
  int components = 0;
  if (!chooseOutput(cinfo, depth, components)) return abandon(job);
  cinfo->scale_num = 1;
  cinfo->scale_denom = ZVJpegDecoder::scaleFor(cinfo->image_width, cinfo->image_height, depth, budget);
  jpeg_calc_output_dimensions(cinfo);
  const uint32_t width = cinfo->output_width, height = cinfo->output_height;
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
      static_cast<uint64_t>(depth / 8) * width * height > ZVPixMap::kMaxStorageBytes)
    return abandon(job);

  jpeg_start_decompress(cinfo);
  if (cinfo->output_components != components || cinfo->output_width != width ||
      cinfo->output_height != height)
    return abandon(job);
  uint8_t *pixels = nullptr;
  job->pixmap = ZVBufferedImageDecoder::createLockedPixMap(accelerated, width, height, depth, pixels);
  if (job->pixmap == nullptr) return abandon(job);
  const ptrdiff_t stride = job->pixmap->getStride();

  // Rows: in place, a few at a time, or through the row buffer for 5-6-5.
  const bool packed = depth == 16;
  JSAMPARRAY buffer =
      packed ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                           width * components, 1)
             : nullptr;
  while (cinfo->output_scanline < height) {
    const uint32_t y = cinfo->output_scanline;
    JSAMPROW rows[4];
    uint32_t count = packed ? 1 : (height - y < 4 ? height - y : 4);
    for (uint32_t i = 0; i < count; ++i) rows[i] = pixels + (y + i) * stride;
    if (packed) rows[0] = buffer[0];
    const JDIMENSION read = jpeg_read_scanlines(cinfo, rows, count);
    if (read == 0) break;  // cannot happen with this source; never loop on it
    if (packed) packRow565(buffer[0], pixels + y * stride, width, components);
  }
  for (uint32_t y = cinfo->output_scanline; y < height; ++y)
    memset(pixels + y * stride, 0, job->pixmap->getRowLength());

  // Trailing garbage after the last row costs nothing of the picture.
  if (setjmp(job->jump) == 0) jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return ZVBufferedImageDecoder::finishPixMap(job->pixmap, true);
}

}  // namespace

ZVJpegDecoder *ZVJpegDecoder::create(uint32_t budget, bool accelerated, uint8_t depth,
                                     ZVImageDecoderReceiver *receiver) {
  return new ZVJpegDecoder(budget, accelerated, depth, receiver);
}

uint32_t ZVJpegDecoder::scaleFor(uint32_t width, uint32_t height, uint32_t depth, uint32_t budget) {
  const uint64_t size = static_cast<uint64_t>(depth / 8) * width * height;
  if (budget == 0 || size <= budget) return 1;
  if (budget > (size >> 2)) return 2;
  if (budget > (size >> 4)) return 4;
  return 8;
}

ZVPixMap *ZVJpegDecoder::decode(const uint8_t *bytes, uint32_t size, uint32_t budget,
                                bool accelerated, uint8_t depth) {
  const uint32_t bits = depth == 0 ? 32 : depth;
  if ((bits != 16 && bits != 24 && bits != 32) || bytes == nullptr || size == 0) return nullptr;
  Job job;
  memset(&job, 0, sizeof job);
  return run(&job, bytes, size, budget, accelerated, bits);
}

ZVPixMap *ZVJpegDecoder::decodeBuffer(const uint8_t *bytes, uint32_t size) {
  return decode(bytes, size, getBudget(), isAccelerated(), getDepth());
}

}  // namespace zorva
