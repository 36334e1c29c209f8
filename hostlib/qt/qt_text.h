// Small text conversions shared by the Qt side: script strings are UTF-8
// bytes for the widgets.
#pragma once

#include <QString>

#include <algorithm>
#include <cstring>
#include <string>

#include "hostlib/qt/kest_stdctrls.h"

namespace kest {

inline QString FromBytes(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
inline std::string ToBytes(const QString& S) { return S.toUtf8().toStdString(); }

inline Qt::Alignment HorizontalOf(TAlignment A) {
  return A == taRightJustify ? Qt::AlignRight : A == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
}

// Byte offsets in the UTF-8 form of S and Qt's character positions.
inline int32_t ByteOffset(const QString& S, int Chars) {
  return static_cast<int32_t>(S.left(std::clamp<int>(Chars, 0, static_cast<int>(S.size()))).toUtf8().size());
}
inline int CharOffset(const QString& S, int32_t Bytes) {
  const QByteArray U = S.toUtf8();
  return static_cast<int>(
      QString::fromUtf8(U.left(std::clamp<int32_t>(Bytes, 0, static_cast<int32_t>(U.size())))).size());
}

// Copies T into a caller's buffer: at most BufSize - 1 bytes, and never
// more than the buffer already holds (its zero-terminated length, the only
// room known); answers the count.
inline int32_t CopyToBuffer(const std::string& T, char* Buffer, int32_t BufSize) {
  if (Buffer == nullptr || BufSize <= 0) return 0;
  const size_t N = std::min({T.size(), static_cast<size_t>(BufSize - 1), std::strlen(Buffer)});
  std::memcpy(Buffer, T.data(), N);
  Buffer[N] = '\0';
  return static_cast<int32_t>(N);
}

// A published event property of a control class.
#define KEST_EVENT_PROP(Class, Name, Type, Slot) \
  MethodProp<Class, &Class::Event<Slot>, &Class::SetEvent<Slot>>(Name, Type)

}  // namespace kest
