// A sweep over byte-damaged copies of stored panels, run on request: QX_PANEL_FUZZ=FIRST:COUNT
// (seeds FIRST .. FIRST+COUNT-1; QX_PANEL_FUZZ_BASE=1 or 2 takes the decoration panel or the
// running pop-up panel instead of the every-class one). Each seed changes one to four bytes of
// the stored panel heap; the VI is loaded, its panel opened in a real window, every free item
// (control or decoration) pressed and released in its middle, and a panel with a close box closed
// by a close request, start-up complete as in the application. A refused panel is fine; a failure
// or error report, or a close request that leaves the panel open, is not; a report is shown with
// the seed's debug lines (the object and the message that led to it). The seed is printed before each
// run, so that one which ends the process is known. Without the variable the test is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/load_fixtures.inc"
#include "instr.h"
#include "load.h"
#include "objlist.h"
#include "objmsg.h"
#include "panelkit.h"
#include "panelobj.h"
#include "testkit.h"
#include "eventq.h"
#include "support2.h"
#include "window.h"

namespace {

class PanelFuzzTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(panelkit::StartWindowManagers(panelkit::kWithFonts | panelkit::kWithKeys));
  }
  // Start-up complete, as in the application: the events the presses and the close post (the
  // close box's, the window's disposal) are delivered.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(window_.Begin());
    startup_ = WStartupComplete();
    WSetStartupComplete(1);
  }
  void TearDown() override {
    WSetMouseScript(nullptr, 0);
    panelkit::LoopUntilIdle(50);
    WSetStartupComplete(startup_);
    window_.End();
  }
  panelkit::PicturedWindowTest window_;
  Bool32 startup_ = 0;
};

// The stored panel heap in a VI file's bytes: the data of the resource whose heap kind is 'FPHP'
// (a record's length word, then the heap, whose header holds its flags and then its kind).
bool FindPanelHeap(const std::vector<uInt8>& file, size_t* at, size_t* size) {
  for (size_t k = 40; k + 4 <= file.size(); k += 4) {
    if (std::memcmp(&file[k], "FPHP", 4) != 0) continue;
    const size_t start = k - 4;
    const uInt32 n =
        uInt32(file[start - 4]) << 24 | uInt32(file[start - 3]) << 16 | uInt32(file[start - 2]) << 8 | file[start - 1];
    if (n >= 56 && start + n <= file.size()) {
      *at = start;
      *size = n;
      return true;
    }
  }
  return false;
}

