/*
 * Turns the values of a holding executor into rows of name, value and type text. ShowState throws
 * the old tree away and builds a new one: it maps type records to numbers in a TContext, then
 * hands each variable to AddValue, which asks ValueText for the text and goes on into records and
 * arrays, with AddRecordFields calling back into it. Rows keep text and no pointers to values, so
 * the tree doesn't depend on them once built. What links one tree to the next is FExpanded, a set
 * of name paths that the expand and collapse signals maintain.
 */
#include "apps/kest3test/variablesview.h"

#include <QHeaderView>

#include <cstdio>
#include <unordered_map>

#include "apps/kest3test/textfile.h"
#include "debug/kest_debug_exec.h"
#include "hostlib/kest_hostobject.h"

namespace kest {

namespace {

// The bytes a, 10, b give 'a'#10'b': the control byte closes the open quote and the next printable
// one opens a new one. A quote inside a run is doubled, so it's becomes 'it''s'.
QString QuotedScriptString(std::string_view S) {
  // Printable runs in quotes, other bytes below 32 as #n, as a script would
  // write them.
  std::string Out;
  bool Open = false;
  for (unsigned char C : S) {
    if (C < 32) {
      if (Open) Out += '\'';
      Open = false;
      Out += '#' + std::to_string(C);
      continue;
    }
    if (!Open) Out += '\'';
    Open = true;
    if (C == '\'') Out += '\'';
    Out += static_cast<char>(C);
  }
  // Text that ends in a control byte has its quote closed already; empty text has none yet and
  // needs both.
  if (Open || Out.empty()) Out += Out.empty() ? "''" : "'";
  return ScriptTextToDisplay(Out);
}

// Fifteen significant digits hide the rounding noise of a double (0.1 stays 0.1), but a single
// holding 0.1 shows as 0.100000001490116.
QString FloatText(long double X) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.15Lg", X);
  return QString::fromLatin1(Buf);
}

const TScriptTypeInfo* InfoOf(uint32_t TypeNo, const TScriptTypes& Types) {
  return TypeNo < Types.size() ? &Types[TypeNo] : nullptr;
}

}  // namespace

struct TVariablesView::TContext {
  const TKestDebugExec& Exec;
  const TScriptTypes& Types;
  // Keyed by the record's address, since a value carries a pointer to its type and not the number
  // that the script's type table is indexed by.
  std::unordered_map<const TKeTypeRec*, uint32_t> TypeNos;

  uint32_t TypeNoOf(const TKeValue* V) const {
    auto It = TypeNos.find(V->Type);
    return It == TypeNos.end() ? kNone : It->second;
  }
  // Tries the most specific name first: the script's own, then "array of" a named element type,
  // then the exported name, and last the bare kind.
  QString TypeName(uint32_t TypeNo, const TKeValue* V) const {
    const TScriptTypeInfo* I = InfoOf(TypeNo, Types);
    if (I && !I->Name.empty()) return QString::fromStdString(I->Name);
    if (I && I->DeclaredBase == btArray && I->ElementType != TypeNo) {
      const TScriptTypeInfo* E = InfoOf(I->ElementType, Types);
      if (E && !E->Name.empty()) return QStringLiteral("array of ") + QString::fromStdString(E->Name);
    }
    if (V->Type && !V->Type->ExportName.empty()) return QString::fromStdString(V->Type->ExportName);
    switch (V->Base) {
      case btRecord: return QStringLiteral("record");
      case btArray: return QStringLiteral("array");
      case btString: return QStringLiteral("STRING");
      default: return QString();
    }
  }
};

// The base type picks the payload to read; TypeNo only refines the wording. The same U8 holding 65
// is 'A' under a type declared as Char and 65 otherwise.
QString ValueText(const TKeValue* V, uint32_t TypeNo, const TScriptTypes& Types) {
  if (!V) return QStringLiteral("(none)");
  const TScriptTypeInfo* Info = InfoOf(TypeNo, Types);
  switch (V->Base) {
    case btU8:
      if (Info && Info->DeclaredBase == btChar)
        return QuotedScriptString(std::string_view(reinterpret_cast<const char*>(&V->U8), 1));
      return QString::number(V->U8);
    case btS8: return QString::number(V->S8);
    case btU16: return QString::number(V->U16);
    case btS16: return QString::number(V->S16);
    case btU32:
      if (Info && Info->Name == "BOOLEAN") return V->U32 ? QStringLiteral("True") : QStringLiteral("False");
      // With the names Red and Green, 1 shows as Green, while 5 lies past the list and falls
      // through to the plain number.
      if (Info && V->U32 < Info->EnumNames.size() && !Info->EnumNames[V->U32].empty())
        return QString::fromStdString(Info->EnumNames[V->U32]);
      return QString::number(V->U32);
    case btS32: return QString::number(V->S32);
    case btS64: return QString::number(V->S64);
    case btSingle: return FloatText(V->F32);
    case btDouble: return FloatText(V->F64);
    case btExtended: return FloatText(GetExtended(V));
    case btString:
    case btPChar: return QuotedScriptString(KeStrView(V->Str));
    case btRecord: return QStringLiteral("(...)");
    case btArray: return QStringLiteral("array[%1]").arg(V->Block ? V->Block->Count : 0);
    // AddValue follows pointers before it asks for text, so from there a caret appears only past
    // its hop limit or for a pointer inside a variant.
    case btPointer: return V->Target ? QStringLiteral("^") : QStringLiteral("nil");
    case btResourcePointer:
      // Liveness must be settled before ClassName is called, because that call goes through the
      // object itself.
      if (!V->Res.Data) return QStringLiteral("nil");
      // A host object: its class, when it is still alive.
      if (IsLiveObject(V->Res.Data))
        return QStringLiteral("(%1)").arg(QLatin1String(static_cast<const TObject*>(V->Res.Data)->ClassName()));
      return QStringLiteral("(object)");
    case btVariant: return V->Content && V->Content->Base != kBtNone ? QString() : QStringLiteral("Unassigned");
    case kBtNone: return QStringLiteral("Unassigned");
    default: return QStringLiteral("?");
  }
}

