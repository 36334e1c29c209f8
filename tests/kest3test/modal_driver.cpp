/*
 * Polls for an active modal widget and hands it to a handler that runs once; the message box and
 * file dialog answers are such handlers. An answer has to be armed before the command that opens
 * the dialog, since that command does not return until the dialog closes, while the timer goes on
 * firing inside it. The waiting timers share one parent object, through which they are found and
 * dropped together.
 */
#include "modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "apps/kest3test/mainform.h"

namespace {

QObject* Pending() {
  static QObject* Holder = new QObject(qApp);
  return Holder;
}

}  // namespace

void CancelModalAnswers() { qDeleteAll(Pending()->findChildren<QTimer*>()); }

void OnNextModal(std::function<void(QWidget*)> Handler) {
  auto* Poll = new QTimer(Pending());
  Poll->setInterval(5);
  QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Handler] {
    QWidget* W = QApplication::activeModalWidget();
    if (!W || !W->isVisible()) return;
    // Stopped before Handler runs, because Handler may open a further dialog whose event loop
    // would let this timer fire again. Deletion is deferred since the timer is still emitting its
    // signal and owns this lambda.
    Poll->stop();
    Poll->deleteLater();
    Handler(W);
  });
  Poll->start();
}

void AnswerNextMessageBox(QMessageBox::StandardButton Button, QString* SeenText, std::function<void()> Then) {
  OnNextModal([Button, SeenText, Then](QWidget* W) {
    auto* Box = qobject_cast<QMessageBox*>(W);
    if (!Box) {
      W->close();
      return;
    }
    if (SeenText) *SeenText = Box->text();
    if (Then) Then();
    if (QAbstractButton* B = Box->button(Button))
      B->click();
    else
      Box->reject();
  });
}

void AnswerNextFileDialog(const QString& Path, std::function<void()> Then) {
  OnNextModal([Path, Then](QWidget* W) {
    auto* D = qobject_cast<QFileDialog*>(W);
    if (!D || Path.isEmpty()) {
      if (auto* Dlg = qobject_cast<QDialog*>(W)) Dlg->reject();
      return;
    }
    const QFileInfo Info(Path);
    D->setDirectory(Info.absolutePath());
    D->selectFile(Info.fileName());
    // The dialog fills its name field late while it reads the folder; set
    // it as typing would.
    if (auto* Name = D->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) Name->setText(Info.fileName());
    if (Then) Then();
    // QFileDialog makes accept() protected, so the call goes through QDialog, where it is public;
    // being virtual, it still reaches QFileDialog's own.
    static_cast<QDialog*>(D)->accept();  // QFileDialog takes the selected file in accept()
  });
}

QString ModalText(QWidget* W) {
  if (auto* Box = qobject_cast<QMessageBox*>(W)) return Box->text();
  return QString::fromLatin1(W->metaObject()->className());
}

void SetScript(kest::TMainForm& F, const QString& Text) { F.Memo1()->setPlainText(Text); }

QStringList PaneLines(const kest::TMainForm& F) {
  return F.Memo2()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void UseTemporarySettings() {
  // Static, so that the folder outlives this call and serves the whole run.
  static QTemporaryDir Dir;
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, Dir.path());
  QCoreApplication::setOrganizationName(QStringLiteral("kest3-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("kest3test"));
}
