// The class adapter's default answers: no members, no helpers, no value type.
#include "compiler/kest_external_class.h"

#include "format/format.h"

namespace kest {

// Answers every query with a refusal and leaves output arguments unwritten, so a caller must test
// the result before reading a member handle or procedure number; a derived adapter inherits that
// refusal for whatever it doesn't override.
TKestExternalClass::~TKestExternalClass() = default;

// There is no success flag here, so kNone itself marks absence; 0 couldn't, being a valid
// available-type number (ptByte).
uint32_t TKestExternalClass::GetValueType() { return kNone; }

bool TKestExternalClass::FindConstructor(const std::string&, TKestClassMember&) { return false; }

bool TKestExternalClass::GetConstructorProc(TKestClassMember, uint32_t&) { return false; }

bool TKestExternalClass::FindMethod(const std::string&, TKestClassMember&) { return false; }

bool TKestExternalClass::GetMethodProc(TKestClassMember, uint32_t&) { return false; }

bool TKestExternalClass::FindProperty(const std::string&, TKestClassMember&) { return false; }

bool TKestExternalClass::GetPropertyTypes(TKestClassMember, std::string&) { return false; }

bool TKestExternalClass::GetPropertyReadProc(TKestClassMember, uint32_t&) { return false; }

bool TKestExternalClass::GetPropertyWriteProc(TKestClassMember, uint32_t&) { return false; }

// The argument is ignored: even this same adapter is refused.
bool TKestExternalClass::AcceptsClass(TKestExternalClass*) { return false; }

bool TKestExternalClass::GetNilProc(uint32_t, uint32_t&) { return false; }

// Refuses even when both type numbers are equal.
bool TKestExternalClass::GetCastProc(uint32_t, uint32_t, uint32_t&) { return false; }

bool TKestExternalClass::GetCompareProc(uint32_t, uint32_t&) { return false; }

}  // namespace kest
