// The fixture of the visual host class tests: a QApplication (offscreen
// without a display), handlers that record what fired, and the check that
// every object a test made is gone at its end.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "hostlib/kest_hostobject.h"
#include "hostlib/qt/kest_forms.h"
#include "hostlib/qt/kest_qtapp.h"

namespace kest {

// What the handlers saw.
struct TLog {
  std::vector<std::string> Events;
  int Count = 0;
};

// A method pointer whose Data is the log.
template <class F>
TMethod Handler(F* Code, TLog& Log) {
  return TMethod{reinterpret_cast<void*>(Code), &Log};
}

inline void LogNotify(void* Data, TObject* Sender) {
  auto* L = static_cast<TLog*>(Data);
  L->Events.push_back(std::string("notify ") + Sender->ClassName());
  ++L->Count;
}

class QtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureQtApplication());
    FLive = LiveObjectCount();
  }
  void TearDown() override {
    FlushDeferredDeletes();
    EXPECT_EQ(LiveObjectCount(), FLive) << "objects left behind";
  }
  // Shows a form and waits until Qt has laid it out.
  static void ShowAndWait(TForm* F) {
    F->Show();
    QCoreApplication::processEvents();
  }
  // The picture of a widget as it would be painted now.
  static QImage Picture(QWidget* W) { return W->grab().toImage(); }

 private:
  size_t FLive = 0;
};

}  // namespace kest
