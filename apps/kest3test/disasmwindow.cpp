/*
 * Builds the listing dialog in its constructor: a read-only text pane that takes all spare height
 * above a fixed strip with the closing button. Every widget has a parent within the dialog, so Qt
 * deletes them with it.
 */
#include "apps/kest3test/disasmwindow.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kest {

Tdwin::Tdwin(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dwin"));
  setWindowTitle(QStringLiteral("Disassemble Window"));
  resize(544, 375);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  Layout->addWidget(Memo1);
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(41);
  Button1 = new QPushButton(QStringLiteral("Close"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Relative to Panel1, which has no layout: 8 above, 25 of button and 8 below fill its height of
  // 41.
  Button1->setGeometry(8, 8, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);  // Escape rejects, which closes too
  Layout->addWidget(Panel1);
}

}  // namespace kest
