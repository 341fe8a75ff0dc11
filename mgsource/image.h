// Image manager: the one process-wide image table. Every port, picture, icon, bitmap and cursor
// is an entry named by its 1-based ImageNumber (0 none).
// Errors: kErrBadArg (1) bad arguments or cursor data, kErrMemFull (2) no entry could be had,
// kErrImageMem (17) a record or host object could not be made.
#pragma once

#include "mgdefs.h"
#include "resource.h"
#include "support2.h"

struct WSavedClip;

using ImageNumber = uInt16;
using RGBColor = uInt32;

enum ImageKind : uInt16 {
  ImgFree = 0,
  ImgIcon1 = 1,         // 'ICON' 32x32 one bit: data handle, host bitmap
  ImgIcon4 = 2,         // 'icl4'
  ImgIcon8 = 3,         // 'icl8'
  ImgIconMask = 4,      // 'ICN#'
  ImgIconFamily = 5,    // four member numbers: one-bit, four-bit | eight-bit, mask
  ImgBitmap = 6,        // BitmapRec handle, host bitmap
  ImgSubImage = 7,      // u16 parent, i16 left | i16 top, i8 width, i8 height
  ImgPictResource = 8,  // as ImgPict
  ImgPict = 9,          // opcode stream, PictRec handle
  ImgProcPict = 10,     // drawing procedure, its parameter
  ImgCursor = 11,       // 68 bytes of 'CURS' data, host cursor
  ImgWDIB = 12,         // never stored: loads as ImgBitmap
  ImgWindowPort = 13,   // WindowRec handle
  ImgPSPage = 14,       // PSPortRec handle
  ImgMetafile = 16,     // host enhanced metafile (0 while recording), PictRec handle
};

enum ImageFlags : uInt16 {
  ImgResourceData = 0x01,    // the data is a loaded resource, released as one
  ImgOwnsData = 0x02,        // the data handle is the image's, disposed as an AZ handle
  ImgLiveHandles = 0x04,     // pictures: recorded in this process, so its text, image and region
                             // records name live handles (disposed with it, drawn by the replay)
  ImgRecordedHere = 0x08,    // pictures: recorded by this process with its own pen and font numbers
                             // as references (no definition records)
  ImgBorrowedData = 0x10,    // pictures: the stream is not the image's
  ImgOwnedByPicture = 0x40,  // freed with the picture that records it; a stream in either zone
  ImgEmbedImages = 0x80,     // recording: images drawn are embedded as duplicates
};
constexpr int32 kImageGrowStep = 20;
constexpr int32 kImageMaxEntries = 65535;
constexpr int32 kSubImageMaxSize = 127;  // width and height are signed bytes
constexpr int32 kCursorDataSize = 68;    // 16 image rows, 16 mask rows, v, h of the hot spot
constexpr int32 kCursorSize = 32;        // the host cursor is 32 x 32
constexpr int32 kIconSize = 32;

struct MG_PACKED ImageEntry {
  uInt16 flags;
  uInt16 kind;
  uInt32 data1;  // in a free entry: the next free entry
  uInt32 data2;
};
static_assert(sizeof(ImageEntry) == 12);

struct MG_PACKED BitmapRec {
  uInt32 pixels;  // pixel-data handle, 0 for a host bitmap or an offscreen port
  Rect bounds;    // while the port, its top-left is the drawing origin
  uInt32 depth;
};
static_assert(sizeof(BitmapRec) == 16 && offsetof(BitmapRec, bounds) == 4 && offsetof(BitmapRec, depth) == 12);

struct MG_PACKED PictRec {
  Rect bounds;
  uInt32 depth;
  uInt32 defCount;  // definition records of the stream (the recorder's table while recording)
};
static_assert(sizeof(PictRec) == 16 && offsetof(PictRec, depth) == 8 && offsetof(PictRec, defCount) == 12);

struct MG_PACKED PSPortRec {
  uInt32 depth;
  uInt32 spoolFile;
  uInt32 printRecord;
};
static_assert(sizeof(PSPortRec) == 12);

// One entry of the metafile-bitmap cache: a metafile drawn at one size.
struct MG_PACKED MetaCacheEntry {
  uInt32 metafile;  // 0: a free slot
  uInt32 bitmap;
  uInt32 mask;  // ImageNumber of a one-bit mask, 0 when opaque
  Rect size;
  uInt32 depth;
  uInt32 useMark;
};
static_assert(sizeof(MetaCacheEntry) == 28);

