// TBits and TParser.
#include <functional>

#include "hostlib_test_util.h"

namespace kest {
namespace {

using test::ErrorOf;

TEST(Bits, SizeGrowsOnSetAndOpenBitFindsTheFirstFalse) {
  TBits B;
  EXPECT_EQ(B.Size(), 0);
  EXPECT_EQ(B.OpenBit(), 0);
  // Setting a bit past the end grows the size to index + 1, and the skipped bits read as false.
  B.SetBits(69, true);
  EXPECT_EQ(B.Size(), 70);
  EXPECT_TRUE(B.Bits(69));
  EXPECT_FALSE(B.Bits(68));
  // With 0 to 64 set, the first false bit lies beyond the first 64, so the search has to cross
  // that boundary.
  for (int32_t I = 0; I < 65; ++I) B.SetBits(I, true);
  EXPECT_EQ(B.OpenBit(), 65);
  for (int32_t I = 65; I < 69; ++I) B.SetBits(I, true);
  EXPECT_EQ(B.OpenBit(), 70);  // all set: Size
  B.SetBits(3, false);
  EXPECT_EQ(B.OpenBit(), 3);
}

TEST(Bits, ShrinkingForgetsTheBitsBeyondTheEnd) {
  TBits B;
  B.SetSize(10);
  B.SetBits(7, true);
  // Size 5 cuts off bit 7, which must not reappear when size 10 brings its position back.
  B.SetSize(5);
  B.SetSize(10);
  EXPECT_FALSE(B.Bits(7));
  B.SetSize(0);
  EXPECT_EQ(B.OpenBit(), 0);
}

TEST(Bits, OutOfRange) {
  TBits B;
  B.SetSize(4);
  const std::string Range = "EBitsError: Bits index out of range";
  // With size 4 the last valid index is 3. Reading past the end raises, whereas SetBits would
  // grow; negative values are refused by both.
  EXPECT_EQ(ErrorOf([&] { B.Bits(4); }), Range);
  EXPECT_EQ(ErrorOf([&] { B.Bits(-1); }), Range);
  EXPECT_EQ(ErrorOf([&] { B.SetBits(-1, true); }), Range);
  EXPECT_EQ(ErrorOf([&] { B.SetSize(-1); }), Range);
  EXPECT_EQ(B.Size(), 4);
}

// A copy of one token, kept because NextToken moves the parser on.
struct TToken {
  char Kind;
  std::string Text;
  int32_t Line;
};

// Collects the tokens of Source up to, but not including, toEOF. The stream is rewound after the
// write because the parser starts at the current position. A new parser already stands on its
// first token, so the loop records before it advances.
std::vector<TToken> Tokens(const std::string& Source) {
  TMemoryStream M;
  M.Write(Source.data(), static_cast<int32_t>(Source.size()));
  M.SetPosition(0);
  TParser P(&M);
  std::vector<TToken> R;
  while (P.Token() != toEOF) {
    R.push_back({P.Token(), P.TokenString(), P.SourceLine()});
    P.NextToken();
  }
  return R;
}

TEST(Parser, TokenKindsAndTexts) {
  // Adjacent quoted pieces and #13#10 join into one string token, with the doubled quote reduced
  // to one. Numbers keep their source spelling, and the minus sign belongs to the integer token.
  auto T = Tokens("object Form1: TForm\n  Left = -12\n  Caption = 'It''s'#13#10'ok'\n  W = 1.5e+3 H = $1F\nend");
  struct Want {
    char Kind;
    const char* Text;
    int32_t Line;
  };
  const Want Wanted[] = {
      {toSymbol, "object", 1},     {toSymbol, "Form1", 1},   {':', ":", 1},
      {toSymbol, "TForm", 1},      {toSymbol, "Left", 2},    {'=', "=", 2},
      {toInteger, "-12", 2},       {toSymbol, "Caption", 3}, {'=', "=", 3},
      {toString, "It's\r\nok", 3}, {toSymbol, "W", 4},       {'=', "=", 4},
      {toFloat, "1.5e+3", 4},      {toSymbol, "H", 4},       {'=', "=", 4},
      {toInteger, "$1F", 4},       {toSymbol, "end", 5},
  };
  // A count mismatch must end the test here, or the loop could index past Wanted.
  ASSERT_EQ(T.size(), std::size(Wanted));
  for (size_t I = 0; I < T.size(); ++I) {
    EXPECT_EQ(T[I].Kind, Wanted[I].Kind) << I;
    EXPECT_EQ(T[I].Text, Wanted[I].Text) << I;
    EXPECT_EQ(T[I].Line, Wanted[I].Line) << I;
  }
}

TEST(Parser, NumbersSymbolsAndChecks) {
  TMemoryStream M;
  std::string Src = "$FF -7 2.25 Button1.Caption = x";
  M.Write(Src.data(), static_cast<int32_t>(Src.size()));
  M.SetPosition(0);
  TParser P(&M);
  EXPECT_EQ(P.TokenInt(), 255);
  P.CheckToken(toInteger);
  P.NextToken();
  EXPECT_EQ(P.TokenInt(), -7);
  P.NextToken();
  EXPECT_EQ(P.TokenFloat(), 2.25L);
  // The failed conversion does not consume the token, so the next NextToken still moves on to
  // Button1.
  EXPECT_EQ(ErrorOf([&] { P.TokenInt(); }), "EConvertError: '2.25' is not a valid integer value");
  P.NextToken();
  // Symbols compare without regard to case.
  EXPECT_TRUE(P.TokenSymbolIs("BUTTON1"));
  // This call extends the current token over the dot and the second name, which is why '=' comes
  // next.
  EXPECT_EQ(P.TokenComponentIdent(), "Button1.Caption");
  EXPECT_EQ(P.NextToken(), '=');
  // Positions count from 0 and give the start of the token: "$FF -7 2.25 " takes 12 characters,
  // and Button1.Caption with its space 16 more.
  EXPECT_EQ(P.SourcePos(), 28);
  struct Case {
    std::function<void()> Body;
    std::string Error;
  };
  // Every case runs against the same '=' token, and a failed check does not advance, so
  // CheckToken('=') still passes afterwards. Code 77 has no text of its own and gets the generic
  // message.
  const Case Cases[] = {
      {[&] { P.CheckToken(toSymbol); }, "EParserError: Identifier expected on line 1"},
      {[&] { P.CheckToken(toString); }, "EParserError: String expected on line 1"},
      {[&] { P.CheckToken(toFloat); }, "EParserError: Number expected on line 1"},
      {[&] { P.CheckToken(':'); }, "EParserError: ':' expected on line 1"},
      {[&] { P.CheckTokenSymbol("end"); }, "EParserError: end expected on line 1"},
      {[&] { P.Error(TParser::peInvalidBinary); }, "EParserError: Invalid binary value on line 1"},
      {[&] { P.Error(77); }, "EParserError: Parser error 77 on line 1"},
      {[&] { P.ErrorStr("Custom"); }, "EParserError: Custom on line 1"},
  };
  for (const Case& K : Cases) EXPECT_EQ(ErrorOf(K.Body), K.Error);
  P.CheckToken('=');
  EXPECT_EQ(P.NextToken(), toSymbol);
  EXPECT_EQ(P.NextToken(), toEOF);
  EXPECT_EQ(P.NextToken(), toEOF);
}

TEST(Parser, BadInputRaisesWithTheLine) {
  struct Case {
    std::string Source;
    std::string Error;
  };
  // A string may not span a line break, and the error names the line it began on. "x.1" fails
  // because a name must follow the dot. The last three scan as single number tokens and fail only
  // on conversion; 99999999999, for instance, exceeds the 32-bit maximum of 2147483647.
  const Case Cases[] = {
      {"a\n'unterminated", "EParserError: Invalid string constant on line 2"},
      {"'line\nbreak'", "EParserError: Invalid string constant on line 1"},
      {"x.1", "EParserError: Identifier expected on line 1"},
      {"$", "EConvertError: '$' is not a valid integer value"},
      {"99999999999", "EConvertError: '99999999999' is not a valid integer value"},
      {"1.2.3", "EConvertError: '1.2.3' is not a valid floating point value"},
  };
  for (const Case& K : Cases) {
    // The parser is built inside the checked body because reading the first token can already
    // raise, as with the string broken across lines.
    EXPECT_EQ(ErrorOf([&] {
                TMemoryStream M;
                M.Write(K.Source.data(), static_cast<int32_t>(K.Source.size()));
                M.SetPosition(0);
                TParser P(&M);
                while (P.Token() != toEOF) {
                  if (P.Token() == toSymbol) P.TokenComponentIdent();
                  if (P.Token() == toInteger) P.TokenInt();
                  if (P.Token() == toFloat) P.TokenFloat();
                  P.NextToken();
                }
              }),
              K.Error)
        << K.Source;
  }
}

TEST(Parser, HexToBinaryAndTheStreamPositionLeftBehind) {
  TMemoryStream Src;
  std::string Text = "prefix Data = {0A ff\n 10} next";
  Src.Write(Text.data(), static_cast<int32_t>(Text.size()));
  Src.SetPosition(7);  // the parser starts where the stream stands
  TMemoryStream Out;
  {
    // The block ends P's life before Src.Position() is checked. SourcePos counts from the start of
    // the stream, so Data is at 7, not 0.
    TParser P(&Src);
    EXPECT_EQ(P.TokenString(), "Data");
    EXPECT_EQ(P.SourcePos(), 7);
    P.NextToken();
    EXPECT_EQ(P.NextToken(), '{');
    // HexToBinary starts on '{' and stops on '}', skipping the blanks and the line break between
    // digit pairs.
    P.HexToBinary(&Out);
    EXPECT_EQ(P.Token(), '}');
    EXPECT_EQ(P.SourceLine(), 2);
    EXPECT_EQ(P.NextToken(), toSymbol);
  }
  EXPECT_EQ(std::string(Out.Memory(), 3), "\x0a\xff\x10");
  // Once P is gone the stream stands at the start of P's current token, here offset 26, so another
  // reader can continue from "next".
  EXPECT_EQ(Src.Position(), static_cast<int64_t>(Text.find("next")));

  TMemoryStream Bad;
  Bad.Write("{0g}", 4);
  Bad.SetPosition(0);
  TParser P(&Bad);
  EXPECT_EQ(ErrorOf([&] { P.HexToBinary(&Out); }), "EParserError: Invalid binary value on line 1");
}

TEST(Parser, OutlivingItsStreamIsSafe) {
  auto* M = new TMemoryStream;
  M->Write("a b", 3);
  M->SetPosition(0);
  auto* P = new TParser(M);
  // The stream goes first on purpose: P must still reach "b" from what it has already read.
  delete M;
  EXPECT_EQ(P->NextToken(), toSymbol);
  delete P;  // does not touch the freed stream
}

}  // namespace
}  // namespace kest
