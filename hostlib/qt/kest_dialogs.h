// Dialogs: the message dialog, the message box of scripts, the input box
// and the file dialogs (TOpenDialog, TSaveDialog). All are modal: they run
// the event loop until the user answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostlib/kest_hoststrings.h"

namespace kest {

enum class TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
// Buttons of MessageDlg (bits).
enum : uint16_t {
  mbYes = 1,
  mbNo = 2,
  mbOK = 4,
  mbCancel = 8,
  mbAbort = 16,
  mbRetry = 32,
  mbIgnore = 64,
  mbAll = 128,
  mbNoToAll = 256,
  mbYesToAll = 512,
  mbHelp = 1024
};

// Shows Msg with the icon of DlgType and the Buttons; answers the mr* value
// of the button pressed (mrCancel when the dialog is closed otherwise).
int32_t MessageDlg(const std::string& Msg, TMsgDlgType DlgType, uint16_t Buttons);
void ShowMessage(const std::string& Msg);
// The message box of scripts: MB_OK 0, MB_OKCANCEL 1, MB_ABORTRETRYIGNORE 2,
// MB_YESNOCANCEL 3, MB_YESNO 4, MB_RETRYCANCEL 5 in the low four bits; the
// icon MB_ICONHAND 0x10, MB_ICONQUESTION 0x20, MB_ICONEXCLAMATION 0x30,
// MB_ICONASTERISK 0x40; the default button MB_DEFBUTTON2 0x100,
// MB_DEFBUTTON3 0x200. Answers IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4,
// IDIGNORE 5, IDYES 6 or IDNO 7.
int32_t FlagsMessageBox(const std::string& Text, const std::string& Caption, uint16_t Flags);
// Asks for a line of text: Value on OK, Default on Cancel.
std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default);
// The same, answering whether OK was pressed (Value then holds the text).
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

// Options of the file dialogs (bits).
enum : uint32_t {
  ofOverwritePrompt = 2,
  ofAllowMultiSelect = 0x200,
  ofPathMustExist = 0x800,
  ofFileMustExist = 0x1000
};

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner = nullptr);
  ~TOpenDialog() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // Shows the dialog; true when the user chose (FileName, Files, FilterIndex
  // then hold the choice).
  virtual bool Execute();

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // "Text files (*.txt)|*.txt|All files|*": description and patterns by
  // turns, patterns separated by ';'.
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& Value) { FFilter = Value; }
  int32_t FilterIndex() const { return FFilterIndex; }  // 1-based
  void SetFilterIndex(int32_t Value) { FFilterIndex = Value; }
  // Added to a chosen name that has no extension ("kest3", no dot).
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const std::string& Value) { FDefaultExt = Value; }
  const std::string& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const std::string& Value) { FInitialDir = Value; }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& Value) { FTitle = Value; }
  uint32_t Options() const { return FOptions; }
  void SetOptions(uint32_t Value) { FOptions = Value; }
  TStrings* Files() const { return FFiles.get(); }

 protected:
  bool Run(bool Save);

 private:
  std::unique_ptr<TStringList> FFiles;
  std::string FFileName;
  std::string FFilter;
  std::string FDefaultExt;
  std::string FInitialDir;
  std::string FTitle;
  int32_t FFilterIndex = 1;
  uint32_t FOptions = 0;
};

class TSaveDialog : public TOpenDialog {
 public:
  using TOpenDialog::TOpenDialog;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  bool Execute() override;
};

// The Qt name filters of a filter text ("Text files (*.txt)|*.txt" becomes
// "Text files (*.txt) (*.txt)").
std::string QtNameFilters(const std::string& Filter);

}  // namespace kest
