// Live string lists over widgets: the lines of a memo, the items of a list
// box or a combo box. Each keeps the objects attached to its lines beside
// the widget's own list of texts.
#pragma once

#include <string>
#include <vector>

#include "hostlib/kest_hoststrings.h"

class QComboBox;
class QListWidget;
class QPlainTextEdit;

namespace kest {

class TWidgetStrings : public TStrings {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  int32_t Count() const override { return RawCount(); }
  std::string Get(int32_t Index) const override;
  TObject* GetObject(int32_t Index) const override;
  void Put(int32_t Index, const std::string& S) override;
  void PutObject(int32_t Index, TObject* AObject) override;
  void Clear() override;
  void Delete(int32_t Index) override;
  void Insert(int32_t Index, const std::string& S) override;
  int32_t AddObject(const std::string& S, TObject* AObject) override;

 protected:
  virtual int32_t RawCount() const = 0;
  virtual std::string RawGet(int32_t Index) const = 0;
  virtual void RawPut(int32_t Index, const std::string& S) = 0;
  virtual void RawInsert(int32_t Index, const std::string& S) = 0;
  virtual void RawDelete(int32_t Index) = 0;
  virtual void RawClear() = 0;
  // A sorted list keeps its lines in order: Add and Insert put a line where
  // it belongs.
  virtual bool IsSorted() const { return false; }

 public:
  // Puts the lines in order (with their objects).
  void Sort();

 protected:
  std::vector<TObject*> FObjects;  // one per line
};

class TMemoStrings : public TWidgetStrings {
 public:
  explicit TMemoStrings(QPlainTextEdit* Edit) : FEdit(Edit) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  void SetText(std::string_view Text) override;

 protected:
  int32_t RawCount() const override;
  std::string RawGet(int32_t Index) const override;
  void RawPut(int32_t Index, const std::string& S) override;
  void RawInsert(int32_t Index, const std::string& S) override;
  void RawDelete(int32_t Index) override;
  void RawClear() override;

 private:
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& L);
  QPlainTextEdit* FEdit;
};

class TListBoxStrings : public TWidgetStrings {
 public:
  TListBoxStrings(QListWidget* List, const bool* SortedFlag) : FList(List), FSorted(SortedFlag) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

 protected:
  int32_t RawCount() const override;
  std::string RawGet(int32_t Index) const override;
  void RawPut(int32_t Index, const std::string& S) override;
  void RawInsert(int32_t Index, const std::string& S) override;
  void RawDelete(int32_t Index) override;
  void RawClear() override;
  bool IsSorted() const override { return *FSorted; }

 private:
  QListWidget* FList;
  const bool* FSorted;
};

class TComboBoxStrings : public TWidgetStrings {
 public:
  TComboBoxStrings(QComboBox* Box, const bool* SortedFlag) : FBox(Box), FSorted(SortedFlag) {}
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

 protected:
  int32_t RawCount() const override;
  std::string RawGet(int32_t Index) const override;
  void RawPut(int32_t Index, const std::string& S) override;
  void RawInsert(int32_t Index, const std::string& S) override;
  void RawDelete(int32_t Index) override;
  void RawClear() override;
  bool IsSorted() const override { return *FSorted; }

 private:
  QComboBox* FBox;
  const bool* FSorted;
};

}  // namespace kest
