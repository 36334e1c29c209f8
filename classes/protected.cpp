// Host objects scripts may not destroy.
#include <algorithm>

#include "classes/kest_class_runtime.h"
#include "hostlib/kest_hostcomponent.h"

namespace kest {

void TKestRuntimeClassImporter::ProtectObject(const TObject* Object) {
  if (Object && !IsProtected(Object)) FProtected.push_back(Object);
}

void TKestRuntimeClassImporter::UnprotectObject(const TObject* Object) { std::erase(FProtected, Object); }

bool TKestRuntimeClassImporter::IsProtected(const TObject* Object) const {
  return std::find(FProtected.begin(), FProtected.end(), Object) != FProtected.end();
}

bool TKestRuntimeClassImporter::MayFree(const TObject* Object, bool OwnedOnly) const {
  // A part (a control's Font, a memo's Lines) is its holder's to destroy.
  if (!OwnedOnly && Object && Object->PartOf()) return false;
  for (const TObject* P : FProtected) {
    // An object the host has freed since (its address may be another's now)
    // protects nothing.
    if (!IsLiveObject(P)) continue;
    if (P == Object && !OwnedOnly) return false;
    const auto* C = dynamic_cast<const TComponent*>(P);
    for (const TComponent* O = C ? C->Owner() : nullptr; O; O = O->Owner())
      if (O == Object) return false;
  }
  return true;
}

}  // namespace kest
