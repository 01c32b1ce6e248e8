// The rasteriser's cell sorts: once all edges are in, the cells are placed
// row by row in one counting pass (sortCells), either through a column-first
// counting sort when the columns are few beside the cells (sortByColumns), or
// row by row with each row then sorted by column (sortRow: placement by rank
// for short rows, a merge of the rows' natural runs for longer ones, a
// comparison sort past that).  A pass of few cells spanning few pixels, a
// small shape's, is sorted through one count per pixel, or where its cells
// crowd the pixels has the cells of each pixel summed into one
// (sortSmallPass).  See ZVGRasteriser.h for the cells and their
// bounds.
//
// The order among cells of one column is left open: the sweeps sum them
// with wrapping adds, which commute.  The buffers are kept across passes and
// grow only; a buffer that cannot be had fails the pass (sortCells) or falls
// back to the row-by-row sort (sortByColumns).
#include "graphics/ZVGRasteriser.h"

#include <algorithm>
#include <cstring>

#include "core/ZVMemory.h"
#include "core/ZVUnit32.h"

namespace zorva {

namespace {

// Passes of at most this many cells may be sorted column first.
const uint32_t kColumnSortCells = 65536;

// Rows up to this many cells are placed by rank, up to the second limit
// merged through a buffer on the stack.
const uint32_t kRankLimit = 64;
const uint32_t kMergeLimit = 512;
// Runs shorter than this are lengthened by insertion before merging.
const uint32_t kMinRun = 8;

// Pixels (rows times columns) and cells of a pass sorted by one count per
// pixel.
const uint32_t kSmallPassPixels = 1024;
const uint32_t kSmallPassCells = 1024;

// f(cell) for the count cells stored in blocks, in storage order.  The
// callers keep what the loop uses in locals, so that their stores cannot be
// taken to change it.
template <class F>
inline void eachCell(ZVGCell *const *blocks, uint32_t count, F f) {
  for (uint32_t b = 0; count > 0; ++b) {
    const uint32_t n = count < ZVGRasteriser::kCellsPerBlock ? count : ZVGRasteriser::kCellsPerBlock;
    const ZVGCell *const block = blocks[b];
    for (uint32_t i = 0; i < n; ++i) f(block[i]);
    count -= n;
  }
}

void insertionSort(ZVGCell *cells, uint32_t from, uint32_t n) {
  for (uint32_t i = from; i < n; ++i) {
    const ZVGCell c = cells[i];
    uint32_t j = i;
    while (j > 0 && cells[j - 1].x > c.x) {
      cells[j] = cells[j - 1];
      --j;
    }
    cells[j] = c;
  }
}

typedef uint32_t Keys4 __attribute__((vector_size(16)));
typedef int32_t Masks4 __attribute__((vector_size(16)));

// Each cell goes straight to its place: its rank is the number of keys
// below its own, the key being the column, then the index, so no two are
// equal.  The counts compare four keys at a time without a branch, which
// beats a comparison sort on short rows, where nearly every comparison is a
// guess.  False when the columns spread too far to share a 32-bit key.
bool rankSort(ZVGCell *cells, uint32_t n) {
  int32_t lo = cells[0].x, hi = cells[0].x;
  for (uint32_t i = 1; i < n; ++i) {
    lo = cells[i].x < lo ? cells[i].x : lo;
    hi = cells[i].x > hi ? cells[i].x : hi;
  }
  if (static_cast<int64_t>(hi) - lo >= (int64_t(1) << 25)) return false;
  Keys4 keys[kRankLimit / 4 + 1];
  uint32_t *k = reinterpret_cast<uint32_t *>(keys);
  const uint32_t groups = (n + 3) / 4;
  for (uint32_t i = 0; i < n; ++i)
    k[i] = ((static_cast<uint32_t>(cells[i].x) - static_cast<uint32_t>(lo)) << 6) | i;
  // Above every key: the rest of the last group of four.
  k[n] = k[n + 1] = k[n + 2] = UINT32_MAX;
  alignas(16) ZVGCell placed[kRankLimit];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t key = k[i];
    Masks4 below = {0, 0, 0, 0};
    for (uint32_t w = 0; w < groups; ++w) below += (Masks4)(keys[w] < key);
    placed[-(below[0] + below[1] + below[2] + below[3])] = cells[i];
  }
  // Cell by cell: a row is short, and a block copy's start-up would cost
  // more than the moves.
  for (uint32_t i = 0; i < n; ++i) {
    const Keys4 c = reinterpret_cast<const Keys4 *>(placed)[i];
    memcpy(&cells[i], &c, sizeof c);
  }
  return true;
}

// Merges the sorted [a, m) and [m, b) of src into dst.
void mergeRuns(const ZVGCell *src, ZVGCell *dst, uint32_t a, uint32_t m, uint32_t b) {
  uint32_t i = a, j = m, k = a;
  while (i < m && j < b) dst[k++] = src[j].x < src[i].x ? src[j++] : src[i++];
  while (i < m) dst[k++] = src[i++];
  while (j < b) dst[k++] = src[j++];
}

}  // namespace