// A procedural picture: selector 0 draws into the rectangle with the colours, 1 answers whether
// the point hits the picture, 2 fills the rectangle with the picture's bounds.
using ImageProc = int32 (*)(int32 selector, Rect* r, RGBColor c1, RGBColor c2, uInt32 point, uInt32 param);

// Picture opcodes whose records own something.
constexpr uInt16 kOpTextDraw = 19;     // u32 text record handle
constexpr uInt16 kOpImageDraw = 20;    // u32 image number, ...
constexpr uInt32 kPictRecordHead = 6;  // u16 opcode, u32 data length

extern "C" {
// Creates the table with count free entries chained in order; a failed allocation is an
// internal failure.
void IMgrInit(int32 count);
// Makes the arrow the cursor, disposes every image once (icon-family members as themselves),
// frees the table and the metafile cache; safe when the table was never made.
void IMgrFinish();
// Takes a free entry (the table grows by 20 when none is free): the number, 0 on failure.
ImageNumber IAllocEntry();
void IFreeEntry(ImageNumber image);
uInt16 IGetKind(ImageNumber image);
// A copy of the entry (false for 0, a number beyond the count or a free entry). A host bitmap
// in it is selected into no context of the image layer's.
bool IGetEntry(ImageNumber image, ImageEntry* out);
// Whether the number names a live entry.
bool IIsLive(ImageNumber image);
// Replaces the live entry's flags, kind and data (false when it is not live).
bool ISetEntry(ImageNumber image, const ImageEntry* in);
// The number of entries of the table (0 before IMgrInit).
int32 IEntryCount();
// Counts the tables IMgrInit made: an image number kept across a change of it names nothing.
uInt32 IMgrGeneration();

// ---- Constructors: 0 or the error, the new number (0 on failure) through out ----
[[nodiscard]] MgErr INewImageOfKind(uInt16 kind, uInt32 data, ImageNumber* out);
[[nodiscard]] MgErr INewWindowImage(ImageNumber* out, void* window);
[[nodiscard]] MgErr INewProcPict(ImageProc proc, uInt32 param, ImageNumber* out);
// 1 for data shorter than a cursor record.
[[nodiscard]] MgErr INewCursorImage(Handle data, ImageNumber* out);
// Takes over the host bitmap; 17 when the record cannot be had.
[[nodiscard]] MgErr INewBitmapImage(void* hostBitmap, ImageNumber* out);
// A bitmap port of the rectangle's size: depth 0 like the current port's device, else one plane
// of that depth; 17 on any failure.
[[nodiscard]] MgErr INewOffscreen(void* window, Rect* rect, int32 depth, ImageNumber* out);
// A rectangle of another image; 1 when wider or taller than 127.
[[nodiscard]] MgErr INewSubImage(ImageNumber parent, Rect* rect, ImageNumber* out);
// Around a host metafile, or (metafile 0) one to be recorded over rect; 1 unless exactly one of
// them is given.
[[nodiscard]] MgErr INewMetaFileImage(void* window, int32 depth, void* metafile, ImageNumber* out, Rect* rect);
[[nodiscard]] MgErr INewPSImage(void* window, int32 depth, uInt32 spoolFile, ImageNumber* out, uInt32 printRecord);
// The image a copy of a panel region is drawn into: an offscreen of rect moved to (0, 0), or with
// "exportMetaFile" a metafile recorded over rect.
[[nodiscard]] MgErr INewCopyImage(void* window, int32 depth, Rect* rect, ImageNumber* out);
// The 32x32 host cursor of 'CURS' data (0 for short data).
void* INewHostCursor(Handle data);

// ---- Disposal, copies and queries ----
[[nodiscard]] MgErr IDispose(ImageNumber image);
// Frees what the records of an opcode stream own; a record past the end stops the walk.
void IDisposePictContents(Handle stream);
[[nodiscard]] MgErr IDuplicate(ImageNumber image, ImageNumber* out);
int32 IGetBounds(ImageNumber image, Rect* r);
int32 IGetDepth(ImageNumber image);
void IClearImage(ImageNumber image);
// The live host bitmaps of icons and bitmaps made for drawing.
int32 IHostBitmapCount();

// ---- The current port ----
// Makes (image, window) the current port; (0, 0) only releases it.
void ISetPort(ImageNumber image, void* window);
// How many times ISetPort made a port (releases not counted).
int32 IPortsSet();
void DGetPort(ImageNumber* image, void** window);
// The clip becomes the port's whole area.
void DResetClip();
// On a black-and-white port an opaque colour becomes the substitute; a transparent one stays
// transparent, or with forFore set becomes the substitute too.
RGBColor DChooseBWColor(RGBColor color, RGBColor bwColor, int32 forFore);

// ---- Offscreen ports and image drawing ----

// The port that was current before IOpen, restored by the matching IClose.
struct MG_PACKED SavedPort {
  uInt32 dc;
  uInt32 memDC;     // the memory context that port owned (0 none)
  uInt32 windowDC;  // the window context that port owned (0 none)
  int32 originH, originV;
  uInt32 image;
  uInt16 depth;
  uInt16 blackWhite;
  Rect clipRect;  // the saved clip, as the window manager saves it
  uInt32 clipSet;
};
static_assert(sizeof(SavedPort) == 40 && offsetof(SavedPort, image) == 20 && offsetof(SavedPort, clipRect) == 28);

constexpr int32 kHostBitmapPurgeAt = 81;  // icon host bitmaps kept before a purge
constexpr int32 kHostBitmapPurgeCount = 20;
constexpr int32 kMetaCacheSweepAt = 101;  // metafile draws between two sweeps of the cache
constexpr int32 kMetaCacheGrowStep = 10;

// Raster operations of the image copies.
enum : uInt32 {
  kRopCopy = 0xCC0020,
  kRopAnd = 0x8800C6,
  kRopOr = 0xEE0086,
  kRopNotSrcOr = 0xBB0226,
  kRopNotSrcAnd = 0x220326,
  kRopBrushAndSrcOr = 0xEA02E9,
  kRopMasked = 0xCCAA0020,  // destination where the mask bit is 1, source where it is 0
};

// Makes a bitmap (6), picture (9), PostScript page (14, whose page then starts) or metafile (16)
// the current port, saving the current one: 0, 1 for any other kind or without a port.
// A picture opened drops what it recorded before.
[[nodiscard]] MgErr IOpen(ImageNumber image, SavedPort* saved);
// Finishes the image and restores the saved port: the restored port's kind (0 on a failure).
int32 IClose(ImageNumber image, SavedPort* saved);
// The shared offscreen: at nesting level 0 it covers rect and becomes the port; every level limits
// the clip to rect (the old clip in clipOut).
[[nodiscard]] MgErr IBeginOffscreen(Rect* rect, WSavedClip* clipOut);
// Restores the clip; back at level 0 the offscreen is closed and, with copy set, drawn onto the
// window at its own bounds.
void IEndOffscreen(WSavedClip* clip, int32 copy);
// A bitmap's new bounds and depth (0 the window's, -1 its own), its host bitmap made anew when
// they change: 1 not a bitmap, 26 no window, 17 no host bitmap.
[[nodiscard]] MgErr IResizeOffscreen(ImageNumber image, void* window, Rect* rect, int32 depth);
// The shared offscreen's image (0 before its first use) and nesting level.
ImageNumber ISharedOffscreen();
int32 IOffscreenNesting();
// The host table's IDraw.
int32 HostIDraw(ImageNumber image, Rect* src, Rect* dst, RGBColor fore, RGBColor back, RGBColor bwFore,
                RGBColor bwBack);
// The host bitmap of an icon member (1 to 4) or bitmap (6), made when missing; the depth through
// depthOut; a bitmap's rect is moved into its own pixel coordinates. 0 for other kinds. The
// bitmap handed out is selected into no context of the image layer's.
void* ILockHost(ImageNumber image, Rect* rect, int32* depthOut);
// Puts a host bitmap on the current port: dst in device coordinates, a one-bit source coloured
// fore/back, mask an image whose opaque pixels are drawn (0 none).
void ICopyImage(void* hostBitmap, const Rect* src, const Rect* dst, RGBColor fore, RGBColor back, ImageNumber mask,
                int32 srcDepth);
int32 IPtInImage(Point p, ImageNumber image, const Rect* rect);
// The tight bounds of an icon family's mask, scaled to rect and clipped: 0, or 42 for another kind.
[[nodiscard]] MgErr IGetMaskBounds(ImageNumber image, const Rect* rect, const Rect* clip, Rect* out);
// A mask (kind 4) opaque everywhere but the background reached from the border; 0 without an entry.
ImageNumber IMakeIconMask(ImageNumber icon1, ImageNumber icon4, ImageNumber icon8);
// Whether the image drawn into rect covers it (opaqueOut), and optionally its coverage mask: a
// handle of one-bit rows of 16-bit words, set where covered (only when not opaque).
[[nodiscard]] MgErr IIsSolid(ImageNumber image, Rect* rect, RGBColor fore, RGBColor back, RGBColor bwFore,
                             RGBColor bwBack, Handle* maskOut, int32* opaqueOut);
// Draws an icon member through its mask as filled rectangles mapped from src to dst.
void IDrawIconBits(ImageNumber member, ImageNumber mask, const Rect* src, const Rect* dst);
// The metafile cache: slots in use, and every slot's entry (count through countOut).
int32 IMetaCacheCount();
// Test switches: 1 takes the copies' path of hosts without the one masked copy; the cache on/off.
void ISetForceNonNT(int32 on);
// Whether the host is of the NT line (false while ISetForceNonNT is on).
bool IsNT();
void ISetMetaCacheEnabled(int32 on);
// The palette-changed flag of the main frame (set while another program's palette is realised).
void ISetPaletteChanged(int32 on);
int32 IPaletteChanged();

// ---- Image resources, picture files, clipboard and printing ----

// The resource type of a kind (0 none).
ResType IKindToResType(int32 kind);
[[nodiscard]] MgErr IGetResImage(RsrcRefnum refnum, int32 kind, int32 id, ImageNumber* out, int32 detach);
[[nodiscard]] MgErr IGetNamedResImage(RsrcRefnum refnum, int32 kind, ConstPStr name, ImageNumber* out, int32 detach);
[[nodiscard]] MgErr ILoadResImage(RsrcRefnum refnum, int32 kind, int32 id, ConstPStr name, ImageNumber* out,
                                  int32 detach);
// An image of loaded resource data: mode 0 a handle of the caller's the image takes (kept by the
// caller on a refusal), 1 a resource detached and owned, 2 a resource kept loaded. Bad data: 16.
[[nodiscard]] MgErr IResDataToImage(int32 kind, Handle data, ImageNumber* out, int32 mode);
// Stores an image as a resource of its kind's type (kinds without a stored form: nothing, 0).
[[nodiscard]] MgErr IAdd(ImageNumber image, RsrcRefnum refnum, ConstPStr name, int32 id);
// A picture image around a stream (a new empty one when null; AZ when flags has 0x20, else DZ).
[[nodiscard]] MgErr ICreatePict(void* window, const Rect* bounds, int32 depth, Handle stream, uInt32 flags,
                                ImageNumber* out);
// A picture of one bit-copy record made from a device-independent bitmap block in host order:
// 16 for a block that does not hold together.
[[nodiscard]] MgErr DIBToDSIM(ImageNumber* out, Handle dib);
// The pixels of a picture's first bit-copy record into a DZ handle: {i32 rows, i32 columns, bytes}.
void IGetPictBits(ImageNumber image, Handle array);
// Imports a metafile or bitmap file: 16 when the file holds neither (the alert shown when asked).
[[nodiscard]] MgErr IGetFile(Path path, ImageNumber* out, int32 alert);
// A bitmap or metafile onto the clipboard; other kinds leave it empty. Always 0.
[[nodiscard]] MgErr ISetClipboard(ImageNumber image);
// Prints a bitmap: 53 not a bitmap, 31 nothing could be drawn.
[[nodiscard]] MgErr IDrawToPrinter(ImageNumber image, int32 ignored, void* printerDC);
// Window -2: the front window's cursor and the host cursor at once; else the window record's.
void ISetWindowCursor(int32 cursor, void* window);
// Test seam: the print scale the printing part keeps (1 until it exists).
void ISetPrintScale(double scale);

// ---- Cursors and the clipboard ----
// The host cursor of a cursor: -1 the arrow, -2 the wait cursor, else a cursor image's.
void* IGetCursorHandle(int32 cursor);
// No image can be taken from the clipboard: out 0 and 7.
[[nodiscard]] MgErr IGetClipboard(ImageNumber* out);
}
