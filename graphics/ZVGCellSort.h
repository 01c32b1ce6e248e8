// The rasteriser's cell sorts: after a pass, its cells must stand in row
// order with each row in column order before the sweeps walk them.
//
// The rasteriser counts the cells per row and places them row by row; what
// is here orders them within that plan, three ways, each chosen by size:
//   - sortRow, short rows (up to 64 cells): each cell goes straight to its
//     rank, counted four keys at a time without a branch;
//   - sortRow, rows up to 512 cells: the ascending and descending runs the
//     edges leave are found and merged through a buffer on the stack
//     (longer rows go to std::sort);
//   - sortByColumn, passes whose columns are few beside their cells: one
//     stable counting sort by column over the whole pass, after which a
//     stable placement by row leaves every row in column order.
// The order among cells of one column is left open: the sweeps sum them with
// wrapping adds, which commute.  Nothing here allocates; the caller owns
// every buffer.  Not checked: the sizes the parameters promise.
#ifndef ZV_GRAPHICS_ZVGCELLSORT_H
#define ZV_GRAPHICS_ZVGCELLSORT_H

#include <cstdint>

#include "graphics/ZVGRasteriser.h"

namespace zorva {

struct ZVGCellSort {
  // Sorts n cells of one row by x; a pure function of the cells.
  static void sortRow(ZVGCell *cells, uint32_t n);

  // The count cells held in blocks of ZVGRasteriser::kCellsPerBlock, into
  // out (count entries) in column order, stable.  Every cell's column lies
  // in [firstColumn, firstColumn + columns); columnStarts (columns entries)
  // is scratch and ends holding each column's end in out.
  static void sortByColumn(ZVGCell *const *blocks, uint32_t count, int32_t firstColumn,
                           uint32_t columns, uint32_t *columnStarts, ZVGCell *out);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGCELLSORT_H
