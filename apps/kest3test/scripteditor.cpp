/*
 * Lays a gutter beside a plain-text editor and keeps the debugger's marks in step with the text.
 * Breakpoints sit on the document's blocks, while the held line and the error line are plain
 * numbers in TScriptEditor that do not follow edits. The gutter stores no marks: each paint asks
 * its owner and the document for them. A left click goes through LineAt and ToggleBreakpoint to
 * SetBreakpoint, which repaints the gutter and emits BreakpointsChanged. Lines are 0-based
 * throughout; only the painted number adds one.
 */
#include "apps/kest3test/scripteditor.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "apps/kest3test/highlighter.h"

namespace kest {

namespace {

// A breakpoint travels with its line as the block's user data.
struct TBlockMarks : QTextBlockUserData {
  bool Breakpoint = false;
};

bool BlockHasBreakpoint(const QTextBlock& B) {
  // The cast is unchecked, so no other kind of user data may be attached to this document's
  // blocks, by the highlighter or anything else.
  auto* M = static_cast<TBlockMarks*>(B.userData());
  return M && M->Breakpoint;
}

QColor HoldColor() { return QColor(0xFF, 0xF0, 0x80); }
QColor ErrorColor() { return QColor(0xFF, 0xC8, 0xC8); }

}  // namespace

TEditorGutter::TEditorGutter(TScriptEditor* Owner, QWidget* Parent) : QWidget(Parent), FOwner(Owner) {
  setObjectName(QStringLiteral("Gutter"));
  setCursor(Qt::PointingHandCursor);
}

QSize TEditorGutter::sizeHint() const {
  int Digits = 1;
  for (int N = std::max(1, FOwner->Edit()->blockCount()); N >= 10; N /= 10) ++Digits;
  Digits = std::max(Digits, 3);
  const int Mark = fontMetrics().height();
  return QSize(Mark + 6 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * Digits, 0);
}

int TEditorGutter::LineAt(int Y) const {
  QPlainTextEdit* E = FOwner->Edit();
  // The gutter and the viewport are different widgets with different origins, so the coordinate
  // goes through global space.
  QPoint InViewport = E->viewport()->mapFromGlobal(mapToGlobal(QPoint(0, Y)));
  QTextCursor C = E->cursorForPosition(QPoint(0, InViewport.y()));
  QRect R = E->cursorRect(C);
  // cursorForPosition picks the nearest text, so a click below the last line would otherwise count
  // as that line. One pixel of slack is allowed on either side.
  if (InViewport.y() < R.top() - 1 || InViewport.y() > R.bottom() + 1) return -1;
  return C.blockNumber();
}

void TEditorGutter::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), palette().window().color().darker(104));
  QPlainTextEdit* E = FOwner->Edit();
  const int Mark = fontMetrics().height();
  // Starts at the topmost visible block, so the cost of a paint depends on the lines shown and not
  // on the length of the script.
  QTextBlock B = E->cursorForPosition(QPoint(0, 0)).block();
  // cursorRect answers in viewport coordinates; this offset turns them into gutter coordinates.
  const int ViewportTop = mapFromGlobal(E->viewport()->mapToGlobal(QPoint(0, 0))).y();
  const int ViewportBottom = ViewportTop + E->viewport()->height();
  P.setFont(E->font());
  for (; B.isValid(); B = B.next()) {
    if (!B.isVisible()) continue;
    QRect R = E->cursorRect(QTextCursor(B));
    const int Top = ViewportTop + R.top();
    if (Top > ViewportBottom) break;
    const int Line = B.blockNumber();
    // The background goes first, then the breakpoint disc, then the arrow, so a held line with a
    // breakpoint shows all three.
    if (Line == FOwner->CurrentLine()) P.fillRect(0, Top, width(), R.height(), HoldColor());
    if (BlockHasBreakpoint(B)) {
      P.setRenderHint(QPainter::Antialiasing);
      P.setBrush(QColor(0xC0, 0x20, 0x20));
      P.setPen(Qt::NoPen);
      // With a mark of 16 and a row of 18, the disc is 12 across and starts 3 below the row's top.
      const int D = std::min(Mark, R.height()) - 4;
      P.drawEllipse(3, Top + (R.height() - D) / 2, D, D);
    }
    if (Line == FOwner->CurrentLine()) {
      P.setPen(Qt::NoPen);
      P.setBrush(QColor(0x20, 0x60, 0xC0));
      const int H = R.height() / 2, Y = Top + R.height() / 2;
      QPolygon Arrow;
      Arrow << QPoint(4, Y - H / 2) << QPoint(4 + H, Y) << QPoint(4, Y + H / 2);
      P.drawPolygon(Arrow);
    }
    // The marks leave the painter with no pen, and text drawn that way would not appear.
    P.setPen(palette().color(QPalette::PlaceholderText));
    P.drawText(0, Top, width() - 4, R.height(), Qt::AlignRight | Qt::AlignVCenter, QString::number(Line + 1));
  }
}

