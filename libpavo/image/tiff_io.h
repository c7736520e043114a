#pragma once
// TIFF reading and writing shared by the ray tracer's output, the texture code and the
// previewer: whole pictures in strips or tiles, the basic tags of a written file, the tags a
// rendered picture carries, and the facts of a picture's first directory.

#include <cstddef>
#include <cstdint>

struct tiff;  // libtiff's handle; callers that use it include <tiffio.h>

namespace pavo::image {

// Text of the last failure of the TIFF routines below (null when none failed yet).
extern const char* tiffMessage;

// Keeps libtiff from printing its own messages; failures reach the user through our error
// path instead. The routines here call it; other users of libtiff call it before opening.
void quietTiff();

// Creates a TIFF file with the basic tags; tiles of tileWidth x tileHeight when tileWidth is
// non-zero, else strips of 8 rows. SampleFormat 3 is written for float samples (sampleFormat
// 3) only. With `exclusive` an existing file is not touched (null, errno EEXIST).
tiff* openTiffForWrite(const char* path, int width, int height, int samplesPerPixel,
                       int bitsPerSample, int sampleFormat, int compression, int tileWidth,
                       int tileHeight, bool exclusive = false);
// Writes a whole interleaved image (rows top to bottom); parts of edge tiles beyond the image
// are zero. 0, or -1 when the file cannot be made or written.
int writeTiffImage(const char* path, const void* data, int width, int height, int samplesPerPixel,
                   int bitsPerSample, int sampleFormat, int compression, int tileWidth,
                   int tileHeight);

// Writes an interleaved image (rows top to bottom, texelBytes a texel) into the current
// directory of an open file in tiles of tileWidth x tileHeight, zeros beyond the image.
// False when a tile cannot be written.
bool writeTiles(tiff* handle, const uint8_t* data, uint32_t width, uint32_t height,
                size_t texelBytes, uint32_t tileWidth, uint32_t tileHeight);

// Tags of a rendered or dumped picture, set after openTiffForWrite.
struct TiffOutputTags {
    int rowsPerStrip = 8;
    // A zero x resolution keeps openTiffForWrite's 72 dpi.
    float xResolution = 72, yResolution = 72;
    const char* resolutionUnit = nullptr;  // "inch", "cm"; anything else: no unit
    bool positioned = false;               // write XPosition and YPosition (pixels)
    float xPosition = 0, yPosition = 0;
    const char* description = nullptr;  // ImageDescription when not null
    const char* software = nullptr;     // Software when not null
    bool dateTime = false;              // DateTime from the local time
};
// Sets, in this order: RowsPerStrip, the resolution tags, the position, HostComputer (from
// HOSTNAME, else host, when either is set), ImageDescription, Software, DateTime.
void setTiffOutputTags(tiff* handle, const TiffOutputTags& tags);

// Facts of a TIFF picture; positions in pixels, tile sizes 0 for a file in strips;
// sampleFormat 3 means IEEE float samples.
struct TiffInfo {
    int width = 0, height = 0;
    int samplesPerPixel = 0, bitsPerSample = 0, sampleFormat = 1;
    float xPosition = 0, yPosition = 0;
    int tileWidth = 0, tileHeight = 0;
};
// Reads the tags of the first directory; false (with tiffMessage) on failure.
bool readTiffInfo(const char* path, TiffInfo& info);
// libtiff's first complaint since the last clearTiffReason (empty when none).
void clearTiffReason();
const char* tiffReason();

// Opens a TIFF file for reading; null on failure, with tiffMessage "TIFF file not found" when
// the file cannot be opened at all, else libtiff's own reason for refusing it.
tiff* openTiffFile(const char* path);
// Opens for reading with the checks of readTiffInfo; null on failure.
tiff* openTiffForRead(const char* path, TiffInfo& info);
// Reads the tags of the directory the handle is on, with the checks of readTiffInfo.
bool readTiffDirectoryInfo(tiff* handle, TiffInfo& info);
// Reads the whole picture, channels interleaved; null (with tiffMessage) on failure. A picture
// larger than its strips or tiles could decode to is refused before its buffer is allocated.
// The caller frees the buffer with delete[].
uint8_t* readTiffImage(const char* path, TiffInfo& info);
void closeTiff(tiff* handle);

// Creates `path` for writing (truncating it) and returns the descriptor, or -1; with
// `exclusive` an existing file makes it fail with errno EEXIST.
int createOutputFile(const char* path, bool exclusive);

// Bytes of width x height x samples x bits/8, or 0 when that is not a sane buffer size.
size_t imageBytes(int64_t width, int64_t height, int64_t samples, int64_t bits);

}  // namespace pavo::image
