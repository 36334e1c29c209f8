// TStrings (the abstract list of strings with attached objects) and
// TStringList (its implementation: sorting, duplicates, change events).
//
// Strings are byte strings; names, values and the default order compare ASCII
// letters case-insensitively (CaseSensitive switches to byte order). Text
// joins the lines with a line feed after each; setting it splits at LF, CR
// and CR LF. Objects attached to lines are not owned. Index errors raise
// EStringListError "List index out of bounds (N)".
//
// TStringList fires OnChanging before and OnChange after every change, unless
// an update is open (BeginUpdate ... EndUpdate fire one pair around the whole
// batch). A handler may free the list: the operation then stops at once (an
// OnChanging handler that frees the list makes the operation fail with
// EInvalidOperation before anything is changed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostlib/kest_hostcomponent.h"

namespace kest {

class TStream;

class TStrings : public TPersistent {
 public:
  // Slot numbers (entry signatures in the native forms of kest_hostobject.h):
  enum : size_t {
    vmtAdd = vmtPersistentEnd,  // int32_t (TStrings*, const char* S)
    vmtAddStrings,              // void (TStrings*, TStrings* Strings)
    vmtClear,                   // void (TStrings*)                       abstract here
    vmtDelete,                  // void (TStrings*, int32_t Index)        abstract here
    vmtIndexOf,                 // int32_t (TStrings*, const char* S)
    vmtInsert,                  // void (TStrings*, int32_t Index, const char* S)  abstract here
    vmtLoadFromFile,            // void (TStrings*, const char* FileName)
    vmtSaveToFile,              // void (TStrings*, const char* FileName)
    vmtExchange,                // void (TStrings*, int32_t Index1, int32_t Index2)
    vmtLoadFromStream,          // void (TStrings*, TStream* Stream)
    vmtMove,                    // void (TStrings*, int32_t CurIndex, int32_t NewIndex)
    vmtSaveToStream,            // void (TStrings*, TStream* Stream)
    vmtSetText,                 // void (TStrings*, const char* Text)
    vmtAddObject,               // int32_t (TStrings*, const char* S, TObject* AObject)
    vmtGetText,                 // const char* (TStrings*)   the buffer of GetText
    vmtStringsEnd
  };

  TStrings() = default;
  ~TStrings() override = default;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  // --- the abstract core (EAbstractError "Abstract Error" here) -------------
  virtual int32_t Count() const;
  virtual std::string Get(int32_t Index) const;
  virtual TObject* GetObject(int32_t Index) const;
  virtual void Put(int32_t Index, const std::string& S);
  virtual void PutObject(int32_t Index, TObject* AObject);
  virtual void Clear();
  virtual void Delete(int32_t Index);
  virtual void Insert(int32_t Index, const std::string& S);

  // --- built on the core ----------------------------------------------------
  // Appends S (a sorted list puts it in order) and answers its index.
  virtual int32_t Add(const std::string& S);
  virtual int32_t AddObject(const std::string& S, TObject* AObject);
  void Append(const std::string& S) { Add(S); }
  virtual void InsertObject(int32_t Index, const std::string& S, TObject* AObject);
  // Appends every line (with its object) of Strings; Strings may be this list.
  virtual void AddStrings(TStrings* Strings);
  // TStrings source: replaces the lines and objects (a no-op for this list
  // itself); anything else: TPersistent's rule.
  void Assign(TPersistent* Source) override;
  // Same count and the same lines, byte for byte (objects are not compared).
  bool Equals(TStrings* Strings) const;
  virtual void Exchange(int32_t Index1, int32_t Index2);
  virtual void Move(int32_t CurIndex, int32_t NewIndex);
  virtual int32_t IndexOf(std::string_view S) const;
  int32_t IndexOfName(std::string_view Name) const;
  int32_t IndexOfObject(const TObject* AObject) const;

  // "Name=Value" lines: Names(I) is the part before the first '=' (empty when
  // there is none); Values(Name) the part after it for the first line of that
  // name ("" when none). SetValue replaces that line, appends one, or with an
  // empty Value deletes the line.
  std::string Names(int32_t Index) const;
  std::string Values(std::string_view Name) const;
  void SetValue(std::string_view Name, std::string_view Value);

