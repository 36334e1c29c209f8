// Memo lines and list items as live TStrings.
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>

#include <algorithm>

#include "hostlib/qt/qt_items.h"

namespace kest {
namespace {

// A plain function with the object as its first argument, so that its address can fill the
// vmtClear slot in StaticClass. The next two do the same for their slots.
void ClearEntry(TStrings* Self) {
  GuardHostCall([&] { Self->Clear(); });
}
void DeleteEntry(TStrings* Self, int32_t Index) {
  GuardHostCall([&] { Self->Delete(Index); });
}
void InsertEntry(TStrings* Self, int32_t Index, const char* S) {
  // A null S is inserted as an empty line, since a std::string must not be built from a null
  // pointer.
  GuardHostCall([&] { Self->Insert(Index, S != nullptr ? S : ""); });
}

// The explicit length keeps zero bytes inside the text. Bytes that are not valid UTF-8 become
// replacement characters, so they do not survive a round trip through the widget.
QString FromBytes(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
std::string ToBytes(const QString& S) { return S.toUtf8().toStdString(); }

}  // namespace

// --- TWidgetStrings --------------------------------------------------------------

TClass TWidgetStrings::StaticClass() {
  // The nullptr stands where the font, pen and brush classes pass AllocateInstance: this record
  // names no function for making an instance.
  static const TClassRec Rec("TWidgetStrings", TStrings::StaticClass(), nullptr, {},
                             {{vmtClear, CodeAddress(&ClearEntry)},
                              {vmtDelete, CodeAddress(&DeleteEntry)},
                              {vmtInsert, CodeAddress(&InsertEntry)}});
  return &Rec;
}

std::string TWidgetStrings::Get(int32_t Index) const {
  // The Raw methods use their index unchecked, so the check has to come first here and in the
  // other public methods that take an index.
  CheckIndex(Index, Count());
  return RawGet(Index);
}

TObject* TWidgetStrings::GetObject(int32_t Index) const {
  CheckIndex(Index, Count());
  // FObjects may be shorter than the list, for instance after SetText has emptied it. Lines beyond
  // its end simply have no object.
  return static_cast<size_t>(Index) < FObjects.size() ? FObjects[static_cast<size_t>(Index)] : nullptr;
}

void TWidgetStrings::Put(int32_t Index, const std::string& S) {
  CheckIndex(Index, Count());
  // In a sorted list the new text may belong elsewhere, so the line is removed and added again.
  // Afterwards Index may hold a different line.
  if (IsSorted()) {
    // Must be read before Delete, which erases the entry.
    TObject* O = GetObject(Index);
    Delete(Index);
    AddObject(S, O);
    return;
  }
  RawPut(Index, S);
}

void TWidgetStrings::PutObject(int32_t Index, TObject* AObject) {
  CheckIndex(Index, Count());
  // Brings FObjects to the length of the list, filling with null, so that the checked Index is
  // valid for it too.
  FObjects.resize(static_cast<size_t>(Count()), nullptr);
  FObjects[static_cast<size_t>(Index)] = AObject;
}

void TWidgetStrings::Clear() {
  RawClear();
  FObjects.clear();
}

void TWidgetStrings::Delete(int32_t Index) {
  CheckIndex(Index, Count());
  RawDelete(Index);
  // Later objects move down one place together with their lines. If FObjects ends before Index,
  // there is nothing to remove.
  if (static_cast<size_t>(Index) < FObjects.size()) FObjects.erase(FObjects.begin() + Index);
}

void TWidgetStrings::Insert(int32_t Index, const std::string& S) {
  // A sorted list picks the position itself, so Index is ignored and not even checked.
  if (IsSorted()) {
    AddObject(S, nullptr);
    return;
  }
  // The limit is one higher than elsewhere because Index may equal Count(), which appends.
  CheckIndex(Index, Count() + 1);
  RawInsert(Index, S);
  FObjects.resize(static_cast<size_t>(Count() - 1), nullptr);
  FObjects.insert(FObjects.begin() + Index, nullptr);
}

// Returns the position the line was inserted at: the end of an unsorted list, or the place found
// by the search in a sorted one.
int32_t TWidgetStrings::AddObject(const std::string& S, TObject* AObject) {
  int32_t At = Count();
  if (IsSorted()) {
    int32_t Lo = 0;
    int32_t Hi = Count();
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      // Moving past equal lines puts a new line after its duplicates. Adding "b" to a, b, b, c
      // looks at index 2 (equal, so Lo becomes 3), then at index 3 (greater, so Hi becomes 3), and
      // inserts at 3. The lines must already be in CompareStrings order.
      if (CompareStrings(RawGet(Mid), S) <= 0)
        Lo = Mid + 1;
      else
        Hi = Mid;
    }
    At = Lo;
  }
  RawInsert(At, S);
  FObjects.resize(static_cast<size_t>(Count() - 1), nullptr);
  FObjects.insert(FObjects.begin() + At, AObject);
  return At;
}

void TWidgetStrings::Sort() {
  struct TLine {
    std::string S;
    TObject* O;
  };
  std::vector<TLine> L;
  // Text and object are copied out as pairs before RawClear empties the widget, so each object
  // travels with its line.
  for (int32_t I = 0; I < Count(); ++I) L.push_back({RawGet(I), GetObject(I)});
  // The stable sort keeps lines that compare equal in their previous order.
  std::stable_sort(L.begin(), L.end(), [&](const TLine& A, const TLine& B) { return CompareStrings(A.S, B.S) < 0; });
  RawClear();
  FObjects.clear();
  for (size_t I = 0; I < L.size(); ++I) {
    RawInsert(static_cast<int32_t>(I), L[I].S);
    FObjects.push_back(L[I].O);
  }
}

// --- TMemoStrings ------------------------------------------------------------------
// The memo's text is the lines joined by line feeds; an empty text has no
// lines, and a final line feed does not start another one.

TClass TMemoStrings::StaticClass() {
  static const TClassRec Rec("TMemoStrings", TWidgetStrings::StaticClass(), nullptr, {});
  return &Rec;
}

std::vector<std::string> TMemoStrings::Lines() const {
  std::vector<std::string> L;
  // The lines are not cached: the edit widget holds the only copy, so what the user types is seen
  // at the next call.
  const std::string T = ToBytes(FEdit->toPlainText());
  if (T.empty()) return L;
  size_t From = 0;
  // From equals T.size() after a final line feed, and that last pass leaves through the break
  // without adding a line. "a\n\nb\n" therefore gives a, an empty line and b.
  while (From <= T.size()) {
    const size_t To = T.find('\n', From);
    if (To == std::string::npos) {
      if (From < T.size()) L.push_back(T.substr(From));
      break;
    }
    L.push_back(T.substr(From, To - From));
    From = To + 1;
  }
  return L;
}

void TMemoStrings::SetLines(const std::vector<std::string>& L) {
  std::string T;
  for (size_t I = 0; I < L.size(); ++I) {
    if (I > 0) T += '\n';
    T += L[I];
  }
  // Replaces the whole document, which also resets the edit's undo history.
  FEdit->setPlainText(FromBytes(T));
}

void TMemoStrings::SetText(std::string_view Text) {
  std::string T(Text);
  // Removes carriage returns wherever they stand: "a\r\nb\r\n" becomes "a\nb\n", and the next step
  // drops the last line feed. A lone carriage return vanishes without splitting the line.
  T.erase(std::remove(T.begin(), T.end(), '\r'), T.end());
  // Just one line feed is dropped, so "a\n\n" keeps an empty second line in the text.
  if (!T.empty() && T.back() == '\n') T.pop_back();
  FEdit->setPlainText(FromBytes(T));
  // The objects belonged to the previous lines and would otherwise attach to new ones by position.
  FObjects.clear();
}

int32_t TMemoStrings::RawCount() const { return static_cast<int32_t>(Lines().size()); }
// Fetches and splits the whole text for a single line, so a loop over all lines costs quadratic
// time in a long memo.
std::string TMemoStrings::RawGet(int32_t Index) const { return Lines()[static_cast<size_t>(Index)]; }

void TMemoStrings::RawPut(int32_t Index, const std::string& S) {
  auto L = Lines();
  L[static_cast<size_t>(Index)] = S;
  SetLines(L);
}

void TMemoStrings::RawInsert(int32_t Index, const std::string& S) {
  auto L = Lines();
  L.insert(L.begin() + Index, S);
  SetLines(L);
}

void TMemoStrings::RawDelete(int32_t Index) {
  auto L = Lines();
  L.erase(L.begin() + Index);
  SetLines(L);
}

void TMemoStrings::RawClear() { FEdit->clear(); }

// --- TListBoxStrings -----------------------------------------------------------------

TClass TListBoxStrings::StaticClass() {
  static const TClassRec Rec("TListBoxStrings", TWidgetStrings::StaticClass(), nullptr, {});
  return &Rec;
}

int32_t TListBoxStrings::RawCount() const { return FList->count(); }
// Qt's item() answers null outside the list, so Index must have been checked by the caller.
std::string TListBoxStrings::RawGet(int32_t Index) const { return ToBytes(FList->item(Index)->text()); }
void TListBoxStrings::RawPut(int32_t Index, const std::string& S) { FList->item(Index)->setText(FromBytes(S)); }
void TListBoxStrings::RawInsert(int32_t Index, const std::string& S) { FList->insertItem(Index, FromBytes(S)); }
// takeItem only detaches the item and hands over its ownership, so it has to be deleted here.
void TListBoxStrings::RawDelete(int32_t Index) { delete FList->takeItem(Index); }
void TListBoxStrings::RawClear() { FList->clear(); }

// --- TComboBoxStrings ----------------------------------------------------------------

TClass TComboBoxStrings::StaticClass() {
  static const TClassRec Rec("TComboBoxStrings", TWidgetStrings::StaticClass(), nullptr, {});
  return &Rec;
}

int32_t TComboBoxStrings::RawCount() const { return FBox->count(); }
std::string TComboBoxStrings::RawGet(int32_t Index) const { return ToBytes(FBox->itemText(Index)); }
void TComboBoxStrings::RawPut(int32_t Index, const std::string& S) { FBox->setItemText(Index, FromBytes(S)); }
void TComboBoxStrings::RawInsert(int32_t Index, const std::string& S) { FBox->insertItem(Index, FromBytes(S)); }
void TComboBoxStrings::RawDelete(int32_t Index) { FBox->removeItem(Index); }
void TComboBoxStrings::RawClear() {
  // Clearing the items keeps the typed text of an editable box.
  const QString Text = FBox->currentText();
  // This empties the edit field as well, which is why the text is read beforehand.
  FBox->clear();
  // A box that is not editable can only show one of its items, and none are left.
  if (FBox->isEditable()) FBox->setEditText(Text);
}

}  // namespace kest