void ZVGRasteriser::sortRow(ZVGCell *cells, uint32_t n) {
  // The order among cells of one column is free: the walks sum them with
  // wrapping adds, which commute.
  if (n <= kRankLimit && rankSort(cells, n)) return;
  if (n > kMergeLimit) {
    std::sort(cells, cells + n, [](const ZVGCell &a, const ZVGCell &b) { return a.x < b.x; });
    return;
  }
  // A row holds each edge's cells in walking order, so it arrives as a few
  // ascending or descending runs: find them (turning descending ones round),
  // then merge neighbours until one run is left.
  uint32_t bounds[kMergeLimit / kMinRun + 2];
  uint32_t runs = 0;
  uint32_t start = 0;
  while (start < n) {
    uint32_t end = start + 1;
    if (end < n && cells[end].x < cells[start].x) {
      while (end < n && cells[end].x < cells[end - 1].x) ++end;
      std::reverse(cells + start, cells + end);
    } else {
      while (end < n && cells[end].x >= cells[end - 1].x) ++end;
    }
    if (end - start < kMinRun) {
      const uint32_t stop = n - start < kMinRun ? n : start + kMinRun;
      insertionSort(cells + start, end - start, stop - start);
      end = stop;
    }
    bounds[runs++] = start;
    start = end;
  }
  if (runs == 1) return;
  bounds[runs] = n;
  ZVGCell scratch[kMergeLimit];
  ZVGCell *src = cells;
  ZVGCell *dst = scratch;
  while (runs > 1) {
    uint32_t merged = 0;
    uint32_t r = 0;
    for (; r + 1 < runs; r += 2) {
      mergeRuns(src, dst, bounds[r], bounds[r + 1], bounds[r + 2]);
      bounds[merged++] = bounds[r];
    }
    if (r < runs) {
      memcpy(dst + bounds[r], src + bounds[r], (bounds[r + 1] - bounds[r]) * sizeof(ZVGCell));
      bounds[merged++] = bounds[r];
    }
    bounds[merged] = n;
    runs = merged;
    ZVGCell *t = src;
    src = dst;
    dst = t;
  }
  if (src != cells) memcpy(cells, src, n * sizeof(ZVGCell));
}