void TEditorGutter::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QWidget::mousePressEvent(Event);
  int Line = LineAt(Event->position().toPoint().y());
  if (Line >= 0) FOwner->ToggleBreakpoint(Line);
}

TScriptEditor::TScriptEditor(QPlainTextEdit* Edit, QWidget* Container) : QObject(Container), FEdit(Edit) {
  // The gutter reads the editor through its owner, so FEdit must be set (the initializer list does
  // it) before the width is first computed below.
  FGutter = new TEditorGutter(this, Container);
  auto* Layout = new QHBoxLayout(Container);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(FGutter);
  Layout->addWidget(Edit);
  // Without wrapping each block is one visual row, which paintEvent relies on when it takes a
  // line's height from cursorRect.
  Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  FGutter->setFont(Edit->font());
  FHighlighter = new TPascalHighlighter(Edit->document());
  connect(Edit, &QPlainTextEdit::updateRequest, FGutter, [this] { FGutter->update(); });
  connect(Edit, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateGutterWidth(); });
  connect(Edit->verticalScrollBar(), &QScrollBar::valueChanged, FGutter, [this] { FGutter->update(); });
  UpdateGutterWidth();
}

void TScriptEditor::UpdateGutterWidth() {
  FGutter->setFixedWidth(FGutter->sizeHint().width());
  FGutter->update();
}

bool TScriptEditor::HasBreakpoint(int Line) const {
  return BlockHasBreakpoint(FEdit->document()->findBlockByNumber(Line));
}

void TScriptEditor::SetBreakpoint(int Line, bool On) {
  QTextBlock B = FEdit->document()->findBlockByNumber(Line);
  // A line outside the document or an unchanged state ends here, so BreakpointsChanged is emitted
  // only for a real change. It also means marks are allocated only when a breakpoint is first set.
  if (!B.isValid() || BlockHasBreakpoint(B) == On) return;
  auto* M = static_cast<TBlockMarks*>(B.userData());
  if (!M) {
    M = new TBlockMarks;
    B.setUserData(M);  // the block owns it
  }
  M->Breakpoint = On;
  FGutter->update();
  emit BreakpointsChanged();
}

void TScriptEditor::ToggleBreakpoint(int Line) { SetBreakpoint(Line, !HasBreakpoint(Line)); }

std::vector<int> TScriptEditor::Breakpoints() const {
  std::vector<int> Lines;
  for (QTextBlock B = FEdit->document()->begin(); B.isValid(); B = B.next())
    if (BlockHasBreakpoint(B)) Lines.push_back(B.blockNumber());
  return Lines;
}

void TScriptEditor::SetCurrentLine(int Line) {
  FCurrentLine = Line;
  UpdateMarks();
}

void TScriptEditor::SetErrorLine(int Line) {
  FErrorLine = Line;
  UpdateMarks();
}

// Rebuilds the whole list from the two line numbers, because setExtraSelections replaces whatever
// was set before.
void TScriptEditor::UpdateMarks() {
  QList<QTextEdit::ExtraSelection> Marks;
  auto Add = [&](int Line, const QColor& Colour) {
    QTextBlock B = FEdit->document()->findBlockByNumber(Line);
    if (!B.isValid()) return;
    QTextEdit::ExtraSelection S;
    S.format.setBackground(Colour);
    // With this property a cursor that selects nothing still colours the full row.
    S.format.setProperty(QTextFormat::FullWidthSelection, true);
    S.cursor = QTextCursor(B);
    Marks << S;
  };
  // The held line is added last, so its colour wins when both marks fall on one line.
  if (FErrorLine >= 0) Add(FErrorLine, ErrorColor());
  if (FCurrentLine >= 0) Add(FCurrentLine, HoldColor());
  FEdit->setExtraSelections(Marks);
  FGutter->update();
}

int TScriptEditor::CaretLine() const { return FEdit->textCursor().blockNumber(); }

void TScriptEditor::SetCaretPos(int Pos) {
  QTextCursor C = FEdit->textCursor();
  // characterCount includes the final paragraph separator: "abc" counts 4, so the last caret
  // position is 3, and an empty document allows only 0.
  C.setPosition(std::clamp(Pos, 0, FEdit->document()->characterCount() - 1));
  FEdit->setTextCursor(C);
  FEdit->ensureCursorVisible();
}

}  // namespace kest
