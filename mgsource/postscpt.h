// PostScript manager: the drawing-procedure table of PostScript page images (kind 14). Each
// drawing call becomes PostScript statements in the page's spool file; a page starts with a
// prolog of the procedures those statements call and ends by handing the spool to the printer
// driver as pass-through data. Numbers are written with '.' as the decimal point whatever the
// support manager's choice, and every line ends with CR alone.
// Failures set the last print error of the printing manager: 31 a driver step refused, 33 no
// memory for the transfer, 35 the spool file could not be sized, positioned or read.
#pragma once

#include "color.h"
#include "filemgr.h"
#include "image.h"
#include "mgdefs.h"
#include "support2.h"
#include "textmgr.h"

// Where the PostScript port reads the document's print record (the printing manager's
// PrintRecord and its PrintMargins block), in 32-bit words.
constexpr int32 kPSRecordPageWord = 6;      // Rect of the page in points
constexpr int32 kPSRecordScaleWord = 8;     // f32 device pixels per point
constexpr int32 kPSRecordMarginsWord = 12;  // the margin block's address, 0 none
constexpr int32 kPSMarginsBorderWord = 13;  // f32 unprintable top, then left border, inches
constexpr int32 kPSChunkBytes = 32000;      // data bytes of one pass-through call

// Edges of a rectangle as written: left, top, right, bottom.
struct PSRect {
  float32 left, top, right, bottom;
};

extern "C" {

// ---- Pages and the spool ----

// Writes a zero-terminated text to the current port's spool file.
void PSWriteString(const char* text);
// Writes the requested clip when it differs from the one written last.
void PSEmitClip();
// Starts a page: empties the spool, the font cache, calls the driver's StartPage and writes the
// prolog. Called by IOpen of a page image.
void PSFlushFileToPrinter(ImageNumber image);
// Ends a page: the spool to the printer, then the driver's EndPage. Called by IClose.
void PSEndPage(ImageNumber image);
// Ends the page's PostScript and sends it; with cont set a new segment of the same printed
// page starts (a new prolog, the open section again).
void PSClose(File spool, int32 cont);
// A section drawn at a scale about its top-left corner, and its end.
void PSBeginSection(float32 scale, int32 top, int32 left);
void PSEndSection();

// ---- What the shape slots share ----

// Appends a colour ("0 ", "1 " or three components) and, with withOperator, its operator.
void PSSetColor(RGBColor color, char* text, int32 withOperator);
// The edges of r moved inwards by width x 0.5.
PSRect PSInsetRect(const Rect* r, int32 width);
// The polygon of points 0..n (v, h pairs): an outline, or filled.
void PSPolygon(const Point* points, int32 n, int32 fill);
void PSRoundRect(const Rect* r, int32 ovalWidth, int32 ovalHeight, int32 fill);
void PSOval(const Rect* r, int32 fill);
// Angles in degrees, 0 at twelve o'clock, clockwise; a negative extent runs the other way.
void PSArc(const Rect* r, int32 startAngle, int32 extent, int32 fill);

// ---- Text and images ----

// Writes the definition of the font when it differs from the one the page holds.
void PSAssignFont(FontNumber font);
// A new block (AZ) with the text made safe for a PostScript string: '(' ')' '\' escaped, a tab
// a blank, bytes from 128 on as octal escapes; *length becomes its length. 0 without memory.
char* PSEscapeText(const uInt8* text, int32* length);
// Writes the image statements of the source part of rows of the depth (1, 4, 8, 24; run-time
// rows, padded to 2 bytes) laid out over bounds (0: over the source itself), drawn into dst.
// table: the colours of 4- and 8-bit pixels (0 the standard ones); mask: one-bit rows over the
// same layout (0 none); fore and back colour the set and clear bits of one-bit rows.
void PSCopyImage(const uInt8* bits, const RGBColor* table, const Rect* bounds, const Rect* src, const Rect* dst,
                 RGBColor fore, RGBColor back, const uInt8* mask, int32 depth);

// ---- The printer side, kept by the printing manager (qxsource/print) ----

// The driver's StartPage and EndPage on the document's device context, and the thread's last
// system error after them.
int32 PDriverStartPage();
int32 PDriverEndPage();
uInt32 PDriverLastError();
// Escape 19 (pass-through) with count bytes that begin with their own u16 length.
int32 PDriverPassThrough(const void* data, int32 count);
// The document's printer device context (0 none) and whether PostScript level 2 is chosen.
void* PDriverDC();
int32 PDriverLevel2();
// Becomes the last print error unless one is set already.
void PNoteError(MgErr err);
// The last print error (0 none).
[[nodiscard]] MgErr PNotedError();
}