uInt32 Next(uInt32* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// Presses and releases at the panel point; the track reads its release from the mouse script.
void Press(HWND host, const Rect& port, Point at) {
  const int32 x = at.h - port.left, y = at.v - port.top;
  POINT screen{x, y};
  ClientToScreen(host, &screen);
  const WScriptedEvent up{weMouseUp, Point{int16(screen.y), int16(screen.x)}, 0, 0, 0, 20};
  WSetMouseScript(&up, 1);
  (void)SendMessageA(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  (void)SendMessageA(host, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  WSetMouseScript(nullptr, 0);
  panelkit::LoopUntilIdle(30);
}

// Presses and releases every free item (a controller stands for its control) of the shown panel
// in its middle, then closes a panel with a close box by a close request.
void PressEachItemAndClose(panelkit::WindowedVI* v) {
  ObjHeap heap = v->heap();
  HWND host = v->host();
  uInt8 name[256];
  PasStrCopy(name, (*v->vi())->name);
  const Rect port = (*v->window())->portRect;
  panelkit::LoopUntilIdle(50);
  std::vector<Rect> targets;
  const ObjID top = HeapRoot(heap)->top;
  const ObjID items = PanelObj<ClusterObject>(heap, top)->items;
  for (int32 i = 0; items != 0 && i < OListCount(heap, items); ++i) {
    ObjID o = OListAt(heap, items, i);
    if (IsKindOfClass(heap, o, kClassFPDataController)) o = PanelObj<FPDataControllerObject>(heap, o)->control;
    if (o != 0 && ObjIDInUse(heap, o, int32(sizeof(PanelObjHeader)))) targets.push_back(ObjHdr(heap, o)->bounds);
  }
  for (const Rect& r : targets) {
    const Point mid{int16((int32(r.top) + r.bottom) / 2), int16((int32(r.left) + r.right) / 2)};
    Press(host, port, mid);
    if (FindVIByName(name) == nullptr || !IsWindow(host)) break;
  }
  // The close request closes the VI with its panel (its window goes with a later event); a
  // window without a close box ignores it.
  const bool closable = IsWindow(host) && v->window() != nullptr && ((*v->window())->kind & wkClosable) != 0;
  if (closable) PostMessageA(host, WM_CLOSE, 0, 0);
  for (int32 t = 0; closable && t < 100 && FindVIByName(name) != nullptr; ++t) panelkit::LoopUntilIdle(20);
  if (FindVIByName(name) == nullptr) v->Forget();
  else if (closable) ADD_FAILURE() << "the close request left the panel open";
  panelkit::LoopUntilIdle(50);
}

TEST_F(PanelFuzzTest, DamagedCopiesOfAStoredPanelNeverEndInAFailureReport) {
  const char* range = std::getenv("QX_PANEL_FUZZ");
  if (range == nullptr) GTEST_SKIP() << "set QX_PANEL_FUZZ=FIRST:COUNT to run the sweep";
  uInt32 first = 0, count = 0;
  ASSERT_EQ(std::sscanf(range, "%u:%u", &first, &count), 2) << range;
  const char* baseName = std::getenv("QX_PANEL_FUZZ_BASE");
  const int base = baseName != nullptr ? std::atoi(baseName) : 0;
  const struct {
    const unsigned char* bytes;
    size_t size;
  } kBases[] = {{kLoadVI_everyclass, sizeof kLoadVI_everyclass},
                {kLoadVI_decopictdamaged, sizeof kLoadVI_decopictdamaged},
                {kLoadVI_popupvi, sizeof kLoadVI_popupvi}};
  ASSERT_TRUE(base >= 0 && base < 3);
  const std::vector<uInt8> sound(kBases[base].bytes, kBases[base].bytes + kBases[base].size);
  size_t heapAt = 0, heapSize = 0;
  ASSERT_TRUE(FindPanelHeap(sound, &heapAt, &heapSize));
  int32 shown = 0, refused = 0;
  for (uInt32 seed = first; seed < first + count; ++seed) {
    std::vector<uInt8> bytes = sound;
    uInt32 s = seed * 2654435761u + 1;
    const uInt32 changes = 1 + Next(&s) % 4;
    std::string what;
    for (uInt32 c = 0; c < changes; ++c) {
      const size_t at = 56 + Next(&s) % (heapSize - 56);
      const uInt32 pick = Next(&s);
      const uInt8 value = pick % 3 == 0 ? 0xFF : pick % 3 == 1 ? 0x00 : uInt8(pick >> 8);
      what.append(" ").append(std::to_string(at)).append("=").append(std::to_string(value));
      bytes[heapAt + at] = value;
    }
    std::printf("panel fuzz seed %u:%s\n", seed, what.c_str());
    std::fflush(stdout);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ":" << what);
    testkit::ClearAlerts();
    testkit::DebugCapture debug;
    {
      panelkit::WindowedVI v(bytes.data(), bytes.size(), "qxfuzz");
      if (v.Load() == kFindFoundNearby && v.LoadPanel() == kNoErr && v.Show() != nullptr) {
        ++shown;
        PressEachItemAndClose(&v);
      } else {
        ++refused;
      }
      (void)v.Close(20);
    }
    // The debug lines before a failure or error report name the object and the message that led
    // to it.
    std::string said;
    for (const std::string& line : debug.Lines()) said += line;
    for (const std::string& a : testkit::Alerts()) ADD_FAILURE() << a << "\nafter:\n" << said;
    testkit::ClearAlerts();
  }
  std::printf("panel fuzz: %d shown, %d refused\n", shown, refused);
}

// The first control on the panel's items (a controller stands for its control) of the class.
ObjID FirstControlOf(ObjHeap heap, int32 classId) {
  const ObjID items = PanelObj<ClusterObject>(heap, HeapRoot(heap)->top)->items;
  for (int32 i = 0; i < OListCount(heap, items); ++i) {
    ObjID o = OListAt(heap, items, i);
    if (IsKindOfClass(heap, o, kClassFPDataController)) o = PanelObj<FPDataControllerObject>(heap, o)->control;
    if (o != 0 && IsKindOfClass(heap, o, classId) && !IsKindOfClass(heap, o, kClassFrontPanel)) return o;
  }
  return 0;
}

// The first part of a control that the test picks, 0 when none.
ObjID FirstPart(ObjHeap heap, ObjID control, bool (*pick)(ObjHeap, ObjID)) {
  const ObjID parts = control != 0 ? PanelObj<DataDisplayObject>(heap, control)->parts : 0;
  for (int32 k = 0; parts != 0 && k < OListCount(heap, parts); ++k)
    if (pick(heap, OListAt(heap, parts, k))) return OListAt(heap, parts, k);
  return 0;
}

// The scale of the first Slide on the panel, 0 when none.
ObjID SlideScale(ObjHeap heap) {
  return FirstPart(heap, FirstControlOf(heap, kClassSlide),
                   [](ObjHeap h, ObjID p) { return ObjClassOf(h, p) == kClassScale; });
}

// Finds the place in the heap of the word to damage and its value, in the loaded sound panel.
using FindWord = void (*)(ObjHeap heap, ObjID* at, uInt32* value);

// A copy of the VI whose words the finds name (also: a second one, or none) is stored with their
// values (big-endian, as stored).
void StoreDamagedWord(const unsigned char* vi, size_t size, FindWord find, std::vector<uInt8>* bytes,
                      FindWord also = nullptr) {
  bytes->assign(vi, vi + size);
  size_t heapAt = 0, heapSize = 0;
  ASSERT_TRUE(FindPanelHeap(*bytes, &heapAt, &heapSize));
  ObjID at[2] = {0, 0};
  uInt32 value[2] = {0, 0};
  {
    panelkit::WindowedVI v(bytes->data(), bytes->size(), "qxfuzzword");
    ASSERT_EQ(v.Load(), kFindFoundNearby);
    ASSERT_EQ(v.LoadPanel(), kNoErr);
    find(v.heap(), &at[0], &value[0]);
    if (also != nullptr) also(v.heap(), &at[1], &value[1]);
    EXPECT_EQ(v.Close(20), 0);
  }
  for (int k = 0; k < (also != nullptr ? 2 : 1); ++k) {
    ASSERT_TRUE(at[k] != 0 && at[k] + 4 <= heapSize) << "the fixture holds the object";
    for (int b = 0; b < 4; ++b) (*bytes)[heapAt + at[k] + b] = uInt8(value[k] >> (24 - 8 * b));
  }
}

// A damaged copy of a fixture: the words to store, and the debug line of its refusal.
struct DamagedCopy {
  const char* what;
  const unsigned char* vi;
  size_t size;
  FindWord find;
  const char* logged = nullptr;
  FindWord also = nullptr;
};

// The first Label part of the panel's first Numeric.
ObjID NumericLabel(ObjHeap heap) {
  return FirstPart(heap, FirstControlOf(heap, kClassNumeric),
                   [](ObjHeap h, ObjID p) { return ObjClassOf(h, p) == kClassLabel; });
}

// Damaged copies of the fixtures that the sweep found opened with a failure report: the word
// damaged is found through the sound panel, loaded; the damaged copy's panel is refused at load
// with its debug line and no failure report.
TEST_F(PanelFuzzTest, DamagedWordsTheSweepFoundAreRefusedAtLoad) {
  const DamagedCopy kCases[] = {
      // Named by the Array's element word, not by its parts list.
      {"a Label part of an Array's element display stored as GenericObject", kLoadVI_popupvi, sizeof kLoadVI_popupvi,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID array = FirstControlOf(heap, kClassArray);
         const ObjID element = array != 0 ? PanelObj<ArrayObject>(heap, array)->element : 0;
         const ObjID label =
             FirstPart(heap, element, [](ObjHeap h, ObjID p) { return IsKindOfClass(h, p, kClassLabel) != 0; });
         *at = label != 0 ? label - 4 : 0;  // the class word, the last of the block's 12 header bytes
         *value = kClassGenericObject;
       },
       "cannot be shown as its class 6"},
      {"a Cluster's item list stored as another class", kLoadVI_everyclass, sizeof kLoadVI_everyclass,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID cluster = FirstControlOf(heap, kClassCluster);
         const ObjID items = cluster != 0 ? PanelObj<ClusterObject>(heap, cluster)->items : 0;
         *at = items != 0 ? items - 4 : 0;
         *value = kClassLInfo;
       },
       "cluster's item list"},
      {"a Type Definition's content stored with the type id 0", kLoadVI_everyclass, sizeof kLoadVI_everyclass,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID content = FirstPart(heap, FirstControlOf(heap, kClassTypeDefinition), [](ObjHeap h, ObjID p) {
           return ObjHdr(h, p)->partId == int16(kPartTypeDefInner);
         });
         *at = content != 0 ? content + ObjID(offsetof(DataDisplayObject, typeId)) : 0;
         *value = 0;
       },
       "a type definition's content "},
      // The data space is laid out by the type map; the stored offsets below name bytes inside
      // other members (a number's middle, an index's), read as the array's handle.
      {"an Array's controller with a data offset inside another member", kLoadVI_popupvi, sizeof kLoadVI_popupvi,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID items = PanelObj<ClusterObject>(heap, HeapRoot(heap)->top)->items;
         for (int32 i = 0; i < OListCount(heap, items); ++i) {
           const ObjID o = OListAt(heap, items, i);
           if (!IsKindOfClass(heap, o, kClassFPDataController)) continue;
           const auto* dco = PanelObj<FPDataControllerObject>(heap, o);
           if (dco->control == 0 || !IsKindOfClass(heap, dco->control, kClassArray)) continue;
           *at = o + ObjID(offsetof(FPDataControllerObject, itemOffset));
           *value = dco->itemOffset - 21;
         }
       },
       "is not that of its type-map member"},
      {"an Array's item with a data offset inside another member", kLoadVI_popupvi, sizeof kLoadVI_popupvi,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID array = FirstControlOf(heap, kClassArray);
         if (array == 0) return;
         *at = array + ObjID(offsetof(ArrayObject, itemOffset));
         *value = PanelObj<ArrayObject>(heap, array)->itemOffset - 6;
       },
       "is not that of its type-map member"},
      {"a Cluster's item naming a place inside another object", kLoadVI_everyclass, sizeof kLoadVI_everyclass,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID cluster = FirstControlOf(heap, kClassCluster);
         const ObjID items = cluster != 0 ? PanelObj<ClusterObject>(heap, cluster)->items : 0;
         if (items == 0 || OListCount(heap, items) < 1) return;
         *at = items + 4;  // the first entry
         *value = OListAt(heap, items, 0) + 4;
       },
       "cluster's item list entry 0 names"},
      {"a Slide's scale owned by a decoration", kLoadVI_everyclass, sizeof kLoadVI_everyclass,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID scale = SlideScale(heap);
         const ObjID deco = FirstPart(heap, FirstControlOf(heap, kClassSlide),
                                      [](ObjHeap h, ObjID p) { return ObjClassOf(h, p) == kClassCosmetic; });
         if (scale == 0 || deco == 0) return;
         *at = scale + ObjID(offsetof(PanelObjHeader, owner));
         *value = deco;
       },
       "is no panel object"},
      // A scale is stored without resource numbering and gets no load message; its map is read
      // and written at run time all the same.
      {"a Slide's scale with a data offset inside another member", kLoadVI_ringslide, sizeof kLoadVI_ringslide,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID scale = SlideScale(heap);
         if (scale == 0) return;
         *at = scale + ObjID(offsetof(ScaleObject, mapOffset));
         *value = PanelObj<ScaleObject>(heap, scale)->mapOffset + 3;
       },
       "is not that of its type-map member"},
      // The controller drew the label with the number as its text.
      {"a controller naming a label as its control", kLoadVI_popupvi, sizeof kLoadVI_popupvi,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID elements = PanelObj<ClusterObject>(heap, HeapRoot(heap)->top)->elements;
         if (elements == 0 || OListCount(heap, elements) < 1) return;
         *at = OListAt(heap, elements, 0) + ObjID(offsetof(FPDataControllerObject, control));
         *value = NumericLabel(heap);
       },
       "no control"},
      // The label's load fails at its picture, before its text; the undo then disposed of the
      // stored text word as a record (the process ended).
      {"a label whose picture names no number, with a stored text word", kLoadVI_popupvi, sizeof kLoadVI_popupvi,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID label = NumericLabel(heap);
         *at = label != 0 ? label + ObjID(offsetof(CosmeticObject, picture)) : 0;
         *value = 1;
       },
       "a picture reference without a number",
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID label = NumericLabel(heap);
         *at = label != 0 ? label + ObjID(offsetof(LabelObject, text)) : 0;
         *value = 0x3E000000;
       }},
      // The load failed at the offset, before the description; the undo then disposed of the
      // stored description word as a handle (an error report).
      {"a Numeric with a description and a data offset past the data space", kLoadVI_popupvi, sizeof kLoadVI_popupvi,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID numeric = FirstControlOf(heap, kClassNumeric);
         if (numeric == 0 || PanelObj<DataDisplayObject>(heap, numeric)->description == nullptr) return;
         *at = numeric + ObjID(offsetof(NumericObject, itemOffset));
         *value = 0x7FFFFF;
       },
       "outside the data space"},
      // The message the controller passed to its control came back to it through the parts
      // without end (the stack overflowed).
      {"a control's part naming its own controller", kLoadVI_everyclass, sizeof kLoadVI_everyclass,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID elements = PanelObj<ClusterObject>(heap, HeapRoot(heap)->top)->elements;
         for (int32 i = 0; elements != 0 && i < OListCount(heap, elements); ++i) {
           const ObjID controller = OListAt(heap, elements, i);
           const ObjID control = PanelObj<FPDataControllerObject>(heap, controller)->control;
           const ObjID parts = control != 0 ? PanelObj<DataDisplayObject>(heap, control)->parts : 0;
           if (parts == 0 || OListCount(heap, parts) < 1) continue;
           *at = parts + 4;  // the first entry
           *value = controller;
           return;
         }
       },
       "holds a controller as a part"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uInt8> bytes;
    ASSERT_NO_FATAL_FAILURE(StoreDamagedWord(c.vi, c.size, c.find, &bytes, c.also));
    testkit::ClearAlerts();
    testkit::DebugCapture debug;
    {
      panelkit::WindowedVI v(bytes.data(), bytes.size(), "qxfuzzword");
      ASSERT_EQ(v.Load(), kFindFoundNearby);
      EXPECT_NE(v.LoadPanel(), kNoErr);
      EXPECT_EQ(v.Close(20), 0);
    }
    bool said = false;
    for (const std::string& line : debug.Lines()) said = said || line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(said) << c.logged;
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

