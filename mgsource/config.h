// Configuration file: one INI file read and written key by key with a value kind, and the
// application trailer at the end of the executable that marks a built application.
// Errors: kErrConfigType (19) a kind outside 0..9; kErrConfigToken (20) the key is absent or
// empty; kErrConfigParse (21) the text cannot be decoded; kErrConfigAlloc (22) an allocation
// failed (also a long value before the memory manager is ready); kErrMemFull (2) the growing read
// buffer cannot be grown; kErrFilePerm (8) and kErrFileIO (6) from writing; kErrBadArg (1) a null
// key or value, or a value handle that does not hold what its kind needs; kErrNotSupported (53)
// the font kind while no font manager is attached.
#pragma once

#include "mgdefs.h"

// Value kinds of ReadConfigValue and WriteConfigValue, with the type the value address points to.
enum ConfigKind : int32 {
  kConfigColor = 0,       // uInt32 RGBColor; 0x1000000 is "transparent"
  kConfigRect = 1,        // Rect (four int16: top, left, bottom, right)
  kConfigString = 2,      // AZ handle holding a PStr
  kConfigBoolean = 3,     // int32, 0 or 1
  kConfigInteger = 4,     // int32
  kConfigPath = 5,        // Path handle (of the file manager)
  kConfigPathList = 6,    // AZ handle: u32 count, then count Path handles
  kConfigFont = 7,        // FontNumber (int32)
  kConfigStringList = 8,  // AZ handle holding a StrList
  kConfigFloat = 9,       // float32
};

// Colour value that stands for "transparent".
constexpr uInt32 kConfigTransparent = 0x1000000;

// The section of a configuration file that is not a built application's.
constexpr char kConfigDefaultSection[] = "qxrt";

// On-disk sizes and limits.
constexpr int32 kConfigMaxFileName = 260;   // characters of the configuration file's name
constexpr int32 kConfigFixedBufSize = 300;  // fixed read buffer
constexpr int32 kConfigGrowStep = 1024;     // growing buffer: first size and growth step
constexpr int32 kConfigGrowCutBack = 2001;  // the growing buffer is cut back from this size on
constexpr int32 kAppTrailerSize = 20;       // application trailer at the executable's end

constexpr ResType kAppTrailerTag = MakeResType("APPB");  // first four bytes of the trailer
constexpr uInt32 kAppTrailerVersion = 2;                 // the only trailer version understood
constexpr uInt32 kAppTrailerBuiltApp = 0x1;              // flags: the executable is an application

// The application trailer in host order (on disk: 20 bytes, little-endian, fields in this order).
struct MG_PACKED AppTrailer {
  ResType tag;        // "APPB"
  uInt32 version;     // 2
  uInt32 unused;      // not read by the run-time
  uInt32 flags;       // kAppTrailerBuiltApp
  uInt32 rsrcOffset;  // file offset of the resource file carried in the executable
};
static_assert(sizeof(AppTrailer) == kAppTrailerSize);
static_assert(offsetof(AppTrailer, version) == 4 && offsetof(AppTrailer, unused) == 8 &&
              offsetof(AppTrailer, flags) == 12 && offsetof(AppTrailer, rsrcOffset) == 16);

// A font described by text: what the font kind decodes to before the font manager makes it.
struct ConfigFontSpec {
  uInt8 face[256];  // PStr
  int32 size;       // 0..65535
  int32 style;      // bits 1 strike-out, 2 italic, 4 underline, 8 outline
  int32 weight;     // 1000 bold, else 0
};

// The font manager's procedures that the font kind uses, attached by the font manager at its
// start-up: TNewFont (finds or makes a font, adding a reference) and TGetFontInfo.
struct ConfigFontProcs {
  int32 (*newFont)(ConstPStr face, int32 size, int32 style, int32 weight);
  MgErr (*getFontInfo)(int32 font, PStr face, int32* size, int32* style, int32* weight);
};

extern "C" {
// Chooses the file ("-pref" name, else the executable's path with ".ini") and the section.
// Until it has run, every key reads as absent and writing fails with 6.
void ConfigOpen(int32 argc, char** argv);
// Reads a key into the value of the kind: 0, 19, 20, 21, 22, 2, 1, 53.
[[nodiscard]] MgErr ReadConfigValue(int32 kind, ConstPStr key, void* value);
// Encodes the value of the kind and writes it to the key: 0, 19, 21, 22, 8, 6, 1, 53.
[[nodiscard]] MgErr WriteConfigValue(int32 kind, ConstPStr key, const void* value);
// Deletes the key (the kind is not used): 0, 8, 6, 1.
[[nodiscard]] MgErr RemoveConfigKey(int32 kind, ConstPStr key);
// Writes the text to the key, or deletes the key for a null text: 0, 8, 6, 1.
[[nodiscard]] MgErr ConfigWriteRaw(ConstPStr key, const char* text);
// True when the executable ends in a trailer of version 2 with the application flag (kept).
Bool32 IsBuiltApplication();
// Reads the executable's last 20 bytes: 0 when they are a trailer of version 2, else 1.
int32 ReadAppTrailer(uInt8* buf);
}

// Decodes 20 trailer bytes: true when they are "APPB" of version 2.
bool ConfigParseAppTrailer(const uInt8* bytes, int32 n, AppTrailer* out);

// Forgets the chosen file and section, as before ConfigOpen (every key reads as absent), and
// frees the buffer long values are read into (test isolation).
void ConfigClose();

// The chosen file and section (empty before ConfigOpen).
const char* ConfigFileName();
const char* ConfigSectionName();

// The executable whose trailer and name are used; null restores the running program's own path.
// Forgets the kept built-application answer.
void ConfigSetExecutablePath(const char* path);

// Attaches the font manager (null detaches it: the font kind is then refused with 53).
void ConfigSetFontProcs(const ConfigFontProcs* procs);

// Text forms of the font kind, shared with the font manager's callers and the tests.
[[nodiscard]] MgErr ConfigParseFont(const uInt8* text, int32 len, ConfigFontSpec* out);
// Writes the font's text (C string) into buf of bufSize bytes: 0, or 1 when it does not fit.
[[nodiscard]] MgErr ConfigFormatFont(const ConfigFontSpec* font, char* buf, int32 bufSize);
