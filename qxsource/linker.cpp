// The linker (see linker.h).
#include "linker.h"

#include <cstring>

#include "dbgtools.h"
#include "initlink.h"

extern "C" {
RsrcRefnum gLinkLoadFile;
Path gLinkLoadPath;
Bool32 gLinkMissingExternal;
}

namespace {

bool ListHolds(ObjID list, uInt32 site) {
  const int32 n = LinkListCount(list);
  for (int32 i = 0; i < n; ++i)
    if (LinkListItem(list, i) == site) return true;
  return false;
}

}  // namespace

extern "C" {

uInt32 FindLinkUser(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag) {
  const uInt16 ownerClass = LinkClassIndex(ownerTag), targetClass = LinkClassIndex(targetTag);
  if (ownerClass >= kLinkClassCount || targetClass >= kLinkClassCount) {
    (void)MG_FAILURE("FindLinkUser: unknown class tag");
    return 0;
  }
  uInt32 owner;
  if (LinkFindByNameTag(ownerName, ownerTag, &owner) == 0) return 0;
  for (uInt32 ref = LinkRec(owner)->owned; ref != 0; ref = LinkRec(ref)->owned) {
    const LinkRecord* r = LinkRec(ref);
    if (LinkClassOf(r) == targetClass && ListHolds(r->sites, site)) return ref;
  }
  return 0;
}

int32 GetLinkTargetName(ConstPStr ownerName, ResType ownerTag, uInt32 site, ResType targetTag, PStr out) {
  const uInt32 ref = FindLinkUser(ownerName, ownerTag, site, targetTag);
  if (ref == 0 || out == nullptr) return 0;
  ConstPStr name = LinkEntryName(LinkRec(ref)->name);
  std::memcpy(out, name, size_t(name[0]) + 1);
  return 1;
}

}  // extern "C"