// Damaged copies the load lets through, as it does controls whose data is of another type: each
// opens in its window, takes a press on every item and closes without a failure report.
TEST_F(PanelFuzzTest, DamagedWordsTheSweepFoundOpenAndCloseQuietly) {
  const DamagedCopy kCases[] = {
      // The ring's value is the table's array of strings, never read as a number.
      {"a Table stored with the Ring's class", kLoadVI_everyclass, sizeof kLoadVI_everyclass,
       [](ObjHeap heap, ObjID* at, uInt32* value) {
         const ObjID table = FirstControlOf(heap, kClassTable);
         *at = table != 0 ? table - 4 : 0;
         *value = kClassRing;
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uInt8> bytes;
    ASSERT_NO_FATAL_FAILURE(StoreDamagedWord(c.vi, c.size, c.find, &bytes));
    testkit::ClearAlerts();
    {
      panelkit::WindowedVI v(bytes.data(), bytes.size(), "qxfuzzword");
      ASSERT_EQ(v.Load(), kFindFoundNearby);
      ASSERT_EQ(v.LoadPanel(), kNoErr);
      ASSERT_NE(v.Show(), nullptr);
      PressEachItemAndClose(&v);
      (void)v.Close(20);
    }
    EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
    testkit::ClearAlerts();
  }
}

// A VI without code has its data-space offsets laid out by the type map, those of the objects
// without resource numbering (which get no load message) too: a damaged stored offset of a
// scale is replaced by its member's, so the scale reads and writes its own map, not the middle of
// another member (which lost a handle of the data space).
TEST_F(PanelFuzzTest, AScaleOfAVIWithoutCodeTakesItsOffsetFromTheTypeMap) {
  std::vector<uInt8> bytes(kLoadVI_everyclass, kLoadVI_everyclass + sizeof kLoadVI_everyclass);
  size_t heapAt = 0, heapSize = 0;
  ASSERT_TRUE(FindPanelHeap(bytes, &heapAt, &heapSize));
  ObjID scale = 0;
  uInt32 offset = 0;
  {
    panelkit::WindowedVI v(bytes.data(), bytes.size(), "qxfuzzscale");
    ASSERT_EQ(v.Load(), kFindFoundNearby);
    ASSERT_EQ(v.LoadPanel(), kNoErr);
    scale = SlideScale(v.heap());
    ASSERT_NE(scale, 0u);
    offset = PanelObj<ScaleObject>(v.heap(), scale)->mapOffset;
    EXPECT_EQ(v.Close(20), 0);
  }
  const size_t at = heapAt + scale + offsetof(ScaleObject, mapOffset);
  for (int b = 0; b < 4; ++b) bytes[at + b] = uInt8((offset + 0x5F) >> (24 - 8 * b));
  testkit::ClearAlerts();
  {
    panelkit::WindowedVI v(bytes.data(), bytes.size(), "qxfuzzscale");
    ASSERT_EQ(v.Load(), kFindFoundNearby);
    ASSERT_EQ(v.LoadPanel(), kNoErr);
    EXPECT_EQ(PanelObj<ScaleObject>(v.heap(), scale)->mapOffset, offset);
    EXPECT_EQ(v.Close(20), 0);
  }
  EXPECT_TRUE(testkit::Alerts().empty()) << testkit::Alerts()[0];
  testkit::ClearAlerts();
}

}  // namespace