bool ZVGRasteriser::sortCells() {
  if (m_cellCount == 0) return true;

  if (m_sortedSize < m_cellCount) {
    zvfree(m_sorted);
    m_sortedSize = 0;
    m_sorted = static_cast<ZVGCell *>(zvmalloc(m_cellCount * static_cast<unsigned>(sizeof(ZVGCell))));
    if (m_sorted == nullptr) return fail();
    m_sortedSize = m_cellCount;
  }
  const uint32_t rows = static_cast<uint32_t>(m_lastRow - m_firstRow) + 1;
  if (m_rowArraySize < rows) {
    zvfree(m_rowStarts);
    zvfree(m_rowCounts);
    m_rowArraySize = 0;
    m_rowStarts = static_cast<uint32_t *>(zvmalloc(rows * 4u));
    m_rowCounts = static_cast<uint32_t *>(zvmalloc(rows * 4u));
    if (m_rowStarts == nullptr || m_rowCounts == nullptr) {
      zvfree(m_rowStarts);
      zvfree(m_rowCounts);
      m_rowStarts = m_rowCounts = nullptr;
      return fail();
    }
    m_rowArraySize = rows;
  }
  if (m_cellCount <= kSmallPassCells && sortSmallPass(rows)) return true;
  uint32_t *const counts = m_rowCounts;
  uint32_t *const starts = m_rowStarts;
  const int32_t firstRow = m_firstRow;
  memset(counts, 0, rows * sizeof(uint32_t));

  // counting pass, and the columns the cells span
  int32_t firstColumn = INT32_MAX, lastColumn = INT32_MIN;
  eachCell(m_blocks, m_cellCount, [&](const ZVGCell &c) {
    ++counts[c.y - firstRow];
    firstColumn = c.x < firstColumn ? c.x : firstColumn;
    lastColumn = c.x > lastColumn ? c.x : lastColumn;
  });
  uint32_t sum = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    starts[r] = sum;
    sum += counts[r];
  }
  // Where the columns are few beside the cells, two stable counting sorts
  // (by column, then by row) cost less than sorting every row.
  const int64_t columns = static_cast<int64_t>(lastColumn) - firstColumn + 1;
  if (m_cellCount <= kColumnSortCells && columns <= 2 * static_cast<int64_t>(m_cellCount) + 256 &&
      sortByColumns(firstColumn, static_cast<uint32_t>(columns)))
    return true;
  // placement, then each start moved back by its count
  ZVGCell *const sorted = m_sorted;
  eachCell(m_blocks, m_cellCount, [&](const ZVGCell &c) { sorted[starts[c.y - firstRow]++] = c; });
  for (uint32_t r = rows; r-- > 0;) {
    starts[r] -= counts[r];
    if (counts[r] > 1) sortRow(sorted + starts[r], counts[r]);
  }
  return true;
}

// A pass of few cells whose rows times columns are few (a small shape's),
// sorted through counts on the stack, one per pixel (row, then column).
// Where the cells are many beside the pixels, as overlapping stroke pieces
// leave them, the cells of each pixel are summed instead (the sweeps would
// sum them anyway, with the same wrapping adds) and each pixel holding
// cells gives one cell; otherwise one counting sort places every cell.
// Either way the row starts and counts come on the way.  False (nothing
// changed) when the pixels are too many for the stack.
bool ZVGRasteriser::sortSmallPass(uint32_t rows) {
  const uint32_t count = m_cellCount;
  int32_t firstColumn = m_blocks[0][0].x, lastColumn = firstColumn;
  eachCell(m_blocks, count, [&](const ZVGCell &c) {
    firstColumn = c.x < firstColumn ? c.x : firstColumn;
    lastColumn = c.x > lastColumn ? c.x : lastColumn;
  });
  const int64_t columns = static_cast<int64_t>(lastColumn) - firstColumn + 1;
  if (columns * rows > kSmallPassPixels) return false;
  const uint32_t width = static_cast<uint32_t>(columns), pixels = rows * width;
  const int32_t firstRow = m_firstRow;
  uint32_t *const counts = m_rowCounts;
  uint32_t *const starts = m_rowStarts;
  ZVGCell *const sorted = m_sorted;
  auto keyOf = [&](const ZVGCell &c) {
    return static_cast<uint32_t>(c.y - firstRow) * width + static_cast<uint32_t>(c.x - firstColumn);
  };

  if (pixels <= 2 * count) {
    int32_t area[kSmallPassPixels], cover[kSmallPassPixels];
    uint8_t held[kSmallPassPixels];
    memset(area, 0, pixels * sizeof(int32_t));
    memset(cover, 0, pixels * sizeof(int32_t));
    memset(held, 0, pixels);
    eachCell(m_blocks, count, [&](const ZVGCell &c) {
      const uint32_t key = keyOf(c);
      area[key] = zvWrapAdd(area[key], c.area);
      cover[key] = zvWrapAdd(cover[key], c.cover);
      held[key] = 1;
    });
    uint32_t out = 0;
    for (uint32_t r = 0, k = 0; r < rows; ++r) {
      starts[r] = out;
      for (uint32_t x = 0; x < width; ++x, ++k)
        if (held[k])
          sorted[out++] = ZVGCell{firstColumn + static_cast<int32_t>(x), firstRow + static_cast<int32_t>(r), area[k], cover[k]};
      counts[r] = out - starts[r];
    }
    return true;
  }

  uint32_t pixelStarts[kSmallPassPixels];
  uint16_t keys[kSmallPassCells];
  memset(pixelStarts, 0, pixels * sizeof(uint32_t));
  uint32_t i = 0;
  eachCell(m_blocks, count, [&](const ZVGCell &c) {
    const uint32_t key = keyOf(c);
    keys[i++] = static_cast<uint16_t>(key);
    ++pixelStarts[key];
  });
  uint32_t sum = 0;
  for (uint32_t r = 0, k = 0; r < rows; ++r) {
    starts[r] = sum;
    for (const uint32_t end = k + width; k < end; ++k) {
      const uint32_t n = pixelStarts[k];
      pixelStarts[k] = sum;
      sum += n;
    }
    counts[r] = sum - starts[r];
  }
  i = 0;
  eachCell(m_blocks, count, [&](const ZVGCell &c) { sorted[pixelStarts[keys[i++]]++] = c; });
  return true;
}

