// Picture recording and replay. While a picture is the current port every host drawing
// procedure appends the record of its call to the picture's opcode stream (a u32 length in host
// order, then big-endian records {u16 opcode, u32 data length, data}); drawing the picture
// replays the records into the current port, scaled from the picture's bounds to a destination.
// Streams from files and peers are untrusted: the replay reads only inside the stream and inside
// each record, takes pen and font references only from definitions already read and ends quietly
// (a debug line) at the first malformed record.
#pragma once

#include "image.h"
#include "mgdefs.h"

// Opcodes of the stream.
enum PictOp : int16 {
  kPictOpSelectNormPen = 1,
  kPictOpSelectPen = 2,
  kPictOpSetPenState = 3,
  kPictOpSetPixel = 4,
  kPictOpMove = 5,
  kPictOpMoveTo = 6,
  kPictOpLine = 7,
  kPictOpLineTo = 8,
  kPictOpFrameRect = 9,
  kPictOpPaintRect = 10,
  kPictOpFrameOval = 11,
  kPictOpPaintOval = 12,
  kPictOpFrameArc = 13,
  kPictOpPaintArc = 14,
  kPictOpGrayOutRect = 15,
  kPictOpPolyLine = 16,
  kPictOpPaintPoly = 17,
  kPictOpTBox = 18,
  kPictOpTDraw = 19,
  kPictOpIDraw = 20,
  kPictOpLimitClip = 21,
  kPictOpSetClip = 22,
  kPictOpRestoreClip = 23,
  kPictOpFrameRoundRect = 24,
  kPictOpPaintRoundRect = 25,
  kPictOpFrameRgn = 26,
  kPictOpPaintRgn = 27,
  kPictOpFlushTables = 28,
  kPictOpCopyBits = 29,
  kPictOpNewPen = 30,
  kPictOpNewFont = 31,
  kPictOpNewText = 32,
  kPictOpNewImage = 33,
  kPictOpMHLineTo = 34,
  kPictOpPolyPatt = 35,
  kPictOpLast = 35,
};

// The colour that stands for the colour of the same role selected last in the replay.
constexpr uInt32 kPictLastColor = 0x1000001;

// The bitmap record of DCopyBits (and the body of a CopyBits record), in host order.
struct MG_PACKED PictBitsRecord {
  uInt32 pixelBytes;
  Rect src;  // only its size counts
  Rect dst;
  uInt16 depth;
  uInt32 fore, back;
  uInt16 colorCount;
  uInt16 tableWord;
};
static_assert(sizeof(PictBitsRecord) == 34);

extern "C" {
// Appends the record of one drawing call (its opcode and its own arguments, in the call's order)
// to the current port's picture: 0, or the memory error when the stream cannot grow (nothing is
// recorded then).
[[nodiscard]] MgErr RecordPictOp(int32 opcode, ...);
// The data length of the opcode's record for the call's arguments (0 below opcode 1); puts out the
// pen (ops 2, 3), the font (18), the text record (19) or the image (20).
uInt32 PictOpDataSize(int16 opcode, uInt32* reference, ...);
// The definition index of a pen (30) or font (31) in the recording picture, appending a
// definition record when none equal exists; -1 when the stream cannot grow. The application,
// system and dialog fonts answer their number - 100 without a definition.
int32 PictDefineResource(uInt16 definitionOpcode, uInt32 value);
// Replays a picture into the current port, mapped from its bounds to the destination.
void IDrawPicture(ImageNumber picture, uInt32 unused1, Rect* destination, uInt32 unused2);
uInt32 PictResolveColor(uInt32 color, uInt32 last);
uInt32 PictResolveBWColor(uInt32 color, uInt32 last, uInt32 deflt);
// Selects the normal pen in black and moves the pen to the destination's top-left; answers 1.
int32 PictMoveToPoint(Rect* destination);
// Draws a bitmap record through a temporary bitmap image, so that a recording picture receives
// an IDraw record.
void IDrawPictBits(PictBitsRecord* record, const uInt8* colorTable, const uInt8* pixels);
// The opcode's name ("Zero:Invalid Op" for 0, "" past the table).
const char* PictOpName(int32 opcode);

// Ends the recording of a picture: the recorder's definition list becomes the definition count
// and the stream loses its spare room. Called when the picture stops being the port.
void PictFinishRecording(ImageNumber picture);
// Gives the records of a copied stream their own text records and owned images, so that a copy
// and its original never dispose the same ones.
void PictDuplicateContents(Handle stream);
}
