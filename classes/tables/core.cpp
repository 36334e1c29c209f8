// The core group: TObject, TPersistent, TComponent.
#include "classes/tables/kest_class_tables.h"
#include "classes/tables/tables_internal.h"

namespace kest {

void DeclareCoreClasses(TKestCompileTimeClassesImporter* Importer) {
  // The component-state constants are bits of ComponentState, so each has
  // its own.
  DeclareTable(Importer,
               {
                   {"TRect", "record Left: Integer; Top: Integer; Right: Integer; Bottom: Integer; end;"},
               },
               {
                   {"csLoading", "Byte", 1},
                   {"csReading", "Byte", 2},
                   {"csWriting", "Byte", 4},
                   {"csDestroying", "Byte", 8},
                   {"csDesigning", "Byte", 16},
                   {"csAncestor", "Byte", 32},
                   {"csUpdating", "Byte", 64},
                   {"csFixups", "Byte", 128},
               },
               {
                   {"TObject", nullptr, {"constructor Create", "procedure Free"}, {}},
                   {"TPersistent", "TOBJECT", {"procedure Assign(Source: TPersistent)"}, {}},
                   {"TComponent",
                    "TPERSISTENT",
                    {
                        "function FindComponent(AName: string): TComponent;",
                        "constructor Create(AOwner: TComponent); virtual;",
                        "procedure DESTROYCOMPONENTS",
                        "procedure DESTROYING",
                        "procedure FREENOTIFICATION(ACOMPONENT:TCOMPONENT)",
                        "procedure INSERTCOMPONENT(ACOMPONENT:TCOMPONENT)",
                        "procedure REMOVECOMPONENT(ACOMPONENT:TCOMPONENT)",
                    },
                    {
                        {"Owner", "TComponent", paReadWrite},
                        {"COMPONENTS", "TCOMPONENT INTEGER", paReadOnly},
                        {"COMPONENTCOUNT", "INTEGER", paReadOnly},
                        {"COMPONENTINDEX", "INTEGER", paReadWrite},
                        {"COMPONENTSTATE", "Byte", paReadOnly},
                        {"DESIGNINFO", "LONGINT", paReadWrite},
                        {"NAME", "STRING", paReadWrite},
                        {"TAG", "LONGINT", paReadWrite},
                    }},
               });
}

}  // namespace kest