// The cells in row order with each row in column order, from the row starts
// of the counting pass: a stable counting sort by column into m_byColumn,
// then a stable one by row into m_sorted.  False (nothing changed) when the
// buffers cannot be had; the caller then sorts row by row.
bool ZVGRasteriser::sortByColumns(int32_t firstColumn, uint32_t columns) {
  if (m_byColumnSize < m_cellCount) {
    zvfree(m_byColumn);
    m_byColumnSize = 0;
    m_byColumn = static_cast<ZVGCell *>(zvmalloc(m_cellCount * static_cast<unsigned>(sizeof(ZVGCell))));
    if (m_byColumn == nullptr) return false;
    m_byColumnSize = m_cellCount;
  }
  if (m_columnArraySize < columns) {
    zvfree(m_columnStarts);
    m_columnArraySize = 0;
    m_columnStarts = static_cast<uint32_t *>(zvmalloc(columns * 4u));
    if (m_columnStarts == nullptr) return false;
    m_columnArraySize = columns;
  }
  uint32_t *const columnStarts = m_columnStarts;
  memset(columnStarts, 0, columns * sizeof(uint32_t));
  eachCell(m_blocks, m_cellCount, [&](const ZVGCell &c) { ++columnStarts[static_cast<uint32_t>(c.x - firstColumn)]; });
  uint32_t sum = 0;
  for (uint32_t c = 0; c < columns; ++c) {
    const uint32_t count = columnStarts[c];
    columnStarts[c] = sum;
    sum += count;
  }
  ZVGCell *const byColumn = m_byColumn;
  eachCell(m_blocks, m_cellCount,
           [&](const ZVGCell &c) { byColumn[columnStarts[static_cast<uint32_t>(c.x - firstColumn)]++] = c; });
  ZVGCell *const sorted = m_sorted;
  uint32_t *const starts = m_rowStarts;
  const int32_t firstRow = m_firstRow;
  for (uint32_t i = 0, n = m_cellCount; i < n; ++i) {
    const ZVGCell &c = byColumn[i];
    sorted[starts[c.y - firstRow]++] = c;
  }
  const uint32_t rows = static_cast<uint32_t>(m_lastRow - firstRow) + 1;
  for (uint32_t r = 0; r < rows; ++r) starts[r] -= m_rowCounts[r];
  return true;
}

}  // namespace zorva
