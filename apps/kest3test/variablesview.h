// The Variables pane: while a run holds, the global variables and the
// current procedure's parameters and locals, by their debug names, with
// their values. Records and arrays expand into their fields and elements;
// what was expanded stays expanded from one hold to the next.
#pragma once

#include <QTreeWidget>

#include <QSet>

#include "apps/kest3test/scripthost.h"

namespace kest {

class TKestDebugExec;
struct TKeValue;

class TVariablesView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TVariablesView(QWidget* Parent = nullptr);

  // Shows the state of a holding run. Symbols describes the module's types
  // and procedures (may be empty: fields and elements are then shown by
  // number).
  void ShowState(const TKestDebugExec& Exec, const TScriptSymbols& Symbols);
  // Empties the pane (no run holds).
  void ClearState();

  // Elements shown of one array; the rest is summed up in one line.
  static constexpr uint32_t kMaxShownElements = 1000;

 private:
  struct TContext;
  QTreeWidgetItem* AddValue(QTreeWidgetItem* Parent, const QString& Name, const TKeValue* V, const TContext& C,
                            bool VarParam = false);
  void AddRecordFields(QTreeWidgetItem* Item, const TKeValue* V, uint32_t FirstSlot, uint32_t TypeNo,
                       const TContext& C);
  void RememberExpanded();
  void RestoreExpanded(QTreeWidgetItem* Item);
  static QString PathOf(const QTreeWidgetItem* Item);

  QSet<QString> FExpanded;
};

// The text of a simple value as the pane shows it: numbers in decimal,
// strings and characters quoted, enumerations and Booleans by name; records
// and arrays as a summary. TypeNo is the value's module type number (kNone:
// unknown).
QString ValueText(const TKeValue* V, uint32_t TypeNo, const TScriptTypes& Types);

}  // namespace kest
