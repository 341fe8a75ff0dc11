// The built-in control artwork: the table of 372 procedural pictures (codes 9 to 380), each a
// drawing procedure paired with a parameter word, the procedures themselves, the control glyphs
// they compose from the bevelled shapes, and the image tables start-up fills for the three code
// ranges (procedural pictures, the sheet pictures 2000 to 2089 and the pictures 7000 to 7026).
#pragma once

#include "color.h"
#include "image.h"
#include "mgdefs.h"
#include "objheap.h"
#include "shapes.h"
#include "support2.h"

// (selector, rect, c1, c2, point, param): selector 0 draws into rect and answers 0; 1 answers
// nonzero when the point (v in the low half, h in the high half) lies on the picture drawn in
// rect; 2 writes the picture's natural bounds into rect; others answer 0. Under 0 and 1 the
// rectangle is left as it was found.
using PiccProc = ImageProc;

// The parameter word: bits 0-7 a number (bevel width, thickness, state or picture index), 8-11
// the colour-port look, 12-15 the black-and-white look, 16-19 the direction, 20 a black outline.
constexpr uInt32 kPiccNumber = 0xFF;
constexpr uInt32 kPiccLook = 0x10FF00;
constexpr uInt32 kPiccDirection = 0xF0000;

struct MG_PACKED PictCodeRecord {
  PiccProc proc;
  uInt32 param;
  uInt32 reserved;  // 0, never read
};
static_assert(sizeof(PictCodeRecord) == 12);

constexpr int32 kPictCodeFirst = 9, kPictCodeLast = 380;
constexpr int32 kPictCodeCount = kPictCodeLast - kPictCodeFirst + 1;
constexpr int32 kSheetPictFirst = 2000, kSheetPictCount = 90;
constexpr int32 kResPictFirst = 7000, kResPictCount = 27;
constexpr int32 kResPictIconFirst = 140;  // the icon families of the pictures 7000 to 7026
constexpr int32 kSheetBitmapId = 129;     // 'BMAP' and its 'nrct' rectangle list

// Colours a procedure may be handed: either can be kTransparent, which leaves out what it draws.