  std::string Text() const;
  virtual void SetText(std::string_view Text);
  // A copy of Text in a buffer owned by this list, valid until the next
  // GetText, a change of the list or its destruction.
  virtual const char* GetText();
  // Lines separated by ',', quoted with '"' (inner quotes doubled) when they
  // hold a blank, a control character, '"' or ','. Setting it splits the same
  // way, also at blanks outside quotes.
  std::string CommaText() const;
  void SetCommaText(std::string_view Text);

  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }

  // Files and streams hold Text as bytes. LoadFromFile raises EFOpenError,
  // SaveToFile EFCreateError (with the file name and the system's reason).
  virtual void LoadFromFile(const std::string& FileName);
  virtual void SaveToFile(const std::string& FileName);
  // Reads from the stream's position to its end; writes at its position.
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream);

  bool CaseSensitive() const { return FCaseSensitive; }
  virtual void SetCaseSensitive(bool Value);

 protected:
  // Called when the update count goes from 0 to 1 (true) and back (false).
  virtual void SetUpdateState(bool Updating);
  virtual int CompareStrings(std::string_view A, std::string_view B) const;
  [[noreturn]] static void IndexError(int32_t Index);
  void CheckIndex(int32_t Index, int32_t Limit) const;

 private:
  int32_t FUpdateCount = 0;
  bool FCaseSensitive = false;
  std::string FTextBuffer;
};

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  enum : size_t {
    vmtFind = vmtStringsEnd,  // uint32_t (TStringList*, const char* S, int32_t* Index)
    vmtSort,                  // void (TStringList*)
    vmtStringListEnd
  };

  TStringList() = default;
  ~TStringList() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  int32_t Count() const override { return static_cast<int32_t>(FItems.size()); }
  std::string Get(int32_t Index) const override;
  TObject* GetObject(int32_t Index) const override;
  // EStringListError "Operation not allowed on sorted list" when Sorted.
  void Put(int32_t Index, const std::string& S) override;
  void PutObject(int32_t Index, TObject* AObject) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  // EStringListError "Operation not allowed on sorted list" when Sorted.
  void Insert(int32_t Index, const std::string& S) override;
  // Sorted: Duplicates decides about a line already present (dupIgnore
  // answers the existing index, dupError raises EStringListError
  // "String list does not allow duplicates").
  int32_t AddObject(const std::string& S, TObject* AObject) override;
  int32_t Add(const std::string& S) override { return AddObject(S, nullptr); }
  void InsertObject(int32_t Index, const std::string& S, TObject* AObject) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  // EStringListError "Operation not allowed on sorted list" when Sorted
  // (checked before anything moves).
  void Move(int32_t CurIndex, int32_t NewIndex) override;
  int32_t IndexOf(std::string_view S) const override;

  // Binary search of a sorted list: true with Index of the first equal line,
  // or false with Index where S would be inserted.
  virtual bool Find(std::string_view S, int32_t& Index) const;
  // Sorts the lines (with their objects), stable.
  virtual void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  // A sorted list is sorted again in the new order.
  void SetCaseSensitive(bool Value) override;

  TMethod OnChange() const { return FOnChange; }
  void SetOnChange(const TMethod& Value) { FOnChange = Value; }
  TMethod OnChanging() const { return FOnChanging; }
  void SetOnChanging(const TMethod& Value) { FOnChanging = Value; }

 protected:
  void SetUpdateState(bool Updating) override;
  // Fire OnChanging / OnChange unless an update is open. Changing raises
  // EInvalidOperation when its handler freed the list; Changed answers false
  // when its handler freed the list (the caller then returns at once).
  virtual void Changing();
  virtual bool Changed();

 private:
  struct TItem {
    std::string S;
    TObject* Object;
  };
  void InsertItem(int32_t Index, const std::string& S, TObject* AObject);

  std::vector<TItem> FItems;
  TDuplicates FDuplicates = dupIgnore;
  bool FSorted = false;
  TMethod FOnChange;
  TMethod FOnChanging;
};

}  // namespace kest