TVariablesView::TVariablesView(QWidget* Parent) : QTreeWidget(Parent) {
  setObjectName(QStringLiteral("Variables"));
  setColumnCount(3);
  setHeaderLabels({tr("Name"), tr("Value"), tr("Type")});
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setUniformRowHeights(true);
  // These signals also fire when code expands an item, which is why ShowState saves the set before
  // building and puts it back afterwards.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* I) { FExpanded.insert(PathOf(I)); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* I) { FExpanded.remove(PathOf(I)); });
}

// Walks up from the item, prepending, so X in Rec among the globals gives "Globals/Rec/X/". Names
// outlive the deleted items; a procedure's own name leads the path of its locals, so procedures
// keep separate states.
QString TVariablesView::PathOf(const QTreeWidgetItem* Item) {
  QString Path;
  for (; Item; Item = Item->parent()) Path.prepend(Item->text(0) + QLatin1Char('/'));
  return Path;
}

// FExpanded is left alone, so the next ShowState can reopen the same nodes.
void TVariablesView::ClearState() { clear(); }

// V stays the outermost record through the recursion and only FirstSlot moves. If R starts at slot
// 1 and its field Y is at 1 within R, Y is read from slot 1 + 1 = 2 of the same block.
void TVariablesView::AddRecordFields(QTreeWidgetItem* Item, const TKeValue* V, uint32_t FirstSlot, uint32_t TypeNo,
                                     const TContext& C) {
  const uint32_t Count = V->Block ? V->Block->Count : 0;
  const TScriptTypeInfo* Info = InfoOf(TypeNo, C.Types);
  if (!Info || Info->Fields.empty()) {
    for (uint32_t I = 0; I < Count; ++I) AddValue(Item, QStringLiteral("[%1]").arg(I), V->Block->Items()[I], C);
    return;
  }
  for (const TScriptField& F : Info->Fields) {
    const uint32_t Slot = FirstSlot + F.FirstSlot;
    const TScriptTypeInfo* FieldInfo = InfoOf(F.TypeNo, C.Types);
    QString Name = QString::fromStdString(F.Name);
    if (FieldInfo && FieldInfo->DeclaredBase == btRecord) {
      // A nested record lives flattened in the outer one's slots.
      auto* Child = new QTreeWidgetItem(Item, {Name, QStringLiteral("(...)"), C.TypeName(F.TypeNo, V)});
      AddRecordFields(Child, V, Slot, F.TypeNo, C);
      continue;
    }
    // The symbols may describe more slots than the block has; such a field is left out instead of
    // being read past the end.
    if (Slot < Count) AddValue(Item, Name, V->Block->Items()[Slot], C);
  }
}

