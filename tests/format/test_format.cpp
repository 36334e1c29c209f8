/*
 * Checks the opcode table, the payload size of constants, and the numbering of variable references
 * against fixed values, so a change to the module format shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "format/format.h"

using namespace kest;

namespace {

TEST(Format, OpcodeTableIsDenseAndOrdered) {
  for (uint8_t I = 0; I < kOpcodeCount; ++I) {
    ASSERT_NE(OpcodeInfo(I), nullptr);
    EXPECT_EQ(OpcodeInfo(I)->Number, I);
    for (const char* F = OpcodeInfo(I)->Fields; *F; ++F) EXPECT_NE(std::strchr("BUJO", *F), nullptr);
  }
  // 20 is opENDTRY, the highest opcode checked here, so 21 must give null.
  EXPECT_EQ(OpcodeInfo(21), nullptr);
  EXPECT_STREQ(OpcodeInfo(opCOMPARE)->Fields, "BOOO");
  EXPECT_STREQ(OpcodeInfo(opPUSHTRY)->Fields, "UUUU");
  EXPECT_EQ(opENDTRY, 20);
}

TEST(Format, ConstantPayloadSizes) {
  EXPECT_EQ(ConstPayloadSize(btU8), 1);
  EXPECT_EQ(ConstPayloadSize(btS16), 2);
  EXPECT_EQ(ConstPayloadSize(btSingle), 4);
  EXPECT_EQ(ConstPayloadSize(btS64), 8);
  EXPECT_EQ(ConstPayloadSize(btExtended), 10);
  EXPECT_EQ(ConstPayloadSize(btPChar), kConstIsString);
  for (uint8_t T : {btReturnInfo, btRecord, btArray, btPointer, btResourcePointer, btVariant})
    EXPECT_EQ(ConstPayloadSize(T), kConstInvalid) << int(T);
}

TEST(Format, References) {
  // Locals count up from 0x60000000 and parameters count down from it, so index 1 gives 0x60000001
  // and 0x5FFFFFFF.
  EXPECT_EQ(LocalRef(1), 0x60000001u);
  EXPECT_EQ(ParamRef(1), 0x5FFFFFFFu);
  EXPECT_STREQ(BaseTypeName(btResourcePointer), "ResourcePointer");
  EXPECT_STREQ(BaseTypeName(18), "?");
}

}  // namespace
