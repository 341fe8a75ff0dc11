// Resource lookup by type and id in an open file of 10 000 resources (read only, data mapped,
// every resource loaded once before timing) against a binary search of the same keys in a
// plain sorted array.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench.h"
#include "filemgr.h"
#include "memory.h"
#include "resource.h"

namespace {

constexpr int32 kTypes = 10;
constexpr int32 kPerType = 1000;
constexpr int32 kCount = kTypes * kPerType;

ResType TypeOf(int32 t) { return MakeResType('D', 'T', char('0' + t / 10), char('0' + t % 10)); }
int32 IdOf(int32 k) { return 128 + 3 * k; }

struct Key {
  ResType type;
  int32 id;
  bool operator<(const Key& o) const { return type != o.type ? type < o.type : id < o.id; }
};
Key gKeys[kCount];  // in lookup order
Key gSorted[kCount];
RsrcRefnum gFile;

void Setup() {
  if (gFile) return;
  (void)MemInit();
  (void)RInit();
  char tmp[MAX_PATH + 1];
  GetTempPathA(sizeof tmp, tmp);
  std::string name = std::string(tmp) + "qxrsrcbench.rsrc";
  Path p = nullptr;
  (void)FTextToPath(reinterpret_cast<const uInt8*>(name.data()), int32(name.size()), &p);
  RsrcRefnum r = 0;
  if (RCreateFile(p, true, 0, 0, 0666) || ROpenFile(p, kRsrcReadWrite, &r, nullptr, nullptr)) {
    fprintf(stderr, "resource bench: cannot make %s\n", name.c_str());
    exit(1);
  }
  for (int32 t = 0; t < kTypes; ++t)
    for (int32 k = 0; k < kPerType; ++k) {
      Handle h = AZNewHandle(8);
      (void)RAdd(h, r, TypeOf(t), IdOf(k), nullptr);
    }
  (void)RCloseFile(r);
  (void)ROpenFile(p, kRsrcReadOnly, &gFile, nullptr, nullptr);
  FDisposePath(p);
  for (int32 i = 0; i < kCount; ++i) {
    // A spread of keys, so that neither lookup gains from the last one.
    int32 j = int32((int64_t(i) * 7919) % kCount);
    gKeys[i] = {TypeOf(j % kTypes), IdOf(j / kTypes)};
    gSorted[i] = {TypeOf(i / kPerType), IdOf(i % kPerType)};
    Handle h = nullptr;
    if (RGet(gFile, gKeys[i].type, gKeys[i].id, &h)) {
      fprintf(stderr, "resource bench: lookup failed\n");
      exit(1);
    }
  }
  std::sort(gSorted, gSorted + kCount);
}

void RsrcLookup(int64_t n) {
  Setup();
  for (int64_t i = 0; i < n; ++i) {
    const Key& k = gKeys[i % kCount];
    Handle h = nullptr;
    (void)RGet(gFile, k.type, k.id, &h);
    bench::Sink(h);
  }
}

void ArrayLookup(int64_t n) {
  Setup();
  for (int64_t i = 0; i < n; ++i) {
    const Key& k = gKeys[i % kCount];
    const Key* at = std::lower_bound(gSorted, gSorted + kCount, k);
    bench::Sink(at);
  }
}

}  // namespace

QX_BENCH_CASE(rsrc_lookup, "resource: RGet of 10000 / binary search", RsrcLookup, ArrayLookup, 2000000, 3.0);