QTreeWidgetItem* TVariablesView::AddValue(QTreeWidgetItem* Parent, const QString& Name, const TKeValue* V,
                                          const TContext& C, bool VarParam) {
  QString Prefix = VarParam ? QStringLiteral("var ") : QString();
  // A var parameter is a pointer to the caller's variable; a variant shows
  // what it holds.
  for (int Hops = 0; V && V->Base == btPointer && V->Target && Hops < 8; ++Hops) {
    V = V->Target;
    Prefix = QStringLiteral("var ");
  }
  if (V && V->Base == btVariant && V->Content && V->Content->Base != kBtNone) {
    V = V->Content;
    Prefix += QStringLiteral("Variant: ");
  }
  // Looked up only now, because V may have moved to the pointer's target or the variant's content,
  // whose type is the one to show.
  const uint32_t TypeNo = V ? C.TypeNoOf(V) : kNone;
  auto* Item =
      new QTreeWidgetItem({Name, ValueText(V, TypeNo, C.Types), V ? Prefix + C.TypeName(TypeNo, V) : QString()});
  if (Parent)
    Parent->addChild(Item);
  else
    addTopLevelItem(Item);
  if (!V) return Item;
  if (V->Base == btRecord) {
    AddRecordFields(Item, V, 0, TypeNo, C);
  } else if (V->Base == btArray && V->Block) {
    const uint32_t Count = V->Block->Count;
    // An array of 2500 elements gets 1000 rows and a last one saying 1500 more; nested arrays are
    // each capped in the same way.
    const uint32_t Shown = std::min(Count, kMaxShownElements);
    for (uint32_t I = 0; I < Shown; ++I) AddValue(Item, QStringLiteral("[%1]").arg(I), V->Block->Items()[I], C);
    if (Shown < Count) new QTreeWidgetItem(Item, {QStringLiteral("..."), tr("%1 more").arg(Count - Shown)});
  }
  return Item;
}

// Needs items already in the tree, as expanding a detached one has no effect. Children are visited
// even below a collapsed parent, so their state returns when it is opened.
void TVariablesView::RestoreExpanded(QTreeWidgetItem* Item) {
  if (FExpanded.contains(PathOf(Item))) Item->setExpanded(true);
  for (int I = 0; I < Item->childCount(); ++I) RestoreExpanded(Item->child(I));
}

void TVariablesView::ShowState(const TKestDebugExec& Exec, const TScriptSymbols& Symbols) {
  const TScriptTypes& Types = Symbols.Types;
  // Taken before the build, whose own setExpanded calls would otherwise be recorded as the user's
  // choice.
  QSet<QString> Expanded = FExpanded;
  setUpdatesEnabled(false);
  clear();
  TContext C{Exec, Types, {}};
  for (uint32_t I = 0; I < Exec.TypeCount(); ++I) C.TypeNos.emplace(Exec.GetType(I), I);

  auto* Globals = new QTreeWidgetItem(this, {tr("Globals")});
  const TKeStringList& Names = Exec.GlobalVarNames();
  for (uint32_t I = 0; I < Names.Count(); ++I)
    AddValue(Globals, QString::fromStdString(Names.GetItem(I)), Exec.GetVarNo(I), C);

  const TKeProcRec* Proc = Exec.CurrProc();
  const uint32_t Base = Exec.CurrStackBase();
  if (Proc && Proc->ProcNo != Exec.MainProc() && Base != kNone) {
    const TProcDebugInfo* D = Exec.DebugInfoOf(Proc->ProcNo);
    QString ProcName = Proc->ProcNo < Exec.ProcNames().Count()
                           ? QString::fromStdString(Exec.ProcNames().GetItem(Proc->ProcNo))
                           : QString::number(Proc->ProcNo);
    auto* Locals = new QTreeWidgetItem(this, {ProcName});
    TKeList* Stack = const_cast<TKestDebugExec&>(Exec).Stack();
    if (D) {
      // Parameters lie below the frame's base (the first one nearest), the
      // locals above it in declaration order.
      const std::vector<bool> NoFlags;
      const std::vector<bool>& VarParams =
          Proc->ProcNo < Symbols.VarParams.size() ? Symbols.VarParams[Proc->ProcNo] : NoFlags;
      // With Base 5 the parameters are at 4, 3 and so on down; I < Base keeps the unsigned index
      // from wrapping below zero.
      for (uint32_t I = 0; I < D->ParamNames.Count() && I < Base; ++I) {
        const std::string Name = D->ParamNames.GetItem(I);
        // RESULT comes first for a function and is no parameter of the
        // declaration.
        const size_t Param = I - (D->ParamNames.GetItem(0) == "RESULT" ? 1 : 0);
        // For the names RESULT, A, B the flags cover only A and B, so A at I = 1 uses flag 0.
        // RESULT itself is ruled out first, as its Param has wrapped around.
        const bool IsVar = !(I == 0 && Name == "RESULT") && Param < VarParams.size() && VarParams[Param];
        AddValue(Locals, QString::fromStdString(Name), static_cast<TKeValue*>(Stack->GetItem(Base - 1 - I)), C, IsVar);
      }
      // With Base 5 the first local is at 6; the slot at Base itself is passed over.
      for (uint32_t I = 0; I < D->VarNames.Count() && Base + 1 + I < Stack->Count(); ++I)
        AddValue(Locals, QString::fromStdString(D->VarNames.GetItem(I)),
                 static_cast<TKeValue*>(Stack->GetItem(Base + 1 + I)), C);
    }
    Locals->setExpanded(true);
  }
  Globals->setExpanded(true);
  FExpanded = Expanded;
  for (int I = 0; I < topLevelItemCount(); ++I) RestoreExpanded(topLevelItem(I));
  setUpdatesEnabled(true);
}

}  // namespace kest
