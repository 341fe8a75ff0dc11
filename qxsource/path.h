// Well-known directories: the library directory and its subfolders, the temporary and default
// directories, the top-level VI's folder and the VXIplug&play folders, each computed once from a
// configuration key or a default and kept; symbolic directory names at the start of stored
// paths; temporary file paths; copies and comparisons of path lists.
// Errors: kErrBadArg (1) a null path or an unusable argument; kErrMemFull (2); kErrFileNotFound
// (7) a directory that cannot be had; kErrConfigToken (20) and the other configuration reader
// errors when neither a key nor a default names an existing folder; kErrConfigAlloc (22) from
// GetLibSubDir when its cache cannot be made; kErrDupPath (10) when no free temporary name is
// left.
#pragma once

#include "filemgr.h"
#include "mgdefs.h"

// Well-known directory indexes of GetWellKnownDir.
enum : int32 {
  kDirMenus = 0,
  kDirVILib = 1,
  kDirCtrlLib = 2,
  kDirHelp = 3,
  kDirProject = 4,
  kDirLib = 5,
  kDirTopVI = 6,
  kDirInstrLib = 7,
  kDirUserLib = 8,
  kDirVXIPnP = 9,       // the VXIplug&play folder's system folder
  kDirVXIPnPGWin = 10,  // the VXIplug&play folder's framework folder
  kDirLastKnown = 10,
};

// Uses of the symbolic directory names, the masks of ResolveInKnownDirs.
enum : int32 {
  kKnownDirLink = 1,  // linking VIs and external code
  kKnownDirMenus = 2,
  kKnownDirHelp = 4,
};

// Where the VXIplug&play installation is named, in the order it is looked for.
constexpr char kVXIPnPVariable[] = "VXIPNPPATH";
constexpr char kVXIPnPRegistryKey[] = "SOFTWARE\\VXIPNP_Alliance\\VXIPNP\\CurrentVersion";
constexpr char kVXIPnPDefault[] = "C:\\Vxipnp";

// Temporary file names cycle through this many numbers (the process number's range).
constexpr int32 kTempNumberRange = 10000;
// Names tried by CreateTempFile before it gives up.
constexpr int32 kTempNameTries = 100;

extern "C" {
// The library directory ("libdir", else the default) copied into p.
[[nodiscard]] MgErr GetLibDir(Path p);
// The library directory with one name appended, built in *cache (made when null) and copied into
// p: 1 for a null p, 22 when the cache cannot be made; on failure the cache is released.
[[nodiscard]] MgErr GetLibSubDir(Path* cache, ConstPStr name, Path p);
[[nodiscard]] MgErr GetVILibDir(Path p);
[[nodiscard]] MgErr FCtrlLibDir(Path p);
[[nodiscard]] MgErr GetMenusDir(Path p);
[[nodiscard]] MgErr GetHelpDir(Path p);
[[nodiscard]] MgErr GetProjectDir(Path p);
// Directory index 0..10 into p; an index outside that range answers 0 and leaves p alone.
[[nodiscard]] MgErr GetWellKnownDir(int32 index, Path p);
// The temporary directory ("tmpdir", else the default, else the host's folder anew).
[[nodiscard]] MgErr GetTempDir(Path p);
// The default directory ("defaultdir" as it reads, else the default).
[[nodiscard]] MgErr GetDefaultDir(Path p);
// The directory a missing key falls back to, copied into p: the library, temporary, default
// and menus directories (the library default's "menus"); 1 for another index.
enum : int32 { kKnownDefaultLib, kKnownDefaultTemp, kKnownDefaultDefault, kKnownDefaultMenus };
[[nodiscard]] MgErr GetKnownDirDefault(int32 which, Path p);
// True when p is absolute, begins with a symbolic name of a use in mask whose directory can be
// had, and has been replaced by the path inside that directory; else false and p unchanged.
Bool32 ResolveInKnownDirs(Path p, int32 mask);
// The temporary directory followed by the name formatted from a format with one %ld (or %d) and
// the process number, in p or a new path; null on failure (a path made here is released).
Path MakeTempFilePath(ConstCStr format, Path p);
// Makes dst (a counted list of Path handles) an entry-by-entry copy of src.
[[nodiscard]] MgErr ExpandPathList(Handle dst, Handle src);
// 0 when the lists have the same count and equal paths in the same order, else 1.
int32 PathListsDiffer(Handle a, Handle b);

// Creates a new file in the temporary directory, never opening one that already exists: the
// name is formatted as by MakeTempFilePath with the process number, and while a name is taken
// with the next numbers. *pp receives the path (its handle reused when not null); with fp the
// open file (read and write, others may read) is handed back, else it is closed. 10 when no name
// of kTempNameTries is free; the caller's path is left as it was on failure.
[[nodiscard]] MgErr CreateTempFile(ConstCStr format, Path* pp, File* fp);
// Removes the files of the temporary directory whose names CreateTempFile makes from the format
// (a "%ld" between a prefix and a suffix: any number) that no process holds: a file another
// running instance has open without sharing its deletion stays. Answers how many were removed.
int32 RemoveUnheldTempFiles(ConstCStr format);

// The defaults the directories start from, set by the run-time's initialisation: each path given
// is copied, a null one is computed from the host (the executable's folder for the library and
// default directories, the host's temporary folder for the temporary directory). The cached
// directories are forgotten, so that the keys are read again.
[[nodiscard]] MgErr SetKnownDirDefaults(Path libDefault, Path defaultDefault, Path tempDefault);
// The folder of the top-level VI being loaded, kept by the linker (copied; null forgets it).
[[nodiscard]] MgErr SetTopVIDir(Path dir);
// Releases every cached directory, default and symbolic path (shut-down; tests).
void DisposeKnownDirs();
}
