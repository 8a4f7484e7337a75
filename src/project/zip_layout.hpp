#pragma once
// Record layout shared by the archive writer and reader: ZIP signatures and
// the piece index a data entry carries in its central directory extra field.

#include <cstddef>
#include <cstdint>

namespace pravix::project::zip_layout {

inline constexpr std::uint32_t kLocalSignature = 0x04034b50;
inline constexpr std::uint32_t kCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
inline constexpr std::uint32_t kEndSignature = 0x06054b50;

inline constexpr std::uint16_t kVersionNeeded = 20;             // deflate
inline constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;  // Unix
inline constexpr std::uint16_t kFlagDescriptor = 1 << 3;
inline constexpr std::uint16_t kFlagUtf8 = 1 << 11;
inline constexpr std::uint16_t kMethodStore = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;

// A data entry's deflate stream is a run of pieces, each a series of
// non-final blocks that refer to nothing before the piece and end with an
// empty stored block, closed by one empty final block (kStreamEnd). The
// extra field with this id lists them, so a reader can inflate the pieces
// on their own: the entry's line count (8 bytes), then per piece its
// deflated and inflated size (4 bytes each), all little-endian.
inline constexpr std::uint16_t kPieceIndexId = 0x7850;
inline constexpr std::size_t kPieceIndexHead = 8;
inline constexpr std::size_t kPieceIndexRecord = 8;
inline constexpr std::size_t kExtraMax = 65535;
inline constexpr unsigned char kStreamEnd[2] = {0x03, 0x00};

// Text per piece the writer aims at, and the most a reader inflates at once.
inline constexpr std::size_t kPieceText = std::size_t{128} << 10;
inline constexpr std::size_t kPieceMax = std::size_t{16} << 20;

}  // namespace pravix::project::zip_layout
