// The utility group: streams, string lists, bit sets and the parser.
#include "classes/kest_class_runtime.h"
#include "classes/tables/entries.h"
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/tables_internal.h"
#include "hostlib/kest_hostbits.h"
#include "hostlib/kest_hoststreams.h"
#include "hostlib/kest_hoststrings.h"

namespace kest {

// Hands the whole group to DeclareTable in one call, as types, then constants, then classes. Order
// matters within the lists and between groups: TOBJECT and TPERSISTENT come from the core group,
// TStringList finds TSTRINGS because TStrings stands above it, and the ONCHANGE property needs
// TNotifyEvent from the type list. Moving TStream below TStrings would silently drop
// LoadFromStream and SaveToStream from TStrings, since a member that names an unknown type is left
// out.
void DeclareUtilityClasses(TKestCompileTimeClassesImporter* Importer) {
  // The ss constants are distinct bits and can be added: ssShift with ssCtrl is 1 + 4 = 5. The
  // open and share modes combine in the same way, so fmOpenReadWrite with fmShareDenyWrite is 2 +
  // 32 = 34. fmCreate, 65535, is the largest value that the WORD parameter of TFileStream's
  // constructor can carry.
  DeclareTable(
      Importer,
      {
          {"TAlignment", "(taLeftJustify, taRightJustify, taCenter)"},
          {"THelpEvent", "function (Command: Word; Data: Longint; var CallHelp: Boolean): Boolean"},
          {"TGetStrProc", "procedure(const S: string)"},
          {"TDuplicates", "(dupIgnore, dupAccept, dupError)"},
          {"TOperation", "(opInsert, opRemove)"},
          {"TNotifyEvent", "procedure (Sender: TObject)"},
      },
      {
          {"soFromBeginning", "Longint", 0},
          {"soFromCurrent", "Longint", 1},
          {"soFromEnd", "Longint", 2},
          {"fmCreate", "Longint", 65535},
          {"toEOF", "Char", 0},
          {"toSymbol", "Char", 1},
          {"toString", "Char", 2},
          {"toInteger", "Char", 3},
          {"toFloat", "Char", 4},
          {"ssShift", "Byte", 1},
          {"ssAlt", "Byte", 2},
          {"ssCtrl", "Byte", 4},
          {"ssLeft", "Byte", 8},
          {"ssRight", "Byte", 16},
          {"ssMiddle", "Byte", 32},
          {"ssDouble", "Byte", 64},
          {"fmOpenRead", "Longint", 0},
          {"fmOpenWrite", "Longint", 1},
          {"fmOpenReadWrite", "Longint", 2},
          {"fmShareCompat", "Longint", 0},
          {"fmShareExclusive", "Longint", 16},
          {"fmShareDenyWrite", "Longint", 32},
          {"SecsPerDay", "Longint", 86400},
          {"MSecPerDay", "Longint", 86400000},
          {"DateDelta", "Longint", 693594},
      },
      {
          {"TStream",
           "TOBJECT",
           {
               "function READ(BUFFER:STRING;COUNT:LONGINT):LONGINT",
               "function WRITE(BUFFER:STRING;COUNT:LONGINT):LONGINT",
               "function SEEK(OFFSET:LONGINT;ORIGIN:WORD):LONGINT",
               "procedure READBUFFER(BUFFER:STRING;COUNT:LONGINT)",
               "procedure WRITEBUFFER(BUFFER:STRING;COUNT:LONGINT)",
               "function COPYFROM(SOURCE:TSTREAM;COUNT:LONGINT):LONGINT",
           },
           {{"POSITION", "LONGINT", paReadWrite}, {"SIZE", "LONGINT", paReadOnly}}},
          {"TStrings",
           "TPERSISTENT",
           {
               "function Add(S: string): Integer;",
               "procedure Append(S: string);",
               "procedure AddStrings(Strings: TStrings);",
               "procedure Clear;",
               "procedure Delete(Index: Integer);",
               "function IndexOf(const S: string): Integer;",
               "procedure Insert(Index: Integer; S: string);",
               "procedure LoadFromFile(FileName: string);",
               "procedure SaveToFile(FileName: string);",
               "procedure BeginUpdate;",
               "procedure EndUpdate;",
               "function Equals(Strings: TStrings): Boolean;",
               "procedure Exchange(Index1, Index2: Integer);",
               "function IndexOfName(Name: string): Integer;",
               "procedure LoadFromStream(Stream: TStream);",
               "procedure Move(CurIndex, NewIndex: Integer);",
               "procedure SaveToStream(Stream: TStream);",
               "procedure SetText(Text: PChar);",
               "function ADDOBJECT(S:STRING;AOBJECT:TOBJECT):INTEGER",
               "procedure APPEND(S:STRING)",
               "function GETTEXT:PCHAR",
               "function INDEXOFOBJECT(AOBJECT:TOBJECT):INTEGER",
               "procedure INSERTOBJECT(INDEX:INTEGER;S:STRING;AOBJECT:TOBJECT)",
           },
           {
               {"Count", "Integer", paReadOnly},
               {"Text", "String", paReadWrite},
               {"CommaText", "String", paReadWrite},
               {"Strings", "String Integer", paReadWrite},
               {"Names", "String Integer", paReadWrite},
               {"Values", "String String", paReadWrite},
           }},
          {"TStringList",
           "TSTRINGS",
           {"function FIND(S:STRING;var INDEX:INTEGER):BOOLEAN", "procedure SORT"},
           {
               {"DUPLICATES", "TDUPLICATES", paReadWrite},
               {"SORTED", "BOOLEAN", paReadWrite},
               {"ONCHANGE", "TNOTIFYEVENT", paReadWrite},
               {"ONCHANGING", "TNOTIFYEVENT", paReadWrite},
           }},
          {"TBits",
           "TOBJECT",
           {"function OPENBIT:INTEGER"},
           {{"BITS", "BOOLEAN INTEGER", paReadWrite}, {"SIZE", "INTEGER", paReadWrite}}},
          {"THandleStream", "TSTREAM", {"constructor CREATE(AHANDLE:INTEGER)"}, {{"HANDLE", "INTEGER", paReadOnly}}},
          {"TCustomMemoryStream",
           "TSTREAM",
           {"procedure SAVETOSTREAM(STREAM:TSTREAM)", "procedure SAVETOFILE(FILENAME:STRING)"},
           {}},
          {"TMemoryStream",
           "TCUSTOMMEMORYSTREAM",
           {
               "procedure CLEAR",
               "procedure LOADFROMSTREAM(STREAM:TSTREAM)",
               "procedure LOADFROMFILE(FILENAME:STRING)",
               "procedure SETSIZE(NEWSIZE:LONGINT)",
           },
           {}},
          {"TFileStream", "THANDLESTREAM", {"constructor CREATE(FILENAME:STRING;MODE:WORD)"}, {}},
          // THANDLE is not a declared type: both constructors stay out.
          {"TResourceStream",
           "TCUSTOMMEMORYSTREAM",
           {
               "constructor CREATE(INSTANCE:THANDLE;RESNAME:STRING;RESTYPE:PCHAR)",
               "constructor CREATEFROMID(INSTANCE:THANDLE;RESID:INTEGER;RESTYPE:PCHAR)",
           },
           {}},
          {"TParser",
           "TOBJECT",
           {
               "constructor CREATE(STREAM:TSTREAM)",
               "procedure CHECKTOKEN(T:CHAR)",
               "procedure CHECKTOKENSYMBOL(S:STRING)",
               "procedure ERROR(IDENT:INTEGER)",
               "procedure ERRORSTR(MESSAGE:STRING)",
               "procedure HEXTOBINARY(STREAM:TSTREAM)",
               "function NEXTTOKEN:CHAR",
               "function SOURCEPOS:LONGINT",
               "function TOKENCOMPONENTIDENT:STRING",
               "function TOKENFLOAT:EXTENDED",
               "function TOKENINT:LONGINT",
               "function TOKENSTRING:STRING",
               "function TOKENSYMBOLIS(S:STRING):BOOLEAN",
           },
           {{"SOURCELINE", "INTEGER", paReadOnly}, {"TOKEN", "CHAR", paReadOnly}}},
      });
}

// ---- Run time ----------------------------------------------------------------------

namespace {

// TStream. The buffer routines get the script string's bytes and a count
// already clamped to its length.
void ReadBuffer(TStream* Self, char* Buffer, int32_t Count) {
  // Relies on Count being clamped already and does no check of its own, so it must stay bound with
  // the rfBuffer flag.
  GuardHostCall([&] { Self->ReadBuffer(Buffer, Count); });
}
void WriteBuffer(TStream* Self, const char* Buffer, int32_t Count) {
  GuardHostCall([&] { Self->WriteBuffer(Buffer, Count); });
}
// Source goes through Need before the host uses it as an object. The count returned is narrowed to
// 32 bits to fit the script's LONGINT.
int32_t CopyFrom(TStream* Self, TStream* Source, int32_t Count) {
  return GuardHostCall([&] { return static_cast<int32_t>(Self->CopyFrom(Need(Source), Count)); });
}
// The script sees the position as a LONGINT, so 2147483647 is the largest value that can be
// reported.
int32_t GetPosition(TStream* Self) {
  return GuardHostCall([&] { return static_cast<int32_t>(Self->Position()); });
}
void SetPosition(TStream* Self, int32_t V) {
  GuardHostCall([&] { Self->SetPosition(V); });
}
int32_t GetSize(TStream* Self) {
  return GuardHostCall([&] { return static_cast<int32_t>(Self->Size()); });
}

// TStrings.
void Append(TStrings* Self, const char* S) {
  // Str turns the script's character pointer into the string argument the host method takes; the
  // other wrappers here do the same for names, values and file names.
  GuardHostCall([&] { Self->Append(Str(S)); });
}
int32_t GetCount(TStrings* Self) {
  return GuardHostCall([&] { return Self->Count(); });
}
// A string result is not returned but written through R, which comes after any index parameters.
// If the host call throws, the assignment has not happened and R keeps its old content.
void GetText(TStrings* Self, std::string* R) {
  GuardHostCall([&] { *R = Self->Text(); });
}
void SetText(TStrings* Self, const char* V) {
  GuardHostCall([&] { Self->SetText(Str(V)); });
}
void GetCommaText(TStrings* Self, std::string* R) {
  GuardHostCall([&] { *R = Self->CommaText(); });
}
void SetCommaText(TStrings* Self, const char* V) {
  GuardHostCall([&] { Self->SetCommaText(Str(V)); });
}
// A reader gets the index first and the result slot last, the reverse of the writer below, where
// the value comes first.
void GetStrings(TStrings* Self, int32_t Index, std::string* R) {
  GuardHostCall([&] { *R = Self->Get(Index); });
}
// Strings[2] := 'x' arrives as V = x, Index = 2 and becomes Put(2, x).
void SetStrings(TStrings* Self, const char* V, int32_t Index) {
  GuardHostCall([&] { Self->Put(Index, Str(V)); });
}
void GetNames(TStrings* Self, int32_t Index, std::string* R) {
  GuardHostCall([&] { *R = Self->Names(Index); });
}
// The index of this property is a string, the name to look up, as the table's "String String"
// says: the value's type first, then the index's.
void GetValues(TStrings* Self, const char* Name, std::string* R) {
  GuardHostCall([&] { *R = Self->Values(Str(Name)); });
}
// Values['Color'] := 'Red' arrives as V = Red, Name = Color, so the two are swapped for SetValue.
// Both are character pointers, and the compiler would not notice if they were exchanged.
void SetValues(TStrings* Self, const char* V, const char* Name) {
  GuardHostCall([&] { Self->SetValue(Str(Name), Str(V)); });
}
// Nothing here pairs the calls: a script that begins an update has to end it itself, also when its
// own code fails in between.
void BeginUpdate(TStrings* Self) {
  GuardHostCall([&] { Self->BeginUpdate(); });
}
void EndUpdate(TStrings* Self) {
  GuardHostCall([&] { Self->EndUpdate(); });
}
// Other passes through Need, so the comparison is made with an object and not with nil.
uint32_t Equals(TStrings* Self, TStrings* Other) {
  return GuardHostCall([&]() -> uint32_t { return Self->Equals(Need(Other)) ? 1 : 0; });
}
int32_t IndexOfName(TStrings* Self, const char* Name) {
  return GuardHostCall([&] { return Self->IndexOfName(Str(Name)); });
}
// O goes on without Need because nil is a valid object to look for; the binding below sets
// NilParams to let it through.
int32_t IndexOfObject(TStrings* Self, TObject* O) {
  return GuardHostCall([&] { return Self->IndexOfObject(O); });
}
// S goes through Str but O is passed as it is, since a string may be stored with no object
// attached.
void InsertObject(TStrings* Self, int32_t Index, const char* S, TObject* O) {
  GuardHostCall([&] { Self->InsertObject(Index, Str(S), O); });
}

// TStringList.
uint32_t GetDuplicates(TStringList* Self) { return Self->Duplicates(); }
// The range test has to come before the cast, which would accept any number. V is unsigned, so one
// upper bound is enough: a script's -1 would arrive as 4294967295 and be refused like 3, while 0
// to 2 match the three declared names.
void SetDuplicates(TStringList* Self, uint32_t V) {
  GuardHostCall([&] {
    if (V > dupError) throw EInvalidOperation("Invalid Duplicates value");
    Self->SetDuplicates(static_cast<TDuplicates>(V));
  });
}
uint32_t GetSorted(TStringList* Self) { return Self->Sorted() ? 1 : 0; }
// Any nonzero V counts as true, so the host always receives a proper bool.
void SetSorted(TStringList* Self, uint32_t V) {
  GuardHostCall([&] { Self->SetSorted(V != 0); });
}
// An event value is a TMethod, copied out through R and taken by value in the setter. These four
// accessors call the host without GuardHostCall, so wrap them if the host side ever comes to
// throw.
void GetOnChange(TStringList* Self, TMethod* R) { *R = Self->OnChange(); }
void SetOnChange(TStringList* Self, TMethod V) { Self->SetOnChange(V); }
void GetOnChanging(TStringList* Self, TMethod* R) { *R = Self->OnChanging(); }
void SetOnChanging(TStringList* Self, TMethod V) { Self->SetOnChanging(V); }

// TBits.
int32_t OpenBit(TBits* Self) {
  return GuardHostCall([&] { return Self->OpenBit(); });
}
// The bit is returned as a 32-bit 0 or 1, the form the other Boolean wrappers here use.
uint32_t GetBits(TBits* Self, int32_t Index) {
  return GuardHostCall([&]() -> uint32_t { return Self->Bits(Index) ? 1 : 0; });
}
// Bits[5] := True arrives as V = 1, Index = 5 and becomes SetBits(5, true).
void SetBits(TBits* Self, uint32_t V, int32_t Index) {
  GuardHostCall([&] { Self->SetBits(Index, V != 0); });
}
// Has a name of its own because a second GetSize would make &GetSize ambiguous where the stream's
// reader is bound.
int32_t GetBitsSize(TBits* Self) { return Self->Size(); }
void SetBitsSize(TBits* Self, int32_t V) {
  GuardHostCall([&] { Self->SetSize(V); });
}

// Streams over handles, memory and files. A static constructor makes its
// own class only: a descendant needs its own constructor.
template <class T>
void CheckClass(TClass Class) {
  // The comparison is exact and does not accept descendants. THandleStream's constructor called
  // for TFileStream is refused, because the new expression after the check would build a plain
  // THandleStream whatever class was asked for. The message names both classes.
  if (Class != T::StaticClass())
    throw EInvalidOperation(std::string("Cannot create a ") + Class->Name() + " with " + T::StaticClass()->Name() +
                            ".Create");
}
// Constructor entries take the class asked for and a number unused here, then the script's own
// parameters. The class is checked before anything is allocated, so a refusal leaves nothing to
// free. The wrapper keeps no reference to the new object, so whoever receives it has to free it.
TObject* HandleStreamCreate(TClass Class, uint32_t, int32_t Handle) {
  return GuardHostCall([&]() -> TObject* {
    CheckClass<THandleStream>(Class);
    return new THandleStream(Handle);
  });
}
int32_t GetHandle(THandleStream* Self) { return Self->Handle(); }
// Bound on TCustomMemoryStream, where the table declares it, and not on TMemoryStream. The target
// stream must be an object, hence Need.
void MemorySaveToStream(TCustomMemoryStream* Self, TStream* Stream) {
  GuardHostCall([&] { Self->SaveToStream(Need(Stream)); });
}
void MemorySaveToFile(TCustomMemoryStream* Self, const char* FileName) {
  GuardHostCall([&] { Self->SaveToFile(Str(FileName)); });
}
void MemoryClear(TMemoryStream* Self) {
  GuardHostCall([&] { Self->Clear(); });
}
// Carries the Memory prefix, like its neighbours, to keep apart wrappers whose method names recur
// in other classes of this file, such as Clear and LoadFromStream.
void MemoryLoadFromStream(TMemoryStream* Self, TStream* Stream) {
  GuardHostCall([&] { Self->LoadFromStream(Need(Stream)); });
}
void MemoryLoadFromFile(TMemoryStream* Self, const char* FileName) {
  GuardHostCall([&] { Self->LoadFromFile(Str(FileName)); });
}
void MemorySetSize(TMemoryStream* Self, int32_t NewSize) {
  GuardHostCall([&] { Self->SetSize(NewSize); });
}
// Mode is 16 bits wide to match the declared WORD, so fmCreate arrives as 65535 and not as -1.
TObject* FileStreamCreate(TClass Class, uint32_t, const char* FileName, uint16_t Mode) {
  return GuardHostCall([&]() -> TObject* {
    CheckClass<TFileStream>(Class);
    return new TFileStream(Str(FileName), Mode);
  });
}
// Instance is widened to pointer size by a cast from a signed 32-bit number, so a negative one is
// sign-extended where pointers have 64 bits. ResName goes through Str, but ResType is handed on as
// the bare pointer.
TObject* ResourceStreamCreate(TClass Class, uint32_t, int32_t Instance, const char* ResName, const char* ResType) {
  return GuardHostCall([&]() -> TObject* {
    CheckClass<TResourceStream>(Class);
    return new TResourceStream(static_cast<uintptr_t>(Instance), Str(ResName), ResType);
  });
}
// Differs from the constructor above only in taking the resource by number; the class check and
// the handling of Instance and ResType are the same.
TObject* ResourceStreamCreateFromID(TClass Class, uint32_t, int32_t Instance, int32_t ResID, const char* ResType) {
  return GuardHostCall([&]() -> TObject* {
    CheckClass<TResourceStream>(Class);
    return new TResourceStream(static_cast<uintptr_t>(Instance), ResID, ResType);
  });
}

// TParser.
TObject* ParserCreate(TClass Class, uint32_t, TStream* Stream) {
  // The class check comes first, then Need on the stream, so a wrong class is reported even when
  // the stream is nil.
  return GuardHostCall([&]() -> TObject* {
    CheckClass<TParser>(Class);
    return new TParser(Need(Stream));
  });
}
// T is either one of the to constants or an ordinary character, since both share the CHAR type.
void CheckToken(TParser* Self, char T) {
  GuardHostCall([&] { Self->CheckToken(T); });
}
void CheckTokenSymbol(TParser* Self, const char* S) {
  GuardHostCall([&] { Self->CheckTokenSymbol(Str(S)); });
}
void ParserError(TParser* Self, int32_t Ident) {
  GuardHostCall([&] { Self->Error(Ident); });
}
void ParserErrorStr(TParser* Self, const char* Message) {
  GuardHostCall([&] { Self->ErrorStr(Str(Message)); });
}
void HexToBinary(TParser* Self, TStream* Stream) {
  GuardHostCall([&] { Self->HexToBinary(Need(Stream)); });
}
// The token kind comes back as a character: toEOF to toFloat are the characters 0 to 4, so a
// script compares the result with those constants.
char NextToken(TParser* Self) {
  return GuardHostCall([&] { return Self->NextToken(); });
}
// Called without the guard, like the other plain parser readers GetSourceLine and GetToken, and
// narrowed to the LONGINT the table declares.
int32_t SourcePos(TParser* Self) { return static_cast<int32_t>(Self->SourcePos()); }
void TokenComponentIdent(TParser* Self, std::string* R) {
  GuardHostCall([&] { *R = Self->TokenComponentIdent(); });
}
// The return type is long double to match the declared EXTENDED; a plain double would change how
// the result is passed back.
long double TokenFloat(TParser* Self) {
  return GuardHostCall([&] { return Self->TokenFloat(); });
}
int32_t TokenInt(TParser* Self) {
  return GuardHostCall([&] { return Self->TokenInt(); });
}
void TokenString(TParser* Self, std::string* R) {
  GuardHostCall([&] { *R = Self->TokenString(); });
}
// The host's bool is turned into 0 or 1, with the lambda's type spelled out to match the unsigned
// return type.
uint32_t TokenSymbolIs(TParser* Self, const char* S) {
  return GuardHostCall([&]() -> uint32_t { return Self->TokenSymbolIs(Str(S)) ? 1 : 0; });
}
int32_t GetSourceLine(TParser* Self) { return Self->SourceLine(); }
char GetToken(TParser* Self) { return Self->Token(); }

}  // namespace

// Gives host code to the members DeclareUtilityClasses declares, matching them by uppercase name.
// Each class is added after its ancestor, so TFileStream follows THandleStream and TMemoryStream
// follows TCustomMemoryStream. Parameter types must agree with the declared headers, since the two
// halves are written separately and nothing in this file compares them.
void BindUtilityClasses(TKestRuntimeClassImporter* Importer) {
  // These two concrete classes supply entries for methods that are abstract in TStream and
  // TStrings; they can be used here before they are added to the importer further down.
  const TClass Memory = TMemoryStream::StaticClass();
  const TClass List = TStringList::StaticClass();

  TKestRuntimeClass* S = Importer->AddClass(TStream::StaticClass());
  // Read has no body in TStream, so the entry is taken from TMemoryStream's table, at the slot
  // number TStream defines and its descendants keep. rfBuffer goes on the four routines that take
  // a buffer and a count, so that they get the string's bytes and a clamped count.
  S->BindAbstractMethod(Memory, VirtualEntry<int32_t(TStream*, char*, int32_t)>(Memory, TStream::vmtRead), "READ")
      ->Flags = rfBuffer;
  S->BindAbstractMethod(Memory, VirtualEntry<int32_t(TStream*, const char*, int32_t)>(Memory, TStream::vmtWrite),
                        "WRITE")
      ->Flags = rfBuffer;
  // Seek takes no buffer, so it carries no flag. Its origin is 16 bits wide to match the declared
  // WORD.
  S->BindAbstractMethod(Memory, VirtualEntry<int32_t(TStream*, int32_t, uint16_t)>(Memory, TStream::vmtSeek), "SEEK");
  S->BindMethod(HostEntry(&ReadBuffer), "READBUFFER")->Flags = rfBuffer;
  S->BindMethod(HostEntry(&WriteBuffer), "WRITEBUFFER")->Flags = rfBuffer;
  S->BindMethod(HostEntry(&CopyFrom), "COPYFROM");
  S->BindPropertyAccessors(HostEntry(&GetPosition), HostEntry(&SetPosition), "POSITION");
  // The table declares SIZE read-only, hence the empty entry in the writer's place.
  S->BindPropertyAccessors(HostEntry(&GetSize), TKestHostEntry{}, "SIZE");

  const TClass Strings = TStrings::StaticClass();
  TKestRuntimeClass* T = Importer->AddClass(Strings);
  // Add has a body in TStrings itself, so its entry comes from TStrings' own table, unlike the
  // three abstract methods bound below.
  T->BindVirtualMethod(VirtualEntry<int32_t(TStrings*, const char*)>(Strings, TStrings::vmtAdd), "ADD");
  T->BindMethod(HostEntry(&Append), "APPEND");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, TStrings*)>(Strings, TStrings::vmtAddStrings), "ADDSTRINGS");
  // Clear, Delete and Insert are abstract in TStrings and borrow their entries from TStringList.
  // Taking them from Strings would find no usable body in those slots.
  T->BindAbstractMethod(List, VirtualEntry<void(TStrings*)>(List, TStrings::vmtClear), "CLEAR");
  T->BindAbstractMethod(List, VirtualEntry<void(TStrings*, int32_t)>(List, TStrings::vmtDelete), "DELETE");
  T->BindVirtualMethod(VirtualEntry<int32_t(TStrings*, const char*)>(Strings, TStrings::vmtIndexOf), "INDEXOF");
  T->BindAbstractMethod(List, VirtualEntry<void(TStrings*, int32_t, const char*)>(List, TStrings::vmtInsert), "INSERT");
  T->BindPropertyAccessors(HostEntry(&GetCount), TKestHostEntry{}, "COUNT");
  // The property uses the wrappers above, which work with whole strings; the SETTEXT and GETTEXT
  // methods further down are bound to virtual slots and pass bare character pointers.
  T->BindPropertyAccessors(HostEntry(&GetText), HostEntry(&SetText), "TEXT");
  T->BindPropertyAccessors(HostEntry(&GetCommaText), HostEntry(&SetCommaText), "COMMATEXT");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, const char*)>(Strings, TStrings::vmtLoadFromFile), "LOADFROMFILE");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, const char*)>(Strings, TStrings::vmtSaveToFile), "SAVETOFILE");
  T->BindPropertyAccessors(HostEntry(&GetStrings), HostEntry(&SetStrings), "STRINGS");
  T->BindMethod(HostEntry(&BeginUpdate), "BEGINUPDATE");
  T->BindMethod(HostEntry(&EndUpdate), "ENDUPDATE");
  T->BindMethod(HostEntry(&Equals), "EQUALS");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, int32_t, int32_t)>(Strings, TStrings::vmtExchange), "EXCHANGE");
  T->BindMethod(HostEntry(&IndexOfName), "INDEXOFNAME");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, TStream*)>(Strings, TStrings::vmtLoadFromStream), "LOADFROMSTREAM");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, int32_t, int32_t)>(Strings, TStrings::vmtMove), "MOVE");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, TStream*)>(Strings, TStrings::vmtSaveToStream), "SAVETOSTREAM");
  T->BindVirtualMethod(VirtualEntry<void(TStrings*, const char*)>(Strings, TStrings::vmtSetText), "SETTEXT");
  T->BindPropertyAccessors(HostEntry(&GetNames), TKestHostEntry{}, "NAMES");
  T->BindPropertyAccessors(HostEntry(&GetValues), HostEntry(&SetValues), "VALUES");
  // NilParams is a bit mask of the parameters that may be nil, counted from the first one after
  // Self. AOBJECT is second here, so its bit is 2.
  T->BindVirtualMethod(VirtualEntry<int32_t(TStrings*, const char*, TObject*)>(Strings, TStrings::vmtAddObject),
                       "ADDOBJECT")
      ->NilParams = 2;
  T->BindVirtualMethod(VirtualEntry<const char*(TStrings*)>(Strings, TStrings::vmtGetText), "GETTEXT");
  // The object is the only parameter, so the mask is 1.
  T->BindMethod(HostEntry(&IndexOfObject), "INDEXOFOBJECT")->NilParams = 1;
  // INDEX and S come before AOBJECT, which makes it the third parameter and its bit 4. Adding a
  // parameter in front of it would mean changing the mask.
  T->BindMethod(HostEntry(&InsertObject), "INSERTOBJECT")->NilParams = 4;

  TKestRuntimeClass* L = Importer->AddClass(List);
  // The script's var INDEX arrives as a pointer to a 32-bit integer that Find can write to, and
  // the Boolean result as a 32-bit number.
  L->BindVirtualMethod(VirtualEntry<uint32_t(TStringList*, const char*, int32_t*)>(List, TStringList::vmtFind), "FIND");
  L->BindVirtualMethod(VirtualEntry<void(TStringList*)>(List, TStringList::vmtSort), "SORT");
  L->BindPropertyAccessors(HostEntry(&GetDuplicates), HostEntry(&SetDuplicates), "DUPLICATES");
  L->BindPropertyAccessors(HostEntry(&GetSorted), HostEntry(&SetSorted), "SORTED");
  // Events are bound with BindEventAccessors and not as ordinary properties, because their value
  // is a TMethod.
  L->BindEventAccessors(HostEntry(&GetOnChange), HostEntry(&SetOnChange), "ONCHANGE");
  L->BindEventAccessors(HostEntry(&GetOnChanging), HostEntry(&SetOnChanging), "ONCHANGING");

  TKestRuntimeClass* B = Importer->AddClass(TBits::StaticClass());
  B->BindMethod(HostEntry(&OpenBit), "OPENBIT");
  B->BindPropertyAccessors(HostEntry(&GetBits), HostEntry(&SetBits), "BITS");
  B->BindPropertyAccessors(HostEntry(&GetBitsSize), HostEntry(&SetBitsSize), "SIZE");

  TKestRuntimeClass* H = Importer->AddClass(THandleStream::StaticClass());
  // CREATE is bound separately for the handle, file and resource streams and the parser, since
  // each wrapper accepts exactly one class.
  H->BindConstructor(ConstructorEntry(&HandleStreamCreate), "CREATE");
  H->BindPropertyAccessors(HostEntry(&GetHandle), TKestHostEntry{}, "HANDLE");

  TKestRuntimeClass* CM = Importer->AddClass(TCustomMemoryStream::StaticClass());
  CM->BindMethod(HostEntry(&MemorySaveToStream), "SAVETOSTREAM");
  CM->BindMethod(HostEntry(&MemorySaveToFile), "SAVETOFILE");

  TKestRuntimeClass* M = Importer->AddClass(Memory);
  M->BindMethod(HostEntry(&MemoryClear), "CLEAR");
  M->BindMethod(HostEntry(&MemoryLoadFromStream), "LOADFROMSTREAM");
  M->BindMethod(HostEntry(&MemoryLoadFromFile), "LOADFROMFILE");
  M->BindMethod(HostEntry(&MemorySetSize), "SETSIZE");

  Importer->AddClass(TFileStream::StaticClass())->BindConstructor(ConstructorEntry(&FileStreamCreate), "CREATE");

  TKestRuntimeClass* R = Importer->AddClass(TResourceStream::StaticClass());
  // The table leaves both resource constructors out because THANDLE is undeclared, so a script
  // compiled from that table alone does not reach these entries.
  R->BindConstructor(ConstructorEntry(&ResourceStreamCreate), "CREATE");
  R->BindConstructor(ConstructorEntry(&ResourceStreamCreateFromID), "CREATEFROMID");

  TKestRuntimeClass* P = Importer->AddClass(TParser::StaticClass());
  P->BindConstructor(ConstructorEntry(&ParserCreate), "CREATE");
  P->BindMethod(HostEntry(&CheckToken), "CHECKTOKEN");
  P->BindMethod(HostEntry(&CheckTokenSymbol), "CHECKTOKENSYMBOL");
  P->BindMethod(HostEntry(&ParserError), "ERROR");
  P->BindMethod(HostEntry(&ParserErrorStr), "ERRORSTR");
  P->BindMethod(HostEntry(&HexToBinary), "HEXTOBINARY");
  P->BindMethod(HostEntry(&NextToken), "NEXTTOKEN");
  P->BindMethod(HostEntry(&SourcePos), "SOURCEPOS");
  P->BindMethod(HostEntry(&TokenComponentIdent), "TOKENCOMPONENTIDENT");
  P->BindMethod(HostEntry(&TokenFloat), "TOKENFLOAT");
  P->BindMethod(HostEntry(&TokenInt), "TOKENINT");
  P->BindMethod(HostEntry(&TokenString), "TOKENSTRING");
  P->BindMethod(HostEntry(&TokenSymbolIs), "TOKENSYMBOLIS");
  // SOURCELINE and TOKEN only report the parser's state, so neither has a writer; a script moves
  // on with NEXTTOKEN.
  P->BindPropertyAccessors(HostEntry(&GetSourceLine), TKestHostEntry{}, "SOURCELINE");
  P->BindPropertyAccessors(HostEntry(&GetToken), TKestHostEntry{}, "TOKEN");
}

}  // namespace kest