extern "C" {
// Record i is code 9 + i; codes live in saved panels, so a record never changes.
extern const PictCodeRecord PictCodeTable[kPictCodeCount];
// The images of the three code ranges, filled at start-up (0 where none could be made).
extern ImageNumber gBuiltinPictImages[kPictCodeCount];
extern ImageNumber gSheetPictImages[kSheetPictCount];
extern ImageNumber gResPictImages[kResPictCount];
// Once per image table (IMgrGeneration): forgets every entry of the three tables that does not
// name a live image of its own kind in the present table (the built-in ones: the procedure and
// parameter of their record), so that numbers left by an image table that has gone are never
// drawn or hit-tested; entries already made in the present table stay. LookupPictCode and
// InitFPImages call it first; whoever fills an entry directly calls it before.
void ForgetStalePictImages();
// The image a picture reference names (its low half), 0 when that is not a live image.
ImageNumber PictRefImage(uInt32 ref);

// A negative picture reference names a built-in picture: -(ref >> 16) is its code, the low half
// its image. The code for 9..380 and 2000..2089, else -1 (also for references of 0 and above).
int32 PictRefToBuiltinId(int32 ref);
// The colour that fills the cosmetic part on the current port: its foreground for a table
// picture whose black-and-white look is flat on a black-and-white port, else its background.
RGBColor CosmGetFillColor(ObjHeap heap, ObjID obj);

// ---- The procedures of the table ----
int32 PiccRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccRectFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccOvalFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccThickRectFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccThickOvalFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccHalfOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccRndRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccOblong(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccTriangle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccRightTriangle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccArrowRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccXCheckBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccSwitch(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccToggle(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccSquarePush(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccRoundPush(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccSlider(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccRoundLED(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccSquareLED(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccLEDButton(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccKnob(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccRefNum(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccPathGlyph(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccTagGlyph(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccDiamond(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccLine(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccImageBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccGroovedRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccDlgRadio(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccCheckBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccSunkenField(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccButtonBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccComboBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccDropButton(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccEtchedFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccEtchedBox(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccButtonFaceRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccMenuRect(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccMenuFrame(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);

// The process-control decorations (codes 304 to 362): valves, tees, elbows, pipes, pumps,
// motors, bars, arrow heads, hoppers, tanks and line symbols, plain, stippled or shaded.
int32 PiccValve(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccDiaphragmValve(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccTee(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccElbow(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccPipe(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccPump(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccMotor(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccBar(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccArrowHead(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccHopper(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccCentreBar(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccHopper2(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccOpenTank(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccZigzagOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccNeckTank(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccTwoRollers(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccCrossOval(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccBowTie(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccTaper(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);
int32 PiccZigzagLine(int32 sel, Rect* r, RGBColor c1, RGBColor c2, uInt32 pt, uInt32 param);

// ---- Control glyphs: each takes the picture's rectangle first and draws in the current port;
// an empty rectangle draws nothing but one debug line naming the routine ----
void DrawArrowRect(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, uInt32 direction);
void DrawXCheckBox(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
// The check mark (sheet picture 2085) centred on r; nothing when the picture is missing.
void DrawCheckMark(Rect* r, RGBColor fore, RGBColor back, RGBColor bwFore, RGBColor bwBack);
void DrawCheckBox(Rect* r, RGBColor c1, RGBColor c2, int32 state);
void DrawDlgRadio(Rect* r, RGBColor c1, RGBColor c2, int32 state);
void DrawUDSwitch(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction);
void DrawLRSwitch(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction);
void DrawToggle(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction);
// depth 0x100, 0x200 or 0x300; push state 0x1000, 0x2000 or 0x4000: the sides that show.
void DrawSquarePush(Rect* r, RGBColor c1, RGBColor c2, uInt32 depth, uInt32 push);
void DrawRoundPush(Rect* r, RGBColor c1, RGBColor c2, uInt32 depth, uInt32 push);
// Draw the extruded sides and the front; face is moved to the front's place.
void DrawPushSides(Rect* face, RGBColor c1, RGBColor c2, int32 depth, uInt32 push);
void DrawRoundPushSides(Rect* face, RGBColor c1, RGBColor c2, int32 depth, uInt32 push);
void DrawUDSlider(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 push);
void DrawLRSlider(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 push);
void DrawRoundLED(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawSquareLED(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawLEDButt(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawLEDShine(Rect* r, RGBColor colour, RGBColor bwColour, uInt32 look);
void DrawKnob(Rect* r, RGBColor c1, RGBColor c2);
void DrawRefNum(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawDocument(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawPathGlyph(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawTagGlyph(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawDiamond(Rect* r, RGBColor c1, RGBColor c2, uInt32 look);
void DrawButtonBox(Rect* r, int32 state);
void DrawComboBox(Rect* r, int32 buttonOnly);
// kind 0x100, 0x200, 0x400 or 0x800; any other kind draws nothing.
void DrawDropButton(Rect* r, RGBColor c1, RGBColor c2, uInt32 kind);
}

// ---- The decorations' shading routines, builders and painters ----

// Right and bottom move in (out) by dh and dv; an empty result is an internal failure.
void RectShrinkBR(Rect* r, int32 dh, int32 dv);
void RectGrowBR(Rect* r, int32 dh, int32 dv);
// fill paints r when it is at least 2 pixels wide and high; frame frames it.
void PaintFramedRect(Rect* r, RGBColor frame, RGBColor fill);
// A lightness gradient across r in the hue and saturation of from: progression 0xC0000 runs from
// the bottom edge upwards, 0x30000 from the left edge rightwards, in bands of len >> shift;
// on palette ports bands of one palette entry merge into one stripe softened by a dither pen.
void ShadeRectGradient(Rect* r, RGBColor from, RGBColor to, uInt32 progression, int32 shift);
// A cylinder along the axis (0xC0000 vertical, 0x30000 horizontal): edge1 to middle over one
// half, middle to edge2 over the other.
void ShadeCylinder(Rect* r, RGBColor edge1, RGBColor middle, RGBColor edge2, uInt32 axis, int32 shift);
// Paints the half of band nearer the gradient's start in oldPalette, the other half with the
// dither pen chosen for the four colours.
void PaintDitherBand(Rect* band, RGBColor newPalette, RGBColor current, RGBColor oldPalette, RGBColor start,
                     uInt32 progression);
// The 25%, 50% or 75% dither pen by the ratio of the distances |a - b| and |c - d|, its colours
// set (fore c and back a when |c - d| < |a - b|, else the other way round); 0 without pens.
int32 SelectDitherPen(RGBColor a, RGBColor b, RGBColor c, RGBColor d);
// Lines from the apex of a MakeTri triangle to each pixel of its base, start to middle to end.
void ShadeTriangleFan(Point* triangle, uInt32 direction, RGBColor start, RGBColor middle, RGBColor end, int32 shift);
void ShadeQuarterDisc(Rect* r, RGBColor from, RGBColor to, int32 startAngle, int32 shift);
// The staircase where an elbow's straight pieces meet: flags 0x30000 from the top, 0xC0000
// from the bottom; 0x10 from colour a with the left edges moving in, 1 from c mirrored.
void ShadeCornerBlock(Rect* r, RGBColor a, RGBColor b, RGBColor c, int32 shift, uInt32 flags);

// Builders: false (and their debug line) for an empty rectangle; r is left as it was.
bool DrawValve(Rect* r, uInt32 direction, uInt32 actuatorKind, Point body[6], Rect* actuator, Rect* stem);
bool DrawTee(Rect* r, uInt32 direction, Point outline[11], Rect* flange1, Rect* flange2, Rect* flange3);
bool DrawPipe(Rect* r, uInt32 direction, Rect* body, Rect* flange1, Rect* flange2);
bool DrawElbow(Rect* r, uInt32 direction, Point outline[8], Rect* arcBox, int32* startAngle, Rect* flange1,
               Rect* flange2);
bool DrawPump(Rect* r, uInt32 direction, Rect* stub, Rect* casing, Point base[3], int32* arcStart);
bool DrawMotor(Rect* r, Point foot[4], Rect* body, Rect* leftEnd, Rect* rightEnd);
bool MakeHopper(Rect* r, Point outline[7]);
bool MakeHopper2(Rect* r, Point outline[7]);
bool MakeOpenTank(Rect* r, Point outline[9]);

// Painters: c1 outlines, c2 fills or is shaded; the look word as the picture's parameter holds it.
void PaintValve(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, uInt32 actuatorKind, Point body[6],
                Rect* actuator, Rect* stem);
void PaintTee(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Point outline[11], Rect* flange1,
              Rect* flange2, Rect* flange3);
void PaintPipe(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Rect* body, Rect* flange1,
               Rect* flange2);
void PaintElbow(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Point outline[8], Rect* arcBox,
                int32 startAngle, Rect* flange1, Rect* flange2);
void PaintPump(Rect* r, RGBColor c1, RGBColor c2, uInt32 direction, uInt32 look, Rect* stub, Rect* casing,
               Point base[3], int32 arcStart);
void PaintMotor(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, Point foot[4], Rect* body, Rect* leftEnd,
                Rect* rightEnd);
void PaintHopper(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, Point outline[7]);
void PaintHopper2(Rect* r, RGBColor c1, RGBColor c2, uInt32 look, Point outline[7]);
