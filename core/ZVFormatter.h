// The library's own printf-like formatter.
//
// zv_vsnprintf writes into a caller's buffer of `size` bytes and never
// beyond it.  It knows exactly these conversions:
//
//   %d %u %x %X          int / unsigned int; hexadecimal with the fewest digits
//   %p                   "0x" and the whole pointer in lower-case hexadecimal
//   %c                   one byte (an int argument)
//   %s                   bytes up to the NUL; a null pointer prints "null"
//   %.*s                 int n, then a string: at most n bytes, stopping at a
//                        NUL (a null string is read as "null")
//   %0<width>u %0<width>x %0<width>X
//                        zero-filled on the left to width digits; the value 0
//                        is width zeros (nothing for width 0)
//   %lld %llu %I64d %I64u  64-bit signed / unsigned decimal
//   %f %g                the C library's text for the double, cut to 199
//                        bytes, always with '.' as the decimal point
//   %%                   one '%'
//   %[ZVString]          the bytes of the ZVString the pointer argument points
//                        to; any other name in the brackets prints
//                        "[Unknown class]" (the argument is taken either way)
//
// Anything else after a '%' takes no argument: the '%' is dropped and the byte
// after it (after "%0" and its width digits: the byte after the digits) is
// copied as plain text, so "%y" prints "y" and "%05d" prints "d".  A '%' at
// the end of the format, or a "%[" with no ']', ends the output.
//
// Result: the number of bytes written, without a NUL.  A text shorter than
// the buffer is followed by a NUL; a text that reaches the buffer's size is
// cut there and carries NO terminating NUL (the result then equals size).
// Callers that need a C string pass one byte less than their buffer.  Every
// conversion is cut at the room left, keeping its first bytes (for numbers the
// sign and the most significant digits).
//
// Nothing allocates, nothing depends on the process locale, and integers are
// written here rather than by the C library.  Re-entrant: scratch space is on
// the stack.
#ifndef ZV_CORE_ZVFORMATTER_H
#define ZV_CORE_ZVFORMATTER_H

#include <cstdarg>
#include <cstdint>

namespace zorva {

// Not marked as printf-like: "%[ZVString]" and "%I64d" would draw warnings.
unsigned int zv_snprintf(char *out, unsigned int size, const char *format, ...);
unsigned int zv_vsnprintf(char *out, unsigned int size, const char *format, va_list args);

// Digit writers behind the integer conversions.  Each writes at most `room`
// bytes at `out` and returns how many it wrote; a text that does not fit keeps
// its first bytes.  The unpadded writers write "0" for the value 0; the padded
// ones write (width - digits) zeros and then the digits, and for the value 0
// only the zeros.
unsigned int zv_formatUnsigned(char *out, unsigned int room, uint32_t value);
unsigned int zv_formatSigned(char *out, unsigned int room, int32_t value);
unsigned int zv_formatUnsigned64(char *out, unsigned int room, uint64_t value);
unsigned int zv_formatSigned64(char *out, unsigned int room, int64_t value);
unsigned int zv_formatHex(char *out, unsigned int room, uint32_t value, bool upperCase);
unsigned int zv_formatUnsignedPadded(char *out, unsigned int room, uint32_t value,
                                     unsigned int width);
unsigned int zv_formatHexPadded(char *out, unsigned int room, uint32_t value,
                                unsigned int width, bool upperCase);

}  // namespace zorva

#endif  // ZV_CORE_ZVFORMATTER_H
