// Script files: read whole and written whole, keeping their encoding and
// line-end style.
//
// A file is UTF-8 (with or without a byte-order mark) when its bytes are
// well-formed UTF-8, Windows-1251 otherwise. Its line-end style is that of
// its first line break (CR LF when it has none); in the editor every line
// break is one '\n', and a save writes every one in the file's style.
#pragma once

#include <QString>

#include "apps/kest3test/sourcemap.h"

namespace kest {

enum TTextEncoding : uint8_t { teUtf8 = 0, teUtf8Bom = 1, teCp1251 = 2 };

struct TTextFormat {
  TTextEncoding Encoding = teUtf8;
  TLineEnd LineEnd = leCRLF;
};

// Text := the file's text with '\n' line breaks; Format := what it was
// written in. False with Error set when the file cannot be read.
bool ReadTextFile(const QString& Path, QString& Text, TTextFormat& Format, QString& Error);

// The bytes of Text in Format.
std::string EncodeText(const QString& Text, const TTextFormat& Format);
QString DecodeText(const std::string& Bytes, TTextFormat& Format);

// Writes Text in Format through a temporary file renamed into place, so a
// failed write leaves the old file as it was. False with Error set.
bool WriteTextFile(const QString& Path, const QString& Text, const TTextFormat& Format, QString& Error);

// True when every character of Text has a code in the encoding.
bool CanEncode(const QString& Text, TTextEncoding Encoding);

// Script bytes for a person: UTF-8 when well-formed, Windows-1251 otherwise.
QString ScriptTextToDisplay(const std::string& Bytes);
// An engine text (Windows-1251) for a person.
QString EngineText(const std::string& Bytes);

}  // namespace kest
