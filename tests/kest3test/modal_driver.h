// Answers the next modal dialog of the workbench (a message box, a file
// dialog, the input box, the disassembly window) from a test, as a person
// would, since the command that opens it waits until it closes.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <functional>

namespace kest {
class TMainForm;
}

// Calls Handler with the next modal widget as soon as one is open (once).
void OnNextModal(std::function<void(QWidget*)> Handler);

// Drops the answers still waiting for a dialog (call at the end of each test,
// so none of them answers a dialog of the next one).
void CancelModalAnswers();

// Shortcuts for the common answers. Then runs just before the answer is
// given, to arrange the answer to a dialog that the answer opens.
void AnswerNextMessageBox(QMessageBox::StandardButton Button, QString* SeenText = nullptr,
                          std::function<void()> Then = {});
void AnswerNextFileDialog(const QString& Path, std::function<void()> Then = {});  // an empty Path cancels
// The message box's text, or the dialog's class name when it is none.
QString ModalText(QWidget* W);

// A fresh window on a script (line ends '\n' in the text).
void SetScript(kest::TMainForm& F, const QString& Text);
// The message pane's lines.
QStringList PaneLines(const kest::TMainForm& F);
// Isolates the recent-files list in a temporary settings file.
void UseTemporarySettings();
