// The script editor's furniture around a plain-text editor: a gutter with
// line numbers and breakpoint marks (a click toggles a breakpoint), syntax
// highlighting, and the highlighted lines of the debugger (the statement
// where a run holds) and of the last error.
//
// The editor widget itself is not owned: whoever owns it (the form, or the
// host object scripts reach as Memo1) keeps it. Breakpoints are kept by line
// on the document's blocks, so they move with the lines as the text is edited.
#pragma once

#include <QObject>
#include <QWidget>

#include <vector>

class QPlainTextEdit;
class QTextBlock;

namespace kest {

class TPascalHighlighter;
class TScriptEditor;

// The strip left of the text.
class TEditorGutter : public QWidget {
  Q_OBJECT

 public:
  TEditorGutter(TScriptEditor* Owner, QWidget* Parent);
  QSize sizeHint() const override;
  // The 0-based line at a y coordinate of the gutter, or -1.
  int LineAt(int Y) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  TScriptEditor* FOwner;
};

class TScriptEditor : public QObject {
  Q_OBJECT

 public:
  // Puts the gutter and Edit side by side into Container (which gets a new
  // layout) and installs the highlighter on Edit's document.
  TScriptEditor(QPlainTextEdit* Edit, QWidget* Container);

  QPlainTextEdit* Edit() const { return FEdit; }
  TEditorGutter* Gutter() const { return FGutter; }

  // Breakpoints, by 0-based line.
  bool HasBreakpoint(int Line) const;
  void SetBreakpoint(int Line, bool On);
  void ToggleBreakpoint(int Line);
  std::vector<int> Breakpoints() const;  // ascending

  // The line where a run holds (-1: none) and the line of the last error.
  void SetCurrentLine(int Line);
  int CurrentLine() const { return FCurrentLine; }
  void SetErrorLine(int Line);
  int ErrorLine() const { return FErrorLine; }

  int CaretLine() const;
  // Moves the caret to an editor position and shows it.
  void SetCaretPos(int Pos);

 signals:
  void BreakpointsChanged();

 private:
  void UpdateMarks();
  void UpdateGutterWidth();

  QPlainTextEdit* FEdit;
  TEditorGutter* FGutter;
  TPascalHighlighter* FHighlighter;
  int FCurrentLine = -1;
  int FErrorLine = -1;
};

}  // namespace kest
