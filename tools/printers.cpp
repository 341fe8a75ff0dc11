// Adds, removes and defaults the file printers of the tests' Wine prefix: printers of the
// prefix's own PostScript driver whose port is a file, so that a printout lands in a file that a
// test can read.
//   qxprinters add NAME PORTFILE     the printer (its driver installed first when missing)
//   qxprinters remove NAME
//   qxprinters default NAME
//   qxprinters has NAME              exit 0 when the printer exists
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kDriver[] = "Wine PostScript Driver";

// The driver's data file is the generic description that the spooler library carries as a
// resource; the driver reads it from the printer-driver folder.
bool CopyGenericPPD() {
  char dir[MAX_PATH];
  DWORD need = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof dir, &need)) return false;
  CreateDirectoryA(dir, nullptr);
  std::string target = std::string(dir) + "\\generic.ppd";
  if (GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  HMODULE spool = LoadLibraryExA("winspool.drv", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!spool) return false;
  HRSRC r = FindResourceA(spool, MAKEINTRESOURCEA(1), "PPDFILE");
  HGLOBAL g = r ? LoadResource(spool, r) : nullptr;
  const void* data = g ? LockResource(g) : nullptr;
  DWORD size = r ? SizeofResource(spool, r) : 0;
  bool ok = false;
  if (data && size) {
    HANDLE f = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    ok = f != INVALID_HANDLE_VALUE && WriteFile(f, data, size, &put, nullptr) && put == size;
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  }
  FreeLibrary(spool);
  return ok;
}

bool EnsureDriver() {
  if (!CopyGenericPPD()) {
    fprintf(stderr, "printers: the driver's data file cannot be put in place (%lu)\n", GetLastError());
    return false;
  }
  DRIVER_INFO_3A info{};
  info.cVersion = 3;
  info.pName = const_cast<char*>(kDriver);
  info.pDriverPath = const_cast<char*>("wineps.drv");
  info.pDataFile = const_cast<char*>("generic.ppd");
  info.pConfigFile = const_cast<char*>("wineps.drv");
  if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info)) &&
      GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
    fprintf(stderr, "printers: AddPrinterDriver failed (%lu)\n", GetLastError());
    return false;
  }
  return true;
}

bool Has(const char* name) {
  HANDLE h = nullptr;
  if (!OpenPrinterA(const_cast<char*>(name), &h, nullptr)) return false;
  ClosePrinter(h);
  return true;
}

int Add(const char* name, const char* port) {
  if (Has(name)) return 0;
  if (!EnsureDriver()) return 1;
  // The port's folder must exist for the driver to write the file.
  std::string folder(port);
  size_t slash = folder.find_last_of('\\');
  if (slash != std::string::npos) CreateDirectoryA(folder.substr(0, slash).c_str(), nullptr);
  PRINTER_INFO_2A p{};
  p.pPrinterName = const_cast<char*>(name);
  p.pPortName = const_cast<char*>(port);
  p.pDriverName = const_cast<char*>(kDriver);
  // The driver's own print processor refuses raw data at the end of a document.
  p.pPrintProcessor = const_cast<char*>("winprint");
  p.pDatatype = const_cast<char*>("RAW");
  p.Attributes = PRINTER_ATTRIBUTE_LOCAL;
  HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
  if (!h) {
    fprintf(stderr, "printers: AddPrinter %s failed (%lu)\n", name, GetLastError());
    return 1;
  }
  ClosePrinter(h);
  return 0;
}

int Remove(const char* name) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(name), &h, &access)) return 0;
  const bool ok = DeletePrinter(h);
  ClosePrinter(h);
  if (!ok) fprintf(stderr, "printers: DeletePrinter %s failed (%lu)\n", name, GetLastError());
  return ok ? 0 : 1;
}

int Default(const char* name) {
  if (SetDefaultPrinterA(name)) return 0;
  fprintf(stderr, "printers: SetDefaultPrinter %s failed (%lu)\n", name, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "add")) return Add(argv[2], argv[3]);
  if (argc == 3 && !strcmp(argv[1], "remove")) return Remove(argv[2]);
  if (argc == 3 && !strcmp(argv[1], "default")) return Default(argv[2]);
  if (argc == 3 && !strcmp(argv[1], "has")) return Has(argv[2]) ? 0 : 1;
  fprintf(stderr, "usage: qxprinters add NAME PORTFILE | remove NAME | default NAME | has NAME\n");
  return 2;
}
