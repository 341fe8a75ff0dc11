// Helpers for the suites (see testkit.h).
#include "testkit.h"

#include <gtest/gtest.h>

#include "dbgtools.h"
#include "window.h"

namespace testkit {
namespace {
std::vector<std::string> gAlerts;
int gAnswer = 1;
std::vector<std::string> gLines;

int32 RecordAlert(const char* text) {
  gAlerts.emplace_back(text);
  return gAnswer;
}

void RecordLine(const char* text) { gLines.emplace_back(text); }
}  // namespace

const std::vector<std::string>& Alerts() { return gAlerts; }
void ClearAlerts() { gAlerts.clear(); }
void SetAlertAnswer(int answer) { gAnswer = answer; }

ZoneBalance::ZoneBalance() {
  ClearAlerts();
  AZGetZoneCounts(&az_);
  DZGetZoneCounts(&dz_);
}

ZoneBalance::~ZoneBalance() {
  ZoneCounts az, dz;
  AZGetZoneCounts(&az);
  DZGetZoneCounts(&dz);
  // Master blocks are never given back, so only the blocks beside them must balance.
  EXPECT_EQ(az.liveBlocks - az.masterBlocks, az_.liveBlocks - az_.masterBlocks) << "AZ live blocks";
  EXPECT_EQ(dz.liveBlocks - dz.masterBlocks, dz_.liveBlocks - dz_.masterBlocks) << "DZ live blocks";
}

DebugCapture::DebugCapture() : saved_(DBDebugging()) {
  gLines.clear();
  DbgSetOutputHook(RecordLine);
  DBSetDebugging(1);
}

DebugCapture::~DebugCapture() {
  DBSetDebugging(saved_);
  DbgSetOutputHook(nullptr);
}

const std::vector<std::string>& DebugCapture::Lines() const { return gLines; }

DebugKeys::DebugKeys(bool on) : saved_(DBDebugKeys()) { DBSetDebugKeys(on); }
DebugKeys::~DebugKeys() { DBSetDebugKeys(saved_); }

void InstallDefaults() {
  (void)MemInit();
  DBSetDebugKeys(1);
  WSetAlertSeam(RecordAlert);
}

}  // namespace testkit
