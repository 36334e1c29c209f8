// The "Disassemble Window": the listing of a module in a read-only pane,
// closed by its Close button (or Escape).
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kest {

class Tdwin : public QDialog {
  Q_OBJECT

 public:
  explicit Tdwin(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QPushButton* Button1;
};

}  // namespace kest
