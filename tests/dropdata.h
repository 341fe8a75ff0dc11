// A data object of another program as the drop tests need it: it offers text (CF_TEXT) and a file
// list (CF_HDROP) from blocks the test gives, each handed out as a fresh global copy, and counts
// its references.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

namespace droptest {

class TestData : public IDataObject {
 public:
  std::string text, files;  // the blocks' bytes, exactly as given
  bool offerText = false, offerFiles = false;
  LONG refs = 1;

  HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return ULONG(++refs); }
  ULONG __stdcall Release() override { return ULONG(--refs); }
  HRESULT __stdcall GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (QueryGetData(f) != S_OK) return DV_E_FORMATETC;
    const std::string& bytes = f->cfFormat == CF_TEXT ? text : files;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!h) return E_OUTOFMEMORY;
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    m->tymed = TYMED_HGLOBAL;
    m->hGlobal = h;
    m->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT __stdcall GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT __stdcall QueryGetData(FORMATETC* f) override {
    if (!f || f->dwAspect != DVASPECT_CONTENT || !(f->tymed & TYMED_HGLOBAL)) return DV_E_FORMATETC;
    if (f->cfFormat == CF_TEXT && offerText) return S_OK;
    if (f->cfFormat == CF_HDROP && offerFiles) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT __stdcall GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT __stdcall SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT __stdcall EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT __stdcall DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT __stdcall DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT __stdcall EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

// A file list as the shell makes it: DROPFILES, the names, an empty name; offset where the names
// are said to start, terminate false to leave the list's end out.
inline std::string FileList(const std::vector<std::string>& names, DWORD offset = sizeof(DROPFILES),
                            bool terminate = true) {
  std::string list;
  for (const std::string& n : names) list += n + '\0';
  if (terminate) list += '\0';
  DROPFILES head{};
  head.pFiles = offset;
  return std::string(reinterpret_cast<const char*>(&head), sizeof head) + list;
}

}  // namespace droptest
